// The video frame source over a clip whose colour gives its frame index.
#include "cw/session/video_source.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cw/render/gpu/compositor.hpp"
#include "cw/testing/processes.hpp"
#include "fixtures.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;

class VideoSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new cw::testing::TempFolder;
    clip = *folder / "indexed.mp4";
    auto made = media::testing::make_indexed_clip(clip, 64, 36, 60, 6);
    ASSERT_TRUE(made) << made.error();
    short_clip = *folder / "short.mp4";
    made = media::testing::make_indexed_clip(short_clip, 64, 36, 60, 1);
    ASSERT_TRUE(made) << made.error();
    clip30 = *folder / "indexed30.mp4";
    made = media::testing::make_indexed_clip(clip30, 64, 36, 30, 2, "yuv420p");
    ASSERT_TRUE(made) << made.error();
  }
  static void TearDownTestSuite() { delete folder; }

  void SetUp() override {
    auto made = render::create_gpu_device();
    ASSERT_TRUE(made) << "no EGL surfaceless device (Mesa): " << made.error().to_string();
    gpu = std::move(*made);
  }

  VideoFrameSource source(const fs::path& path) {
    auto s = new_video_frame_source(gpu.device, *gpu.queue, path, "test");
    EXPECT_TRUE(s);
    return std::move(*s);
  }
  media::Result<bool> fetch(VideoFrameSource& s, double t) {
    return fetch_video_frame(s, gpu.device, *gpu.queue, t);
  }

  // The frame and the texture of `s` hold the picture a fresh decoder of
  // `file` read on from 0 to `t` shows.
  void expect_fresh_picture(const VideoFrameSource& s, const fs::path& file, double t) {
    VideoFrameSource fresh = source(file);
    ASSERT_TRUE(fetch(fresh, 0).value_or(false));
    ASSERT_TRUE(fetch(fresh, t).value_or(false));
    EXPECT_EQ(*s.frame->pixels, *fresh.frame->pixels);
    auto shown = render::gpu::read_texture(s.texture->texture);
    ASSERT_TRUE(shown) << shown.error().to_string();
    EXPECT_EQ(*shown, *fresh.frame->pixels);
  }

  static int index_of(const media::DecodedFrame& frame) {
    return media::testing::frame_index_of(frame.bytes()[0], frame.bytes()[1]);
  }

  static inline cw::testing::TempFolder* folder = nullptr;
  static inline fs::path clip;
  static inline fs::path short_clip;
  static inline fs::path clip30;
  render::GpuDevice gpu;
};

TEST_F(VideoSourceTest, PlacedFilesPlayEachAtItsOwnTime) {
  // Two sessions: the long clip for 500 ms (it holds more, never shown),
  // then the short clip from 500 ms on. Each time shows the picture of its
  // file at the time from that file's start (within a frame: a file read
  // on from its start and one sought into land on different frame grids).
  VideoFrameSource s = source(clip);
  s.files = {{clip, 0, 500}, {short_clip, 500, std::nullopt}};
  struct Case {
    double t;
    const fs::path& file;
    double local;
  };
  for (const auto& [t, file, local] : std::vector<Case>{{300, clip, 300},
                                                        {499, clip, 499},
                                                        {600, short_clip, 100},
                                                        {1200, short_clip, 700},
                                                        {300, clip, 300},  // back again
                                                        {1400, short_clip, 900}}) {
    auto got = fetch(s, t);
    ASSERT_TRUE(got) << t << ": " << got.error().to_string();
    EXPECT_EQ(s.path, file) << t;
    ASSERT_TRUE(s.frame) << t;
    EXPECT_NEAR(index_of(*s.frame), std::lround(local * 60 / 1000), 1) << t;
    EXPECT_NEAR(s.frame->time_ms, local, 1000.0 / 60) << t;
    // On the recording's time again (face tracking counts its pace on it).
    EXPECT_NEAR(s.frame->time_ms + s.frame_offset_ms, t, 1000.0 / 60) << t;
  }
}

