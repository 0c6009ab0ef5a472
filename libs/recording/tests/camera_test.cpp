/*
 * Exercises the camera path from ffmpeg's output to the preview picture. Text goes in at one end,
 * as stream headers and argument lists, and pictures come out at the other through a feed that the
 * reader thread fills and that the recorder, the channel and the tests read. The reader is driven
 * with hand-made bytes over a pipe, while the recorder and channel tests run ffmpeg on its test
 * pattern and then look at the log and the files. The RGBA conversion is compared byte for byte
 * with a plain per-pixel version kept here. Log lines are read once the thread or object that
 * writes them has ended.
 */
#include "cw/recording/capture/camera.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "cw/recording/capture/capture_sources.hpp"
#include "device_test_support.hpp"

namespace cw::recording {
namespace {

using testing_devices::count_containing;
using testing_devices::TempFolder;

TEST(CameraHeader, Table) {
  using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  // A header needs the exact magic word, a width and a height that are both above zero and fit 32
  // bits, and a 4:2:0 colour tag if it has one at all; without a C token it is accepted. One bad
  // token spoils the line even when a good one came before it, as W640 followed by W- shows.
  // Repeated blanks, tabs and a trailing carriage return are tolerated.
  const std::vector<std::pair<std::string, Size>> cases = {
      {"YUV4MPEG2 W1280 H720 F30:1 Ip A1:1 C420jpeg XYSCSS=420JPEG", Size({1280, 720})},
      {"YUV4MPEG2 W1280 H720 F30:1 Ip A1:1 C422 XYSCSS=420JPEG", std::nullopt},
      {"YUV4MPEG2 W1280 H0", std::nullopt},
      {"YUV4MPEG2 W1280", std::nullopt},
      {"YUV4MPEG2 W+640 H480", Size({640, 480})},
      {"YUV4MPEG2 W640 W- H480", std::nullopt},
      {"YUV4MPEG W640 H480", std::nullopt},
      {"YUV4MPEG2\tW640  H480\r", Size({640, 480})},
      {"YUV4MPEG2 W99999999999 H480", std::nullopt},
      {"YUV4MPEG2 W640 H480 C420", Size({640, 480})},
      {"", std::nullopt},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(parse_camera_header(line), expected) << line;
  // Odd sizes round the chroma planes up: 641 × 481 = 308321 luma bytes plus two planes of 321 ×
  // 241 = 77361 bytes give 463043.
  EXPECT_EQ(i420_size(641, 481), 463043u);
  EXPECT_EQ(i420_size(1280, 720), 1382400u);
}

TEST(CameraArgs, AttemptsAndOutput) {
  // The attempts go from strict to loose: the first asks for rate and size, the last leaves both
  // to the device, so a camera that refuses the wanted mode can still open.
  auto v4l2 = camera_input_args(CameraInput::v4l2_node("/dev/video0"));
  ASSERT_EQ(v4l2.size(), 3u);
  EXPECT_EQ(v4l2[0], (std::vector<std::string>{"-f", "v4l2", "-framerate", "30", "-video_size", "1280x720",
                                               "-i", "/dev/video0"}));
  EXPECT_EQ(v4l2[2], (std::vector<std::string>{"-f", "v4l2", "-i", "/dev/video0"}));
  auto dshow = dshow_camera_input_args("video=My Cam");
  EXPECT_EQ(dshow[0], (std::vector<std::string>{"-f", "dshow", "-rtbufsize", "64M", "-framerate", "30",
                                                "-video_size", "1280x720", "-i", "video=My Cam"}));
  // The second attempt drops the rate but keeps the size, and the buffer option stays in both.
  EXPECT_EQ(dshow[1], (std::vector<std::string>{"-f", "dshow", "-rtbufsize", "64M", "-video_size", "1280x720",
                                                "-i", "video=My Cam"}));
  // The scale expression caps the width at 1280 and makes it even, so 1920 becomes 1280 and 641
  // becomes 640, while -2 picks an even height that keeps the aspect. Even sides suit yuv420p,
  // whose chroma is halved both ways. The stream goes to standard output, where the reader takes
  // it.
  EXPECT_EQ(camera_output_args(),
            (std::vector<std::string>{"-an", "-vf", "scale=w='trunc(min(1280,iw)/2)*2':h=-2", "-r", "30",
                                      "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "pipe:1"}));
}

// Feeds `bytes` to the reader through a pipe; the header (if any) and the feed.
struct PipeRun {
  // Stays empty when the reader ended without sending a header.
  std::optional<CameraHeader> header;
  std::vector<std::string> log;
};
PipeRun read_from_pipe(const std::string& bytes) {
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // There is room for one header because the writer is joined before anything is received; the
  // reader must be able to hand the header over and go on draining the pipe.
  auto [tx, rx] = make_channel<CameraHeader>(1);
  // The sending end moves into the thread, so it is gone when the reader finishes and recv can
  // return even if no header was sent.
  std::thread reader(
      [&, tx = std::move(tx)]() mutable { camera_reader_thread(std::move(tx), log, FfmpegOutput(fds[0])); });
  // A pipe holds a limited number of bytes, so the writing has its own thread and runs alongside
  // the reader. A write may take only part of the bytes, hence the loop; closing the end
  // afterwards is what gives the reader its end of stream.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      auto n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  writer.join();
  PipeRun run;
  auto got = rx.recv();
  if (auto* h = received(got)) run.header = *h;
  reader.join();
  // Read after the join, so that the reader's closing lines are already in the log.
  run.log = testing_log::lines(folder.path);
  return run;
}

TEST(CameraReader, FromAPipe) {
  const std::string picture(i420_size(4, 2), 'x');  // 4×2: 8 + 2·2·1 = 12 bytes
  {
    // Two pictures, one with frame parameters.
    auto run = read_from_pipe("YUV4MPEG2 W4 H2 F30:1 C420jpeg\nFRAME\n" + picture + "FRAME Ixyz\n" + picture);
    // Text after the word FRAME is skipped up to the line's end, so the second picture still
    // starts at the right byte and both are counted.
    ASSERT_TRUE(run.header);
    EXPECT_EQ(run.header->width, 4u);
    EXPECT_EQ(run.header->feed->frames.load(), 2u);
    EXPECT_EQ(run.header->feed->latest()->size(), 12u);
    EXPECT_EQ(count_containing(run.log, "Camera stream ended after 2 frames."), 1u);
  }
  {
    // A line between pictures that is not a frame header.
    auto run = read_from_pipe("YUV4MPEG2 W4 H2\nFRAME\n" + picture + "FRAM\n" + picture);
    // Pictures have no length of their own, so a wrong line between them means the position is
    // lost. The reader stops there: the first picture stays counted, and the 12 good bytes after
    // the bad line are not.
    ASSERT_TRUE(run.header);
    EXPECT_EQ(run.header->feed->frames.load(), 1u);
    EXPECT_EQ(count_containing(run.log,
                               "error    [CameraRecorder] Camera stream out of sync; stopping the camera."),
              1u);
    EXPECT_EQ(count_containing(run.log, "Camera stream ended after 1 frames."), 1u);
  }
  {
    // A picture cut short by the end of the stream.
    auto run = read_from_pipe("YUV4MPEG2 W4 H2\nFRAME\n" + picture + "FRAME\n" + picture.substr(0, 5));
    ASSERT_TRUE(run.header);
    // Only 5 of the 12 bytes arrived, so the second picture is neither counted nor reported as out
    // of sync.
    EXPECT_EQ(run.header->feed->frames.load(), 1u);
    EXPECT_EQ(count_containing(run.log, "Camera stream ended after 1 frames."), 1u);
  }
  {
    auto run = read_from_pipe("YUV4MPEG2 W4 H2 C444\nFRAME\n");
    // A colour layout other than 4:2:0 would make the computed picture size wrong, so no header is
    // sent and the refused line is logged instead.
    EXPECT_FALSE(run.header);
    EXPECT_EQ(count_containing(run.log, "Unexpected camera stream header: YUV4MPEG2 W4 H2 C444"), 1u);
  }
  {
    auto run = read_from_pipe("");
    EXPECT_FALSE(run.header);
    // A stream that ends before its first byte is silent: no header, and neither an error nor an
    // ended line.
    EXPECT_TRUE(run.log.empty());
  }
}

TEST(CameraRecorder, TestPatternOpensAtTheFirstAttempt) {
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  std::uint64_t frames_at_open = 0;
  {
    // The inner block ends the camera's life before the log is read; the ended line checked below
    // is written only by then.
    auto camera = CameraRecorder::open(CameraInput::test_pattern(), "Test pattern", log);
    ASSERT_TRUE(camera) << camera.error().to_string();
    EXPECT_EQ(camera->width(), 1280u);
    EXPECT_EQ(camera->height(), 720u);
    frames_at_open = camera->feed()->frames.load();
    // A successful open means that a picture has already arrived, so frame() has bytes to show
    // straight away.
    EXPECT_GE(frames_at_open, 1u);
    EXPECT_EQ(camera->frame().bytes->size(), 1382400u);
  }
  auto lines = testing_log::lines(folder.path);
  EXPECT_EQ(count_containing(lines,
                             "Capture started. device=Test pattern input=testsrc2=size=1280x720:rate=30 "
                             "attempt=0 size=1280x720"),
            1u);
  EXPECT_EQ(count_containing(lines, "Camera attempt"), 0u);
  EXPECT_EQ(count_containing(lines, "Camera stream ended after"), 1u);
}

TEST(CameraRecorder, ListedNodesOnly) {
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  // A hand-made class folder: video99 (index 0) names a node that does not exist.
  TempFolder root;
  // Index 0 puts a node in the list and index 1 keeps it out, so of the two folders only video99
  // is offered.
  std::filesystem::create_directories(root.path / "video99");
  std::ofstream(root.path / "video99" / "index") << "0\n";
  std::ofstream(root.path / "video99" / "name") << "Fake Cam\n";
  std::filesystem::create_directories(root.path / "video100");
  std::ofstream(root.path / "video100" / "index") << "1\n";
  ASSERT_EQ(list_cameras(root.path), (std::vector<CameraInfo>{{"/dev/video99", "Fake Cam", true}}));

  // Only a listed camera may be started, so text from outside never reaches ffmpeg as a device
  // path. The node video100 has a folder but is not listed, and is refused in the same way.
  auto unlisted = CameraRecorder::start("../../etc/passwd", log, root.path);
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error().to_string(), "capture: could not open camera ../../etc/passwd: no such camera");
  EXPECT_FALSE(CameraRecorder::start("/dev/video100", log, root.path));

  // The listed name finds /dev/video99. That node does not exist, so all three attempts run and
  // fail before the error comes back.
  auto missing = CameraRecorder::start("Fake Cam", log, root.path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "capture: could not open camera Fake Cam: no frames received");
  auto lines = testing_log::lines(folder.path);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(count_containing(lines, fmt::format("Camera attempt {} failed; trying the next settings.", i)),
              1u);
  // Three spawns in the whole log, one for each attempt on Fake Cam, also show that the two
  // refused starts launched nothing.
  EXPECT_EQ(count_containing(lines, "Spawning ffmpeg -f v4l2"), 3u);
}

TEST(CameraChannel, PlaylistHoldsEverySlot) {
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  auto camera = CameraRecorder::open(CameraInput::test_pattern(), "Test pattern", log);
  ASSERT_TRUE(camera) << camera.error().to_string();
  auto started = CameraChannel::start(*camera, 2, 0.85, log);
  ASSERT_TRUE(started);
  // Held in an optional so that it can be destroyed in mid-session below, while the camera and the
  // log it uses are still alive.
  std::optional<CameraChannel> channel(std::move(*started));
  EXPECT_EQ(channel->name(), "channel-2-camera");
  // Stopping with no session running is not an error and reports zero slots.
  EXPECT_EQ(channel->stop_session().value(), 0u);  // idle
  ASSERT_TRUE(channel->start_session(folder.path, 0));
  // Wait for some pictures to pass through the feed (not a timed assertion).
  const auto seen = camera->feed()->frames.load();
  while (camera->feed()->frames.load() < seen + 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto ticks = channel->stop_session();
  ASSERT_TRUE(ticks) << ticks.error().to_string();
  // Slots follow the wall clock while pictures may come in bursts on a busy
  // machine: only the count written is exact.
  EXPECT_GT(*ticks, 0u);
  // ffprobe decodes the playlist and counts the pictures really in it, which must equal the number
  // of slots stop_session reported.
  Command probe(*cw::media::ffprobe_path(), {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                             "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                             (folder.path / "channel-2-camera-0.m3u8").string()});
  auto counted = run_capture(probe);
  ASSERT_TRUE(counted);
  EXPECT_EQ(std::strtoull(counted->stdout_bytes.c_str(), nullptr, 10), *ticks);
  auto lines = testing_log::lines(folder.path);
  EXPECT_EQ(count_containing(
                lines, "Camera channel channel-2-camera. device=Test pattern size=1280x720 bitrate=3614583"),
            1u);

  // Dropping the channel mid-session closes the encoder: the files are complete.
  ASSERT_TRUE(channel->start_session(folder.path, 1));
  // The count is taken anew because the camera kept running between the sessions; ten more
  // pictures make sure that the second session has something to encode.
  const auto seen1 = camera->feed()->frames.load();
  while (camera->feed()->frames.load() < seen1 + 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  channel.reset();
  std::ifstream playlist(folder.path / "channel-2-camera-1.m3u8");
  std::string text((std::istreambuf_iterator<char>(playlist)), std::istreambuf_iterator<char>());
  // This tag is written when a playlist is finished, so finding it shows that the destructor
  // closed the encoder properly.
  EXPECT_NE(text.find("#EXT-X-ENDLIST"), std::string::npos) << text;
}

TEST(CameraPreview, Table) {
  auto picture = [](std::uint32_t w, std::uint32_t h, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(i420_size(w, h), y);
    // Each chroma plane has its sides rounded up, as in i420_size. For 1280 × 720 the U plane
    // starts at byte 921600 and the V plane 230400 bytes later.
    const std::size_t plane = (w - w / 2) * (h - h / 2);
    std::fill(bytes->begin() + w * h, bytes->begin() + w * h + plane, u);
    std::fill(bytes->begin() + w * h + plane, bytes->end(), v);
    return CameraFrame{bytes, w, h};
  };
  struct Colour {
    std::uint8_t y, u, v, r, g, b;
  };
  // Results are cut, not rounded, after clamping to 0..255. Luma 235 gives 219 × 1.164 = 254.9 and
  // is stored as 254, and the red case gives 75.66 + 112 × 1.596 = 254.4, also 254.
  for (const Colour& c : std::vector<Colour>{{235, 128, 128, 254, 254, 254},
                                             {16, 128, 128, 0, 0, 0},
                                             {126, 128, 128, 128, 128, 128},
                                             {81, 90, 240, 254, 0, 0},
                                             {145, 54, 34, 0, 255, 0},
                                             {41, 240, 110, 0, 0, 255}}) {
    auto image = camera_frame_to_rgba(picture(4, 4, c.y, c.u, c.v), 360, false);
    EXPECT_EQ(image.pixels[0], c.r) << int(c.y);
    EXPECT_EQ(image.pixels[1], c.g) << int(c.y);
    EXPECT_EQ(image.pixels[2], c.b) << int(c.y);
    EXPECT_EQ(image.pixels[3], 255);
  }
  struct Size {
    std::uint32_t w, h, side, out_w, out_h;
  };
  // The longer side shrinks to the limit and the other follows, cut down: 720 × 360 / 1280 = 202.5
  // gives 202. A picture already within the limit is not enlarged, and a limit of 0 counts as 1,
  // with neither side falling below 1.
  for (const Size& s : std::vector<Size>{{1280, 720, 360, 360, 202},
                                         {720, 1280, 360, 202, 360},
                                         {320, 240, 360, 320, 240},
                                         {1280, 720, 0, 1, 1}}) {
    auto image = camera_frame_to_rgba(picture(s.w, s.h, 16, 128, 128), s.side, false);
    EXPECT_EQ(image.width, s.out_w);
    EXPECT_EQ(image.height, s.out_h);
    EXPECT_EQ(image.pixels.size(), std::size_t{s.out_w} * s.out_h * 4);
  }
  // Sampled rows and columns: a 1280×720 picture whose luma is its column
  // (mod 256) shows which source column each output column takes.
  auto frame = picture(1280, 720, 16, 128, 128);
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(*frame.bytes);
  // Two columns are lit in an otherwise black picture. With 1280 / 360 = 3.556 source columns for
  // each output column, column 0 samples 0.5 × 3.556 = 1.78, so 1, and column 359 samples 359.5 ×
  // 3.556 = 1278.2, so 1278.
  for (std::size_t row = 0; row < 720; ++row) (*bytes)[row * 1280 + 1] = 235;     // column 1
  for (std::size_t row = 0; row < 720; ++row) (*bytes)[row * 1280 + 1278] = 126;  // column 1278
  frame.bytes = bytes;
  auto plain = camera_frame_to_rgba(frame, 360, false);
  EXPECT_EQ(plain.pixels[0], 254);
  EXPECT_EQ(plain.pixels[(359) * 4], 128);
  auto mirrored = camera_frame_to_rgba(frame, 360, true);
  EXPECT_EQ(mirrored.pixels[0], 128);
  EXPECT_EQ(mirrored.pixels[359 * 4], 254);
  // Short pictures give zeros.
  auto short_frame = picture(4, 4, 200, 128, 128);
  auto cut = std::make_shared<std::vector<std::uint8_t>>(*short_frame.bytes);
  // One byte less than the 24 that 4 × 4 needs. The picture is bright, so zeros, alpha included,
  // show that nothing was converted, while the output keeps its size.
  cut->pop_back();
  short_frame.bytes = cut;
  auto zeros = camera_frame_to_rgba(short_frame, 360, false);
  EXPECT_TRUE(std::all_of(zeros.pixels.begin(), zeros.pixels.end(), [](auto b) { return b == 0; }));
  EXPECT_EQ(zeros.width, 4u);
  short_frame.bytes = std::make_shared<std::vector<std::uint8_t>>();
  EXPECT_EQ(camera_frame_to_rgba(short_frame, 360, false).pixels, std::vector<std::uint8_t>(64, 0));
}

// The conversion as first written, one pixel at a time: the fast one must
// give exactly its bytes.
RgbaImage reference_rgba(const CameraFrame& frame, std::uint32_t max_side, bool mirror) {
  const std::uint32_t w = frame.width;
  const std::uint32_t h = frame.height;
  // Source pixels for each output pixel, taken from the longer side and held at 1 or more so that
  // small pictures keep their size.
  double s = static_cast<double>(std::max(w, h)) / static_cast<double>(std::max<std::uint32_t>(max_side, 1));
  if (s < 1) s = 1;
  const std::uint32_t out_w = std::max<std::uint32_t>(static_cast<std::uint32_t>(w / s), 1);
  const std::uint32_t out_h = std::max<std::uint32_t>(static_cast<std::uint32_t>(h / s), 1);
  RgbaImage image{out_w, out_h, std::vector<std::uint8_t>(std::size_t{out_w} * out_h * 4, 0)};
  const std::uint64_t cw = w - w / 2;
  const std::uint64_t ch = h - h / 2;
  // Covers a null buffer, a short one and an empty picture before a plane is read; it also keeps h
  // - 1 and w - 1 below from wrapping round at zero.
  if (!frame.bytes || frame.bytes->size() < i420_size(w, h) || w == 0 || h == 0) return image;
  const std::uint8_t* y_plane = frame.bytes->data();
  const std::uint8_t* u_plane = y_plane + std::uint64_t{w} * h;
  const std::uint8_t* v_plane = u_plane + cw * ch;
  // Clamping comes before the cast because converting a float outside the byte's range is
  // undefined.
  auto to_byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); };
  std::uint8_t* out = image.pixels.data();
  for (std::uint32_t i = 0; i < out_h; ++i) {
    // Samples at the middle of the output row, held to the last source row.
    const std::uint64_t sy = std::min<std::uint64_t>(static_cast<std::uint64_t>((i + 0.5) * s), h - 1);
    for (std::uint32_t j = 0; j < out_w; ++j) {
      // The output column is flipped before scaling, so a mirrored row is the exact reverse of the
      // plain one.
      const std::uint32_t jj = mirror ? out_w - 1 - j : j;
      const std::uint64_t sx = std::min<std::uint64_t>(static_cast<std::uint64_t>((jj + 0.5) * s), w - 1);
      const float y = y_plane[sy * w + sx];
      // One chroma sample serves a block of 2 × 2 luma pixels, hence both halvings.
      const std::uint64_t p = cw * (sy / 2) + sx / 2;
      const float u = static_cast<float>(u_plane[p]) - 128.0f;
      const float v = static_cast<float>(v_plane[p]) - 128.0f;
      // The order of the float sums below is part of the result: the fraction is cut off, so a sum
      // rounded another way could change a byte.
      const float c = (y - 16.0f) * 1.164f;
      *out++ = to_byte(v * 1.596f + c);
      *out++ = to_byte((u * -0.392f + c) + v * -0.813f);
      *out++ = to_byte(u * 2.017f + c);
      *out++ = 255;
    }
  }
  return image;
}

// An I420 picture of ffmpeg's test pattern. ffmpeg makes only even sizes:
// an odd one is cut from the next even one (its chroma planes are already
// the odd size's, cw × ch).
CameraFrame test_pattern_frame(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t ew = w + w % 2;
  const std::uint32_t eh = h + h % 2;
  Command c(*cw::media::ffmpeg_path(),
            {"-v", "error", "-f", "lavfi", "-i", fmt::format("testsrc2=size={}x{}:rate=1", ew, eh),
             "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo", "pipe:1"});
  auto out = run_capture(c);
  // A failed run gives a frame without bytes, which the caller's size check turns into a test
  // failure.
  if (!out || out->stdout_bytes.size() != i420_size(ew, eh)) return {};
  const std::string& even = out->stdout_bytes;
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  // Takes the first w bytes of each row of ew. For 641 × 481 that is 641 of 642, with the last of
  // the 482 rows left out.
  for (std::size_t row = 0; row < h; ++row)
    bytes->insert(bytes->end(), even.begin() + static_cast<std::ptrdiff_t>(row * ew),
                  even.begin() + static_cast<std::ptrdiff_t>(row * ew + w));
  bytes->insert(bytes->end(), even.begin() + static_cast<std::ptrdiff_t>(std::size_t{ew} * eh), even.end());
  return {bytes, w, h};
}

// Every byte value in every plane, in no order.
CameraFrame noise_frame(std::uint32_t w, std::uint32_t h) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(i420_size(w, h));
  std::uint32_t x = 12345;
  // A fixed start value makes each run see the same bytes. The unsigned product wraps by rule, and
  // the top byte is used because the low bits of such a generator repeat quickly.
  for (auto& b : *bytes) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  return {bytes, w, h};
}

TEST(CameraPreview, SameBytesAsPerPixelConversionAndItsCentre) {
  struct Case {
    std::uint32_t w, h, side;
  };
  // Mixes wide and tall pictures, odd sides, sizes below the limit and limits of 0 and 2. For
  // example, 3 × 5 with a limit of 2 scales by 2.5 and gives 1 × 2.
  const std::vector<Case> cases{{1280, 720, 360}, {641, 481, 360}, {359, 1001, 360}, {97, 31, 360},
                                {1280, 720, 101}, {1001, 359, 77}, {1280, 720, 0},   {3, 5, 2}};
  for (const Case& c : cases) {
    for (const CameraFrame& frame : {test_pattern_frame(c.w, c.h), noise_frame(c.w, c.h)}) {
      ASSERT_EQ(frame.bytes ? frame.bytes->size() : 0, i420_size(c.w, c.h)) << c.w << "x" << c.h;
      for (bool mirror : {false, true}) {
        SCOPED_TRACE(fmt::format("{}x{} side {} mirror {}", c.w, c.h, c.side, mirror));
        const RgbaImage full = reference_rgba(frame, c.side, mirror);
        const RgbaImage fast = camera_frame_to_rgba(frame, c.side, mirror);
        ASSERT_EQ(fast.width, full.width);
        ASSERT_EQ(fast.height, full.height);
        ASSERT_EQ(fast.pixels.size(), full.pixels.size());
        const auto differs = std::mismatch(fast.pixels.begin(), fast.pixels.end(), full.pixels.begin());
        // The message is built only on a mismatch, when both iterators point at real bytes.
        ASSERT_EQ(differs.first, fast.pixels.end())
            << "byte " << (differs.first - fast.pixels.begin()) << ": " << int(*differs.first) << " for "
            << int(*differs.second);

        // The centre part: the very pixels of the full image that its centre
        // square shows, at the same place once the bubble crops the part.
        RgbaImage centre;
        camera_frame_centre_to_rgba(frame, c.side, mirror, centre);
        const std::uint32_t side = std::min(full.width, full.height);
        // The part is the centre square, or one pixel longer on one axis when the surplus is odd
        // and the square would start at half a pixel. For 101 × 56 the surplus is 45, so the part
        // is 57 × 56.
        EXPECT_LE(centre.width - side + centre.height - side, 1u);
        const std::uint32_t x0 = (full.width - side) / 2;
        const std::uint32_t y0 = (full.height - side) / 2;
        // Bounds come first, since the row comparison below reads the full image through raw
        // pointers.
        ASSERT_LE(x0 + centre.width, full.width);
        ASSERT_LE(y0 + centre.height, full.height);
        for (std::uint32_t row = 0; row < centre.height; ++row) {
          const auto* want = full.pixels.data() + ((std::size_t{y0} + row) * full.width + x0) * 4;
          const auto* got = centre.pixels.data() + std::size_t{row} * centre.width * 4;
          ASSERT_TRUE(std::equal(got, got + std::size_t{centre.width} * 4, want)) << "row " << row;
        }
        const float full_w = static_cast<float>(full.width);
        const float full_h = static_cast<float>(full.height);
        const float part_w = static_cast<float>(centre.width);
        const float part_h = static_cast<float>(centre.height);
        const float shown_left = (full_w - std::min(full_w, full_h)) / 2;
        const float shown_top = (full_h - std::min(full_w, full_h)) / 2;
        const float a = part_w / part_h;
        // Works out where the centre square lies within the part. For 57 × 56 that is 0.5, and
        // added to x0 = 22 it gives 22.5, the same as (101 - 56) / 2 in the full image. A shift of
        // even half a pixel would fail here.
        const float part_left = a >= 1 ? (0.5f - 0.5f / a) * part_w : 0;
        const float part_top = a >= 1 ? 0 : (0.5f - a / 2) * part_h;
        EXPECT_NEAR(static_cast<float>(x0) + part_left, shown_left, 1e-3);
        EXPECT_NEAR(static_cast<float>(y0) + part_top, shown_top, 1e-3);
      }
    }
  }
  // The buffer is reused; a short picture then gives zeros of the part's size.
  RgbaImage reused;
  camera_frame_centre_to_rgba(noise_frame(1280, 720), 360, true, reused);
  CameraFrame cut = noise_frame(1280, 720);
  cut.bytes = std::make_shared<std::vector<std::uint8_t>>(cut.bytes->begin(), cut.bytes->end() - 1);
  // The buffer still holds noise from the call before, so a byte left uncleared would show. The
  // size follows from 1280 × 720 at 360, which is 360 × 202 with a centre square of 202.
  camera_frame_centre_to_rgba(cut, 360, true, reused);
  EXPECT_EQ(reused.width, 202u);
  EXPECT_EQ(reused.height, 202u);
  EXPECT_EQ(reused.pixels, std::vector<std::uint8_t>(202u * 202u * 4, 0));
}

}  // namespace
}  // namespace cw::recording
