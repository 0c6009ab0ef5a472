// The chapters lane above the clips: a mark per chapter on the timeline,
// selected by a click, moved by a drag (one undo step), and a double-click
// on the free lane that adds a chapter; the lane's and the marks' menus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/edits/document.hpp"
#include "cw/engine/chapters.hpp"
#include "cw/ui/paint_memo.hpp"
#include "timeline/lanes.hpp"

namespace cw::studio {

struct ChapterLaneState {
  // A mark's drag: its gesture, the chapter and the pointer's time offset
  // from the mark at the press.
  edits::Gesture drag;
  std::string drag_id;
  double grab_offset_ms = 0;
  // The mark whose menu is open.
  std::optional<std::string> menu;
  // The chapters on the timeline as of `placed_revision` (an axis revision).
  std::vector<engine::TimelineChapter> placed;
  std::optional<std::uint64_t> placed_revision;
  // The marks as the last idle frame painted them.
  ui::PaintMemo memo;
};

inline constexpr float kChapterLaneHeight = 22;

float chapter_lane_height(const TimelineState& state, const TimelineHost& host);
LaneActions chapter_lane(LaneFrame& frame, float top, float height);

// A chapter's hover time: mm:ss in a video shorter than an hour, else h:mm:ss.
std::string chapter_hover_time(double time_ms, double video_end_ms);

// The menus of the free lane and of a mark.
void chapters_lane_menu(ui::Ui& menu, double menu_time_ms, LaneCommands& out);
void chapter_menu(ui::Ui& menu, std::string_view chapter_id, LaneCommands& out);

}  // namespace cw::studio
