/*
 * Turns a recording's sound file into a short row of peaks and keeps them in the package's cache
 * folder. recording_waveform leads: it picks the source, tries the cached file, else decodes the
 * sound with ffmpeg and stores the outcome; a failed write costs no more than a log line. A cached
 * file counts only while its header matches the recorded file's name, size and modification time.
 * WaveformJob runs this on its own thread and shares a mutex-guarded result and error with its
 * owner; a stop reaches ffmpeg through the Progress token.
 */
#include "cw/session/waveform_cache.hpp"

#include <signal.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/threads.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/probe.hpp"
#include "cw/project/files.hpp"

namespace cw::session {
namespace fs = std::filesystem;

namespace {

constexpr std::array<char, 4> kMagic{'C', 'W', 'W', 'F'};
// Raise this with any change of the layout, or an old file of the same length would be decoded by
// the new rules.
constexpr std::uint32_t kVersion = 1;
// A recorded file's name longer than this is not cached on disk (the header
// stays within 256 bytes).
constexpr std::size_t kMaxName = 200;
// The terms follow encode's order: magic, version, channel, rate, peak count, covered time, file
// size, file time, name length. They make 48 bytes, so the longest name gives a header of 248.
constexpr std::size_t kFixedHeader = 4 + 4 + 4 + 4 + 4 + 8 + 8 + 8 + 4;
// Blocks kept per peak at least, so that the peaks of block maxima stay
// close to the peaks of the frames.
constexpr std::uint64_t kBlocksPerPeak = 8;

// What the header says of the recorded file, to see that it is unchanged.
struct FileStamp {
  // The last path component only, so a package moved to another folder keeps a valid cache.
  std::string name;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

// None means that the file cannot be cached: it is missing, is no regular file, cannot be examined
// or has too long a name.
std::optional<FileStamp> stamp_of(const fs::path& file) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a sound file gets no stamp.
  if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return std::nullopt;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  const fs::file_time_type mtime = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  FileStamp s;
  s.name = file.filename().string();
  s.size = size;
  // The count starts at the file clock's own epoch. It serves only to be compared for equality,
  // never to be shown as a date.
  s.mtime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count();
  if (s.name.size() > kMaxName) return std::nullopt;
  return s;
}

template <class T>
void put(std::string& out, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  auto bytes = std::bit_cast<std::array<char, sizeof(T)>>(value);
  if constexpr (std::endian::native == std::endian::big) std::reverse(bytes.begin(), bytes.end());
  out.append(bytes.data(), bytes.size());
}

// Reads little-endian values from a byte string; every read is checked.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <class T>
  std::optional<T> get() {
    // at_ never passes the end, so the subtraction cannot wrap. A failed read leaves at_ where it
    // was.
    if (bytes_.size() - at_ < sizeof(T)) return std::nullopt;
    std::array<char, sizeof(T)> b;
    std::memcpy(b.data(), bytes_.data() + at_, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(b.begin(), b.end());
    at_ += sizeof(T);
    return std::bit_cast<T>(b);
  }
  // The view points into the bytes given to the constructor and lives only as long as they do.
  std::optional<std::string_view> bytes(std::size_t n) {
    if (bytes_.size() - at_ < n) return std::nullopt;
    std::string_view out = bytes_.substr(at_, n);
    at_ += n;
    return out;
  }
  [[nodiscard]] std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// decode reads the same fields in the same order, and kFixedHeader counts them; the three change
// together.
std::string encode(const FileStamp& stamp, const WaveformSource& source, const RecordingWaveform& w) {
  std::string out;
  out.reserve(kFixedHeader + stamp.name.size() + w.peaks.size() * 4);
  out.append(kMagic.data(), kMagic.size());
  put<std::uint32_t>(out, kVersion);
  put<std::uint32_t>(out, source.channel);
  put<std::uint32_t>(out, waveform_sample_rate);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(w.peaks.size()));
  put<double>(out, w.covered_ms);
  put<std::uint64_t>(out, stamp.size);
  put<std::int64_t>(out, stamp.mtime_ns);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(stamp.name.size()));
  out += stamp.name;
  for (float v : w.peaks) put<float>(out, v);
  return out;
}

// Takes a file only if every field agrees with what encode would write for this source now. Any
// difference gives none, which makes recording_waveform build the peaks anew.
std::optional<RecordingWaveform> decode(std::string_view bytes, const FileStamp& stamp,
                                        const WaveformSource& source) {
  // The exact length is checked first, so a truncated or extended file is refused before any field
  // is read.
  if (bytes.size() != kFixedHeader + stamp.name.size() + waveform_peak_count * 4) return std::nullopt;
  Reader r(bytes);
  const auto magic = r.bytes(4);
  if (!magic || *magic != std::string_view(kMagic.data(), kMagic.size())) return std::nullopt;
  // A read that fails gives an empty optional, which is unequal to any value, so this one
  // comparison covers both a short file and a wrong field.
  if (r.get<std::uint32_t>() != kVersion) return std::nullopt;
  if (r.get<std::uint32_t>() != source.channel) return std::nullopt;
  if (r.get<std::uint32_t>() != waveform_sample_rate) return std::nullopt;
  if (r.get<std::uint32_t>() != waveform_peak_count) return std::nullopt;
  const std::optional<double> covered = r.get<double>();
  if (!covered || !std::isfinite(*covered) || *covered < 0) return std::nullopt;
  if (r.get<std::uint64_t>() != stamp.size) return std::nullopt;
  if (r.get<std::int64_t>() != stamp.mtime_ns) return std::nullopt;
  if (r.get<std::uint32_t>() != stamp.name.size()) return std::nullopt;
  if (r.bytes(stamp.name.size()) != std::optional<std::string_view>(stamp.name)) return std::nullopt;
  if (r.left() != waveform_peak_count * 4) return std::nullopt;
  RecordingWaveform w;
  w.channel = source.channel;
  w.covered_ms = *covered;
  w.peaks.resize(waveform_peak_count);
  for (float& v : w.peaks) {
    const std::optional<float> got = r.get<float>();
    // One peak that is negative, infinite or NaN discards the whole file, so callers get only
    // finite peaks from zero up.
    if (!got || !std::isfinite(*got) || *got < 0) return std::nullopt;
    v = *got;
  }
  return w;
}

// The error for a build that was cancelled, both before ffmpeg starts and after it was killed.
media::MediaError stopped() {
  return media::MediaError::io("make the waveform", std::make_error_code(std::errc::operation_canceled));
}

}  // namespace

