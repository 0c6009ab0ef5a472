// What the assistant's tools of one turn work on: a snapshot of the open
// editor taken when the request is submitted, then owned by the worker
// thread. Only the tools and the turn loop change it, on that thread; the
// editor's own project is never touched through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "cw/agent/events.hpp"
#include "cw/engine/captions.hpp"
#include "cw/project/project.hpp"

namespace cw::agent {

// The operations the editor lends the tools (files, services, frame grabs);
// guarded inside, so it is the one part of the context shared with the UI.
class ToolHost;

// A spoken word; in the context its times are recording milliseconds.
using CaptionWord = engine::CaptionWord;

// A sound the recording holds. Stored as 0 and 1.
enum class RecordedAudioKind : std::uint8_t { Microphone = 0, SystemAudio = 1 };

// What a tool leaves for the editor; the turn loop sends each as its event.
using EditorRequest = std::variant<Transcribe, OpenExport>;

struct TypingBurst {
  double start_ms = 0;
  double end_ms = 0;
  std::uint64_t keys = 0;
  friend bool operator==(const TypingBurst&, const TypingBurst&) = default;
};

struct QuietSpan {
  double start_ms = 0;
  double end_ms = 0;
  friend bool operator==(const QuietSpan&, const QuietSpan&) = default;
};

// The recording's input activity, times in input-log milliseconds.
struct ActivitySummary {
  std::vector<TypingBurst> typing;  // in time order
  std::vector<double> clicks;       // sorted ascending
  std::vector<QuietSpan> quiet;     // in time order
  friend bool operator==(const ActivitySummary&, const ActivitySummary&) = default;
};

struct ToolContext {
  project::Project project;                        // the tools' own copy
  std::optional<double> seek;                      // timeline ms a tool asks the playhead to go to
  std::vector<CaptionWord> transcript;             // every caption word, in order
  std::vector<project::Zoom> auto_zooms;           // what add_auto_zooms adds
  std::vector<RecordedAudioKind> recorded_audio;   // Microphone, then SystemAudio, when present
  std::vector<EditorRequest> editor_requests;      // taken by the turn loop after each step
  std::vector<project::Project> answer_snapshots;  // before each earlier answer that changed it
  std::string request_text;                        // the user's words of the current turn
  std::optional<ActivitySummary> activity;         // none when the log holds no input
  double recording_width = 0;                      // pixels, at the playhead when submitted
  double recording_height = 0;
  std::shared_ptr<ToolHost> host;  // absent outside the editor
  std::stop_token stop;            // the user's Stop: a tool whose host call it ends changes nothing
  std::filesystem::path folder;    // the project's package; empty outside the editor
};

}  // namespace cw::agent
