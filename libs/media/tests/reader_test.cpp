#include "cw/media/reader.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cw/core/threads.hpp"
#include "fixtures.hpp"
#include "segment_feed.hpp"

namespace cw::media {
namespace {

namespace fs = std::filesystem;
using testing::ffmpeg;
using testing::ffmpeg_to_playlist;
using testing::frame_index_of;
using testing::TempDir;

// The frame index coded into the middle pixel.
int index_of(const DecodedFrame& f) {
  auto px = f.bytes().subspan((std::size_t{f.height} / 2 * f.width + f.width / 2) * 4, 4);
  return f.bgra ? frame_index_of(px[2], px[1]) : frame_index_of(px[0], px[1]);
}

std::vector<std::string> args_of(const fs::path& path, const ReaderOptions& o, FrameSize size, double fps,
                                 Origin origin = Origin::Imported) {
  auto a = frame_reader_args(path, origin, o, size, fps);
  EXPECT_TRUE(a);
  return a.value_or(std::vector<std::string>{});
}

TEST(FrameReaderArgsTest, CommandLine) {
  ReaderOptions o;
  EXPECT_EQ(args_of("/v/clip.mp4", o, {1280, 720}, 30),
            (std::vector<std::string>{"-threads", std::to_string(std::min(usable_cpus(), 4u)),
                                      "-protocol_whitelist", "file", "-i", "/v/clip.mp4", "-an", "-sn", "-dn",
                                      "-vf", "fps=30:start_time=0,scale=1280:720:flags=bicubic", "-f",
                                      "rawvideo", "-pix_fmt", "rgba", "-"}));
  o.start_ms = 1500;
  o.bgra = true;
  auto a = args_of("/v/clip.mp4", o, {64, 48}, 29.97);
  EXPECT_EQ(std::vector<std::string>(a.begin() + 2, a.begin() + 5),
            (std::vector<std::string>{"-noaccurate_seek", "-ss", "1.500"}));
  EXPECT_EQ(a[a.size() - 6], "fps=29.97:start_time=0,scale=64:48:flags=bicubic");
  EXPECT_EQ(a[a.size() - 2], "bgra");
  o.start_ms = -5;
  EXPECT_EQ(args_of("/v/clip.mp4", o, {64, 48}, 30).at(2), "-protocol_whitelist");

  // Only the recording's own playlists may name segments of any extension.
  o.start_ms = 0;
  EXPECT_EQ(args_of("/r/channel.m3u8", o, {64, 48}, 30).at(2), "-protocol_whitelist");
  a = args_of("/r/channel.m3u8", o, {64, 48}, 30, Origin::Recording);
  EXPECT_EQ(std::vector<std::string>(a.begin() + 2, a.begin() + 6),
            (std::vector<std::string>{"-allowed_extensions", "ALL", "-protocol_whitelist", "file"}));
  EXPECT_EQ(args_of("/r/channel.M3U8", o, {64, 48}, 30, Origin::Recording).at(2), "-protocol_whitelist");
}

TEST(FrameReaderArgsTest, OutputSize) {
  struct Case {
    FrameSize source;
    std::optional<std::uint32_t> max_width;
    FrameSize out;
  };
  const Case cases[] = {
      {{1920, 1080}, 1281, {1280, 720}},
      {{1920, 1080}, 1920, {1920, 1080}},
      {{1921, 1081}, std::nullopt, {1921, 1081}},
      {{1920, 1080}, 641, {640, 360}},
      {{101, 77}, 51, {50, 38}},
      {{1920, 1080}, 4000, {1920, 1080}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reader_output_size(c.source, c.max_width), c.out)
        << c.source.width << " " << c.max_width.value_or(0);
  }
}

class FrameReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    clip_ = *dir_ / "indexed.mp4";
    ASSERT_TRUE(testing::make_indexed_clip(clip_, 64, 48, 30, 2.0));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
  static fs::path clip_;
};
TempDir* FrameReaderTest::dir_ = nullptr;
fs::path FrameReaderTest::clip_;

// The same with frames decoded ahead on the reader's thread.
TEST_F(FrameReaderTest, ForwardReadsGiveEveryFrameInOrder) {
  for (std::size_t ahead : {0u, 3u}) {
    SCOPED_TRACE(ahead);
    auto r = open_frame_reader(clip_, Origin::Imported, ReaderOptions{.fps = 30, .frames_ahead = ahead});
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->width(), 64u);
    EXPECT_EQ(r->height(), 48u);
    EXPECT_GT(r->pid(), 0);
    std::vector<DecodedFrame> kept;
    for (int k = 0; k < 60; ++k) {
      auto f = read_video_frame(*r);
      ASSERT_TRUE(f) << f.error().to_string();
      ASSERT_TRUE(*f) << "ended at " << k;
      EXPECT_EQ(index_of(**f), k);
      EXPECT_DOUBLE_EQ((*f)->time_ms, k * 1000.0 / 30.0);
      EXPECT_EQ((*f)->bytes().size(), 64u * 48u * 4u);
      if (k % 10 == 0) kept.push_back(**f);
    }
    // Frames the caller keeps are not overwritten by later reads.
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(index_of(kept[i]), int(i) * 10);
    EXPECT_EQ(r->frames_read(), 60u);
    for (int again = 0; again < 2; ++again) {
      auto end = read_video_frame(*r);
      ASSERT_TRUE(end) << end.error().to_string();
      EXPECT_FALSE(*end);
    }
  }
}

