// The events the assistant's worker sends during one answer, in order, over
// a cw::Sender<AgentEvent>; `Final` is the last, and a channel that closes
// without it means the worker died. The worker owns its copy of the
// project and sends whole copies; it reads a shared stop flag between its
// steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/project/project.hpp"

namespace cw::agent {

// One message of the conversation as the model reads it.
struct ModelMessage {
  std::string role;  // "user", "assistant"
  json::Value content;
  friend bool operator==(const ModelMessage&, const ModelMessage&) = default;
};

struct AssistantText {
  std::string text;
};
struct ToolStep {
  std::string text;
  bool failed = false;
};
struct ProjectChanged {
  project::Project project;
};
struct Seek {
  double timeline_ms = 0;
};
struct OpenExport {};
struct Transcribe {
  std::optional<std::string> language;
};
struct TokenUsage {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t cache_creation = 0;
  double cost = 0;
};
struct Error {
  std::string text;
};
struct Final {
  std::vector<ModelMessage> conversation;
};

using AgentEvent = std::variant<AssistantText, ToolStep, ProjectChanged, Seek, OpenExport, Transcribe,
                                TokenUsage, Error, Final>;

}  // namespace cw::agent
