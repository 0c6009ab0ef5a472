/*
 * Checks the pure calculations behind an export with tables of inputs and expected results: frame
 * counts and times, picture size, alpha conversion, container and codec choice, compression
 * quality and output path. Most tests loop over a local Case table and stream the input into the
 * failure message, so a failing row can be identified. Edge inputs such as NaN, a zero frame rate
 * or an out-of-range quality index are expected to give a usable value rather than an error. The
 * path test also depends on process state, the CW_EXPORT_OUT environment variable, which it sets
 * for each part.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "cw/export/export_job.hpp"
#include "cw/export/export_start.hpp"
#include "cw/testing/env.hpp"

namespace cw::exporter {
namespace {

namespace fs = std::filesystem;
using media::VideoCodec;

TEST(ExportFrames, CountDurationAndFrameTimes) {
  struct Case {
    double end_ms, fps;
    std::uint64_t count;
    double expected_ms, last_frame_ms;
  };
  const std::vector<Case> cases{
      {10'000, 30, 300, 10'000, 9'966.67},
      {10'001, 30, 301, 10'033.33, 10'000},
      {0, 30, 1, 33.33, 0},  // no segments: one frame at 0
      {1, 60, 1, 16.67, 0},
      {2500, 24, 60, 2500, 2458.33},
  };
  for (const auto& c : cases) {
    ExportFrames f = export_frames(c.end_ms, c.fps);
    EXPECT_EQ(f.frame_count, c.count) << c.end_ms;
    EXPECT_NEAR(f.expected_duration_ms, c.expected_ms, 0.01) << c.end_ms;
    // Frame times count from zero. The minimum of one frame also keeps this unsigned subtraction
    // from wrapping around.
    EXPECT_NEAR(f.frame_time_ms(f.frame_count - 1), c.last_frame_ms, 0.01) << c.end_ms;
  }
  // A length too large for the counter saturates, while NaN or a zero rate falls back to a single
  // frame.
  EXPECT_EQ(export_frames(1e300, 30).frame_count, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(export_frames(std::nan(""), 30).frame_count, 1u);
  EXPECT_EQ(export_frames(1000, 0).frame_count, 1u);
}

// Odd sizes go down to an even number, 721 to 720. A height of 1 is raised to 2 before the width
// is derived: 2 · 1920 / 1080 = 3.56 gives 4, where a height of 1 would have given 2.
TEST(ExportFrames, OutputSize) {
  struct Case {
    std::uint32_t height;
    double canvas_w, canvas_h;
    OutputSize size;
  };
  const std::vector<Case> cases{
      {720, 1920, 1080, {1280, 720}},   {721, 1000, 1000, {720, 720}},
      {1, 1920, 1080, {4, 2}},          {0, 1000, 1000, {2, 2}},
      {1080, 1920, 1080, {1920, 1080}}, {1080, 1080, 1920, {608, 1080}},  // 607.5: halves away from zero
      {1079, 1000, 1000, {1078, 1078}},  // width from the height before its even rounding
  };
  for (const auto& c : cases)
    EXPECT_EQ(export_output_size(c.height, c.canvas_w, c.canvas_h), c.size) << c.height;
  // A canvas past the 32-bit range is clamped before the even rounding.
  EXPECT_EQ(export_output_size(1000, 1e12, 1), (OutputSize{4294967294u, 1000}));
  EXPECT_EQ(export_output_size(1000, 0, 0).width, 0u);
}

TEST(ExportFrames, StraightAlphaForProRes) {
  std::vector<std::uint8_t> px{
      128, 64, 0,   128,  // half transparent: 64 · 255 / 128 = 127.5 rounds up
      0,   0,  0,   0,    // transparent stays 0
      10,  20, 30,  255,  // opaque unchanged
      200, 0,  100, 100,  // rounding artefacts past 255 clamp
  };
  // Works in place on RGBA bytes and leaves alpha as it is. In the last pixel 200 · 255 / 100 =
  // 510, which is held at 255.
  unpremultiply_rgba(px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{255, 128, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255, 255, 0, 255, 100}));
}

TEST(ExportStart, ExtensionsCodecsAndQuality) {
  struct Case {
    ExportFormat format;
    VideoCodec codec;
    const char* extension;
    VideoCodec job;
  };
  // ProRes moves an Mp4 export into a mov container and WebM into webm, while the Gif format
  // overrides whichever codec was selected.
  const std::vector<Case> cases{
      {ExportFormat::Mp4, VideoCodec::H264, "mp4", VideoCodec::H264},
      {ExportFormat::Mp4, VideoCodec::Hevc, "mp4", VideoCodec::Hevc},
      {ExportFormat::Mp4, VideoCodec::ProRes, "mov", VideoCodec::ProRes},
      {ExportFormat::Mp4, VideoCodec::WebM, "webm", VideoCodec::WebM},
      {ExportFormat::Gif, VideoCodec::ProRes, "gif", VideoCodec::Gif},
      {ExportFormat::Gif, VideoCodec::H264, "gif", VideoCodec::Gif},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(container_extension(c.format, c.codec), c.extension);
    EXPECT_EQ(job_codec(c.format, c.codec), c.job);
  }
  EXPECT_EQ(compression_quality(0), 0.95);
  EXPECT_EQ(compression_quality(1), 0.75);
  EXPECT_EQ(compression_quality(2), 0.45);
  EXPECT_EQ(compression_quality(3), 0.2);
  // Indexes past the last level get the lowest quality.
  EXPECT_EQ(compression_quality(9), 0.2);
}

TEST(ExportStart, OutputPaths) {
  // Cleared first, because a value inherited from the caller's environment would replace the paths
  // expected in the table.
  cw::testing::ScopedEnv unset("CW_EXPORT_OUT", std::nullopt);
  const fs::path projects = "/home/u/Clipwright Projects";
  struct Case {
    fs::path folder;
    ExportFormat format;
    VideoCodec codec;
    fs::path expected;
  };
  // Only the .clipwright ending is removed, so other dots in the name survive. The shown name is
  // used when the folder has no last component, as with "/", and an invalid UTF-8 byte becomes
  // U+FFFD, the bytes EF BF BD.
  const std::vector<Case> cases{
      {"/p/Demo.clipwright", ExportFormat::Mp4, VideoCodec::Hevc, projects / "Demo.mp4"},
      {"/p/Demo.clipwright", ExportFormat::Mp4, VideoCodec::ProRes, projects / "Demo.mov"},
      {"/p/Demo.clipwright", ExportFormat::Mp4, VideoCodec::WebM, projects / "Demo.webm"},
      {"/p/Demo.clipwright", ExportFormat::Gif, VideoCodec::ProRes, projects / "Demo.gif"},
      {"/p/Demo.final.clipwright", ExportFormat::Mp4, VideoCodec::H264, projects / "Demo.final.mp4"},
      {"/p/My Demo.clipwright/", ExportFormat::Mp4, VideoCodec::H264, projects / "My Demo.mp4"},
      {"/p/.hidden", ExportFormat::Mp4, VideoCodec::H264, projects / ".hidden.mp4"},
      {"/p/..", ExportFormat::Mp4, VideoCodec::H264, projects / "...mp4"},
      {"/", ExportFormat::Mp4, VideoCodec::H264, projects / "Shown Name.mp4"},
      {"/p/bad\xff.clipwright", ExportFormat::Mp4, VideoCodec::H264, projects / "bad\xef\xbf\xbd.mp4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(export_output_path(c.folder, "Shown Name", c.format, c.codec, projects), c.expected)
        << c.folder;

  {
    // The variable's path is taken as it stands, even with an extension that doesn't match the
    // format.
    cw::testing::ScopedEnv chosen("CW_EXPORT_OUT", "/tmp/out/clip.gif");
    EXPECT_EQ(export_output_path("/p/Demo.clipwright", "", ExportFormat::Mp4, VideoCodec::H264, projects),
              fs::path("/tmp/out/clip.gif"));
    // The codec follows the settings, so a .gif path does not turn the job into a GIF export.
    EXPECT_EQ(job_codec(ExportFormat::Mp4, VideoCodec::H264), VideoCodec::H264);
  }
  {
    cw::testing::ScopedEnv empty("CW_EXPORT_OUT", "");
    EXPECT_EQ(export_output_path("/p/Demo.clipwright", "", ExportFormat::Mp4, VideoCodec::H264, projects),
              fs::path());
  }
}

}  // namespace
}  // namespace cw::exporter
