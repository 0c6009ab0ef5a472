/*
 * `serve` installs a callback that runs each extra window's whole frame inside the main one;
 * `end_frame` must follow every main frame, as it closes windows whose `shown` stayed false and
 * clears the flag on the others.
 */
#include "cw/ui/harness_windows.hpp"

namespace cw::ui::testing {

void HarnessWindows::serve(WindowFrame& frame) {
  frame.show_window = [this](std::uint64_t id, const OsWindowOptions& options, OsWindowContent content) {
    auto [it, fresh] = windows_.try_emplace(id);
    Window& w = it->second;
    if (fresh) {
      // `false` keeps the palette the main harness is using.
      w.harness = std::make_unique<Harness>(options.size, false);
      w.position = options.position;
    }
    w.options = options;
    w.shown = true;
    OsWindowFrame state;
    // Content gets the stored position afresh each frame; its edits to `state` are only recorded.
    state.position = w.position;
    state.native_window = id;
    w.last = w.harness->frame([&](Ui& ui) { content(ui, state); });
    w.state = state;
    ++w.frames;
  };
}

void HarnessWindows::end_frame() {
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (!it->second.shown) {
      closed_.push_back(it->first);
      it = windows_.erase(it);
    } else {
      it->second.shown = false;
      ++it;
    }
  }
}

HarnessWindows::Window* HarnessWindows::find(std::uint64_t id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}

}  // namespace cw::ui::testing
