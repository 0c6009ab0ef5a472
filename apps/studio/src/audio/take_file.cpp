/*
 * Streams captured samples into a 16-bit mono WAV file while they arrive, and mends files whose
 * recording never ended. Creation writes the note, the file and its empty header, then starts a
 * writer thread that swaps the shared buffer out, converts it, appends it and rewrites the sizes.
 * Finishing joins that thread before draining once more, so the file state is used by one thread
 * at a time without a lock; only the shared buffer needs its mutex. Recovery relies on the note
 * outliving an interrupted take and on the file lock to tell it from a running one.
 */
#include "audio/take_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "cw/core/json.hpp"
#include "cw/media/wav.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderBytes = 44;
constexpr auto kDrainEvery = std::chrono::milliseconds(200);
// Padding stops this short of the clock: the device's own delay.
constexpr double kTakeLatencySeconds = 0.1;

std::string system_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

fs::path note_path(const fs::path& file) {
  fs::path note = file;
  note += std::string(kTakeNoteSuffix);
  return note;
}

// NaN is caught first because clamp would pass it on and its conversion to an integer is
// undefined. The rest is clamped, scaled and truncated: 0.5 gives 16383, 1.5 gives 32767 and -1
// gives -32767.
std::int16_t to_pcm(float x) {
  if (std::isnan(x)) return 0;
  return static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

// Writes at a fixed offset without moving the file position, so header rewrites leave the next
// append at the end of the file. Short writes continue where they stopped; a write of zero bytes
// counts as failure, or the loop might not end.
bool pwrite_all(int fd, const void* data, std::size_t size, off_t at) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

// Lowest byte first, as WAV wants, whatever the machine's own byte order: 36 becomes the bytes 36,
// 0, 0, 0.
void put_u32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// The RIFF and data sizes of a mono 16-bit file of `samples`, written in place.
bool write_wav_sizes(int fd, std::uint64_t samples) {
  // Counts above the limit are written as the limit. For 48000 samples the data size is 96000 at
  // offset 40 and the RIFF size 96036 at offset 4, which is the 44-byte header less its first 8
  // bytes plus the data.
  const std::uint64_t capped = std::min<std::uint64_t>(samples, media::kWavMaxMonoSamples);
  const auto data = static_cast<std::uint32_t>(capped * 2);
  std::array<unsigned char, 4> riff{}, size{};
  put_u32(riff.data(), data + 36);
  put_u32(size.data(), data);
  return pwrite_all(fd, riff.data(), 4, 4) && pwrite_all(fd, size.data(), 4, 40);
}

}  // namespace

std::expected<std::unique_ptr<TakeFile>, VoiceError> TakeFile::create(const fs::path& path,
                                                                      std::uint32_t sample_rate,
                                                                      std::shared_ptr<SharedCapture> shared,
                                                                      Clock::time_point started,
                                                                      const TakeNote& note) {
  const std::string what = "could not write " + path.string();
  std::unique_ptr<TakeFile> take(new TakeFile());
  take->path_ = path;
  take->rate_ = std::max<std::uint32_t>(sample_rate, 1);
  take->shared_ = std::move(shared);
  take->started_ = started;
  json::Object fields;
  fields.insert("sourceStartMs", json::Value(std::isfinite(note.source_ms) ? note.source_ms : 0.0));
  fields.insert("microphone", json::Value(note.microphone));
  // The note goes down before the file exists, so a crash at any later point of the take finds it
  // there.
  if (auto written = write_file_atomic(note_path(path), json::to_compact(json::Value(std::move(fields))));
      !written)
    return std::unexpected(VoiceError{what, written.error().cause_text()});
  take->fd_ = UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!take->fd_) {
    // Kept before the cleanup, whose own system calls may change errno.
    const int err = errno;
    std::error_code ec;
    fs::remove(note_path(path), ec);
    return std::unexpected(VoiceError{what, system_text(err)});
  }
  (void)::flock(take->fd_.get(), LOCK_EX | LOCK_NB);
  const std::string header = media::wav_bytes(take->rate_, {});
  if (!write_all(take->fd_.get(), header)) {
    const int err = errno;
    take->discard();
    return std::unexpected(VoiceError{what, system_text(err)});
  }
  // Two seconds of room on each side of the swap: the handler allocates
  // only when the writer falls that far behind.
  const std::size_t room = static_cast<std::size_t>(take->rate_) * 2;
  take->pcm_.reserve(room);
  {
    // Allocated before the lock is taken, so the capture's handler waits for a swap at most, not
    // for an allocation.
    std::vector<float> fresh;
    fresh.reserve(room);
    std::lock_guard lock(take->shared_->mutex);
    std::swap(take->shared_->state.samples, fresh);
    take->spare_ = std::move(fresh);  // what came before the file, written first
  }
  // The writer thread does not run yet, so this thread may append directly. The header still says
  // zero samples until the first drain.
  if (!take->write_samples(take->spare_)) {
    take->discard();
    return std::unexpected(VoiceError{what, take->failure_});
  }
  // This buffer came from the capture with whatever capacity it had; it is given the same room as
  // its partner, since the two trade places at each drain.
  take->spare_.clear();
  take->spare_.shrink_to_fit();
  take->spare_.reserve(room);
  // Started last, when the fields it reads are set. The raw pointer holds because the object stays
  // at its heap address and joins the thread before it goes.
  take->writer_ = std::jthread([t = take.get()](std::stop_token stop) { t->run(stop); });
  pthread_setname_np(take->writer_.native_handle(), "cw-take-writer");
  return take;
}

