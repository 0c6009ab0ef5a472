// Microphone and system sound on the private sound server of
// scripts/test-services (null sink cw_null_sink, pipe source cw_pipe_source).
#include "cw/recording/capture/audio_devices.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <thread>

#include "cw/recording/capture/capture_sources.hpp"
#include "cw/testing/services.hpp"
#include "device_test_support.hpp"

namespace cw::recording {
namespace {

using testing_devices::count_containing;
using testing_devices::decode_mono;
using testing_devices::TempFolder;

// Gives back what pactl printed. A failed run is recorded as a test failure but does not stop the
// caller, which then goes on with whatever output there was.
std::string pactl(std::vector<std::string> args) {
  auto out = run_capture(Command("/usr/bin/pactl", std::move(args)));
  EXPECT_TRUE(out && out->status.success()) << (out ? out->stderr_bytes : std::string("pactl did not run"));
  return out ? out->stdout_bytes : std::string();
}

// A pipe source of its own, unloaded with the object.
struct PipeSource {
  // Must stay declared before `fifo`: members are initialised in declaration order, and the path
  // of `fifo` is built from this one.
  std::string name;
  std::filesystem::path fifo;
  // What pactl printed when loading, without its line end; unload() hands it back to name the
  // module to remove.
  std::string module;
  // Lets a test unload the source early without the destructor unloading the same module a second
  // time.
  bool loaded = true;
  PipeSource(const std::filesystem::path& folder, std::string source_name, std::string format_args)
      : name(std::move(source_name)), fifo(folder / (name + ".fifo")) {
    // The description is the source's name plus "-Input", which gives a test a second, different
    // name to open the microphone by.
    module = pactl({"load-module", "module-pipe-source", "source_name=" + name, "file=" + fifo.string(),
                    "source_properties=device.description=" + name + "-Input", format_args});
    while (!module.empty() && module.back() == '\n') module.pop_back();
  }
  void unload() {
    if (loaded) pactl({"unload-module", module});
    loaded = false;
  }
  ~PipeSource() { unload(); }
};

// s16le mono 48 kHz: `ms` of a 1 kHz tone.
std::vector<std::int16_t> tone_s16(int ms) {
  // 48 samples make one millisecond, so 400 ms give 19200 samples.
  std::vector<std::int16_t> out(static_cast<std::size_t>(ms) * 48);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 48000.0));
  return out;
}