TEST_F(VideoSourceTest, KeepsReadsOrReopensAtSixtyFps) {
  // read: a new picture from the same decoder (read on, or one of the
  // last frames read when stepping back).
  enum class Then { keep, read, reopen };
  struct Case {
    double t;
    Then then;
  };
  // Each case starts from the frame at 1000 ms, reached by reading forward.
  for (auto [t, then] :
       std::vector<Case>{{1008, Then::keep},
                         {1009, Then::read},
                         {992, Then::keep},
                         {991, Then::read},
                         {1000 - (kRecentFrames - 1) * 1000.0 / 60 - 8, Then::read},    // the oldest kept
                         {1000 - (kRecentFrames - 1) * 1000.0 / 60 - 9, Then::reopen},  // before it
                         {4000.1, Then::reopen},
                         {4000, Then::read}}) {
    VideoFrameSource s = source(clip);
    ASSERT_TRUE(fetch(s, 0).value_or(false));
    ASSERT_TRUE(fetch(s, 992).value_or(false));
    ASSERT_EQ(s.frame->time_ms, 1000);
    EXPECT_EQ(index_of(*s.frame), 60 % 64);
    pid_t decoder = s.reader->pid();
    auto got = fetch(s, t);
    ASSERT_TRUE(got) << t;
    EXPECT_EQ(*got, then != Then::keep) << t;
    EXPECT_EQ(s.reader->pid() == decoder, then != Then::reopen) << t;
    EXPECT_LE(s.frame->time_ms - 500.0 / 60, t) << t;
    EXPECT_GT(s.frame->time_ms + 500.0 / 60, t) << t;
  }
}

// A playhead dragged back and forth over the last frames read: each shows
// the picture of a fresh decoder read on to that time (the frame at it),
// from the same decoder.
TEST_F(VideoSourceTest, ShortStepsBackShowAFreshDecodersPicture) {
  VideoFrameSource s = source(clip);
  ASSERT_TRUE(fetch(s, 0).value_or(false));
  ASSERT_TRUE(fetch(s, 1000).value_or(false));
  const pid_t decoder = s.reader->pid();
  constexpr double kFrame = 1000.0 / 60;
  for (double t : {1000 - kFrame, 1000 - 4 * kFrame, 1000 - 2 * kFrame, 1000 - (kRecentFrames - 1) * kFrame,
                   1000 + 3 * kFrame, 1000 + kFrame, 1000 - 3 * kFrame, 1000 + 6 * kFrame}) {
    SCOPED_TRACE(t);
    auto got = fetch(s, t);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_TRUE(*got);
    EXPECT_EQ(s.reader->pid(), decoder);
    EXPECT_EQ(cw::testing::children_named("ffmpeg"), 1);
    EXPECT_EQ(index_of(*s.frame), std::lround(t * 60 / 1000) % 64);
    expect_fresh_picture(s, clip, t);
  }
}

// A decoder started ahead (while an editor makes its compositor) is the one
// the first fetch at that time reads, with a fresh fetch's picture; a file
// that cannot be read is an error then, not later.
TEST_F(VideoSourceTest, DecoderStartedAheadServesTheFirstFetch) {
  VideoFrameSource s = source(clip);
  ASSERT_TRUE(start_video_decoder(s, 1000));
  ASSERT_TRUE(s.reader);
  EXPECT_FALSE(s.frame);
  const pid_t decoder = s.reader->pid();
  ASSERT_TRUE(start_video_decoder(s, 1000));
  EXPECT_EQ(s.reader->pid(), decoder);
  ASSERT_TRUE(fetch(s, 1000).value_or(false));
  EXPECT_EQ(s.reader->pid(), decoder);
  VideoFrameSource fresh = source(clip);
  ASSERT_TRUE(fetch(fresh, 1000).value_or(false));
  EXPECT_EQ(s.frame->time_ms, fresh.frame->time_ms);
  EXPECT_EQ(*s.frame->pixels, *fresh.frame->pixels);

  VideoFrameSource missing = source(*folder / "missing.mp4");
  EXPECT_FALSE(start_video_decoder(missing, 0));
}

