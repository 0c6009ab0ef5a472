// The window overlay: the window under the pointer highlighted, with a
// toolbar that resizes it to a preset aspect and records it.
//
// Threads: UI thread.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "start/area_select.hpp"

namespace cw::studio {

struct AspectPreset {
  const char* label;
  std::optional<double> ratio;  // none: the frame before the first change
};
inline constexpr std::array<AspectPreset, 5> aspect_presets{{
    {"Original", std::nullopt},
    {"16:9", 16.0 / 9.0},
    {"4:3", 4.0 / 3.0},
    {"1:1", 1.0},
    {"9:16", 0.5625},
}};

// Moves another program's window (pid, from, to), as platform::move_window.
using WindowMover = std::function<bool(std::uint32_t, const platform::Rect&, const platform::Rect&)>;

struct WindowPicker {
  std::vector<platform::WindowInfo> candidates;  // topmost first, taken once
  std::optional<ui::TextureId> backdrop;
  ui::Rect display_rect;
  std::optional<platform::WindowInfo> chosen;  // fixed by an aspect button
  std::optional<platform::Rect> saved_frame;   // before the first aspect change
  std::size_t aspect = 0;
  std::optional<std::string> error;
  RecordingRequest request;
  WindowMover mover = platform::move_window;
};

// The picker over the display, with the windows that are shown.
WindowPicker window_picker_setup(ui::Rect display_rect, std::vector<platform::WindowInfo> windows);

// One frame of the window overlay.
void window_selection_overlay(ui::Ui& ui, WindowPicker& picker, ui::Vec2 origin, bool close_requested,
                              PickOutcome& outcome);

}  // namespace cw::studio
