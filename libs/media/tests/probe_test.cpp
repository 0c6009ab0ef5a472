/*
 * Checks the reading of ffprobe's JSON into MediaInfo at two levels. The first tests hand literal
 * JSON to parse_media_info, or fill StreamInfo and MediaInfo by hand, so they need no external
 * program and pin down which input is accepted, left unset or refused. The ProbeMediaTest cases
 * then make small clips with ffmpeg in a temporary folder and run probe_media on them, which
 * covers the whole path from a file on disk to the parsed streams or a MediaError. Expected error
 * texts are compared literally, so rewording a message in the parser breaks these tests.
 */
#include "cw/media/probe.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace cw::media {
namespace {

namespace fs = std::filesystem;
using testing::ffmpeg;
using testing::TempDir;

// The two streams carry their rotation in different places: the first as the text "90" under
// tags.rotate, the second as the number -90 in a side_data_list entry. Both must end up in the
// same field. Unknown keys such as profile, disposition and nested format tags are there to be
// skipped.
TEST(ParseMediaInfoTest, ReadsTheKnownKeysAndSkipsTheRest) {
  auto info = parse_media_info(R"({
    "streams": [
      {"index": 0, "codec_name": "h264", "profile": "High", "codec_type": "video", "width": 1920, "height": 1080,
       "r_frame_rate": "30/1", "avg_frame_rate": "30000/1001", "duration": "3.2", "nb_frames": "96",
       "disposition": {"default": 1}, "tags": {"rotate": "90"},
       "pix_fmt": "yuv420p", "color_space": "bt709", "color_range": 7},
      {"index": 1, "codec_type": "audio", "sample_rate": "48000", "channels": 2, "width": null,
       "side_data_list": [{"side_data_type": "Display Matrix", "rotation": -90}]}
    ],
    "format": {"filename": "x.mp4", "duration": null, "format_name": "mov,mp4", "tags": {"a": [1, {"b": null}]}}
  })");
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(info) << info.error();
  ASSERT_EQ(info->streams.size(), 2u);
  const StreamInfo& v = info->streams[0];
  EXPECT_EQ(v.index, 0u);
  EXPECT_EQ(v.codec_type, "video");
  EXPECT_EQ(v.codec_name, "h264");
  EXPECT_EQ(v.width, 1920u);
  EXPECT_EQ(v.height, 1080u);
  EXPECT_EQ(v.nb_frames, "96");
  EXPECT_EQ(v.rotation, 90);
  EXPECT_TRUE(v.quarter_turned());
  EXPECT_EQ(v.pix_fmt, "yuv420p");
  EXPECT_EQ(v.color_space, "bt709");
  // This leniency belongs to the colour field: a number given for sample_rate is refused in
  // ErrorsNameTheFieldOrRecord.
  EXPECT_EQ(v.color_range, std::nullopt);  // not a text: left unset, not an error
  const StreamInfo& a = info->streams[1];
  EXPECT_EQ(a.sample_rate, "48000");
  EXPECT_EQ(a.channels, 2u);
  // An explicit null on an optional field reads the same as an absent key.
  EXPECT_EQ(a.width, std::nullopt);
  EXPECT_EQ(a.rotation, -90);
  ASSERT_TRUE(info->format);
  EXPECT_EQ(info->format->duration, std::nullopt);
  EXPECT_EQ(info->format->format_name, "mov,mp4");
  // No format duration: the first stream that has one.
  EXPECT_DOUBLE_EQ(*info->duration_ms(), 3200.0);
}