// A 30 fps clip at the preview's 60: a picture's repeat shares its bytes
// and is not written to the texture again, and the last 16 pictures (32
// frames) are kept, so a step back over 14 of them starts no decoder and
// shows a fresh decoder's picture.
TEST_F(VideoSourceTest, ThirtyFpsRepeatsAreKeptAndShownAsOnePicture) {
  constexpr double kFrame = 1000.0 / 60;
  VideoFrameSource s = source(clip30);
  ASSERT_TRUE(fetch(s, 0).value_or(false));
  ASSERT_TRUE(fetch(s, 1000).value_or(false));
  const pid_t decoder = s.reader->pid();
  int repeats = 0;
  for (int k = 1; k <= 4; ++k) {
    const auto pixels = s.frame->pixels;
    const auto texture = s.texture;
    ASSERT_TRUE(fetch(s, 1000 + k * kFrame).value_or(false)) << k;
    const bool repeat = s.frame->pixels == pixels;
    EXPECT_EQ(s.texture == texture, repeat) << k;
    repeats += repeat;
  }
  EXPECT_EQ(repeats, 2);
  for (double t : {1066.7 - 28 * kFrame, 1066.7 - 9 * kFrame, 1066.7 - 20 * kFrame}) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(fetch(s, t).value_or(false));
    EXPECT_EQ(s.reader->pid(), decoder);
    expect_fresh_picture(s, clip30, t);
  }
}

// Stepped back to the last frames, then past the end: the last frame shows,
// as when the stream had been read straight to its end.
TEST_F(VideoSourceTest, PastTheEndAfterAStepBackShowsTheLastFrame) {
  VideoFrameSource s = source(short_clip);
  ASSERT_TRUE(fetch(s, 900).value_or(false));
  ASSERT_TRUE(fetch(s, 1500).value_or(false));
  const double last = s.frame->time_ms;
  const auto last_pixels = s.frame->pixels;
  ASSERT_TRUE(fetch(s, last - 2 * 1000.0 / 60).value_or(false));
  EXPECT_LT(s.frame->time_ms, last);
  EXPECT_TRUE(fetch(s, 1600).value_or(false));
  EXPECT_EQ(s.frame->time_ms, last);
  EXPECT_EQ(s.frame->pixels, last_pixels);
  auto shown = render::gpu::read_texture(s.texture->texture);
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, *last_pixels);
}

// Frames decoded ahead (an export) are not kept: the export holds no more.
TEST_F(VideoSourceTest, ReadingAheadKeepsNoFrames) {
  VideoFrameSource s = source(clip);
  s.frames_ahead = 3;
  ASSERT_TRUE(fetch(s, 0).value_or(false));
  ASSERT_TRUE(fetch(s, 500).value_or(false));
  EXPECT_TRUE(s.recent.empty());
  const pid_t decoder = s.reader->pid();
  ASSERT_TRUE(fetch(s, 480).value_or(false));
  EXPECT_NE(s.reader->pid(), decoder);
}

