/*
 * Runs a recording as a row of sessions in one folder, capturing input, cursor, microphone, system
 * audio, camera and display side by side. start() checks the options, prepares the folder, starts
 * the wanted components, writes partial metadata and begins session 0. A pause is end_session()
 * followed later by start_session(): the components stay up in between, and the ended session is
 * added to the manifest. finish() ends a running session, stops the components and writes the
 * complete metadata, while cancel() deletes the folder. The methods share one State with the
 * manifest, the current session and the reported state.
 */
#include "cw/recording/capture/recorder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <numeric>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/platform/displays.hpp"
#include "cw/platform/windows.hpp"
#include "cw/recording/capture/audio_devices.hpp"
#include "cw/recording/capture/audio_writer.hpp"
#include "cw/recording/capture/capture_plan.hpp"
#include "cw/recording/capture/cursor_recorder.hpp"
#include "cw/recording/capture/display.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/recording/capture/input_recorder.hpp"
#include "cw/recording/log.hpp"
#include "cw/recording/metadata.hpp"

namespace cw::recording {

namespace {
constexpr std::string_view component = "Recorder";

// Start of the session being recorded. The process clock serves durations and the unix clock wall
// times, so both readings are kept until end_session() copies them into a ManifestSession.
struct RunningSession {
  std::uint64_t index = 0;
  double process_start_ms = 0;
  double unix_start_ms = 0;
};

// Deletes the recording folder and what is in it. Links inside are removed
// as links; a folder given as a link loses only the link.
void delete_folder(const std::filesystem::path& folder) {
  // The error code keeps a failed removal from throwing. It is dropped, so a failed start or a
  // cancel goes on even if something stays on disk.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

std::string number_text(double value) {
  return fmt::format("{}", value);
}

}  // namespace

// Held by pointer, so the components keep their addresses when the Recorder is moved.
struct Recorder::State {
  RecorderOptions options;
  RecorderLog log;
  DisplayPlan plan;
  RecordingManifest manifest;
  // In the order they start; released in reverse.
  std::optional<InputRecorder> input;
  // Started with a callback taken from input, so it is stopped and released before input.
  std::optional<CursorRecorder> cursor;
  std::optional<MicrophoneRecorder> microphone;
  std::optional<SystemAudioRecorder> system_audio;
  std::optional<CameraChannel> camera;
  std::optional<DisplayRecorder> display;
  // Set only once all parts of a session have begun, and emptied early in end_session(). Empty
  // means that no session is running.
  std::optional<RunningSession> current;
  std::vector<double> markers;
  RecorderState state;
  // True once the components were stopped or released; the destructor then has nothing left to
  // end.
  bool stopped = false;
  bool fail_display_start = false;
  // The recording folder as it was made: a folder removed or replaced while
  // recording is seen at once, before the files that can no longer be written.
  UniqueFd folder_fd;

  explicit State(RecorderOptions o, RecorderLog l) : options(std::move(o)), log(std::move(l)) {}

