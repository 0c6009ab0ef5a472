// The X server's times of button presses, read as the events come off the
// connection: a frame that takes long gets the presses made meanwhile all
// at once, and only their own times tell a double-click from two clicks.
//
// Threads: the thread that reads the display's events (the window runner's).
#pragma once

#include <cstdint>
#include <optional>

namespace cw::ui::press_times {

// Starts noting the presses read from `display` (an X11 Display*); once per
// process, later calls do nothing.
void watch(void* display);
// The server time (ms) of the oldest noted press of X button `button` on
// `window`, taken out (the notes before it are dropped); none when none was noted.
std::optional<std::uint32_t> take(unsigned long window, unsigned button);

}  // namespace cw::ui::press_times