// Grey pictures at an exact size, scaled up as well as down: one byte a
// pixel through ffmpeg's grey chain, at two pictures a second.
TEST_F(FrameReaderTest, GreyPicturesAtAnExactSize) {
  ReaderOptions o{.fps = 2};
  o.grey = true;
  o.size = FrameSize{640, 480};
  auto a = args_of(clip_, o, *o.size, 2);
  EXPECT_EQ(a[a.size() - 6], "fps=2:start_time=0,scale=640:480,format=gray");
  EXPECT_EQ(a[a.size() - 2], "gray");

  auto r = open_frame_reader(clip_, Origin::Imported, o);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->width(), 640u);
  EXPECT_EQ(r->height(), 480u);
  int pictures = 0;
  for (;;) {
    auto f = read_video_frame(*r);
    ASSERT_TRUE(f) << f.error().to_string();
    if (!*f) break;
    EXPECT_TRUE((*f)->grey);
    ASSERT_EQ((*f)->bytes().size(), 640u * 480u);
    ++pictures;
  }
  EXPECT_EQ(pictures, 4);  // 2 s at 2 a second
}

// Read at twice its rate, each picture of the 30 fps clip comes twice: the
// repeat shares the bytes of the frame before it instead of being converted
// again. A caller holding its last 16 frames (a preview's steps back) leaves
// the reader reusing the buffers it lets go, not making one per frame.
TEST_F(FrameReaderTest, RepeatsShareBytesAndLetGoBuffersAreReused) {
  // 4:2:0, which the reader converts itself.
  const fs::path clip = *dir_ / "indexed420.mp4";
  ASSERT_TRUE(testing::make_indexed_clip(clip, 64, 48, 30, 2.0, "yuv420p"));
  auto r = open_frame_reader(clip, Origin::Imported, ReaderOptions{.fps = 60});
  ASSERT_TRUE(r) << r.error().to_string();
  std::deque<DecodedFrame> held;
  std::set<std::weak_ptr<const std::vector<std::uint8_t>>, std::owner_less<>> buffers;
  int repeats = 0;
  for (int k = 0; k < 100; ++k) {
    auto f = read_video_frame(*r);
    ASSERT_TRUE(f && *f) << k;
    EXPECT_DOUBLE_EQ((*f)->time_ms, k * 1000.0 / 60);
    EXPECT_NEAR(index_of(**f), k / 2.0, 1) << k;
    if (!held.empty()) {
      const bool same_picture = index_of(held.back()) == index_of(**f);
      EXPECT_EQ((*f)->pixels == held.back().pixels, same_picture) << k;
      repeats += same_picture;
    }
    buffers.insert((*f)->pixels);
    held.push_back(std::move(**f));
    if (held.size() > 16) held.pop_front();
  }
  EXPECT_GE(repeats, 45);
  // Held: 8 or 9 pictures; besides them the one being filled and those kept for reuse.
  EXPECT_LE(buffers.size(), 20u);
  // Frames kept are not overwritten by later reads.
  for (std::size_t i = 1; i < held.size(); ++i) EXPECT_NEAR(index_of(held[i]), (84 + i) / 2.0, 1) << i;
}

