// The real program ended from outside, as a logout, a shutdown or a crash
// ends it: SIGTERM keeps the last edit and finishes a recording; a
// recording cut short by SIGKILL is offered at the next start and made
// into a project of every whole segment.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/project/checks.hpp"
#include "cw/project/store.hpp"
#include "fixtures.hpp"
#include "pipe_tone.hpp"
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

// A clip that ends past the longest time the program takes: opening refuses
// it with its reason instead of drawing a timeline billions of points wide,
// and the program ends on SIGTERM. A clip as long as the program takes opens
// in the editor and ends as quickly.
TEST_F(ExitTest, AProjectPastTheLongestTimeIsRefusedAndTheLongestOpens) {
  // The store never writes such a project: another program's file.
  const fs::path huge = package("Huge", session::testing::red_then_blue(1, 1), 2000);
  std::string before = *read_file(huge / "project.json");
  const std::string end = "\"sourceEndMs\": 2000";
  ASSERT_NE(before.find(end), std::string::npos);
  before.replace(before.find(end), end.size(), "\"sourceEndMs\": 1000000000000");
  ASSERT_TRUE(write_file_atomic(huge / "project.json", before));
  // The start screen shows the reason once the open fails.
  start({huge.string()}, 1200, 720);
  // The start bar comes back with the error card above it: one shape
  // taller than the bar alone (the Opening card before it is narrower).
  ASSERT_TRUE(eventually([&] {
    const auto now = shape();
    return now && now->w > 900 && now->h > 62 + 200;
  }));
  testing::grab_screen("/tmp/open_refused_past_longest.png");
  auto ended = std::chrono::steady_clock::now();
  signal(SIGTERM);
  EXPECT_EQ(exit_status(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::seconds(5));
  EXPECT_NE(logged().find("scenes[0].slices[0].sourceEndMs is 1000000000000 ms, past the longest time the "
                          "program takes (1000000000 ms)"),
            std::string::npos)
      << logged();
  EXPECT_EQ(*read_file(huge / "project.json"), before);

  const fs::path longest = package(
      "Longest", session::testing::red_then_blue(1, 1), 2000,
      [](project::Project& p) { p.scenes.front().slices.front().source_end_ms = project::longest_time_ms; });
  log.clear();
  start({longest.string()}, 1440, 900);
  const auto g = window_geometry();
  ASSERT_TRUE(eventually([&] {
    const auto p = screen_pixel(g.x + 500, g.y + 300);
    return p.r > 200 && p.g < 60 && p.b < 60;
  })) << logged();
  testing::grab_screen("/tmp/open_longest_time.png");
  ended = std::chrono::steady_clock::now();
  signal(SIGTERM);
  EXPECT_EQ(exit_status(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::seconds(5));
  auto loaded = project::load_project_folder(longest);
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(loaded->project.scenes.front().slices.front().source_end_ms, project::longest_time_ms);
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

// A voice-over take cut short by SIGKILL: what it recorded is a readable
// WAV file in the package, and the next start adds it to the project.
TEST_F(ExitTest, AKilledTakeIsOnDiskAndJoinsTheProjectAtTheNextStart) {
  // Long enough that the take is still recording when it is killed (a
  // take ends with the playback).
  const fs::path folder = package("Take", session::testing::red_then_blue(5, 5), 10000);
  const auto editor_shows = [&] {
    const auto g = window_geometry();
    return eventually([&] {
      const auto p = screen_pixel(g.x + 500, g.y + 300);
      return p.r > 200 && p.g < 60 && p.b < 60;
    });
  };
  // Fed while the take records: a source nobody reads would block the feeder.
  std::optional<testing::PipeTone> tone(std::in_place, 0.3);
  ASSERT_TRUE(tone->ok());
  keep_log = false;  // the killed program's children would hold the log's pipe
  start({folder.string()}, 1440, 900);
  ASSERT_TRUE(editor_shows());
  const auto g = window_geometry();
  move(g.x + 500, g.y + 300);
  activate();
  key("r");
  const fs::path voiceovers = folder / "voiceovers";
  fs::path file;
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(voiceovers, ec))
          if (entry.path().extension() == ".wav" && fs::file_size(entry.path(), ec) >= 44 + 2 * 48000 * 2) {
            file = entry.path();
            return true;
          }
        return false;
      },
      std::chrono::seconds(30)));
  tone.reset();
  proc->kill();
  (void)proc->wait();
  // Readable as it was left, up to its last write.
  auto probe = media::testing::ffprobe_json(file, {"-show_streams"});
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_GE(probe->get("streams")->as_array().at(0).get("duration_ts")->as_number(), 1.5 * 48000);

  start({folder.string()}, 1440, 900);
  ASSERT_TRUE(editor_shows());
  signal(SIGTERM);
  EXPECT_EQ(exit_status(), 0);
  auto loaded = project::load_project_folder(folder);
  ASSERT_TRUE(loaded);
  const auto& takes = loaded->project.scenes.front().voice_overs;
  ASSERT_EQ(takes.size(), 1u);
  EXPECT_EQ(takes.front().file_name, file.filename().string());
  EXPECT_GE(takes.front().voiceover_duration_ms, 1900);
  EXPECT_FALSE(fs::exists(file.string() + ".recording"));
}

