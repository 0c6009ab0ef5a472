// The floating voice-over bar over the preview: the microphone with its
// level, record and stop, close; while a take runs its pulsing dot, timer
// and warnings. Its place is kept in the window memory.
//
// Threads: the UI thread. The levels and the take's counters are written
// by the sound server's thread (see audio/mic_capture.hpp).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

inline constexpr ui::Vec2 voice_over_bar_size{512, 44};
// The window memory's id of the bar's place.
inline constexpr std::string_view voice_over_bar_place_id = "voice-over-bar";

// The stored place: the bar's centre as fractions of the preview area.
std::optional<ui::Vec2> voice_over_bar_position(ui::Context& ctx);
// The centre for a preview area and a stored place (none: the default at
// the top), kept 260 from the sides and 26 from the top and bottom; an
// area too small for that centres it.
ui::Vec2 voice_over_bar_centre(const ui::Rect& area, std::optional<ui::Vec2> stored);

// The running take's two warnings at `now`.
struct TakeWarnings {
  bool no_sound = false;  // over 2 s and fewer than 4 voiced windows
  bool too_loud = false;  // within 1.5 s of the last clip after 15
};
TakeWarnings take_warnings(const MicCapture& take, std::chrono::steady_clock::time_point now);
// "m:ss" of whole seconds (negative as 0).
std::string take_timer_text(double seconds);

// Draws the bar over `area` (the preview area) and handles its input.
void voice_over_bar(ui::Ui& ui, Editor& e, const ui::Rect& area);

}  // namespace cw::studio