// A reader moved, read and dropped while its thread still decodes ahead.
TEST_F(FrameReaderTest, MovedAndDroppedWhileReadingAhead) {
  auto r = open_frame_reader(clip_, Origin::Imported, ReaderOptions{.fps = 30, .frames_ahead = 2});
  ASSERT_TRUE(r) << r.error().to_string();
  auto f = read_video_frame(*r);
  ASSERT_TRUE(f && *f);
  FrameReader moved = std::move(*r);  // the thread's reader stays where it is
  auto g = read_video_frame(moved);
  ASSERT_TRUE(g && *g);
  EXPECT_EQ(index_of(**g), 1);
}

// A caller that has probed the file already hands the probe over: the same
// frames come out, and the probe alone decides the size and the streams.
TEST_F(FrameReaderTest, OpensWithTheCallersProbe) {
  auto probe = probe_media(clip_);
  ASSERT_TRUE(probe) << probe.error().to_string();
  auto r = open_frame_reader(clip_, Origin::Imported, ReaderOptions{.fps = 30, .start_ms = 500}, *probe);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->width(), 64u);
  for (int k = 15; k < 20; ++k) {
    auto f = read_video_frame(*r);
    ASSERT_TRUE(f && *f) << k;
    EXPECT_EQ(index_of(**f), k);
  }
  MediaInfo no_video = *probe;
  no_video.streams.clear();
  auto none = open_frame_reader(clip_, Origin::Imported, ReaderOptions{}, no_video);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), MediaError::probe(clip_.string() + ": no video stream"));
}

TEST_F(FrameReaderTest, SeeksAndResamples) {
  // Each frame shows the source frame of its time, give or take half an
  // output frame (which of the source frames in that span ffmpeg's rate
  // filter keeps is its own choice); at the source rate that is exact.
  struct Case {
    double start_ms;
    double fps;
  };
  // Starts between two source frames too: the grid starts at the start,
  // not at the first source frame after it.
  const Case cases[] = {{1000, 30}, {500, 30}, {1500, 30}, {3.3, 30}, {1020, 30},
                        {1390, 30}, {0, 15},   {1000, 10}, {250, 24}};
  for (const auto& c : cases) {
    auto r = open_frame_reader(clip_, Origin::Imported, ReaderOptions{.fps = c.fps, .start_ms = c.start_ms});
    ASSERT_TRUE(r) << r.error().to_string();
    for (int n = 0; n < 5; ++n) {
      auto f = read_video_frame(*r);
      ASSERT_TRUE(f && *f) << c.start_ms;
      double time = c.start_ms + n * 1000.0 / c.fps;
      EXPECT_DOUBLE_EQ((*f)->time_ms, time);
      double shown = index_of(**f) * 1000.0 / 30.0;
      EXPECT_LE(std::abs(shown - time), 500.0 / c.fps + 0.01)
          << "start " << c.start_ms << " fps " << c.fps << " frame " << n << " shows " << index_of(**f);
      if (c.fps == 30) {
        EXPECT_EQ(index_of(**f), std::lround(time * 30 / 1000)) << "start " << c.start_ms << " frame " << n;
      }
    }
  }
}

TEST_F(FrameReaderTest, ScalesDownToMaxWidth) {
  auto r = open_frame_reader(clip_, Origin::Imported, ReaderOptions{.fps = 30, .max_width = 33});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width(), 32u);
  EXPECT_EQ(r->height(), 24u);
  auto f = read_video_frame(*r);
  ASSERT_TRUE(f && *f);
  EXPECT_EQ((*f)->bytes().size(), 32u * 24u * 4u);
  EXPECT_EQ(index_of(**f), 0);
}

TEST(FrameReaderColourTest, RgbaAndBgraOrder) {
  TempDir dir;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32:r=10:d=0.5", "-c:v", "libx264", "-pix_fmt",
                      "yuv420p", (dir / "red.mp4").string()}));
  for (bool bgra : {false, true}) {
    auto r = open_frame_reader(dir / "red.mp4", Origin::Imported, ReaderOptions{.fps = 10, .bgra = bgra});
    ASSERT_TRUE(r);
    auto f = read_video_frame(*r);
    ASSERT_TRUE(f && *f);
    EXPECT_EQ((*f)->bgra, bgra);
    auto px = (*f)->bytes().subspan(16 * 32 * 4 + 16 * 4, 4);
    std::uint8_t red = bgra ? px[2] : px[0];
    std::uint8_t blue = bgra ? px[0] : px[2];
    EXPECT_GT(red, 240) << bgra;
    EXPECT_LT(px[1], 16) << bgra;
    EXPECT_LT(blue, 16) << bgra;
    EXPECT_EQ(px[3], 255) << bgra;
  }
}