// A null format counts as none, but a null streams is an error, as the table in the next test
// shows.
TEST(ParseMediaInfoTest, AbsentKeys) {
  auto empty = parse_media_info("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->streams.empty());
  EXPECT_EQ(empty->format, std::nullopt);
  auto null_format = parse_media_info(R"({"streams": [], "format": null})");
  ASSERT_TRUE(null_format);
  EXPECT_EQ(null_format->format, std::nullopt);
}

TEST(ParseMediaInfoTest, ErrorsNameTheFieldOrRecord) {
  struct Case {
    const char* json;
    const char* starts_with;
  };
  // Each entry breaks one rule: required keys, repeated keys, value types, integer range or the
  // shape of a container. 4294967296 is 2^32, one more than a u32 holds, so it is an invalid
  // value, while 0.5 and null are invalid types.
  const Case cases[] = {
      {R"({"streams": [{"index": 0}]})", "missing field `codec_type`"},
      {R"({"streams": [{"codec_type": "video"}]})", "missing field `index`"},
      {R"({"streams": [{"index": 0, "codec_type": "video", "index": 1}]})", "duplicate field `index`"},
      {R"({"format": {"duration": "1", "duration": "2"}})", "duplicate field `duration`"},
      {R"({"streams": [], "streams": []})", "duplicate field `streams`"},
      {R"({"streams": [{"index": 0, "codec_type": "video", "width": "1920"}]})",
       "invalid type: string \"1920\", expected u32"},
      {R"({"streams": [{"index": 0, "codec_type": "audio", "sample_rate": 48000}]})",
       "invalid type: integer `48000`, expected a string"},
      {R"({"streams": [{"index": -1, "codec_type": "video"}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"streams": [{"index": 4294967296, "codec_type": "video"}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"streams": [{"index": 0.5, "codec_type": "video"}]})",
       "invalid type: floating point `0.5`, expected u32"},
      {R"({"streams": [{"index": null, "codec_type": "video"}]})", "invalid type: null, expected u32"},
      {R"({"streams": [3]})", "invalid type: integer `3`, expected struct StreamInfo"},
      {R"({"streams": {}})", "invalid type: map, expected a sequence"},
      {R"({"streams": null})", "invalid type: null, expected a sequence"},
      {R"({"format": "mp4"})", "invalid type: string \"mp4\", expected struct FormatInfo"},
      {R"([1])", "invalid type: sequence, expected struct MediaInfo"},
      {R"({} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto info = parse_media_info(c.json);
    ASSERT_FALSE(info) << c.json;
    // rfind with position 0 can match only at the very start, so this is a prefix test; the
    // position text that follows is checked separately below.
    EXPECT_EQ(info.error().rfind(c.starts_with, 0), 0u) << c.json << " gave " << info.error();
    EXPECT_NE(info.error().find(" at line "), std::string::npos) << info.error();
  }
  auto empty = parse_media_info("");
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().find("EOF while parsing a value"), std::string::npos) << empty.error();
}

TEST(StreamInfoTest, FrameRateAndDuration) {
  struct Case {
    std::optional<std::string> avg, r;
    std::optional<double> fps;
  };
  // The average rate wins when it is usable, otherwise the r rate is tried: "0/0" with "25/1"
  // gives 25. A rate needs its slash, so "30" alone gives none, and a negative one is refused. The
  // parts may be decimals: "60/1.0" gives 60.
  const Case cases[] = {
      {"30000/1001", "30/1", 30000.0 / 1001.0}, {"0/0", "25/1", 25.0},        {"0/0", "0/0", std::nullopt},
      {"30", std::nullopt, std::nullopt},       {std::nullopt, "24/1", 24.0}, {"-30/1", "x/1", std::nullopt},
      {"60/1.0", std::nullopt, 60.0},
  };
  for (const auto& c : cases) {
    StreamInfo s;
    s.avg_frame_rate = c.avg;
    s.r_frame_rate = c.r;
    EXPECT_EQ(s.frame_rate(), c.fps) << c.avg.value_or("-") << " " << c.r.value_or("-");
  }

  MediaInfo info;
  info.format = FormatInfo{"12.500000", std::nullopt};
  EXPECT_DOUBLE_EQ(*info.duration_ms(), 12500.0);
  StreamInfo with_length;
  with_length.duration = "3.0";
  info.streams = {with_length};
  // A format duration that is present but not a number blocks the fallback. Only a missing
  // duration or a missing format lets the 3.0 s of the stream count, giving 3000 ms below.
  info.format = FormatInfo{"N/A", std::nullopt};
  EXPECT_EQ(info.duration_ms(), std::nullopt);  // no fallback to the streams
  info.format.reset();
  EXPECT_DOUBLE_EQ(*info.duration_ms(), 3000.0);

  StreamInfo v1, v2;
  v1.index = 0;
  v1.codec_type = "video";
  v2.index = 1;
  v2.codec_type = "video";
  // With two video streams the earlier one must win, and the type is matched case-sensitively.
  info.streams = {v1, v2};
  ASSERT_NE(info.first_stream("video"), nullptr);
  EXPECT_EQ(info.first_stream("video")->index, 0u);
  EXPECT_EQ(info.first_stream("Video"), nullptr);
}

class ProbeMediaTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each one gets its own folder and file
  // names such as clip.mp4 can repeat between tests.
  TempDir dir;
};

