// The audio summary written into a larger answer (get_project's "audio").
#pragma once

#include "compact_writer.hpp"
#include "cw/agent/tool_context.hpp"
#include "cw/engine/timeline.hpp"

namespace cw::agent {

// Writes summarize_audio's object as the next value of `out`.
void write_audio_summary(CompactWriter& out, const ToolContext& context, const engine::Timeline& timeline);

}  // namespace cw::agent
