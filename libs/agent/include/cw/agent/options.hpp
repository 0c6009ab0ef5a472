// get_options: what the editor's pickers offer and where every setting
// lives in the project's JSON form, for patch_project. Changes nothing.
#pragma once

#include <memory>
#include <string_view>

#include "cw/agent/tool_host.hpp"
#include "cw/core/json.hpp"

namespace cw::agent {

// The host's asset catalogue (none without a host), then "gradients",
// "settings" (the settings guide), "deviceFrames" and "formats". A
// catalogue that is no object is the whole answer.
json::Value describe_options(const ToolHost* host);

// The settings guide: the sidebar's settings as JSON Patch paths and ranges.
std::string_view settings_guide();

}  // namespace cw::agent
