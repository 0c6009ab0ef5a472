// The recording's waveform for the timeline: the editor keeps one build job
// running for the session's recorded sound (started when the editor opens
// and again when the sources change) and hands its peaks to the timeline's
// state in the first frame after the build, which draws them.
//
// Threads: the UI thread; the build runs on the job's own thread.
#pragma once

namespace cw::ui {
class Context;
}

namespace cw::studio {

struct Editor;
struct TimelineState;

void poll_recording_waveform(ui::Context& ctx, Editor& e, TimelineState& state);

}  // namespace cw::studio
