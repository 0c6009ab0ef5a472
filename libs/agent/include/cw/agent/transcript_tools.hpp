// get_transcript and get_activity: what was said and what the keyboard and
// mouse did, placed on the first scene's timeline (what lies in cut parts is
// left out). The placers are shared with get_motion. Read only.
#pragma once

#include <optional>
#include <span>

#include "cw/agent/tool_host.hpp"
#include "cw/agent/tools.hpp"
#include "cw/core/json.hpp"
#include "cw/engine/timeline.hpp"

namespace cw::agent {

// The words of `context.transcript` (recording ms) that show on the timeline
// in [from_ms, to_ms], and the pauses of 700 ms or more between them.
ToolOutcome list_transcript(const ToolContext& context, double from_ms, double to_ms);
// The typing bursts, clicks (at most 300) and quiet spans of `context.activity`.
ToolOutcome summarize_activity(const ToolContext& context, double from_ms, double to_ms);

// A span of the recording on the timeline: its first to its last visible
// part. None when nothing of it shows, or when it ends by `from_ms` or
// starts at `to_ms` or later.
std::optional<TimeRange> place_span(std::span<const engine::ClipSegment> segments, double start_ms,
                                    double end_ms, double from_ms, double to_ms);
// The result rows: [start, end, keys], [start, end] and [start, end, class];
// none for a span that is not listed (and for a section without a class).
std::optional<json::Value> place_typing_section(std::span<const engine::ClipSegment> segments,
                                                const TypingBurst& burst, double from_ms, double to_ms);
std::optional<json::Value> place_idle_stretch(std::span<const engine::ClipSegment> segments,
                                              const QuietSpan& quiet, double from_ms, double to_ms);
std::optional<json::Value> place_motion_section(std::span<const engine::ClipSegment> segments,
                                                const MotionSegment& section, double from_ms, double to_ms);
// Every listed motion section, in order.
json::Array collect_motion_sections(std::span<const engine::ClipSegment> segments,
                                    std::span<const MotionSegment> sections, double from_ms, double to_ms);

}  // namespace cw::agent