// The pixel format ffmpeg was asked to send (its command line's last -pix_fmt).
std::string piped_format(pid_t pid) {
  auto args = testing::command_line_of(pid);
  auto last = std::find(args.rbegin(), args.rend(), "-pix_fmt");
  return last == args.rend() || last == args.rbegin() ? std::string() : *(last - 1);
}

// Frames we convert from 4:2:0 must match ffmpeg's own conversion of the
// same clip, for each colour matrix and range it reads from the file; other
// sources keep ffmpeg's conversion.
TEST(FrameReaderColourTest, OwnConversionMatchesFfmpegs) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> encode;  // after the test picture
    const char* piped;
  };
  const std::vector<Case> cases = {
      {"bt709.mp4",
       {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"},
       "yuv420p"},
      {"untagged.mp4", {"-pix_fmt", "yuv420p"}, "yuv420p"},
      {"smpte170m.mp4", {"-pix_fmt", "yuv420p", "-colorspace", "smpte170m"}, "yuv420p"},
      {"jpeg.mp4", {"-pix_fmt", "yuvj420p"}, "yuvj420p"},
      // Decoded as yuvj420p: H.264 marks the full range in the stream.
      {"full709.mp4", {"-pix_fmt", "yuv420p", "-color_range", "pc", "-colorspace", "bt709"}, "yuvj420p"},
      {"narrow.mp4", {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-vf", "crop=306:250"}, "yuv420p"},
      {"bt2020.mp4", {"-pix_fmt", "yuv420p", "-colorspace", "bt2020nc"}, "rgba"},
      {"444.mp4", {"-pix_fmt", "yuv444p"}, "rgba"},
  };
  for (const auto& c : cases) {
    fs::path clip = dir / c.name;
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=s=320x256:r=30:d=1", "-c:v", "libx264"};
    args.insert(args.end(), c.encode.begin(), c.encode.end());
    args.push_back(clip.string());
    ASSERT_TRUE(ffmpeg(args)) << c.name;

    // ffmpeg's own conversion, as the reader asks for it without the 4:2:0 path.
    ReaderOptions o{.fps = 30};
    FrameSize size = c.name == std::string_view("narrow.mp4") ? FrameSize{306, 250} : FrameSize{320, 256};
    auto reference_args = frame_reader_args(clip, Origin::Imported, o, size, 30);
    ASSERT_TRUE(reference_args);
    reference_args->back() = (dir / "reference.rgba").string();
    ASSERT_TRUE(ffmpeg(*reference_args)) << c.name;
    std::ifstream in(dir / "reference.rgba", std::ios::binary);
    std::vector<std::uint8_t> reference((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    const std::size_t frame_bytes = std::size_t{size.width} * size.height * 4;
    ASSERT_GE(reference.size(), 25 * frame_bytes) << c.name;

    for (bool bgra : {false, true}) {
      auto r = open_frame_reader(clip, Origin::Imported, ReaderOptions{.fps = 30, .bgra = bgra});
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(piped_format(r->pid()), bgra && std::string_view(c.piped) == "rgba" ? "bgra" : c.piped)
          << c.name;
      int worst = 0;
      std::size_t frames = 0;
      for (;; ++frames) {
        auto f = read_video_frame(*r);
        ASSERT_TRUE(f) << f.error().to_string();
        if (!*f) break;
        ASSERT_LT(frames, reference.size() / frame_bytes) << c.name;
        auto ours = (*f)->bytes();
        const std::uint8_t* theirs = reference.data() + frames * frame_bytes;
        for (std::size_t p = 0; p < frame_bytes; p += 4) {
          for (int ch = 0; ch < 4; ++ch) {
            int mine = ours[p + std::size_t(bgra && ch != 1 && ch != 3 ? 2 - ch : ch)];
            worst = std::max(worst, std::abs(mine - int(theirs[p + std::size_t(ch)])));
          }
        }
      }
      EXPECT_EQ(frames, reference.size() / frame_bytes) << c.name;
      EXPECT_LE(worst, 2) << c.name << (bgra ? " bgra" : " rgba");
    }
  }
}

TEST(FrameReaderRotationTest, RotatedClipComesUprightAtItsShownSize) {
  TempDir dir;
  // Left half red, right half blue, then marked as shown turned by a quarter.
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x48:d=0.5,format=yuv420p", "-f", "lavfi", "-i",
                      "color=c=blue:s=32x48:d=0.5,format=yuv420p", "-filter_complex", "[0][1]hstack", "-c:v",
                      "libx264", (dir / "plain.mp4").string()}));
  ASSERT_TRUE(ffmpeg({"-i", (dir / "plain.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                      (dir / "rotated.mp4").string()}));
  auto r = open_frame_reader(dir / "rotated.mp4", Origin::Imported, ReaderOptions{.fps = 10});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->width(), 48u);
  EXPECT_EQ(r->height(), 64u);
  auto f = read_video_frame(*r);
  ASSERT_TRUE(f && *f);
  auto pixel = [&](std::uint32_t x, std::uint32_t y) { return (*f)->bytes().subspan((y * 48 + x) * 4, 4); };
  // Turned as ffmpeg turns it for display (the left half at the bottom), and
  // not squeezed back into the coded shape: each half spans the whole width.
  for (std::uint32_t x : {4u, 24u, 44u}) {
    EXPECT_GT(pixel(x, 8)[2], 200) << x;
    EXPECT_LT(pixel(x, 8)[0], 40) << x;
    EXPECT_GT(pixel(x, 56)[0], 200) << x;
    EXPECT_LT(pixel(x, 56)[2], 40) << x;
  }
}

// A recording's screen playlist: 10 s at 30 fps in segments of 2 s.
class RecordingPlaylistTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    ASSERT_TRUE(testing::make_indexed_playlist(dir_->path(), "channel-1-display-0", 30, 10.0, 2));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path playlist() { return *dir_ / "channel-1-display-0.m3u8"; }
  static int index_of(const DecodedFrame& f) {
    auto px = f.bytes().subspan((std::size_t{f.height} / 2 * f.width + f.width / 2) * 4, 4);
    return testing::frame_index_of(px[0], px[1], px[2]);
  }
  // The playlist and its files in a folder of the test's own, to spoil.
  static void copy_into(const TempDir& copy) {
    for (const auto& entry : fs::directory_iterator(dir_->path()))
      fs::copy_file(entry.path(), copy.path() / entry.path().filename());
  }
  static TempDir* dir_;
};
TempDir* RecordingPlaylistTest::dir_ = nullptr;

// A jump anywhere into the recording shows the picture of that time, and
// reading on crosses into the following segments.
TEST_F(RecordingPlaylistTest, SeeksLandOnThePictureOfTheirTime) {
  struct Case {
    double start;
    std::size_t ahead;
  };
  // Starts off the recording's frame grid as well (a later session's frames
  // are on a grid of their own): each frame is the picture nearest its time
  // (none is half-way between two, where either is as near).
  const Case cases[] = {{0, 0},    {700, 0}, {2000, 0}, {3500, 0}, {5990, 2}, {7260, 0},
                        {9500, 2}, {3.3, 0}, {1020, 0}, {4990, 2}, {6010, 0}};
  for (const auto& [start, ahead] : cases) {
    {
      SCOPED_TRACE(fmt::format("start {} ahead {}", start, ahead));
      auto r = open_frame_reader(playlist(), Origin::Recording,
                                 ReaderOptions{.fps = 30, .start_ms = start, .frames_ahead = ahead});
      ASSERT_TRUE(r) << r.error().to_string();
      const int first = static_cast<int>(std::lround(start * 30 / 1000));
      const int frames = std::min(20, 300 - first);
      for (int n = 0; n < frames; ++n) {
        auto f = read_video_frame(*r);
        ASSERT_TRUE(f) << f.error().to_string();
        ASSERT_TRUE(*f) << "ended after " << n << " frames";
        EXPECT_DOUBLE_EQ((*f)->time_ms, start + n * 1000.0 / 30);
        EXPECT_EQ(index_of(**f), first + n) << "frame " << n;
      }
    }
  }
  // Past the end: no picture, and no error.
  auto r = open_frame_reader(playlist(), Origin::Recording, ReaderOptions{.fps = 30, .start_ms = 12000});
  ASSERT_TRUE(r) << r.error().to_string();
  auto f = read_video_frame(*r);
  ASSERT_TRUE(f) << f.error().to_string();
  EXPECT_FALSE(*f);
}

// ffmpeg resolves a playlist's segments as URLs: folders whose names hold
// "#", "?", "%" or a space still give the recording's pictures, from the
// start and from a later segment, and its probe.
TEST_F(RecordingPlaylistTest, FoldersWithUrlCharactersInTheirNames) {
  for (std::string_view name : {"take #1", "why?", "100% done", "two words", "a #b?c%d e"}) {
    SCOPED_TRACE(name);
    TempDir parent;
    const fs::path folder = parent / std::string(name) / "recording";
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(dir_->path()))
      fs::copy_file(entry.path(), folder / entry.path().filename());
    const fs::path list = folder / "channel-1-display-0.m3u8";
    auto probe = probe_media(list);
    ASSERT_TRUE(probe) << probe.error().to_string();
    EXPECT_NEAR(probe->duration_ms().value_or(0), 10000, 100);
    for (double start : {0.0, 4500.0}) {
      auto r = open_frame_reader(list, Origin::Recording, ReaderOptions{.fps = 30, .start_ms = start});
      ASSERT_TRUE(r) << r.error().to_string();
      auto f = read_video_frame(*r);
      ASSERT_TRUE(f) << f.error().to_string();
      ASSERT_TRUE(*f) << start;
      EXPECT_EQ(index_of(**f), static_cast<int>(std::lround(start * 30 / 1000))) << start;
    }
  }
}

// A late jump decodes from the segment that holds its time, not from the
// recording's start: ffmpeg is asked to skip less than one segment.
TEST_F(RecordingPlaylistTest, LateSeekStartsAtItsSegment) {
  auto a = frame_reader_args(playlist(), Origin::Recording, ReaderOptions{.start_ms = 7250}, {64, 48}, 30);
  ASSERT_TRUE(a) << a.error().to_string();
  EXPECT_EQ(std::vector<std::string>(a->begin() + 2, a->begin() + 8),
            (std::vector<std::string>{"-f", "mp4", "-protocol_whitelist", "pipe", "-i", "pipe:0"}));
  const auto filter = std::find(a->begin(), a->end(), "-vf");
  ASSERT_NE(filter, a->end());
  EXPECT_TRUE(filter[1].starts_with("setpts=PTS-STARTPTS-1.250/TB,fps=30:start_time=0,")) << filter[1];
  // Reading from the start and imported playlists are ffmpeg's own.
  a = frame_reader_args(playlist(), Origin::Recording, ReaderOptions{}, {64, 48}, 30);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->at(2), "-allowed_extensions");
  a = frame_reader_args(playlist(), Origin::Imported, ReaderOptions{.start_ms = 7250}, {64, 48}, 30);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->at(3), "-ss");
  EXPECT_EQ(a->at(4), "7.250");
}

