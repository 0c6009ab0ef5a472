// A voice take written to its WAV file while it records. The capture's
// handler fills the shared buffer; a writer thread empties it every 200 ms
// into the file, so memory holds only what came since, and rewrites the
// header's sizes after each write, so a take cut short by a crash is a
// WAV file readable up to its last write. Time the microphone sends
// nothing for (a device that stops mid-take) is written as silence, so the
// rest of the take keeps its place against the video.
//
// Beside the file, a note "<file>.recording" holds where the take starts
// until the take ends: a note left behind marks a take a crash cut short
// (`recover_voice_takes`). The file is locked (flock) while it records.
//
// Threads: one writer thread per take ("cw-take-writer"), joined by
// finish() or the destructor; the owner calls the rest from one thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/mic_capture.hpp"
#include "audio/voice_error.hpp"
#include "cw/core/files.hpp"

namespace cw::studio {

inline constexpr std::string_view kTakeNoteSuffix = ".recording";
// The microphone counts as stopped once it is this far behind the clock.
inline constexpr double kTakeStallSeconds = 0.5;

struct TakeNote {
  double source_ms = 0;    // where the take starts, source milliseconds
  std::string microphone;  // its label
};

struct TakeFileEnd {
  std::uint64_t samples = 0;          // in the file, silence included
  std::uint64_t silence_samples = 0;  // written for time the microphone sent nothing
  bool at_path = true;                // the file is still where it was made
};

class TakeFile {
 public:
  using Clock = std::chrono::steady_clock;
  // Makes `path` (never over a file; not through a link) with a header of
  // no samples and its note, takes what `shared` holds and starts the
  // writer. "could not write <path>" with the system's text as the cause.
  static std::expected<std::unique_ptr<TakeFile>, VoiceError> create(const std::filesystem::path& path,
                                                                     std::uint32_t sample_rate,
                                                                     std::shared_ptr<SharedCapture> shared,
                                                                     Clock::time_point started,
                                                                     const TakeNote& note);
  // Stops the writer and leaves the file as last written, its note
  // beside it, as a crash would (finish() or discard() end a take).
  ~TakeFile();
  TakeFile(const TakeFile&) = delete;
  TakeFile& operator=(const TakeFile&) = delete;

  // Call after the capture stopped: writes what is left (and silence up
  // to `until` when the microphone had stopped), fixes the header, flushes
  // the file and removes the note.
  std::expected<TakeFileEnd, VoiceError> finish(Clock::time_point until);
  // Removes the file and its note (a take too short to keep).
  void discard();
  // Writes the file's bytes as `to` (a new file; through a temporary one),
  // for a take whose folder went away while it recorded. After finish().
  std::expected<void, VoiceError> copy_to(const std::filesystem::path& to) const;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Whether `path` names this take's file (not a copy, not another file).
  [[nodiscard]] bool is_at(const std::filesystem::path& path) const;
  // Samples in the file so far (the writer's count).
  [[nodiscard]] std::uint64_t written() const { return written_.load(); }

 private:
  TakeFile() = default;
  void run(std::stop_token stop);
  // Empties the shared buffer into the file; silence first when nothing
  // came and the microphone is behind `now` by the stall bound.
  bool drain(Clock::time_point now);
  bool write_samples(std::span<const float> samples);
  bool write_silence(std::uint64_t count);
  bool write_sizes();

  std::filesystem::path path_;
  UniqueFd fd_;
  std::uint32_t rate_ = 0;
  std::shared_ptr<SharedCapture> shared_;
  Clock::time_point started_;
  std::vector<float> spare_;  // swapped with the shared buffer at each drain
  std::vector<std::int16_t> pcm_;
  std::atomic<std::uint64_t> written_{0};
  std::uint64_t silence_ = 0;
  bool failed_ = false;
  std::string failure_;
  std::mutex wake_mutex_;
  std::condition_variable_any wake_;
  std::jthread writer_;  // last: it stops before the members it uses go
};

// A take a crash cut short, mended: its file, where it starts, its length.
struct RecoveredTake {
  std::filesystem::path file;
  double source_ms = 0;
  double duration_ms = 0;
  std::string microphone;
};

// Finds the notes in `folder` whose take is not being recorded (its file
// unlocked), sets each file's header to the whole samples on disk and
// removes the note. Files under 300 ms go with their note; a note without
// a readable file is dropped.
std::vector<RecoveredTake> recover_voice_takes(const std::filesystem::path& folder);

}  // namespace cw::studio
