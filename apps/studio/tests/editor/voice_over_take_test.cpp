// Voice-over takes recorded in the editor from the tests' sound server:
// its pipe source (the default microphone) fed a sine, silence or a
// full-scale square at a device's pace.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <regex>
#include <stop_token>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "editor_fixture.hpp"
#include "pipe_tone.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EditorTest;
using Clock = std::chrono::steady_clock;
using Wave = std::function<std::int16_t(std::size_t)>;

// The value depends only on the sample's index, so the tone runs on without a jump from one block
// to the next. At 48,000 samples a second one period is 160 samples, and an amplitude of 0.3 peaks
// near 9,830.
Wave sine_300(double amplitude) {
  return [amplitude](std::size_t i) {
    return static_cast<std::int16_t>(std::lround(
        amplitude * 32767 * std::sin(2 * std::numbers::pi * 300.0 * static_cast<double>(i) / 48000)));
  };
}
const Wave silence = [](std::size_t) -> std::int16_t { return 0; };
// Flips every 80 samples between the two ends of the 16-bit range: samples 0 to 79 are -32768, 80
// to 159 are 32767. That is 300 Hz too, but with every sample at full scale.
const Wave full_square = [](std::size_t i) -> std::int16_t { return (i / 80) % 2 ? 32767 : -32768; };
// A burst of the square in the first window, then silence: clipped and silent at once.
const Wave square_burst = [](std::size_t i) -> std::int16_t { return i < 200 ? full_square(i) : 0; };

// Writes the wave into the pipe source in 10 ms blocks at their moments,
// until it is dropped.
class PipeFeed {
 public:
  // Without the variable or when the open fails, no thread starts and `ok()` stays false, which
  // the tests assert first. Opening a FIFO for writing waits until some reader has it open, so the
  // sound server must already be running.
  explicit PipeFeed(Wave wave) {
    const char* fifo = std::getenv("CW_TEST_PIPE_SOURCE");
    if (!fifo) return;
    fd_ = ::open(fifo, O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    thread_ = std::jthread([this, wave = std::move(wave)](std::stop_token stop) {
      std::vector<std::int16_t> block(480);
      const auto start = Clock::now();
      for (std::size_t n = 0; !stop.stop_requested(); ++n) {
        // Sleeps until a moment counted from the start, not for 10 ms after the last write, so
        // small delays do not add up: block 100 is due at 1,000 ms however late block 99 was.
        std::this_thread::sleep_until(start + 10ms * n);
        // Continues the wave's index over the blocks: with 480 samples a block, block 2 begins at
        // sample 960.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = wave(n * block.size() + i);
        if (::write(fd_, block.data(), block.size() * 2) < 0) return;
      }
    });
  }
  ~PipeFeed() {
    // Assigning an empty jthread asks the running one to stop and joins it. This has to come
    // before the close, or the thread could write to a descriptor that is closed or already reused
    // for another file.
    thread_ = {};
    if (fd_ >= 0) ::close(fd_);
  }
  // The thread holds `this` and the destructor closes the descriptor, so a copy would share both
  // and close it twice.
  PipeFeed(const PipeFeed&) = delete;
  PipeFeed& operator=(const PipeFeed&) = delete;
  [[nodiscard]] bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::jthread thread_;
};

// Waits until the running take holds `ms` of samples.
bool take_holds(const Editor& e, double ms) {
  // Gives up at once when no take is running, since then no samples will come, and after 30 s
  // otherwise.
  const auto give_up = Clock::now() + 30s;
  while (Clock::now() < give_up) {
    if (!e.recording) return false;
    {
      // The lock covers only the read and is released before the yield, so the capture can add
      // samples between two looks.
      std::lock_guard lock(e.recording->state->mutex);
      // At 48 samples a millisecond, 600 ms means 28,800 samples. The running count is compared,
      // not the buffer's size, because the buffer is emptied into the file while the take goes on.
      if (static_cast<double>(e.recording->state->state.received) >= ms * 48) return true;
    }
    std::this_thread::yield();
  }
  return false;
}

// The take files in `folder` (none when it is missing).
std::vector<fs::path> wav_files(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  // With an error code the iterator over a missing folder is simply at its end, so the result is
  // empty instead of an exception.
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".wav") found.push_back(entry.path());
  return found;
}

