/*
 * Writes recording metadata from a manifest into temporary folders and checks the two files,
 * metadata.json and metadata-raw.json, that come out. Most tests start from full_manifest(),
 * change a few fields, call write_metadata_files and compare the text, the returned record or the
 * error with a reference. That reference is a golden file, the document from
 * build_recording_metadata, or the files as they stood before a refused write. The last test
 * starts a writer process again and again and kills it at random moments; there the generation
 * number in the manifest tells whether a file is whole and how old it is.
 */
#include "cw/recording/metadata.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/testing/files.hpp"
#include "metadata_manifests.hpp"

// Handed to posix_spawn in start_child, so that the child runs with the environment of the test.
// POSIX leaves the declaration to the program.
extern char** environ;

namespace cw::recording {
namespace {

using cw::testing::read_data;
using cw::testing::TempFolder;
using testing::full_manifest;

// A file that cannot be read records a failure without ending the test and counts as empty text,
// so the comparison in the caller then fails as well.
std::string file_text(const std::filesystem::path& path) {
  auto text = cw::read_file(path);
  EXPECT_TRUE(text) << path;
  return text ? *text : std::string();
}

TEST(MetadataFiles, MatchTheGoldenFilesByteForByte) {
  // The changes are lambdas without captures, which convert to plain function pointers, so they
  // can sit in a constant table.
  struct Case {
    const char* golden;
    const char* state;
    void (*change)(RecordingManifest&);
  };
  const Case cases[] = {
      {"metadata_full.json", "complete", [](RecordingManifest&) {}},
      {"metadata_no_input.json", "complete", [](RecordingManifest& m) { m.capture_keystrokes.reset(); }},
      {"metadata_started.json", "partial", [](RecordingManifest& m) { m.sessions.clear(); }},
  };
  for (const Case& c : cases) {
    RecordingManifest manifest = full_manifest();
    c.change(manifest);
    // A new folder for each case, since the count of entries at the end would otherwise include
    // what an earlier case wrote.
    TempFolder dir;
    auto written = write_metadata_files(manifest, dir.path(), c.state);
    ASSERT_TRUE(written) << c.golden << ": " << written.error().to_string();
    const std::string golden = read_data(c.golden);
    // One golden text serves for both files: the raw file must equal the main one byte for byte.
    EXPECT_EQ(file_text(dir / "metadata.json"), golden) << c.golden;
    EXPECT_EQ(file_text(dir / "metadata-raw.json"), golden) << c.golden;
    // The record returned is what a reader of the file gets.
    auto read = project::RecordingMetadata::from_json(golden);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*written, *read) << c.golden;
    // Nothing else is left in the folder (no temporary files).
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u);
  }
}

// The files are written straight from the manifest and the record made
// without reading them: both must stay what writing the document and
// reading the file back give, for every shape and edge of the numbers.
TEST(MetadataFiles, TheWrittenTextAndRecordAreThoseOfTheDocument) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The name of a case appears in the failure messages; the function changes a fresh full
  // manifest, so no change carries over to the next case.
  const std::vector<std::pair<const char*, void (*)(RecordingManifest&)>> changes = {
      {"as it is", [](RecordingManifest&) {}},
      {"no input", [](RecordingManifest& m) { m.capture_keystrokes.reset(); }},
      {"keystrokes off", [](RecordingManifest& m) { m.capture_keystrokes = false; }},
      {"no sessions", [](RecordingManifest& m) { m.sessions.clear(); }},
      {"bare",
       [](RecordingManifest& m) {
         m.crop_rect.reset();
         m.bounds_moves.clear();
         m.excluded_window_ids.clear();
         m.audio_channels.clear();
         m.camera.reset();
       }},
      {"edge numbers",
       [](RecordingManifest& m) {
         // The values sit on both sides of 9e15, where whole doubles stop being written as
         // integers: 8999999999999999.0 and -9e15 + 1 are still within the limit, 9e15 is not.
         // Negative zero and very large or small magnitudes test the formatting further.
         m.sessions[0] = {7, -0.0, 9e15, -1.5, 1e300};
         m.sessions[1] = {8, -9e15 + 1, 8999999999999999.0, 0.1, 2.5e-9};
         m.bounds = {-0.0, -20, 1e16, 0.5};
         m.crop_rect = project::Rect{-0.0, 1e20, 3, 4.25};
         m.bounds_moves = {{-0.0, -1, 2.5}};
       }},
      {"refresh rate, scale and quality not finite",
       [](RecordingManifest& m) {
         // Unlike session times, these three may be infinite or NaN without the write being
         // refused.
         m.display_refresh_rate = nan;
         m.recording_scale = inf;
         m.quality = -inf;
       }},
      {"no sessions, bounds not finite", [](RecordingManifest& m) {
         // An infinite width is refused while the manifest has sessions, as a later test shows.
         // With the sessions cleared the write has to succeed.
         m.sessions.clear();
         m.bounds = {nan, 0, inf, 1};
       }}};
  for (const auto& [name, change] : changes) {
    RecordingManifest m = full_manifest();
    change(m);
    TempFolder dir;
    auto written = write_metadata_files(m, dir.path(), "partial");
    ASSERT_TRUE(written) << name << ": " << written.error().to_string();
    // The reference goes the long way: the document is built as a JSON value, printed, and turned
    // into a record. The writer must give the same text and the same record.
    const json::Value document = build_recording_metadata(m, "partial");
    EXPECT_EQ(file_text(dir / "metadata.json"), json::to_pretty(document)) << name;
    auto read = project::RecordingMetadata::from_value(document);
    ASSERT_TRUE(read) << name << ": " << read.error().to_string();
    EXPECT_EQ(*written, *read) << name;
  }
}

