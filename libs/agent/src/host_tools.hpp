// The general tools that borrow the editor's services through the tool host,
// and the two that queue a request for the editor.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cw/agent/tools.hpp"

namespace cw::agent::host_tools {

ToolResult transcribe(ToolContext& context, const json::Value& input);
ToolResult open_export(ToolContext& context, const json::Value& input);
ToolResult apply_preset(ToolContext& context, const json::Value& input);
ToolResult search_photos(ToolContext& context, const json::Value& input);
ToolResult use_photo(ToolContext& context, const json::Value& input);
ToolResult search_music(ToolContext& context, const json::Value& input);
ToolResult use_music(ToolContext& context, const json::Value& input);
ToolResult favorite_music(ToolContext& context, const json::Value& input);
ToolResult import_file(ToolContext& context, const json::Value& input);
ToolResult get_motion(ToolContext& context, const json::Value& input);
ToolResult view_frames(ToolContext& context, const json::Value& input);

}  // namespace cw::agent::host_tools

namespace cw::agent {

// The asked times of the frame viewer as m:ss.d, in order.
std::vector<std::string> frame_time_labels(std::span<const double> times_ms);

}  // namespace cw::agent