// Waits until `folder` holds one take file of at least `ms` of samples.
std::optional<fs::path> file_holds(const fs::path& folder, double ms) {
  const auto give_up = Clock::now() + 30s;
  while (Clock::now() < give_up) {
    const auto files = wav_files(folder);
    std::error_code ec;
    // A 44-byte header and 96 bytes a millisecond (48 samples of two bytes): 1,500 ms needs
    // 144,044 bytes. The error is tested after the size, because a failed `file_size` returns the
    // largest value and would pass the comparison.
    if (files.size() == 1 && static_cast<double>(fs::file_size(files.front(), ec)) >= 44 + ms * 96 && !ec)
      return files.front();
    std::this_thread::yield();
  }
  return std::nullopt;
}

// Returns a copy read under the preview's mutex, so callers must not hold that mutex themselves.
float master_gain(Editor& e) {
  std::lock_guard lock(e.preview_audio->shared().mutex);
  return e.preview_audio->shared().master_gain;
}

// Opens a real editor on a fresh package, with the tests' sound server as its microphone. `record`
// makes a whole take from a wave; tests that need something to happen in the middle of a take run
// the feed and the start themselves.
class EditorVoiceTake : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/test-services";
    folder = package("takes", session::testing::plain_full_frame);
    e = open_editor(folder);
    ASSERT_TRUE(e->preview_audio);
  }
  // A take of `ms` of the wave from the playhead, kept.
  void record(const Wave& wave, double ms) {
    // Lives until `record` returns, so sound is still arriving when the take is ended. An
    // assertion that fails in here leaves only this helper, so callers check the status or the
    // takes afterwards.
    PipeFeed feed(wave);
    ASSERT_TRUE(feed.ok());
    // A second read away first: what earlier feeders left in the pipe and
    // the server's buffer must not reach the take.
    {
      auto flush = open_microphone_stream(0, std::nullopt, "flush");
      ASSERT_TRUE(flush);
      const auto give_up = Clock::now() + 30s;
      for (;;) {
        {
          std::lock_guard lock(flush->state->mutex);
          // One second of samples at 48 kHz. The flushing stream is closed at the end of its
          // block, before the take opens its own.
          if (flush->state->state.samples.size() >= 48000) break;
        }
        ASSERT_LT(Clock::now(), give_up);
        std::this_thread::yield();
      }
    }
    e->start_voice_over_take(1);
    ASSERT_TRUE(e->recording) << (e->status ? e->status->text : "");
    // Waits for samples and not for time, so a slow machine still gets a take of at least `ms`; it
    // may be a little longer.
    ASSERT_TRUE(take_holds(*e, ms));
    e->add_voice_over_take(2);
  }
  std::string status() const { return e->status ? e->status->text : std::string(); }

  fs::path folder;
  std::unique_ptr<Editor> e;
};