// A whole double whose magnitude is below 9e15 becomes an integer, UInt from zero up and Int below
// zero. Fractions, larger magnitudes and NaN stay Float, and values that are not doubles pass
// unchanged, so the string "60.0" keeps its digits.
TEST(MetadataFiles, NormalizeJsonNumbers) {
  struct Case {
    json::Value in;
    json::Kind kind;
    // Null where only the kind is checked and the printed form is left open.
    const char* text;
  };
  const Case cases[] = {
      {60.0, json::Kind::UInt, "60"},
      {0.85, json::Kind::Float, "0.85"},
      {2.5, json::Kind::Float, "2.5"},
      {9e15, json::Kind::Float, nullptr},
      {8999999999999999.0, json::Kind::UInt, "8999999999999999"},
      {-0.0, json::Kind::UInt, "0"},
      {-9e15, json::Kind::Float, nullptr},
      {-8999999999999999.0, json::Kind::Int, "-8999999999999999"},
      {-3.0, json::Kind::Int, "-3"},
      {std::nan(""), json::Kind::Float, nullptr},
      {json::Value(std::uint64_t{12345678901234567890u}), json::Kind::UInt, "12345678901234567890"},
      {"60.0", json::Kind::String, "\"60.0\""},
  };
  for (const Case& c : cases) {
    const json::Value out = normalize_json_numbers(c.in);
    EXPECT_EQ(out.kind(), c.kind) << json::to_compact(c.in);
    if (c.text != nullptr) {
      EXPECT_EQ(json::to_compact(out), c.text);
    } else {
      EXPECT_EQ(out.kind() == json::Kind::Float ? 1 : 0, 1);
    }
  }
  // Numbers are changed at any depth, in arrays and objects alike, while the order of the keys
  // stays: "z" is still ahead of "a" afterwards. 0.5 and null come through as they were.
  auto nested = json::parse(R"({"b": [1.0, {"z": -2.0, "a": 0.5, "m": [[7.0]]}], "a": 3.0, "n": null})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(json::to_compact(normalize_json_numbers(*nested)),
            R"({"b":[1,{"z":-2,"a":0.5,"m":[[7]]}],"a":3,"n":null})");
  // The builder's documents are normalised already.
  const json::Value document = build_recording_metadata(full_manifest(), "complete");
  // Normalising a second time must change nothing, which shows that the builder left no whole
  // double behind.
  EXPECT_EQ(normalize_json_numbers(document), document);
}

// Follows the keys one after another and gives null as soon as one is missing, instead of reading
// through a null pointer. An empty path gives the value itself.
const json::Value* at(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* cur = &v;
  for (auto key : path) {
    if (cur == nullptr) return nullptr;
    cur = cur->get(key);
  }
  return cur;
}

