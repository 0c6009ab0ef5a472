/*
 * Stands in for a real assistant by answering each request with the fixed `kAssistantUnavailable`
 * error, followed by a final event that returns the request's history unchanged.
 */
#include <string>
#include <utility>

#include "cw/agent/assistant.hpp"

namespace cw::agent {

namespace {

class Unavailable final : public Assistant {
 public:
  void answer(AssistantRequest request, Sender<AgentEvent> events, const Progress&) override {
    (void)events.send(Error{std::string(kAssistantUnavailable)});
    (void)events.send(Final{std::move(request.history)});
  }
};

}  // namespace

std::shared_ptr<Assistant> unavailable_assistant() {
  return std::make_shared<Unavailable>();
}

}  // namespace cw::agent
