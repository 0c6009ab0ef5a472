// Captures and meters on the tests' sound server: its pipe source fed known
// samples, and pipe sources of other formats loaded for the test.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/mic_capture.hpp"
#include "audio/mic_meter.hpp"
#include "audio/narration.hpp"
#include "audio/voice_over.hpp"
#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "fixtures.hpp"
#include "pipe_tone.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs microphone captures, level meters and voice previews against a live sound server that the
// helpers steer through pactl. Known samples go into the fifo of a pipe source, and the tests
// compare them with the capture's shared state, the saved take or the meter; previews are checked
// by recording the sink's monitor. The server outlives each test, so what a test loads, unloads or
// makes the default has to be put back before it ends. A pactl command that fails is recorded as a
// test failure but does not stop the test.
std::string pactl(std::vector<std::string> args) {
  auto out = run_capture(Command("/usr/bin/pactl", std::move(args)));
  EXPECT_TRUE(out && out->status.success()) << (out ? out->stderr_bytes : std::string("pactl did not run"));
  return out ? out->stdout_bytes : std::string();
}

// Splits the output at newlines and then at tabs. Empty cells are kept, so "7\tname\t" gives three
// cells, the last one empty. A last line without a newline is ended by the end of the text.
std::vector<std::vector<std::string>> pactl_rows(std::vector<std::string> args) {
  std::vector<std::vector<std::string>> rows;
  const std::string all = pactl(std::move(args));
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t eol = std::min(all.find('\n', at), all.size());
    std::vector<std::string> cells;
    for (std::size_t c = at; c <= eol;) {
      const std::size_t tab = std::min(all.find('\t', c), eol);
      cells.push_back(all.substr(c, tab - c));
      c = tab + 1;
    }
    rows.push_back(std::move(cells));
    at = eol + 1;
  }
  return rows;
}

// Unloads the tests' own module of that name and argument; whether it was there.
bool unload_module(std::string_view name, std::string_view argument) {
  for (const auto& row : pactl_rows({"list", "short", "modules"})) {
    // The cells are index, name and argument. The size check comes first because a short row has
    // no third cell to search. The argument need only contain the text, and the first match ends
    // the search.
    if (row.size() > 2 && row[1] == name && row[2].find(argument) != std::string::npos) {
      pactl({"unload-module", row[0]});
      return true;
    }
  }
  return false;
}

// A pipe source loaded for one test, unloaded at its end.
struct LoadedPipe {
  fs::path fifo;
  // The index that pactl prints on loading, needed to unload this very module. It is empty if
  // loading failed, and the destructor then has nothing to unload.
  std::string module;
  LoadedPipe(const fs::path& folder, const std::string& name, const std::string& description,
             const std::string& format, int channels)
      : fifo(folder / (name + ".fifo")) {
    // pactl ends the index with a newline, which is stripped below because the index is later
    // handed back as a single argument.
    module = pactl({"load-module", "module-pipe-source", "source_name=" + name, "file=" + fifo.string(),
                    "format=" + format, "rate=48000", "channels=" + std::to_string(channels),
                    "source_properties=device.description=" + description});
    while (!module.empty() && module.back() == '\n') module.pop_back();
  }
  ~LoadedPipe() {
    if (!module.empty()) pactl({"unload-module", module});
  }
};

// Writes `bytes` into a fifo in 10 ms blocks at the pace of a device.
void feed(const fs::path& fifo, std::span<const std::byte> bytes, std::size_t block_bytes) {
  // Opening a fifo for writing only waits until something has it open for reading, so the source
  // must be loaded before this is called.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << fifo;
  const auto start = Clock::now();
  for (std::size_t at = 0, n = 0; at < bytes.size(); at += block_bytes, ++n) {
    // Each deadline is counted from the start and not from the previous block, so a late wake-up
    // does not add up: block 50 is due at 500 ms whatever happened before.
    std::this_thread::sleep_until(start + 10ms * n);
    const std::size_t len = std::min(block_bytes, bytes.size() - at);
    // A short write also fails the test, since the later comparisons need every sample to have
    // gone in.
    ASSERT_EQ(::write(fd, bytes.data() + at, len), static_cast<ssize_t>(len));
  }
  ::close(fd);
}

// Waits until the capture holds at least `n` samples whose magnitude is above 0.
bool wait_for_samples(const MicCapture& capture, std::size_t n) {
  // A source may deliver silence around the fed data, so the plain sample count proves nothing.
  // Only nonzero samples are counted, which means the fed pattern must hold no zeros.
  const auto give_up = Clock::now() + 30s;
  while (Clock::now() < give_up) {
    {
      // The lock is let go before each yield, so the capture can append between two counts.
      std::lock_guard lock(capture.state->mutex);
      std::size_t voiced = 0;
      for (float x : capture.state->state.samples) voiced += x != 0.0f;
      if (voiced >= n) return true;
    }
    std::this_thread::yield();
  }
  return false;
}

