#include "cw/media/reader.hpp"

#include <pthread.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/media/probe.hpp"
#include "numbers.hpp"
#include "segment_feed.hpp"
#include "yuv.hpp"

namespace cw::media {

namespace fs = std::filesystem;

FrameSize reader_output_size(FrameSize source, std::optional<std::uint32_t> max_width) {
  if (!max_width || *max_width >= source.width) return source;
  std::uint32_t width = *max_width & ~1u;
  double height = std::round(double(*max_width) * double(source.height) / double(source.width));
  return {width, saturating_u32(height) & ~1u};
}

// A reader decoding on a thread of its own into a short queue. It lives on
// the heap, so the thread's reader stays put when the outer one moves.
struct FrameReader::Ahead {
  FrameReader reader;
  std::size_t depth;
  std::mutex mutex;
  std::condition_variable_any changed;
  std::deque<Result<std::optional<DecodedFrame>>> queue;
  // Stops and joins first when dropped: the frame in hand is finished (ffmpeg
  // is still writing then), and ffmpeg is killed with the reader after.
  std::jthread thread;

  Ahead(FrameReader decoding, std::size_t frames) : reader(std::move(decoding)), depth(frames) {
    // A failure that escapes the decoder is the next frame's error.
    auto started = start_thread(
        "read-ahead", [this](std::stop_token stop) { run(stop); },
        [this](std::string what) {
          {
            std::lock_guard lock(mutex);
            queue.emplace_back(std::unexpected(MediaError::failed("read-ahead thread failed: " + what, "")));
          }
          changed.notify_all();
        });
    if (!started) throw std::system_error(started.error().code, "start thread");
    thread = std::move(*started);
  }

  void run(std::stop_token stop) {
    for (;;) {
      {
        std::unique_lock lock(mutex);
        if (!changed.wait(lock, stop, [&] { return queue.size() < depth; })) return;
      }
      auto next = reader.decode_next();
      const bool last = !next || !*next;
      {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(next));
      }
      changed.notify_all();
      if (last) return;  // the end or the error stays queued, given again
    }
  }

  Result<std::optional<DecodedFrame>> pop() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return !queue.empty(); });
    auto& front = queue.front();
    if (!front || !*front) return front;
    auto next = std::move(front);
    queue.pop_front();
    lock.unlock();
    changed.notify_all();
    return next;
  }
};

FrameReader::FrameReader() = default;
FrameReader::FrameReader(FrameReader&&) noexcept = default;
FrameReader& FrameReader::operator=(FrameReader&&) noexcept = default;
FrameReader::~FrameReader() = default;

pid_t FrameReader::pid() const {
  return ahead_ ? ahead_->reader.pid() : child_.pid();
}

namespace {

// Frame buffers nobody else holds that a reader keeps for reuse.
constexpr std::size_t kKeptBuffers = 8;

// How the frames leave ffmpeg. Straight from its main thread, each write
// into the pipe stops decoding until we have read it out; through its fifo
// muxer a thread of ffmpeg's own writes them while the next ones decode
// (a few frames queued at most; the bytes are the same).
enum class Output { Direct, Queued };

// Where ffmpeg reads from: the file itself, or our feed of a recording's
// segments through its input.
struct ReaderInput {
  std::string path;  // the file's absolute path
  std::optional<SegmentFeedPlan> feed;
};

Result<ReaderInput> reader_input(const fs::path& path, Origin origin, double start_ms) {
  auto file = input_path(path);
  if (!file) return std::unexpected(file.error());
  ReaderInput in{std::move(*file), std::nullopt};
  if (origin == Origin::Recording && is_playlist(path) && start_ms > 0) {
    auto plan = plan_segment_feed(in.path, start_ms);
    if (!plan) return std::unexpected(std::move(plan.error()));
    in.feed = std::move(*plan);
  }
  return in;
}

// Decoder threads. ffmpeg's own choice is a frame thread per core (up to
// 16), and every frame thread delays the first frame of each start and
// seek by a frame while its context is set up; a few (never more than the
// CPUs the process may use) decode well over real time.
std::string decoder_threads() {
  return std::to_string(std::min(usable_cpus(), 4u));
}

std::vector<std::string> reader_args(const ReaderInput& in, Origin origin, const ReaderOptions& options,
                                     FrameSize size, double fps, const char* pix_fmt,
                                     Output output = Output::Direct) {
  Command c;
  c.arg("-threads")
      .arg(options.decoder_threads ? std::to_string(*options.decoder_threads) : decoder_threads());
  // The output's frame k is the picture shown at start + k / fps: the
  // stream's times count from the start time, and the rate filter's grid
  // begins there (start_time=0), taking for each step the source frame
  // nearest to it. The frames before the start are decoded and dropped by
  // that filter, which keeps the one still on screen at the start; a seek
  // that dropped them itself would lose that one and put every later frame
  // of a late start a source frame early.
  std::string skip;
  if (in.feed) {
    // The stream begins with the segment that holds the time, at one of its
    // keyframes. ffmpeg cannot seek in a pipe (past its buffer a seek gives
    // no frame at all), so the segment is decoded from its start.
    if (in.feed->seek_ms > 0)
      skip = fmt::format("setpts=PTS-STARTPTS-{}/TB,", seconds_text(in.feed->seek_ms));
    c.add_args({"-f", "mp4"});
    add_input(c, "pipe:0", "pipe");
  } else {
    if (options.start_ms > 0) c.arg("-noaccurate_seek").arg("-ss").arg(seconds_text(options.start_ms));
    if (origin == Origin::Recording && is_playlist(in.path)) c.add_args({"-allowed_extensions", "ALL"});
    add_input(c, in.path);
  }
  c.add_args({"-an", "-sn", "-dn", "-vf"});
  if (options.grey) {
    c.arg(fmt::format("{}fps={}:start_time=0,scale={}:{},format=gray", skip, shortest_decimal(fps),
                      size.width, size.height));
  } else {
    c.arg(fmt::format("{}fps={}:start_time=0,scale={}:{}:flags=bicubic", skip, shortest_decimal(fps),
                      size.width, size.height));
  }
  c.add_args({"-f", "rawvideo", "-pix_fmt", pix_fmt, "-"});
  if (output == Output::Queued) {
    // The fifo muxer names no codec of its own, so the stream and the
    // encoder are given; the stream is the probe's first video stream.
    c.args.resize(c.args.size() - 5);
    c.add_args({"-map", "0:v:0", "-c:v", "rawvideo", "-pix_fmt", pix_fmt, "-f", "fifo", "-fifo_format",
                "rawvideo", "-queue_size", "3", "-"});
  }
  return std::move(c.args);
}

// The 4:2:0 path takes frames at the source's own size, format and
// orientation only, so that ffmpeg passes the decoded picture through as it is.
std::optional<yuv::Format> yuv_path_format(const StreamInfo& video, FrameSize source, FrameSize size) {
  if (size != source || source.width % 2 != 0 || source.height % 2 != 0) return std::nullopt;
  if (video.rotation && *video.rotation % 360 != 0) return std::nullopt;
  return yuv::format_of(video);
}

}  // namespace

