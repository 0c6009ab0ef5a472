// What the assistant is told of the editor with each request: the playhead
// and the selection in one line of plain text. UI thread; pure.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cw/agent/tool_context.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/services/voice_catalog.hpp"
#include "editor/editor.hpp"
#include "timeline/selection.hpp"

namespace cw::studio {

// "mm:ss.cc" (minutes at least two digits): 75,500 gives "01:15.50".
std::string format_clock(double ms);

// "Playhead at 01:15.50 (75500 ms) of 02:30.00. Selected: nothing.": the
// length is the last segment's end, the selection named by its kind;
// `narrator` (narrator_sentence) follows.
std::string editor_context_text(double playhead_ms, std::span<const engine::ClipSegment> segments,
                                const Selection& selection, std::string_view narrator = {});

// " Narration panel narrator: Fenrir (am_fenrir), narrating in English; …"
// for the project's narration voice, named as the panels name it; empty
// when the project has none.
std::string narrator_sentence(const project::AudioConfig& audio, const services::VoiceCatalog& voices);

// The three sentences of the open editor.
std::string editor_context_text(const Editor& e);

// What the assistant's tools read of the open editor: the caption words
// (recording milliseconds, as the session holds them; get_transcript places
// them on the timeline), the automatic zooms the input suggests, the input
// activity, the recording's size at the playhead, its sound sources and the
// projects before earlier answers. The project itself is the request's.
agent::ToolContext assistant_tool_context(const Editor& e);

}  // namespace cw::studio
