/*
 * Runs ffmpeg to decode a media file's sound into 32-bit float samples, and computes waveform
 * peaks and ffmpeg filter strings. Both extraction routes start the child through start_decode,
 * read its output until a short read, then let finish_decode reap it and judge the outcome. They
 * differ in where the samples live: a malloc'd block, or an unnamed file mapped read-only. Either
 * way the result owns them through a deleter matching their origin. A stop request kills ffmpeg,
 * which ends the read loop, and finish_decode then reports the cancellation.
 */
#include "cw/media/audio.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stop_token>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"

namespace cw::media {

namespace fs = std::filesystem;

namespace {

// The samples come from realloc, so they must go back through free; a shared_ptr<const float[]>
// would otherwise use delete[].
struct FreeDeleter {
  void operator()(const float* p) const { std::free(const_cast<float*>(p)); }
};

// A growing malloc'd block: large blocks grow by remapping pages in place,
// so decoding long sound never holds two copies of it.
class GrowingBuffer {
 public:
  GrowingBuffer() = default;
  GrowingBuffer(const GrowingBuffer&) = delete;
  GrowingBuffer& operator=(const GrowingBuffer&) = delete;
  ~GrowingBuffer() { std::free(data_); }

  // Capacity goes 1 MiB, 2 MiB, 4 MiB and so on. When realloc fails the old block stays valid and
  // still owned here, so the members change only after success. The block may move, which
  // invalidates spans taken from free_space() earlier.
  bool reserve_more() {
    std::size_t cap = capacity_ == 0 ? std::size_t{1} << 20 : capacity_ * 2;
    void* p = std::realloc(data_, cap);
    if (p == nullptr) return false;
    data_ = static_cast<std::byte*>(p);
    capacity_ = cap;
    return true;
  }
  std::span<std::byte> free_space() { return {data_ + size_, capacity_ - size_}; }
  // The caller has already written n bytes into free_space(); n must not exceed that span, and
  // nothing here checks it.
  void grow(std::size_t n) { size_ += n; }
  [[nodiscard]] std::size_t size() const { return size_; }