Result<std::vector<std::string>> frame_reader_args(const fs::path& path, Origin origin,
                                                   const ReaderOptions& options, FrameSize size, double fps) {
  auto in = reader_input(path, origin, options.start_ms);
  if (!in) return std::unexpected(std::move(in.error()));
  return reader_args(*in, origin, options, size, fps, options.grey ? "gray" : options.bgra ? "bgra" : "rgba");
}

Result<FrameReader> FrameReader::open(const fs::path& path, Origin origin, const ReaderOptions& options) {
  auto info = probe_media(path);
  if (!info) return std::unexpected(info.error());
  return open(path, origin, options, *info);
}

Result<FrameReader> FrameReader::open(const fs::path& path, Origin origin, const ReaderOptions& options,
                                      const MediaInfo& probe) {
  const StreamInfo* video = probe.first_stream("video");
  if (video == nullptr)
    return std::unexpected(MediaError::probe(fmt::format("{}: no video stream", path.string())));

  // ffmpeg turns a rotated picture upright while decoding, so the frames
  // have the shown size, not the coded one.
  FrameSize source{video->width.value_or(0), video->height.value_or(0)};
  if (video->quarter_turned()) std::swap(source.width, source.height);
  if (source.width == 0 || source.height == 0) {
    return std::unexpected(
        MediaError::probe(fmt::format("{}: video stream has no picture size", path.string())));
  }

  if (options.frames_ahead > 0) {
    ReaderOptions own = options;
    own.frames_ahead = 0;
    auto decoding = open(path, origin, own, probe);
    if (!decoding) return std::unexpected(std::move(decoding.error()));
    FrameReader reader;
    reader.options_ = options;
    reader.path_ = path;
    reader.fps_ = decoding->fps_;
    reader.width_ = decoding->width_;
    reader.height_ = decoding->height_;
    reader.ahead_ = std::make_unique<Ahead>(std::move(*decoding), options.frames_ahead);
    return reader;
  }

  FrameReader reader;
  reader.options_ = options;
  reader.path_ = path;
  reader.fps_ = options.fps.value_or(60.0);
  FrameSize size = options.size ? *options.size : reader_output_size(source, options.max_width);
  if (size.width == 0 || size.height == 0) {
    return std::unexpected(MediaError::probe(fmt::format("{}: picture scaled to nothing", path.string())));
  }
  reader.width_ = size.width;
  reader.height_ = size.height;

  auto yuv_format = options.grey ? std::nullopt : yuv_path_format(*video, source, size);
  const char* pix_fmt = options.grey       ? "gray"
                        : !yuv_format      ? (options.bgra ? "bgra" : "rgba")
                        : yuv_format->jpeg ? "yuvj420p"
                                           : "yuv420p";
  auto in = reader_input(path, origin, options.start_ms);
  if (!in) return std::unexpected(std::move(in.error()));
  auto args = reader_args(*in, origin, options, size, reader.fps_, pix_fmt,
                          yuv_format ? Output::Queued : Output::Direct);
  std::size_t pixels = std::size_t{size.width} * size.height;
  auto child = start_ffmpeg(std::move(args), in->feed ? Stdio::Pipe : Stdio::Null, Stdio::Pipe,
                            yuv_format ? pixels * 3 / 2 : pixels * (options.grey ? 1 : 4));
  if (!child) return std::unexpected(child.error());
  reader.child_ = std::move(*child);
  if (in->feed) {
    auto feed = SegmentFeed::start(UniqueFd(reader.child_.take_stdin()), std::move(in->feed->files));
    if (!feed) return std::unexpected(std::move(feed.error()));
    reader.feed_ = std::move(*feed);
  }
  if (yuv_format) {
    auto pipeline =
        yuv::Pipeline::start(reader.child_.stdout_fd(), *yuv_format, size.width, size.height, options.bgra);
    if (!pipeline) return std::unexpected(MediaError::io("start reading frames", pipeline.error()));
    reader.yuv_ = std::move(*pipeline);
  }
  return reader;
}

