// A program on run_window for the X11 tests: widgets, a QR box, a region of
// overlay_border and a premultiplied texture at known places. It reports on
// standard output and takes commands on standard input:
//   out "ready copy=X,Y button=X,Y border=X,Y texture=X,Y"  (window coordinates)
//   out "copied" when its copy button is clicked
//   in  "ping" -> out "pong" from the frame the wake-up runs
//   in  "rename" -> the title becomes "cw-ui-demo renamed"; out "renamed" from the frame after
//   in  "unname" -> an empty title; out "renamed" from the frame after
//   in  "quit" -> the window closes
//   in  "slow N" -> the frame of the next click over the area below takes N ms longer
//       (a frame that waits on work, as a seek's decoding)
//   out "key E ctrl=C" for each press of E or S (C is 1 when Ctrl was held with it)
//   out "double" for each double-click over (400..620, 300..460), "click" for each click there
// Over (420..520, 200..260) the cursor is the diagonal resize, over
// (540..620, 200..260) the grab hand.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "cw/ui/pointer.hpp"
#include "cw/ui/widgets.hpp"
#include "cw/ui/window.hpp"

using namespace cw::ui;

int main() {
  const std::string link = "https://cw.example/s/12345";
  std::atomic<bool> ping{false};
  std::atomic<bool> quit{false};
  std::atomic<bool> rename{false};
  std::atomic<bool> unname{false};
  std::atomic<int> slow_ms{0};
  bool renamed = false;
  Waker waker;
  TextureId texture = 0;
  bool qr = true;
  int frame_no = 0;
  std::jthread input;

  WindowHooks hooks;
  hooks.start = [&](Context& ctx, Waker w) {
    waker = w;
    set_theme_palette(Appearance::Clipwright, ctx);
    // White at half coverage, premultiplied: (128, 128, 128, 128).
    std::vector<std::uint8_t> px(40 * 40 * 4, 128);
    texture = ctx.textures()->create("demo", 40, 40, px, {});
    input = std::jthread([&] {
      pthread_setname_np(pthread_self(), "cw-demo-input");
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line == "ping") ping = true;
        if (line == "quit") quit = true;
        if (line == "rename") rename = true;
        if (line == "unname") unname = true;
        if (line.starts_with("slow ")) slow_ms = std::stoi(line.substr(5));
        waker.wake();
      }
    });
  };
  hooks.update = [&](Ui& root, WindowFrame& frame) {
    refresh_palette(root.ctx());
    ++frame_no;
    if (ping.exchange(false)) std::printf("pong %d\n", frame_no);
    if (quit) frame.send(window_command::Close{});
    if (renamed) {
      std::printf("renamed\n");
      renamed = false;
    }
    if (rename.exchange(false)) {
      frame.send(window_command::Title{"cw-ui-demo renamed"});
      renamed = true;
      root.ctx().request_repaint();
    }
    if (unname.exchange(false)) {
      frame.send(window_command::Title{""});
      renamed = true;
      root.ctx().request_repaint();
    }
    Response button, copy;
    root.child({{20, 20}, {380, 460}}, Layout::top_down(), [&](Ui& col) {
      button = primary_button(col, "Export");
      copy = copy_button(col, link, "Copy link");
      readonly_text_box(col, link, &qr);
    });
    Painter p = root.painter();
    p.rect_filled({{420, 20}, {600, 100}}, 0, active_palette()[Role::overlay_border]);
    p.image(texture, {{420, 120}, {460, 160}});
    if (copy.clicked) std::printf("copied\n");
    for (auto [k, name] : {std::pair{Key::E, "E"}, std::pair{Key::S, "S"}})
      if (root.ctx().key_pressed(k)) std::printf("key %s ctrl=%d\n", name, root.ctx().input().ctrl ? 1 : 0);
    const PointerResponse area = sense_pointer(root, {{400, 300}, {620, 460}}, root.make_id("area"));
    if (area.double_clicked) std::printf("double\n");
    if (area.clicked) {
      std::printf("click\n");
      if (const int ms = slow_ms.exchange(0); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    if (const auto at = root.ctx().input().pointer) {
      if (Rect{{420, 200}, {520, 260}}.contains(*at)) root.ctx().set_cursor(CursorIcon::ResizeNwSe);
      if (Rect{{540, 200}, {620, 260}}.contains(*at)) root.ctx().set_cursor(CursorIcon::Grab);
    }
    if (frame_no == 2) {
      const Vec2 b = button.rect.center();
      const Vec2 c = copy.rect.center();
      std::printf("ready copy=%d,%d button=%d,%d border=%d,%d texture=%d,%d\n", static_cast<int>(c.x),
                  static_cast<int>(c.y), static_cast<int>(button.rect.min.x) + 4, static_cast<int>(b.y), 510,
                  60, 440, 140);
    }
    std::fflush(stdout);
  };
  WindowOptions opts;
  opts.title = "cw-ui-demo";
  opts.x11_class = "cw-ui-demo";
  opts.size = {640, 480};
  opts.position = Vec2{0, 0};
  opts.decorated = false;
  opts.resizable = false;
  auto r = run_window(opts, std::move(hooks));
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().to_string().c_str());
    return 1;
  }
  // The input thread waits on standard input, which the test closes.
  return 0;
}
