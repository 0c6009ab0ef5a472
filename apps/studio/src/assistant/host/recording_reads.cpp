/*
 * Gives the assistant two views of the screen recording, both decoded by ffmpeg child processes.
 * For pictures, one GPU device serves the whole call while each time gets its own decoder, texture
 * draw, read-back and JPEG. For motion, every file is decoded to small grey frames, frames a
 * second apart are compared, and the resulting levels are folded into spans. Only the spans
 * outlive a call, in a process-wide cache behind a mutex. A stop kills the running ffmpeg, so the
 * code asks about the stop before it looks at a read's own error.
 */
#include "assistant/host/recording_reads.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "cw/image/image.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/reader.hpp"
#include "cw/recording/error.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/video_source.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using agent::MotionLevel;
using agent::MotionSegment;

namespace {

constexpr std::uint32_t kGrabWidth = 768;
constexpr std::uint32_t kMotionWidth = 640;
constexpr int kJpegQuality = 80;

std::string cancelled() {
  return "cancelled";
}

// A reader of one of the recording's files, with the session's probe for the first.
media::Result<media::FrameReader> open_reader(const ScreenMedia& screen, const fs::path& file,
                                              const media::ReaderOptions& options) {
  // The probe describes `path` alone, so the later files of a recording in several parts are
  // opened without one.
  if (screen.probe && file == screen.path)
    return media::open_frame_reader(file, media::Origin::Recording, options, *screen.probe);
  return media::open_frame_reader(file, media::Origin::Recording, options);
}

// Kills the reader's ffmpeg when the stop is raised, so that a read waiting
// on it returns at once. Made after the reader, so it goes first.
struct KillChild {
  pid_t pid;
  // Runs on the thread that raises the stop, or at once inside the constructor when the stop was
  // raised before the callback was made.
  void operator()() const { ::kill(pid, SIGKILL); }
};
// A std::stop_callback can be neither copied nor moved: the return works because the object is
// built directly in the caller's variable. Its destructor waits for a kill running on another
// thread, so the pid is not used after the callback is gone.
std::stop_callback<KillChild> kill_on_stop(const media::FrameReader& reader, const std::stop_token& stop) {
  return std::stop_callback<KillChild>(stop, KillChild{reader.pid()});
}

// The device a grab draws on, made and dropped within each call.
struct GrabDevice {
  // Declared before the compositor, which is built from this device and queue, so that the
  // compositor is destroyed first.
  render::GpuDevice gpu;
  render::Compositor compositor;
};

std::expected<GrabDevice, std::string> grab_device() {
  auto gpu = render::create_gpu_device();
  if (!gpu) return std::unexpected(gpu.error().to_string());
  auto compositor = render::create_composite_pipeline(gpu->device, gpu->queue);
  if (!compositor) return std::unexpected(compositor.error().to_string());
  return GrabDevice{std::move(*gpu), std::move(*compositor)};
}

// The screen's picture at recording time t: its source decoded into a
// texture, drawn 768 wide (the height in proportion and even), read back
// and encoded.
std::expected<std::vector<std::uint8_t>, std::string> grab_frame(GrabDevice& d, const ScreenMedia& screen,
                                                                 double t_ms, const std::stop_token& stop) {
  const std::string shown = fmt::format("no frame at {:.1f} s", t_ms / 1000);
  const auto [w, h] = screen.size;
  // For 1920×1080 this is 768 × 1080 ÷ 1920 = 432; for 1366×768 it is 431.8, halved, rounded to
  // 216 and doubled to 432. A zero width counts as 1, and a very flat picture still gets 2 rows.
  const auto height = static_cast<std::uint32_t>(
      std::max(2.0, 2 * std::round(double(kGrabWidth) * double(h) / double(std::max(w, 1u)) / 2)));
  // A new source for each time, so the times may come in any order and nothing is carried from one
  // picture to the next.
  auto made = session::new_video_frame_source(d.gpu.device, *d.gpu.queue, screen.path, "screen", kGrabWidth);
  if (!made) return std::unexpected(made.error().to_string());
  session::VideoFrameSource& source = *made;
  source.files = screen.files;
  source.origin = media::Origin::Recording;
  if (screen.probe) {
    source.probe = screen.probe;
    source.probed_path = screen.path;
  }
  if (!session::start_video_decoder(source, t_ms) || !source.reader) return std::unexpected(shown);
  {
    // The callback lives only in this block, around the wait on ffmpeg. Drawing and encoding run
    // to their end, and grab_frames sees a stop raised during them.
    const auto on_stop = kill_on_stop(*source.reader, stop);
    auto fetched = session::fetch_video_frame(source, d.gpu.device, *d.gpu.queue, t_ms);
    // Asked before the fetch result: a killed ffmpeg also leaves no frame, and the stop would
    // otherwise be told as "no frame at …".
    if (stop.stop_requested()) return std::unexpected(cancelled());
    if (!fetched || !source.frame) return std::unexpected(shown);
  }
  render::Params p;
  p.out_size = {float(kGrabWidth), float(height)};
  p.dst = {0, 0, float(kGrabWidth), float(height)};
  p.mode = static_cast<std::uint32_t>(render::DrawMode::Texture);
  if (auto drawn = render::draw_quads(d.compositor, kGrabWidth, height, {{source.texture, p, {}}}); !drawn)
    return std::unexpected(drawn.error().to_string());
  auto image = render::read_back_frame(d.compositor);
  if (!image) return std::unexpected(image.error().to_string());
  auto jpeg = image::encode_jpeg({image->width, image->height, image->pixels}, kJpegQuality);
  if (!jpeg) return std::unexpected("could not read the video: " + jpeg.error().to_string());
  return std::move(*jpeg);
}

// The file's state a cached analysis stands for.
struct FileStamp {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// None when the file cannot be read by stat, which makes recording_motion go without the cache.
// The path is normalised by its text alone, so "a/./b.mp4" and "a/b.mp4" give one stamp.
std::optional<FileStamp> stamp_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{path.lexically_normal().string(), static_cast<std::uint64_t>(st.st_size),
                   std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev)};
}

