// The recording's input log condensed for the assistant: typing bursts,
// clicks and quiet spans. Pure; any thread.
#pragma once

#include <span>

#include "cw/agent/tool_context.hpp"

namespace cw::agent {

// Key presses, clicks and cursor moves in input-log milliseconds, and the
// recording's length. A burst is 3 or more presses at most 1.5 s apart,
// widened by 200 ms before and 400 ms after; a quiet span is a gap of at
// least 2.5 s without input, 500 ms in from the input on each side.
ActivitySummary build_activity(std::span<const double> keys, std::span<const double> clicks,
                               std::span<const double> moves, double duration_ms);

}  // namespace cw::agent