// Skips the 44-byte header and reads the rest as 16-bit samples. A file that is missing or has no
// data gives an empty vector.
std::vector<std::int16_t> wav_samples(const fs::path& path) {
  auto bytes = read_file(path);
  EXPECT_TRUE(bytes);
  std::vector<std::int16_t> out(bytes && bytes->size() > 44 ? (bytes->size() - 44) / 2 : 0);
  if (!out.empty()) std::memcpy(out.data(), bytes->data() + 44, out.size() * 2);
  return out;
}

class VoiceCaptureSound : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so nothing is tried on some other sound
  // server.
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/test-services";
  }
  media::testing::TempDir dir;
};

TEST_F(VoiceCaptureSound, TheFedSamplesAreSavedAsTheTakeAndTheMeterFollows) {
  // Half a second of a pattern that never repeats a zero, opened by the two
  // values whose conversion the take file fixes.
  std::vector<std::int16_t> fed(24000);
  // The values run from 1 to 30000. 37 shares no factor with 30000, so this formula gives no value
  // twice within 24,000 samples, and a dropped or repeated block breaks the comparison.
  for (std::size_t i = 0; i < fed.size(); ++i) fed[i] = static_cast<std::int16_t>(1 + (i * 37) % 30000);
  // -32768 / 32768 * 32767 gives -32767, and 16384 gives 16383.5, which is cut to 16383. Rounding
  // would give 16384, so the second value tells the two apart.
  fed[0] = -32768;
  fed[1] = 16384;
  // Meter and capture are both open before feeding, so both see the same samples.
  auto meter = build_input_stream("Pipe-Input");
  ASSERT_TRUE(meter);
  auto capture = open_microphone_stream(1234, std::nullopt, "Pipe-Input");
  ASSERT_TRUE(capture) << capture.error().with_causes();
  EXPECT_EQ(capture->sample_rate, 48000u);
  EXPECT_EQ(capture->source_ms, 1234);
  // 960 bytes are 480 mono samples of 16 bits, which is 10 ms at 48 kHz.
  feed(std::getenv("CW_TEST_PIPE_SOURCE"), std::as_bytes(std::span(fed)), 960);
  ASSERT_TRUE(wait_for_samples(*capture, fed.size()));
  EXPECT_EQ(meter->read() > 0.5f, true) << meter->read();  // -32768 went by: it rose to 1, then fell slowly
  auto result = save_voice_take(std::move(*capture), dir / "takes");
  auto* saved = std::get_if<VoiceTakeSaved>(&result);
  ASSERT_TRUE(saved);
  const auto got = wav_samples(saved->path);
  // All other fed values are positive, so -32767 can only be the first fed sample. Silence
  // recorded before it is skipped this way.
  const auto first = std::find(got.begin(), got.end(), std::int16_t{-32767});
  ASSERT_NE(first, got.end());
  ASSERT_GE(static_cast<std::size_t>(got.end() - first), fed.size());
  EXPECT_EQ(first[1], 16383);
  for (std::size_t i = 0; i < fed.size(); ++i) {
    const auto want = static_cast<std::int16_t>(static_cast<float>(fed[i]) / 32768.0f * 32767.0f);
    ASSERT_EQ(first[static_cast<std::ptrdiff_t>(i)], want) << i;
  }
}

TEST_F(VoiceCaptureSound, FloatStereoKeepsTheLeftAndOtherFormatsAreRefused) {
  LoadedPipe f32(dir.path(), "cw_voice_f32", "Float-Stereo", "float32le", 2);
  LoadedPipe s32(dir.path(), "cw_voice_s32", "Wide-Int", "s32le", 1);
  auto refused = open_microphone_stream(0, AudioDeviceInfo{"cw_voice_s32", "Wide-Int", false}, "Wide-Int");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "unsupported microphone sample format s32le");
  EXPECT_FALSE(build_input_stream("cw_voice_s32"));

  auto capture =
      open_microphone_stream(0, AudioDeviceInfo{"cw_voice_f32", "Float-Stereo", false}, "Float-Stereo");
  ASSERT_TRUE(capture) << capture.error().with_causes();
  // Shows that the chosen source was opened and not the default one.
  EXPECT_EQ(testing::source_outputs_on("cw_voice_f32"), 1);
  std::vector<float> frames;
  for (int i = 0; i < 4800; ++i) {
    frames.push_back(0.25f);  // left
    frames.push_back(-0.75f);
  }
  // One block is 480 frames of two floats, 3840 bytes, again 10 ms.
  feed(f32.fifo, std::as_bytes(std::span(frames)), 480 * 2 * sizeof(float));
  ASSERT_TRUE(wait_for_samples(*capture, 4800));
  // Taken only after the wait, which locks the same mutex.
  std::lock_guard lock(capture->state->mutex);
  // Zeros are silence around the feed. A sample from the right channel would show up as -0.75, a
  // mix of both as -0.25.
  for (float x : capture->state->state.samples) ASSERT_TRUE(x == 0.25f || x == 0.0f) << x;
}

