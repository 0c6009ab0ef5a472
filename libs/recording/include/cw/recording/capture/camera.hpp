// Cameras: opening one through ffmpeg's v4l2 input, keeping its latest
// picture (`CameraFeed`), recording it at a steady 30 pictures per second
// (`CameraChannel`), and turning a picture into a small RGBA preview.
//
// Threads and lifetimes:
// - `CameraRecorder::open` blocks its caller while it tries up to three
//   input settings (up to 16 s each). Each attempt runs one ffmpeg (the
//   reader process, writing YUV4MPEG to a pipe) and one thread
//   "cw-camera-reader" (cut to "cw-camera-reade") that parses the stream and
//   publishes pictures into the feed. A failed attempt kills its ffmpeg and
//   joins its reader before the next one starts.
// - A `CameraRecorder` is a shared handle (copies share one camera). When the
//   last copy goes, ffmpeg is killed and the reader joined; the feed lives on
//   for whoever still holds a share, with its last picture.
// - `CameraChannel` owns one thread "cw-camera-repeater" (cut to
//   "cw-camera-repea") and, during a session, its encoder ffmpeg. It holds a
//   camera share for its whole life. Its methods are for one control thread;
//   dropping it closes a running encoder (complete files) and joins the thread.
// - `CameraFeed` may be read from any thread: `latest()` takes the lock only
//   to copy one shared pointer; pictures are never changed once stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/recording/error.hpp"
#include "cw/recording/log.hpp"

namespace cw::recording {

// One picture's bytes: planar I420, never changed after it is stored.
using CameraPicture = std::shared_ptr<const std::vector<std::uint8_t>>;

// I420 size of a w × h picture: w·h + 2·ceil(w/2)·ceil(h/2).
std::uint64_t i420_size(std::uint64_t width, std::uint64_t height);

// The camera's latest picture, shared by the reader and every user.
class CameraFeed {
 public:
  CameraFeed(std::uint64_t w, std::uint64_t h) : width(w), height(h) {}

  const std::uint64_t width;
  const std::uint64_t height;
  // Pictures stored so far; grows after the picture is in `latest`.
  std::atomic<std::uint64_t> frames{0};

  // A share of the latest picture, or null before the first.
  [[nodiscard]] CameraPicture latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
  }
  // Publishes a new picture (reader thread).
  void store(CameraPicture picture) {
    {
      std::lock_guard lock(mutex_);
      latest_.swap(picture);
    }
    frames.fetch_add(1);
  }

 private:
  mutable std::mutex mutex_;
  CameraPicture latest_;
};

// One picture as a user takes it from the feed.
struct CameraFrame {
  CameraPicture bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What ffmpeg opens: a v4l2 node that a listing gave, or the test pattern.
// Only code makes one (never from a name), so a camera name never becomes a
// path or a filter graph.
class CameraInput {
 public:
  enum class Kind { V4l2, Lavfi };
  // A node listed by list_cameras (its id).
  static CameraInput v4l2_node(std::string device_path) { return {Kind::V4l2, std::move(device_path)}; }
  // A live 1280×720 30 fps test pattern (ffmpeg lavfi testsrc2, read at its
  // own rate): everything behind it runs as for a device.
  static CameraInput test_pattern() { return {Kind::Lavfi, "testsrc2=size=1280x720:rate=30"}; }

  [[nodiscard]] Kind kind() const { return kind_; }
  // The node path or the graph: what follows "-i".
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  CameraInput(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// The three attempts for an input, each a list of ffmpeg input arguments:
// "-f" "v4l2" with "-framerate" "30" "-video_size" "1280x720", then with
// only "-video_size" "1280x720", then the device's default mode; "-i" node.
// The test pattern gives "-re" "-f" "lavfi" "-i" graph for each attempt.
std::vector<std::vector<std::string>> camera_input_args(const CameraInput& input);
// The same attempts for a DirectShow input text ("video=<name>"), as data.
std::vector<std::vector<std::string>> dshow_camera_input_args(const std::string& input);
// "-an" "-vf" "scale=w='trunc(min(1280,iw)/2)*2':h=-2" "-r" "30" "-pix_fmt"
// "yuv420p" "-f" "yuv4mpegpipe" "pipe:1".
std::vector<std::string> camera_output_args();

// Width and height of a YUV4MPEG2 stream header (4:2:0 only), or nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_camera_header(std::string_view line);

// What the reader sends the opener once it has read the header.
struct CameraHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<CameraFeed> feed;
};

// Body of "cw-camera-reader": reads the header (sends it), then pictures
// into the feed until the stream ends, goes out of sync or is cut short.
// `output` is any readable descriptor holding the stream; it is closed at
// the end.
void camera_reader_thread(Sender<CameraHeader> header, RecorderLog log, FfmpegOutput output);

// An open camera. Copies share it; the last copy stops it.
class CameraRecorder {
 public:
  // Opens the listed camera whose id or name is `name` (listing under
  // `video4linux_root`). An unlisted name fails at once with Capture "could
  // not open camera <name>: no such camera".
  // A stop request kills the running attempt's ffmpeg and ends the opening
  // with Capture "could not open camera <name>: cancelled".
  static Result<CameraRecorder> start(
      const std::string& name, const RecorderLog& log,
      const std::filesystem::path& video4linux_root = "/sys/class/video4linux", std::stop_token stop = {});
  // Opens `input` under the device name `name` (for the log and `name()`).
  // Blocks for up to about 16 s per attempt. Fails with the spawn error, Io
  // at "thread", or Capture "could not open camera <name>: <reason>".
  static Result<CameraRecorder> open(const CameraInput& input, std::string name, const RecorderLog& log,
                                     std::stop_token stop = {});

