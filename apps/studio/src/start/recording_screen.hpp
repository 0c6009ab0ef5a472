// The recording screen's state as the shell reads it.
//
// Threads: UI thread only.
#pragma once

#include "start/start_screen.hpp"

namespace cw::studio {

struct RecordingState {
  ui::Rect bar_rect = kEmptyRect;
  bool running = false;
};

}  // namespace cw::studio
