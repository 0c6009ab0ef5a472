// The swap of a recording's files: every step failed in turn leaves the folder
// as it was; a swap cut short is undone or finished by the next operation.
#include <gtest/gtest.h>

#include "cw/recording/merge.hpp"
#include "cw/testing/files.hpp"
#include "merge_fixtures.hpp"

namespace cw::recording {
namespace {

using cw::testing::TempFolder;
namespace fx = fixtures;
namespace fs = std::filesystem;

const char* const old_metadata = "{\n  \"recorders\": []\n}";

void make_recording(const fs::path& dir) {
  fs::create_directories(dir / "cursors");
  fx::write_text(dir / "metadata.json", old_metadata);
  fx::write_text(dir / "metadata-raw.json", old_metadata);
  for (const char* name :
       {"channel-1-display-0.m3u8", "channel-1-display-0-0000.mp4", "channel-1-display-0-0001.m4s",
        "channel-1-display-0-0002.m4s", "channel-1-display-1.m3u8", "channel-1-display-0-notes.txt",
        "channel-1-display-0-0001.m4s.bak", "channel-2-microphone-0.m4a", "cursors/a.png"}) {
    fx::write_text(dir / name, std::string("old ") + name);
  }
  fs::create_directories(dir / ".join");
  for (const char* name :
       {"channel-1-display-0.m3u8", "channel-1-display-0-0000.mp4", "channel-1-display-0-0001.m4s",
        "channel-2-microphone-0.m4a", "mousemoves-0.json"}) {
    fx::write_text(dir / ".join" / name, std::string("new ") + name);
  }
}

std::map<std::string, std::string> without_staging(std::map<std::string, std::string> files) {
  std::erase_if(files, [](const auto& e) { return e.first.starts_with(".join"); });
  return files;
}

TEST(ReplaceChannelFiles, EveryFailedStepLeavesTheFolderAsItWas) {
  TempFolder other;
  fs::create_directories(other / "cursors");
  fx::write_text(other / "cursors" / "a.png", "their a");
  fx::write_text(other / "cursors" / "b.png", "their b");
  const std::vector<FileCopy> copies{{other / "cursors" / "a.png", "cursors", "a.png"},
                                     {other / "cursors" / "b.png", "cursors", "b.png"},
                                     {other / "cursors" / "b.png", "pointer", "b.png"}};
  json::Value metadata = json::Object{{"recorders", json::Array{}}, {"durationMs", 1500.0}};

  int failures = 0;
  for (int k = 1;; ++k) {
    ASSERT_LT(k, 100);
    TempFolder dir;
    make_recording(dir.path());
    const auto before = without_staging(fx::snapshot(dir.path()));
    auto r = replace_channel_files(dir.path(), dir / ".join", {"channel-1-display-0.m3u8"}, metadata, copies,
                                   [&](int step) { return step == k; });
    EXPECT_FALSE(fs::exists(dir / ".join")) << k;
    EXPECT_FALSE(fs::exists(dir / ".swap")) << k;
    if (!r) {
      ++failures;
      EXPECT_TRUE(r.error().is<RecordingError::Io>()) << r.error().to_string();
      EXPECT_EQ(fx::snapshot(dir.path()), before) << "step " << k;
      continue;
    }
    // No step left to fail: the swap went through.
    EXPECT_GE(failures, 10);
    const std::map<std::string, std::string> want{
        {"channel-1-display-0-0000.mp4", "new channel-1-display-0-0000.mp4"},
        {"channel-1-display-0-0001.m4s", "new channel-1-display-0-0001.m4s"},
        {"channel-1-display-0-0001.m4s.bak", "old channel-1-display-0-0001.m4s.bak"},
        {"channel-1-display-0-notes.txt", "old channel-1-display-0-notes.txt"},
        {"channel-1-display-0.m3u8", "new channel-1-display-0.m3u8"},
        {"channel-1-display-1.m3u8", "old channel-1-display-1.m3u8"},
        {"channel-2-microphone-0.m4a", "new channel-2-microphone-0.m4a"},
        {"cursors/", ""},
        {"cursors/a.png", "old cursors/a.png"},
        {"cursors/b.png", "their b"},
        {"pointer/", ""},
        {"pointer/b.png", "their b"},
        {"metadata-raw.json", old_metadata},
        {"metadata.json", "{\n  \"recorders\": [],\n  \"durationMs\": 1500\n}"},
        {"mousemoves-0.json", "new mousemoves-0.json"},
    };
    EXPECT_EQ(fx::snapshot(dir.path()), want);
    break;
  }
}

// The state a crash leaves: `moved_aside` old files in .swap/old, `moved_in`
// new files already in the folder, the rest still staged.
void interrupted_swap(const fs::path& dir, bool committed) {
  make_recording(dir);
  fs::create_directories(dir / ".swap");
  fx::write_text(
      dir / ".swap" / "plan.json",
      R"({"aside":["channel-1-display-0-0000.mp4","channel-1-display-0-0001.m4s","channel-1-display-0-0002.m4s",
                     "channel-1-display-0.m3u8","channel-2-microphone-0.m4a"],
                     "in":["channel-1-display-0-0000.mp4","channel-1-display-0-0001.m4s","channel-1-display-0.m3u8",
                     "channel-2-microphone-0.m4a","mousemoves-0.json"],"copies":[["cursors","b.png"],["../x","y"]],"folders":[]})");
  fx::write_text(dir / ".swap" / "metadata.json", "{\"new\": true}");
  fs::rename(dir / ".join", dir / ".swap" / "new");
  fs::create_directories(dir / ".swap" / "old");
  for (const char* name :
       {"channel-1-display-0-0000.mp4", "channel-1-display-0-0001.m4s", "channel-1-display-0-0002.m4s",
        "channel-1-display-0.m3u8", "channel-2-microphone-0.m4a"}) {
    fs::rename(dir / name, dir / ".swap" / "old" / name);
  }
  for (const char* name : {"channel-1-display-0-0000.mp4", "channel-1-display-0-0001.m4s"}) {
    fs::rename(dir / ".swap" / "new" / name, dir / name);
  }
  fx::write_text(dir / "cursors" / "b.png", "their b");
  if (committed) {
    for (const char* name : {"channel-1-display-0.m3u8", "channel-2-microphone-0.m4a", "mousemoves-0.json"}) {
      fs::rename(dir / ".swap" / "new" / name, dir / name);
    }
    fs::rename(dir / ".swap" / "metadata.json", dir / "metadata.json");
  }
}

