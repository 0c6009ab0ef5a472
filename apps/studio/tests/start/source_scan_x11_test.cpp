// The start screen's source scan on its own thread, against the tests' X
// server and sound server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "cw/core/process.hpp"
#include "cw/recording/capture/capture_sources.hpp"
#include "cw/testing/services.hpp"
#include "start/start_screen.hpp"

namespace cw::studio {
namespace {

bool listed(std::string_view title) {
  for (const auto& w : platform::list_windows(false))
    if (w.title == title) return true;
  return false;
}

TEST(SourceScan, ListsTheOtherSourcesOnItsThread) {
  CW_REQUIRE_X11();
  CW_REQUIRE_PULSEAUDIO();
  // A window of a process the scan can name, large enough to be offered.
  Command c(CW_TEST_WINDOW, {"--title", "scan me", "--size", "300x200"});
  c.stdin_mode = Stdio::Pipe;
  c.stdout_mode = Stdio::Null;
  auto other = Process::start(c);
  ASSERT_TRUE(other) << other.error().to_string();
  // The window appears when the X server has mapped it: looked at until then.
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = listed("scan me");
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(seen);

  StartScreenState s = new_start_screen_state();
  std::atomic<int> woken{0};
  s.wake = [&] { ++woken; };
  refresh_capture_sources(s);
  // Everything, the displays too, comes from tasks: the frame asks the X
  // server nothing.
  EXPECT_TRUE(s.displays.empty());
  EXPECT_TRUE(s.scan_running);
  EXPECT_TRUE(s.windows.empty());
  EXPECT_FALSE(s.scan_taken);
  s.tasks->join_all();  // each lists, wakes the UI once and answers
  EXPECT_EQ(woken.load(), 2);
  ASSERT_TRUE(take_source_scan(s));
  EXPECT_EQ(s.displays, platform::list_displays());
  EXPECT_FALSE(s.scan_running);
  EXPECT_TRUE(s.scan_taken);
  EXPECT_FALSE(s.scan_rx);
  EXPECT_TRUE(
      std::any_of(s.windows.begin(), s.windows.end(), [](const auto& w) { return w.title == "scan me"; }));
  // The system default first, then the server's sources under their names.
  ASSERT_GE(s.microphones.size(), 2u);
  EXPECT_EQ(s.microphones[0], (SourceEntry{"default", "System default (Pipe-Input)"}));
  EXPECT_EQ(s.microphones[1], (SourceEntry{"cw_pipe_source", "Pipe-Input"}));
  EXPECT_TRUE(std::none_of(s.windows.begin(), s.windows.end(), is_excluded_window));
  EXPECT_TRUE(s.devices.empty());
  EXPECT_TRUE(s.system_audio_available);  // the scan leaves the state's flag
  std::vector<SourceEntry> cameras;
  for (const auto& cam : recording::list_cameras()) cameras.push_back({cam.id, cam.name});
  EXPECT_EQ(s.cameras, cameras);
  EXPECT_FALSE(take_source_scan(s));  // nothing more to take

  // A new scan starts over with empty lists and its own channel.
  refresh_capture_sources(s);
  EXPECT_TRUE(s.windows.empty());
  EXPECT_FALSE(s.scan_taken);
  s.tasks->join_all();
  EXPECT_TRUE(take_source_scan(s));
  EXPECT_FALSE(s.windows.empty());

  // A scan whose thread ended without a result stops counting as running.
  auto [tx, rx] = make_channel<SourceScan>();
  s.scan_rx = std::move(rx);
  s.scan_running = true;
  { auto gone = std::move(tx); }
  EXPECT_FALSE(take_source_scan(s));
  EXPECT_FALSE(s.scan_running);
  other->kill();
}

}  // namespace
}  // namespace cw::studio