// Covers samples a up to but not including b, with b cut to the end of the data. An empty range
// gives 0 instead of dividing by zero.
double rms(const std::vector<float>& s, std::size_t a, std::size_t b) {
  b = std::min(b, s.size());
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
  return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

// Where the tone is heard: first and last 10 ms window above a threshold.
std::pair<double, double> tone_span_ms(const std::vector<float>& s) {
  // -1 stays in both values when no window is loud enough.
  double first = -1;
  double last = -1;
  // Windows are 480 samples, 10 ms at 48 kHz, and do not overlap; a shorter rest at the end is not
  // looked at.
  for (std::size_t w = 0; w + 480 <= s.size(); w += 480) {
    if (rms(s, w, w + 480) > 0.05) {
      if (first < 0) first = double(w) / 48.0;
      // The end of the window, not its start, so that last - first is a length: loud windows 60 to
      // 109 give 600 and 1100, a span of 500 ms.
      last = double(w + 480) / 48.0;
    }
  }
  return {first, last};
}

TEST(SystemAudio, ATonePlayedIntoTheSinkLandsWhereItWasPlayed) {
  CW_REQUIRE_PULSEAUDIO();
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  auto recorder = SystemAudioRecorder::start(log);
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  EXPECT_EQ(recorder->sample_rate(), 48000u);
  EXPECT_EQ(recorder->channels(), 2);
  ASSERT_TRUE(recorder->writer().start_file(folder.path / "channel-1-systemAudio-0.m4a"));
  // Taken once the file is started, so times measured from here can be compared with positions in
  // the decoded file.
  const double t0 = process_clock_ms();
  // 600 ms of silence, then 500 ms of tone, played in real time.
  Command play(*cw::media::ffmpeg_path(),
               {"-v", "error", "-re", "-f", "lavfi", "-i",
                "aevalsrc=if(gte(t\\,0.6)\\,0.5*sin(2*PI*1000*t)\\,0):d=1.1:s=48000", "-buffer_duration",
                "20", "-f", "pulse", "-device", "cw_null_sink", "cw-test-tone"});
  // Read just before ffmpeg runs. The tone begins 600 ms into its input, so it cannot reach the
  // sink before launched + 600; the 30 ms below is slack for measuring.
  const double launched = process_clock_ms() - t0;
  auto played = run_status(play);
  ASSERT_TRUE(played && played->success());
  // Read before the silent play, so that the extra time it takes does not loosen the upper bound
  // on the tone's end.
  const double ended = process_clock_ms() - t0;
  // A second, silent play: what the first left in the server has been
  // played and captured once it has been.
  auto silence = run_status(
      Command(*cw::media::ffmpeg_path(),
              {"-v", "error", "-re", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "0.3",
               "-buffer_duration", "20", "-f", "pulse", "-device", "cw_null_sink", "cw-test-silence"}));
  ASSERT_TRUE(silence && silence->success());
  // Finish comes before stop: finishing names the moment up to which the file is filled, and a
  // stop alone would close it without that padding.
  ASSERT_TRUE(recorder->writer().finish_file(process_clock_ms()));
  recorder->stop();
  auto file = folder.path / "channel-1-systemAudio-0.m4a";
  // The recorder delivers stereo, but the file holds one channel at 48 kHz.
  EXPECT_EQ(testing_devices::audio_layout(file), "48000,1\n");
  auto [first, last] = tone_span_ms(decode_mono(file));
  // Heard no earlier than it could have been played, and before ffmpeg ended.
  EXPECT_GE(first, launched + 600 - 30) << "launched " << launched << " ended " << ended;
  EXPECT_LE(last, ended + 30) << "launched " << launched << " ended " << ended;
  std::printf("tone heard %.0f–%.0f ms; ffmpeg ran %.0f–%.0f ms\n", first, last, launched, ended);
  // The sink may render late on a loaded machine, which spreads the tone out.
  EXPECT_GE(last - first, 450);
  auto lines = testing_log::lines(folder.path);
  EXPECT_EQ(
      count_containing(lines, "System audio loopback opened. device=\"Null-Output\" rate=48000 channels=2"),
      1u);
}

TEST(Microphone, AToneWrittenIntoThePipeSource) {
  CW_REQUIRE_PULSEAUDIO();
  const char* fifo = std::getenv("CW_TEST_PIPE_SOURCE");
  ASSERT_NE(fifo, nullptr) << "CW_TEST_PIPE_SOURCE is not set; run under scripts/test-services";
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  auto mics = list_microphones();
  ASSERT_FALSE(mics.empty());
  EXPECT_EQ(mics[0], (AudioDeviceInfo{"cw_pipe_source", "Pipe-Input", true}));

  auto recorder = MicrophoneRecorder::start_or_default("", log);
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  EXPECT_EQ(recorder->id(), "cw_pipe_source");
  EXPECT_EQ(recorder->channels(), 1);
  ASSERT_TRUE(recorder->writer().start_file(folder.path / "mic.m4a"));
  const double t0 = process_clock_ms();
  double tone_written = 0;
  {
    // A device delivers in real time: 300 ms silence, 400 ms tone, 300 ms
    // silence, written in 10 ms blocks at their moments.
    const int fd = ::open(fifo, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto tone = tone_s16(400);
    std::vector<std::int16_t> all(300 * 48, 0);
    // The three parts add up to 48000 samples, exactly 100 blocks of 480, so the loop below never
    // reads past the end.
    all.insert(all.end(), tone.begin(), tone.end());
    all.resize(all.size() + 300 * 48, 0);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t block = 0; block * 480 < all.size(); ++block) {
      // Each block waits for its moment counted from `start`, not for 10 ms after the previous
      // one, so small delays do not add up.
      std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * block));
      // Block 30 starts at 300 ms and is the first one with tone.
      if (block == 30) tone_written = process_clock_ms() - t0;
      // 480 samples of two bytes are 960 bytes, and a short write would shift all later sound.
      ASSERT_EQ(::write(fd, all.data() + block * 480, 960), 960);
    }
    ::close(fd);
  }
  while (recorder->level() > 0.1f) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(recorder->writer().finish_file(process_clock_ms()));
  recorder->stop();
  auto [first, last] = tone_span_ms(decode_mono(folder.path / "mic.m4a"));
  // The bounds are uneven: the tone may be heard up to 200 ms late on its way through the sound
  // server, but hardly before it was written.
  EXPECT_GE(first, tone_written - 40) << "written at " << tone_written;
  EXPECT_LE(first, tone_written + 200) << "written at " << tone_written;
  EXPECT_NEAR(last - first, 400, 60);
  auto lines = testing_log::lines(folder.path);
  EXPECT_EQ(count_containing(
                lines, "Microphone opened. name=\"Pipe-Input\" id=cw_pipe_source rate=48000 channels=1"),
            1u);
}

