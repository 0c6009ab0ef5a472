/*
 * Tests the video writer on two levels. The first tests compare the ffmpeg argument list, the
 * audio filter graph and the chapter text with expected strings, without starting an encode. The
 * VideoWriterTest cases then run ffmpeg for real: they open a writer, pipe raw frames into it, and
 * finish, abort or drop it, after which the file is probed or decoded again. Frames carry their
 * index as a colour, so order can be checked after lossy encoding. A writer is moved into the call
 * that ends it, so whatever a test needs from it is read before that.
 */
#include "cw/media/writer.hpp"

#include <cmath>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cw/core/threads.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/probe.hpp"
#include "cw/media/reader.hpp"
#include "cw/testing/affinity.hpp"
#include "fixtures.hpp"

namespace cw::media {
namespace {

namespace fs = std::filesystem;
using testing::ffmpeg;
using testing::TempDir;
using Args = std::vector<std::string>;

// x264's threads on the CPUs this test may use (EncoderThreadsFollowTheUsableCpus).
const std::string kThreads = std::to_string(x264_threads(usable_cpus()));

// Builds the argument list for a fixed output path. A failure is recorded but an empty list is
// still returned, so the calling test goes on and its comparison fails too. The default support
// selects the software encoders.
Args args_of(const WriterOptions& o, const std::optional<fs::path>& chapters = std::nullopt,
             const EncoderSupport& support = {}) {
  auto a = video_writer_args("/out/video.mp4", o, chapters, support);
  EXPECT_TRUE(a) << a.error().to_string();
  return a.value_or(Args{});
}

// The arguments between two markers, `from` included, `to` excluded.
Args slice(const Args& a, const std::string& from, const std::string& to) {
  // Both markers are matched at their first place, `to` only from `from` onwards. A missing `from`
  // gives an empty list, and a missing `to` gives everything up to the end, so a wrong order of
  // arguments shows up as a slice that is too long.
  auto b = std::find(a.begin(), a.end(), from);
  auto e = std::find(b, a.end(), to);
  return Args(b, e);
}

// H.264 takes 4:2:0, which the writer converts itself.
const Args raw_input = {"-y",          "-f",    "rawvideo",   "-pix_fmt", "yuv420p",
                        "-video_size", "16x16", "-framerate", "30",       "-protocol_whitelist",
                        "pipe",        "-i",    "pipe:0"};
// EncodersByCodecAndQuality cuts this many arguments off each H.264 encoder, so the tail has to
// stay the last thing before "-map".
const Args x264_tail = {"-pix_fmt", "yuv420p",          "-movflags", "+faststart", "-colorspace",
                        "bt709",    "-color_primaries", "bt709",     "-color_trc", "bt709"};

Args joined(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(VideoWriterArgsTest, VideoOnly) {
  // The frames, an empty input that only gives the frame pipe its own reading
  // thread in ffmpeg, and the encoder; no sound.
  WriterOptions o{.fps = 30, .quality = 0.7, .width = 16, .height = 16};
  // The whole list is compared, so the order is fixed as well: ffmpeg applies options to the input
  // or output that follows them. The frames are input 0, and only they are mapped; the empty input
  // stays unused in the output.
  EXPECT_EQ(args_of(o), joined({raw_input,
                                {"-f", "lavfi", "-i", "anullsrc=d=0"},
                                {"-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-crf", "24",
                                 "-threads", kThreads, "-rc-lookahead", "20"},
                                x264_tail,
                                {"-map", "0:v", "/out/video.mp4"}}));
}

// Inputs are numbered in the order they are given: the frames are 0, the two sounds 1 and 2, and
// the chapters file 3, which is the number "-map_chapters" has to name.
TEST(VideoWriterArgsTest, TwoAudioInputsAndChapters) {
  WriterOptions o{
      .duration_ms = 2500,
      .audio_inputs = {EncoderAudioInput{.start_ms = 1500, .end_ms = 4000, .path = "/a/voice.wav"},
                       EncoderAudioInput{.path = "/a/music.mp3", .volume = 0.5, .looped = true}},
      .chapters = {{0, "A"}},
      .fps = 29.97,
      .quality = 1,
      .width = 16,
      .height = 16,
      .bgra = true};
  Args a = args_of(o, fs::path("/tmp/ch.txt"));
  // Times in milliseconds become seconds with three decimals, 1500 to "1.500". "-ss" and "-to"
  // stand before their "-i" and so trim that input, not the output. The frames are BGRA here, yet
  // the pipe is declared as yuv420p because the writer has converted them by then.
  EXPECT_EQ(slice(a, "-y", "-stream_loop"), (Args{"-y",          "-f",
                                                  "rawvideo",    "-pix_fmt",
                                                  "yuv420p",     "-video_size",
                                                  "16x16",       "-framerate",
                                                  "29.97",       "-protocol_whitelist",
                                                  "pipe",        "-i",
                                                  "pipe:0",      "-ss",
                                                  "1.500",       "-to",
                                                  "4.000",       "-protocol_whitelist",
                                                  "file",        "-i",
                                                  "/a/voice.wav"}));
  // "-stream_loop" has to come before the "-i" it repeats. The second sound has no start or end,
  // so no "-ss" or "-to" appears. The chapters file follows the sounds, which keeps their input
  // numbers in step with the filter graph.
  EXPECT_EQ(slice(a, "-stream_loop", "-filter_complex"),
            (Args{"-stream_loop", "-1", "-protocol_whitelist", "file", "-i", "/a/music.mp3", "-f",
                  "ffmetadata", "-protocol_whitelist", "file", "-i", "/tmp/ch.txt"}));
  // With sound, the mappings and the audio encoder come before "-c:v"; without sound "-map"
  // follows the video encoder, as in VideoOnly. Slices that end at "-map" therefore only suit
  // writers without audio. "[aout]" is the label audio_filter_graph gives its mix.
  EXPECT_EQ(slice(a, "-map", "-c:v"),
            (Args{"-map", "0:v", "-map", "[aout]", "-map_chapters", "3", "-c:a", "aac", "-b:a", "192k"}));
  EXPECT_EQ(slice(a, "-crf", "-pix_fmt"), (Args{"-crf", "14", "-threads", kThreads, "-rc-lookahead", "20"}));
  // As an output option right before the path, "-t" limits the finished file, which matters here
  // because the looped music has no end of its own.
  EXPECT_EQ(Args(a.end() - 3, a.end()), (Args{"-t", "2.500", "/out/video.mp4"}));
}

TEST(VideoWriterArgsTest, EncoderThreadsFollowTheUsableCpus) {
  // The pairs fit one and a half threads per CPU, rounded down, with at least 1 and at most 6: 3
  // CPUs give 4.5 and so 4, while 15 would give 22 and is held at 6. A count of 0 still yields one
  // thread.
  const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {2, 3}, {3, 4}, {4, 6}, {15, 6}, {64, 6}};
  for (const auto& [cpus, threads] : cases) EXPECT_EQ(x264_threads(cpus), threads) << cpus;
  WriterOptions o{.fps = 30, .quality = 0.7, .width = 16, .height = 16};
  {
    // The narrowing lasts for this block only. The arguments must follow the CPU count at the time
    // of the call: 2 CPUs give 3 threads inside, and after the block the value is again kThreads,
    // which was worked out before any test ran.
    cw::testing::NarrowedAffinity narrowed(2);
    ASSERT_EQ(narrowed.cpus(), 2u) << "the test needs two CPUs";
    ASSERT_EQ(usable_cpus(), 2u);
    EXPECT_EQ(slice(args_of(o), "-threads", "-rc-lookahead"), (Args{"-threads", "3"}));
  }
  EXPECT_EQ(slice(args_of(o), "-threads", "-rc-lookahead"), (Args{"-threads", kThreads}));
}

TEST(VideoWriterArgsTest, ChaptersWithoutAudioStandBeforeTheDuration) {
  WriterOptions o{.duration_ms = 1000, .chapters = {{0, "A"}}, .width = 16, .height = 16};
  Args a = args_of(o, fs::path("/tmp/ch.txt"));
  // With no sound the chapters file directly follows the frames as input 1, so its number depends
  // on the count of audio inputs and cannot be fixed.
  EXPECT_EQ(Args(a.end() - 7, a.end()),
            (Args{"-map", "0:v", "-map_chapters", "1", "-t", "1.000", "/out/video.mp4"}));
  EXPECT_EQ(std::count(a.begin(), a.end(), "-c:a"), 0);
}

TEST(VideoWriterArgsTest, EncodersByCodecAndQuality) {
  struct Case {
    VideoCodec codec;
    double quality;
    std::uint32_t width, height;
    double fps;
    EncoderSupport support;
    Args encoder;  // from "-c:v" on, before the output
  };
  // With all flags set the VideoToolbox encoders are expected; the cases with an empty support
  // expect the software ones.
  const EncoderSupport apple{true, true, true};
  // For libx264 the quality picks a step, and the lower bound belongs to the step: 0.35 still
  // gives crf 30, 0.349 gives 42. NaN lands on the lowest step. The hardware encoders get a
  // bitrate from the pixel rate instead: 1920 x 1080 x 30 is 62,208,000 pixels a second, which at
  // 0.05 bits each is 3110k for H.264 at 0.7 and at 0.3 bits is 18662k for HEVC at 0.9. A 16x16
  // clip would come out near zero and gets 500k. A quality of 3 ends at crf 0, not below.
  const Case cases[] = {
      {VideoCodec::H264,
       0.9,
       16,
       16,
       1,
       {},
       {"-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-crf", "14", "-threads", kThreads,
        "-rc-lookahead", "20"}},
      {VideoCodec::H264,
       0.6,
       16,
       16,
       1,
       {},
       {"-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-crf", "24", "-threads", kThreads,
        "-rc-lookahead", "20"}},
      {VideoCodec::H264,
       0.35,
       16,
       16,
       1,
       {},
       {"-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-crf", "30", "-threads", kThreads,
        "-rc-lookahead", "20"}},
      {VideoCodec::H264,
       0.349,
       16,
       16,
       1,
       {},
       {"-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-crf", "42", "-threads", kThreads,
        "-rc-lookahead", "20"}},
      {VideoCodec::H264,
       NAN,
       16,
       16,
       1,
       {},
       {"-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-crf", "42", "-threads", kThreads,
        "-rc-lookahead", "20"}},
      {VideoCodec::H264,
       0.7,
       16,
       16,
       1,
       apple,
       {"-c:v", "h264_videotoolbox", "-profile:v", "high", "-allow_sw", "1", "-b:v", "500k", "-maxrate",
        "1000k"}},
      {VideoCodec::H264,
       0.7,
       1920,
       1080,
       30,
       apple,
       {"-c:v", "h264_videotoolbox", "-profile:v", "high", "-allow_sw", "1", "-b:v", "3110k", "-maxrate",
        "6220k"}},
      {VideoCodec::Hevc,
       0.7,
       16,
       16,
       1,
       {},
       {"-c:v", "libx265", "-tag:v", "hvc1", "-crf", "24", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}},
      {VideoCodec::Hevc,
       3,
       16,
       16,
       1,
       {},
       {"-c:v", "libx265", "-tag:v", "hvc1", "-crf", "0", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}},
      {VideoCodec::Hevc,
       0.9,
       1920,
       1080,
       30,
       apple,
       {"-c:v", "hevc_videotoolbox", "-tag:v", "hvc1", "-allow_sw", "1", "-b:v", "18662k", "-pix_fmt",
        "yuv420p", "-movflags", "+faststart"}},
      {VideoCodec::ProRes,
       0.7,
       16,
       16,
       1,
       {},
       {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"}},
      {VideoCodec::ProRes,
       0.7,
       16,
       16,
       1,
       apple,
       {"-c:v", "prores_videotoolbox", "-profile:v", "4444", "-pix_fmt", "bgra"}},
      {VideoCodec::WebM,
       0.7,
       16,
       16,
       1,
       {},
       {"-c:v", "libvpx-vp9", "-b:v", "0", "-row-mt", "1", "-pix_fmt", "yuv420p", "-crf", "26"}},
      {VideoCodec::WebM,
       3,
       16,
       16,
       1,
       {},
       {"-c:v", "libvpx-vp9", "-b:v", "0", "-row-mt", "1", "-pix_fmt", "yuv420p", "-crf", "0"}},
  };
  for (const auto& c : cases) {
    WriterOptions o{
        .fps = c.fps, .quality = c.quality, .width = c.width, .height = c.height, .codec = c.codec};
    Args a = args_of(o, std::nullopt, c.support);
    Args encoder = slice(a, "-c:v", "-map");
    // The colour arguments are the same in each H.264 case, so they are cut off before comparing;
    // VideoOnly checks what they say.
    if (c.codec == VideoCodec::H264) encoder.resize(encoder.size() - x264_tail.size());
    EXPECT_EQ(encoder, c.encoder) << int(c.codec) << " q " << c.quality;
  }
  // ffmpeg converts the RGB frames for the encoders that do not take 4:2:0.
  for (auto [codec, bgra, piped] :
       {std::tuple{VideoCodec::ProRes, true, "bgra"}, std::tuple{VideoCodec::Gif, false, "rgba"},
        std::tuple{VideoCodec::WebM, true, "yuv420p"}, std::tuple{VideoCodec::Hevc, false, "yuv420p"}}) {
    WriterOptions o{.width = 16, .height = 16, .bgra = bgra, .codec = codec};
    // The first "-pix_fmt" describes the piped frames, a later one the encoded picture. Where the
    // writer converts, the pipe is yuv420p whatever the byte order; otherwise the order of the
    // caller's bytes has to be named.
    EXPECT_EQ(slice(args_of(o), "-pix_fmt", "-video_size"), (Args{"-pix_fmt", piped})) << int(codec);
  }
  WriterOptions gif{.width = 16, .height = 16, .codec = VideoCodec::Gif};
  // The stream is split because the palette is made from one copy and applied to the other, which
  // gives a fitted palette in a single run. "-loop 0" makes the picture repeat without end.
  EXPECT_EQ(
      slice(args_of(gif), "-vf", "-map"),
      (Args{"-vf",
            "split[s0][s1];[s0]palettegen=stats_mode=diff[p];[s1][p]paletteuse=dither=bayer:bayer_scale=5:"
            "diff_mode=rectangle",
            "-loop", "0"}));
  WriterOptions webm{.audio_inputs = {EncoderAudioInput{.path = "/a.wav"}},
                     .width = 16,
                     .height = 16,
                     .codec = VideoCodec::WebM};
  // WebM does not take AAC, so the audio codec changes with the container, here to Opus.
  EXPECT_EQ(slice(args_of(webm), "-c:a", "-c:v"), (Args{"-c:a", "libopus", "-b:a", "160k"}));
}

TEST(AudioFilterGraphTest, ChainsPerInput) {
  // ffmpeg's inputs start at 1 for sound, since 0 is the frames, but the labels start at 0:
  // "[1:a]" ends in "[a0]". The delay is given once for each of the two stereo channels, and
  // normalize=0 keeps amix from turning the inputs down as their number grows.
  EXPECT_EQ(audio_filter_graph({EncoderAudioInput{.path = "/a.wav"}}, 48000),
            "[1:a]aresample=48000,aformat=channel_layouts=stereo,volume=1.0000,adelay=0|0[a0];"
            "[a0]amix=inputs=1:normalize=0:dropout_transition=0[aout]");
  struct Case {
    EncoderAudioInput input;
    const char* chain;
  };
  // Slow tempos are reached by a chain of atempo=0.5 with the rest in the last step: 0.2 is 0.5 x
  // 0.5 x 0.8. Tempo 0 is treated as 0.01, which is six halvings times 0.64, and NaN ends on the
  // same last step. Delays are rounded to whole milliseconds, 1234.5 to 1235, and a negative or
  // NaN delay is 0. An input's own filter runs before the resampling.
  const Case cases[] = {
      {{.path = "/a", .tempo = 0.2},
       "aformat=channel_layouts=stereo,atempo=0.5,atempo=0.5,atempo=0.8000,volume="},
      {{.path = "/a", .tempo = 0.25}, "aformat=channel_layouts=stereo,atempo=0.5,atempo=0.5000,volume="},
      {{.path = "/a", .tempo = 1.5}, "aformat=channel_layouts=stereo,atempo=1.5000,volume="},
      {{.path = "/a", .tempo = 3}, "aformat=channel_layouts=stereo,atempo=3.0000,volume="},
      {{.path = "/a", .tempo = 0},
       "aformat=channel_layouts=stereo,atempo=0.5,atempo=0.5,atempo=0.5,atempo=0.5,"
       "atempo=0.5,atempo=0.5,atempo=0.6400,volume="},
      {{.path = "/a", .tempo = NAN}, "atempo=0.6400,volume="},
      {{.path = "/a", .delay_ms = -5}, "adelay=0|0[a0]"},
      {{.path = "/a", .delay_ms = 1234.5}, "adelay=1235|1235[a0]"},
      {{.path = "/a", .delay_ms = NAN}, "adelay=0|0[a0]"},
      {{.path = "/a", .filter = "highpass=f=80", .volume = 0.25}, "[1:a]highpass=f=80,aresample=48000,"},
      {{.path = "/a", .volume = 0.25}, "volume=0.2500,"},
  };
  for (const auto& c : cases) {
    std::string graph = audio_filter_graph({c.input}, 48000);
    // Only a part of the graph is searched for. The tempo chains that begin at aformat and run up
    // to "volume=" leave no room for a further atempo step on either side.
    EXPECT_NE(graph.find(c.chain), std::string::npos) << graph;
  }
  std::string two = audio_filter_graph({{.path = "/a"}, {.path = "/b"}}, 44100);
  EXPECT_NE(two.find("[a1];[a0][a1]amix=inputs=2:"), std::string::npos) << two;
  EXPECT_EQ(two.rfind("[2:a]aresample=44100,", std::string::npos) != std::string::npos, true);
}

TEST(ChaptersFileTest, MetadataText) {
  EXPECT_EQ(ffmetadata_chapters({}, 1000), ";FFMETADATA1\n");
  EXPECT_EQ(ffmetadata_chapters({{0, "Intro; part=1"}, {5000.4, "Two #2 \\ end\nx"}}, 6000),
            ";FFMETADATA1\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=5000\ntitle=Intro\\; part\\=1\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=6000\ntitle=Two \\#2 \\\\ end\\\nx\n");
  // Same start: the first still lasts 1 ms; a start that is not a number is 0.
  EXPECT_EQ(ffmetadata_chapters({{100, "a"}, {100, "b"}}, 100),
            ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=100\nEND=101\ntitle=a\n"
            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=100\nEND=101\ntitle=b\n");
  EXPECT_EQ(ffmetadata_chapters({{NAN, "a"}}, 500),
            ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=a\n");

  WriterOptions o{.chapters = {{0, "a"}, {5000, "b"}}};
  // Without a duration the last chapter is given one second: 5000 + 1000 is 6000. A set duration
  // replaces that, as the next check shows.
  EXPECT_EQ(chapters_end_ms(o), 6000);
  o.duration_ms = 7500;
  EXPECT_EQ(chapters_end_ms(o), 7500);
}

// The pixel format of the frames piped to ffmpeg (its first -pix_fmt).
std::string piped_format(pid_t pid) {
  // Reads the command line of the running process, so it has to be called while the writer is
  // still open. No "-pix_fmt", or one with nothing after it, gives an empty string.
  auto args = testing::command_line_of(pid);
  auto first = std::find(args.begin(), args.end(), "-pix_fmt");
  return first == args.end() || first + 1 == args.end() ? std::string() : *(first + 1);
}

// A frame whose colour codes its index, as the indexed clip fixture does.
std::vector<std::uint8_t> indexed_frame(int n, std::uint32_t w, std::uint32_t h) {
  // Red counts n % 8 and green n / 8, in steps of 32 from 16, so encoding losses of a few levels
  // do not change the index. Frame 59 gets red 16 + 32 * 3 = 112 and green 16 + 32 * 7 = 240. Only
  // 0 to 63 are distinct: at 64 the green value passes 255 and wraps to that of frame 0.
  std::vector<std::uint8_t> f(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < f.size(); i += 4) {
    f[i] = static_cast<std::uint8_t>(16 + 32 * (n % 8));
    f[i + 1] = static_cast<std::uint8_t>(16 + 32 * (n / 8));
    f[i + 2] = 128;
    f[i + 3] = 255;
  }
  return f;
}

// GoogleTest builds a new fixture for each test, so each gets a directory object of its own and
// the tests can reuse names such as out.mp4.
class VideoWriterTest : public ::testing::Test {
 protected:
  TempDir dir;
};

// Runs sound, chapters and pictures through one file. Tone b lasts 2 s and plays at double tempo,
// so it fills the first second; tone a lasts 1 s and is delayed by 1 s, so it fills the second.
// Their sample rates differ, which makes the graph resample one of them.
TEST_F(VideoWriterTest, FramesTonesAndChaptersMakeTheFile) {
  ASSERT_TRUE(ffmpeg(
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", (dir / "a.wav").string()}));
  ASSERT_TRUE(ffmpeg(
      {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=2", (dir / "b.wav").string()}));
  // The titles hold each of the characters that the chapters file has to escape, apart from the
  // newline.
  const std::string intro = "Intro; part=1";
  const std::string main = "Main #2 = \\ end";
  WriterOptions o{.duration_ms = 2000,
                  .audio_inputs = {EncoderAudioInput{.path = dir / "a.wav", .volume = 2.0, .delay_ms = 1000},
                                   EncoderAudioInput{.path = dir / "b.wav", .volume = 2.0, .tempo = 2.0}},
                  .chapters = {{0, intro}, {1000, main}},
                  .fps = 30,
                  .quality = 0.95,
                  .width = 128,
                  .height = 72};
  auto w = open_video_writer(dir / "out.mp4", o);
  ASSERT_TRUE(w) << w.error().to_string();
  ASSERT_TRUE(w->chapters_file());
  // Copied here because the writer is moved from when it is finished, and the path is needed
  // afterwards to see that the file is gone.
  fs::path chapters = *w->chapters_file();
  EXPECT_TRUE(fs::exists(chapters));
  EXPECT_EQ(chapters.parent_path(), fs::temp_directory_path());
  EXPECT_EQ(chapters.filename().string().rfind("cw-chapters-", 0), 0u);
  // 60 frames at 30 a second are exactly the 2000 ms asked for, and they stay within the 64
  // indices the colours can tell apart.
  for (int n = 0; n < 60; ++n) {
    auto frame = indexed_frame(n, 128, 72);
    auto r = write_video_frame(*w, std::span<const std::uint8_t>(frame));
    ASSERT_TRUE(r) << r.error().to_string();
  }
  auto out = finish_video_writer(std::move(*w));
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(*out, dir / "out.mp4");
  EXPECT_FALSE(fs::exists(chapters));

  auto probe = testing::ffprobe_json(*out, {"-show_streams", "-show_format", "-show_chapters"});
  ASSERT_TRUE(probe) << probe.error();
  // Video, sound, and the container's chapter track.
  const auto& streams = probe->get("streams")->as_array();
  ASSERT_EQ(streams.size(), 3u);
  EXPECT_EQ(streams[2].get("codec_type")->as_string(), "data");
  EXPECT_EQ(streams[0].get("codec_name")->as_string(), "h264");
  EXPECT_EQ(streams[0].get("width")->as_uint(), 128u);
  EXPECT_EQ(streams[0].get("pix_fmt")->as_string(), "yuv420p");
  EXPECT_EQ(streams[1].get("codec_name")->as_string(), "aac");
  EXPECT_EQ(streams[1].get("channels")->as_uint(), 2u);
  EXPECT_EQ(streams[1].get("sample_rate")->as_string(), "48000");
  double duration = std::stod(probe->get("format")->get("duration")->as_string());
  EXPECT_NEAR(duration, 2.0, 0.1);
  const auto& ch = probe->get("chapters")->as_array();
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[0].get("tags")->get("title")->as_string(), intro);
  EXPECT_EQ(ch[1].get("tags")->get("title")->as_string(), main);
  EXPECT_EQ(ch[1].get("start_time")->as_string(), "1.000000");
  // The last chapter has no successor, so its end comes from the duration of 2000 ms.
  EXPECT_EQ(ch[1].get("end_time")->as_string(), "2.000000");

  // The pictures come back in order.
  auto reader = open_frame_reader(*out, Origin::Imported, ReaderOptions{.fps = 30});
  ASSERT_TRUE(reader);
  for (int n = 0; n < 60; ++n) {
    auto f = read_video_frame(*reader);
    ASSERT_TRUE(f && *f) << n;
    // One pixel from the middle, row 36 and column 64 of 128, at four bytes each. The frame is a
    // single colour, so its place matters little.
    auto px = (*f)->bytes().subspan((36 * 128 + 64) * 4, 4);
    EXPECT_EQ(testing::frame_index_of(px[0], px[1]), n);
  }

  // The 1000 Hz tone, sped up, fills the first second; the 440 Hz tone starts at 1 s.
  auto pcm = extract_pcm(*out, Origin::Imported, 48000, 1);
  ASSERT_TRUE(pcm) << pcm.error().to_string();
  auto window = [&](double from_s, double to_s) {
    return pcm->samples().subspan(std::size_t(from_s * 48000), std::size_t((to_s - from_s) * 48000));
  };
  // Each window stays 0.1 s away from the change at 1 s and from the ends, where both tones or
  // neither could be heard.
  auto first = window(0.1, 0.9), second = window(1.1, 1.9);
  EXPECT_GT(testing::tone_power(first, 48000, 1000), 100 * testing::tone_power(first, 48000, 440));
  EXPECT_GT(testing::tone_power(second, 48000, 440), 100 * testing::tone_power(second, 48000, 1000));
  // The ratios above would also hold for two nearly silent tones, so the level itself needs a
  // lower limit.
  EXPECT_GT(testing::tone_power(second, 48000, 440), 0.001);
}

// The writer converts to 4:2:0 itself where the encoder takes it; the
// encoded pictures must be those ffmpeg makes when it converts the same RGB
// frames with the writer's settings (the reference below), for each such
// encoder, both byte orders, and an odd size where the encoder allows one.
TEST_F(VideoWriterTest, OwnConversionEncodesWhatFfmpegsWould) {
  struct Case {
    VideoCodec codec;
    std::uint32_t width, height;
    bool bgra;
    const char* file;
    std::vector<std::string> conversion;  // what ffmpeg was asked for
  };
  // The H.264 file is tagged bt709, so the reference has to be told that matrix and range; the
  // other two rely on ffmpeg's default conversion. 45 x 31 covers a last column and row without a
  // partner for the shared colour samples.
  const Case cases[] = {
      {VideoCodec::H264, 96, 64, false, "h264.mp4", {"-vf", "scale=out_color_matrix=bt709:out_range=tv"}},
      {VideoCodec::WebM, 45, 31, true, "vp9.webm", {}},
      {VideoCodec::Hevc, 64, 48, false, "hevc.mp4", {}},
  };
  for (const auto& c : cases) {
    WriterOptions o{
        .fps = 10, .quality = 0.7, .width = c.width, .height = c.height, .bgra = c.bgra, .codec = c.codec};
    auto w = open_video_writer(dir / c.file, o);
    ASSERT_TRUE(w) << w.error().to_string();
    EXPECT_EQ(piped_format(w->pid()), "yuv420p");
    std::string raw;
    for (int n = 0; n < 8; ++n) {
      std::vector<std::uint8_t> f(std::size_t{c.width} * c.height * 4);
      // The bytes vary with position, row and frame, and the second byte of each pixel is also
      // mixed with the frame number, so swapped channels or shifted rows change the result. For
      // frame 2, byte 5 is 35 + 62 = 97, and 97 ^ 2 is 99.
      for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<std::uint8_t>((i * 7 + n * 31 + (i / (c.width * 4)) * 13) ^ (i % 4 == 1 ? n : 0));
      ASSERT_TRUE(write_video_frame(*w, std::span<const std::uint8_t>(f)));
      raw.append(reinterpret_cast<const char*>(f.data()), f.size());
    }
    ASSERT_TRUE(finish_video_writer(std::move(*w)));

    fs::path raw_file = dir / "frames.raw";
    std::ofstream(raw_file, std::ios::binary).write(raw.data(), static_cast<std::streamsize>(raw.size()));
    // Built with this machine's own encoder support, so that the reference uses an encoder
    // available here. The output path only fills its place in the list and is dropped by the slice
    // below.
    auto ours_args = video_writer_args(dir / "reference", o, std::nullopt, EncoderSupport::query());
    ASSERT_TRUE(ours_args);
    Args reference = {"-f",          "rawvideo",
                      "-pix_fmt",    c.bgra ? "bgra" : "rgba",
                      "-video_size", fmt::format("{}x{}", c.width, c.height),
                      "-framerate",  "10",
                      "-i",          raw_file.string()};
    // Any conversion filter goes in front of the encoder arguments, which are taken unchanged from
    // the writer's list, so the two files can differ only in who converted the frames.
    reference.insert(reference.end(), c.conversion.begin(), c.conversion.end());
    Args encoder = slice(*ours_args, "-c:v", "-map");
    reference.insert(reference.end(), encoder.begin(), encoder.end());
    reference.push_back((dir / (std::string("reference-") + c.file)).string());
    ASSERT_TRUE(ffmpeg(reference));

    // Both files are decoded to the same decoded.yuv, so the content is returned as a string
    // before the next call overwrites it.
    auto decoded = [&](const fs::path& file) {
      fs::path out = dir / "decoded.yuv";
      EXPECT_TRUE(ffmpeg({"-i", file.string(), "-f", "rawvideo", "-pix_fmt", "yuv420p", out.string()}));
      std::ifstream in(out, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::string ours = decoded(dir / c.file);
    std::string theirs = decoded(reference.back());
    // A frame is one full plane and two colour planes of half the size, rounded up. For 45 x 31
    // that is 1395 + 2 * 23 * 16 = 2131 bytes, and 17,048 for the eight frames. A missing frame is
    // caught here before the contents are compared.
    EXPECT_EQ(ours.size(),
              std::size_t{8} * (c.width * c.height + 2 * ((c.width + 1) / 2) * ((c.height + 1) / 2)))
        << c.file;
    // Compared as a plain condition so that a mismatch does not print the raw video into the test
    // log.
    EXPECT_TRUE(ours == theirs) << c.file;
  }

  // ProRes 4444 and GIF keep ffmpeg's conversion.
  auto prores = open_video_writer(
      dir / "p.mov", WriterOptions{.width = 16, .height = 16, .bgra = true, .codec = VideoCodec::ProRes});
  ASSERT_TRUE(prores);
  EXPECT_EQ(piped_format(prores->pid()), "bgra");
  // No frame was written, so there is nothing to finish; the process was only started to look at
  // its command line.
  abort_video_writer(std::move(*prores));
}

TEST_F(VideoWriterTest, BgraInputKeepsItsColours) {
  WriterOptions o{.fps = 10, .width = 32, .height = 32, .bgra = true};
  auto w = open_video_writer(dir / "red.mp4", o);
  ASSERT_TRUE(w);
  std::vector<std::uint8_t> red(32 * 32 * 4);
  for (std::size_t i = 0; i < red.size(); i += 4) {
    red[i] = 0;
    red[i + 1] = 0;
    // In BGRA the third byte is red. If the order were ignored, the picture would come back blue,
    // with px[0] low and px[2] high.
    red[i + 2] = 255;
    red[i + 3] = 255;
  }
  for (int n = 0; n < 5; ++n) ASSERT_TRUE(write_video_frame(*w, std::span<const std::uint8_t>(red)));
  ASSERT_TRUE(finish_video_writer(std::move(*w)));
  auto r = open_frame_reader(dir / "red.mp4", Origin::Imported, ReaderOptions{.fps = 10});
  ASSERT_TRUE(r);
  auto f = read_video_frame(*r);
  ASSERT_TRUE(f && *f);
  auto px = (*f)->bytes().subspan((16 * 32 + 16) * 4, 4);
  // The reader gives red first. The limits are wide because the colour has gone through 4:2:0 and
  // a lossy encoder.
  EXPECT_GT(px[0], 220);
  EXPECT_LT(px[1], 40);
  EXPECT_LT(px[2], 40);
}

TEST_F(VideoWriterTest, WrongLengthFrameIsRefusedAndTheWriterGoesOn) {
  auto w = open_video_writer(dir / "out.mp4", WriterOptions{.fps = 10, .width = 16, .height = 16});
  ASSERT_TRUE(w);
  auto frame = indexed_frame(0, 16, 16);
  // A frame here is 16 * 16 * 4 = 1024 bytes, so the sizes are 0, 1023 and 1028. The pipe has no
  // frame marks: even a part of a refused frame would shift all that follow, and the count of 5 at
  // the end shows that none got through.
  for (std::size_t size : {std::size_t{0}, frame.size() - 1, frame.size() + 4}) {
    std::vector<std::uint8_t> wrong(size);
    auto r = write_video_frame(*w, std::span<const std::uint8_t>(wrong));
    ASSERT_FALSE(r) << size;
    EXPECT_EQ(r.error(),
              MediaError::probe(fmt::format("frame of {} bytes where {} are needed", size, frame.size())));
  }
  for (int n = 0; n < 5; ++n) ASSERT_TRUE(write_video_frame(*w, std::span<const std::uint8_t>(frame)));
  ASSERT_TRUE(finish_video_writer(std::move(*w)));
  auto info = probe_media(dir / "out.mp4");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->first_stream("video")->nb_frames, "5");
}

// Titles with control characters: ffmpeg reads back exactly the chapters
// given, each title whole (a NUL, which its reader cannot hold, is left out).
TEST_F(VideoWriterTest, ChapterTitlesWithControlCharactersStayWhole) {
  using namespace std::string_literals;
  // Each pair is the title given and the title expected back. The first needs the s suffix, as a
  // plain literal would end at its NUL when turned into a string.
  const std::vector<std::pair<std::string, std::string>> titles = {
      {"nul\0inside"s, "nulinside"},
      {"cr\rand lf\r\nnext", "cr\rand lf\r\nnext"},
      {"\x01ctl\ttab\x1f", "\x01ctl\ttab\x1f"}};
  WriterOptions o{.duration_ms = 3000, .fps = 10, .width = 16, .height = 16};
  for (std::size_t i = 0; i < titles.size(); ++i) o.chapters.push_back({i * 1000.0, titles[i].first});
  auto w = open_video_writer(dir / "titles.mp4", o);
  ASSERT_TRUE(w) << w.error().to_string();
  // 30 frames at 10 a second fill the 3000 ms, so the third chapter, which starts at 2000, still
  // lies over pictures.
  for (int n = 0; n < 30; ++n) {
    auto frame = indexed_frame(n, 16, 16);
    ASSERT_TRUE(write_video_frame(*w, std::span<const std::uint8_t>(frame)));
  }
  auto out = finish_video_writer(std::move(*w));
  ASSERT_TRUE(out) << out.error().to_string();
  auto probe = testing::ffprobe_json(*out, {"-show_chapters"});
  ASSERT_TRUE(probe) << probe.error();
  const auto& ch = probe->get("chapters")->as_array();
  ASSERT_EQ(ch.size(), titles.size());
  for (std::size_t i = 0; i < titles.size(); ++i)
    EXPECT_EQ(ch[i].get("tags")->get("title")->as_string(), titles[i].second) << i;
}

TEST_F(VideoWriterTest, AbortDeletesTheOutputAndChapters) {
  auto w = open_video_writer(dir / "out.mp4",
                             WriterOptions{.chapters = {{0, "a"}}, .fps = 10, .width = 16, .height = 16});
  ASSERT_TRUE(w);
  fs::path chapters = *w->chapters_file();
  auto frame = indexed_frame(0, 16, 16);
  // Frames are written first so that the abort meets an encode already under way and not just an
  // idle process.
  for (int n = 0; n < 20; ++n) ASSERT_TRUE(write_video_frame(*w, std::span<const std::uint8_t>(frame)));
  abort_video_writer(std::move(*w));
  EXPECT_FALSE(fs::exists(dir / "out.mp4"));
  EXPECT_FALSE(fs::exists(chapters));
}

TEST_F(VideoWriterTest, DroppingFinishesTheFileAndRemovesChapters) {
  // Declared outside the block, since the path must outlive the writer, which is destroyed at the
  // closing brace without having been finished.
  fs::path chapters;
  {
    auto w = open_video_writer(dir / "out.mp4",
                               WriterOptions{.chapters = {{0, "a"}}, .fps = 10, .width = 16, .height = 16});
    ASSERT_TRUE(w);
    chapters = *w->chapters_file();
    auto frame = indexed_frame(0, 16, 16);
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(write_video_frame(*w, std::span<const std::uint8_t>(frame)));
  }
  EXPECT_FALSE(fs::exists(chapters));
  auto info = probe_media(dir / "out.mp4");
  ASSERT_TRUE(info) << info.error().to_string();
  // Dropping behaves like finishing and not like aborting: the three frames written are all in a
  // readable file.
  EXPECT_EQ(info->first_stream("video")->nb_frames, "3");
}

TEST_F(VideoWriterTest, GifGetsNoChaptersFile) {
  auto w = open_video_writer(
      dir / "out.gif",
      WriterOptions{.chapters = {{0, "a"}}, .fps = 10, .width = 16, .height = 16, .codec = VideoCodec::Gif});
  ASSERT_TRUE(w);
  // The chapters are left out without an error, so a caller must look at chapters_file() before
  // using its value.
  EXPECT_FALSE(w->chapters_file());
  auto frame = indexed_frame(3, 16, 16);
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(write_video_frame(*w, std::span<const std::uint8_t>(frame)));
  ASSERT_TRUE(finish_video_writer(std::move(*w)));
  auto info = probe_media(dir / "out.gif");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->first_stream("video")->codec_name, "gif");
}

// Writes frames until a write fails, else finishes; gives the error either way.
std::optional<MediaError> first_failure(VideoWriter&& w) {
  auto frame = indexed_frame(0, 16, 16);
  // ffmpeg may take some frames before it gives up, so the failure can show in any write or only
  // at the end. The frames are 16 x 16, and the options passed along must say the same, or the
  // length check would fail first.
  for (int n = 0; n < 1000; ++n) {
    if (auto r = write_video_frame(w, std::span<const std::uint8_t>(frame)); !r) return r.error();
  }
  auto r = finish_video_writer(std::move(w));
  if (r) return std::nullopt;
  return r.error();
}

TEST_F(VideoWriterTest, FfmpegFailingIsAnErrorWithItsText) {
  struct Case {
    const char* what;
    fs::path output;
    WriterOptions options;
    std::string text;
  };
  const Case cases[] = {
      {"missing audio input", dir / "out.mp4",
       WriterOptions{.audio_inputs = {{.path = dir / "missing.wav"}}, .fps = 10, .width = 16, .height = 16},
       (dir / "missing.wav").string() + ": No such file or directory"},
      {"unwritable output", dir / "no-such-folder" / "out.mp4",
       WriterOptions{.fps = 10, .width = 16, .height = 16},
       (dir / "no-such-folder" / "out.mp4").string() + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    auto w = open_video_writer(c.output, c.options);
    // Opening succeeds even though the input or the folder is missing: ffmpeg finds that out only
    // after it has started, so the error arrives with a later call.
    ASSERT_TRUE(w) << c.what;
    auto error = first_failure(std::move(*w));
    ASSERT_TRUE(error) << c.what;
    const auto* failed = error->get_if<MediaError::FfmpegFailed>();
    ASSERT_NE(failed, nullptr) << error->debug_string();
    EXPECT_EQ(failed->status, "exit code: 1") << c.what;
    // Searched for and not compared whole, because ffmpeg may print other lines around the one
    // that names the file.
    EXPECT_NE(failed->stderr_text.find(c.text), std::string::npos) << c.what << ": " << failed->stderr_text;
  }
}

TEST_F(VideoWriterTest, WritingPastTheDurationEndsQuietly) {
  // ffmpeg stops reading once the output has its length; that is success.
  auto w = open_video_writer(dir / "out.mp4",
                             WriterOptions{.duration_ms = 500, .fps = 10, .width = 16, .height = 16});
  ASSERT_TRUE(w);
  auto frame = indexed_frame(0, 16, 16);
  // 500 ms at 10 a second is 5 frames. The other 2995 are far more than a pipe buffer usually
  // holds, about 1.1 MB at 384 bytes a frame, so writes do go on after ffmpeg has stopped reading,
  // and each must still report success.
  for (int n = 0; n < 3000; ++n) {
    auto r = write_video_frame(*w, std::span<const std::uint8_t>(frame));
    ASSERT_TRUE(r) << n << ": " << r.error().to_string();
  }
  auto out = finish_video_writer(std::move(*w));
  ASSERT_TRUE(out) << out.error().to_string();
  auto info = probe_media(*out);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->first_stream("video")->nb_frames, "5");
}

TEST_F(VideoWriterTest, DamagedAudioFloodingErrorsDoesNotHang) {
  // A minute of damaged sound makes some hundred kilobytes of error output
  // while ffmpeg mixes it, more than its error pipe holds.
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60", "-c:a", "mp2",
                      "-f", "mpegts", (dir / "tone.ts").string()}));
  testing::damage_file(dir / "tone.ts", 97);
  WriterOptions o{
      .audio_inputs = {EncoderAudioInput{.path = dir / "tone.ts"}}, .fps = 10, .width = 16, .height = 16};
  auto w = open_video_writer(dir / "out.mp4", o);
  ASSERT_TRUE(w);
  auto frame = indexed_frame(0, 16, 16);
  // Either outcome is accepted, since ffmpeg may give up on damaged sound or get through it. What
  // counts is that the writes and the finish return while the error output is pouring in.
  bool failed = false;
  for (int n = 0; n < 20 && !failed; ++n)
    failed = !write_video_frame(*w, std::span<const std::uint8_t>(frame));
  if (!failed) {
    auto out = finish_video_writer(std::move(*w));
    if (out) {
      EXPECT_TRUE(fs::exists(*out));
    }
  }
}

TEST_F(VideoWriterTest, OutputNamedLikeAnOptionIsAFile) {
  auto old = fs::current_path();
  // The name has to be relative to begin with a dash, because an absolute path starts with a
  // slash. The working directory belongs to the whole process and stays changed until the writer
  // has finished.
  fs::current_path(dir.path());
  auto w = open_video_writer("-y.mp4", WriterOptions{.fps = 10, .width = 16, .height = 16});
  ASSERT_TRUE(w);
  auto frame = indexed_frame(0, 16, 16);
  ASSERT_TRUE(write_video_frame(*w, std::span<const std::uint8_t>(frame)));
  auto out = finish_video_writer(std::move(*w));
  // Put back before the check below, because a failing ASSERT leaves the test at once and later
  // tests would run in this directory.
  fs::current_path(old);
  ASSERT_TRUE(out) << out.error().to_string();
  // The relative name comes back as a full path, so the result stays valid after the working
  // directory has changed.
  EXPECT_EQ(*out, dir / "-y.mp4");
  EXPECT_TRUE(fs::exists(dir / "-y.mp4"));
}

}  // namespace
}  // namespace cw::media
