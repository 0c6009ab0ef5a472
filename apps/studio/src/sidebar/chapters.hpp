// The Chapters section: the scene's chapters with their times and titles,
// adding, renaming, removing and going to them, and the chapter list for a
// video description with its copy button. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "cw/engine/chapters.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// A chapter's time, floored to whole seconds: "05:03" for a video shorter
// than an hour, else "1:05:03".
std::string chapter_time_text(double time_ms, double end_ms);

// What the rows asked for in one frame; the last row to ask wins.
struct ChapterRequests {
  std::optional<std::pair<std::string, double>> go_to;  // id, time
  std::optional<std::string> remove;
};

struct ChapterTimeColors {
  ui::Color selected;
  ui::Color other;
};

// One chapter's row: its time, its title field and its remove button.
void chapters_list(ui::Ui& ui, const engine::TimelineChapter& chapter, double end_ms, bool selected,
                   ChapterTimeColors colors, ChapterRequests& requests, bool& title_focused, Editor& e);
// The title field, at least 60 points wide.
ui::Response chapter_title_field(ui::Ui& ui, float width, std::string& text);

// The whole section.
void chapters_section(Editor& e, ui::Ui& ui);

// The list box shows as many rows as there are chapters, at most this many.
inline constexpr unsigned chapters_box_max_rows = 12;

}  // namespace cw::studio
