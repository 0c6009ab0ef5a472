/*
 * Checks the WAV file that Speech writes: its exact bytes, how float samples become 16-bit ones,
 * and what is left behind when writing fails. Files are read back raw, and once through ffprobe as
 * an independent reader. Failures must come back as errors that begin with the same words and the
 * path.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/wav.hpp"
#include "cw/speech/speech_services.hpp"
#include "cw/testing/files.hpp"

namespace cw::speech {
namespace {

// Turns pairs of hex digits into bytes. Spaces may stand between pairs but not inside one, and an
// odd last digit is dropped.
std::string hex_bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

// Samples start after the 44-byte header, two bytes each, so sample 4 is at byte 52. The copy
// takes the host's byte order, which must be little-endian like the file's. Nothing checks the
// length here, so callers do first.
std::int16_t sample_at(const std::string& file, std::size_t i) {
  std::int16_t v = 0;
  std::memcpy(&v, file.data() + 44 + 2 * i, 2);
  return v;
}

TEST(SpeechWav, ZeroSamplesWriteTheBareHeader) {
  testing::TempFolder folder;
  ASSERT_TRUE(Speech{}.write_wav(folder / "take.wav"));
  auto bytes = read_file(folder / "take.wav");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes,
            hex_bytes("52494646 24000000 57415645 666d7420 10000000 0100 0100 c05d0000 80bb0000 0200 1000 "
                      "64617461 00000000"));
}

TEST(SpeechWav, SamplesAreClampedSixteenBitValues) {
  testing::TempFolder folder;
  const Speech speech{{1.5f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, -0.25f}, {{"hi", 0, 1}}};
  ASSERT_TRUE(speech.write_wav(folder / "take.wav"));
  auto bytes = read_file(folder / "take.wav");
  ASSERT_TRUE(bytes);
  // 44 header bytes and 5 samples of 2 bytes.
  ASSERT_EQ(bytes->size(), 54u);
  EXPECT_EQ(*bytes, media::wav_bytes(kSpeechRate, speech.samples));
  // The scale is 32767 on both sides, so -1.0 gives -32767. 1.5 is clamped to 1, NaN becomes
  // silence, and fractions are cut towards zero: 0.5 × 32767 = 16383.5 gives 16383.
  EXPECT_EQ(sample_at(*bytes, 0), 32767);
  EXPECT_EQ(sample_at(*bytes, 1), -32767);
  EXPECT_EQ(sample_at(*bytes, 2), 0);
  EXPECT_EQ(sample_at(*bytes, 3), 16383);
  EXPECT_EQ(sample_at(*bytes, 4), -8191);
}

TEST(SpeechWav, FfprobeReadsMonoSixteenBitAt24kHz) {
  testing::TempFolder folder;
  ASSERT_TRUE(Speech{std::vector<float>(24000, 0.25f)}.write_wav(folder / "take.wav"));
  ASSERT_TRUE(media::ffprobe_path());
  auto probe =
      run_capture(Command(*media::ffprobe_path(),
                          {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,duration",
                           "-of", "default=noprint_wrappers=1", (folder / "take.wav").string()}));
  ASSERT_TRUE(probe && probe->status.success());
  EXPECT_EQ(probe->stdout_bytes, "codec_name=pcm_s16le\nsample_rate=24000\nchannels=1\nduration=1.000000\n");
}

TEST(SpeechWav, AFailedWriteLeavesTheOldTake) {
  testing::TempFolder folder;
  const auto path = folder / "take.wav";
  ASSERT_TRUE(write_file_atomic(path, "the old take"));
  // A file size limit makes the write fail part-way, as a full disk would.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // The new take needs 96,044 bytes, far over this limit. With SIGXFSZ ignored, the write returns
  // an error instead of the signal ending the process. Only the soft limit is lowered, so it can
  // be raised again.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto written = Speech{std::vector<float>(48000, 0.5f)}.write_wav(path);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  // Checked only after the limit and handler are back, since a failed ASSERT returns at once and
  // would leave them to later tests.
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().with_causes().starts_with("could not write " + path.string() + ": "))
      << written.error().with_causes();
  EXPECT_TRUE(read_file(path).value_or("") == "the old take");
}

TEST(SpeechWav, AMissingFolderIsACouldNotWrite) {
  testing::TempFolder folder;
  const auto path = folder / "none" / "take.wav";
  const auto written = Speech{{0.1f}}.write_wav(path);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "could not write " + path.string());
  EXPECT_EQ(written.error().causes.size(), 1u);
}

}  // namespace
}  // namespace cw::speech
