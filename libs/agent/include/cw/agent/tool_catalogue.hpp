// The tools the assistant's model is offered: each definition is an object
// {name, description, input_schema}, the schema a JSON Schema of the tool's
// input. The definitions are fixed data: every call returns the same values
// as a copy of its own (no file, setting, environment or project is read), so
// callers may change what they get, and any thread may call these.
#pragma once

#include "cw/core/json.hpp"

namespace cw::agent {

// The whole catalogue as one array: the general tools, then the item, layer
// and chapter tools, 49 in all. The assistant sends it with every model call.
json::Value tool_definitions();

// Reading, timeline editing, media and app tools, from get_project to seek
// (25), as one array.
json::Value general_tool_definitions();

// Masks, camera layouts, removal, audio, narration and music (11).
json::Array item_tool_definitions();

// Titles, overlays, layer clips, title cards, platform format and
// transitions (8).
json::Array layer_tool_definitions();

// Reading and changing the chapters (5).
json::Array chapter_tool_definitions();

}  // namespace cw::agent
