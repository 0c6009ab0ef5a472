#include "cw/recording/capture/input_recorder.hpp"

#include <fmt/format.h>

#include <chrono>

#include "cw/core/overloaded.hpp"
#include "cw/core/threads.hpp"
#include "cw/platform/cursors.hpp"
#include "cw/platform/displays.hpp"
#include "cw/project/input_event_files.hpp"
#include "cw/recording/capture/audio_writer.hpp"

namespace cw::recording {

namespace {

constexpr std::string_view component = "InputRecorder";

using Kind = platform::InputHookEvent::Kind;

std::vector<std::string> modifier_names(const HookState& state) {
  std::vector<std::string> names;
  if (state.shift) names.emplace_back("shift");
  if (state.control) names.emplace_back("control");
  if (state.option) names.emplace_back("option");
  if (state.command) names.emplace_back("command");
  return names;
}

void set_modifier(HookState& state, std::string_view name, bool down) {
  if (name == "shift") state.shift = down;
  if (name == "control") state.control = down;
  if (name == "option") state.option = down;
  if (name == "command") state.command = down;
}

RecordingError writer_gone() {
  return RecordingError::capture("input writer stopped");
}

RecordingError from_project(project::ProjectError error) {
  return RecordingError::project(std::move(error));
}

// The three open files of a session.
struct SessionFiles {
  project::EventFile keystrokes;
  project::EventFile mouse_clicks;
  project::EventFile mouse_moves;
};

Result<void> close_session_files(std::optional<SessionFiles>& files) {
  if (!files) return {};
  SessionFiles open = std::move(*files);
  files.reset();
  // Each file gets its bracket even after an earlier one failed; the first
  // failure is the result.
  Result<void> result;
  for (project::EventFile* file : {&open.keystrokes, &open.mouse_clicks, &open.mouse_moves}) {
    auto closed = project::close_event_file(std::move(*file));
    if (!closed && result) result = std::unexpected(from_project(std::move(closed.error())));
  }
  return result;
}

struct Writer {
  explicit Writer(RecorderLog recording_log) : log(std::move(recording_log)) {}
  RecorderLog log;
  bool capture_keystrokes = false;
  std::string cursor_id;
  double scale = 1;
  std::optional<std::pair<double, double>> last_position;
  std::optional<SessionFiles> files;
  std::optional<std::string> held_button;

  void store(const InputEvent& event) {
    if (!files) return;
    project::EventFile* file = &files->mouse_moves;
    if (event.type == "keyDown" || event.type == "keyUp") file = &files->keystrokes;
    if (event.type == "mouseDown" || event.type == "mouseUp") file = &files->mouse_clicks;
    auto written = project::write_input_event(*file, event);
    if (!written)
      log.warning(component, "Could not write event: " + from_project(written.error()).to_string());
  }

  std::optional<std::pair<double, double>> system_position() const {
    auto pixel = platform::pointer_position();
    if (!pixel) return std::nullopt;
    return std::pair{pixel->first / scale, pixel->second / scale};
  }

  // A move (or drag) at `position` with the current cursor, stamped now.
  void store_position_event(std::pair<double, double> position) {
    InputEvent event;
    event.type = held_button ? "mouseDragged" : "mouseMoved";
    event.button = held_button;
    event.x = position.first;
    event.y = position.second;
    event.cursor_id = cursor_id;
    event.process_time_ms = process_clock_ms();
    event.unix_time_ms = unix_clock_ms();
    store(event);
  }

  void on_event(InputEvent event) {
    if (event.x && event.y) last_position = std::pair{*event.x, *event.y};
    const bool key = event.type == "keyDown" || event.type == "keyUp";
    if (key && !capture_keystrokes) return;
    if (event.type == "keyUp" && files) {
      if (auto caret = caret_position()) {
        event.caret_x = caret->first;
        event.caret_y = caret->second;
      }
    }
    if (event.type == "mouseDown") held_button = event.button;
    if (event.type == "mouseUp") held_button.reset();
    if (event.x && event.y) event.cursor_id = cursor_id;
    store(event);
  }

  void on_cursor(std::string id) {
    cursor_id = std::move(id);
    if (!files) return;
    auto position = last_position ? last_position : system_position();
    if (position) store_position_event(*position);
  }