TEST(MetadataFiles, ValuesAsTheRecorderHoldsThem) {
  RecordingManifest m = full_manifest();
  m.crop_rect.reset();
  m.bounds_moves.clear();
  m.excluded_window_ids.clear();
  m.display_refresh_rate = 60.0;
  m.recording_scale = 1.0;
  m.bounds = {0, 0, 1920, 1080};
  m.quality = std::nan("");
  const json::Value doc = build_recording_metadata(m, "partial");
  const json::Value& display = doc.get("recorders")->as_array()[2];
  // The display entry is taken by its position in the list, so its id is checked before anything
  // is read from it.
  ASSERT_EQ(display.get("id")->as_string(), "channel-1-display");
  const json::Value& config = *display.get("configuration");
  // An absent crop and an empty list of moves leave out their keys altogether, whereas an empty
  // list of excluded windows is still written as [].
  EXPECT_EQ(config.get("cropRect"), nullptr);
  EXPECT_EQ(config.get("cwBoundsMoves"), nullptr);
  EXPECT_EQ(json::to_compact(*config.get("excludedWindowIds")), "[]");
  EXPECT_EQ(json::to_compact(*at(config, {"videoCompressionSettings"})),
            R"({"maxKeyFrameInterval":120,"quality":null})");
  const json::Value& session = display.get("sessions")->as_array()[0];
  // Whole doubles print without a fraction, 1920.0 as 1920, because the builder normalises its
  // numbers.
  EXPECT_EQ(json::to_compact(*session.get("bounds")), R"({"x":0,"y":0,"width":1920,"height":1080})");
  EXPECT_EQ(json::to_compact(*session.get("displayRefreshRate")), "60");
  EXPECT_EQ(json::to_compact(*session.get("recordingScale")), "1");

  // A quality that is not a number is written as null and the files still read back.
  TempFolder dir;
  auto written = write_metadata_files(m, dir.path(), "partial");
  ASSERT_TRUE(written) << written.error().to_string();
  EXPECT_EQ(written->state, "partial");
}

TEST(MetadataFiles, NonFiniteSessionTimesAreRefusedBeforeAnythingIsWritten) {
  TempFolder dir;
  // A good write comes first, so that there are files whose text a refused write could damage.
  ASSERT_TRUE(write_metadata_files(full_manifest(), dir.path(), "partial"));
  const std::string before = file_text(dir / "metadata.json");
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    // The second argument is the infinity passed in by the loop. A case can negate it, or ignore
    // it and put in NaN.
    void (*change)(RecordingManifest&, double);
    const char* message;
  };
  // The message names the session by its index and the field by its JSON name. An infinite
  // process_end_ms shows up as `durationMs`, and the sign is kept, so -v is reported as (-inf).
  const Case cases[] = {
      {[](RecordingManifest& m, double v) { m.sessions[1].process_end_ms = v; },
       "session 1: `durationMs` is not a finite number (inf)"},
      {[](RecordingManifest& m, double v) { m.sessions[0].unix_end_ms = -v; },
       "session 0: `unixEndMs` is not a finite number (-inf)"},
      {[](RecordingManifest& m, double) { m.sessions[0].unix_start_ms = std::nan(""); },
       "session 0: `unixStartMs` is not a finite number (nan)"},
      {[](RecordingManifest& m, double v) { m.bounds.width = v; },
       "bounds: `width` is not a finite number (inf)"},
  };
  for (const Case& c : cases) {
    RecordingManifest m = full_manifest();
    c.change(m, inf);
    auto written = write_metadata_files(m, dir.path(), "complete");
    ASSERT_FALSE(written) << c.message;
    ASSERT_TRUE(written.error().is<RecordingError::Json>());
    EXPECT_EQ(written.error().get_if<RecordingError::Json>()->source.message, c.message);
    // Both files still hold the first write's text, so the numbers were checked before either file
    // was replaced.
    EXPECT_EQ(file_text(dir / "metadata.json"), before);
    EXPECT_EQ(file_text(dir / "metadata-raw.json"), before);
  }
}

// Makes the folder refuse new entries: read-only for a user, immutable for
// root (whom permissions do not stop). Gives false when neither works here.
bool make_read_only(const std::filesystem::path& folder, bool on) {
  // 0555 takes away the write bit, without which no entry can be created in the folder; 0755 gives
  // it back to the owner.
  if (::geteuid() != 0) return ::chmod(folder.c_str(), on ? 0555 : 0755) == 0;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The present flags are read first, so that only the immutable bit changes and the others are
  // written back as they were.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  // False when the file system does not support these flags or the process may not set them; the
  // caller then leaves out this part of its test.
  return ok;
}

TEST(MetadataFiles, AFolderThatRefusesWritesGivesIoAtMetadataJson) {
  TempFolder dir;
  const auto folder = dir / "recording";
  std::filesystem::create_directory(folder);
  if (make_read_only(folder, true)) {
    auto written = write_metadata_files(full_manifest(), folder, "partial");
    // Undone before the first assertion: a failing ASSERT returns from the test at once, and an
    // immutable folder could not be deleted afterwards.
    make_read_only(folder, false);
    ASSERT_FALSE(written);
    const auto* io = written.error().get_if<RecordingError::Io>();
    ASSERT_NE(io, nullptr) << written.error().to_string();
    // The error names the final file, whatever temporary name the write may have used on the way.
    EXPECT_EQ(io->path, folder / "metadata.json");
    EXPECT_FALSE(std::filesystem::exists(folder / "metadata-raw.json"));
  }
  // A folder in the way of metadata.json fails the same way on any file system.
  std::filesystem::create_directories(folder / "metadata.json" / "inside");
  auto written = write_metadata_files(full_manifest(), folder, "partial");
  ASSERT_FALSE(written);
  const auto* io = written.error().get_if<RecordingError::Io>();
  ASSERT_NE(io, nullptr) << written.error().to_string();
  EXPECT_EQ(io->path, folder / "metadata.json");
  EXPECT_TRUE(
      written.error().to_string().starts_with("I/O error at " + (folder / "metadata.json").string() + ": "))
      << written.error().to_string();
  // The main file is written first, and its failure ends the call before the raw file is begun.
  EXPECT_FALSE(std::filesystem::exists(folder / "metadata-raw.json"));
}