TEST_F(EditorVoiceTake, StartingRewindsOnlyNearTheEndAndPlaysMuted) {
  struct Case {
    double playhead, want;
  };
  // The two playheads lie on either side of the limit: from 1,600 ms the take starts over at 0,
  // from 1,400 ms it starts where it is.
  for (const Case c : {Case{1600, 0}, Case{1400, 1400}}) {
    e->playhead_ms = c.playhead;
    e->start_voice_over_take(1);
    ASSERT_TRUE(e->recording) << status();
    EXPECT_EQ(e->playhead_ms, c.want) << c.playhead;
    EXPECT_EQ(e->recording->source_ms, c.want);
    EXPECT_TRUE(e->voice_bar_open && e->voice_recording && e->playing);
    // Playing with a gain of zero: the preview runs on for the eye while nothing of it is heard,
    // and ending the take must bring the gain back to 1.
    EXPECT_EQ(master_gain(*e), 0.0f);
    {
      std::lock_guard lock(e->preview_audio->shared().mutex);
      EXPECT_TRUE(e->preview_audio->shared().playing);
      EXPECT_EQ(e->preview_audio->shared().position_ms, c.want);
    }
    EXPECT_EQ(status(), "Recording voice-over from " + e->recording->label);
    // Stopped at once: too short, and nothing else changes.
    const project::Project before = e->project();
    const Selection selection = e->selection;
    e->add_voice_over_take(2);
    EXPECT_EQ(status(), "Voice-over too short: discarded");
    EXPECT_FALSE(e->recording || e->voice_recording || e->playing);
    EXPECT_EQ(master_gain(*e), 1.0f);
    EXPECT_EQ(e->project(), before);
    EXPECT_TRUE(e->doc.history.undo.empty());
    EXPECT_EQ(e->selection, selection);
    EXPECT_FALSE(fs::exists(folder / "voiceovers"));
  }
}

TEST_F(EditorVoiceTake, StartingWhileATakeOrAnExportRunsChangesNothing) {
  e->start_voice_over_take(1);
  ASSERT_TRUE(e->recording);
  // A second start that replaced the running take would carry a new start time, so an equal one
  // shows it is still the first.
  const auto started = e->recording->started;
  // A marker text: had the refused start written any status, "kept" would be gone.
  e->set_status("kept", 1.5);
  e->start_voice_over_take(2);
  EXPECT_EQ(e->recording->started, started);
  EXPECT_EQ(status(), "kept");
  e->add_voice_over_take(3);

  struct Case {
    const char* name;
    std::function<void(ExportDialog&)> set;
  };
  const Case cases[] = {
      {"an export and its share run",
       [](ExportDialog& d) {
         d.share_after_export = true;
         d.share_progress.emplace();
       }},
      {"a result waits", [](ExportDialog& d) { d.result = fs::path("/tmp/out.mp4"); }},
  };
  for (const Case& c : cases) {
    // Clears what the previous case set, so each case is refused for its own reason alone.
    e->export_dialog.share_after_export = false;
    e->export_dialog.share_progress.reset();
    e->export_dialog.result.reset();
    c.set(e->export_dialog);
    e->set_status("kept", 4);
    // A start that went through would rewind from here to 0, as 1,600 ms does above. An unchanged
    // 1,900 shows the refusal comes before the playhead is touched.
    e->playhead_ms = 1900;
    e->start_voice_over_take(5);
    EXPECT_FALSE(e->recording) << c.name;
    EXPECT_EQ(e->playhead_ms, 1900) << c.name;
    EXPECT_EQ(status(), "kept") << c.name;
    EXPECT_FALSE(e->playing) << c.name;
  }
}

TEST_F(EditorVoiceTake, AKeptTakeIsAMonoFileAndOneSelectedUndoableTake) {
  e->playhead_ms = 700;
  // Worked out before recording, because the playhead moves while the take runs and the take
  // belongs at the source time where it began.
  const double anchor = *engine::timeline_to_source(e->session->segments(), 700);
  record(sine_300(0.3), 600);
  ASSERT_EQ(status(), "Added voice-over");
  EXPECT_FALSE(e->playing);
  EXPECT_EQ(master_gain(*e), 1.0f);

  // A reference into the project, used only up to the undo; the check after the undo asks the
  // project again.
  const auto& takes = e->project().scenes.front().voice_overs;
  ASSERT_EQ(takes.size(), 1u);
  const project::VoiceOver& take = takes.front();
  EXPECT_TRUE(std::regex_match(take.file_name, std::regex(R"(voiceover-\d{8}-\d{6}-\d{3}\.wav)")))
      << take.file_name;
  EXPECT_EQ(take.source_start_ms, anchor);
  EXPECT_EQ(e->selection.voice_over, take.id);
  auto probe = media::testing::ffprobe_json(folder / "voiceovers" / take.file_name, {"-show_streams"});
  ASSERT_TRUE(probe) << probe.error();
  const json::Value& stream = probe->get("streams")->as_array().at(0);
  EXPECT_EQ(stream.get("channels")->as_number(), 1);
  EXPECT_EQ(stream.get("sample_fmt")->as_string(), "s16");
  EXPECT_EQ(stream.get("sample_rate")->as_string(), "48000");
  // For a WAV file this duration is counted in samples, so 28,800 stands for 600 ms. The project
  // must hold exactly the length of the file, not a length taken from a clock.
  const double frames = stream.get("duration_ts")->as_number();
  EXPECT_EQ(take.voiceover_duration_ms, frames * 1000 / 48000);
  EXPECT_GE(take.voiceover_duration_ms, 600);

  e->undo(3);
  EXPECT_TRUE(e->project().scenes.front().voice_overs.empty());
}

