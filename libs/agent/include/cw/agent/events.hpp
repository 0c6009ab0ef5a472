// The events the assistant's worker sends during one answer, in order, over
// a cw::Sender<AgentEvent>; `Final` is the last, and a channel that closes
// without it means the worker died. The worker owns its copy of the
// project and sends whole copies; it reads a shared stop flag between its
// steps.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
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

// How many `ProjectChanged` copies the editor has looked at (taken, or
// dropped for a hand edit). A worker given one waits, before its next model
// call, until the editor has looked at every copy it sent: a hand edit that
// a copy reveals then stops the turn before another call goes out. Any
// thread.
class ProjectsSeen {
 public:
  // The editor, once it has looked at one more copy.
  void seen_one() {
    {
      std::lock_guard lock(mutex_);
      ++seen_;
    }
    changed_.notify_all();
  }
  // Waits until `count` copies were looked at or `stop` is requested.
  void wait_for(std::uint64_t count, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return seen_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::uint64_t seen_ = 0;
};

}  // namespace cw::agent
