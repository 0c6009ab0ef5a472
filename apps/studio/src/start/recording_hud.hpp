// The recording controls: the countdown pill, then the recording pill
// (finish, timer, level, pause, marker, start over, delete), drawn at the
// bottom of the main window, which the shell shapes to the pill.
//
// Threads: UI thread; the recorder's calls block the frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cw/ui/ui.hpp"
#include "cw/ui/window.hpp"
#include "start/recording_screen.hpp"

namespace cw::studio {

// "m:ss", minutes not capped.
std::string timer_text(double elapsed_ms);
// The pill's half-width for the phase.
float pill_half_width(const RecordingPhase& phase, bool microphone);
// The marker badge's number.
std::string badge_text(std::size_t markers);
// What ends a recording frame, by precedence: delete, then Escape (start
// over when that was clicked too, else finish), start over, finish.
enum class HudEnd : std::uint8_t { None, Delete, StartOver, Finish };
HudEnd hud_end(bool delete_clicked, bool escape, bool restart_clicked, bool finish_clicked);
// The countdown's text beside its number.
std::string_view countdown_text(std::uint64_t remaining_ms, bool camera_opening);

// One frame of the recording screens over `ui`'s whole area; the camera
// bubble goes to `frame`'s extra window.
HudOutcome recording_hud(RecordingState& screen, ui::Ui& ui, ui::WindowFrame& frame);

}  // namespace cw::studio
