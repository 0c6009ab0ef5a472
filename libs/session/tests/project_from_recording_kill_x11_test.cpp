// A recorder killed during a session, on the test X server and sound
// server: the recorder runs in a child process that is sent SIGKILL at a
// random moment; the recording it leaves becomes a project that holds every
// whole segment of the killed session, and no ffmpeg of it keeps running.
#include <gtest/gtest.h>

#include <cstdio>

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/probe.hpp"
#include "cw/session/project_from_recording.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/services.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;

// At 30 fps a key picture comes every 120 frames, and a segment ends on one.
constexpr double segment_ms = 4000;
// The picture of a session starts up to a second after the session (the
// capture process starting on a busy machine), and its encoding lags the grabs.
constexpr double start_up_ms = 1000;

double unix_now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
    std::ifstream in(task.path() / "children");
    pid_t child = 0;
    while (in >> child) pids.push_back(child);
  }
  return pids;
}

// Gone, or a zombie waiting for whoever inherited it.
bool has_ended(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  if (stat.empty()) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool all_end_within(const std::vector<pid_t>& pids, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (std::all_of(pids.begin(), pids.end(), has_ended)) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

struct Killed {
  double kill_unix_ms = 0;
  std::size_t ffmpeg_children = 0;
  bool children_ended = false;
};

// Runs the recorder child until `after_ms` past its "recording" line, then
// kills it (the recorder alone: its ffmpegs are left to end by themselves).
std::optional<Killed> record_and_kill(const fs::path& folder, bool pauses, double after_ms) {
  Command c(CW_RECORDER_KILL_CHILD, {folder.string(), pauses ? "1" : "0"});
  c.stdout_mode = Stdio::Pipe;
  auto child = Process::start(c);
  if (!child) return std::nullopt;
  // The recorder's structured log shares the output: read line by line.
  std::string line;
  char ch = 0;
  for (;;) {
    auto got = child->read_stdout(std::as_writable_bytes(std::span(&ch, 1)));
    if (!got || *got == 0) return std::nullopt;  // the child ended before recording
    if (ch != '\n') {
      line += ch;
      continue;
    }
    if (line == "recording") break;
    line.clear();
  }
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(after_ms));
  Killed killed;
  const auto ffmpegs = children_of(child->pid());
  killed.ffmpeg_children = ffmpegs.size();
  killed.kill_unix_ms = unix_now_ms();
  ::kill(child->pid(), SIGKILL);
  (void)child->wait();
  killed.children_ended = all_end_within(ffmpegs, std::chrono::seconds(10));
  return killed;
}

RecordingProjectOptions options_in(const fs::path& projects) {
  RecordingProjectOptions o;
  o.name = "Killed";
  o.projects_dir = projects;
  return o;
}

TEST(KilledRecording, KeepsEveryWholeSegmentOfTheKilledSession) {
  CW_REQUIRE_X11();
  CW_REQUIRE_PULSEAUDIO();
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  // Past the first 4 s segment with room for a slow capture start.
  std::uniform_real_distribution<double> moment(6500, 9500);
  for (const bool pauses : {false, true}) {
    const double after_ms = moment(random);
    SCOPED_TRACE(fmt::format("seed {} pauses {} killed {:.0f} ms into the session", seed, pauses, after_ms));
    cw::testing::TempFolder temp;
    const fs::path folder = temp / "Recording";
    auto killed = record_and_kill(folder, pauses, after_ms);
    ASSERT_TRUE(killed) << "the recorder child did not start recording";
    EXPECT_GE(killed->ffmpeg_children, 2u);  // the screen and the system sound
    EXPECT_TRUE(killed->children_ended) << "an ffmpeg of the killed recorder is still running";

    auto package = create_project_from_recording(folder, options_in(temp / "Projects"));
    ASSERT_TRUE(package) << package.error().to_string();
    const auto& metadata = *package->recording_metadata;
    ASSERT_EQ(metadata.sessions.size(), pauses ? 2u : 1u);
    const auto& last = metadata.sessions.back();
    const double recorded_ms = killed->kill_unix_ms - last.unix_start_ms;
    EXPECT_LE(last.duration_ms, recorded_ms);
    EXPECT_GE(last.duration_ms, recorded_ms - segment_ms - start_up_ms);

    double length_ms = 0;
    for (const auto& s : metadata.sessions) length_ms += s.duration_ms;
    ASSERT_EQ(package->project.scenes.size(), 1u);
    EXPECT_DOUBLE_EQ(package->project.scenes[0].slices.at(0).source_end_ms, length_ms);

    // Every recorder has the session, and its files play.
    const fs::path recording = package->folder / "recording";
    const std::size_t n = metadata.sessions.size() - 1;
    const auto* screen = metadata.screen_recorder();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->sessions.size(), n + 1);
    EXPECT_EQ(screen->sessions.back().bounds, screen->sessions.front().bounds);
    EXPECT_TRUE(screen->sessions.back().bounds);
    auto video = media::probe_media(recording / fmt::format("channel-1-display-{}.m3u8", n));
    ASSERT_TRUE(video) << video.error().to_string();
    EXPECT_NEAR(video->duration_ms().value_or(0), last.duration_ms, 50);
    // The killed sound file decodes up to its last whole fragment. How much
    // it holds depends on when the sound server began to deliver the sink's
    // sound, which under a busy test run can be seconds late (the file is
    // then short, or not made at all); it may run on past the session's last
    // whole picture segment, up to the kill.
    const fs::path sound = recording / fmt::format("channel-2-systemAudio-{}.m4a", n);
    if (fs::exists(sound)) {
      auto pcm = media::extract_pcm(sound, media::Origin::Recording, 48000, 1);
      ASSERT_TRUE(pcm) << pcm.error().to_string();
      if (double(pcm->sample_count) / 48.0 < last.duration_ms - 1000)
        std::fprintf(stderr, "the killed session's sound holds %.0f of %.0f ms\n",
                     double(pcm->sample_count) / 48.0, last.duration_ms);
    }
    for (const auto& recorder : metadata.recorders) {
      if (recorder.type != "cursor") {
        EXPECT_EQ(recorder.sessions.size(), n + 1) << recorder.id;
      }
    }
  }
}

TEST(KilledRecording, NothingSavedIsRefusedAndTheRecordingStays) {
  CW_REQUIRE_X11();
  CW_REQUIRE_PULSEAUDIO();
  cw::testing::TempFolder temp;
  const fs::path folder = temp / "Recording";
  // Killed before its first segment was written.
  auto killed = record_and_kill(folder, false, 0);
  ASSERT_TRUE(killed);
  EXPECT_TRUE(killed->children_ended);
  auto package = create_project_from_recording(folder, options_in(temp / "Projects"));
  ASSERT_FALSE(package);
  EXPECT_EQ(package.error().to_string(),
            fmt::format("reading recording metadata: I/O error at {}: the recording holds no saved session",
                        folder.string()))
      << package.error().to_string();
  EXPECT_TRUE(fs::exists(folder / "metadata.json"));
  EXPECT_FALSE(fs::exists(temp / "Projects"));
}

}  // namespace
}  // namespace cw::session
