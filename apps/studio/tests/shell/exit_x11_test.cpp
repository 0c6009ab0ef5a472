// The real program ended from outside, as a logout, a shutdown or a crash
// ends it: SIGTERM keeps the last edit and finishes a recording; a
// recording cut short by SIGKILL is offered at the next start and made
// into a project of every whole segment.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cw/project/store.hpp"
#include "program_window.hpp"
#include "x11_look.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using testing::click_at;
using testing::screen_pixel;
using x11_look::eventually;
using x11_look::tool;

class ExitTest : public testing::ProgramWindowTest {
 protected:
  void signal(int sig) { ASSERT_EQ(::kill(proc->pid(), sig), 0); }
  // The exit of a program told to end: 0 only for a normal exit with 0.
  int exit_status() {
    if (!eventually([&] { return proc->try_wait().value_or(std::nullopt).has_value(); },
                    std::chrono::seconds(60))) {
      proc->kill();
      return -1;
    }
    auto st = proc->wait();
    if (reader.joinable()) reader.join();
    if (!st) return -1;
    return st->kind == ExitStatus::Kind::Exited ? st->value : 1000 + st->value;
  }
  void move(int x, int y) { tool("xdotool", {"mousemove", std::to_string(x), std::to_string(y)}); }
  fs::path recordings() const { return temp / "data" / "Clipwright" / "Recordings"; }
  fs::path projects() const { return temp / "home" / "Clipwright Projects"; }
  // Clicks the start bar's Display tile and waits for the recording pill.
  bool record_display() {
    const auto bar = settled_bar();
    if (!bar) return false;
    click_at(bar->x + 98, bar->y + 31);
    return eventually(
        [&] {
          const auto pill = shape();
          return pill && (pill->w == 248 || pill->w == 270);
        },
        std::chrono::seconds(30));
  }
};

// An edit made while a button holds the autosave back, then SIGTERM: the
// program saves it and exits with 0.
TEST_F(ExitTest, TermSavesTheLastEdit) {
  const fs::path folder = package("Term", session::testing::red_then_blue(1, 1), 2000);
  start({folder.string()}, 1440, 900);
  const auto g = window_geometry();
  ASSERT_TRUE(eventually([&] {
    const auto p = screen_pixel(g.x + 500, g.y + 300);
    return p.r > 200 && p.g < 60 && p.b < 60;
  }));
  move(g.x + 500, g.y + 300);
  activate();
  // The mask's lane shows in the timeline once the editor has it.
  const x11_look::Geometry timeline{g.x, g.y + g.h - 280, g.w, 280};
  const std::string before = testing::screen_rgb(timeline);
  tool("xdotool", {"mousedown", "1"});
  key("m");
  EXPECT_TRUE(eventually([&] { return testing::screen_rgb(timeline) != before; }));
  signal(SIGTERM);
  tool("xdotool", {"mouseup", "1"});
  EXPECT_EQ(exit_status(), 0);
  auto loaded = project::load_project_folder(folder);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->project.scenes.front().masks.size(), 1u) << logged();
}

// SIGTERM during a recording finishes it as Stop does: a package with the
// recording, its metadata complete.
TEST_F(ExitTest, TermFinishesARecording) {
  start({}, 1200, 720);
  ASSERT_TRUE(record_display());
  // A few seconds on disk: two whole segments of the screen.
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(recordings(), ec))
          if (fs::exists(entry.path() / "channel-1-display-0-0002.m4s")) return true;
        return false;
      },
      std::chrono::seconds(30)));
  signal(SIGTERM);
  EXPECT_EQ(exit_status(), 0);
  std::vector<fs::path> packages;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(projects(), ec)) packages.push_back(entry.path());
  ASSERT_EQ(packages.size(), 1u) << ec.message();
  auto loaded = project::load_project_folder(packages.front());
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->recording_metadata);
  ASSERT_EQ(loaded->recording_metadata->sessions.size(), 1u);
  EXPECT_GE(loaded->recording_metadata->sessions.front().duration_ms, 4000);
  EXPECT_TRUE(fs::exists(packages.front() / "recording" / "channel-1-display-0.m3u8"));
}

}  // namespace
}  // namespace cw::studio
