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
  EXPECT_EQ(i420_size(641, 481), 463043u);
  EXPECT_EQ(i420_size(1280, 720), 1382400u);
}

TEST(CameraArgs, AttemptsAndOutput) {
  auto v4l2 = camera_input_args(CameraInput::v4l2_node("/dev/video0"));
  ASSERT_EQ(v4l2.size(), 3u);
  EXPECT_EQ(v4l2[0], (std::vector<std::string>{"-f", "v4l2", "-framerate", "30", "-video_size", "1280x720",
                                               "-i", "/dev/video0"}));
  EXPECT_EQ(v4l2[2], (std::vector<std::string>{"-f", "v4l2", "-i", "/dev/video0"}));
  auto dshow = dshow_camera_input_args("video=My Cam");
  EXPECT_EQ(dshow[0], (std::vector<std::string>{"-f", "dshow", "-rtbufsize", "64M", "-framerate", "30",
                                                "-video_size", "1280x720", "-i", "video=My Cam"}));
  EXPECT_EQ(dshow[1], (std::vector<std::string>{"-f", "dshow", "-rtbufsize", "64M", "-video_size", "1280x720",
                                                "-i", "video=My Cam"}));
  EXPECT_EQ(camera_output_args(),
            (std::vector<std::string>{"-an", "-vf", "scale=w='trunc(min(1280,iw)/2)*2':h=-2", "-r", "30",
                                      "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "pipe:1"}));
}

// Feeds `bytes` to the reader through a pipe; the header (if any) and the feed.
struct PipeRun {
  std::optional<CameraHeader> header;
  std::vector<std::string> log;
};
PipeRun read_from_pipe(const std::string& bytes) {
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  auto [tx, rx] = make_channel<CameraHeader>(1);
  std::thread reader(
      [&, tx = std::move(tx)]() mutable { camera_reader_thread(std::move(tx), log, FfmpegOutput(fds[0])); });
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
  run.log = testing_log::lines(folder.path);
  return run;
}

TEST(CameraReader, FromAPipe) {
  const std::string picture(i420_size(4, 2), 'x');  // 4×2: 8 + 2·2·1 = 12 bytes
  {
    // Two pictures, one with frame parameters.
    auto run = read_from_pipe("YUV4MPEG2 W4 H2 F30:1 C420jpeg\nFRAME\n" + picture + "FRAME Ixyz\n" + picture);
    ASSERT_TRUE(run.header);
    EXPECT_EQ(run.header->width, 4u);
    EXPECT_EQ(run.header->feed->frames.load(), 2u);
    EXPECT_EQ(run.header->feed->latest()->size(), 12u);
    EXPECT_EQ(count_containing(run.log, "Camera stream ended after 2 frames."), 1u);
  }
  {
    // A line between pictures that is not a frame header.
    auto run = read_from_pipe("YUV4MPEG2 W4 H2\nFRAME\n" + picture + "FRAM\n" + picture);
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
    EXPECT_EQ(run.header->feed->frames.load(), 1u);
    EXPECT_EQ(count_containing(run.log, "Camera stream ended after 1 frames."), 1u);
  }
  {
    auto run = read_from_pipe("YUV4MPEG2 W4 H2 C444\nFRAME\n");
    EXPECT_FALSE(run.header);
    EXPECT_EQ(count_containing(run.log, "Unexpected camera stream header: YUV4MPEG2 W4 H2 C444"), 1u);
  }
  {
    auto run = read_from_pipe("");
    EXPECT_FALSE(run.header);
    EXPECT_TRUE(run.log.empty());
  }
}

TEST(CameraRecorder, TestPatternOpensAtTheFirstAttempt) {
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  std::uint64_t frames_at_open = 0;
  {
    auto camera = CameraRecorder::open(CameraInput::test_pattern(), "Test pattern", log);
    ASSERT_TRUE(camera) << camera.error().to_string();
    EXPECT_EQ(camera->width(), 1280u);
    EXPECT_EQ(camera->height(), 720u);
    frames_at_open = camera->feed()->frames.load();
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
  std::filesystem::create_directories(root.path / "video99");
  std::ofstream(root.path / "video99" / "index") << "0\n";
  std::ofstream(root.path / "video99" / "name") << "Fake Cam\n";
  std::filesystem::create_directories(root.path / "video100");
  std::ofstream(root.path / "video100" / "index") << "1\n";
  ASSERT_EQ(list_cameras(root.path), (std::vector<CameraInfo>{{"/dev/video99", "Fake Cam", true}}));

  auto unlisted = CameraRecorder::start("../../etc/passwd", log, root.path);
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error().to_string(), "capture: could not open camera ../../etc/passwd: no such camera");
  EXPECT_FALSE(CameraRecorder::start("/dev/video100", log, root.path));

  auto missing = CameraRecorder::start("Fake Cam", log, root.path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "capture: could not open camera Fake Cam: no frames received");
  auto lines = testing_log::lines(folder.path);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(count_containing(lines, fmt::format("Camera attempt {} failed; trying the next settings.", i)),
              1u);
  EXPECT_EQ(count_containing(lines, "Spawning ffmpeg -f v4l2"), 3u);
}

TEST(CameraChannel, PlaylistHoldsEverySlot) {
  TempFolder folder;
  auto log = *RecorderLog::open(folder.path);
  auto camera = CameraRecorder::open(CameraInput::test_pattern(), "Test pattern", log);
  ASSERT_TRUE(camera) << camera.error().to_string();
  auto started = CameraChannel::start(*camera, 2, 0.85, log);
  ASSERT_TRUE(started);
  std::optional<CameraChannel> channel(std::move(*started));
  EXPECT_EQ(channel->name(), "channel-2-camera");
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
  Command probe(*ffprobe_path(), {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                  "stream=nb_read_frames", "-of", "csv=p=0",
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
  const auto seen1 = camera->feed()->frames.load();
  while (camera->feed()->frames.load() < seen1 + 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  channel.reset();
  std::ifstream playlist(folder.path / "channel-2-camera-1.m3u8");
  std::string text((std::istreambuf_iterator<char>(playlist)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("#EXT-X-ENDLIST"), std::string::npos) << text;
}

TEST(CameraPreview, Table) {
  auto picture = [](std::uint32_t w, std::uint32_t h, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(i420_size(w, h), y);
    const std::size_t plane = (w - w / 2) * (h - h / 2);
    std::fill(bytes->begin() + w * h, bytes->begin() + w * h + plane, u);
    std::fill(bytes->begin() + w * h + plane, bytes->end(), v);
    return CameraFrame{bytes, w, h};
  };
  struct Colour {
    std::uint8_t y, u, v, r, g, b;
  };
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
  cut->pop_back();
  short_frame.bytes = cut;
  auto zeros = camera_frame_to_rgba(short_frame, 360, false);
  EXPECT_TRUE(std::all_of(zeros.pixels.begin(), zeros.pixels.end(), [](auto b) { return b == 0; }));
  EXPECT_EQ(zeros.width, 4u);
  short_frame.bytes = std::make_shared<std::vector<std::uint8_t>>();
  EXPECT_EQ(camera_frame_to_rgba(short_frame, 360, false).pixels, std::vector<std::uint8_t>(64, 0));
}

}  // namespace
}  // namespace cw::recording