  // Gives up the block, shrunk to `bytes`.
  std::byte* release(std::size_t bytes) {
    std::byte* p = data_;
    // Zero is handled apart because realloc to size 0 has no dependable result. If shrinking
    // fails, the original larger block is still valid and is handed over as it is.
    if (bytes == 0) {
      std::free(p);
      p = nullptr;
    } else if (void* shrunk = std::realloc(p, bytes); shrunk != nullptr) {
      p = static_cast<std::byte*>(shrunk);
    }
    // Ownership is now the caller's; clearing the members keeps the destructor from freeing the
    // block a second time.
    data_ = nullptr;
    size_ = capacity_ = 0;
    return p;
  }

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Follows a volume gain, so peaks the gain pushes up are compressed and then held at 0.89 of full
// scale, about -1 dB. level=disabled turns off the limiter's automatic levelling, which would
// otherwise raise the result again.
constexpr std::string_view boost_chain =
    "acompressor=threshold=-10dB:ratio=4:knee=6:attack=5:release=150,alimiter=limit=0.89:attack=5:release="
    "100:"
    "level=disabled";

MediaError cancelled_error() {
  return MediaError::io("decode the sound", std::make_error_code(std::errc::operation_canceled));
}

}  // namespace

Result<std::vector<std::string>> extract_pcm_args(const fs::path& path, Origin origin,
                                                  std::uint32_t sample_rate, std::uint16_t channels,
                                                  std::optional<std::string_view> filter) {
  auto file = input_path(path);
  if (!file) return std::unexpected(file.error());
  Command c;
  // This is an option of ffmpeg's HLS input, so it must come before the "-i" it applies to.
  if (origin == Origin::Recording && is_playlist(path)) c.add_args({"-allowed_extensions", "ALL"});
  add_input(c, *file);
  c.add_args({"-vn", "-sn", "-dn"});
  if (filter) c.arg("-af").arg(*filter);
  // Raw little-endian floats without a header, on standard output: the readers below rely on
  // exactly 4 bytes per sample.
  c.add_args({"-f", "f32le", "-acodec", "pcm_f32le", "-ar"})
      .arg(fmt::format("{}", sample_rate))
      .arg("-ac")
      .arg(fmt::format("{}", channels))
      .arg("-");
  return std::move(c.args);
}

namespace {

Result<Process> start_decode(const fs::path& path, Origin origin, std::uint32_t sample_rate,
                             std::uint16_t channels, std::optional<std::string_view> filter,
                             const Progress& progress) {
  // Checked first so that a job already stopped starts no process; a missing ffmpeg is likewise
  // reported before the input is looked at.
  if (progress.cancelled()) return std::unexpected(cancelled_error());
  if (!ffmpeg_path()) return std::unexpected(MediaError::not_found());
  auto args = extract_pcm_args(path, origin, sample_rate, channels, filter);
  if (!args) return std::unexpected(args.error());
  return start_ffmpeg(std::move(*args), Stdio::Null, Stdio::Pipe);
}

// Waits for the decoding ffmpeg whose output has been read to its end.
Result<void> finish_decode(Process& child, const Progress& progress) {
  // With our end closed, ffmpeg cannot stay blocked on a full pipe while we wait for it.
  child.close_stdout();
  auto status = child.wait();
  if (!status) return std::unexpected(MediaError::io(status.error()));
  // Must come before the exit status: an ffmpeg killed by the stop callback would otherwise be
  // reported as a decoding failure.
  if (progress.cancelled()) return std::unexpected(cancelled_error());
  if (!status->success()) {
    return std::unexpected(
        MediaError::failed(status->to_string(), unicode::to_valid_utf8(child.stderr_bytes())));
  }
  return {};
}

}  // namespace

Result<PcmAudio> extract_pcm(const fs::path& path, Origin origin, std::uint32_t sample_rate,
                             std::uint16_t channels, std::optional<std::string_view> filter,
                             const Progress& progress) {
  auto child = start_decode(path, origin, sample_rate, channels, filter, progress);
  if (!child) return std::unexpected(child.error());

  GrowingBuffer buffer;
  {
    // A stop kills ffmpeg, which ends its output and so the read below. The
    // child is reaped only after this callback is gone, so its pid is ours.
    const pid_t pid = child->pid();
    // If the stop was requested after start_decode's check, the constructor runs the callback at
    // once, so no request is missed.
    std::stop_callback kill_on_stop(progress.stop_token(), [pid] { ::kill(pid, SIGKILL); });
    for (;;) {
      if (buffer.free_space().empty() && !buffer.reserve_more()) {
        return std::unexpected(
            MediaError::io("hold the decoded sound", std::make_error_code(std::errc::not_enough_memory)));
      }
      auto space = buffer.free_space();
      auto got = child->read_stdout(space);
      if (!got) return std::unexpected(MediaError::io(got.error()));
      buffer.grow(*got);
      // A short count is taken as the end. Output of exactly 1 MiB fills the first block; the
      // buffer then doubles, the next read gives 0 and the loop ends.
      if (*got < space.size()) break;  // the output ended
    }
  }
  if (auto done = finish_decode(*child, progress); !done) return std::unexpected(done.error());

  // Counts samples over all channels, not frames: 10 bytes give 2 samples, and the block is shrunk
  // to 8 bytes.
  const std::size_t count = buffer.size() / 4;  // a trailing partial sample is dropped
  auto* floats = reinterpret_cast<float*>(buffer.release(count * 4));
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t u;
      std::memcpy(&u, floats + i, 4);
      u = __builtin_bswap32(u);
      std::memcpy(floats + i, &u, 4);
    }
  }
  PcmAudio audio;
  audio.data = std::shared_ptr<const float[]>(floats, FreeDeleter{});
  audio.sample_count = count;
  audio.sample_rate = sample_rate;
  audio.channels = channels;
  return audio;
}