TakeFile::~TakeFile() {
  // Assigning an empty jthread requests a stop and joins the old thread; finish() and discard()
  // use the same step, and it does nothing once the thread is gone.
  writer_ = {};
}

void TakeFile::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(wake_mutex_);
      // The predicate is never true, so the wait ends by the timeout or at once by a stop request.
      wake_.wait_for(lock, stop, kDrainEvery, [] { return false; });
    }
    // No drain on a stop: finish() does the last one itself, with the take's end as its clock.
    if (stop.stop_requested()) return;
    if (!drain(Clock::now())) return;
  }
}

bool TakeFile::drain(Clock::time_point now) {
  // A failure is final: after it nothing more is appended, and failure_ keeps the first cause for
  // finish() to report.
  if (failed_) return false;
  {
    std::lock_guard lock(shared_->mutex);
    // The handler gets back the emptied buffer with its capacity, and the lock is not held during
    // file writes.
    std::swap(shared_->state.samples, spare_);
  }
  const double elapsed_s = std::chrono::duration<double>(now - started_).count();
  // At 48000 Hz and 3 s after the start, 144000 samples are expected. With 96000 in the file and
  // nothing new, the lag of 48000 exceeds the bound of 24000, and 48000 - 4800 = 43200 samples of
  // silence are written.
  const double expected = std::max(0.0, elapsed_s) * rate_;
  const double have = static_cast<double>(written_.load() + spare_.size());
  // Nothing came, and the clock is well ahead: the device stopped sending.
  if (spare_.empty() && expected - have > kTakeStallSeconds * rate_) {
    // Cannot go negative before the unsigned conversion: the lag is over 0.5 s and only 0.1 s is
    // taken off.
    const auto gap = static_cast<std::uint64_t>(expected - have - kTakeLatencySeconds * rate_);
    if (!write_silence(gap)) return false;
    silence_ += gap;
  }
  const bool ok = write_samples(spare_);
  spare_.clear();
  // Sizes follow the data, so the header does not claim samples that were not written.
  return ok && write_sizes();
}

bool TakeFile::write_samples(std::span<const float> samples) {
  std::size_t at = 0;
  while (at < samples.size()) {
    // Blocks stay within the reserved capacity, so resize does not reallocate at usual rates; the
    // floor of 4096 keeps a tiny capacity from causing tiny writes.
    const std::size_t n =
        std::min<std::size_t>(samples.size() - at, std::max<std::size_t>(pcm_.capacity(), 4096));
    pcm_.resize(n);
    for (std::size_t i = 0; i < n; ++i) pcm_[i] = to_pcm(samples[at + i]);
    if (!write_all(fd_.get(),
                   std::string_view(reinterpret_cast<const char*>(pcm_.data()), n * sizeof(std::int16_t)))) {
      failed_ = true;
      failure_ = system_text(errno);
      return false;
    }
    // Raised only after the block is written in full. It is atomic because written() may be read
    // while the writer runs.
    written_ += n;
    at += n;
  }
  return true;
}

bool TakeFile::write_silence(std::uint64_t count) {
  static const std::array<char, 9600> zeros{};
  while (count > 0) {
    // One block holds 4800 samples of two bytes, so 43200 samples take nine writes.
    const std::size_t n = std::min<std::uint64_t>(count, zeros.size() / 2);
    if (!write_all(fd_.get(), std::string_view(zeros.data(), n * 2))) {
      failed_ = true;
      failure_ = system_text(errno);
      return false;
    }
    written_ += n;
    count -= n;
  }
  return true;
}

bool TakeFile::write_sizes() {
  if (write_wav_sizes(fd_.get(), written_.load())) return true;
  failed_ = true;
  failure_ = system_text(errno);
  return false;
}

std::expected<TakeFileEnd, VoiceError> TakeFile::finish(Clock::time_point until) {
  writer_ = {};
  const std::string what = "could not write " + path_.string();
  if (!drain(until)) return std::unexpected(VoiceError{what, failure_});
  // The end: silence up to the stop when the microphone had stopped.
  const double expected = std::max(0.0, std::chrono::duration<double>(until - started_).count()) * rate_;
  // The drain pads only when its buffer was empty. If it brought late samples and the file is
  // still behind, the rest is filled here; if it padded, the lag left is about 0.1 s, under the
  // bound, so nothing is padded twice.
  const double have = static_cast<double>(written_.load());
  if (expected - have > kTakeStallSeconds * rate_) {
    const auto gap = static_cast<std::uint64_t>(expected - have - kTakeLatencySeconds * rate_);
    if (!write_silence(gap) || !write_sizes()) return std::unexpected(VoiceError{what, failure_});
    silence_ += gap;
  }
  // EINVAL means the file does not support syncing, which does not fail the take.
  if (::fdatasync(fd_.get()) != 0 && errno != EINVAL)
    return std::unexpected(VoiceError{what, system_text(errno)});
  TakeFileEnd end;
  end.samples = written_.load();
  end.silence_samples = silence_;
  end.at_path = is_at(path_);
  std::error_code ec;
  // Reached only after the data is flushed; the failures above return with the note still in
  // place.
  fs::remove(note_path(path_), ec);
  if (end.at_path) (void)sync_folder(path_.parent_path());
  return end;
}