// A recording of one long segment with a single keyframe (an imported
// video's): a jump far past the keyframe decodes on from it and shows the
// picture a read from the start shows at that time. The segment is larger
// than ffmpeg's input buffer, where a seek in the pipe gave no frame.
TEST(LongSegmentPlaylistTest, AJumpFarFromTheKeyframeShowsItsPicture) {
  TempDir dir;
  const fs::path list = dir / "channel-1-display-0.m3u8";
  auto made = ffmpeg_to_playlist({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=4", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-g", "1000", "-pix_fmt", "yuv420p"},
                                 dir.path(), "channel-1-display-0", 4);
  ASSERT_TRUE(made) << made.error();
  ASSERT_GT(fs::file_size(dir / "channel-1-display-0-0001.m4s"), 256u * 1024);
  std::vector<DecodedFrame> from_start;
  {
    auto r = open_frame_reader(list, Origin::Recording, ReaderOptions{.fps = 30});
    ASSERT_TRUE(r) << r.error().to_string();
    for (int n = 0; n < 100; ++n) {
      auto f = read_video_frame(*r);
      ASSERT_TRUE(f && *f) << "frame " << n;
      from_start.push_back(**f);
    }
  }
  for (const auto& [start, ahead] : {std::pair{2000.0, std::size_t{0}}, std::pair{1500.0, std::size_t{4}}}) {
    SCOPED_TRACE(fmt::format("start {} ahead {}", start, ahead));
    auto r = open_frame_reader(list, Origin::Recording,
                               ReaderOptions{.fps = 30, .start_ms = start, .frames_ahead = ahead});
    ASSERT_TRUE(r) << r.error().to_string();
    const auto first = static_cast<std::size_t>(std::lround(start * 30 / 1000));
    for (std::size_t n = 0; first + n < from_start.size(); ++n) {
      auto f = read_video_frame(*r);
      ASSERT_TRUE(f) << f.error().to_string();
      ASSERT_TRUE(*f) << "no picture after " << n << " frames";
      EXPECT_DOUBLE_EQ((*f)->time_ms, start + static_cast<double>(n) * 1000.0 / 30);
      ASSERT_EQ(*(*f)->pixels, *from_start[first + n].pixels) << "frame " << n;
    }
  }
}

