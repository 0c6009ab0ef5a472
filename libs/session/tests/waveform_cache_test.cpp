/*
 * Checks how the waveform of a recording's sound is built, cached in the package and handed over
 * by a background job. The fixture makes a package with a short microphone tone, and most tests go
 * through recording_waveform(), which reads the cache file when it still fits the recording and
 * otherwise decodes and writes it anew. A progress that is already stopped serves as a probe: a
 * call that succeeds with it cannot have decoded anything. The remaining tests cover damaged
 * files, a package that cannot be written, a stop in mid-decode and the job's single result.
 */
#include "cw/session/waveform_cache.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "cw/media/audio.hpp"
#include "recording_fixture.hpp"

namespace cw::session {
namespace {

using testing::TempFolder;
using testing::write_text;
namespace fs = std::filesystem;

class WaveformCacheTest : public ::testing::Test {
 protected:
  TempFolder temp;
  fs::path package = temp / "Demo.clipwright";
  fs::path mic = package / "recording" / "mic.m4a";
  // Channel 0 is the microphone and must agree with sources() and cache_file(), since the tests
  // read the cache directly with this value.
  WaveformSource source{mic, 0};

  void SetUp() override {
    fs::create_directories(mic.parent_path());
    testing::write_test_tone(mic, 1.5);
  }
  fs::path cache_file() const { return package / "cache" / "waveform-microphone.bin"; }
  std::stop_source stop;
  // A stopped progress: any decode it reaches fails at once.
  Progress stopped() {
    // A stop cannot be taken back: from here on every token of this fixture's source is stopped.
    // Calls that should decode afterwards leave the progress argument out.
    stop.request_stop();
    return Progress(stop.get_token());
  }
  RecordingSources sources() const {
    RecordingSources s;
    s.microphone_paths = {media::PlacedFile{mic}};
    return s;
  }
};

TEST_F(WaveformCacheTest, PeaksOfAShortFileEqualThoseOfTheWholeDecodeBitForBit) {
  auto built = build_waveform(source);
  ASSERT_TRUE(built) << built.error().to_string();
  auto pcm = media::extract_pcm(mic, media::Origin::Recording, 8000, 2);
  ASSERT_TRUE(pcm) << pcm.error().to_string();
  const std::vector<float> expected = media::waveform_peaks(*pcm, waveform_peak_count);
  ASSERT_EQ(built->peaks.size(), expected.size());
  // Compares the bytes of the 4-byte floats, which is stricter than ==: 0 and -0 would differ. The
  // size check above keeps the read within both buffers.
  EXPECT_EQ(std::memcmp(built->peaks.data(), expected.data(), expected.size() * 4), 0);
  // The count covers both channels, so half of it is frames: 12,000 frames at 8000 Hz are 12,000 *
  // 1000 / 8000 = 1500 ms.
  EXPECT_EQ(built->covered_ms, static_cast<double>(pcm->sample_count / 2) * 1000 / 8000);
  EXPECT_NEAR(built->covered_ms, 1500, 60);
  EXPECT_GT(*std::max_element(built->peaks.begin(), built->peaks.end()), 0.05f);
}

TEST_F(WaveformCacheTest, ReopeningReadsTheFileAndTouchingTheRecordingRebuilds) {
  auto first = recording_waveform(package, sources());
  // Two layers are tested: the outer one holds an error or a result, and the result itself may be
  // empty, which prints "none".
  ASSERT_TRUE(first && *first) << (first ? "none" : first.error().to_string());
  // The recording's file name is part of the size: 24000 + 48 + 7 = 24,055 bytes for mic.m4a.
  EXPECT_EQ(fs::file_size(cache_file()), 24000 + 48 + std::string("mic.m4a").size());
  // A stopped progress would fail any decode: the peaks can only come from the file.
  auto again = recording_waveform(package, sources(), stopped());
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, **first);