namespace {

// An unnamed file in `folder`: gone once closed and unmapped, even when the
// program dies. Where the file system makes no unnamed files, a new one is
// made and its name removed at once.
Result<UniqueFd> open_unnamed_file(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return UniqueFd(fd);
  // These errors mean that unnamed files are not supported here; others, such as a missing folder
  // or no permission, are reported.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return std::unexpected(MediaError::io(sys_error("open", folder)));
  std::string name = (folder / "pcm-XXXXXX").string();
  // mkostemp replaces the X's inside `name`, so the unlink below removes the file actually
  // created.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(MediaError::io(sys_error("open", folder)));
  ::unlink(name.c_str());
  return UniqueFd(fd);
}

}  // namespace

Result<PcmAudio> extract_pcm_to_file(const fs::path& path, Origin origin, std::uint32_t sample_rate,
                                     std::uint16_t channels, std::optional<std::string_view> filter,
                                     const fs::path& folder, const Progress& progress) {
  // The mapped samples are used as they are: only the machine's own order.
  if constexpr (std::endian::native == std::endian::big)
    return extract_pcm(path, origin, sample_rate, channels, filter, progress);
  // Opened before ffmpeg starts, so an unusable folder fails without launching a process.
  auto fd = open_unnamed_file(folder);
  if (!fd) return std::unexpected(fd.error());
  auto child = start_decode(path, origin, sample_rate, channels, filter, progress);
  if (!child) return std::unexpected(child.error());

  std::uint64_t written = 0;
  {
    // As in extract_pcm: a stop kills ffmpeg, which ends the reads.
    const pid_t pid = child->pid();
    std::stop_callback kill_on_stop(progress.stop_token(), [pid] { ::kill(pid, SIGKILL); });
    // Memory use while decoding stays at this one chunk, whatever the length of the sound.
    std::vector<std::byte> chunk(std::size_t{1} << 20);
    for (;;) {
      auto got = child->read_stdout(chunk);
      if (!got) return std::unexpected(MediaError::io(got.error()));
      if (!write_all(fd->get(), {reinterpret_cast<const char*>(chunk.data()), *got}))
        return std::unexpected(MediaError::io(sys_error("write", folder)));
      written += *got;
      if (*got < chunk.size()) break;  // the output ended
    }
  }
  if (auto done = finish_decode(*child, progress); !done) return std::unexpected(done.error());

  PcmAudio audio;
  audio.sample_count = static_cast<std::size_t>(written / 4);  // a trailing partial sample is left unread
  audio.sample_rate = sample_rate;
  audio.channels = channels;
  audio.file_backed = true;
  // mmap refuses a length of 0, so an empty decode returns with null data.
  if (audio.sample_count == 0) return audio;
  const std::size_t bytes = audio.sample_count * 4;
  void* mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd->get(), 0);
  if (mapped == MAP_FAILED) return std::unexpected(MediaError::io(sys_error("mmap", folder)));
  // The mapping keeps the file; the descriptor closes on return.
  audio.data = std::shared_ptr<const float[]>(
      static_cast<const float*>(mapped), [bytes](const float* p) { ::munmap(const_cast<float*>(p), bytes); });
  return audio;
}