// The feed begins with the init section and the segment holding the time.
TEST_F(RecordingPlaylistTest, FeedPlanStartsAtTheSegmentHoldingTheTime) {
  struct Case {
    double start_ms;
    const char* missing;  // a segment taken away, or none
    std::size_t files;
    const char* first;
    double seek_ms;
  };
  const Case cases[] = {
      {1, nullptr, 6, "0001", 1},       {3000, nullptr, 5, "0002", 1000},   {4000, nullptr, 4, "0003", 0},
      {9999, nullptr, 2, "0005", 1999}, {20000, nullptr, 2, "0005", 12000},  // past the end: nothing to show
      {3000, "0002", 4, "0003", 0},  // a missing one moves the start on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.start_ms, c.missing ? c.missing : ""));
    TempDir copy;
    copy_into(copy);
    if (c.missing) fs::remove(copy / fmt::format("channel-1-display-0-{}.m4s", c.missing));
    auto plan = plan_segment_feed(copy / "channel-1-display-0.m3u8", c.start_ms);
    ASSERT_TRUE(plan && *plan);
    ASSERT_EQ((*plan)->files.size(), c.files);
    EXPECT_EQ((*plan)->files[0], copy / "channel-1-display-0-0000.mp4");
    EXPECT_EQ((*plan)->files[1], copy / fmt::format("channel-1-display-0-{}.m4s", c.first));
    EXPECT_DOUBLE_EQ((*plan)->seek_ms, c.seek_ms);
  }
}

