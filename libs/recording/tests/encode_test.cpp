/*
 * Tests the output half of an ffmpeg command line: bit rate, encoder choice, options per encoder,
 * and the HLS file names. No ffmpeg runs here; arguments are compared as lists or as joined text,
 * and the encoder listing is written by hand. The expected strings are exact, so a change in the
 * order of arguments fails too.
 */
#include "cw/recording/capture/encode.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cw/recording/capture/ffmpeg.hpp"

namespace cw::recording {
namespace {

TEST(VideoEncoding, BitRates) {
  struct Case {
    std::uint32_t width, height;
    double quality;
    std::uint64_t rate;
  };
  // The rate grows with the pixel count and with quality relative to 0.85, and that factor is held
  // between 0.3 and 1.5: quality 5 gives the same 12199217 as 1.275, and 0.1 gives 0.3 * 8132811 =
  // 2439843. The result is then kept between 1500000 and 80000000, which also covers a 0x0
  // picture. Fractions are dropped.
  const Case cases[] = {
      {1920, 1080, 0.85, 8132811},  {1280, 720, 0.85, 3614583},    {2560, 1440, 0.85, 14458332},
      {3840, 2160, 0.85, 32531247}, {1920, 1080, 1.275, 12199217}, {1920, 1080, 5, 12199217},
      {1920, 1080, 0.1, 2439843},   {640, 360, 0.85, 1500000},     {320, 240, 1.5, 1500000},
      {7680, 4320, 1.5, 80000000},  {7680, 4320, 0.85, 80000000},  {0, 0, 0.85, 1500000},
  };
  for (const auto& c : cases) EXPECT_EQ(video_bit_rate(c.width, c.height, c.quality), c.rate) << c.width;
}

TEST(VideoEncoding, TheFullOutputPart) {
  auto args = video_encode_args("channel-1-display", video_bit_rate(1920, 1080, 0.85), "libx264", 0);
  EXPECT_EQ(
      fmt::format("{}", fmt::join(args, " ")),
      "-c:v libx264 -preset veryfast -tune zerolatency -profile:v high -b:v 8132811 -g 120 -pix_fmt yuv420p "
      "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv -bsf:v "
      "h264_metadata=video_full_range_flag=0:colour_primaries=1:transfer_characteristics=1:matrix_"
      "coefficients=1 -f hls -hls_time 2 -hls_playlist_type event -hls_segment_type fmp4 -hls_flags "
      "independent_segments -hls_list_size 0 -start_number 1 -hls_fmp4_init_filename "
      "channel-1-display-0-0000.mp4 -hls_segment_filename channel-1-display-0-%04d.m4s "
      "channel-1-display-0.m3u8");
}

TEST(VideoEncoding, EncoderOptions) {
  using V = std::vector<std::string>;
  EXPECT_EQ(encoder_options("h264_nvenc"), (V{"-preset", "p4", "-tune", "ll"}));
  EXPECT_EQ(encoder_options("h264_amf"), (V{"-usage", "lowlatency"}));
  EXPECT_EQ(encoder_options("h264_qsv"), (V{"-preset", "veryfast"}));
  EXPECT_EQ(encoder_options("h264_videotoolbox"), (V{"-allow_sw", "1", "-realtime", "1"}));
  EXPECT_EQ(encoder_options("h264_vaapi"), V{});
  // An encoder without options goes straight to the common arguments.
  auto args = video_encode_args("channel-2-camera", 1500000, "h264_vaapi", 2);
  // The profile follows the encoder's name directly, with no empty argument between them that
  // ffmpeg would take for an output file.
  EXPECT_EQ(V(args.begin(), args.begin() + 4), (V{"-c:v", "h264_vaapi", "-profile:v", "high"}));
  EXPECT_EQ(args.back(), "channel-2-camera-2.m3u8");
  EXPECT_EQ(args[args.size() - 2], "channel-2-camera-2-%04d.m4s");
}

TEST(VideoEncoding, EncoderChoiceFromAHandWrittenListing) {
  constexpr std::string_view listing =
      " V....D libx264              libx264 H.264\n"
      " V....D h264_nvenc           NVIDIA NVENC H.264 encoder\n"
      " V....D h264_vaapi           H.264/AVC (VAAPI)\n";
  auto listed = [&](std::string_view name) { return listing_names(listing, name); };
  // A requested encoder is used only if the listing has exactly that name; otherwise libx264 is
  // chosen. Case matters, "x264" does not match as a part of "libx264", and an empty name or one
  // with an invalid byte falls back as well.
  const std::pair<std::optional<std::string_view>, const char*> cases[] = {
      {std::nullopt, "libx264"},  {"h264_nvenc", "h264_nvenc"}, {"h264_vaapi", "h264_vaapi"},
      {"x264", "libx264"},        {"H264_NVENC", "libx264"},    {"", "libx264"},
      {"h264_nv\xff", "libx264"},
  };
  for (auto [requested, chosen] : cases) EXPECT_EQ(choose_video_encoder(requested, listed), chosen) << chosen;
}

TEST(VideoEncoding, HlsFileNames) {
  auto args = hls_output_args("channel-1-display-2");
  using V = std::vector<std::string>;
  // The playlist comes last because ffmpeg takes it as the output. The init file has number 0000
  // and segments count from 1, so the two never share a number.
  EXPECT_EQ(V(args.end() - 5, args.end()),
            (V{"-hls_fmp4_init_filename", "channel-1-display-2-0000.mp4", "-hls_segment_filename",
               "channel-1-display-2-%04d.m4s", "channel-1-display-2.m3u8"}));
}

}  // namespace
}  // namespace cw::recording