TEST_F(EditorVoiceTake, SilentAndDistortedTakesAreAddedWithTheirWarning) {
  struct Case {
    const char* name;
    Wave wave;
    std::string starts;
  };
  const Case cases[] = {
      {"silence", silence, "Voice-over is silent: "},
      {"square", full_square, "Added voice-over, but it is distorted: "},
      {"both", square_burst, "Voice-over is silent: "},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    record(c.wave, 500);
    EXPECT_EQ(status().rfind(c.starts, 0), 0u) << c.name << ": " << status();
    // Nothing is undone between the cases, so the count grows by one each time: a take with a
    // warning is kept like any other.
    EXPECT_EQ(e->project().scenes.front().voice_overs.size(), ++n) << c.name;
    EXPECT_EQ(master_gain(*e), 1.0f) << c.name;
  }
}

TEST_F(EditorVoiceTake, PlaybackReachingTheEndKeepsTheTake) {
  // The feed is held by the test and the take is never ended by hand; reaching the end of the
  // video has to do it.
  PipeFeed feed(sine_300(0.3));
  ASSERT_TRUE(feed.ok());
  e->playhead_ms = 1400;
  frame_at(*e, 1);
  e->start_voice_over_take(1);
  ASSERT_TRUE(e->recording);
  // Enough sound must be in before the frames move on, or the take would be discarded as too
  // short.
  ASSERT_TRUE(take_holds(*e, 400));
  // Without a sound output the frame clock drives the playhead past the end.
  frame_at(*e, 1.1);
  // The frame times go from 1 s to 2 s, which carries the playhead from 1,400 ms beyond the end,
  // and that frame keeps the take.
  frame_at(*e, 2);
  EXPECT_FALSE(e->recording);
  EXPECT_EQ(status(), "Added voice-over");
  EXPECT_EQ(e->project().scenes.front().voice_overs.size(), 1u);
  EXPECT_EQ(master_gain(*e), 1.0f);
}

TEST_F(EditorVoiceTake, ATakeThePackageRefusesIsKeptInTheDataFolder) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> block;
  };
  // The link's target. It must stay empty, which shows that the take was not written through the
  // link to a place outside the package.
  const fs::path outside = temp / "outside";
  fs::create_directories(outside);
  const Case cases[] = {
      {"a file stands at voiceovers/", [](const fs::path& at) { ASSERT_TRUE(write_file_atomic(at, "x")); }},
      {"voiceovers/ is a link", [&](const fs::path& at) { fs::create_directory_symlink(outside, at); }},
  };
  for (const Case& c : cases) {
    const fs::path at = folder / "voiceovers";
    // Takes away the file or link of the previous case; a link is removed itself, not the folder
    // it points to. In the first round there is nothing to remove, which is no error.
    fs::remove(at);
    c.block(at);
    const project::Project before = e->project();
    record(sine_300(0.3), 400);
    const std::string prefix = "Could not save the voice-over into the project: ";
    ASSERT_EQ(status().rfind(prefix, 0), 0u) << c.name << ": " << status();
    // Searches from the end, so the same words inside the reason would not be mistaken for the
    // start of the path. The 13 added below is the length of this separator.
    const std::size_t kept_at = status().rfind("; kept it as ");
    ASSERT_NE(kept_at, std::string::npos);
    const fs::path kept = status().substr(kept_at + 13);
    EXPECT_EQ(kept.parent_path(), temp / "data" / "Clipwright" / "Voice-overs") << c.name;
    // 400 ms at 96 bytes a millisecond is 38,400 bytes; more than that means the whole take was
    // rescued, header included.
    EXPECT_GT(fs::file_size(kept), 400u * 96) << c.name;
    EXPECT_EQ(e->project(), before) << c.name;
    EXPECT_TRUE(fs::is_empty(outside)) << c.name;
    EXPECT_EQ(master_gain(*e), 1.0f);
    EXPECT_FALSE(e->playing);
  }
}

