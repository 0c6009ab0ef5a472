// The editor's side of the assistant's answers: once per frame it drains
// the running answer's events, applies its projects live, stops it when the
// project was edited by hand meanwhile, and at the end records the whole
// answer as one undo step. UI thread.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "cw/agent/assistant.hpp"
#include "cw/agent/events.hpp"
#include "cw/core/channel.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

inline constexpr std::string_view kStoppedByHandEdit =
    "Stopped: the project was edited by hand. Your edit is kept.";
inline constexpr std::string_view kAgentStoppedUnexpectedly = "The agent stopped unexpectedly.";

// The assistant's worker: it answers on its own thread, sending events and
// reading its Progress's stop between its steps.
using AssistantWorker = std::function<void(Sender<agent::AgentEvent>, const Progress& progress)>;

// Starts an answer with the project as it stands as its base, the worker
// on a thread "cw-agent". A running answer is stopped first (its events
// are dropped). False when the thread could not start (an error line says so).
bool start_assistant_answer(Editor& e, AssistantWorker worker);
// The same for one request to `assistant`: the request's closing flag is
// raised when the answer's record goes, so closing the editor cuts a model
// call short where the Stop button lets it finish. `host_stop`, when given,
// is raised by either, ending the tool host's blocking calls.
bool start_assistant_request(Editor& e, std::shared_ptr<agent::Assistant> assistant,
                             agent::AssistantRequest request,
                             std::shared_ptr<std::stop_source> host_stop = nullptr);

// Takes every waiting event of the running answer, in order, without
// waiting; ends the answer on its final event or a closed channel.
void drain_assistant_events(Editor& e, EditorTime now);

// Whether two projects count as the same answer state: name, configuration
// and scenes.
bool same_answer_state(const project::Project& a, const project::Project& b);

}  // namespace cw::studio
