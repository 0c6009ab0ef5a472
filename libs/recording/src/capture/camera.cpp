/*
 * Captures a camera through one ffmpeg process and encodes its pictures to video through another.
 * CameraRecorder::open tries input settings in turn until a reader thread has parsed the stream
 * header and stored a first picture in a shared CameraFeed. From then on the reader replaces the
 * feed's latest picture, while the thread behind CameraChannel takes whatever is latest at a fixed
 * rate and writes it to the encoder. The feed is all that links the two, so a slow camera has its
 * pictures repeated and a fast one has some skipped. The preview functions at the end turn a
 * planar frame into a scaled RGBA image.
 */
#include "cw/recording/capture/camera.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include "cw/core/overloaded.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/recording/capture/capture_sources.hpp"
#include "cw/recording/capture/encode.hpp"

namespace cw::recording {

namespace {

constexpr std::string_view component = "CameraRecorder";
// Both waits apply to one attempt, the second starting when the header arrives. Three attempts can
// therefore wait up to 48 seconds in all.
constexpr auto header_wait = std::chrono::seconds(8);
constexpr auto first_picture_wait = std::chrono::seconds(8);

// A buffered reader over a descriptor, for the camera stream.
class StreamReader {
 public:
  // Borrows the descriptor: the caller keeps it open for the reader's lifetime and closes it.
  explicit StreamReader(int fd) : fd_(fd), buffer_(1 << 20) {}

  // Bytes up to and including the next line feed (or the end). False at
  // the end of the stream or on a read error with nothing read.
  bool read_line(std::string& line) {
    line.clear();
    for (;;) {
      // A last line without a line feed still counts as a line, and the call after it returns
      // false.
      if (begin_ == end_ && !fill()) return !line.empty();
      const auto* start = buffer_.data() + begin_;
      const auto* found = static_cast<const std::uint8_t*>(std::memchr(start, '\n', end_ - begin_));
      // Without a line feed the whole buffered rest is taken and the loop refills, so a line may
      // span several reads.
      const std::size_t n = found ? static_cast<std::size_t>(found - start) + 1 : end_ - begin_;
      line.append(reinterpret_cast<const char*>(start), n);
      begin_ += n;
      if (found) return true;
    }
  }