struct MotionCache {
  std::mutex mutex;
  // One entry per recording: the stamps of all its files in order, and the spans found for them.
  std::vector<std::pair<std::vector<FileStamp>, std::vector<MotionSegment>>> entries;
};

MotionCache& motion_cache() {
  static MotionCache cache;
  return cache;
}

std::atomic<std::uint64_t> analyses{0};

}  // namespace

std::expected<Command, std::string> tool_ffmpeg_command() {
  const auto& path = media::ffmpeg_path();
  if (!path) return std::unexpected(recording::RecordingError::ffmpeg_not_found().to_string());
  return Command(*path);
}

std::expected<std::vector<std::vector<std::uint8_t>>, std::string> grab_frames(
    const ScreenMedia& screen, const std::vector<double>& times_ms, std::stop_token stop) {
  std::vector<std::vector<std::uint8_t>> out;
  // No times is an empty answer, even where ffmpeg or a GPU is lacking.
  if (times_ms.empty()) return out;
  // Looked for before the device is made, so that a missing ffmpeg is reported in its own words.
  if (auto ffmpeg = tool_ffmpeg_command(); !ffmpeg) return std::unexpected(std::move(ffmpeg.error()));
  auto device = grab_device();
  if (!device) return std::unexpected(std::move(device.error()));
  for (double t : times_ms) {
    if (stop.stop_requested()) return std::unexpected(cancelled());
    auto picture = grab_frame(*device, screen, t, stop);
    if (!picture) return std::unexpected(std::move(picture.error()));
    out.push_back(std::move(*picture));
  }
  // A stop raised while the last picture was drawn still discards them all.
  if (stop.stop_requested()) return std::unexpected(cancelled());
  return out;
}

std::uint32_t motion_height(std::uint32_t width, std::uint32_t height) {
  // Half the height is rounded and then doubled, which keeps it even: 1920×1080 gives 360 × 0.5 =
  // 180, so 360. At 1000×1 the half rounds to 0 and the result is 2. The upper bound is the
  // largest even 32-bit value, so the cast cannot overflow.
  const double q = std::round(double(kMotionWidth) * double(height) / double(std::max(width, 1u)) * 0.5);
  const double clamped = std::clamp(q, 0.0, double(std::numeric_limits<std::uint32_t>::max()));
  const double h = 2 * clamped;
  return h < 3
             ? 2u
             : static_cast<std::uint32_t>(std::min(h, double(std::numeric_limits<std::uint32_t>::max() - 1)));
}

