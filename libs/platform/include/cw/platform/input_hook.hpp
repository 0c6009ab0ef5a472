// The global keyboard and mouse hook on the X11 RECORD extension.
//
// An `InputListener` owns two connections of its own: the data connection,
// on which run() blocks delivering events, and a control connection for
// stop(). Events go to the process-wide input callback (installing a new
// one replaces and drops the previous one), called on the thread in run().
// Key text comes from the keyboard map through libxkbcommon-x11.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cw/platform/error.hpp"

namespace cw::platform {

struct InputHookEvent {
  enum class Kind { KeyDown, KeyUp, ButtonDown, ButtonUp, Motion };
  Kind kind = Kind::KeyDown;
  std::uint32_t keycode = 0;  // X key code (keys)
  std::string key_name;       // keysym name: "a", "A", "Shift_L", "Shift_R", "Return"
  std::string text;           // UTF-8 the key types with the modifiers held (key down), may be empty
  std::uint32_t button = 0;   // 1 left, 2 middle, 3 right, 4–7 wheel (buttons)
  std::int32_t root_x = 0;    // pointer position in root pixels
  std::int32_t root_y = 0;
  std::uint16_t modifiers = 0;  // X modifier state before the event
  std::uint32_t server_time_ms = 0;
};

using InputCallback = std::function<void(const InputHookEvent&)>;

// Replaces the process-wide callback (any thread; the old one is dropped
// once no event is being delivered to it).
void set_input_callback(InputCallback callback);

class InputListener {
 public:
  // Connects to `display` (DISPLAY when empty) and sets up a RECORD context
  // for key, button and motion events of every client. Fails with a text:
  // no display, "the X server has no RECORD extension", "the X server
  // refused the RECORD context".
  static Result<std::unique_ptr<InputListener>> open(const std::string& display = {});
  ~InputListener();
  InputListener(const InputListener&) = delete;
  InputListener& operator=(const InputListener&) = delete;

  // Delivers events until stop(); false when the server refused to enable
  // the context. One thread.
  bool run();
  // Ends run() (any thread, also before run() starts).
  void stop();

  struct Impl;

 private:
  explicit InputListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace cw::platform