TEST_F(ProbeMediaTest, GeneratedClips) {
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=2", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-c:v", "libx264",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", (dir / "av.mp4").string()}));
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=80x60:r=30:d=1", "-c:v", "libvpx-vp9", "-deadline",
                      "realtime", "-cpu-used", "8", (dir / "clip.webm").string()}));
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=30:d=1", "-c:v", "libx264", "-pix_fmt",
                      "yuv420p", (dir / "silent.mp4").string()}));

  auto av = probe_media(dir / "av.mp4");
  ASSERT_TRUE(av) << av.error().to_string();
  ASSERT_EQ(av->streams.size(), 2u);
  const StreamInfo* video = av->first_stream("video");
  const StreamInfo* audio = av->first_stream("audio");
  ASSERT_TRUE(video && audio);
  EXPECT_EQ(video->codec_name, "h264");
  EXPECT_EQ(video->width, 64u);
  EXPECT_EQ(video->height, 48u);
  EXPECT_DOUBLE_EQ(*video->frame_rate(), 25.0);
  EXPECT_EQ(video->rotation, std::nullopt);
  EXPECT_EQ(video->pix_fmt, "yuv420p");
  EXPECT_EQ(audio->codec_name, "aac");
  EXPECT_EQ(audio->sample_rate, "48000");
  EXPECT_EQ(audio->channels, 2u);
  // The tolerance leaves room for whole audio frames: an AAC frame of 1024 samples at 48 kHz lasts
  // about 21.3 ms, so the sound need not end exactly at 2000 ms.
  EXPECT_NEAR(*av->duration_ms(), 2000.0, 60.0);
  // ffprobe names the MP4 demuxer by a list of formats, so only a part of it is looked for.
  EXPECT_NE(av->format->format_name->find("mp4"), std::string::npos);

  auto webm = probe_media(dir / "clip.webm");
  ASSERT_TRUE(webm) << webm.error().to_string();
  EXPECT_EQ(webm->first_stream("video")->codec_name, "vp9");
  EXPECT_EQ(webm->first_stream("video")->width, 80u);
  EXPECT_DOUBLE_EQ(*webm->first_stream("video")->frame_rate(), 30.0);
  EXPECT_EQ(webm->format->format_name, "matroska,webm");
  EXPECT_NEAR(*webm->duration_ms(), 1000.0, 40.0);

  auto silent = probe_media(dir / "silent.mp4");
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->streams.size(), 1u);
  EXPECT_EQ(silent->first_stream("audio"), nullptr);
}

TEST_F(ProbeMediaTest, RotatedClipReportsItsTurn) {
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=30:d=1", "-c:v", "libx264", "-pix_fmt",
                      "yuv420p", (dir / "plain.mp4").string()}));
  // The streams are copied, not encoded again, so only the rotation mark changes and the coded
  // size stays 64x48.
  ASSERT_TRUE(ffmpeg({"-i", (dir / "plain.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                      (dir / "rotated.mp4").string()}));
  auto info = probe_media(dir / "rotated.mp4");
  ASSERT_TRUE(info) << info.error().to_string();
  const StreamInfo* v = info->first_stream("video");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->width, 64u);  // as coded
  EXPECT_EQ(v->height, 48u);
  ASSERT_TRUE(v->rotation);
  // The sign depends on whether the turn is reported as a tag or as a display matrix, so only its
  // size is checked.
  EXPECT_EQ(std::abs(*v->rotation), 90);
  EXPECT_TRUE(v->quarter_turned());
}

TEST_F(ProbeMediaTest, DamagedAndMissingFilesGiveFfprobesText) {
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=30:d=1", "-c:v", "libx264", "-pix_fmt",
                      "yuv420p", (dir / "clip.mp4").string()}));
  // The muxer writes the index last unless asked for faststart; with that option the cut would
  // leave the index in place and the probe might succeed.
  fs::resize_file(dir / "clip.mp4", fs::file_size(dir / "clip.mp4") / 2);  // the index at the end is gone

  auto damaged = probe_media(dir / "clip.mp4");
  ASSERT_FALSE(damaged);
  const auto* failed = damaged.error().get_if<MediaError::FfmpegFailed>();
  ASSERT_NE(failed, nullptr) << damaged.error().debug_string();
  EXPECT_EQ(failed->status, "exit code: 1");
  EXPECT_NE(failed->stderr_text.find("Invalid data found when processing input"), std::string::npos)
      << failed->stderr_text;

  auto missing = probe_media(dir / "missing.mp4");
  ASSERT_FALSE(missing);
  failed = missing.error().get_if<MediaError::FfmpegFailed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->status, "exit code: 1");
  // The whole text is compared, including the path as passed and the final newline, so the error
  // output must arrive untrimmed and with nothing added.
  EXPECT_EQ(failed->stderr_text, (dir / "missing.mp4").string() + ": No such file or directory\n");
}

TEST_F(ProbeMediaTest, NamesThatLookLikeOptionsOrProtocolsAreLocalFiles) {
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=30:d=1", "-c:v", "libx264", "-pix_fmt",
                      "yuv420p", (dir / "clip.mp4").string()}));
  // The names must be relative, because an absolute path begins with a slash and would hide the
  // prefix under test. The working directory belongs to the whole process, so it is put back at
  // the end; the loop uses EXPECT, which does not leave the test early.
  auto old = fs::current_path();
  fs::current_path(dir.path());
  // Taken literally, each is an existing copy of the clip. Taken otherwise, the first would be an
  // option and the rest protocol URLs; "concat:missing.mp4" would then look for a file that does
  // not exist.
  for (const char* name : {"-clip.mp4", "http:clip.mp4", "concat:missing.mp4", "data:clip.mp4"}) {
    fs::copy_file("clip.mp4", name);
    auto info = probe_media(name);
    EXPECT_TRUE(info) << name << ": " << info.error().to_string();
  }
  fs::current_path(old);
}

}  // namespace
}  // namespace cw::media