TEST(Microphone, SixChannelFloatSourceGetsAStereoWriter) {
  CW_REQUIRE_PULSEAUDIO();
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  // Declared after the folder and before the recorder. Objects go in reverse order, so the
  // recorder ends first, then the module is unloaded, and only then does the folder holding the
  // fifo go.
  PipeSource six(folder.path, "cw_six_float", "format=float32le rate=44100 channels=6");
  auto recorder = MicrophoneRecorder::start("cw_six_float-Input", log);  // by name
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  EXPECT_EQ(recorder->id(), "cw_six_float");
  EXPECT_EQ(recorder->sample_rate(), 44100u);
  EXPECT_EQ(recorder->channels(), 2);
  ASSERT_TRUE(recorder->writer().start_file(folder.path / "six.m4a"));
  // Nothing is written to the fifo here; an end time 300 ms ahead gives the file some length
  // through padding, without waiting for sound.
  ASSERT_TRUE(recorder->writer().finish_file(process_clock_ms() + 300));
  recorder->stop();
  recorder->stop();  // harmless
  // The file's format does not follow the source: 44100 Hz stereo goes in, 48 kHz mono comes out.
  EXPECT_EQ(testing_devices::audio_layout(folder.path / "six.m4a"), "48000,1\n");
  auto lines = testing_log::lines(folder.path);
  EXPECT_EQ(count_containing(lines, "id=cw_six_float rate=44100 channels=2"), 1u);
  EXPECT_EQ(count_containing(lines, "Started audio session. file=six.m4a rate=44100 channels=2"), 1u);
}

TEST(Microphone, UnknownNameFallsBackOnce) {
  CW_REQUIRE_PULSEAUDIO();
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  // start() reports an unknown name as an error and opens nothing else; only start_or_default()
  // goes on to the default. The single warning counted at the end therefore belongs to the second
  // call.
  auto direct = MicrophoneRecorder::start("No Such Mic", log);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().to_string(), "audio: microphone not found: No Such Mic");
  auto recorder = MicrophoneRecorder::start_or_default("No Such Mic", log);
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  EXPECT_EQ(recorder->id(), "cw_pipe_source");
  auto lines = testing_log::lines(folder.path);
  EXPECT_EQ(count_containing(lines,
                             "warning  [MicrophoneRecorder] Microphone No Such Mic did not open (audio: "
                             "microphone not found: No Such Mic); using the system default"),
            1u);
}

TEST(Microphone, ASourceThatVanishesIsOneStreamError) {
  CW_REQUIRE_PULSEAUDIO();
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  PipeSource gone(folder.path, "cw_gone", "format=s16le rate=48000 channels=1");
  auto recorder = MicrophoneRecorder::start("cw_gone", log);
  ASSERT_TRUE(recorder) << recorder.error().to_string();
  ASSERT_TRUE(recorder->writer().start_file(folder.path / "gone.m4a"));
  // Taken before the source goes away, so the file's end at t0 + 1000 does not depend on how long
  // the error takes to reach the log.
  const double t0 = process_clock_ms();
  // Removes the source while the recorder still reads from it. The destructor of `gone` then has
  // nothing left to do.
  gone.unload();
  // Wait for the report to reach the log.
  while (count_containing(testing_log::lines(folder.path), "Microphone stream error: ") == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(recorder->writer().finish_file(t0 + 1000));
  recorder->stop();
  auto lines = testing_log::lines(folder.path);
  EXPECT_EQ(count_containing(lines, "error    [MicrophoneRecorder] Microphone stream error: "), 1u);
  // Losing the source does not shorten the file: finishing fills the missing sound up to the
  // requested end, here about 1000 ms.
  EXPECT_NEAR(decode_mono(folder.path / "gone.m4a").size() / 48.0, 1000, 30);
}

}  // namespace
}  // namespace cw::recording

namespace cw::recording {
namespace {

TEST(AudioStream, AStopAlreadyRequestedGivesUpTheOpen) {
  auto server = platform::audio_server_info();
  ASSERT_TRUE(server.has_value()) << server.error().to_string();
  std::stop_source stop;
  // The stop is requested before open() is called, so the token is already set when the open first
  // looks at it.
  stop.request_stop();
  auto stream = platform::AudioCaptureStream::open(
      server->default_source, platform::SampleFormat::F32, 48000, 1, "Cancelled", [](auto, const auto&) {},
      [](std::string) {}, std::chrono::milliseconds(10000), Progress(stop.get_token()));
  ASSERT_FALSE(stream.has_value());
  // The kind of error matters: a failure for another reason, such as running out of the 10 s
  // allowed, would not pass.
  EXPECT_TRUE(stream.error().is<platform::Error::Cancelled>());
}

}  // namespace
}  // namespace cw::recording
