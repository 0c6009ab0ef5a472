// Starting the global input hook for the keyboard and mouse recorder.
//
// Threads: `InputHook::start` spawns "cw-input-tap", which spawns
// "cw-input-hook" (the X11 RECORD listener, on whose thread the event
// callback runs), watches it for 400 ms and sends the verdict: true when
// setting the hook up failed. `InputHook::stop` (and the destructor) ends
// the listener and joins both threads; afterwards no event is delivered.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "cw/core/channel.hpp"
#include "cw/platform/input_hook.hpp"

namespace cw::recording {

using platform::InputCallback;
using platform::InputHookEvent;

// How long the tap thread watches the hook before it calls it working.
inline constexpr std::chrono::milliseconds input_hook_watch{400};

class InputHook {
 public:
  // Installs `callback` as the process-wide input callback and starts the
  // threads. `display` is the X display (DISPLAY when empty).
  static InputHook start(InputCallback callback, Sender<bool> verdict, std::string display = {});

  InputHook(InputHook&&) noexcept = default;
  InputHook& operator=(InputHook&&) = delete;
  ~InputHook() { stop(); }
  // Idempotent; the recorder's thread.
  void stop();

  struct Control;

 private:
  explicit InputHook(std::shared_ptr<Control> control) : control_(std::move(control)) {}
  std::shared_ptr<Control> control_;
};

// Body of "cw-input-tap".
void input_tap_thread(std::shared_ptr<InputHook::Control> control, InputCallback callback,
                      Sender<bool> verdict);
// Body of "cw-input-hook": on failure sends one message on `failure`.
void input_hook_thread(std::shared_ptr<InputHook::Control> control, InputCallback callback,
                       Sender<std::monostate> failure);

}  // namespace cw::recording