// The first microphone file wins over system audio, and later files of either list are not looked
// at. The channel number recorded here, 0 or 1, also selects the cache file's name.
std::optional<WaveformSource> waveform_source(const RecordingSources& sources) {
  if (!sources.microphone_paths.empty()) return WaveformSource{sources.microphone_paths.front().path, 0};
  if (!sources.system_audio_paths.empty()) return WaveformSource{sources.system_audio_paths.front().path, 1};
  return std::nullopt;
}

std::string waveform_cache_name(std::uint8_t channel) {
  return channel == 0 ? "waveform-microphone.bin" : "waveform-system-audio.bin";
}

std::optional<RecordingWaveform> read_waveform_cache(const fs::path& package, const WaveformSource& source) {
  const std::optional<FileStamp> stamp = stamp_of(source.file);
  if (!stamp) return std::nullopt;
  auto cache = project::package_subfolder(package, "cache", false);
  if (!cache) return std::nullopt;
  // The folder's reader opens regular files only, never through a link.
  auto bytes = cache->read_file(waveform_cache_name(source.channel));
  if (!bytes) return std::nullopt;
  return decode(*bytes, *stamp, source);
}

// Decodes the whole file, but holds only one maximum per block of frames, then reduces these
// maxima to the final peaks. Memory therefore stays small for long recordings whose length could
// be probed.
media::Result<RecordingWaveform> build_waveform(const WaveformSource& source, const Progress& progress) {
  if (progress.cancelled()) return std::unexpected(stopped());
  if (!media::ffmpeg_path()) return std::unexpected(media::MediaError::not_found());
  constexpr std::size_t channels = waveform_decode_channels;
  // The block size comes from the probed length; an unprobed file keeps
  // every frame's maximum (blocks of one).
  std::uint64_t expected_frames = 0;
  if (auto info = media::probe_media(source.file))
    if (const std::optional<double> ms = info->duration_ms(); ms && std::isfinite(*ms) && *ms > 0)
      expected_frames = static_cast<std::uint64_t>(*ms * waveform_sample_rate / 1000);
  // With P peaks wanted, 80 x P expected frames give blocks of 10, that is 8 blocks per peak.
  // Short files divide to 0 and are raised to blocks of 1.
  const std::uint64_t block =
      std::max<std::uint64_t>(1, expected_frames / (kBlocksPerPeak * waveform_peak_count));

  auto args = media::extract_pcm_args(source.file, media::Origin::Recording, waveform_sample_rate, channels,
                                      std::nullopt);
  if (!args) return std::unexpected(args.error());
  // A roomier pipe: ffmpeg writes ahead while the maxima are taken.
  auto child = media::start_ffmpeg(std::move(*args), Stdio::Null, Stdio::Pipe, 256 * 1024);
  if (!child) return std::unexpected(child.error());

  std::vector<float> maxima;
  // The spare room takes the last partial block and a file slightly longer than probed; beyond
  // that the vector just grows.
  maxima.reserve(static_cast<std::size_t>(expected_frames / block + 16));
  std::uint64_t frames = 0;
  float block_peak = 0;
  std::uint64_t in_block = 0;
  // Whole frames of little-endian f32 samples; an incomplete frame at the
  // end of a read waits at the buffer's start for the next one.
  constexpr std::size_t frame_bytes = channels * 4;
  std::vector<std::byte> buffer(1024 * 1024);
  std::size_t carry = 0;
  {
    // A stop kills ffmpeg, which ends its output and so the reads. The child
    // is reaped only after this callback is gone, so its pid is ours.
    const pid_t pid = child->pid();
    // If the stop came before this line, the constructor runs the callback at once, so no request
    // is lost between the first check and here.
    std::stop_callback kill_on_stop(progress.stop_token(), [pid] { ::kill(pid, SIGKILL); });
    std::array<float, channels> frame{};
    for (;;) {
      const std::size_t want = buffer.size() - carry;
      auto got = child->read_stdout(std::span(buffer).subspan(carry));
      if (!got) return std::unexpected(media::MediaError::io(got.error()));
      const std::size_t have = carry + *got;
      // With 2 channels a frame has 8 bytes: 20 bytes at hand give 2 whole frames and carry 4 over
      // to the next read.
      const std::size_t whole = have / frame_bytes;
      const std::byte* at = buffer.data();
      for (std::size_t f = 0; f < whole; ++f, at += frame_bytes) {
        std::memcpy(frame.data(), at, frame_bytes);
        float peak = 0;
        for (float v : frame) {
          if constexpr (std::endian::native == std::endian::big)
            v = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<std::uint32_t>(v)));
          const float a = std::fabs(v);
          // All channels of a frame fold into one value, the loudest, so sound on one side alone
          // still shows.
          peak = a > peak ? a : peak;  // a NaN compares false and is passed over
        }
        block_peak = peak > block_peak ? peak : block_peak;
        if (++in_block == block) {
          maxima.push_back(block_peak);
          block_peak = 0;
          in_block = 0;
        }
      }
      frames += whole;
      carry = have - whole * frame_bytes;
      std::memmove(buffer.data(), buffer.data() + whole * frame_bytes, carry);
      progress.report(frames, expected_frames);
      // Less than asked for is taken as the end, so the loop relies on read_stdout filling the
      // span while output lasts.
      if (*got < want) break;  // the output ended
    }
  }
  child->close_stdout();
  auto status = child->wait();
  if (!status) return std::unexpected(media::MediaError::io(status.error()));
  // Asked before the exit status, because a killed ffmpeg also counts as unsuccessful and a stop
  // would be reported as its failure.
  if (progress.cancelled()) return std::unexpected(stopped());
  if (!status->success())
    return std::unexpected(media::MediaError::failed(status->to_string(), child->stderr_bytes()));
  // The last block is seldom full; without this the end of the sound would be missing.
  if (in_block > 0) maxima.push_back(block_peak);

  media::PcmAudio blocks;
  blocks.sample_count = maxima.size();
  blocks.channels = 1;
  blocks.sample_rate = waveform_sample_rate;
  // The deleter does nothing since maxima keeps ownership; blocks must not be used after maxima is
  // gone or resized.
  blocks.data = std::shared_ptr<const float[]>(maxima.data(), [](const float*) {});
  RecordingWaveform w;
  w.peaks = media::waveform_peaks(blocks, waveform_peak_count);
  w.channel = source.channel;
  // Taken from the frames really decoded, not from the probed length: twice waveform_sample_rate
  // frames give 2000 ms.
  w.covered_ms = static_cast<double>(frames) * 1000.0 / waveform_sample_rate;
  return w;
}