  // Only the time changes, not the sound, so the refusal below comes from the timestamp. Five
  // seconds is well above the step of coarse file clocks.
  fs::last_write_time(mic, fs::last_write_time(mic) + std::chrono::seconds(5));
  EXPECT_FALSE(read_waveform_cache(package, source));
  // With the cache refused, a decode is needed, and the stopped progress makes it fail. The call
  // reports that instead of giving out the old peaks.
  EXPECT_FALSE(recording_waveform(package, sources(), stopped()));
  auto rebuilt = recording_waveform(package, sources());
  ASSERT_TRUE(rebuilt && *rebuilt);
  EXPECT_EQ(read_waveform_cache(package, source), **rebuilt);
}

TEST_F(WaveformCacheTest, DamagedOrLinkedCacheFilesAreReplaced) {
  auto made = recording_waveform(package, sources());
  ASSERT_TRUE(made && *made);
  const std::string good = testing::read_text(cache_file());
  const fs::path outside = temp / "outside.bin";
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  // Each case starts from a good file, because the loop body ends with the cache rebuilt and equal
  // to the saved bytes.
  const Case cases[] = {
      {"truncated", [&] { write_text(cache_file(), good.substr(0, good.size() - 4)); }},
      {"NaN",
       [&] {
         std::string bad = good;
         const float nan = std::numeric_limits<float>::quiet_NaN();
         // The file ends in peaks, and 400 bytes before its end is a whole number of floats, so
         // exactly one peak is spoiled while the size stays right.
         std::memcpy(bad.data() + bad.size() - 400, &nan, 4);
         write_text(cache_file(), bad);
       }},
      {"other channel",
       [&] {
         std::string bad = good;
         // Byte 8 carries the channel; setting it to 1 makes this a system sound file under the
         // microphone's name.
         bad[8] = 1;
         write_text(cache_file(), bad);
       }},
      {"link",
       [&] {
         // The linked file holds valid bytes, so only its being a link can cause the refusal.
         write_text(outside, good);
         fs::remove(cache_file());
         fs::create_symlink(outside, cache_file());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    EXPECT_FALSE(read_waveform_cache(package, source));
    auto rebuilt = recording_waveform(package, sources());
    ASSERT_TRUE(rebuilt && *rebuilt);
    // symlink_status() does not follow links; status() would report a regular file for the link's
    // target as well.
    EXPECT_EQ(fs::symlink_status(cache_file()).type(), fs::file_type::regular);
    EXPECT_EQ(testing::read_text(cache_file()), good);
  }
  EXPECT_EQ(testing::read_text(outside), good);
  EXPECT_EQ(fs::symlink_status(outside).type(), fs::file_type::regular);
}

TEST_F(WaveformCacheTest, OnlySystemSoundCachesChannelOne) {
  // A whole recording: the sources come from its metadata.
  const fs::path recording = package / "recording";
  testing::RecordingPlan plan;
  plan.sessions = {testing::SessionPlan{1000}};
  plan.system_audio_file = "channel-1-system-audio.m4a";
  testing::write_recording(recording, plan);
  testing::write_test_video(recording / "channel-1-display-0.mp4");
  testing::write_test_tone(recording / "channel-1-system-audio.m4a", 1.0);
  project::ProjectPackage pkg;
  pkg.folder = package;
  auto metadata = project::RecordingMetadata::from_json(testing::read_text(recording / "metadata.json"));
  ASSERT_TRUE(metadata);
  pkg.recording_metadata = *metadata;
  auto found = recording_sources(pkg);
  ASSERT_TRUE(found) << found.error().to_string();
  auto made = recording_waveform(package, *found);
  ASSERT_TRUE(made && *made) << (made ? "none" : made.error().to_string());
  EXPECT_EQ((*made)->channel, 1);
  EXPECT_TRUE(fs::is_regular_file(package / "cache" / "waveform-system-audio.bin"));
  // The mic.m4a from SetUp still lies in the recording folder, yet no microphone cache may appear.
  EXPECT_FALSE(fs::exists(cache_file()));
}

TEST_F(WaveformCacheTest, APackageThatCannotBeWrittenKeepsThePeaksInMemory) {
  // A file where the cache folder belongs fails every write, as a read-only package does.
  write_text(package / "cache", "not a folder");
  auto made = recording_waveform(package, sources());
  ASSERT_TRUE(made && *made) << (made ? "none" : made.error().to_string());
  EXPECT_EQ((*made)->peaks.size(), waveform_peak_count);
  // The file in the way must survive: a failed cache write may not clear a path for itself.
  EXPECT_EQ(testing::read_text(package / "cache"), "not a folder");
}

TEST_F(WaveformCacheTest, StoppingTheBuildLeavesNoFileAndNoChild) {
  // Replaces the short tone, so that the decode is still under way when the stop arrives.
  testing::write_test_tone(mic, 40);
  // Stops once the sound has begun to stream in.
  const Progress progress(stop.get_token(), [this](std::uint64_t done, std::uint64_t) {
    if (done > 0) stop.request_stop();
  });
  auto made = recording_waveform(package, sources(), progress);
  ASSERT_FALSE(made);
  // The underlying cause tells a cancelled decode from one that failed for another reason.
  const media::IoError* cause = made.error().cause();
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->code, std::make_error_code(std::errc::operation_canceled));
  EXPECT_FALSE(fs::exists(cache_file()));
  errno = 0;
  // waitpid() gives 0 while a child still runs and a process id for one that ended unreaped. Only
  // -1 with ECHILD shows that the decoder's process is both gone and collected.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(WaveformCacheTest, TheJobHandsOverItsResultOnce) {
  WaveformJob job;
  job.start(package, sources());
  EXPECT_TRUE(job.started_for(sources()));
  RecordingSources other;
  EXPECT_FALSE(job.started_for(other));
  // The result arrives from the background, so take() before this could find nothing yet.
  job.wait();
  std::optional<RecordingWaveform> got = job.take();
  ASSERT_TRUE(got) << job.error().value_or("no result");
  EXPECT_EQ(got->peaks.size(), waveform_peak_count);
  // take() empties the job, so a second call finds nothing even though the build succeeded.
  EXPECT_FALSE(job.take());
  job.stop();
}

}  // namespace
}  // namespace cw::session
