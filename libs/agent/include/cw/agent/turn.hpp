// One request of the chat as one turn on the assistant's worker: the words
// and the editor's context go to the model with the tool catalogue, the
// reply's tool calls run on the context's copy of the project, their
// results go back, until the model ends its answer, the user stops it,
// something fails or 30 model calls were made.
//
// Threads: all on the worker; the UI shares only the stop (read before each
// model call and before a reply's tools run), the closing flag (which also
// cancels a model call under way) and the receiving end of the events.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cw/agent/assistant.hpp"
#include "cw/agent/client.hpp"
#include "cw/agent/events.hpp"
#include "cw/agent/tool_catalogue.hpp"
#include "cw/agent/tools.hpp"
#include "cw/core/channel.hpp"
#include "cw/core/json.hpp"
#include "cw/core/progress.hpp"

namespace cw::agent {

inline constexpr int kMaxModelCalls = 30;

// The tools a turn offers and runs: the catalogue and run_tool, or a test's table.
struct TurnTools {
  std::function<json::Value()> definitions = tool_definitions;
  std::function<ToolResult(ToolContext&, std::string_view, const json::Value&)> run = run_tool;
};

struct Turn {
  const AgentConfig& config;
  std::string_view model;           // a resolved model id
  std::string words;                // trimmed
  std::string_view editor_context;  // wrapped in <editor></editor> after the words
  // The user's Stop: read between steps; it also cancels a model call or a
  // wait between attempts under way (a tool call already running finishes).
  const Progress& stop;
  std::stop_token closing = {};  // the editor closes: cancels the call under way
  TurnTools tools = {};
  // Waited on before each model call after a project copy was sent; none: no wait.
  std::shared_ptr<ProjectsSeen> projects_seen = {};
};

// The fixed system prompt sent with every model call.
std::string_view agent_system_prompt();

// Runs one turn, sending its events (never `Final`) and returning the
// conversation with everything it appended. Never fails: a failure is an
// `Error` event and an early end.
std::vector<ModelMessage> run_agent_turn(std::vector<ModelMessage> conversation, ToolContext& context,
                                         const Turn& turn, Sender<AgentEvent>& events);

// Answers each tool call block with a failed result of `text`, as one user
// message; nothing when there are no calls.
void answer_tool_uses_with_error(std::vector<ModelMessage>& conversation, std::span<const json::Value> calls,
                                 std::string_view text);

// The turn, then `Final` with its conversation (always the last event).
void run_agent_worker(std::vector<ModelMessage> conversation, ToolContext context, const Turn& turn,
                      Sender<AgentEvent> events);

// The hosted assistant: each answer is one turn against `config`, its model
// from the setting `read_model` gives when the answer starts. Without a
// config its unavailable_reason() is the config's error.
std::shared_ptr<Assistant> hosted_assistant(std::expected<AgentConfig, std::string> config,
                                            std::function<std::string()> read_model, TurnTools tools = {});

}  // namespace cw::agent