  // Why nothing more can be written, when the recording folder is gone.
  [[nodiscard]] std::optional<std::string> folder_gone() const {
    // Without a held descriptor there is nothing to compare, so the folder counts as present.
    if (!folder_fd) return std::nullopt;
    struct stat held {
    }, named{};
    // A deleted folder has no links left, a moved one is no longer found at its path, and one made
    // anew there has another device or inode number. Each case fails a test here and leads to the
    // message.
    if (::fstat(folder_fd.get(), &held) == 0 && held.st_nlink > 0 &&
        ::stat(options.output_dir.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      return std::nullopt;
    return "The recording folder " + options.output_dir.string() +
           " was removed or moved, so nothing more can be recorded into it";
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Ends every component, each only when present, in the recorder's order.
  void stop_recorders() {
    // A running session must be ended before this, because end_session() still uses the audio
    // writers and the camera channel.
    if (display) display->stop();
    if (cursor) cursor->stop();
    if (input) input->stop();
    if (microphone) microphone->stop();
    if (system_audio) system_audio->stop();
    camera.reset();
    stopped = true;
  }

  // What a failed start releases: the started components, newest first.
  void release_in_reverse() {
    display.reset();
    camera.reset();
    system_audio.reset();
    microphone.reset();
    cursor.reset();
    input.reset();
    stopped = true;
  }

  std::filesystem::path audio_path(const AudioChannel& channel, std::uint64_t index) const {
    return options.output_dir /
           channel_audio_file_name(channel.channel, audio_kind_name(channel.kind), index);
  }

  // Gives null when that kind is not recorded. The pointer leads into the recorder held here, so
  // it is good only until that recorder is reset.
  AudioWriter* audio_writer(AudioKind kind) {
    if (kind == AudioKind::Microphone) return microphone ? &microphone->writer() : nullptr;
    return system_audio ? &system_audio->writer() : nullptr;
  }

  Result<void> start_session() {
    // Sessions join the manifest only when they end, so the count is the next free index: 0 at
    // first, 1 after one ended session. A start that fails adds nothing, and the next try uses the
    // same index.
    const std::uint64_t index = manifest.sessions.size();
    const auto& folder = options.output_dir;
    // What has begun the session, undone in reverse when a later part fails.
    bool input_begun = false;
    std::vector<AudioWriter*> audio_begun;
    bool camera_begun = false;
    // Errors from the undo steps are dropped, so the caller gets the one that stopped the start.
    // The flags and the list limit the undo to parts that did begin.
    auto undo = [&](RecordingError error) -> Result<void> {
      const double now = process_clock_ms();
      if (camera_begun) (void)camera->stop_session();
      for (auto it = audio_begun.rbegin(); it != audio_begun.rend(); ++it) (void)(*it)->finish_file(now);
      if (input_begun) (void)input->end_session();
      return std::unexpected(std::move(error));
    };

    if (input) {
      if (auto begun = input->start_session(static_cast<std::uint32_t>(index), folder); !begun)
        return undo(std::move(begun.error()));
      input_begun = true;
    }
    for (const auto& channel : manifest.audio_channels) {
      AudioWriter* writer = audio_writer(channel.kind);
      if (writer == nullptr) continue;
      if (auto begun = writer->start_file(audio_path(channel, index)); !begun)
        return undo(std::move(begun.error()));
      audio_begun.push_back(writer);
    }
    // Both clocks are read together, after input and audio have begun and before camera and
    // display. Session durations are counted from this point.
    const double process_start = process_clock_ms();
    const double unix_start = unix_clock_ms();
    if (camera) {
      if (auto begun = camera->start_session(folder, index); !begun) return undo(std::move(begun.error()));
      camera_begun = true;
    }
    // The exchange clears the flag as it reads it, so only one start fails and the next goes
    // through.
    if (std::exchange(fail_display_start, false)) {
      return undo(RecordingError::capture("display start failed (test)"));
    }
    if (auto begun = display->start_session(index, folder, unix_start); !begun)
      return undo(std::move(begun.error()));

    current = RunningSession{index, process_start, unix_start};
    state = RecorderState{RecorderState::Kind::Recording, {}};
    log.notice(component, fmt::format("Session {} started. processTimeStartMs={} unixStartMs={}", index,
                                      number_text(process_start), number_text(unix_start)));
    return {};
  }

  Result<void> end_session() {
    // Ending twice, or ending while paused, does nothing and succeeds. cancel() and the destructor
    // rely on this.
    if (!current) return {};
    const RunningSession session = *current;
    current.reset();
    const double process_end = process_clock_ms();
    const double unix_end = unix_clock_ms();
    // A failing part does not keep the others from being ended. Each failure is logged, and the
    // first is returned at the end.
    std::optional<RecordingError> first;
    auto failed = [&](std::string_view word, RecordingError error) {
      log.error(component, fmt::format("{}: {}", word, error.to_string()));
      if (!first) first = std::move(error);
    };
    std::vector<AudioWriter*> writers;
    // Runs parallel to writers: the result at place i belongs to the name at place i, also when
    // only one of the two recorders exists.
    std::vector<std::string_view> words;
    if (microphone) {
      writers.push_back(&microphone->writer());
      words.emplace_back("microphone");
    }
    if (system_audio) {
      writers.push_back(&system_audio->writer());
      words.emplace_back("systemAudio");
    }
    // Both audio files are closed against the same end time, which is also the one stored for the
    // session.
    auto finished = AudioWriter::finish_files(writers, process_end);
    for (std::size_t i = 0; i < finished.size(); ++i)
      if (!finished[i]) failed(words[i], finished[i].error());
    if (input) {
      if (auto done = input->end_session(); !done) failed("input", done.error());
    }
    if (camera) {
      auto frames = camera->stop_session();
      if (!frames) {
        failed("camera", frames.error());
      } else {
        log.notice(component, fmt::format("Session {} camera finished. frames={} received={}", session.index,
                                          *frames, camera->camera().feed()->frames.load()));
      }
    }
    // The display takes a length, not a clock time: a session from 1000 to 6000 ms passes 5000.
    auto frames = display->end_session(process_end - session.process_start_ms);
    if (!frames) {
      failed("video", frames.error());
    } else {
      log.notice(component, fmt::format("Session {} video finished. frames={}", session.index, *frames));
    }
    // Added even when a part failed, so the metadata still lists the session and its index is not
    // used again.
    manifest.sessions.push_back(ManifestSession{session.index, session.process_start_ms, process_end,
                                                session.unix_start_ms, unix_end});
    state = RecorderState{RecorderState::Kind::Paused, {}};
    log.notice(component, fmt::format("Session {} ended. durationMs={}", session.index,
                                      number_text(process_end - session.process_start_ms)));
    // Only a warning, since finish() writes the metadata again.
    if (auto written = write_metadata_files(manifest, options.output_dir, "partial"); !written) {
      log.warning(component, "Could not update metadata: " + written.error().to_string());
    }
    if (first) {
      state = RecorderState{RecorderState::Kind::Failed, first->to_string()};
      return std::unexpected(std::move(*first));
    }
    return {};
  }

  ~State() {
    // Covers a Recorder dropped without finish() or cancel(): the session is closed and the
    // components stopped, but the metadata stays "partial".
    if (!stopped) {
      (void)end_session();
      stop_recorders();
    }
  }
};

Recorder::Recorder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The move and the destructor are defined here because the unique_ptr needs the full State type to
// delete it. A moved-from Recorder has no State, so its methods must not be called.
Recorder::Recorder(Recorder&&) noexcept = default;
Recorder::~Recorder() = default;

namespace {

// Checks the folder: missing (made here) or an empty folder.
Result<void> prepare_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link is refused even when it leads to an empty
  // folder.
  const auto status = std::filesystem::symlink_status(folder, ec);
  if (std::filesystem::exists(status)) {
    if (!std::filesystem::is_directory(status)) return std::unexpected(RecordingError::output_exists(folder));
    std::filesystem::directory_iterator it(folder, ec);
    // An iterator that is not at its end means the folder has content. A folder that cannot be
    // read is refused as well.
    if (ec || it != std::filesystem::directory_iterator()) {
      return std::unexpected(RecordingError::output_exists(folder));
    }
    return {};
  }
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(RecordingError::io(folder, ec));
  return {};
}

}  // namespace

Result<Recorder> Recorder::start(RecorderOptions options, std::optional<CameraRecorder> open_camera) {
  if (options.fps == 0) return std::unexpected(RecordingError::invalid_config("fps must be > 0"));
  if (!media::ffmpeg_path()) return std::unexpected(RecordingError::ffmpeg_not_found());
  // The process clock's origin is fixed by the first reading.
  (void)process_clock_ms();
  // A copy, because options is moved into the State below and fail() needs the path after that
  // State is gone.
  const std::filesystem::path folder = options.output_dir;
  if (auto prepared = prepare_folder(folder); !prepared) return std::unexpected(prepared.error());
  auto opened = RecorderLog::open(folder);
  if (!opened) {
    return std::unexpected(RecordingError::io(folder / RecorderLog::file_name, opened.error()));
  }
  RecorderLog log = *opened;
  log.notice(component, fmt::format("Recorder started. version={} target={}", options.version,
                                    options.target.debug_string()));

  auto state = std::make_unique<State>(std::move(options), log);
  state->folder_fd = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The components are released and the State destroyed before the folder is deleted, so none of
  // them still writes into it. Deleting it whole is possible because prepare_folder() accepted
  // only a missing or empty folder. The error comes by value, as it may not refer into the State.
  auto fail = [&](RecordingError error) -> Result<Recorder> {
    state->release_in_reverse();
    state.reset();
    log.error(component, "Start failed: " + error.to_string());
    delete_folder(folder);
    return std::unexpected(std::move(error));
  };

  const auto displays = platform::list_displays();
  const auto windows = platform::list_windows(true);
  const RecorderOptions& o = state->options;
  if (o.target.get_if<CaptureTarget::Device>()) return fail(RecordingError::unsupported());
  auto plan = plan_capture(o, displays, windows);
  if (!plan) return fail(plan.error());
  state->plan = *plan;
  log.notice(component, "Display plan: " + plan->debug_string());

  RecordingManifest& m = state->manifest;
  m.crop_rect = plan->crop;
  m.excluded_window_ids = o.excluded_window_ids;
  m.quality = o.camera_quality;
  m.bounds = plan->bounds;
  m.display_refresh_rate = plan->refresh_rate;
  m.recording_scale = plan->recording_scale;
  m.display_id = plan->display_id;
  m.max_key_frame_interval = 120;
  m.exclude_finder_desktop_icons = o.exclude_finder_desktop_icons;
  m.version = o.version;
  if (o.track_input) m.capture_keystrokes = o.capture_keystrokes;

  if (o.track_input) {
    auto input = InputRecorder::start(log, o.capture_keystrokes);
    if (!input) return fail(input.error());
    state->input.emplace(std::move(*input));
    auto cursor = CursorRecorder::start(folder, log, state->input->cursor_changed_callback());
    if (!cursor) return fail(cursor.error());
    state->cursor.emplace(std::move(*cursor));
  }
  // Counts up only for channels in use. With microphone, system audio and camera they get 2, 3 and
  // 4; with the camera alone, it gets 2.
  std::uint32_t next_channel = 2;
  if (o.microphone) {
    auto microphone = MicrophoneRecorder::start_or_default(*o.microphone, log);
    if (!microphone) return fail(microphone.error());
    state->microphone.emplace(std::move(*microphone));
    // The name comes from the started recorder and not from the options, so the manifest tells
    // which device was opened.
    m.audio_channels.push_back(
        AudioChannel{state->microphone->name(), AudioKind::Microphone, next_channel++});
  }
  if (o.system_audio) {
    auto system_audio = SystemAudioRecorder::start(log);
    if (!system_audio) return fail(system_audio.error());
    state->system_audio.emplace(std::move(*system_audio));
    m.audio_channels.push_back(AudioChannel{std::nullopt, AudioKind::SystemAudio, next_channel++});
  }
  if (o.camera) {
    std::optional<CameraRecorder> camera;
    // A camera that is already open is taken over only if its name matches the wanted one.
    // Otherwise it is released before the wanted one is started.
    if (open_camera && open_camera->name() == *o.camera) camera = std::move(open_camera);
    open_camera.reset();
    if (!camera) {
      auto started = CameraRecorder::start(*o.camera, log);
      if (!started) return fail(started.error());
      camera = std::move(*started);
    }
    // Read now, because the camera is moved into its channel on the next line.
    const std::string name = camera->name();
    auto channel = CameraChannel::start(std::move(*camera), next_channel, o.camera_quality, log);
    if (!channel) return fail(channel.error());
    state->camera.emplace(std::move(*channel));
    m.camera = CameraEntry{name, next_channel};
  }
  // Releases a camera that was handed in although the options ask for none.
  open_camera.reset();
  auto display = DisplayRecorder::start(o, *plan, log);
  if (!display) return fail(display.error());
  state->display.emplace(std::move(*display));

  // Paused holds until start_session() switches to Recording. The metadata written in between
  // lists no sessions yet.
  state->state = RecorderState{RecorderState::Kind::Paused, {}};
  if (auto written = write_metadata_files(m, folder, "partial"); !written) return fail(written.error());
  if (auto begun = state->start_session(); !begun) return fail(begun.error());
  return Recorder(std::move(state));
}

Result<void> Recorder::start_session() {
  return state_->start_session();
}
Result<void> Recorder::end_session() {
  return state_->end_session();
}

// The marker's place is recorded time without the pauses. After a session from 0 to 5000 ms and a
// second one begun at 8000, a marker at 9000 is put at 5000 + 1000 = 6000. While paused it falls
// on the end of the last session.
void Recorder::add_marker() {
  State& s = *state_;
  double time = 0;
  for (const auto& session : s.manifest.sessions) time += session.process_end_ms - session.process_start_ms;
  if (s.current) time += process_clock_ms() - s.current->process_start_ms;
  s.markers.push_back(time);
  s.log.notice(component, fmt::format("Marker added at {} ms", number_text(time)));
}

std::vector<double> Recorder::markers() const {
  return state_->markers;
}

// Worked out anew on each call: a lost folder or a display error is reported as Failed without
// changing the stored state.
RecorderState Recorder::state() const {
  const RecorderState::Kind kind = state_->state.kind;
  // Checked only while the recording is open, since cancel() deletes the folder itself.
  if (!state_->stopped && (kind == RecorderState::Kind::Recording || kind == RecorderState::Kind::Paused)) {
    if (auto gone = state_->folder_gone()) return RecorderState{RecorderState::Kind::Failed, *gone};
  }
  if (state_->display) {
    if (auto error = state_->display->last_error()) return RecorderState{RecorderState::Kind::Failed, *error};
  }
  return state_->state;
}

// The metadata is written as "complete" even if ending the session failed, so what was recorded
// stays described. Errors are returned only after that, and the state becomes Complete only when
// there was none.
Result<project::RecordingMetadata> Recorder::finish() {
  State& s = *state_;
  Result<void> ended;
  if (s.state.kind == RecorderState::Kind::Recording) ended = s.end_session();
  s.stop_recorders();
  // Read after the stop, so that an error set while stopping is seen too.
  std::optional<std::string> capture_error = s.display ? s.display->last_error() : std::nullopt;
  auto written = write_metadata_files(s.manifest, s.options.output_dir, "complete");
  if (!written) return std::unexpected(written.error());
  double duration = 0;
  for (const auto& session : s.manifest.sessions)
    duration += session.process_end_ms - session.process_start_ms;
  s.log.notice(component, fmt::format("Recording complete. sessions={} durationMs={}",
                                      s.manifest.sessions.size(), number_text(duration)));
  if (!ended) return std::unexpected(ended.error());
  if (capture_error) return std::unexpected(RecordingError::capture(*capture_error));
  s.state = RecorderState{RecorderState::Kind::Complete, {}};
  return written;
}

// An error from ending the session does not matter here, as its files go anyway. The components
// stop before the folder is deleted, so that they do not write into it meanwhile.
void Recorder::cancel() {
  State& s = *state_;
  (void)s.end_session();
  s.stop_recorders();
  s.log.notice(component, "Recording cancelled; removing output directory.");
  delete_folder(s.options.output_dir);
  s.state = RecorderState{RecorderState::Kind::Cancelled, {}};
}

// Sums the ended sessions and the running one by the unix clock, so now_unix_ms must come from
// that clock too. Pauses do not count: 4000 ms ended plus 1500 ms running gives 5500.
double Recorder::recorded_ms(double now_unix_ms) const {
  const State& s = *state_;
  double time = 0;
  for (const auto& session : s.manifest.sessions) time += session.unix_end_ms - session.unix_start_ms;
  if (s.current) time += now_unix_ms - s.current->unix_start_ms;
  return time;
}

// An empty result means that no microphone is recorded, which differs from a level of zero.
std::optional<float> Recorder::microphone_level() const {
  if (!state_->microphone) return std::nullopt;
  return state_->microphone->level();
}

// The two counters are read one after the other, so during recording the pair may mix two moments.
// Without input tracking both are 0.
std::pair<std::uint64_t, std::uint64_t> Recorder::input_counts() const {
  if (!state_->input) return {0, 0};
  const auto& counts = state_->input->counts();
  return {counts.events.load(), counts.cursor_changes.load()};
}

void Recorder::fail_next_display_start_for_testing() {
  state_->fail_display_start = true;
}

}  // namespace cw::recording
