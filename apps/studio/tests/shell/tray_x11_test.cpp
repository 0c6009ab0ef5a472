// The tray of the real program, and the tip of a real recording, against a
// tray the test serves on its own bus.
#include <gtest/gtest.h>

#include <thread>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/platform/file_manager.hpp"
#include "cw/recording/capture/input_recorder.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/file_chooser_portal.hpp"
#include "cw/testing/private_bus.hpp"
#include "cw/testing/services.hpp"
#include "cw/testing/tray_watcher.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "desktop/tray_fixture.hpp"
#include "fixtures.hpp"
#include "pieces/prefs.hpp"
#include "session_fixture.hpp"
#include "shell/app.hpp"
#include "start/recorder.hpp"
#include "x11_look.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using cw::testing::TrayHost;
using cw::testing::TrayWatcher;
using namespace x11_look;

// The id of the menu item with this label (0 when there is none).
std::int32_t item_id(TrayHost& host, const std::string& label) {
  const auto root = host.layout();
  for (const auto& c : root.get<2>()) {
    const auto node = c.get<TrayHost::Layout>();
    const auto& props = node.get<1>();
    if (props.count("label") != 0 && props.at("label").get<std::string>() == label) return node.get<0>();
  }
  return 0;
}

class TrayX11 : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    CW_REQUIRE_X11();
    SessionTest::SetUp();
    ASSERT_FALSE(bus.empty());
  }
  cw::testing::TrayDesktop desktop;
  const std::string& bus = desktop.bus.address();
  TrayWatcher& watcher = desktop.watcher;
  testing::AppFolders folders{temp.path()};
};

// A real display recording: its time in the tip, still while paused, and
// the plain name once it has ended.
TEST_F(TrayX11, TipFollowsARealRecording) {
  const auto icon = testing::tray_window_icon();
  ui::testing::Harness harness{{520, 110}};
  auto app = testing::make_tray_app(harness.ctx(), gpu, icon);
  // The tray step alone, so the recording screens do not act on the recording.
  const auto tray_frame = [&] {
    ui::WindowFrame f;
    harness.frame([&](ui::Ui& root) { app->tray_step(root.ctx(), f); });
  };
  tray_frame();
  ASSERT_TRUE(app->tray);
  TrayHost host(bus, app->tray->icon->service_name());

  RecordingRequest request;
  request.kind = SourceKind::Display;
  request.countdown_ms = 0;
  request.capture_input = false;
  request.system_audio = false;
  app->screen = screen::Recording{start_recording(std::move(request), temp / "recordings")};
  RecordingState& rec = std::get<screen::Recording>(app->screen).state;
  ASSERT_EQ(start_recorder(rec), std::nullopt);
  auto& recorder = *std::get<phase::Recording>(rec.phase).recorder;

  tray_frame();
  ASSERT_EQ(host.wait_for_tip_signals(1), 1u);
  ASSERT_TRUE(app->tray->last_time_text);
  EXPECT_EQ(host.tooltip(), "Clipwright " + *app->tray->last_time_text);
  EXPECT_EQ(host.tooltip().rfind("Clipwright \u25CF 0:0", 0), 0u) << host.tooltip();
  // Running, the time grows with the clock; paused, it stays.
  const double now = recording::unix_clock_ms();
  const double recorded = recorder.recorded_ms(now);
  EXPECT_EQ(recording_time_text(rec, now + 65'400 - recorded), "\u25CF 1:05");
  ASSERT_TRUE(recorder.end_session());
  const double later = recording::unix_clock_ms();
  EXPECT_EQ(recording_time_text(rec, later), recording_time_text(rec, later + 600'000));

  ASSERT_TRUE(std::holds_alternative<hud_outcome::Open>(finish_recording(rec)));
  tray_frame();
  EXPECT_FALSE(app->tray->last_time_text);
  ASSERT_EQ(host.wait_for_tip_signals(2), 2u);
  EXPECT_EQ(host.tooltip(), "Clipwright");
}

// The program registers with the desktop's tray; its menu opens a project
// through the desktop's folder dialog, and quits.
TEST_F(TrayX11, ProgramMenuOpensAProjectAndQuits) {
  const fs::path folder = package("Demo", session::testing::red_then_blue(1, 1), 2000);
  cw::testing::FileChooserPortal portal(bus, {platform::file_uri(folder / "recording")});
  cw::testing::ScopedEnv level("SPDLOG_LEVEL", "info");
  Command c(CW_PROGRAM, {});
  c.stdout_mode = Stdio::Pipe;
  c.stderr_mode = Stdio::Pipe;
  auto p = Process::start(c);
  ASSERT_TRUE(p) << p.error().to_string();
  Process proc = std::move(*p);
  std::string log;
  std::thread reader([&] { log = proc.read_stdout_to_end().value_or(""); });
  const auto stop = [&] {
    if (!proc.try_wait().value_or(std::nullopt)) proc.kill();
    reader.join();
  };

  const auto items = watcher.wait_for(1);
  if (items.size() != 1u) {
    stop();
    FAIL() << "the program registered no tray item: " << log;
  }
  TrayHost host(bus, items[0]);
  EXPECT_EQ(host.item_property<std::string>("Title"), "Clipwright");
  std::string window;
  EXPECT_TRUE(eventually([&] {
    window = tool("xdotool", {"search", "--onlyvisible", "--class", "clipwright"});
    return !window.empty();
  }));
  window = window.substr(0, window.find('\n'));

  host.event(item_id(host, "Open Project\u2026"));
  // The chosen folder inside the package opens the package, framed.
  EXPECT_TRUE(eventually([&] {
    const auto g = geometry(window);
    return g.w == 1440 && g.h == 900;
  }));
  const Geometry g = geometry(window);
  const auto bg = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::bg];
  const std::string want = fmt::format("({},{},{})", bg.r, bg.g, bg.b);
  const auto pixel = [&](int x, int y) {
    return tool("convert", {"x:root[" + fmt::format("1x1+{}+{}", x, y) + "]", "-format",
                            "(%[fx:int(255*r+0.5)],%[fx:int(255*g+0.5)],%[fx:int(255*b+0.5)])", "info:"});
  };
  EXPECT_TRUE(eventually([&] { return pixel(g.x + 1200, g.y + 450) == want; })) << want;
  // The editor shows the recording's first (red) frame in its preview.
  EXPECT_TRUE(eventually([&] {
    int r = 0, gr = 0, b = 0;
    return std::sscanf(pixel(g.x + 509, g.y + 340).c_str(), "(%d,%d,%d)", &r, &gr, &b) == 3 && r > 200 &&
           gr < 60 && b < 60;
  })) << pixel(g.x + 509, g.y + 340);
  tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                  std::getenv("DISPLAY"), "-frames:v", "1", "/tmp/tray_open_project.png"});
  EXPECT_TRUE(portal.directory());

  host.event(item_id(host, "Quit Clipwright"));
  const bool ended = eventually([&] { return proc.try_wait().value_or(std::nullopt).has_value(); });
  if (!ended) {
    stop();
    FAIL() << "Quit did not end the program: " << log;
  }
  const auto status = proc.wait();
  reader.join();
  EXPECT_EQ(status ? status->value : -1, 0) << log;
  auto prefs = deserialize_prefs(read_file(temp / "config" / "Clipwright" / "prefs.json").value_or(""));
  ASSERT_TRUE(prefs);
  ASSERT_FALSE(prefs->recent.empty());
  EXPECT_EQ(prefs->recent.front(), folder);
}

}  // namespace
}  // namespace cw::studio
