// The state of the settings panel's "AI agents" section: the registration
// check's last answer and the job under way. The start screen keeps it (the
// panel is its popup); the section in settings/agents.hpp draws and starts
// it.
//
// Threads: UI thread only; the job's worker sends one message and ends.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cw/core/job.hpp"

namespace cw::studio {

namespace mcp_setup {
struct NotChecked {};
struct Looking {};
struct Connected {};
struct NotAdded {};
struct CliMissing {};
struct AddFailed {
  std::string text;
};
}  // namespace mcp_setup
using McpSetupMsg = std::variant<mcp_setup::NotChecked, mcp_setup::Looking, mcp_setup::Connected,
                                 mcp_setup::NotAdded, mcp_setup::CliMissing, mcp_setup::AddFailed>;

// The section's state, kept by the start screen.
struct AgentSetup {
  McpSetupMsg status = mcp_setup::NotChecked{};
  // The check or registration under way; its one message is the status.
  std::optional<Job<McpSetupMsg>> job;
};

}  // namespace cw::studio