project::ProjectResult<void> write_waveform_cache(const fs::path& package, const WaveformSource& source,
                                                  const RecordingWaveform& waveform) {
  const std::optional<FileStamp> stamp = stamp_of(source.file);
  // A source without a stamp is reported as ENOENT whatever the reason, including a name that is
  // too long.
  if (!stamp) return std::unexpected(project::io_error(source.file, ENOENT));
  auto cache = project::package_subfolder(package, "cache", true);
  if (!cache) return std::unexpected(cache.error());
  const std::string name = waveform_cache_name(source.channel);
  // The atomic rename replaces a link standing in the file's place, never its target.
  if (auto written = cache->write_file_atomic(name, encode(*stamp, source, waveform)); !written)
    return std::unexpected(project::io_error(cache->path() / name, written.error()));
  if (auto synced = cache->sync(); !synced)
    return std::unexpected(project::io_error(cache->path(), synced.error()));
  return {};
}

// An empty optional means that there is no sound to draw, which is not an error. Errors come only
// from the build.
media::Result<std::optional<RecordingWaveform>> recording_waveform(const fs::path& package,
                                                                   const RecordingSources& sources,
                                                                   const Progress& progress) {
  const std::optional<WaveformSource> source = waveform_source(sources);
  if (!source) return std::optional<RecordingWaveform>{};
  if (std::optional<RecordingWaveform> cached = read_waveform_cache(package, *source)) return cached;
  auto built = build_waveform(*source, progress);
  if (!built) return std::unexpected(built.error());
  if (auto written = write_waveform_cache(package, *source, *built); !written)
    log::warn("waveform kept in memory only: {}", written.error().to_string());
  return std::optional<RecordingWaveform>(std::move(*built));
}

