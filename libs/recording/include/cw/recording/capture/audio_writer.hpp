// The audio writer: one worker thread per audio stream that encodes the
// stream's float chunks into one AAC file (.m4a, mono 48 kHz 64 kbit/s) per
// recording session, lined up with the session's start.
//
// Threads: `spawn_audio_writer` starts "cw-audio-<component>" (cut to 15
// bytes: "cw-audio-Microp", "cw-audio-System"). It owns the session's ffmpeg
// and all writer state. Producers: the device's capture thread
// (push_samples, never blocking: the channel is unbounded) and the
// recorder's control thread (start_file, finish_file, stop, which wait for
// the thread's answer). The thread ends on `Stop` or when every sender has
// gone; `AudioWriter::stop` (and the destructor) joins it.
//
// Placement: the first chunk of a session is placed at its capture time
// relative to the session's start (silence ahead, or its early part
// dropped). Later chunks are written back to back, except that a chunk more
// than 20 ms late gets silence ahead (lost buffers) and one more than 20 ms
// early loses its start, so later sound never shifts. `finish_file` pads the
// file with silence up to the session's end, by at most two seconds. The
// encoder's priming takes the first 21.3 ms of every file, so the sound
// captured in that time is not kept; every later sample is at its time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/recording/error.hpp"
#include "cw/recording/log.hpp"

namespace cw::recording {

// Milliseconds since a process-wide monotonic origin fixed at the first call
// (any thread). Chunk times, session starts and ends are on this clock.
double process_clock_ms();

struct AudioWriterMsg {
  // Opens a new file at `path` (its folder is ffmpeg's working folder).
  struct Start {
    Sender<Result<void>> reply;
    std::filesystem::path path;
  };
  // One chunk: interleaved floats with the writer's channel count;
  // `captured_at_ms` is the process-clock time of its first frame.
  struct Samples {
    std::vector<float> samples;
    double captured_at_ms = 0;
  };
  // Closes the current file; `ended_at_ms` is the session's end.
  struct Finish {
    Sender<Result<void>> reply;
    double ended_at_ms = 0;
  };
  struct Stop {};
  std::variant<Start, Samples, Finish, Stop> value;
};

using AudioWriterSender = Sender<AudioWriterMsg>;

// Largest gap or overlap (ms) between a chunk's stamp and the file's
// position that is written as it comes.
inline constexpr double audio_drift_tolerance_ms = 20.0;

class AudioWriter {
 public:
  AudioWriter(AudioWriter&& other) noexcept
      : sender_(std::exchange(other.sender_, std::nullopt)), thread_(std::move(other.thread_)) {}
  AudioWriter& operator=(AudioWriter&&) noexcept = delete;
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;
  // Runs stop().
  ~AudioWriter();

  // A sending end for the capture side (push_samples).
  [[nodiscard]] AudioWriterSender sender() const { return *sender_; }

  // Starts a session's file and waits for the answer: ffmpeg's start error,
  // or the exit error of a file left unfinished; Capture "audio writer
  // stopped" when the thread has ended.
  Result<void> start_file(const std::filesystem::path& path);
  // Pads, closes the file and waits for ffmpeg: its exit error, or the write
  // error that broke the session. Success when no session is open.
  Result<void> finish_file(double ended_at_ms);
  // finish_file for several writers at one session end: each is told before
  // any is waited for, so none keeps taking sound captured after the end
  // while another's ffmpeg closes its file. One result per writer, in order.
  static std::vector<Result<void>> finish_files(std::span<AudioWriter* const> writers, double ended_at_ms);
  // Ends the thread (finishing an open file without padding) and joins it.
  // Idempotent; control thread only.
  void stop();

 private:
  friend Result<AudioWriter> spawn_audio_writer(std::uint32_t, std::uint16_t, RecorderLog, std::string);
  AudioWriter() = default;
  Result<void> request(AudioWriterMsg msg, Receiver<Result<void>> reply);
  std::optional<AudioWriterSender> sender_;
  std::jthread thread_;
};

// Starts the writer for `sample_rate` Hz and `channels` (1 or 2) channels,
// logging under `component`. Io at "thread" when the thread cannot start.
Result<AudioWriter> spawn_audio_writer(std::uint32_t sample_rate, std::uint16_t channels, RecorderLog log,
                                       std::string component);

// Sends one chunk; never blocks; dropped silently when the writer has ended.
void push_samples(AudioWriterSender& writer, std::vector<float> samples, double captured_at_ms);

// The 28 arguments of a session's encoder (after "-nostdin"): a fragmented
// AAC file, readable up to its last fragment when the writer is killed.
std::vector<std::string> audio_writer_args(std::uint32_t sample_rate, std::uint16_t channels,
                                           const std::string& output_name);

}  // namespace cw::recording