TEST_F(VoiceCaptureSound, TheChoiceFallsBackToTheDefaultAndTheEarlierSourceWins) {
  auto unknown = open_microphone_stream(0, AudioDeviceInfo{"gone", "Gone Mic", false}, "Gone Mic");
  ASSERT_TRUE(unknown) << unknown.error().with_causes();
  EXPECT_EQ(testing::source_outputs_on("cw_pipe_source"), 1);
  unknown->stream.reset();
  auto meter = build_input_stream("Gone Mic");
  ASSERT_TRUE(meter);
  // The meter keeps the name it was asked for, even though it fell back to the default source.
  EXPECT_EQ(meter->device, "Gone Mic");
  meter.reset();

  LoadedPipe earlier(dir.path(), "cw_twin_a", "Twin", "s16le", 1);
  // This source's name equals the description of the one loaded before it, so "Twin" fits both and
  // the order of loading decides.
  LoadedPipe later(dir.path(), "Twin", "Other", "s16le", 1);
  auto capture = open_microphone_stream(0, AudioDeviceInfo{"Twin", "Twin", false}, "Twin");
  ASSERT_TRUE(capture);
  EXPECT_EQ(testing::source_outputs_on("cw_twin_a"), 1);
  EXPECT_EQ(testing::source_outputs_on("Twin"), 0);
  auto twin_meter = build_input_stream("Twin");
  ASSERT_TRUE(twin_meter);
  // The capture is still open on this source, so the meter's stream makes two.
  EXPECT_EQ(testing::source_outputs_on("cw_twin_a"), 2);
}

TEST_F(VoiceCaptureSound, WithNoSourceLeftThereIsNoMicrophone) {
  ASSERT_TRUE(unload_module("module-pipe-source", "source_name=cw_pipe_source"));
  auto capture = open_microphone_stream(0, std::nullopt, "System default");
  // Both results are only stored here. The checks wait until the source is back, because a failed
  // ASSERT would leave the later tests without a microphone.
  const bool meter_opened = build_input_stream("default").has_value();
  // Back as scripts/test-services made it.
  pactl({"load-module", "module-pipe-source", "source_name=cw_pipe_source",
         std::string("file=") + std::getenv("CW_TEST_PIPE_SOURCE"), "format=s16le", "rate=48000",
         "channels=1", "source_properties=device.description=Pipe-Input"});
  pactl({"set-default-source", "cw_pipe_source"});
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().text, "no microphone found");
  EXPECT_FALSE(meter_opened);
}

// The default sink's monitor, recorded as 16-bit stereo.
struct SinkMonitor {
  std::mutex m;
  std::vector<std::int16_t> samples;
  // Declared last so that it is destroyed first, while the mutex and the vector its callback uses
  // still exist.
  std::unique_ptr<platform::AudioCaptureStream> stream;
  SinkMonitor() {
    auto s = platform::AudioCaptureStream::open(
        "cw_null_sink.monitor", platform::SampleFormat::S16, 48000, 2, "preview monitor",
        [this](std::span<const std::byte> bytes, const platform::BufferTiming&) {
          std::lock_guard lock(m);
          const std::size_t at = samples.size();
          samples.resize(at + bytes.size() / 2);
          std::memcpy(samples.data() + at, bytes.data(), bytes.size() / 2 * 2);
        },
        [](std::string) {}, 10s);
    EXPECT_TRUE(s) << s.error().to_string();
    if (s) stream = std::move(*s);
  }
};

bool wait_until(const std::function<bool()>& done) {
  const auto give_up = Clock::now() + 30s;
  while (!done() && Clock::now() < give_up) std::this_thread::yield();
  // Asks once more, so a condition that came true at the deadline still counts. The condition is
  // therefore asked again after it has held, and must stay true.
  return done();
}