// The thread works on copies and on its own Shared, never on the job object. A new Shared per
// start drops the previous run's result and error.
void WaveformJob::start(const fs::path& package, const RecordingSources& sources) {
  // Joins the previous run first, so two runs never write the cache at once from one job.
  stop();
  started_ = true;
  source_ = waveform_source(sources);
  shared_ = std::make_shared<Shared>();
  // A stop source that was once triggered stays so; each run needs a fresh one.
  stop_ = std::stop_source();
  progress_ = Progress(stop_.get_token());
  auto shared = shared_;
  auto thread = start_thread(
      "waveforms",
      [package, sources, shared, progress = progress_] {
        auto made = recording_waveform(package, sources, progress);
        std::lock_guard lock(shared->mutex);
        // A recording without sound and a cancelled run leave both result and error empty.
        if (made && *made)
          shared->result = std::move(**made);
        else if (!made && !progress.cancelled())
          shared->error = made.error().to_string();
      },
      [shared](std::string what) {
        std::lock_guard lock(shared->mutex);
        shared->error = std::move(what);
      });
  if (thread) {
    thread_ = std::move(*thread);
  } else {
    std::lock_guard lock(shared_->mutex);
    // A thread that could not start is reported through error(), like a failed build.
    shared_->error = thread.error().to_string();
  }
}

// Blocks until the thread has ended; killing ffmpeg keeps that wait short while it decodes.
void WaveformJob::stop() {
  stop_.request_stop();
  if (thread_.joinable()) thread_.join();
  thread_ = std::jthread();
}

// Lets the run finish instead of cancelling it. Without a running thread it returns at once.
void WaveformJob::wait() {
  if (thread_.joinable()) thread_.join();
}

// started_ tells a job never started from one started without a source, as source_ is empty in
// both. Only the chosen file counts, not the rest of the lists.
bool WaveformJob::started_for(const RecordingSources& sources) const {
  return started_ && source_ == waveform_source(sources);
}

// Hands the result out once; later calls give none until another run delivers. The mutex guards
// the contents, not the shared_ pointer that start replaces, so call both from the same thread.
std::optional<RecordingWaveform> WaveformJob::take() {
  if (!shared_) return std::nullopt;
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->result, std::nullopt);
}

std::optional<std::string> WaveformJob::error() const {
  if (!shared_) return std::nullopt;
  std::lock_guard lock(shared_->mutex);
  return shared_->error;
}

}  // namespace cw::session