  // Exactly `out.size()` bytes; false when the stream ends first.
  bool read_exact(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    // read_line may have pulled picture bytes into the buffer behind the line it returned, so
    // these are used first. For a 1280x720 picture of 1382400 bytes with 1000 buffered, 1381400
    // are then read straight from the descriptor.
    const std::size_t buffered = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, buffered);
    begin_ += buffered;
    done = buffered;
    // Large remainders go straight into the picture.
    while (done < size) {
      const ssize_t n = ::read(fd_, out + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      // On an end or error the output may already be partly filled, so the caller must discard it.
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  // Overwrites the buffer from its start, so it may be called only when all buffered bytes are
  // used up.
  bool fill() {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  int fd_;
  std::vector<std::uint8_t> buffer_;
  // The bytes from begin_ up to end_ are read but not yet handed out; equal values mean an empty
  // buffer.
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Takes decimal digits with one optional plus sign. Empty text, a minus sign, trailing characters
// and values over 32 bits, such as 4294967296, give nullopt.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r' || text.back() == '\f' || text.back() == '\v'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

// Bytes of a picture with a full-size Y plane and two chroma planes of half the width and height,
// rounded up. A 5x3 picture has 3x2 chroma planes: 15 + 2 * 6 = 27 bytes.
std::uint64_t i420_size(std::uint64_t width, std::uint64_t height) {
  const std::uint64_t cw = width - width / 2;
  const std::uint64_t ch = height - height / 2;
  return width * height + 2 * cw * ch;
}

// Argument lists in the order open() tries them. For V4L2 they go from a fixed rate and size to no
// demands, so a device that refuses 1280x720 at 30 fps can still open with its own settings.
std::vector<std::vector<std::string>> camera_input_args(const CameraInput& input) {
  std::vector<std::vector<std::string>> attempts;
  switch (input.kind()) {
    case CameraInput::Kind::V4l2:
      attempts = {{"-f", "v4l2", "-framerate", "30", "-video_size", "1280x720"},
                  {"-f", "v4l2", "-video_size", "1280x720"},
                  {"-f", "v4l2"}};
      break;
    case CameraInput::Kind::Lavfi:
      // The "-re" option paces the generated source at its own frame rate, as a real camera would
      // be. Three equal entries make plain retries.
      attempts = {{"-re", "-f", "lavfi"}, {"-re", "-f", "lavfi"}, {"-re", "-f", "lavfi"}};
      break;
  }
  for (auto& attempt : attempts) {
    attempt.emplace_back("-i");
    attempt.push_back(input.text());
  }
  return attempts;
}

std::vector<std::vector<std::string>> dshow_camera_input_args(const std::string& input) {
  std::vector<std::vector<std::string>> attempts = {
      {"-framerate", "30", "-video_size", "1280x720"}, {"-video_size", "1280x720"}, {}};
  for (auto& attempt : attempts) {
    // Put at the front because ffmpeg applies input options to the "-i" that follows them.
    attempt.insert(attempt.begin(), {"-f", "dshow", "-rtbufsize", "64M"});
    attempt.emplace_back("-i");
    attempt.push_back(input);
  }
  return attempts;
}

// Pictures are at most 1280 wide with an even width, and -2 picks an even height that keeps the
// shape: 1920x1080 becomes 1280x720. The yuv4mpegpipe format writes one header line and then a
// FRAME line ahead of each picture, which is what camera_reader_thread expects.
std::vector<std::string> camera_output_args() {
  return {"-an",     "-vf", "scale=w='trunc(min(1280,iw)/2)*2':h=-2",
          "-r",      "30",  "-pix_fmt",
          "yuv420p", "-f",  "yuv4mpegpipe",
          "pipe:1"};
}

// Reads the size from the stream's first line: "YUV4MPEG2 W1280 H720 F30:1 C420jpeg" gives 1280
// and 720. Tags may come in any order and unknown ones are passed over.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_camera_header(std::string_view line) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) pieces.push_back(line.substr(start, i - start));
  }
  if (pieces.empty() || pieces[0] != "YUV4MPEG2") return std::nullopt;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    const std::string_view piece = pieces[k];
    // Empty pieces were not collected, so there is a first character to look at.
    switch (piece[0]) {
      case 'W':
        width = parse_u32(piece.substr(1));
        break;
      case 'H':
        height = parse_u32(piece.substr(1));
        break;
      case 'C':
        // The reader computes picture sizes with i420_size, so another chroma layout would put it
        // out of step with the stream. A header without this tag is accepted.
        if (!piece.starts_with("C420")) return std::nullopt;
        break;
      default:
        break;
    }
  }
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  return std::pair{*width, *height};
}

// Owns both the header's sender and ffmpeg's output. Returning before the header is sent drops the
// sender, which ends the wait in open() at once instead of after the full timeout.
void camera_reader_thread(Sender<CameraHeader> header, RecorderLog log, FfmpegOutput output) {
  StreamReader reader(output.fd());
  std::string line;
  if (!reader.read_line(line)) return;
  // trim_end returns a view into its argument, so the text is copied into a string within the same
  // statement.
  const std::string text(trim_end(unicode::to_valid_utf8(line)));
  auto size = parse_camera_header(text);
  if (!size) {
    log.error(component, "Unexpected camera stream header: " + text);
    return;
  }
  auto feed = std::make_shared<CameraFeed>(size->first, size->second);
  if (header.send(CameraHeader{size->first, size->second, feed})) return;  // the opener gave up
  const std::uint64_t picture_size = i420_size(size->first, size->second);
  for (;;) {
    if (!reader.read_line(line)) break;
    // Only the start is compared, because a FRAME line may carry parameters after the word.
    if (line.size() < 5 || !line.starts_with("FRAME")) {
      log.error(component, "Camera stream out of sync; stopping the camera.");
      break;
    }
    // A new buffer for each picture: the stored one is shared, and the repeater may still be
    // writing it to the encoder when the next arrives.
    auto picture = std::make_shared<std::vector<std::uint8_t>>(picture_size);
    // A picture cut short by the end of the stream is dropped, so the feed holds whole pictures.
    if (!reader.read_exact(picture->data(), picture->size())) break;
    feed->store(std::move(picture));
  }
  log.notice(component, fmt::format("Camera stream ended after {} frames.", feed->frames.load()));
}

CameraRecorder::State::~State() {
  {
    // The process must be killed before the join below. The reader blocks reading ffmpeg's output
    // and returns when that output ends, so joining first could wait forever.
    std::lock_guard lock(process_mutex);
    if (process) {
      kill_ffmpeg(std::move(*process));
      process.reset();
    }
  }
  std::lock_guard lock(reader_mutex);
  if (reader.joinable()) reader.join();
}

// Finds the camera whose id or display name equals the given name, taking the first match in the
// list. It is opened by id, while the given name is kept for logs and errors.
Result<CameraRecorder> CameraRecorder::start(const std::string& name, const RecorderLog& log,
                                             const std::filesystem::path& video4linux_root,
                                             std::stop_token stop) {
  for (const CameraInfo& camera : list_cameras(video4linux_root)) {
    if (camera.id == name || camera.name == name)
      return open(CameraInput::v4l2_node(camera.id), name, log, std::move(stop));
  }
  const std::string text = "could not open camera " + name + ": no such camera";
  log.error(component, text);
  return std::unexpected(RecordingError::capture(text));
}

// Runs one ffmpeg and one reader thread per attempt and succeeds only once a picture has arrived,
// since a device can send a header and then nothing. A failed spawn or thread start ends the
// search at once; a missing header or picture moves on to the next settings.
Result<CameraRecorder> CameraRecorder::open(const CameraInput& input, std::string name,
                                            const RecorderLog& log, std::stop_token stop) {
  std::string reason = "no frames received";
  const auto attempts = camera_input_args(input);
  for (std::size_t i = 0; i < attempts.size() && !stop.stop_requested(); ++i) {
    std::vector<std::string> args = attempts[i];
    for (auto& arg : camera_output_args()) args.push_back(std::move(arg));
    auto spawned = spawn_ffmpeg_reader(std::move(args), ".", log, std::string(component));
    if (!spawned) return std::unexpected(spawned.error());
    auto [header_tx, header_rx] = make_channel<CameraHeader>(1);
    auto reader = start_thread(
        "cw-camera-reader",
        [tx = std::move(header_tx), log, out = std::move(spawned->output)]() mutable {
          camera_reader_thread(std::move(tx), std::move(log), std::move(out));
        },
        log.on_escape(std::string(component)));
    if (!reader) {
      // Nothing would ever read its output: end it rather than leave it running.
      kill_ffmpeg(std::move(spawned->process));
      return std::unexpected(RecordingError::thread_start(reader.error()));
    }
    bool pictured = false;
    std::optional<CameraHeader> header;
    {
      // A stop kills this attempt's ffmpeg: the reader sees its output end
      // and drops the header's sender, so the waits below end at once. The
      // process is not reaped before the callback is gone, so its pid stays.
      const pid_t pid = spawned->process.pid();
      std::stop_callback on_stop(stop, [pid] { ::kill(pid, SIGKILL); });
      // Returns early if the reader gives up, because that drops the sender.
      auto message = header_rx.recv_until(std::chrono::steady_clock::now() + header_wait);
      if (auto* got = received(message)) {
        const auto arrived = std::chrono::steady_clock::now();
        // The feed is polled every 5 ms for its first picture, which also lets a stop request be
        // noticed quickly.
        while (!stop.stop_requested()) {
          if (got->feed->frames.load() > 0) {
            pictured = true;
            break;
          }
          if (std::chrono::steady_clock::now() - arrived >= first_picture_wait) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        header = std::move(*got);
      }
    }
    // A stop may arrive just after the first picture. Its callback has then killed ffmpeg, so the
    // attempt must not count as a success.
    if (stop.stop_requested()) pictured = false;
    if (header) {
      CameraHeader* got = &*header;
      if (pictured) {
        log.notice(component, fmt::format("Capture started. device={} input={} attempt={} size={}x{}", name,
                                          input.text(), i, got->width, got->height));
        // From here the shared state owns the process and the reader, and its destructor ends
        // both.
        auto state = std::make_shared<State>();
        state->name = std::move(name);
        state->feed = std::move(got->feed);
        state->process.emplace(std::move(spawned->process));
        state->reader = std::move(*reader);
        state->width = got->width;
        state->height = got->height;
        return CameraRecorder(std::move(state));
      }
      reason = "the camera sent no frames";
    } else {
      log.warning(component, fmt::format("Camera attempt {} failed; trying the next settings.", i));
    }
    // Kill first, then join, for the same reason as in ~State: the reader returns when the output
    // ends.
    kill_ffmpeg(std::move(spawned->process));
    reader->join();
  }
  // A cancelled opening is reported as such, whatever the last attempt's reason was.
  if (stop.stop_requested()) reason = "cancelled";
  const std::string text = "could not open camera " + name + ": " + reason;
  log.error(component, text);
  return std::unexpected(RecordingError::capture(text));
}

// ---------------------------------------------------------------- repeater

void camera_repeater_thread(Receiver<RepeaterCommand> commands, RepeaterConfig config) {
  using clock = std::chrono::steady_clock;
  // A rate of 0 is taken as 1 to avoid dividing by zero. At 30 fps the interval is 33333333 ns.
  const auto interval =
      std::chrono::nanoseconds(1'000'000'000LL / std::max<std::uint32_t>(config.frame_rate, 1));
  std::optional<FfmpegProcess> encoder;
  clock::time_point start;
  // Slots passed since the session started. It sets the time of the next slot and is the number
  // that Stop replies with.
  std::uint64_t ticks = 0;
  bool failed = false;
  for (;;) {
    Receiver<RepeaterCommand>::Result next = RecvError::Empty;
    if (!encoder) {
      // With no session there are no slots to serve, so the thread sleeps until a command comes.
      next = commands.recv();
    } else {
      // Each due time is counted from the start, not from the previous write, so delays do not add
      // up. If a write at 30 fps holds the thread for 100 ms, the overdue slots follow without
      // waiting and repeat the latest picture, which keeps the video's length true to the clock.
      const auto due = start + interval * ticks;
      // try_recv still looks for a command before an overdue slot, so a thread that is behind can
      // be stopped.
      next = clock::now() >= due ? commands.try_recv() : commands.recv_until(due);
    }
    if (auto* error = std::get_if<RecvError>(&next)) {
      if (*error == RecvError::Disconnected) break;
      // A slot is due.
      if (encoder && !failed) {
        if (CameraPicture picture = config.feed->latest()) {
          Result<void> written =
              encoder->input_open()
                  ? encoder->write_input(std::as_bytes(std::span(*picture)))
                  : std::unexpected(RecordingError::capture(config.component + ": ffmpeg stdin closed"));
          if (!written) {
            // Logged once. The encoder stays in place and slots keep counting, but nothing more is
            // written until a new session starts.
            failed = true;
            config.log.error(config.component, "Frame write failed: " + written.error().to_string());
          }
        }
      }
      // Counts the slot even when no picture was available or the write failed, because the next
      // due time depends on it.
      ++ticks;
      continue;
    }
    bool shutdown = false;
    std::visit(Overloaded{
                   [&](RepeaterCommand::Start& m) {
                     // A session still running is closed first, and its result is dropped.
                     if (encoder) {
                       (void)close_ffmpeg(std::move(*encoder));
                       encoder.reset();
                     }
                     // Raw video has no header, so pixel format, size and rate must be given and
                     // must match the pictures in the feed. A wrong size would shift each
                     // following frame.
                     std::vector<std::string> args = {"-y",
                                                      "-f",
                                                      "rawvideo",
                                                      "-pix_fmt",
                                                      config.pixel_format,
                                                      "-video_size",
                                                      fmt::format("{}x{}", config.width, config.height),
                                                      "-framerate",
                                                      std::to_string(config.frame_rate),
                                                      "-i",
                                                      "pipe:0"};
                     for (auto& arg :
                          video_encode_args(config.channel_name, config.bit_rate, config.encoder, m.session))
                       args.push_back(std::move(arg));
                     config.log.notice(config.component,
                                       fmt::format("Starting video session {}. file={}-{}.m3u8", m.session,
                                                   config.channel_name, m.session));
                     auto spawned = spawn_ffmpeg(std::move(args), m.folder, config.log, config.component,
                                                 FfmpegStdout::Discarded, FfmpegStdin::Data);
                     // The encoder stays empty after a failed spawn, so the loop goes back to
                     // waiting for commands.
                     if (!spawned) {
                       (void)m.reply.try_send(std::unexpected(spawned.error()));
                       return;
                     }
                     encoder.emplace(std::move(*spawned));
                     // Restarting the clock and the count together makes slot 0 due at once.
                     start = clock::now();
                     ticks = 0;
                     failed = false;
                     (void)m.reply.try_send(Result<void>{});
                   },
                   [&](RepeaterCommand::Stop& m) {
                     // Stopping when nothing runs is not an error and gives 0.
                     if (!encoder) {
                       (void)m.reply.try_send(std::uint64_t{0});
                       return;
                     }
                     // Waits for ffmpeg to finish its files before replying, so the caller gets
                     // the slot count after the encoder has closed.
                     auto closed = close_ffmpeg(std::move(*encoder));
                     encoder.reset();
                     if (closed) {
                       (void)m.reply.try_send(ticks);
                     } else {
                       (void)m.reply.try_send(std::unexpected(closed.error()));
                     }
                   },
                   [&](RepeaterCommand::Shutdown&) { shutdown = true; },
               },
               std::get<RepeaterCommand>(next).value);
    if (shutdown) break;
  }
  if (encoder) (void)close_ffmpeg(std::move(*encoder));
}

// Takes the camera over and starts the repeater thread, but no encoder: that happens at
// start_session. Settings not assigned below keep the values RepeaterConfig gives them.
Result<CameraChannel> CameraChannel::start(CameraRecorder camera, std::uint64_t n, double quality,
                                           RecorderLog log) {
  std::string name = fmt::format("channel-{}-camera", n);
  const std::uint64_t bit_rate = video_bit_rate(camera.width(), camera.height(), quality);
  log.notice(component, fmt::format("Camera channel {}. device={} size={}x{} bitrate={}", name, camera.name(),
                                    camera.width(), camera.height(), bit_rate));
  auto [tx, rx] = make_channel<RepeaterCommand>();
  RepeaterConfig config;
  config.channel_name = name;
  config.width = camera.width();
  config.height = camera.height();
  // The same feed the reader stores into, so the repeater sees new pictures without any message.
  config.feed = camera.feed();
  config.log = std::move(log);
  config.encoder = video_encoder_name();
  config.bit_rate = bit_rate;
  // Built before config moves into the thread, since it needs the log and component.
  auto escape = config.log.on_escape(config.component);
  auto thread = start_thread(
      "cw-camera-repeater",
      [rx = std::move(rx), config = std::move(config)]() mutable {
        camera_repeater_thread(std::move(rx), std::move(config));
      },
      std::move(escape));
  if (!thread) return std::unexpected(RecordingError::thread_start(thread.error()));
  return CameraChannel(std::move(name), std::move(camera), std::move(tx), std::move(*thread));
}

// A moved-from optional still counts as engaged, so commands_ is exchanged for nullopt. Otherwise
// the destructor of the old object would send Shutdown through a moved-from sender.
CameraChannel::CameraChannel(CameraChannel&& other) noexcept
    : name_(std::move(other.name_)),
      camera_(other.camera_),
      commands_(std::exchange(other.commands_, std::nullopt)),
      thread_(std::move(other.thread_)) {}

// Shutdown makes the repeater close an open encoder before it returns. The members, camera
// included, are destroyed after the join.
CameraChannel::~CameraChannel() {
  if (commands_) (void)commands_->send(RepeaterCommand{RepeaterCommand::Shutdown{}});
  if (thread_.joinable()) thread_.join();
}

// Blocks until the encoder has been spawned or has failed to. As in the audio writer, a true
// result from send() means the thread is gone.
Result<void> CameraChannel::start_session(const std::filesystem::path& folder, std::uint64_t session) {
  auto [reply, answer] = make_channel<Result<void>>(1);
  if (!commands_ ||
      commands_->send(RepeaterCommand{RepeaterCommand::Start{std::move(reply), folder, session}}))
    return std::unexpected(RecordingError::capture("camera repeater stopped"));
  auto got = answer.recv();
  if (auto* value = received(got)) return std::move(*value);
  return std::unexpected(RecordingError::capture("camera repeater stopped"));
}

// Blocks until the encoder has closed, then returns the number of slots in the session or the
// error from closing.
Result<std::uint64_t> CameraChannel::stop_session() {
  auto [reply, answer] = make_channel<Result<std::uint64_t>>(1);
  if (!commands_ || commands_->send(RepeaterCommand{RepeaterCommand::Stop{std::move(reply)}}))
    return std::unexpected(RecordingError::capture("camera repeater stopped"));
  auto got = answer.recv();
  if (auto* value = received(got)) return std::move(*value);
  return std::unexpected(RecordingError::capture("camera repeater stopped"));
}

// ---------------------------------------------------------------- preview

namespace {

struct PreviewSize {
  double scale = 1;  // source pixels per output pixel
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

// Scales the longer side down to max_side and does not enlarge: 1280x720 with a limit of 320 gives
// a scale of 4 and 320x180. A max_side of 0 counts as 1.
PreviewSize preview_size(std::uint32_t w, std::uint32_t h, std::uint32_t max_side) {
  double s = static_cast<double>(std::max(w, h)) / static_cast<double>(std::max<std::uint32_t>(max_side, 1));
  if (s < 1) s = 1;
  PreviewSize size{s, static_cast<std::uint32_t>(w / s), static_cast<std::uint32_t>(h / s)};
  // Truncation can bring a thin side to 0: 2000x1 with a limit of 100 has a scale of 20 and a
  // height of 0.05. At least one pixel is kept.
  if (size.width == 0) size.width = 1;
  if (size.height == 0) size.height = 1;
  return size;
}

// One row of pixels from its samples, packed R G B A in memory order. No
// branches and no aliasing, so the compiler vectorises it; the arithmetic
// is the 32-bit float one, step for step.
void pixels_from_samples(const float* __restrict ys, const float* __restrict us, const float* __restrict vs,
                         std::uint32_t* __restrict out, std::uint32_t count) {
  static_assert(std::endian::native == std::endian::little, "pixels are packed R lowest");
  for (std::uint32_t k = 0; k < count; ++k) {
    const float u = us[k] - 128.0f;
    const float v = vs[k] - 128.0f;
    // These are the BT.601 factors for limited-range video, where black is 16 and white 235. With
    // neutral chroma (128), a Y of 235 gives 219 * 1.164 = 254.9, so 254 in all three colours.
    const float c = (ys[k] - 16.0f) * 1.164f;
    // Clamped to 0..255, then truncated toward zero.
    const float red = std::min(std::max(v * 1.596f + c, 0.0f), 255.0f);
    const float green = std::min(std::max((u * -0.392f + c) + v * -0.813f, 0.0f), 255.0f);
    const float blue = std::min(std::max(u * 2.017f + c, 0.0f), 255.0f);
    // Red lands in the lowest byte and a full alpha in the highest, which on a little-endian
    // machine reads R, G, B, A in memory.
    out[k] = static_cast<std::uint32_t>(static_cast<std::int32_t>(red)) |
             static_cast<std::uint32_t>(static_cast<std::int32_t>(green)) << 8 |
             static_cast<std::uint32_t>(static_cast<std::int32_t>(blue)) << 16 | 0xff000000u;
  }
}

// Output columns [x0, x0 + cols) and rows [y0, y0 + rows) of the preview
// image of `size`, into `into` (its buffer reused). The sample positions
// are worked out once per call; each row then gathers its bytes and turns
// them into pixels (pixels_from_samples).
void convert_preview(const CameraFrame& frame, const PreviewSize& size, bool mirror, std::uint32_t x0,
                     std::uint32_t y0, std::uint32_t cols, std::uint32_t rows, RgbaImage& into) {
  const std::uint32_t w = frame.width;
  const std::uint32_t h = frame.height;
  into.width = cols;
  into.height = rows;
  into.pixels.resize(std::size_t{cols} * rows * 4);
  // A missing or short buffer gives transparent black of the requested size. The zero checks also
  // keep w - 1 and h - 1 below from wrapping.
  if (!frame.bytes || frame.bytes->size() < i420_size(w, h) || w == 0 || h == 0) {
    std::fill(into.pixels.begin(), into.pixels.end(), std::uint8_t{0});
    return;
  }
  const std::uint64_t cw = w - w / 2;
  const std::uint64_t ch = h - h / 2;
  const std::uint8_t* y_plane = frame.bytes->data();
  // The planes follow each other without gaps. For 1280x720, U starts at byte 921600 and V 230400
  // bytes later, at 1152000.
  const std::uint8_t* u_plane = y_plane + std::uint64_t{w} * h;
  const std::uint8_t* v_plane = u_plane + cw * ch;
  const double s = size.scale;
  // Source column of each output column, and its chroma column.
  std::vector<std::uint32_t> columns(std::size_t{cols} * 2);
  std::uint32_t* luma_x = columns.data();
  std::uint32_t* chroma_x = luma_x + cols;
  for (std::uint32_t k = 0; k < cols; ++k) {
    const std::uint32_t j = x0 + k;
    // Mirrored against the width of the whole preview, not of the requested window, so a crop
    // shows the matching part of the mirrored image.
    const std::uint32_t jj = mirror ? size.width - 1 - j : j;
    // Samples at the centre of the output pixel: at a scale of 4, column 0 reads source column 2
    // and column 319 reads 1278. The limit guards against rounding past the last column.
    const auto sx = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>((jj + 0.5) * s), w - 1));
    luma_x[k] = sx;
    // One chroma sample covers two columns, and two rows further down.
    chroma_x[k] = sx / 2;
  }
  // One row's samples, as floats ready for the arithmetic, and its pixels.
  std::vector<float> samples(std::size_t{cols} * 3);
  float* ys = samples.data();
  float* us = ys + cols;
  float* vs = us + cols;
  std::vector<std::uint32_t> row_pixels(cols);
  std::uint8_t* out = into.pixels.data();
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint64_t i = y0 + r;
    const std::uint64_t sy = std::min<std::uint64_t>(static_cast<std::uint64_t>((i + 0.5) * s), h - 1);
    const std::uint8_t* y_row = y_plane + sy * w;
    const std::uint8_t* u_row = u_plane + cw * (sy / 2);
    const std::uint8_t* v_row = v_plane + cw * (sy / 2);
    for (std::uint32_t k = 0; k < cols; ++k) {
      ys[k] = y_row[luma_x[k]];
      us[k] = u_row[chroma_x[k]];
      vs[k] = v_row[chroma_x[k]];
    }
    pixels_from_samples(ys, us, vs, row_pixels.data(), cols);
    // Copied as bytes, so the byte buffer is not accessed as 32-bit integers.
    std::memcpy(out, row_pixels.data(), std::size_t{cols} * 4);
    out += std::size_t{cols} * 4;
  }
}

}  // namespace

RgbaImage camera_frame_to_rgba(const CameraFrame& frame, std::uint32_t max_side, bool mirror) {
  const PreviewSize size = preview_size(frame.width, frame.height, max_side);
  RgbaImage image;
  convert_preview(frame, size, mirror, 0, 0, size.width, size.height, image);
  return image;
}

// Converts just the central square of the preview and reuses the buffer of `into`, so repeated
// calls can avoid allocating.
void camera_frame_centre_to_rgba(const CameraFrame& frame, std::uint32_t max_side, bool mirror,
                                 RgbaImage& into) {
  const PreviewSize size = preview_size(frame.width, frame.height, max_side);
  const std::uint32_t side = std::min(size.width, size.height);
  // An odd difference leaves the square's edges mid-pixel: keep both
  // half-shown pixels, so the same picture shows.
  const std::uint32_t extra_x = size.width - side;
  const std::uint32_t extra_y = size.height - side;
  // At least one of the two extras is 0. A 320x180 preview has 140 spare columns and shows 180
  // from column 70; a 321x180 one has 141 and shows 181 from column 70. The result can thus be one
  // pixel off square.
  convert_preview(frame, size, mirror, extra_x / 2, extra_y / 2, side + extra_x % 2, side + extra_y % 2,
                  into);
}

}  // namespace cw::recording