std::vector<MotionSegment> motion_spans(std::span<const MotionLevel> levels) {
  std::vector<MotionSegment> raw;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    // Level k compares frames k and k + 2, at k × 500 and (k + 2) × 500 ms, so it stands for the
    // 500 ms around their middle, (k + 1) × 500. Level 2 covers 1250 to 1750 ms.
    const double e = (double(k) + 1.5) * 500;
    if (!raw.empty() && raw.back().level == levels[k]) {
      raw.back().end_ms = e;
    } else {
      const double last_end = raw.empty() ? 0 : raw.back().end_ms;
      // The first span is drawn back from 250 to 0, so that the spans start with the recording.
      raw.push_back({std::min(last_end, std::max(0.0, (double(k) + 0.5) * 500)), e, levels[k]});
    }
  }
  if (raw.empty()) return raw;
  raw.back().end_ms += 500;
  std::vector<MotionSegment> out{raw.front()};
  for (std::size_t i = 1; i < raw.size(); ++i) {
    const MotionSegment& s = raw[i];
    // A span under a second goes to the one before it, whatever its level. With levels A A B A the
    // raw spans are 0–1250, 1250–1750 and 1750–2750: B is absorbed, the last A joins its like, and
    // one A span of 0–2750 is left.
    if (s.end_ms - s.start_ms < 1000 || s.level == out.back().level) {
      out.back().end_ms = s.end_ms;
    } else {
      out.push_back(s);
    }
  }
  // A short first span has none before it, so the next one takes over its start: A B B B gives
  // 0–750 and 750–2750, which becomes B from 0 to 2750.
  if (out.size() >= 2 && out.front().end_ms - out.front().start_ms < 1000) {
    const double start = out.front().start_ms;
    out.erase(out.begin());
    out.front().start_ms = start;
  }
  return out;
}

std::expected<std::vector<MotionSegment>, std::string> recording_motion(const ScreenMedia& screen,
                                                                        std::stop_token stop) {
  std::vector<fs::path> files;
  for (const media::PlacedFile& f : screen.files) files.push_back(f.path);
  if (files.empty()) files.push_back(screen.path);
  // Keyed by each file's path, size, time and inode: a file written again is analysed again.
  std::vector<FileStamp> key;
  for (const fs::path& f : files)
    if (auto s = stamp_of(f)) key.push_back(std::move(*s));
  MotionCache& cache = motion_cache();
  // The cache is used only when every file has a stamp, since a shorter key could not tell which
  // file it lacks. The lock is not held during the decode, so two calls at once may both analyse.
  if (key.size() == files.size()) {
    std::lock_guard lock(cache.mutex);
    for (const auto& [stamps, spans] : cache.entries)
      if (stamps == key) return spans;
  }
  if (auto ffmpeg = tool_ffmpeg_command(); !ffmpeg) return std::unexpected(std::move(ffmpeg.error()));
  // Counted before decoding: a stopped or failed analysis counts, an answer from the cache does
  // not.
  ++analyses;

  const std::uint32_t height = motion_height(screen.size.first, screen.size.second);
  // Kept across files, so the first frames of a later file are compared with the last ones of the
  // file before.
  std::deque<media::DecodedFrame> window;
  std::vector<MotionLevel> levels;
  for (const fs::path& file : files) {
    media::ReaderOptions o;
    o.fps = 2;
    o.grey = true;
    o.size = media::FrameSize{kMotionWidth, height};
    // The whole file is decoded: on every core, as a bare ffmpeg run would.
    o.decoder_threads = 0;
    auto reader = open_reader(screen, file, o);
    if (!reader) return std::unexpected("could not read the video: " + reader.error().to_string());
    const auto on_stop = kill_on_stop(*reader, stop);
    for (;;) {
      auto frame = reader->next();
      // Must come before the checks for an error and for the end: a killed ffmpeg can look like
      // either, and a cut-off analysis would then be cached as whole.
      if (stop.stop_requested()) return std::unexpected(cancelled());
      // A read that fails part-way is no analysis: nothing is kept.
      if (!frame) return std::unexpected("could not read the video: " + frame.error().to_string());
      if (!*frame) break;
      window.push_back(std::move(**frame));
      // At two frames a second, the first and last of three are one second apart. Dropping the
      // first moves the window on by 500 ms, so n frames give n − 2 levels.
      if (window.size() == 3) {
        levels.push_back(
            agent::compare_motion_frames(window.front().bytes(), window.back().bytes(), kMotionWidth));
        window.pop_front();
      }
    }
  }
  std::vector<MotionSegment> spans = motion_spans(levels);
  // Also reached when there were fewer than three frames, which leave nothing to compare.
  if (spans.empty()) return std::unexpected(std::string("could not read the video"));
  if (key.size() == files.size()) {
    std::lock_guard lock(cache.mutex);
    // Stored under the stamps taken before the decode, so a file that changed meanwhile does not
    // match at the next call.
    cache.entries.emplace_back(std::move(key), spans);
  }
  return spans;
}

std::uint64_t motion_analyses() {
  return analyses.load();
}

}  // namespace cw::studio