TEST_F(RecordingPlaylistTest, LaterSegmentThatCannotBeReadIsAnErrorNotTheEnd) {
  TempDir copy;
  copy_into(copy);
  // The segment after the one read from is no longer a file of the folder by the
  // time the feed comes to it.
  fs::remove(copy / "channel-1-display-0-0004.m4s");
  fs::create_directory(copy / "channel-1-display-0-0004.m4s");
  auto plan = plan_segment_feed(copy / "channel-1-display-0.m3u8", 3000);
  ASSERT_TRUE(plan && *plan);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd out(fds[0]);
  auto feed = SegmentFeed::start(UniqueFd(fds[1]), (*plan)->files);
  ASSERT_TRUE(feed) << feed.error().to_string();
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out.get(), buffer, sizeof buffer)) > 0;) got.append(buffer, std::size_t(n));
  std::string expected;
  for (int i : {0, 2, 3}) {
    auto bytes = read_file(copy / fmt::format("channel-1-display-0-{:04}.{}", i, i == 0 ? "mp4" : "m4s"));
    ASSERT_TRUE(bytes);
    expected += *bytes;
  }
  EXPECT_EQ(got, expected);  // the input ends where the feed failed
  auto failed = (*feed)->finish();
  ASSERT_TRUE(failed);
  ASSERT_NE(failed->cause(), nullptr);
  EXPECT_EQ(failed->cause()->errno_value(), EISDIR);
}

// A feed whose reader has gone away stops at once, though the pipe is full.
TEST_F(RecordingPlaylistTest, DroppedFeedStopsWhileThePipeIsFull) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd out(fds[0]);
  std::vector<fs::path> files(200, *dir_ / "channel-1-display-0-0001.m4s");
  auto feed = SegmentFeed::start(UniqueFd(fds[1]), files);
  ASSERT_TRUE(feed);
  char byte = 0;
  ASSERT_EQ(::read(out.get(), &byte, 1), 1);  // it has started
  feed->reset();                              // returns although nobody reads
}