  Result<void> on_start(const std::filesystem::path& folder, std::uint32_t session) {
    if (auto closed = close_session_files(files); !closed) return closed;
    const auto names = project::input_event_file_names(session);
    auto keystrokes = project::open_event_file(folder / names.keystrokes);
    if (!keystrokes) return std::unexpected(from_project(std::move(keystrokes.error())));
    auto clicks = project::open_event_file(folder / names.mouse_clicks);
    if (!clicks) return std::unexpected(from_project(std::move(clicks.error())));
    auto moves = project::open_event_file(folder / names.mouse_moves);
    if (!moves) return std::unexpected(from_project(std::move(moves.error())));
    files.emplace(SessionFiles{std::move(*keystrokes), std::move(*clicks), std::move(*moves)});
    if (!last_position) last_position = system_position();
    if (last_position) {
      // Always a plain move at the session's start.
      auto held = std::exchange(held_button, std::nullopt);
      store_position_event(*last_position);
      held_button = std::move(held);
    }
    return {};
  }
};

}  // namespace

double unix_clock_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return 0;
  return static_cast<double>(ns / 1'000'000'000) * 1000.0 + static_cast<double>(ns % 1'000'000'000) / 1e6;
}

std::optional<std::string_view> modifier_of_key(std::string_view key_name) {
  if (key_name == "Shift_L" || key_name == "Shift_R") return "shift";
  if (key_name == "Control_L" || key_name == "Control_R") return "control";
  if (key_name == "Alt_L" || key_name == "Alt_R" || key_name == "ISO_Level3_Shift") return "option";
  if (key_name == "Super_L" || key_name == "Super_R") return "command";
  return std::nullopt;
}

std::string_view button_name(std::uint32_t button) {
  if (button == 1) return "left";
  if (button == 3) return "right";
  return "other";
}

std::optional<std::pair<double, double>> caret_position() {
  return std::nullopt;
}

std::optional<InputEvent> convert_hook_event(HookState& state, const platform::InputHookEvent& event,
                                             double process_ms, double unix_ms) {
  InputEvent out;
  switch (event.kind) {
    case Kind::KeyDown:
    case Kind::KeyUp: {
      const bool down = event.kind == Kind::KeyDown;
      if (auto modifier = modifier_of_key(event.key_name)) set_modifier(state, *modifier, down);
      // The key code names the physical key, whatever the modifiers make of
      // its keysym between press and release.
      auto& held = state.held_keys;
      if (down) {
        out.is_a_repeat = std::find(held.begin(), held.end(), event.keycode) != held.end();
        if (!*out.is_a_repeat) held.push_back(event.keycode);
      } else {
        std::erase(held, event.keycode);
        out.is_a_repeat = false;
      }
      if (!state.capture_keystrokes) return std::nullopt;
      out.type = down ? "keyDown" : "keyUp";
      out.character = event.text;
      break;
    }
    case Kind::ButtonDown:
    case Kind::ButtonUp: {
      if (event.button >= 4 && event.button <= 7) return std::nullopt;  // the wheel
      const std::string name(button_name(event.button));
      if (event.kind == Kind::ButtonDown) {
        out.type = "mouseDown";
        state.held_button = name;
      } else {
        out.type = "mouseUp";
        state.held_button.reset();
      }
      out.button = name;
      if (!state.last_position) return std::nullopt;
      out.x = state.last_position->first;
      out.y = state.last_position->second;
      break;
    }
    case Kind::Motion: {
      const double scale = state.scale > 0 ? state.scale : 1.0;
      state.last_position = std::pair{event.root_x / scale, event.root_y / scale};
      out.x = state.last_position->first;
      out.y = state.last_position->second;
      if (state.held_button) {
        out.type = "mouseDragged";
        out.button = state.held_button;
      } else {
        out.type = "mouseMoved";
      }
      break;
    }
  }
  out.active_modifiers = modifier_names(state);
  out.process_time_ms = process_ms;
  out.unix_time_ms = unix_ms;
  return out;
}

