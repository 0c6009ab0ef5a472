// get_project: the edited video as a viewer sees it, for the model. Items
// stored in recording times are placed on the first scene's timeline; one
// lying wholly in cut parts keeps its entry with null times. Read only.
#pragma once

#include <string>

#include "cw/agent/tool_context.hpp"

namespace cw::agent {

// {name, durationMs, clips, titles, overlays, zooms, masks, cameraLayouts,
// audio, hasTranscript, hasClicksForAutoZoom, answersToUndo}; times in
// milliseconds rounded to tenths; as compact JSON text, written without
// building the value (the answer of a long project is large). Never fails.
std::string summarize_project(const ToolContext& context);

}  // namespace cw::agent