// A running writer process and the read end of the pipe on its stdout. The test that starts it
// must close the pipe and wait for the process.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child start_child(const std::filesystem::path& folder, long long first_generation) {
  int fds[2];
  // Both ends close by themselves when the child's program starts. The copy that dup2 makes as
  // stdout does not inherit that flag, so it stays open.
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::string program = CW_METADATA_CRASH_CHILD;
  std::string path = folder.string();
  std::string first = std::to_string(first_generation);
  // argv needs pointers to writable characters, hence the named strings above, which must live
  // until posix_spawn has returned.
  char* argv[] = {program.data(), path.data(), first.data(), nullptr};
  Child child;
  EXPECT_EQ(::posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // With the parent's write end closed, a child that dies early gives end of file on this end
  // instead of leaving the reader blocked.
  child.out = fds[0];
  return child;
}

// The generation whose whole document the text is, or -1.
long long generation_of(const std::string& text) {
  auto read = project::RecordingMetadata::from_json(text);
  if (!read || !read->omnirecorder_version || !read->omnirecorder_version->starts_with("generation-"))
    return -1;
  // "generation-" has 11 characters, so "generation-42" gives 42. The document of that generation
  // is then built anew and compared in full, so a text that is cut short or mixed from two
  // generations gives -1.
  const long long g = std::stoll(read->omnirecorder_version->substr(11));
  return text == json::to_pretty(build_recording_metadata(testing::generation_manifest(g, 400), "partial"))
             ? g
             : -1;
}

TEST(MetadataFiles, AKilledWriterLeavesWholeFiles) {
  TempFolder dir;
  // Generation 0 is in place before the first child starts, so both files exist even if that child
  // dies before it has written anything.
  ASSERT_TRUE(write_metadata_files(testing::generation_manifest(0, 400), dir.path(), "partial"));
  // The fixed seed repeats the same delays in each run, though where a kill lands in the child's
  // work still varies.
  std::mt19937 random(20240502);
  long long last = 0;
  int kills_while_writing = 0;
  const int kills = 30;
  // At least 30 rounds. If none of them caught a write in progress, the loop goes on until one
  // does, up to 300 rounds.
  for (int round = 0; round < kills || (kills_while_writing == 0 && round < 10 * kills); ++round) {
    Child child = start_child(dir.path(), last + 1);
    char ready[6] = {};
    // The child's six bytes show that its program is running, so the random delay is not spent on
    // process start.
    ASSERT_EQ(::read(child.out, ready, 6), 6);
    // The random moment of the kill, not a wait for anything.
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
    ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: status " << status;
    ::close(child.out);

    bool temporary_left = false;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      // A leftover temporary file proves that the kill fell in the middle of a write. It is
      // removed so that the next round counts only its own.
      if (is_temporary_file_name(e.path().filename().string())) {
        temporary_left = true;
        std::filesystem::remove(e.path());
      }
    }
    kills_while_writing += temporary_left ? 1 : 0;
    const long long main_file = generation_of(file_text(dir / "metadata.json"));
    const long long raw_file = generation_of(file_text(dir / "metadata-raw.json"));
    // A torn file gives -1, which is below any value of last, so this one comparison catches both
    // torn and outdated files.
    ASSERT_GE(main_file, last) << "round " << round << ": metadata.json is torn or old";
    ASSERT_GE(raw_file, last) << "round " << round << ": metadata-raw.json is torn or old";
    // The raw file is written after the main one, so it is never ahead.
    EXPECT_TRUE(raw_file == main_file || raw_file + 1 == main_file) << "round " << round;
    // The lower of the two numbers. With main at 7 and raw at 6 the next child starts at 7 again,
    // and both files may still stand at 6 or later after its kill.
    last = raw_file;
  }
  // If no kill had hit a write, the rounds would have shown nothing about torn files.
  EXPECT_GT(kills_while_writing, 0);
}

}  // namespace
}  // namespace cw::recording