void input_thread(Receiver<InputMessage> queue, RecorderLog log, bool capture_keystrokes,
                  std::string cursor_id, double scale, std::shared_ptr<InputCounts> counts) {
  if (!counts) counts = std::make_shared<InputCounts>();
  Writer writer{std::move(log)};
  writer.capture_keystrokes = capture_keystrokes;
  writer.cursor_id = std::move(cursor_id);
  writer.scale = scale > 0 ? scale : 1.0;
  for (;;) {
    auto next = queue.recv();
    auto* message = received(next);
    if (message == nullptr || std::holds_alternative<InputMessage::Stop>(message->value)) break;
    std::visit(
        Overloaded{
            [&](InputMessage::Event& m) {
              writer.on_event(std::move(m.event));
              counts->events.fetch_add(1);
            },
            [&](InputMessage::CursorChanged& m) {
              writer.on_cursor(std::move(m.cursor_id));
              counts->cursor_changes.fetch_add(1);
            },
            [&](InputMessage::StartSession& m) { (void)m.reply.send(writer.on_start(m.folder, m.session)); },
            [&](InputMessage::EndSession& m) { (void)m.reply.send(close_session_files(writer.files)); },
            [](InputMessage::Stop&) {},
        },
        message->value);
  }
  if (auto closed = close_session_files(writer.files); !closed) {
    writer.log.warning(component, "Could not close event files: " + closed.error().to_string());
  }
}

Result<InputRecorder> InputRecorder::start(RecorderLog log, bool capture_keystrokes, std::string display) {
  InputRecorder recorder;
  auto [queue_tx, queue_rx] = make_channel<InputMessage>();
  recorder.stop_flag_ = std::make_shared<std::atomic<bool>>(false);
  const double scale = platform::scale_factor_at(0, 0);

  auto state = std::make_shared<HookState>();
  state->capture_keystrokes = capture_keystrokes;
  state->scale = scale;
  platform::InputCallback callback = [state, stop = recorder.stop_flag_,
                                      tx = queue_tx](const platform::InputHookEvent& event) mutable {
    if (stop->load()) return;
    auto converted = convert_hook_event(*state, event, process_clock_ms(), unix_clock_ms());
    if (converted) (void)tx.send(InputMessage{InputMessage::Event{std::move(*converted)}});
  };
  auto [verdict_tx, verdict_rx] = make_channel<bool>(1);
  recorder.hook_.emplace(InputHook::start(std::move(callback), std::move(verdict_tx), std::move(display)));
  auto verdict = verdict_rx.recv_for(input_hook_deadline);
  const bool* failed = received(verdict);
  if (failed == nullptr || *failed) {
    recorder.stop_flag_->store(true);
    recorder.hook_.reset();
    return std::unexpected(RecordingError::permission_denied("inputMonitoring"));
  }

  auto writer = start_thread(
      "cw-input-writer",
      [rx = std::move(queue_rx), log, capture_keystrokes, scale, counts = recorder.counts_]() mutable {
        input_thread(std::move(rx), std::move(log), capture_keystrokes, "arrow", scale, std::move(counts));
      },
      log.on_escape(std::string(component)));
  if (!writer) {
    recorder.stop_flag_->store(true);
    recorder.hook_.reset();
    return std::unexpected(RecordingError::thread_start(writer.error()));
  }
  recorder.writer_ = std::move(*writer);
  recorder.queue_ = std::move(queue_tx);
  log.notice(component,
             fmt::format("Event tap created. captureKeyStrokes={}", capture_keystrokes ? "true" : "false"));
  return recorder;
}

Result<void> InputRecorder::request(InputMessage message, Receiver<Result<void>> reply) {
  if (!queue_ || queue_->send(std::move(message))) return std::unexpected(writer_gone());
  auto answer = reply.recv();
  auto* result = received(answer);
  if (result == nullptr) return std::unexpected(writer_gone());
  return std::move(*result);
}

Result<void> InputRecorder::start_session(std::uint32_t session, const std::filesystem::path& folder) {
  auto [tx, rx] = make_channel<Result<void>>(1);
  return request(InputMessage{InputMessage::StartSession{std::move(tx), folder, session}}, std::move(rx));
}

Result<void> InputRecorder::end_session() {
  auto [tx, rx] = make_channel<Result<void>>(1);
  return request(InputMessage{InputMessage::EndSession{std::move(tx)}}, std::move(rx));
}

void InputRecorder::stop() {
  if (stop_flag_) stop_flag_->store(true);
  // After the hook's threads are joined no event is queued any more.
  hook_.reset();
  if (queue_) (void)queue_->send(InputMessage{InputMessage::Stop{}});
  if (writer_.joinable()) writer_.join();
}

CursorChangedCallback InputRecorder::cursor_changed_callback() const {
  if (!queue_) return [](const std::string&) {};
  return [tx = *queue_](const std::string& id) mutable {
    (void)tx.send(InputMessage{InputMessage::CursorChanged{id}});
  };
}

}  // namespace cw::recording
