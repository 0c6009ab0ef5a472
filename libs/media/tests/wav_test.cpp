/*
 * Checks the bytes of wav_bytes in two ways: a three-sample file is compared whole with a
 * written-out one, and single samples are read back from behind the header.
 */
#include "cw/media/wav.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace cw::media {
namespace {

TEST(WavBytes, HeaderOfThreeSamplesAt44100) {
  const std::vector<float> samples = {0.0f, 1.0f, -1.0f};
  const std::string bytes = wav_bytes(44100, samples);
  const unsigned char expected[] = {
      'R',  'I',  'F',  'F',  42,   0,    0,   0,                 // data size 6 + 36
      'W',  'A',  'V',  'E',  'f',  'm',  't', ' ', 16, 0, 0, 0,  // fmt chunk of 16
      1,    0,    1,    0,                                        // PCM, mono
      0x44, 0xAC, 0,    0,                                        // 44,100 Hz
      0x88, 0x58, 0x01, 0,                                        // 88,200 bytes a second
      2,    0,    16,   0,                                        // block 2, 16 bits
      'd',  'a',  't',  'a',  6,    0,    0,   0,                 // data size
      0,    0,    0xFF, 0x7F, 0x01, 0x80,                         // 0, 32767, -32767
  };
  ASSERT_EQ(bytes.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);
}

// Full scale is 32767 on both sides, so -32768 does not occur here. 0.5 gives 16383.5, which is
// cut to 16383 where rounding would give 16384, and a NaN becomes silence.
TEST(WavBytes, SamplesClampAndTruncateTowardZero) {
  const std::vector<std::pair<float, std::int16_t>> cases = {
      {1.5f, 32767}, {-1.5f, -32767}, {0.5f, 16383}, {-0.5f, -16383}, {NAN, 0}, {-32768.0f / 32768, -32767},
  };
  for (auto [in, out] : cases) {
    const std::string bytes = wav_bytes(48000, std::vector<float>{in});
    ASSERT_EQ(bytes.size(), 46u);
    std::int16_t got = 0;
    // The header takes 44 bytes, so the only sample is the last two of 46; the copy reads them in
    // the host's byte order.
    std::memcpy(&got, bytes.data() + 44, 2);
    EXPECT_EQ(got, out) << in;
  }
}

}  // namespace
}  // namespace cw::media
