// The keyboard and mouse recorder: every key press and release, button
// press and release and pointer move of a recording, written per session to
// keystrokes-<n>.json, mouseclicks-<n>.json and mousemoves-<n>.json.
//
// Threads: the global hook ("cw-input-tap", "cw-input-hook", see
// input_hook.hpp) runs `convert_hook_event` for each event and only queues;
// "cw-input-writer" (`input_thread`) is the only owner of the session files
// and handles the queue in order. start_session, end_session and stop are
// called from the recorder's thread; the cursor-change callback from the
// cursor recorder's thread. Destroying the recorder stops it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/platform/input_hook.hpp"
#include "cw/project/input_events.hpp"
#include "cw/recording/capture/input_hook.hpp"
#include "cw/recording/error.hpp"
#include "cw/recording/log.hpp"

namespace cw::recording {

using project::InputEvent;

// Wall-clock milliseconds since 1970-01-01 UTC (0 before it).
double unix_clock_ms();

// Reports a new cursor id to the input recorder; thread-safe, never blocks.
using CursorChangedCallback = std::function<void(const std::string& cursor_id)>;

struct InputMessage {
  struct Event {
    InputEvent event;
  };
  struct CursorChanged {
    std::string cursor_id;
  };
  struct StartSession {
    Sender<Result<void>> reply;
    std::filesystem::path folder;
    std::uint32_t session = 0;
  };
  struct EndSession {
    Sender<Result<void>> reply;
  };
  struct Stop {};
  std::variant<Event, CursorChanged, StartSession, EndSession, Stop> value;
};

// What the hook callback keeps between events (hook thread only).
struct HookState {
  std::optional<std::pair<double, double>> last_position;  // points
  std::vector<std::uint32_t> held_keys;                    // key codes, in the order pressed
  std::optional<std::string> held_button;
  bool shift = false;
  bool control = false;
  bool option = false;
  bool command = false;
  bool capture_keystrokes = false;
  double scale = 1;  // pixels per point, taken when the recorder starts
};

// The modifier flag a keysym name sets: "shift", "control", "option",
// "command", or nothing.
std::optional<std::string_view> modifier_of_key(std::string_view key_name);
// "left", "right" or "other" for X button 1, 3 and the rest.
std::string_view button_name(std::uint32_t button);

// One hook event as the event to queue, or nothing when it is dropped (the
// wheel, a key with keystrokes off, a click before any move). Updates the
// state either way. The event carries the given stamps.
std::optional<InputEvent> convert_hook_event(HookState& state, const platform::InputHookEvent& event,
                                             double process_ms, double unix_ms);

// The text caret's centre in points. X11 has no caret: always nothing.
std::optional<std::pair<double, double>> caret_position();

// How many events and cursor changes the writer has taken from its queue
// (stored or dropped); any thread reads them.
struct InputCounts {
  std::atomic<std::uint64_t> events{0};
  std::atomic<std::uint64_t> cursor_changes{0};
};

// Body of "cw-input-writer".
void input_thread(Receiver<InputMessage> queue, RecorderLog log, bool capture_keystrokes,
                  std::string cursor_id, double scale, std::shared_ptr<InputCounts> counts = {});

// How long start waits for the hook's verdict.
inline constexpr std::chrono::seconds input_hook_deadline{5};

class InputRecorder {
 public:
  // Installs the hook on `display` (DISPLAY when empty) and starts the
  // writer. PermissionDenied "inputMonitoring" when the hook cannot be set up.
  static Result<InputRecorder> start(RecorderLog log, bool capture_keystrokes, std::string display = {});

  InputRecorder(InputRecorder&& other) noexcept
      : queue_(std::exchange(other.queue_, std::nullopt)),
        stop_flag_(std::move(other.stop_flag_)),
        hook_(std::exchange(other.hook_, std::nullopt)),
        writer_(std::move(other.writer_)),
        counts_(std::move(other.counts_)) {}
  InputRecorder& operator=(InputRecorder&&) = delete;
  ~InputRecorder() { stop(); }

  // Opens the session's three files in `folder` (closing open ones first).
  Result<void> start_session(std::uint32_t session, const std::filesystem::path& folder);
  // Closes the session's files; success when none are open.
  Result<void> end_session();
  // Stops the hook, lets the writer finish the queue, joins. Idempotent.
  void stop();

  // A callback that queues CursorChanged messages.
  [[nodiscard]] CursorChangedCallback cursor_changed_callback() const;
  [[nodiscard]] const InputCounts& counts() const { return *counts_; }

 private:
  InputRecorder() = default;
  Result<void> request(InputMessage message, Receiver<Result<void>> reply);
  std::optional<Sender<InputMessage>> queue_;
  std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::optional<InputHook> hook_;
  std::jthread writer_;
  std::shared_ptr<InputCounts> counts_ = std::make_shared<InputCounts>();
};

}  // namespace cw::recording
