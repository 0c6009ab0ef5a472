// The right end of the start screen's bar (the recent-projects and settings
// buttons, the update badge, the bar's width), the recent strip above the
// bar with its page dots, the notice, the window height the screen asks
// for, and the rules that close the strip.
//
// Threads: UI thread only.
#pragma once

#include <cstddef>
#include <optional>

#include "start/start_screen.hpp"

namespace cw::studio {

inline constexpr float kCardWidth = 176;
inline constexpr double kNoticeSeconds = 4;
// The room above the bar that the offer of a cut-short recording takes.
inline constexpr float kCutShortRoom = 48;
inline constexpr double kStripCloseGrace = 0.45;

// Under cards that scroll, the row of page dots below their scroll bar.
inline constexpr float kPageDotsRoom = 10;
// The strip's height for n cards: 249 when they scroll (their bar and the
// page dots under it), else 220.
float strip_height(std::size_t cards, float spacing, float bar_width);

// The page dots of a card row: cards per page, pages, the current page.
struct PageDots {
  std::size_t per_page = 1;
  std::size_t pages = 0;  // 0: no dots
  std::size_t current = 0;
};
PageDots page_dots(std::size_t cards, float spacing, float content, float visible, float offset);

// What the right end of the bar reports.
struct BarEnd {
  bool recent_clicked = false;
  ui::Rect recent_rect = kEmptyRect;  // the Recent-projects button
  bool hovered = false;               // the pointer is over one of its buttons
  // The settings popup's whole height with its frame and its gap to the
  // bar while it is open (its rows as this frame laid them out, scrolled
  // or not); else 0.
  float settings_popup_height = 0;
};
BarEnd draw_bar_end(ui::Ui& row, StartScreenState& state, const StartView& view,
                    std::optional<StartAction>& action);

// The strip (while open), the notice, the wanted height, then the close
// rules; at the end of the frame.
void draw_above_bar(ui::Ui& ui, StartScreenState& state, const StartView& view,
                    std::optional<StartAction>& action, bool controls_hovered, const BarEnd& bar_end,
                    bool strip_was_open);

}  // namespace cw::studio
