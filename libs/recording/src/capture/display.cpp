#include "cw/recording/capture/display.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "cw/media/ffmpeg.hpp"
#include "cw/platform/displays.hpp"
#include "cw/recording/capture/encode.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "overloaded.hpp"

namespace cw::recording {

namespace {

constexpr std::string_view component = "DisplayRecorder";

std::int64_t round_to_i64(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
    return std::numeric_limits<std::int64_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(r);
}

// Rounded, limited to 32 bits, made even, and at least 2.
std::uint32_t even_size(double v) {
  double r = std::isnan(v) ? 0 : std::clamp(std::round(v), 0.0, 4294967295.0);
  auto size = static_cast<std::uint32_t>(r) & ~std::uint32_t{1};
  return size < 3 ? 2 : size;
}

// How far a capture has got, from ffmpeg's progress reports (its error-output thread).
struct CaptureProgress {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t frames = 0;
  std::int64_t out_time_us = 0;  // the end of the last picture encoded, from the session's start

  void take(std::string_view line) {
    auto number = [&](std::string_view key) -> std::optional<std::int64_t> {
      if (!line.starts_with(key)) return std::nullopt;
      std::int64_t value = 0;
      const auto* first = line.data() + key.size();
      const auto [end, error] = std::from_chars(first, line.data() + line.size(), value);
      if (error != std::errc() || end == first) return std::nullopt;
      return value;
    };
    std::lock_guard lock(mutex);
    if (auto f = number("frame=")) frames = static_cast<std::uint64_t>(std::max<std::int64_t>(*f, 0));
    if (auto t = number("out_time_us=")) out_time_us = *t;
    changed.notify_all();
  }
};

double unix_now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string CaptureBackend::debug_string() const {
  return std::visit(overloaded{
                        [](const Dda& b) { return fmt::format("Dda {{ output_idx: {} }}", b.output_idx); },
                        [](const Gdi&) -> std::string { return "Gdi"; },
                        [](const X11grab&) -> std::string { return "X11grab"; },
                    },
                    value);
}

Result<CaptureBackend> choose_capture_backend(bool ffmpeg_has_x11grab) {
  if (!ffmpeg_has_x11grab) return std::unexpected(RecordingError::capture("this ffmpeg has no x11grab"));
  return CaptureBackend::X11grab{};
}

std::vector<std::string> ddagrab_probe_args(std::uint32_t output_idx) {
  return {"-f",
          "lavfi",
          "-i",
          fmt::format("ddagrab=output_idx={}:framerate=5:draw_mouse=0,hwdownload,format=bgra", output_idx),
          "-frames:v",
          "2",
          "-f",
          "null",
          "-"};
}

CaptureRegion capture_region(const Rect& bounds, double scale) {
  return CaptureRegion{round_to_i64(bounds.x * scale), round_to_i64(bounds.y * scale),
                       even_size(bounds.width * scale), even_size(bounds.height * scale)};
}

std::uint64_t expected_frames(std::uint32_t frame_rate, std::chrono::nanoseconds elapsed) {
  if (elapsed.count() < 0) return 0;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  double total =
      static_cast<double>(seconds.count()) + static_cast<double>((elapsed - seconds).count()) / 1e9;
  double frames = frame_rate * total;
  if (frames >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

std::vector<std::string> display_session_args(const SessionInput& input, double quality,
                                              std::string_view encoder, std::uint64_t session) {
  const auto& r = input.region;
  std::string size = fmt::format("{}x{}", r.width, r.height);
  std::vector<std::string> args;
  std::vector<std::string> filters;
  std::visit(
      overloaded{
          [&](const CaptureBackend::Dda& b) {
            args = {
                "-y", "-f", "lavfi", "-i",
                fmt::format(
                    "ddagrab=output_idx={}:framerate={}:draw_mouse=0:offset_x={}:offset_y={}:video_size={}"
                    ",hwdownload,format=bgra",
                    b.output_idx, input.frame_rate, input.offset_x, input.offset_y, size)};
          },
          [&](const CaptureBackend::Gdi&) {
            args = {"-y",
                    "-f",
                    "gdigrab",
                    "-draw_mouse",
                    "0",
                    "-framerate",
                    std::to_string(input.frame_rate),
                    "-offset_x",
                    std::to_string(r.x),
                    "-offset_y",
                    std::to_string(r.y),
                    "-video_size",
                    size,
                    "-i",
                    "desktop"};
          },
          [&](const CaptureBackend::X11grab&) {
            args = {"-y",
                    "-f",
                    "x11grab",
                    "-draw_mouse",
                    "0",
                    "-framerate",
                    std::to_string(input.frame_rate),
                    "-video_size",
                    size,
                    "-i",
                    fmt::format("{}+{},{}", input.display, r.x, r.y)};
            // A second, unused input (three tiny frames) makes this ffmpeg
            // read each input on a thread of its own: the grabs then keep
            // their pace while the encoder is slow (its start, a busy
            // machine) instead of waiting for each picture to be encoded,
            // which left gaps of a few hundred milliseconds in which a short
            // change on the screen was never seen. The queue holds about a
            // second of pictures.
            args.insert(args.begin() + 1, {"-thread_queue_size", "32"});
            args.insert(args.end(), {"-f", "lavfi", "-i", "nullsrc=s=2x2:d=0.1", "-map", "0:v"});
            if (input.start_unix_ms) {
              // x11grab stamps each frame with the wall clock. The stamps
              // are kept relative to the first grab, and the first grab is
              // placed on a frame slot from the session's start: then each
              // grab sits in the middle of its slot of the fps filter and the
              // wake-up jitter of the grabs never lands two in one slot (one
              // picture held, the next dropped), while a grab that is really
              // late still moves to a later slot. The slot is the one the
              // grab falls in, not the nearest: a grab shows what the screen
              // came to over the frame before it (on average half a frame
              // earlier), so this keeps the picture level with the sound
              // instead of half a frame behind it.
              // The fps filter holds the first picture from 0 on.
              args.insert(args.begin(), "-copyts");
              filters.push_back(fmt::format("setpts=PTS-STARTPTS+floor((STARTPTS-{:.3f}/TB)*{}*TB)/({}*TB)",
                                            *input.start_unix_ms / 1000.0, input.frame_rate,
                                            input.frame_rate));
              filters.push_back(fmt::format("fps={}:start_time=0", input.frame_rate));
            }
          },
      },
      input.backend.value);
  if (r.width != input.output_width || r.height != input.output_height)
    filters.push_back(fmt::format("scale={}:{}:flags=bicubic", input.output_width, input.output_height));
  if (!filters.empty()) {
    args.emplace_back("-vf");
    args.push_back(fmt::format("{}", fmt::join(filters, ",")));
  }
  auto bit_rate = video_bit_rate(input.output_width, input.output_height, quality);
  for (auto& a : video_encode_args("channel-1-display", bit_rate, encoder, session))
    args.push_back(std::move(a));
  return args;
}

struct DisplayRecorder::State {
  DisplayPlan plan;
  CaptureBackend backend;
  RecorderLog log;
  double quality = 0.85;
  CaptureRegion region;
  std::int64_t offset_x = 0;
  std::int64_t offset_y = 0;
  std::uint32_t frame_rate = 1;
  std::string display;

  struct Capture {
    FfmpegProcess process;
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<CaptureProgress> progress;
  };
  std::mutex capture_mutex;
  std::optional<Capture> capture;

  mutable std::mutex error_mutex;
  std::optional<std::string> last_error;

  State(RecorderLog l) : log(std::move(l)) {}
};

DisplayRecorder::DisplayRecorder(std::unique_ptr<State> state) : state_(std::move(state)) {}
DisplayRecorder::DisplayRecorder(DisplayRecorder&&) noexcept = default;
DisplayRecorder& DisplayRecorder::operator=(DisplayRecorder&& other) noexcept {
  if (this != &other) {
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}
DisplayRecorder::~DisplayRecorder() {
  stop();
}

Result<DisplayRecorder> DisplayRecorder::start(const RecorderOptions& options, const DisplayPlan& plan,
                                               RecorderLog log) {
  auto monitors = platform::list_monitors();
  auto monitor = std::find_if(monitors.begin(), monitors.end(),
                              [&](const platform::MonitorInfo& m) { return m.number == plan.display_id; });
  if (monitor == monitors.end())
    return std::unexpected(
        RecordingError::invalid_config(fmt::format("display {} not found", plan.display_id)));

  auto state = std::make_unique<State>(std::move(log));
  state->plan = plan;
  state->quality = options.camera_quality;
  state->frame_rate = options.fps == 0 ? 1 : options.fps;
  state->region = capture_region(plan.bounds, monitor->scale);
  state->offset_x = state->region.x - round_to_i64(monitor->x);
  state->offset_y = state->region.y - round_to_i64(monitor->y);
  auto backend = choose_capture_backend(ffmpeg_lists(FfmpegListing::Devices, "x11grab"));
  if (!backend) return std::unexpected(backend.error());
  state->backend = *backend;
  // The display name becomes part of an ffmpeg argument: it must name a display, never an option.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0' || *display == '-')
    return std::unexpected(RecordingError::capture("no X display to capture (DISPLAY)"));
  state->display = display;

  // X11 has no way to hide a window from the screen's pixels: nothing is excluded.
  const auto& r = state->region;
  state->log.notice(
      component, fmt::format("{} region=({}, {}, {}, {}) monitorOffset=({}, {}) scale={} "
                             "excludedWindows=0 plan={}",
                             state->backend.debug_string(), r.x, r.y, r.width, r.height, state->offset_x,
                             state->offset_y, media::shortest_decimal(monitor->scale), plan.debug_string()));
  return DisplayRecorder(std::move(state));
}

Result<void> DisplayRecorder::start_session(std::uint64_t session, const std::filesystem::path& folder,
                                            std::optional<double> start_unix_ms) {
  State& s = *state_;
  {
    // A capture left running by a session that was never ended is ended
    // now, so no capture runs unobserved.
    std::optional<State::Capture> left;
    {
      std::lock_guard lock(s.capture_mutex);
      left = std::exchange(s.capture, std::nullopt);
    }
    if (left) {
      s.log.warning(component, "Ending the capture of an earlier session before starting a new one");
      (void)finish_ffmpeg(std::move(left->process));
    }
  }
  SessionInput input{s.backend,        s.region,     s.offset_x, s.offset_y,   s.plan.width_px,
                     s.plan.height_px, s.frame_rate, s.display,  start_unix_ms};
  auto args = display_session_args(input, s.quality, video_encoder_name(), session);
  // Progress reports among the error output tell end_session how far the
  // encoding has got.
  args.insert(args.begin(), {"-progress", "pipe:2", "-stats_period", "0.1"});
  auto progress = std::make_shared<CaptureProgress>();
  auto process = spawn_ffmpeg(std::move(args), folder, s.log, std::string(component), FfmpegStdout::Discarded,
                              FfmpegStdin::Keys, [progress](std::string_view line) { progress->take(line); });
  if (!process) return std::unexpected(process.error());
  auto started = std::chrono::steady_clock::now();
  if (start_unix_ms) {
    // Count frames from the session's start, which the picture now begins at.
    auto behind = std::chrono::duration<double, std::milli>(unix_now_ms() - *start_unix_ms);
    if (behind.count() > 0)
      started -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(behind);
  }
  std::lock_guard lock(s.capture_mutex);
  s.capture = State::Capture{std::move(*process), started, std::move(progress)};
  return {};
}

namespace {

// Waits until ffmpeg has encoded the session's pictures up to its end (less
// a frame), so that "q", which drops the pictures still queued, loses none:
// the encoder may lag the grabs, and a session ended before x11grab's first
// picture would hold no video at all. At most `video_drain_limit`, and not
// once ffmpeg has ended. Whether any picture was encoded.
constexpr auto video_drain_limit = std::chrono::seconds(5);

bool wait_for_pictures(FfmpegProcess& process, CaptureProgress& progress,
                       std::chrono::steady_clock::duration elapsed, std::uint32_t frame_rate) {
  const auto wanted_us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() -
                         1'000'000 / std::max<std::uint32_t>(frame_rate, 1);
  const auto deadline = std::chrono::steady_clock::now() + video_drain_limit;
  for (;;) {
    {
      std::unique_lock lock(progress.mutex);
      if (progress.frames > 0 && progress.out_time_us >= wanted_us) return true;
      progress.changed.wait_for(lock, std::chrono::milliseconds(50));
      if (progress.frames > 0 && progress.out_time_us >= wanted_us) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Not under the progress lock: reaping the child joins its error-output thread.
    auto ended = process.try_wait();
    if (!ended || *ended) break;
  }
  std::lock_guard lock(progress.mutex);
  return progress.frames > 0;
}

}  // namespace

Result<std::uint64_t> DisplayRecorder::end_session() {
  State& s = *state_;
  std::optional<State::Capture> capture;
  {
    std::lock_guard lock(s.capture_mutex);
    capture = std::exchange(s.capture, std::nullopt);
  }
  if (!capture) return 0;
  const auto elapsed = std::chrono::steady_clock::now() - capture->started;
  auto frames = expected_frames(s.frame_rate, elapsed);
  const bool pictured = wait_for_pictures(capture->process, *capture->progress, elapsed, s.frame_rate);
  auto finished = finish_ffmpeg(std::move(capture->process));
  if (finished && !pictured)
    finished = std::unexpected(RecordingError::capture("the display capture gave no picture"));
  if (!finished) {
    std::lock_guard lock(s.error_mutex);
    s.last_error = finished.error().to_string();
    return std::unexpected(finished.error());
  }
  return frames;
}

void DisplayRecorder::stop() {
  if (!state_) return;
  std::lock_guard lock(state_->capture_mutex);
  if (state_->capture) {
    (void)finish_ffmpeg(std::move(state_->capture->process));
    state_->capture.reset();
  }
}

std::optional<std::string> DisplayRecorder::last_error() const {
  std::lock_guard lock(state_->error_mutex);
  return state_->last_error;
}

const CaptureBackend& DisplayRecorder::backend() const {
  return state_->backend;
}
const CaptureRegion& DisplayRecorder::region() const {
  return state_->region;
}

}  // namespace cw::recording
