// Play and pause, and the playback clock of each frame: the mixer's
// position while it sounds, else the frame clock.
#include <chrono>
#include <mutex>

#include "cw/recording/capture/capture_sources.hpp"
#include "editor/editor.hpp"
#include "editor/microphone_list.hpp"

namespace cw::studio {

void Editor::stop_playback() {
  playing = false;
  if (!preview_audio) return;
  std::lock_guard lock(preview_audio->shared().mutex);
  preview_audio->shared().playing = false;
}

void Editor::toggle_playback() {
  if (playing) {
    stop_playback();
    return;
  }
  const double end = timeline_end_ms();
  if (session->segments().empty() || playhead_ms >= end - 1) playhead_ms = 0;
  playing = true;
  playback_clock.reset();
  if (!preview_audio) return;
  PreviewShared& shared = preview_audio->shared();
  std::lock_guard lock(shared.mutex);
  shared.position_ms = playhead_ms;
  shared.last_callback.reset();
  shared.playing = true;
}

void Editor::refresh_microphones() {
  voice_bar_open = true;
  list_microphones_again(*this);
}

void Editor::step_playback(EditorTime now) {
  if (!playing) return;
  std::optional<ClockReading> heard;
  if (preview_audio) heard = preview_clock_ms(preview_audio->shared(), std::chrono::steady_clock::now());
  if (heard) {
    playhead_ms = heard->position_ms;
    if (!heard->playing) playing = false;
    // Should the output die, the frame clock starts afresh from here.
    playback_clock.reset();
  } else {
    if (playback_clock) playhead_ms += (now - *playback_clock) * 1000.0;
    playback_clock = now;
  }
  const double end = timeline_end_ms();
  if (playhead_ms >= end) {
    playhead_ms = end;
    stop_playback();
  }
}

}  // namespace cw::studio