// The take reaches its file as it records, readable at any moment, and
// memory holds only what came since the writer's last turn.
TEST_F(EditorVoiceTake, ATakeIsWrittenAsItRecordsAndHoldsLittleInMemory) {
  PipeFeed feed(sine_300(0.3));
  ASSERT_TRUE(feed.ok());
  e->start_voice_over_take(1);
  ASSERT_TRUE(e->recording) << status();
  const auto file = file_holds(folder / "voiceovers", 1500);
  ASSERT_TRUE(file);
  // The header on disk already names what is there.
  auto probe = media::testing::ffprobe_json(*file, {"-show_streams"});
  ASSERT_TRUE(probe) << probe.error();
  // Only 0.9 s is asked of the header while 1.5 s of samples are already there, so the header may
  // lag behind the data but must be readable and not stay at zero.
  EXPECT_GE(probe->get("streams")->as_array().at(0).get("duration_ts")->as_number(), 0.9 * 48000);
  ASSERT_TRUE(take_holds(*e, 2500));
  {
    std::lock_guard lock(e->recording->state->mutex);
    // The capacity is checked and not the size, because a vector keeps its memory when it is
    // emptied. The limit is four seconds of samples.
    EXPECT_LE(e->recording->state->state.samples.capacity(), 4u * 48000);
  }
  e->add_voice_over_take(2);
  ASSERT_EQ(status(), "Added voice-over");
  const auto& takes = e->project().scenes.front().voice_overs;
  ASSERT_EQ(takes.size(), 1u);
  // The finished take is the very file seen during recording: it is neither renamed nor copied,
  // and the ".recording" companion beside it is gone.
  EXPECT_EQ(folder / "voiceovers" / takes.front().file_name, *file);
  EXPECT_GE(takes.front().voiceover_duration_ms, 2500);
  EXPECT_EQ(wav_files(folder / "voiceovers").size(), 1u);
  EXPECT_FALSE(fs::exists(file->string() + ".recording"));
}

// A microphone that stops sending mid-take: the time it sent nothing is
// silence, so the take keeps its length against the video, and the
// status says what happened.
TEST_F(EditorVoiceTake, AMicrophoneThatStopsSendingLeavesSilenceAndSaysSo) {
  {
    // The inner block ends the feed after about a second of sound while the take goes on.
    PipeFeed feed(sine_300(0.3));
    ASSERT_TRUE(feed.ok());
    e->start_voice_over_take(1);
    ASSERT_TRUE(e->recording) << status();
    ASSERT_TRUE(take_holds(*e, 1000));
  }
  // Nothing comes any more; the file still grows with the clock.
  ASSERT_TRUE(file_holds(folder / "voiceovers", 2500));
  e->add_voice_over_take(2);
  EXPECT_TRUE(status().starts_with("Added voice-over, but ")) << status();
  EXPECT_NE(status().find("stopped sending sound"), std::string::npos) << status();
  const auto& takes = e->project().scenes.front().voice_overs;
  ASSERT_EQ(takes.size(), 1u);
  // About one second was fed, so a length of 2,500 ms or more can only come from the silence
  // filled in.
  EXPECT_GE(takes.front().voiceover_duration_ms, 2500);
}