TEST(FragmentedPlaylistTest, ReadsSegmentsAndRefusesWhatItCannotFeed) {
  const std::string head = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:1\n";
  auto list = read_fragmented_playlist(head +
                                       "#EXT-X-PLAYLIST-TYPE:VOD\r\n#EXT-X-MAP:URI=\"c-0000.mp4\"\n"
                                       "#EXTINF:2.000000,\nc-0001.m4s\n#EXTINF:1.5,\nc-0002.m4s\n"
                                       "#EXTINF:0.25,title\nc-0003.m4s\n#EXT-X-ENDLIST\n");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->init, "c-0000.mp4");
  ASSERT_EQ(list->segments.size(), 3u);
  const double starts[] = {0, 2000, 3500};
  const double lengths[] = {2000, 1500, 250};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list->segments[i].name, fmt::format("c-000{}.m4s", i + 1));
    EXPECT_DOUBLE_EQ(list->segments[i].start_ms, starts[i]);
    EXPECT_DOUBLE_EQ(list->segments[i].duration_ms, lengths[i]);
  }
  // Cut off while written: the segments so far.
  EXPECT_TRUE(read_fragmented_playlist(head + "#EXT-X-MAP:URI=\"i.mp4\"\n#EXTINF:2,\na.m4s\n"));

  const char* refused[] = {
      "#EXTINF:2,\na.ts\n",  // no init section: ffmpeg seeks such playlists itself
      "#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"800@0\"\n#EXTINF:2,\na.m4s\n",
      "#EXT-X-MAP:URI=\"i.mp4\"\n#EXTINF:2,\na.m4s\n#EXT-X-MAP:URI=\"j.mp4\"\n#EXTINF:2,\nb.m4s\n",
      "#EXT-X-MAP:URI=\"i.mp4\"\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXTINF:2,\na.m4s\n",
      "#EXT-X-MAP:URI=\"i.mp4\"\n#EXTINF:2,\na.m4s\n#EXT-X-DISCONTINUITY\n#EXTINF:2,\nb.m4s\n",
      "#EXT-X-MAP:URI=\"i.mp4\"\n#EXT-X-BYTERANGE:800@0\n#EXTINF:2,\na.m4s\n",
      "#EXT-X-MAP:URI=\"i.mp4\"\na.m4s\n",               // no duration
      "#EXT-X-MAP:URI=\"i.mp4\"\n#EXTINF:-1,\na.m4s\n",  // a duration that is none
      "#EXT-X-MAP:URI=\"i.mp4\"\n",                      // no segment
  };
  for (const char* body : refused) EXPECT_FALSE(read_fragmented_playlist(head + body)) << body;
}

TEST(FrameReaderFailureTest, NoVideoStream) {
  TempDir dir;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", (dir / "tone.wav").string()}));
  auto r = open_frame_reader(dir / "tone.wav", Origin::Imported, ReaderOptions{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), MediaError::probe((dir / "tone.wav").string() + ": no video stream"));
  auto missing = open_frame_reader(dir / "missing.mp4", Origin::Imported, ReaderOptions{});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().get_if<MediaError::FfmpegFailed>(), nullptr);
}

TEST(FrameReaderFailureTest, DamagedInputFloodingErrorsDoesNotHang) {
  // Far more error output than a pipe holds, while the frames keep coming.
  TempDir dir;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=10", "-c:v", "mpeg2video", "-q:v", "2",
                      "-f", "mpegts", (dir / "clip.ts").string()}));
  testing::damage_file(dir / "clip.ts", 200);
  auto r = open_frame_reader(dir / "clip.ts", Origin::Imported, ReaderOptions{.fps = 30, .max_width = 64});
  ASSERT_TRUE(r) << r.error().to_string();
  int frames = 0;
  for (;;) {
    auto f = read_video_frame(*r);
    if (!f) {
      ADD_FAILURE() << f.error().to_string().substr(0, 300);
      break;
    }
    if (!*f) break;
    ++frames;
  }
  EXPECT_GT(frames, 200);
}

TEST(FrameReaderFailureTest, FfmpegDyingSilentlyIsAnErrorNotTheEnd) {
  TempDir dir;
  ASSERT_TRUE(testing::make_indexed_clip(dir / "long.mp4", 64, 48, 30, 10.0));
  auto r = open_frame_reader(dir / "long.mp4", Origin::Imported, ReaderOptions{.fps = 30});
  ASSERT_TRUE(r);
  auto first = read_video_frame(*r);
  ASSERT_TRUE(first && *first);
  ASSERT_EQ(::kill(r->pid(), SIGKILL), 0);  // a crash prints nothing
  for (int n = 0; n < 400; ++n) {
    auto f = read_video_frame(*r);
    if (f && *f) continue;                                      // frames already in the pipe
    if (!f && f.error().get_if<MediaError::Probe>()) continue;  // a frame cut short by the kill
    ASSERT_FALSE(f) << "the stream ended as if complete";
    EXPECT_EQ(f.error(), MediaError::failed("signal: 9", ""));
    auto again = read_video_frame(*r);
    EXPECT_FALSE(again);
    return;
  }
  FAIL() << "no end";
}

}  // namespace
}  // namespace cw::media