// The queue ahead of a reader within the source's bytes, counted as whole
// frames of the decoded picture (64 × 36 × 4 bytes here), at least one; a
// preview's within kReadAheadBytes as well.
TEST_F(VideoSourceTest, ReadAheadStaysWithinItsBytes) {
  constexpr std::size_t kFrameBytes = 64 * 36 * 4;
  struct Case {
    std::size_t frames_ahead;
    std::optional<std::size_t> bytes;
    bool keep;
    std::size_t reader_ahead;
  };
  for (const Case& c : {Case{4, std::nullopt, false, 4}, Case{4, 2 * kFrameBytes + 1, false, 2},
                        Case{4, 100, false, 1}, Case{16, 3 * kFrameBytes, true, 3},
                        Case{16, std::nullopt, true, 16}, Case{0, kFrameBytes, false, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.frames_ahead << " ahead, " << c.bytes.value_or(0) << " bytes");
    VideoFrameSource s = source(clip);
    s.frames_ahead = c.frames_ahead;
    s.read_ahead_bytes = c.bytes;
    s.keep_read_ahead = c.keep;
    ASSERT_TRUE(fetch(s, 0).value_or(false));
    ASSERT_TRUE(s.reader);
    EXPECT_EQ(s.reader->options().frames_ahead, c.reader_ahead);
    ASSERT_TRUE(fetch(s, 500).value_or(false));
    EXPECT_EQ(index_of(*s.frame), 30);
  }
}

// A stopped decoder leaves the picture shown and no ffmpeg behind; the next
// fetch elsewhere starts one and shows its picture.
TEST_F(VideoSourceTest, StoppedDecoderKeepsItsPictureAndStartsAgain) {
  VideoFrameSource s = source(clip);
  s.frames_ahead = 16;
  s.keep_read_ahead = true;
  ASSERT_TRUE(fetch(s, 0).value_or(false));
  ASSERT_TRUE(fetch(s, 1000).value_or(false));
  const std::vector<std::uint8_t> shown = *s.frame->pixels;
  stop_video_decoder(s);
  EXPECT_FALSE(s.reader);
  EXPECT_TRUE(s.recent.empty());
  EXPECT_EQ(cw::testing::children_named("ffmpeg"), 0);
  ASSERT_TRUE(s.frame);
  EXPECT_EQ(*s.frame->pixels, shown);
  auto texture = render::gpu::read_texture(s.texture->texture);
  ASSERT_TRUE(texture) << texture.error().to_string();
  EXPECT_EQ(*texture, shown);
  stop_video_decoder(s);  // again: nothing to stop
  ASSERT_TRUE(fetch(s, 1100).value_or(false));
  ASSERT_TRUE(s.reader);
  EXPECT_NEAR(index_of(*s.frame), 66 % 64, 1);  // a sought decoder's frame grid
  texture = render::gpu::read_texture(s.texture->texture);
  ASSERT_TRUE(texture) << texture.error().to_string();
  EXPECT_EQ(*texture, *s.frame->pixels);
}

// A preview's read-ahead keeps the frames read: a drag forward and back in
// steps of 1 to 4 frames shows, from one decoder, the picture of a fresh
// decoder read on to each time; a jump back past the kept frames replaces
// the decoder, and the one reading ahead is gone with its ffmpeg.
TEST_F(VideoSourceTest, PreviewReadAheadKeepsFramesForStepsBack) {
  constexpr double kFrame = 1000.0 / 60;
  VideoFrameSource s = source(clip);
  s.frames_ahead = 16;
  s.keep_read_ahead = true;
  ASSERT_TRUE(fetch(s, 0).value_or(false));
  ASSERT_TRUE(fetch(s, 1000).value_or(false));
  const pid_t decoder = s.reader->pid();
  int frame = 60;
  for (int step : {3, -2, 4, -4, 2, -1, 4, 4}) {
    frame += step;
    const double t = frame * kFrame;
    SCOPED_TRACE(t);
    auto got = fetch(s, t);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_TRUE(*got);
    EXPECT_EQ(s.reader->pid(), decoder);
    EXPECT_FALSE(s.recent.empty());
    EXPECT_EQ(index_of(*s.frame), frame % 64);
    expect_fresh_picture(s, clip, t);
  }
  ASSERT_TRUE(fetch(s, 100).value_or(false));
  EXPECT_NE(s.reader->pid(), decoder);
  EXPECT_NEAR(index_of(*s.frame), 6, 1);  // a sought decoder's frame grid
  EXPECT_EQ(cw::testing::children_named("ffmpeg"), 1);
}

TEST_F(VideoSourceTest, SameTimeTwiceRateChangeAndNegativeTime) {
  VideoFrameSource s = source(clip);
  EXPECT_TRUE(fetch(s, -100).value_or(false));
  EXPECT_EQ(s.frame->time_ms, 0);
  EXPECT_TRUE(fetch(s, 500).value_or(false));
  EXPECT_FALSE(fetch(s, 500).value_or(true));
  pid_t decoder = s.reader->pid();
  s.fps = 30;
  EXPECT_TRUE(fetch(s, 500).value_or(false));
  EXPECT_NE(s.reader->pid(), decoder);
  EXPECT_EQ(s.reader->fps(), 30);
}

TEST_F(VideoSourceTest, PastTheEndKeepsTheLastFrame) {
  VideoFrameSource s = source(short_clip);
  ASSERT_TRUE(fetch(s, 900).value_or(false));
  EXPECT_TRUE(fetch(s, 1500).value_or(false));  // reads to the last frame
  double last = s.frame->time_ms;
  EXPECT_LT(last, 1000);
  EXPECT_FALSE(fetch(s, 1600).value_or(true));  // the stream has ended
  EXPECT_EQ(s.frame->time_ms, last);
  render::TextureRef shown = s.texture;
  EXPECT_FALSE(fetch(s, 5000).value_or(true));  // reopened beyond the end: nothing
  EXPECT_FALSE(s.frame);
  EXPECT_EQ(s.texture, shown);
}

TEST_F(VideoSourceTest, NewSizeGivesNewTexture) {
  VideoFrameSource s = source(clip);
  EXPECT_EQ(s.texture->width, 2u);
  ASSERT_TRUE(fetch(s, 100).value_or(false));
  render::TextureRef full = s.texture;
  EXPECT_EQ(full->width, 64u);
  auto shown = s.frame->pixels;
  ASSERT_TRUE(fetch(s, 200).value_or(false));
  // Same size: two textures take turns, and the one shown before (a draw
  // may still read it) keeps its picture.
  render::TextureRef second = s.texture;
  EXPECT_NE(second, full);
  EXPECT_EQ(second->width, 64u);
  auto kept = render::gpu::read_texture(full->texture);
  ASSERT_TRUE(kept) << kept.error().to_string();
  EXPECT_EQ(*kept, *shown);
  auto now = render::gpu::read_texture(second->texture);
  ASSERT_TRUE(now) << now.error().to_string();
  EXPECT_EQ(*now, *s.frame->pixels);
  EXPECT_NE(*now, *shown);
  ASSERT_TRUE(fetch(s, 300).value_or(false));
  EXPECT_EQ(s.texture, full);
  s.max_width = 32;
  ASSERT_TRUE(fetch(s, 50).value_or(false));  // back: reopened at the new width
  EXPECT_NE(s.texture, full);
  EXPECT_EQ(s.texture->width, 32u);
  EXPECT_EQ(s.texture->height, 18u);
  EXPECT_EQ(full->width, 64u);  // holders of the old texture keep theirs
}

// Bytes the process has written so far (its pipe to us), from /proc.
std::uint64_t bytes_written(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

// Also with the frames decoded ahead: the frames queued before the error
// still come first.
TEST_F(VideoSourceTest, AfterAReadErrorTextureAndFrameAgree) {
  for (std::size_t ahead : {0u, 3u}) {
    SCOPED_TRACE(ahead);
    VideoFrameSource s = source(clip);
    s.frames_ahead = ahead;
    ASSERT_TRUE(fetch(s, 0).value_or(false));
    const std::uint64_t frame_bytes = 64 * 36 * 4;
    // Wait until three more frames wait in the pipe, then kill the decoder:
    // they are read, then the read fails.
    pid_t decoder = s.reader->pid();
    for (int spins = 0; bytes_written(decoder) < 4 * frame_bytes && spins < 10'000'000; ++spins)
      std::this_thread::yield();
    ASSERT_GE(bytes_written(decoder), 4 * frame_bytes);
    ::kill(decoder, SIGKILL);
    auto got = fetch(s, 2500);
    ASSERT_FALSE(got) << (got ? "read to the end" : "");
    ASSERT_TRUE(s.frame);
    EXPECT_GE(s.frame->time_ms, 3 * 1000.0 / 60);  // frames of this call are current
    auto texels = render::gpu::read_texture(s.texture->texture);
    ASSERT_TRUE(texels);
    EXPECT_EQ(*texels, std::vector<std::uint8_t>(s.frame->bytes().begin(), s.frame->bytes().end()));
    EXPECT_FALSE(fetch(s, 2600)) << "the error is given again";
  }
}

TEST_F(VideoSourceTest, MissingFileFailsEveryFetch) {
  VideoFrameSource s = source(*folder / "none.mp4");
  EXPECT_FALSE(fetch(s, 0));
  EXPECT_FALSE(fetch(s, 0));
  EXPECT_EQ(s.texture->width, 2u);
}

}  // namespace
}  // namespace cw::session
