// The camera bubble in the real window runner on the tests' X server,
// looked at from outside with xdotool, xprop, xwininfo and import while the
// runner draws it (the test-pattern camera, a countdown that does not end).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include "cw/core/process.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/window.hpp"
#include "start/camera_bubble.hpp"
#include "start/recorder.hpp"
#include "start/recording_hud.hpp"
#include "x11_look.hpp"

namespace cw::studio {
namespace {

using namespace x11_look;

std::string first_line(const std::string& s) {
  return s.substr(0, s.find('\n'));
}

// The RGB of the screen's pixel at (x, y).
std::array<int, 3> screen_pixel(int x, int y) {
  cw::testing::TempFolder temp;
  const auto raw = temp.path() / "p.rgb";
  tool("import", {"-window", "root", "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth",
                  "8", "rgb:" + raw.string()});
  std::ifstream in(raw, std::ios::binary);
  std::array<char, 3> px{};
  in.read(px.data(), 3);
  return {static_cast<unsigned char>(px[0]), static_cast<unsigned char>(px[1]),
          static_cast<unsigned char>(px[2])};
}

TEST(CameraBubbleX11, AnUndecoratedWindowAboveThatTakesNoFocusAndMoves) {
  CW_REQUIRE_X11();
  RecordingRequest choice;
  choice.kind = SourceKind::Display;
  choice.countdown_ms = 600'000;  // the recorder never starts here
  choice.camera = "Test Camera";
  cw::testing::TempFolder recordings;
  RecordingState state =
      start_recording(choice, recordings.path(),
                      [](const std::string& name, const recording::RecorderLog& log, std::stop_token stop) {
                        return recording::CameraRecorder::open(recording::CameraInput::test_pattern(), name,
                                                               log, std::move(stop));
                      });

  std::atomic<bool> done{false};
  std::atomic<bool> pictured{false};  // set by the UI thread
  std::string failure;
  std::thread checks([&] {
    auto fail = [&](std::string why) {
      failure = std::move(why);
      done = true;
    };
    std::string main_window, bubble;
    if (!eventually([&] {
          main_window = first_line(tool("xdotool", {"search", "--name", "^Main$"}));
          bubble = first_line(tool("xdotool", {"search", "--name", "^Camera$"}));
          return !main_window.empty() && !bubble.empty() && pictured.load();
        }))
      return fail("no bubble window");
    tool("xdotool", {"windowactivate", "--sync", main_window});
    const std::string active = first_line(tool("xdotool", {"getactivewindow"}));
    const std::string states = tool("xprop", {"-id", bubble, "_NET_WM_STATE", "_MOTIF_WM_HINTS", "WM_NAME"});
    if (states.find("_NET_WM_STATE_ABOVE") == std::string::npos) return fail("not above: " + states);
    if (states.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0") == std::string::npos)
      return fail("decorated: " + states);
    if (states.find("\"Camera\"") == std::string::npos) return fail("name: " + states);
    const std::string shape = tool("xwininfo", {"-id", bubble, "-shape"});
    if (shape.find("Window shape extents:  176x176+2+2") == std::string::npos) return fail("shape: " + shape);
    const Geometry g = geometry(bubble);
    if (g.x != 40 || g.y != 760 || g.w != 180 || g.h != 180)
      return fail("at " + std::to_string(g.x) + "," + std::to_string(g.y));
    if (first_line(tool("xdotool", {"getactivewindow"})) != active) return fail("the bubble took the focus");
    // Its centre shows the camera's picture, not the empty bubble's fill.
    const auto px = screen_pixel(g.x + 90, g.y + 90);
    const ui::Color fill = ui::active_palette()[ui::Role::overlay];
    if (px[0] == fill.r && px[1] == fill.g && px[2] == fill.b) return fail("no picture");
    // A drag anywhere on it moves it.
    tool("xdotool", {"mousemove", std::to_string(g.x + 60), std::to_string(g.y + 60)});
    tool("xdotool", {"mousedown", "1"});
    if (!eventually([&] { return geometry(bubble).x == 40; })) return fail("lost");
    for (int i = 1; i <= 10; ++i)
      tool("xdotool", {"mousemove", std::to_string(g.x + 60 + 20 * i), std::to_string(g.y + 60 - 10 * i)});
    tool("xdotool", {"mouseup", "1"});
    // The window manager's move starts where the pointer is when the press
    // is handled: on a busy machine that may be a step into the drag, so
    // the bubble follows at least most of it, never further.
    if (!eventually([&] {
          const Geometry now = geometry(bubble);
          return now.x > 140 && now.x <= 240 && now.y >= 660 && now.y < 710;
        })) {
      const Geometry moved = geometry(bubble);
      return fail("not moved: " + std::to_string(moved.x) + "," + std::to_string(moved.y));
    }
    done = true;
  });

  ui::WindowOptions options;
  options.title = "Main";
  options.size = {520, 110};
  options.position = ui::Vec2{700, 900};
  ui::WindowHooks hooks;
  hooks.update = [&](ui::Ui& root, ui::WindowFrame& frame) {
    recording_hud(state, root, frame);
    if (state.camera && state.camera->texture) pictured = true;
    root.ctx().request_repaint_after(0.03);
    if (done) frame.send(ui::window_command::Close{});
  };
  auto ran = ui::run_window(options, std::move(hooks));
  checks.join();
  ASSERT_TRUE(ran) << ran.error().to_string();
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace cw::studio
