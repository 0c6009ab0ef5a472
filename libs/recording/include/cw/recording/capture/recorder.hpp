// The recorder: one recording from start to finish or cancel. It creates
// the recording folder and its log, plans the capture, starts the input,
// cursor, microphone, system-sound, camera and display recorders, runs the
// recording as sessions (pause ends one, resume starts the next), keeps
// markers in recorded time and keeps the metadata files current.
//
// Threads: every call runs on the caller's thread (the UI thread), one at a
// time, and blocks until the components answer; the recorder starts no
// thread of its own. Dropping a recorder that was neither finished nor
// cancelled ends its session (the metadata then says "partial") and stops
// every component.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cw/project/recording_metadata.hpp"
#include "cw/recording/capture/camera.hpp"
#include "cw/recording/error.hpp"
#include "cw/recording/options.hpp"

namespace cw::recording {

struct RecorderState {
  enum class Kind { Recording, Paused, Complete, Cancelled, Failed };
  Kind kind = Kind::Paused;
  std::string message;  // the failure's text (Failed only)
  friend bool operator==(const RecorderState&, const RecorderState&) = default;
};

class Recorder {
 public:
  // Starts a recording into `options.output_dir` with session 0 running.
  // `open_camera` is reused when its name equals `options.camera`. A failure
  // after the folder was made stops what had started, in reverse, and
  // deletes the folder (never following links out of it).
  static Result<Recorder> start(RecorderOptions options, std::optional<CameraRecorder> open_camera = {});

  Recorder(Recorder&&) noexcept;
  Recorder& operator=(Recorder&&) = delete;
  ~Recorder();

  // Resume. On failure the parts that had already begun are ended again, in
  // reverse, and the state is unchanged.
  Result<void> start_session();
  // Pause; nothing when no session runs.
  Result<void> end_session();
  void add_marker();
  [[nodiscard]] std::vector<double> markers() const;
  // Failed as soon as the recording folder is removed or replaced, as well
  // as when a part of the recording fails.
  [[nodiscard]] RecorderState state() const;
  // Stops everything and writes "complete" metadata. The recorder is done afterwards.
  Result<project::RecordingMetadata> finish();
  // Stops everything and deletes the folder. The recorder is done afterwards.
  void cancel();

  // Recorded wall-clock time in ms: the finished sessions' lengths, plus
  // the running session's time up to `now_unix_ms`.
  [[nodiscard]] double recorded_ms(double now_unix_ms) const;
  // The microphone's current level (linear, 0 … 1); none without a microphone.
  [[nodiscard]] std::optional<float> microphone_level() const;

  // Events and cursor changes the input recorder has handled (0, 0 without one).
  [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> input_counts() const;

  // Tests: makes the next start_session fail at its display step, after
  // the input, audio and camera parts have begun.
  void fail_next_display_start_for_testing();

  struct State;

 private:
  explicit Recorder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace cw::recording