Result<std::optional<DecodedFrame>> FrameReader::next() {
  if (!ahead_) return decode_next();
  auto next = ahead_->pop();
  if (next && *next) ++frames_read_;
  return next;
}

std::shared_ptr<std::vector<std::uint8_t>> FrameReader::free_buffer(std::size_t bytes) {
  // Every buffer handed out stays listed, so that the bytes of a frame
  // nobody holds any more are reused however many frames the caller keeps
  // (a preview keeps its last few for steps back): no fresh frame-sized
  // allocation per frame. Beyond kKeptBuffers unheld ones they are let go.
  std::shared_ptr<std::vector<std::uint8_t>> buffer;
  std::size_t unheld = 0;
  for (auto it = buffers_.begin(); it != buffers_.end();) {
    if (it->use_count() > 1) {
      ++it;
    } else if (!buffer) {
      buffer = *it++;
    } else if (++unheld > kKeptBuffers) {
      it = buffers_.erase(it);
    } else {
      ++it;
    }
  }
  if (!buffer) {
    buffer = std::make_shared<std::vector<std::uint8_t>>();
    buffers_.push_back(buffer);
  }
  buffer->resize(bytes);
  return buffer;
}

Result<std::optional<DecodedFrame>> FrameReader::decode_next() {
  if (failure_) return std::unexpected(*failure_);
  if (ended_) return std::optional<DecodedFrame>();

  const std::size_t frame_bytes = std::size_t{width_} * height_ * (options_.grey ? 1 : 4);
  std::shared_ptr<std::vector<std::uint8_t>> buffer = free_buffer(frame_bytes);

  std::size_t wanted = frame_bytes;
  std::expected<std::size_t, ProcessError> got;
  // A frame that repeats the last one (a 30 fps source read at 60) shares
  // its bytes instead of being converted again.
  bool repeated = false;
  if (yuv_) {
    wanted = yuv_->frame_bytes();
    auto n = yuv_->next(*buffer, last_ ? &repeated : nullptr);
    if (!n) return std::unexpected(MediaError::io("read the child's output", n.error()));
    got = *n;
  } else {
    got = child_.read_stdout(std::as_writable_bytes(std::span(*buffer)));
  }
  if (!got) return std::unexpected(MediaError::io(got.error()));
  if (*got == 0) {
    child_.close_stdout();
    auto status = child_.wait();
    if (!status) return std::unexpected(MediaError::io(status.error()));
    // Segments that could not be fed end ffmpeg's input early: the frames
    // up to there came, but the stream is not complete.
    if (feed_)
      if (auto fed = feed_->finish()) {
        failure_ = std::move(*fed);
        return std::unexpected(*failure_);
      }
    if (status->success()) {
      ended_ = true;
      return std::optional<DecodedFrame>();
    }
    // A failing exit is an error even when ffmpeg said nothing about it.
    failure_ = MediaError::failed(status->to_string(), unicode::to_valid_utf8(child_.stderr_bytes()));
    return std::unexpected(*failure_);
  }
  if (*got < wanted) return std::unexpected(MediaError::probe("truncated frame from ffmpeg"));

  if (repeated) buffer = last_;
  last_ = buffer;
  DecodedFrame frame;
  frame.pixels = std::move(buffer);
  frame.time_ms = options_.start_ms + double(frames_read_) * 1000.0 / fps_;
  frame.width = width_;
  frame.height = height_;
  frame.bgra = options_.bgra && !options_.grey;
  frame.grey = options_.grey;
  ++frames_read_;
  return frame;
}

Result<FrameReader> open_frame_reader(const fs::path& path, Origin origin, const ReaderOptions& options) {
  return FrameReader::open(path, origin, options);
}

Result<FrameReader> open_frame_reader(const fs::path& path, Origin origin, const ReaderOptions& options,
                                      const MediaInfo& probe) {
  return FrameReader::open(path, origin, options, probe);
}

Result<std::optional<DecodedFrame>> read_video_frame(FrameReader& reader) {
  return reader.next();
}

}  // namespace cw::media