// The segments a channel's playlist names and their total length.
std::pair<int, double> listed_segments(const fs::path& playlist) {
  auto text = read_file(playlist);
  if (!text) return {0, 0};
  int count = 0;
  double ms = 0;
  std::size_t at = 0;
  while (at < text->size()) {
    const std::size_t end = std::min(text->find('\n', at), text->size());
    const std::string line = text->substr(at, end - at);
    if (line.starts_with("#EXTINF:")) ms += std::stod(line.substr(8)) * 1000;
    if (line.ends_with(".m4s")) ++count;
    at = end + 1;
  }
  return {count, ms};
}

// A recording killed a few seconds in and ten seconds in: its playlist names
// every whole segment as it was left, the next start offers it, and "Make
// project" makes a project holding every whole segment's time.
TEST_F(ExitTest, AKilledRecordingIsOfferedAndMadeIntoAProject) {
  keep_log = false;  // the killed program's children would hold the log's pipe
  const ui::Color accent = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::accent];
  for (const int segments : {1, 4}) {
    SCOPED_TRACE(segments);
    start({}, 1200, 720);
    ASSERT_TRUE(record_display());
    fs::path folder;
    ASSERT_TRUE(eventually(
        [&] {
          std::error_code ec;
          for (const auto& entry : fs::directory_iterator(recordings(), ec))
            if (listed_segments(entry.path() / "channel-1-display-0.m3u8").first >= segments) {
              folder = entry.path();
              return true;
            }
          return false;
        },
        std::chrono::seconds(60)));
    proc->kill();
    (void)proc->wait();
    const auto [count, listed_ms] = listed_segments(folder / "channel-1-display-0.m3u8");
    ASSERT_GE(count, segments);
    auto probe = media::testing::ffprobe_json(folder / "channel-1-display-0.m3u8", {"-show_format"});
    ASSERT_TRUE(probe) << probe.error();

    start({}, 1200, 720);
    // The offer above the bar, its "Make project" in the accent colour.
    std::optional<x11_look::Geometry> button;
    ASSERT_TRUE(eventually([&] {
      const auto extents = shape();
      if (!extents || extents->h < 62 + 40) return false;
      button = testing::colour_box({extents->x, extents->y, extents->w, extents->h - 62}, accent);
      return button && button->w > 40;
    }));
    if (const char* keep = std::getenv("CW_KEEP_SCREENSHOT")) testing::grab_screen(keep);
    move(button->x + button->w / 2, button->y + button->h / 2);
    click_at(button->x + button->w / 2, button->y + button->h / 2);
    ASSERT_TRUE(eventually(
        [&] {
          const auto g = window_geometry();
          return g.w == 1440 && g.h == 900;
        },
        std::chrono::seconds(60)));
    // The editor opens on the project made of it (the loader's screen is as large).
    fs::path package;
    ASSERT_TRUE(eventually(
        [&] {
          std::error_code ec;
          for (const auto& entry : fs::directory_iterator(projects(), ec))
            if (entry.path().extension() == ".clipwright" && fs::exists(entry.path() / "project.json"))
              package = entry.path();
          return !package.empty();
        },
        std::chrono::seconds(60)));
    EXPECT_FALSE(fs::exists(folder));
    auto loaded = project::load_project_folder(package);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->recording_metadata);
    double recorded = 0;
    for (const auto& s : loaded->recording_metadata->sessions) recorded += s.duration_ms;
    EXPECT_GE(recorded, listed_ms - 50);
    signal(SIGTERM);
    EXPECT_EQ(exit_status(), 0);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(projects(), ec)) fs::remove_all(entry.path());
  }
}

}  // namespace
}  // namespace cw::studio