// A sink loaded for one test and made the default; the tests' own sink is
// the default again at its end.
struct DefaultSink {
  std::string module;
  explicit DefaultSink(const std::string& format) {
    module = pactl({"load-module", "module-null-sink", "sink_name=cw_voice_sink", "format=" + format,
                    "rate=48000", "channels=2"});
    while (!module.empty() && module.back() == '\n') module.pop_back();
    pactl({"set-default-sink", "cw_voice_sink"});
  }
  ~DefaultSink() {
    // The usual sink becomes the default again before this one is unloaded, so the server is not
    // left to choose.
    pactl({"set-default-sink", "cw_null_sink"});
    if (!module.empty()) pactl({"unload-module", module});
  }
};

TEST_F(VoiceCaptureSound, APreviewPlaysHalfStepsOnBothChannelsAndTheNextPollDropsIt) {
  SinkMonitor monitor;
  ASSERT_TRUE(monitor.stream);
  speech::Speech ramp;
  // Sample k has the 16-bit value 2k, so the ramp runs from 2 to 4800 and lasts 0.1 s at 24 kHz.
  for (int k = 1; k <= 2400; ++k) ramp.samples.push_back(static_cast<float>(2 * k) / 32767.0f);
  NarrationState state;
  play_voice_preview(state, ramp);
  ASSERT_FALSE(state.error) << *state.error;
  ASSERT_TRUE(state.preview_stream);
  ASSERT_TRUE(wait_until([&] { return state.preview_done->load(); }));
  EXPECT_TRUE(state.preview_stream);  // the callback does not drop it
  // What the server holds plays out before the test lets the poll drop it.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(monitor.m);
    // 4790 lies just under the peak of 4800, which leaves room for rounding and still means the
    // end was heard.
    return std::ranges::any_of(monitor.samples, [](std::int16_t v) { return v >= 4790; });
  }));
  poll_narration_job(state);
  EXPECT_FALSE(state.preview_stream);
  EXPECT_FALSE(state.preview_done);
  // With the stream gone, the samples can be read below without the lock.
  monitor.stream.reset();
  const auto& s = monitor.samples;
  std::size_t first = 0;
  while (first + 1 < s.size() && s[first] == 0) first += 2;
  std::size_t frames = 0;
  std::size_t i = first;
  // The samples are left and right in turn, so i stays on the left channel. The run ends at the
  // first frame whose left sample is zero, and i + 3 keeps the right sample of the next frame in
  // range.
  for (; i + 3 < s.size() && s[i + 2] != 0; i += 2, ++frames) {
    ASSERT_EQ(s[i], s[i + 1]) << i;
    const int step = s[i + 2] - s[i];
    ASSERT_TRUE(step >= 0 && step <= 2) << i << ": " << s[i] << " then " << s[i + 2];
  }
  // The ramp rises by 2 a sample at 24 kHz: by 1 a frame at 48 kHz, to its end.
  ASSERT_GT(frames, 4000u);
  EXPECT_GE(s[i], 4790);
  EXPECT_NEAR(static_cast<double>(s[i] - s[first]), static_cast<double>(frames), 3);
}

TEST_F(VoiceCaptureSound, ThePreviewFollowsTheDefaultSinksFormat) {
  {
    DefaultSink f32("float32le");
    NarrationState state;
    // One second of sound at 24 kHz, so the stream is still there when pactl lists it.
    play_voice_preview(state, speech::Speech{std::vector<float>(24000, 0.1f)});
    ASSERT_FALSE(state.error) << *state.error;
    EXPECT_NE(pactl({"list", "sink-inputs"}).find("float32le 2ch 48000Hz"), std::string::npos);
  }
  {
    DefaultSink s32("s32le");
    NarrationState state;
    play_voice_preview(state, speech::Speech{std::vector<float>(100, 0.1f)});
    EXPECT_EQ(state.error, "Could not play the preview: unsupported output format s32le");
    EXPECT_FALSE(state.preview_stream);
  }
  // Both blocks above have made cw_null_sink the default again. Removing it leaves no output, and
  // it is loaded again before the error is checked.
  ASSERT_TRUE(unload_module("module-null-sink", "sink_name=cw_null_sink"));
  NarrationState state;
  play_voice_preview(state, speech::Speech{std::vector<float>(100, 0.1f)});
  pactl({"load-module", "module-null-sink", "sink_name=cw_null_sink", "rate=48000", "channels=2",
         "sink_properties=device.description=Null-Output"});
  pactl({"set-default-sink", "cw_null_sink"});
  EXPECT_EQ(state.error, "Could not play the preview: no speaker or headphones");
}

}  // namespace
}  // namespace cw::studio
