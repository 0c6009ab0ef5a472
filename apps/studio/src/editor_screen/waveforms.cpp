/*
 * Polled once a frame, it ends in one of three ways: peaks stored, failure noted, or another look
 * asked for in 0.1 s. The first two ask for no more frames.
 */
#include "editor_screen/waveforms.hpp"

#include "cw/core/log.hpp"
#include "cw/ui/context.hpp"
#include "editor/editor.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {

void poll_recording_waveform(ui::Context& ctx, Editor& e, TimelineState& state) {
  if (!e.session) return;
  session::WaveformJob& job = e.recording_waveform;
  if (!job.started_for(e.session->sources)) {
    job.start(e.session->folder(), e.session->sources);
    // Also clears `ready` and `failed`, which would otherwise end the polling for the new sources.
    state.clips.recording_peaks = {};
  }
  if (!job.source()) return;
  if (std::optional<session::RecordingWaveform> done = job.take()) {
    state.clips.recording_peaks.peaks = std::move(done->peaks);
    state.clips.recording_peaks.covered_ms = done->covered_ms;
    state.clips.recording_peaks.channel = done->channel;
    state.clips.recording_peaks.ready = true;
    return;
  }
  if (state.clips.recording_peaks.ready) return;
  if (std::optional<std::string> error = job.error()) {
    // `failed` is still false the first time, so the warning is logged once and not on every
    // frame.
    if (!state.clips.recording_peaks.failed) log::warn("recording waveform: {}", *error);
    state.clips.recording_peaks.failed = true;
    return;
  }
  // The build ends on its own thread: look again shortly.
  ctx.request_repaint_after(0.1);
}

}  // namespace cw::studio