// Advises the kernel to load the pages of the kept spans and drop the rest. Dropped pages are read
// again from the file when touched, so the samples stay valid. That holds for the file mapping
// only: the same advice on malloc'd memory would lose the samples, hence the first check. An empty
// `keep` drops everything.
void keep_pcm_frames(const PcmAudio& audio, std::span<const FrameSpan> keep) {
  if (!audio.file_backed || !audio.data || audio.sample_count == 0) return;
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t frame_bytes = std::size_t{4} * std::max<std::uint16_t>(audio.channels, 1);
  const std::size_t total = (audio.sample_count * 4 + page - 1) / page * page;
  // Whole pages covering each kept span, in order and joined.
  std::vector<std::pair<std::size_t, std::size_t>> kept;
  for (const auto& span : keep) {
    if (!(span.end > span.first)) continue;
    const double limit = static_cast<double>(total);
    // Multiplied and clamped as doubles, so a span reaching far past the end cannot overflow
    // size_t.
    const std::size_t from =
        static_cast<std::size_t>(std::min(double(span.first) * double(frame_bytes), limit));
    const std::size_t to = static_cast<std::size_t>(std::min(double(span.end) * double(frame_bytes), limit));
    // Start rounds down and end rounds up. With 4096-byte pages, mono frames 1000 to 3000 are
    // bytes 4000 to 12000, which keeps bytes 0 to 12288.
    kept.emplace_back(from / page * page, std::min((to + page - 1) / page * page, total));
  }
  std::sort(kept.begin(), kept.end());
  auto* base = reinterpret_cast<std::byte*>(const_cast<float*>(audio.data.get()));
  std::size_t at = 0;
  for (const auto& [from, to] : kept) {
    if (from > at) ::madvise(base + at, from - at, MADV_DONTNEED);
    if (to > from) ::madvise(base + from, to - from, MADV_WILLNEED);
    // The maximum matters for nested spans: after 0 to 12288, a span of 4096 to 8192 must not move
    // `at` back, or kept pages would be dropped.
    at = std::max(at, to);
  }
  if (total > at) ::madvise(base + at, total - at, MADV_DONTNEED);
}

std::vector<float> waveform_peaks(const PcmAudio& audio, std::size_t count) {
  std::vector<float> peaks(count, 0.0f);
  if (count == 0) return peaks;
  const std::size_t c = audio.channels == 0 ? 1 : audio.channels;
  std::size_t frames = audio.sample_count / c;
  if (frames == 0) frames = 1;
  // At least one frame per peak: 3 frames over 5 peaks fill the first three and leave the last two
  // at 0.
  const double w = std::max(double(frames) / double(count), 1.0);
  const float* samples = audio.data.get();
  for (std::size_t i = 0; i < count; ++i) {
    // Each range ends where the next begins, so no frame is skipped or counted twice: 10 frames
    // over 4 peaks split at 0, 2, 5, 7 and 10.
    auto first = static_cast<std::size_t>(std::floor(double(i) * w));
    auto end = static_cast<std::size_t>(std::floor(double(i + 1) * w));
    end = std::max(std::min(end, frames), first);
    // Frames become sample positions here, so a peak covers all channels together. Clamping to
    // sample_count keeps empty audio from reading its null data.
    std::size_t lo = std::min(first * c, audio.sample_count);
    std::size_t hi = std::min(end * c, audio.sample_count);
    float peak = 0.0f;
    for (std::size_t k = lo; k < hi; ++k) {
      float a = std::fabs(samples[k]);
      peak = a > peak ? a : peak;  // a NaN compares false and is passed over
    }
    peaks[i] = peak;
  }
  return peaks;
}

std::optional<std::string> boost_filter(double boost_db) {
  // Written as a negated comparison so that NaN, like zero and negative values, gives no filter.
  if (!(boost_db > 0) || !std::isfinite(boost_db)) return std::nullopt;
  // A boost of 6 starts the text with "volume=6.0dB,". Anything under 0.05 prints as 0.0dB but
  // still adds the compressor and limiter.
  return fmt::format("volume={:.1f}dB,{}", boost_db, boost_chain);
}

// Unrecognised modes add no cleanup, so the result is then the boost alone, or none.
std::optional<std::string> voice_cleanup_filter(std::string_view mode, double boost_db) {
  std::optional<std::string> base;
  if (mode == "podcast") {
    base =
        "highpass=f=80,afftdn=nr=18:nf=-30:tn=1,equalizer=f=3500:t=q:w=1.2:g=3,acompressor=threshold=-20dB:"
        "ratio=3.5:"
        "attack=5:release=150:makeup=6,alimiter=limit=0.89";
  } else if (mode == "noise-reduction") {
    base = "highpass=f=80,afftdn=nr=18:nf=-30:tn=1";
  }
  auto boost = boost_filter(boost_db);
  // Filters run left to right, so the noise reduction works on the sound before the boost raises
  // its level.
  if (base && boost) return *base + "," + *boost;
  if (base) return base;
  return boost;
}

}  // namespace cw::media
