// The tools `cw mcp` serves: every tool of the assistant's catalogue, run
// by the assistant's own run_tool on a project package the agent names, and
// the few an outside agent needs around them (listing, making and opening
// projects, recording the screen, exporting). What the catalogue leaves to
// the editor's jobs runs here to its end: `transcribe` runs the editor's
// transcription job and answers once the transcript is in the package.
//
// A catalogue tool works on the project its `project` argument names, else
// on the one opened or made last. A call that changes the project saves it
// at once with the store's save, as one step the catalogue's `undo` (and
// the editor, which reloads a project changed on disk as one undo step) can
// take back. The save holds the package's write lock (package_lock.hpp),
// which the editor's saves take too, and lands only when project.json is
// still the one the call read: the two writers never cross, and neither
// overwrites what the other saved meanwhile. The open projects stay in
// memory and are read again when their project.json changed on disk.
//
// Paths the agent gives are used as paths: nothing goes through a shell, and
// a file to import is checked to be of the kind it is taken for.
//
// Threads: any thread; calls are serialised inside, except that an export
// renders without holding the others up.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "assistant/host/services_host.hpp"
#include "cw/core/json.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::tool::mcp {

struct ToolsOptions {
  std::filesystem::path projects_folder;    // empty: projects_dir()
  std::filesystem::path recordings_folder;  // empty: the platform's recordings folder
  // What the tools' host calls for presets' neighbours, narration, stock
  // photos and music; none: the program's own (program_services.hpp), over
  // the backend this build names and the user's music library.
  std::optional<studio::HostServices> services;
  // What transcribes (the model fetched into the models folder when it is
  // missing); none: the program's own speech side (program_services.hpp).
  std::shared_ptr<speech::SpeechServices> speech;
  // The `cw` that exports run in (mcp_media.hpp); empty: this program, so a
  // server that runs inside another program (a test) names it.
  std::filesystem::path tool_program{};
};

// What a call may be told while it runs.
struct CallControl {
  std::stop_token stop;
  // Empty when the client asked for no progress; total 0 when unknown.
  std::function<void(double done, double total, std::string_view message)> progress;
};

// A result: its content blocks ({type: text|image, …}) and whether it is
// the tool's own failure.
struct ToolReply {
  json::Array content;
  bool is_error = false;
};
// A call the server refuses outright (an unknown tool, arguments that are no object).
struct CallRefusal {
  int code = 0;
  std::string message;
};
using CallReply = std::expected<ToolReply, CallRefusal>;

class Tools {
 public:
  explicit Tools(ToolsOptions options);
  ~Tools();
  Tools(const Tools&) = delete;
  Tools& operator=(const Tools&) = delete;

  // The tools as `tools/list` gives them: {name, description, inputSchema}.
  [[nodiscard]] const json::Array& list() const;
  [[nodiscard]] bool knows(std::string_view name) const;
  // Whether a call of the tool may take long (it makes or reads whole
  // projects, records or exports), so that it should not hold up the input.
  [[nodiscard]] static bool is_long(std::string_view name);
  CallReply call(std::string_view name, json::Value arguments, const CallControl& control);
  // Ends a recording that still runs, making it a project as stop_recording does.
  void finish();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace cw::tool::mcp