TEST(RecoverRecordingFolder, UndoesASwapCutShortBeforeItsCommit) {
  TempFolder dir;
  make_recording(dir.path());
  const auto before = without_staging(fx::snapshot(dir.path()));
  TempFolder cut;
  interrupted_swap(cut.path(), false);
  fx::write_text(cut / ".trim", "left over");
  ASSERT_TRUE(recover_recording_folder(cut.path()));
  EXPECT_EQ(fx::snapshot(cut.path()), before);
}

TEST(RecoverRecordingFolder, FinishesASwapCutShortAfterItsCommit) {
  TempFolder cut;
  interrupted_swap(cut.path(), true);
  ASSERT_TRUE(recover_recording_folder(cut.path()));
  auto files = fx::snapshot(cut.path());
  EXPECT_EQ(files.count(".swap/"), 0u);
  EXPECT_EQ(files["metadata.json"], "{\"new\": true}");
  EXPECT_EQ(files["channel-1-display-0.m3u8"], "new channel-1-display-0.m3u8");
  EXPECT_EQ(files.count("channel-1-display-0-0002.m4s"), 0u);
  EXPECT_EQ(files["cursors/b.png"], "their b");
  EXPECT_EQ(files["channel-1-display-1.m3u8"], "old channel-1-display-1.m3u8");
  // Nothing to do is success, and changes nothing.
  ASSERT_TRUE(recover_recording_folder(cut.path()));
  EXPECT_EQ(fx::snapshot(cut.path()), files);
}

TEST(PlaylistFiles, OnlyThePlaylistAndItsOwnSegmentsBelongToIt) {
  EXPECT_EQ(playlist_base("a.m3u8.m3u8"), "a");
  EXPECT_EQ(playlist_base("camera.mp4"), "camera.mp4");
  const std::pair<const char*, bool> rows[] = {
      {"channel-1-display-0.m3u8", true},     {"channel-1-display-0-0000.mp4", true},
      {"channel-1-display-0-0017.m4s", true}, {"channel-1-display-0-12345.m4s", true},
      {"channel-1-display-0-001.m4s", false}, {"channel-1-display-0-notes.txt", false},
      {"channel-1-display-1.m3u8", false},    {"channel-1-display-0-0001.m4s.bak", false},
      {"channel-2-microphone-0.m4a", false},  {"channel-1-display-0-x001.m4s", false},
  };
  for (const auto& [name, want] : rows)
    EXPECT_EQ(is_playlist_file(name, "channel-1-display-0.m3u8"), want) << name;
  EXPECT_TRUE(is_playlist_file("camera.mp4", "camera.mp4"));
  EXPECT_FALSE(is_playlist_file("camera.mp4.bak", "camera.mp4"));
}

}  // namespace
}  // namespace cw::recording
