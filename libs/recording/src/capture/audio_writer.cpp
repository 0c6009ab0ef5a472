/*
 * Turns timestamped chunks of float samples into an AAC file by piping them to an ffmpeg child
 * process. The public AudioWriter calls become messages on a channel, and one thread handles them
 * in turn, so the process, the frame count and the session start need no lock. A session runs from
 * start_file through push_samples to finish_file, and samples that come outside a session are
 * dropped. Start and finish wait on a one-slot reply channel, while samples are sent without
 * waiting. Within a session, each chunk's capture time is compared with the frames already
 * counted, and silence is added or frames are cut to keep the sound in place.
 */
#include "cw/recording/capture/audio_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "cw/core/overloaded.hpp"
#include "cw/core/threads.hpp"
#include "cw/recording/capture/ffmpeg.hpp"

namespace cw::recording {

// The origin is fixed by the first call in the process, so values have meaning only against each
// other. Capture and end times handed to the writer must come from this clock, because start()
// takes the session start from it.
double process_clock_ms() {
  static const auto origin = std::chrono::steady_clock::now();
  const auto now = std::chrono::steady_clock::now();
  if (now < origin) return 0;
  return std::chrono::duration<double, std::milli>(now - origin).count();
}

std::vector<std::string> audio_writer_args(std::uint32_t sample_rate, std::uint16_t channels,
                                           const std::string& output_name) {
  // Order matters to ffmpeg: options ahead of "-i" describe the raw samples on the pipe, those
  // after it the file. The file is mono at 48 kHz whatever the input, so ffmpeg does the mixing
  // down and resampling.
  return {"-y", "-f", "f32le", "-ar", std::to_string(sample_rate), "-ac", std::to_string(channels),
          "-ch_layout", channels == 1 ? "mono" : "stereo", "-i", "pipe:0", "-c:a", "aac", "-b:a", "64k",
          "-ac", "1", "-ar", "48000",
          // Fragments of half a second, the index ahead of them, each
          // written out as it is made: a file cut short by a crash still
          // plays up to its last whole fragment.
          "-movflags", "+empty_moov+default_base_moof", "-frag_duration", "500000", "-flush_packets", "1",
          "-f", "ipod", output_name};
}

namespace {

// The AAC encoder puts 1024 frames of priming (at the file's 48 kHz) ahead of
// the sound, and a fragmented file keeps no edit list that readers honour to
// skip them: the file's sound therefore begins that much after its session's
// start, so that each decoded sample sits at its session time.
constexpr double aac_priming_ms = 1024.0 * 1000.0 / 48000.0;

// Frames for a non-negative amount, rounded half away from zero, saturating.
std::uint64_t round_frames(double value) {
  // The negated test sends NaN to 0 as well as zero and negative values.
  if (!(value > 0)) return 0;
  const double rounded = std::round(value);
  // As a double this bound is 2^64. Casting a value that large to 64 bits is undefined, so the
  // test has to come before the cast.
  if (rounded >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

std::span<const std::byte> as_bytes(const std::vector<float>& samples) {
  return std::as_bytes(std::span<const float>(samples));
}

// State of the writer thread. An engaged process_ means an ffmpeg has still to be closed, active_
// means samples are accepted, and write_error_ holds a failed write until finish() can report it.
class WriterThread {
 public:
  WriterThread(std::uint32_t rate, std::uint16_t channels, RecorderLog log, std::string component)
      : rate_(rate), channels_(channels), log_(std::move(log)), component_(std::move(component)) {}

  void run(Receiver<AudioWriterMsg> inbox) {
    for (;;) {
      auto next = inbox.recv();
      auto* msg = received(next);
      if (msg == nullptr) break;  // every sender has gone
      bool stop = false;
      std::visit(Overloaded{
                     [&](AudioWriterMsg::Start& m) { (void)m.reply.try_send(start(m.path)); },
                     [&](AudioWriterMsg::Samples& m) { samples(std::move(m.samples), m.captured_at_ms); },
                     [&](AudioWriterMsg::Finish& m) { (void)m.reply.try_send(finish(m.ended_at_ms)); },
                     [&](AudioWriterMsg::Stop&) { stop = true; },
                 },
                 msg->value);
      if (stop) break;
    }
    // A session still open here is closed so that ffmpeg can complete the file, but without the
    // end padding of finish(). Nobody waits for a reply, so a failure can only be logged.
    active_ = false;
    if (process_) {
      auto closed = close_ffmpeg(std::move(*process_));
      process_.reset();
      if (!closed) log_.warning(component_, "Could not finish audio file: " + closed.error().to_string());
    }
  }

 private:
  // A channel count of 0 is treated as 1, which keeps the divisions by it defined.
  [[nodiscard]] std::uint64_t c() const { return std::max<std::uint64_t>(channels_, 1); }

  Result<void> start(const std::filesystem::path& path) {
    active_ = false;
    write_error_.reset();
    // An ffmpeg left from an unfinished session is closed first. If that fails, its error is
    // returned and no new session starts.
    if (process_) {
      auto closed = close_ffmpeg(std::move(*process_));
      process_.reset();
      if (!closed) return closed;
    }
    std::string name = path.has_filename() ? path.filename().string() : std::string();
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    auto spawned = spawn_ffmpeg(audio_writer_args(rate_, channels_, name), folder, log_, component_,
                                FfmpegStdout::Discarded, FfmpegStdin::Data);
    if (!spawned) return std::unexpected(spawned.error());
    process_.emplace(std::move(*spawned));
    active_ = true;
    // Taken after the spawn, so the time ffmpeg needs to launch is not part of the session. With
    // the clock at 1000 ms the start becomes about 1021.3 ms, and a sample captured at 1121.3 ms
    // belongs 100 ms into the samples sent.
    session_start_ms_ = process_clock_ms() + aac_priming_ms;
    aligned_ = false;
    frames_written_ = 0;
    log_.notice(component_,
                fmt::format("Started audio session. file={} rate={} channels={}", name, rate_, channels_));
    return {};
  }

  // Works out how many silent frames go ahead of the chunk (pad) and how many of its own to cut
  // from the front (skip). captured_at_ms is the time of the chunk's first frame.
  void samples(std::vector<float> chunk, double captured_at_ms) {
    if (!active_) return;
    const std::uint64_t cc = c();
    const double r = rate_;
    const double offset = (captured_at_ms - session_start_ms_) / 1000.0;
    std::uint64_t pad = 0;
    std::uint64_t skip = 0;
    if (!aligned_) {
      const double frames = static_cast<double>(chunk.size() / cc);
      // A chunk that ends before the session starts is dropped and alignment waits for the next.
      // At 48 kHz, 480 frames last 10 ms: with an offset of -15 ms the chunk goes, with -4 ms its
      // first 192 frames are cut and 288 stay.
      if (frames / r + offset <= 0) return;
      aligned_ = true;
      log_.debug(component_, fmt::format("Aligned first chunk. offsetMs={}", offset * 1000.0));
      if (offset > 0) {
        pad = round_frames(offset * r);
      } else {
        skip = round_frames(-offset * r);
      }
    } else {
      // Where the chunk belongs against what the file holds: lost buffers
      // leave a gap to fill, early stamps an overlap to drop.
      const double drift = offset * r - static_cast<double>(frames_written_);
      // Smaller drifts are left alone, so jitter in the stamps does not cut the sound. Drift is
      // measured against the running total, so small errors that add up are corrected once they
      // pass the tolerance. At 48 kHz, a chunk at 1.1 s with 48000 frames counted drifts by 4800.
      const double tolerance = audio_drift_tolerance_ms / 1000.0 * r;
      if (drift > tolerance) {
        pad = round_frames(drift);
      } else if (drift < -tolerance) {
        skip = round_frames(-drift);
      }
      if (pad > 0 || skip > 0)
        log_.debug(component_, fmt::format("Chunk off its place. driftMs={:.1f} atMs={:.1f}",
                                           drift / r * 1000.0, offset * 1000.0));
    }
    // Compared in frames before multiplying, because skip may be saturated and skip * cc would
    // then wrap.
    const std::uint64_t drop = skip > chunk.size() / cc ? chunk.size() : skip * cc;
    const std::size_t kept = chunk.size() - static_cast<std::size_t>(drop);
    // Counted before the write and even after a failed one, so this is the session's position
    // rather than proof of what ffmpeg received.
    frames_written_ += kept / cc + pad;
    if (!process_ || write_error_) return;
    if (pad == 0 && drop == 0) {
      write(as_bytes(chunk));
      return;
    }
    std::vector<float> bytes;
    bytes.reserve(static_cast<std::size_t>(pad * cc) + kept);
    bytes.resize(static_cast<std::size_t>(pad * cc), 0.0f);
    bytes.insert(bytes.end(), chunk.begin() + static_cast<std::ptrdiff_t>(drop), chunk.end());
    write(as_bytes(bytes));
  }

  void write(std::span<const std::byte> bytes) {
    auto written = write_to(bytes);
    if (written) return;
    log_.error(component_, "Audio write failed, stopping session: " + written.error().to_string());
    // Closing the input (not killing ffmpeg) lets it finish the file with
    // what it has; finish_file reports the failure.
    process_->close_input();
    // From here samples() writes nothing more, and finish() returns this error.
    write_error_ = written.error();
  }

  Result<void> write_to(std::span<const std::byte> bytes) {
    if (!process_->input_open())
      return std::unexpected(RecordingError::capture(component_ + ": ffmpeg stdin closed"));
    return process_->write_input(bytes);
  }

  Result<void> finish(double ended_at_ms) {
    // Remembered before the flag is cleared, since only a session that was running gets end
    // padding.
    const bool was_active = active_;
    active_ = false;
    if (!process_) return {};
    if (was_active && !write_error_) {
      // An end time before the session start gives 0 here, hence no padding.
      const std::uint64_t expected = round_frames(rate_ * ((ended_at_ms - session_start_ms_) / 1000.0));
      const std::uint64_t missing = expected > frames_written_ ? expected - frames_written_ : 0;
      // Sound that stops early is filled up to the end time, by two seconds at most. At 48 kHz, an
      // end at 3 s with 140000 frames counted needs 4000 more, while a shortfall of 480000 is cut
      // to 96000. A rate of 0 makes the cap 0, so the loop below does not run.
      std::uint64_t pad = std::min<std::uint64_t>(missing, 2ULL * rate_);
      // Silence in pieces of at most a second, so padding needs little memory.
      const std::vector<float> second(static_cast<std::size_t>(rate_ * c()), 0.0f);
      while (pad > 0) {
        const std::uint64_t n = std::min<std::uint64_t>(pad, rate_);
        if (!write_to(std::as_bytes(std::span<const float>(second.data(), n * c())))) break;
        pad -= n;
      }
    }
    auto closed = close_ffmpeg(std::move(*process_));
    process_.reset();
    // An earlier write error takes precedence over the result of closing, and the exchange clears
    // it.
    if (auto failed = std::exchange(write_error_, std::nullopt)) return std::unexpected(*failed);
    return closed;
  }

  std::uint32_t rate_;
  std::uint16_t channels_;
  RecorderLog log_;
  std::string component_;
  bool active_ = false;
  double session_start_ms_ = 0;
  bool aligned_ = false;
  // In frames at the input rate, one sample per channel, silence included.
  std::uint64_t frames_written_ = 0;
  std::optional<FfmpegProcess> process_;
  std::optional<RecordingError> write_error_;
};

}  // namespace

Result<AudioWriter> spawn_audio_writer(std::uint32_t sample_rate, std::uint16_t channels, RecorderLog log,
                                       std::string component) {
  auto [sender, receiver] = make_channel<AudioWriterMsg>();
  const std::string name = "cw-audio-" + component;
  // Made before log and component are moved into the thread's state.
  auto escape = log.on_escape(component);
  auto thread = start_thread(
      name,
      [state = WriterThread(sample_rate, channels, std::move(log), std::move(component)),
       inbox = std::move(receiver)]() mutable { state.run(std::move(inbox)); },
      std::move(escape));
  if (!thread) return std::unexpected(RecordingError::thread_start(thread.error()));
  AudioWriter writer;
  writer.sender_.emplace(std::move(sender));
  writer.thread_ = std::move(*thread);
  return writer;
}

// Does not wait, and ignores a failed send: samples for a writer that has ended are lost without a
// report.
void push_samples(AudioWriterSender& writer, std::vector<float> samples, double captured_at_ms) {
  (void)writer.send(AudioWriterMsg{AudioWriterMsg::Samples{std::move(samples), captured_at_ms}});
}

AudioWriter::~AudioWriter() {
  stop();
}

Result<void> AudioWriter::request(AudioWriterMsg msg, Receiver<Result<void>> reply) {
  // send() gives a true value when it fails, so a true result means the thread is gone.
  if (!sender_ || sender_->send(std::move(msg)))
    return std::unexpected(RecordingError::capture("audio writer stopped"));
  // If the thread ends without answering, the reply's sender is dropped and the wait ends with an
  // error.
  auto answer = reply.recv();
  if (auto* value = received(answer)) return std::move(*value);
  return std::unexpected(RecordingError::capture("audio writer stopped"));
}

Result<void> AudioWriter::start_file(const std::filesystem::path& path) {
  auto [reply, answer] = make_channel<Result<void>>(1);
  return request(AudioWriterMsg{AudioWriterMsg::Start{std::move(reply), path}}, std::move(answer));
}

Result<void> AudioWriter::finish_file(double ended_at_ms) {
  auto [reply, answer] = make_channel<Result<void>>(1);
  return request(AudioWriterMsg{AudioWriterMsg::Finish{std::move(reply), ended_at_ms}}, std::move(answer));
}

// Sends Finish to all writers before waiting for any, so their files close side by side: closings
// of 100, 200 and 300 ms take about 300 ms, not 600. Results are in the order of the writers.
std::vector<Result<void>> AudioWriter::finish_files(std::span<AudioWriter* const> writers,
                                                    double ended_at_ms) {
  std::vector<std::optional<Receiver<Result<void>>>> answers;
  for (AudioWriter* writer : writers) {
    auto [reply, answer] = make_channel<Result<void>>(1);
    const bool sent =
        writer->sender_ &&
        !writer->sender_->send(AudioWriterMsg{AudioWriterMsg::Finish{std::move(reply), ended_at_ms}});
    // The empty entry keeps the positions matched and becomes an error below.
    answers.push_back(sent ? std::optional(std::move(answer)) : std::nullopt);
  }
  std::vector<Result<void>> results;
  for (auto& answer : answers) {
    if (answer) {
      auto got = answer->recv();
      if (auto* value = received(got)) {
        results.push_back(std::move(*value));
        continue;
      }
    }
    results.push_back(std::unexpected(RecordingError::capture("audio writer stopped")));
  }
  return results;
}

// Can be called again, as the destructor does: by then there is no sender and no thread to join.
void AudioWriter::stop() {
  if (sender_) (void)sender_->send(AudioWriterMsg{AudioWriterMsg::Stop{}});
  if (thread_.joinable()) thread_.join();
  sender_.reset();
}

}  // namespace cw::recording
