// The assistant behind the editor's chat: it answers one request on the
// worker thread the editor starts, sending its events in order and ending
// with `Final`; it reads its Progress's stop between its steps.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cw/agent/events.hpp"
#include "cw/agent/tool_context.hpp"
#include "cw/core/channel.hpp"
#include "cw/core/progress.hpp"

namespace cw::agent {

struct AssistantRequest {
  std::string prompt;
  std::vector<ModelMessage> history;  // the conversation so far
  project::Project project;           // the project as it stands
  std::filesystem::path folder;       // its package
  std::string editor_context;         // the playhead and the selection, in words
  std::stop_token closing;            // the editor closes: a model call under way ends at once
  std::optional<std::string> model;   // the chat's model setting; none: the assistant reads its own
  // The editor's count of the project copies it has looked at; none: the
  // worker does not wait for it.
  std::shared_ptr<ProjectsSeen> projects_seen;
  // What the tools read of the editor, taken when the request was sent;
  // `project` above goes into it.
  ToolContext context;
};

class Assistant {
 public:
  virtual ~Assistant() = default;
  virtual void answer(AssistantRequest request, Sender<AgentEvent> events, const Progress& progress) = 0;
  // Why no answer can start at all (no device identifier, say), checked
  // before the request is shown; none when it can.
  [[nodiscard]] virtual std::optional<std::string> unavailable_reason() const { return std::nullopt; }
};

inline constexpr std::string_view kAssistantUnavailable = "The assistant is not available in this build yet.";

// The program's stand-in until the assistant lands: every answer is that
// error, and the conversation stays as it was.
std::shared_ptr<Assistant> unavailable_assistant();

}  // namespace cw::agent
