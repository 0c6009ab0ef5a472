// The window's two modes: the compact, borderless, always-on-top bar of the
// start and recording screens, and the framed window of the others.
#include <algorithm>

#include "shell/app.hpp"

namespace cw::studio {

using ui::Vec2;
using ui::WindowFrame;
namespace wc = ui::window_command;

// Centres the window across the monitor and sets it kCompactWindowLift above the bottom edge,
// never past the left or top edge. At 1920 wide, a 1200 window lands at x = 360. Without a known
// monitor only the size changes.
void resize_window(WindowFrame& frame, std::optional<Vec2> monitor, float w, float h) {
  frame.send(wc::InnerSize{{w, h}});
  if (monitor)
    frame.send(wc::OuterPosition{
        {std::max(0.0f, (monitor->x - w) / 2), std::max(0.0f, monitor->y - h - kCompactWindowLift)}});
}

void App::set_full_window(ui::Context& /*ctx*/, WindowFrame& frame, bool full) {
  // A repeated call sends nothing, so a window the user has moved or resized keeps its place.
  if (window.full == full) return;
  window.full = full;
  if (full) {
    frame.send(wc::Decorations{true});
    frame.send(wc::Floating{false});
    frame.send(wc::Resizable{true});
    const Vec2 m = window.monitor_size.value_or(Vec2{1920, 1080});
    // Leaves a margin on small monitors: 1920 × 1080 gives 1440 × 900 at (240, 80), and 1280 × 720
    // gives 1240 × 640.
    const Vec2 size{std::min(m.x - 40, 1440.0f), std::min(m.y - 80, 900.0f)};
    frame.send(wc::InnerSize{size});
    frame.send(wc::OuterPosition{
        {std::max(0.0f, (m.x - size.x) * 0.5f), std::max(0.0f, (m.y - size.y) * 0.5f - 10)}});
    frame.send(wc::Focus{});
    window.repaint_frames = 3;
  } else {
    frame.send(wc::Decorations{false});
    frame.send(wc::Resizable{false});
    frame.send(wc::Floating{true});
    frame.send(wc::Title{"Clipwright"});
    resize_window(
        frame, window.monitor_size, 1200,
        window.shape.has_handle() ? std::max(window.compact_height, 720.0f) : window.compact_height);
  }
}

void App::show_start_screen(ui::Context& ctx, WindowFrame& frame) {
  // Must come before set_screen, which replaces the screen that holds this editor.
  if (auto* e = std::get_if<screen::Editor>(&screen); e != nullptr && e->editor)
    e->editor->save_if_changed(window.now());
  StartScreenState s = new_start_screen_state();
  restore_recording_choices(s, prefs);
  s.tasks = tasks;
  s.wake = window.repaint;
  refresh_capture_sources(s);
  set_screen(screen::Start{std::move(s)});
  // Set before set_full_window, which reads it when it leaves the full mode.
  window.compact_height = 82;
  set_full_window(ctx, frame, false);
  // Needed when the window was already compact, because set_full_window then returns without
  // resizing.
  resize_window(frame, window.monitor_size, 1200, window.shape.has_handle() ? 720 : 82);
}

}  // namespace cw::studio
