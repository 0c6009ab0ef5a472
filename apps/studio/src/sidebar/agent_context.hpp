// What the assistant is told of the editor with each request: the playhead
// and the selection in one line of plain text. UI thread; pure.
#pragma once

#include <span>
#include <string>

#include "cw/agent/tool_context.hpp"
#include "cw/engine/timeline.hpp"
#include "editor/editor.hpp"
#include "timeline/selection.hpp"

namespace cw::studio {

// "mm:ss.cc" (minutes at least two digits): 75,500 gives "01:15.50".
std::string format_clock(double ms);

// "Playhead at 01:15.50 (75500 ms) of 02:30.00. Selected: nothing.": the
// length is the last segment's end, the selection named by its kind.
std::string editor_context_text(double playhead_ms, std::span<const engine::ClipSegment> segments,
                                const Selection& selection);

// What the assistant's tools read of the open editor: the caption words
// (recording milliseconds, as the session holds them; get_transcript places
// them on the timeline), the automatic zooms the input suggests, the input
// activity, the recording's size at the playhead, its sound sources and the
// projects before earlier answers. The project itself is the request's.
agent::ToolContext assistant_tool_context(const Editor& e);

}  // namespace cw::studio
