// Files dropped on, or dragged over, the window: what a drop asks for
// (a project to open, a video or project to add to the open one, takes for
// My voice) and the full-window hint that says so while a drag hovers.
//
// Threads: UI thread only; the tests are plain functions of their paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cw/ui/ui.hpp"

namespace cw::studio {

// The extension (lower-cased) is one of the sound formats; nothing on disk
// is looked at.
bool is_audio_file(const std::filesystem::path& path);
// A video file, or a name ending in "screenstudio" or "clipwright" in any case.
bool is_openable_path(const std::filesystem::path& path);
// A folder named "….clipwright" (exactly) that holds project.json.
bool is_project_package(const std::filesystem::path& path);

// The window's drags, as the runner reported them since the last frame.
struct DropInput {
  std::vector<std::filesystem::path> dropped;  // in the order they came
  std::vector<std::filesystem::path> hovered;  // dragged over the window now
};

struct DropRequests {
  std::vector<std::filesystem::path> my_voice;  // in drop order
  std::optional<std::filesystem::path> append;  // the last one sorted here wins
  std::optional<std::filesystem::path> open;
};

// Sorts one frame's drops for the shown screen.
DropRequests sort_drops(const std::vector<std::filesystem::path>& dropped, bool editor_shown,
                        bool my_voice_open);

struct DropHint {
  std::string text;
  float size = 16;
  friend bool operator==(const DropHint&, const DropHint&) = default;
};
// What the hint says for the hovered paths; none without any.
std::optional<DropHint> drop_hint_for(const std::vector<std::filesystem::path>& hovered, bool editor_shown,
                                      bool my_voice_open);
// Paints the hint over the whole window, in front of everything.
void paint_drop_hint(ui::Ui& root, const DropHint& hint);

// Whether `a` and `b` name one folder: compared as paths, else canonically
// (a link to the open project is that project).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace cw::studio