void TakeFile::discard() {
  writer_ = {};
  std::error_code ec;
  // Only our own file: a file that took its place meanwhile stays.
  if (is_at(path_)) fs::remove(path_, ec);
  fs::remove(note_path(path_), ec);
}

bool TakeFile::is_at(const fs::path& path) const {
  struct stat open_file {
  }, named{};
  // Device and inode together identify the file. lstat does not follow links, so a symbolic link
  // to the take does not count as the take.
  return fd_ && ::fstat(fd_.get(), &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

std::expected<void, VoiceError> TakeFile::copy_to(const fs::path& to) const {
  // The open file, even when its name is gone with its folder.
  const fs::path self = "/proc/self/fd/" + std::to_string(fd_.get());
  // The /proc entry is itself a link, hence Links::Follow.
  if (auto copied = copy_file_atomic(self, to, Links::Follow); !copied)
    return std::unexpected(VoiceError{"could not write " + to.string(), copied.error().cause_text()});
  return {};
}

std::vector<RecoveredTake> recover_voice_takes(const fs::path& folder) {
  std::vector<RecoveredTake> found;
  if (entry_kind(folder, Links::NoFollow) != EntryKind::Folder) return found;
  std::error_code ec;
  std::vector<fs::path> notes;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > kTakeNoteSuffix.size() && name.ends_with(kTakeNoteSuffix))
      notes.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes the result's order repeatable.
  std::sort(notes.begin(), notes.end());
  for (const fs::path& note : notes) {
    fs::path file = note;
    file.replace_extension();  // drops ".recording"
    auto text = read_file(note, Links::NoFollow);
    // The descriptor lives for one pass of the loop, so the lock taken on it below also covers the
    // mending and is released with it.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // Anything but a regular file is treated like a missing one.
    if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd = UniqueFd();
    // A take still being recorded (by another window of the program) is left alone.
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    std::optional<json::Value> parsed;
    if (text)
      if (auto v = json::parse(*text)) parsed = std::move(*v);
    std::error_code removed;
    std::array<unsigned char, kHeaderBytes> header{};
    const bool is_wav =
        fd && st.st_size >= static_cast<off_t>(kHeaderBytes) &&
        ::pread(fd.get(), header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
        std::memcmp(header.data(), "RIFF", 4) == 0 && std::memcmp(header.data() + 36, "data", 4) == 0;
    if (!is_wav || !parsed || !parsed->is_object()) {
      spdlog::warn("dropping the unfinished voice-over note {}", note.string());
      fs::remove(note, removed);
      continue;
    }
    const std::uint32_t rate =
        header[24] | (header[25] << 8) | (header[26] << 16) | (static_cast<std::uint32_t>(header[27]) << 24);
    // Counted from the file's length, since the header may lag behind the last write. A file of
    // 96045 bytes has 96001 after the header: 48000 samples and one stray byte.
    const auto samples = static_cast<std::uint64_t>(st.st_size - static_cast<off_t>(kHeaderBytes)) / 2;
    // A rate of zero gives no length, so such a file goes the way of the too short ones.
    const double duration_ms = rate == 0 ? 0 : static_cast<double>(samples) * 1000.0 / rate;
    if (duration_ms < 300) {
      fs::remove(file, removed);
      fs::remove(note, removed);
      continue;
    }
    // Whole samples only: a half-written last one is cut off.
    if (::ftruncate(fd.get(), static_cast<off_t>(kHeaderBytes + samples * 2)) != 0 ||
        !write_wav_sizes(fd.get(), samples) || ::fdatasync(fd.get()) != 0) {
      // The note stays here, so a later call can try again.
      spdlog::warn("cannot mend the unfinished voice-over {}: {}", file.string(), system_text(errno));
      continue;
    }
    RecoveredTake take;
    take.file = file;
    take.duration_ms = duration_ms;
    if (const json::Value* at = parsed->get("sourceStartMs");
        at && at->is_number() && std::isfinite(at->as_number()))
      take.source_ms = at->as_number();
    if (const json::Value* mic = parsed->get("microphone"); mic && mic->is_string())
      take.microphone = mic->as_string();
    // Removed only once the mended file is flushed; a crash before this repeats the mending, which
    // gives the same result.
    fs::remove(note, removed);
    found.push_back(std::move(take));
  }
  return found;
}

}  // namespace cw::studio
