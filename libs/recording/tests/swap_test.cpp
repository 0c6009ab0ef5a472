// The swap of a recording's files: every step failed in turn leaves the folder
// as it was; a swap cut short is undone or finished by the next operation.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "../src/join/join.hpp"
#include "cw/core/file_trace.hpp"
#include "cw/testing/files.hpp"
#include "merge_fixtures.hpp"

namespace cw::recording {
namespace {

using cw::testing::TempFolder;
namespace fx = fixtures;
namespace fs = std::filesystem;

// Both metadata files start from this text, so a finished swap can be told by metadata.json alone
// changing while metadata-raw.json still reads the same.
const char* const old_metadata = "{\n  \"recorders\": []\n}";

// Every file's text is its side plus its name, "old " in the recording and "new " in .join, so a
// snapshot shows where each surviving file came from.
void make_recording(const fs::path& dir) {
  fs::create_directories(dir / "cursors");
  fx::write_text(dir / "metadata.json", old_metadata);
  fx::write_text(dir / "metadata-raw.json", old_metadata);
  // Besides the playlist and its segments, the list holds near misses that must survive the swap:
  // another display's playlist, a notes file and a .bak. Segment 0002 has no staged counterpart,
  // so a finished swap has to remove it rather than overwrite it.
  for (const char* name :
       {"channel-1-display-0.m3u8", "channel-1-display-0-0000.mp4", "channel-1-display-0-0001.m4s",
        "channel-1-display-0-0002.m4s", "channel-1-display-1.m3u8", "channel-1-display-0-notes.txt",
        "channel-1-display-0-0001.m4s.bak", "channel-2-microphone-0.m4a", "cursors/a.png"}) {
    fx::write_text(dir / name, std::string("old ") + name);
  }
  fs::create_directories(dir / ".join");
  // The microphone file replaces one outside the named playlist, and mousemoves-0.json has no old
  // file at all, so both replacing and plain adding are covered.
  for (const char* name :
       {"channel-1-display-0.m3u8", "channel-1-display-0-0000.mp4", "channel-1-display-0-0001.m4s",
        "channel-2-microphone-0.m4a", "mousemoves-0.json"}) {
    fx::write_text(dir / ".join" / name, std::string("new ") + name);
  }
}

// The swap uses up .join whether it succeeds or fails, so the state to compare with is the
// recording minus that folder and its contents.
std::map<std::string, std::string> without_staging(std::map<std::string, std::string> files) {
  std::erase_if(files, [](const auto& e) { return e.first.starts_with(".join"); });
  return files;
}

TEST(ReplaceChannelFiles, EveryFailedStepLeavesTheFolderAsItWas) {
  TempFolder other;
  fs::create_directories(other / "cursors");
  fx::write_text(other / "cursors" / "a.png", "their a");
  fx::write_text(other / "cursors" / "b.png", "their b");
  // Each copy names a source, a folder in the recording and a file name there. The three cover a
  // name already taken (the recording's own a.png wins), a new name in an existing folder, and a
  // folder that has to be created.
  const std::vector<FileCopy> copies{{other / "cursors" / "a.png", "cursors", "a.png"},
                                     {other / "cursors" / "b.png", "cursors", "b.png"},
                                     {other / "cursors" / "b.png", "pointer", "b.png"}};
  json::Value metadata = json::Object{{"recorders", json::Array{}}, {"durationMs", 1500.0}};

  int failures = 0;
  // Each round fails one later step on a fresh recording. The first k that no step matches lets
  // the swap succeed, and that round checks the result and ends the loop.
  for (int k = 1;; ++k) {
    // Bounds the loop, which would otherwise run forever if the swap failed for a reason unrelated
    // to k.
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
      // The whole snapshot is compared, unfiltered, so a leftover staging folder or a created
      // "pointer" folder would fail here too.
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

// Runs the swap in a child process that ends (as a crash would) right after
// its k-th file step; true when the child got that far.
bool swap_cut_after(const fs::path& dir, const std::vector<FileCopy>& copies, int k) {
  const json::Value metadata = json::Object{{"recorders", json::Array{}}, {"new", true}};
  // The child works on the same folder on disk but has its own memory, so the recorder it sets
  // never reaches the parent or later rounds.
  pid_t pid = ::fork();
  if (pid == 0) {
    int steps = 0;
    file_trace::set_recorder([&](const file_trace::Event& e) {
      // Write events are skipped before the counter moves, so k counts only the other operations.
      // _exit runs no destructors, so neither the swap's own clean-up nor the child's copies of
      // the test's TempFolder objects touch the disk.
      if (e.op != file_trace::Op::Write && ++steps == k) ::_exit(7);
    });
    auto r = replace_channel_files(dir, dir / ".join", {"channel-1-display-0.m3u8"}, metadata, copies);
    ::_exit(r ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  // Exit code 1 has to be told apart from 0: both return false, and the caller would take a failed
  // swap for one that ran out of steps.
  EXPECT_NE(WEXITSTATUS(status), 1) << "the swap failed on its own";
  return WEXITSTATUS(status) == 7;
}

// Cut short after every step in turn, the folder is put back as it was or
// finished, and nothing of the swap's own is left.
TEST(RecoverRecordingFolder, SettlesASwapCutShortAtEveryStep) {
  TempFolder other;
  fs::create_directories(other / "cursors");
  fx::write_text(other / "cursors" / "b.png", "their b");
  const std::vector<FileCopy> copies{{other / "cursors" / "b.png", "cursors", "b.png"},
                                     {other / "cursors" / "b.png", "pointer", "b.png"}};
  TempFolder done;
  make_recording(done.path());
  // 1000 is far beyond the steps of one swap, so this run completes and its folder becomes the
  // reference for every cut that recovery finishes.
  ASSERT_FALSE(swap_cut_after(done.path(), copies, 1000));
  const auto finished = fx::snapshot(done.path());
  ASSERT_EQ(finished.at("cursors/b.png"), "their b");

  int undone = 0;
  int k = 1;
  for (;; ++k) {
    ASSERT_LT(k, 100);
    TempFolder dir;
    make_recording(dir.path());
    // Taken without .join because recovery has to clear the staging folder even when it undoes the
    // swap.
    const auto before = without_staging(fx::snapshot(dir.path()));
    if (!swap_cut_after(dir.path(), copies, k)) break;
    auto r = recover_recording_folder(dir.path());
    ASSERT_TRUE(r) << "step " << k << ": " << r.error().to_string();
    auto after = fx::snapshot(dir.path());
    if (after == before) {
      ++undone;
    } else {
      EXPECT_EQ(after, finished) << "step " << k;
    }
    // Nothing to do is success, and changes nothing.
    ASSERT_TRUE(recover_recording_folder(dir.path()));
    EXPECT_EQ(fx::snapshot(dir.path()), after);
  }
  EXPECT_GE(undone, 10);
  // The loop made k - 1 cuts, each either undone or finished. If it stops at k = 21, there were 20
  // cuts and at most 19 may be undone.
  EXPECT_LT(undone, k - 1);  // a cut after the commit is finished
}

// A plan planted in a recording (an opened package) reaches nothing outside
// it and takes none of the recording's own files: refused when it names
// anything but plain entries, and otherwise holding to what the swap itself
// staged.
TEST(RecoverRecordingFolder, PlantedPlansTouchNothingOutsideAndKeepTheRecordingsFiles) {
  struct Case {
    const char* name;
    const char* plan;
    // False means recovery reports success, yet the recording must still come out unchanged.
    bool refused;
  };
  const Case cases[] = {
      {"copy into a folder linked outside",
       R"({"aside":[],"in":[],"copies":[["out","tree","1:1"]],"folders":[]})", false},
      {"copy over an own cursor", R"({"aside":[],"in":[],"copies":[["cursors","a.png","1:1"]],"folders":[]})",
       false},
      {"old files from a folder linked outside", R"({"aside":["secret"],"in":[],"copies":[],"folders":[]})",
       true},
      {"staged playlist never staged",
       R"({"aside":[],"in":[["channel-1-display-0.m3u8","1:1"]],"copies":[],"folders":[]})", false},
      {"a file as a created folder",
       R"({"aside":[],"in":[],"copies":[],"folders":["channel-2-microphone-0.m4a","cursors"]})", false},
      {"the metadata staged", R"({"aside":[],"in":[["metadata.json","1:1"]],"copies":[],"folders":[]})",
       true},
      {"the metadata aside", R"({"aside":["metadata.json"],"in":[],"copies":[],"folders":[]})", true},
      {"the raw metadata as a folder", R"({"aside":[],"in":[],"copies":[],"folders":["metadata-raw.json"]})",
       true},
      {"a parent", R"({"aside":[".."],"in":[],"copies":[],"folders":[]})", true},
      {"a path", R"({"aside":[],"in":[],"copies":[["cursors/../..","x","1:1"]],"folders":[]})", true},
      {"an absolute name", R"({"aside":["/etc/hostname"],"in":[],"copies":[],"folders":[]})", true},
      {"a NUL", R"({"aside":["a\u0000b"],"in":[],"copies":[],"folders":[]})", true},
      {"the old shape of names", R"({"aside":[],"in":["channel-1-display-0.m3u8"],"copies":[],"folders":[]})",
       true},
      {"not a plan", R"([1, 2])", true},
  };
  for (const auto& c : cases) {
    TempFolder outside;
    fs::create_directories(outside / "tree");
    fx::write_text(outside / "tree" / "x", "outside x");
    fx::write_text(outside / "secret", "outside secret");
    const auto outside_before = fx::snapshot(outside.path());
    TempFolder dir;
    make_recording(dir.path());
    // Without staged files, anything new in the recording afterwards can only come from the plan.
    fs::remove_all(dir / ".join");
    fs::create_directory_symlink(outside.path(), dir / "out");
    // Taken after the link is made and before .swap exists, so the link itself must survive, and
    // .swap entries are filtered out of the later snapshot to match.
    const auto before = fx::snapshot(dir.path());
    fs::create_directories(dir / ".swap" / "new");
    // One plan finds its old files in a folder linked outside.
    if (std::string_view(c.plan).find("secret") != std::string_view::npos) {
      fs::create_directory_symlink(outside.path(), dir / ".swap" / "old");
    } else {
      fs::create_directories(dir / ".swap" / "old");
    }
    fx::write_text(dir / ".swap" / "plan.json", c.plan);
    // Text unlike the recording's own, so it would show if recovery put it in place of
    // metadata.json.
    fx::write_text(dir / ".swap" / "metadata.json", "{\"planted\": true}");

    auto r = recover_recording_folder(dir.path());
    EXPECT_EQ(fx::snapshot(outside.path()), outside_before) << c.name;
    auto after = fx::snapshot(dir.path());
    EXPECT_EQ(r.has_value(), !c.refused) << c.name << ": " << (r ? "" : r.error().to_string());
    if (!r) {
      EXPECT_TRUE(r.error().to_string().starts_with(
          "invalid configuration: the recording's unfinished change is damaged: "))
          << r.error().to_string();
      EXPECT_EQ(after.count(".swap/plan.json"), 1u) << c.name << ": left in place";
    }
    std::erase_if(after, [](const auto& e) { return e.first.starts_with(".swap"); });
    EXPECT_EQ(after, before) << c.name;
  }
}

TEST(PlaylistFiles, OnlyThePlaylistAndItsOwnSegmentsBelongToIt) {
  EXPECT_EQ(playlist_base("a.m3u8.m3u8"), "a");
  EXPECT_EQ(playlist_base("camera.mp4"), "camera.mp4");
  // A segment is the playlist's base, a dash, at least four digits and the extension: 0017 and
  // 12345 match, 001 is too short, x001 is not all digits, and nothing may follow the extension.
  const std::pair<const char*, bool> rows[] = {
      {"channel-1-display-0.m3u8", true},     {"channel-1-display-0-0000.mp4", true},
      {"channel-1-display-0-0017.m4s", true}, {"channel-1-display-0-12345.m4s", true},
      {"channel-1-display-0-001.m4s", false}, {"channel-1-display-0-notes.txt", false},
      {"channel-1-display-1.m3u8", false},    {"channel-1-display-0-0001.m4s.bak", false},
      {"channel-2-microphone-0.m4a", false},  {"channel-1-display-0-x001.m4s", false},
  };
  for (const auto& [name, want] : rows)
    EXPECT_EQ(is_playlist_file(name, "channel-1-display-0.m3u8"), want) << name;
  // A name without the playlist extension has no segments and matches only itself.
  EXPECT_TRUE(is_playlist_file("camera.mp4", "camera.mp4"));
  EXPECT_FALSE(is_playlist_file("camera.mp4.bak", "camera.mp4"));
}

}  // namespace
}  // namespace cw::recording