// The package folder removed while a take records: the take goes to the
// rescue folder, the status names it, the edits stay unsaved, and no save
// makes the folder again.
TEST_F(EditorVoiceTake, ATakeWhosePackageWentAwayIsRescuedAndTheFolderStaysGone) {
  // An edit that is not yet saved, so that the later frames and the save have something to write
  // and could bring the folder back.
  e->set_background_image("a.png", 0.5);
  PipeFeed feed(sine_300(0.3));
  ASSERT_TRUE(feed.ok());
  e->start_voice_over_take(1);
  ASSERT_TRUE(e->recording) << status();
  ASSERT_TRUE(take_holds(*e, 500));
  fs::remove_all(folder);
  // The samples must go on arriving after the folder is gone. The rescued file is then checked for
  // more than 900 ms, so it has to hold the part recorded before the removal as well.
  ASSERT_TRUE(take_holds(*e, 900));
  e->add_voice_over_take(2);
  const std::string prefix = "Could not save the voice-over into the project: ";
  ASSERT_TRUE(status().starts_with(prefix)) << status();
  const std::size_t kept_at = status().rfind("; kept it as ");
  ASSERT_NE(kept_at, std::string::npos);
  const fs::path kept = status().substr(kept_at + 13);
  EXPECT_EQ(kept.parent_path(), temp / "data" / "Clipwright" / "Voice-overs");
  EXPECT_GT(fs::file_size(kept), 900u * 96);
  EXPECT_TRUE(e->dirty);
  EXPECT_FALSE(fs::exists(folder));
  frame_at(*e, 5);
  frame_at(*e, 8);
  // Even an explicit save has to fail here, and `dirty` stays set because the edit reached no
  // file.
  EXPECT_FALSE(e->save(true, 9));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(e->dirty);
}

TEST_F(EditorVoiceTake, TheBarsMeterMovesToANewMicrophoneAndClosesWithTheBar) {
  auto loaded = run_capture(
      Command("/usr/bin/pactl", {"load-module", "module-pipe-source", "source_name=cw_bar_other",
                                 "file=" + (temp / "other.fifo").string(), "format=s16le", "rate=48000",
                                 "channels=1", "source_properties=device.description=Other-Mic"}));
  ASSERT_TRUE(loaded && loaded->status.success()) << (loaded ? loaded->stderr_bytes : "pactl did not run");
  // pactl prints the number of the module it loaded, followed by a newline. The number is passed
  // back as an argument to unload it, so the newline has to go.
  std::string module = loaded->stdout_bytes;
  while (!module.empty() && module.back() == '\n') module.pop_back();
  // Unloads in its destructor, so the extra source also disappears when an assertion leaves the
  // test early.
  struct Unload {
    std::string module;
    ~Unload() { (void)run_capture(Command("/usr/bin/pactl", {"unload-module", module})); }
  } unload{module};

  // Frames until the streams on both sources are as wanted.
  auto settles = [&](int on_pipe, int on_other) {
    // Draws frames with a clock that moves 0.02 s a round, since the meter follows the choice only
    // as frames run. Both counts must match in the same round, so an old stream left open beside
    // the new one does not pass.
    const auto give_up = Clock::now() + 30s;
    for (double t = 1; Clock::now() < give_up; t += 0.02) {
      frame_at(*e, t);
      if (testing::source_outputs_on("cw_pipe_source") == on_pipe &&
          testing::source_outputs_on("cw_bar_other") == on_other)
        return true;
    }
    return false;
  };
  e->refresh_microphones();
  // With no choice made, the meter listens to the default microphone, the pipe source. The steps
  // after it expect the one stream to move to the other source, then to close with the bar.
  ASSERT_TRUE(settles(1, 0));
  e->mic_choice = AudioDeviceInfo{"cw_bar_other", "Other-Mic", false};
  EXPECT_TRUE(settles(0, 1));
  e->voice_bar_open = false;
  EXPECT_TRUE(settles(0, 0));
}

}  // namespace
}  // namespace cw::studio
