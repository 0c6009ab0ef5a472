// The keyboard shortcuts of a recording session as rows of key caps
// ("⌘", "C"), from the key presses of its input log. Key codes are the
// macOS virtual key codes that the keystroke files store. Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cw/engine/input_log.hpp"

namespace cw::engine {

struct ShortcutLabel {
  std::vector<std::string> keys;  // modifier symbols in the order ⌃ ⌥ ⇧ ⌘, then the key
  double time_ms = 0;             // the key press's time

  friend bool operator==(const ShortcutLabel&, const ShortcutLabel&) = default;
};

// Whether keys pressed without command, control or option get labels too.
enum class SingleKeys { hide, show };

// Labels sorted by time; auto-repeats and keys without a name give none.
std::vector<ShortcutLabel> shortcut_labels(std::span<const KeyPress> presses, SingleKeys single_keys);

}  // namespace cw::engine
