// The New project screen: a video chosen in the file chooser or dropped,
// or a public Loom share link, becomes a new project. The screen only
// collects the choice and hands it back as its intent; the link being typed
// lives in the toolkit's memory, so it survives leaving the screen.
//
// Threads: UI thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "cw/platform/file_chooser.hpp"
#include "cw/recording/import/loom.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

namespace new_project_intent {
struct ChooseVideo {};
struct BackToProjects {};
struct ImportLink {
  std::string link;  // trimmed
};
}  // namespace new_project_intent
using NewProjectIntent = std::variant<new_project_intent::ChooseVideo, new_project_intent::BackToProjects,
                                      new_project_intent::ImportLink>;

// Where the link being typed is kept in the toolkit's memory.
inline constexpr std::string_view new_project_link_key = "new-project/loom-link";

// The desktop's file chooser over `x11_window` (0: none) with the filter
// "Video" (`own` where no portal answers); none when cancelled, or the text
// for the error dialog. Holds the calling thread until the answer or the
// stop: never the UI thread.
std::expected<std::optional<std::filesystem::path>, std::string> choose_video_file(
    std::uint64_t x11_window, std::stop_token stop = {}, const platform::ChooserFallback& own = {});

// The drop zone of a screen rectangle: centred, min(w − 120, 640) × min(h − 120, 440).
ui::Rect new_project_drop_zone(const ui::Rect& screen);

// Runs `add` in a child at `rect` (left, top, width, height).
void put_in_rect(ui::Ui& ui, const ui::Rect& rect, ui::AddFn add);

// One frame of the screen over `root`; the frame's intent, if any.
std::optional<NewProjectIntent> new_project_screen(
    ui::Ui& root, const recording::LoomSettings& loom = recording::default_loom_settings());

}  // namespace cw::studio
