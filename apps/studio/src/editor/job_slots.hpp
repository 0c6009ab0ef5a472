// The editor's slots of the assistant's running answer and of the
// transcription job: what their channels carry and what the editor keeps
// between frames (editor/assistant_answers.hpp and editor/job_results.hpp
// read them). UI thread; the workers only send and read their stop flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "audio/voice_jobs.hpp"
#include "cw/agent/events.hpp"
#include "cw/core/channel.hpp"
#include "cw/core/job.hpp"
#include "cw/project/project.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::studio {

// ---- the assistant

struct ChatLine {
  enum class Kind : std::uint8_t { AssistantText, ToolStep, Error, Notice, User };
  Kind kind = Kind::AssistantText;
  std::string text;
  bool failed = false;  // a tool step that failed
  friend bool operator==(const ChatLine&, const ChatLine&) = default;
};

// The running totals of the answers' token counts and cost.
using UsageTotals = agent::TokenUsage;

// Raised when the answer's record goes (the editor closes, or a new answer
// replaces it), before its worker is joined: the model call under way ends
// at once instead of holding the join. The Stop button only stops `run`,
// which lets a call under way finish.
class ClosingFlag {
 public:
  ClosingFlag() = default;
  ClosingFlag(ClosingFlag&&) noexcept = default;
  ClosingFlag& operator=(ClosingFlag&& other) noexcept {
    if (this != &other) {
      source_.request_stop();
      source_ = std::move(other.source_);
    }
    return *this;
  }
  ClosingFlag(const ClosingFlag&) = delete;
  ClosingFlag& operator=(const ClosingFlag&) = delete;
  ~ClosingFlag() { source_.request_stop(); }
  [[nodiscard]] std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
};

// The answer being received. Its end stops the job before its worker is
// joined, so a closing editor never waits for a whole answer.
struct AssistantJob {
  project::Project base;  // the project when the request was sent
  // The last project this answer gave; none while that is still `base`, so
  // a request copies a large project once for both.
  std::optional<project::Project> last_applied;
  bool stopped_by_hand_edit = false;
  Job<agent::AgentEvent> run;  // its Final event is the last
  ClosingFlag closing;         // after `run`: raised before its worker is joined
  // Told of each project copy the drain has looked at; none for a worker that does not wait.
  std::shared_ptr<agent::ProjectsSeen> projects_seen;
  // The chat's first line of the model reply under way: its tool steps hold
  // only once its project copy is taken.
  std::size_t reply_lines = 0;

  // What the editor's project must still equal for the answer's next change.
  [[nodiscard]] const project::Project& applied() const { return last_applied ? *last_applied : base; }
};

struct AssistantState {
  std::vector<ChatLine> lines;
  std::vector<agent::ModelMessage> history;
  UsageTotals usage;
  // The project before each answer that changed it (the assistant's own undo).
  std::vector<project::Project> snapshots;
  // Set by Ctrl+L; the chat panel's prompt field asks for the keyboard
  // focus when it next draws, and clears it.
  bool focus_prompt = false;
  std::optional<AssistantJob> job;
  // The chat's prompt box (its answers come from the editor's services).
  std::string prompt;
  // The model choice ("auto" or a model id): read from agent.json when the
  // chat first needs it, then kept; the next request uses it.
  std::optional<std::string> model_setting;
  // The chat's prompt box and usage line as the last frame measured them
  // (0 before the first), so the conversation leaves them their room.
  float bottom_height = 0;
  // The projects the answers' events displaced, freed on a thread of its own
  // (a large project takes about as long to free as an after_edit), started
  // with the first answer and kept for the next: an answer's end never waits
  // for it. Unset when it could not start: they are freed in place.
  struct SpentProjects {
    std::jthread thread;  // joined once `to_free` has closed
    std::optional<Sender<std::vector<project::Project>>> to_free;
  } spent;
};

// ---- the transcription

using TranscriptionJob = Job<speech::TranscriptionMsg>;
// Finished is the transcription job's last message.
inline bool transcription_final(const speech::TranscriptionMsg& m) {
  return std::holds_alternative<speech::TranscriptionMsg::Finished>(m.value);
}

// Starts transcribing a project folder's recordings: the running job, or
// the reason it did not start.
using TranscriptionStarter =
    std::function<std::expected<TranscriptionJob, std::string>(const std::filesystem::path&)>;

struct TranscriptionSlot {
  std::optional<TranscriptionJob> job;  // while it runs; dropping it stops and joins it
  // Its last report (Preparing, Downloading or Transcribing).
  std::optional<speech::TranscriptionMsg> progress;
  // The last job's outcome: the words transcribed, or the error text the
  // captions panel shows ("cancelled" when the user stopped it).
  std::optional<std::expected<std::uint64_t, std::string>> outcome;
  std::string language;
  // The speech model the next job uses: 0 base, 1 small (not the project's).
  std::uint8_t model = 0;
  TranscriptionStarter start;  // empty: this build does not transcribe
};

}  // namespace cw::studio