  [[nodiscard]] const std::string& name() const { return state_->name; }
  [[nodiscard]] std::uint32_t width() const { return state_->width; }
  [[nodiscard]] std::uint32_t height() const { return state_->height; }
  [[nodiscard]] std::shared_ptr<CameraFeed> feed() const { return state_->feed; }
  // The latest picture with the handle's size.
  [[nodiscard]] CameraFrame frame() const { return {state_->feed->latest(), width(), height()}; }

 private:
  struct State {
    std::string name;
    std::shared_ptr<CameraFeed> feed;
    std::mutex process_mutex;
    std::optional<FfmpegProcess> process;
    std::mutex reader_mutex;
    std::jthread reader;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Kills ffmpeg, then joins the reader (which then sees the stream end).
    ~State();
  };
  explicit CameraRecorder(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Commands of the camera repeater thread.
struct RepeaterCommand {
  struct Start {
    Sender<Result<void>> reply;
    std::filesystem::path folder;
    std::uint64_t session = 0;
  };
  struct Stop {
    Sender<Result<std::uint64_t>> reply;
  };
  struct Shutdown {};
  std::variant<Start, Stop, Shutdown> value;
};

// What the repeater thread is given (fixed for its life).
struct RepeaterConfig {
  std::string channel_name;
  std::string pixel_format = "yuv420p";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<CameraFeed> feed;
  RecorderLog log = RecorderLog::without_file();
  std::string component = "CameraRecorder";
  std::string encoder;
  std::uint64_t bit_rate = 0;
  std::uint32_t frame_rate = 30;
};

// Body of "cw-camera-repeater": one encoder per session, fed the feed's
// latest picture at every slot start + interval × ticks.
void camera_repeater_thread(Receiver<RepeaterCommand> commands, RepeaterConfig config);

// The recording's camera channel "channel-<n>-camera".
class CameraChannel {
 public:
  // Starts the idle repeater thread; logs "Camera channel <name>. device=…".
  static Result<CameraChannel> start(CameraRecorder camera, std::uint64_t n, double quality, RecorderLog log);

  CameraChannel(CameraChannel&&) noexcept;
  CameraChannel& operator=(CameraChannel&&) = delete;
  ~CameraChannel();

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const CameraRecorder& camera() const { return camera_; }

  // A session's encoder in `folder` ("<name>-<session>.m3u8"); waits for the
  // thread's answer. Capture "camera repeater stopped" when it has gone.
  Result<void> start_session(const std::filesystem::path& folder, std::uint64_t session);
  // Closes the session's encoder; the pictures written (slots), 0 when idle.
  Result<std::uint64_t> stop_session();

 private:
  CameraChannel(std::string name, CameraRecorder camera, Sender<RepeaterCommand> commands,
                std::jthread thread)
      : name_(std::move(name)),
        camera_(std::move(camera)),
        commands_(std::move(commands)),
        thread_(std::move(thread)) {}
  std::string name_;
  CameraRecorder camera_;
  std::optional<Sender<RepeaterCommand>> commands_;
  std::jthread thread_;
};

// An RGBA picture, rows from the top, R G B A per pixel (not premultiplied).
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Nearest-sample downscale (longer side at most `max_side`, never enlarged)
// with BT.601 limited-range colours, optionally mirrored left-right. A
// picture shorter than its I420 size gives zeros. Any thread; no shared state.
RgbaImage camera_frame_to_rgba(const CameraFrame& frame, std::uint32_t max_side, bool mirror);

// The part of camera_frame_to_rgba's image that its centre square covers,
// pixel for pixel the same, made without converting the rest: the columns
// (or rows) from floor(excess / 2), where excess is how much longer the
// longer side is; side + 1 of them when the excess is odd, since the
// square's edges then fall mid-pixel. Written into `into`, whose buffer is
// reused from call to call.
void camera_frame_centre_to_rgba(const CameraFrame& frame, std::uint32_t max_side, bool mirror,
                                 RgbaImage& into);

}  // namespace cw::recording
