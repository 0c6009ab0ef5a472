// Recording a voice-over take over the playing, muted preview, and keeping
// it as a take of the first scene in one undo step.
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "audio/voice_over.hpp"
#include "cw/core/files.hpp"
#include "cw/edits/voice_overs.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/platform/folders.hpp"
#include "cw/recording/capture/capture_sources.hpp"
#include "editor/editor.hpp"
#include "editor/microphone_list.hpp"
#include "export/export_window.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

// A take never starts this close to the end: there would be nothing to narrate over.
constexpr double rewind_within_ms = 500;

// The audio side reads the same shared state, so the gain is written under its mutex. Without
// preview audio there is nothing to mute and the call does nothing.
void set_master_gain(Editor& e, float gain) {
  if (!e.preview_audio) return;
  PreviewShared& shared = e.preview_audio->shared();
  std::lock_guard lock(shared.mutex);
  shared.master_gain = gain;
}

// The name of the microphone picked by the user, or else the default one's label from the current
// listing.
std::string microphone_label(Editor& e) {
  if (e.mic_choice) return e.mic_choice->name;
  return default_microphone_label(microphones(e));
}

// The take written into the package, or where it was kept instead. A link
// at voiceovers/ is refused: the take would land outside the package.
VoiceTakeResult save_take(MicCapture capture, const fs::path& folder) {
  // A package folder that went away is never made again.
  if (entry_kind(folder.parent_path(), Links::Follow) != EntryKind::Folder)
    return VoiceTakeFailed{
        VoiceError{fmt::format("the project folder {} is gone", folder.parent_path().string()), {}}};
  if (entry_kind(folder, Links::NoFollow) == EntryKind::Link)
    return VoiceTakeFailed{VoiceError{fmt::format("{} is a link", folder.string()), {}}};
  return save_voice_take(std::move(capture), folder);
}

// The status of a kept take: silent, cut short by a stopped microphone,
// distorted, or plain.
std::string added_status(const VoiceTakeSaved& saved, double silence_ms, const std::string& label) {
  // The cases are ordered by how much they spoil the take, and only the first that holds is told:
  // a silent take says nothing of gaps or clipping.
  if (saved.silent)
    return fmt::format(
        "Voice-over is silent: {} sent no voice (muted, input volume too low, or in use by "
        "a call?). Choose another microphone in Audio, or raise its input volume in the "
        "system sound settings.",
        label);
  // Shown in seconds with one decimal, so 2500 ms reads as 2.5 s.
  if (silence_ms > 0)
    return fmt::format(
        "Added voice-over, but {} stopped sending sound: {:.1f} s of it are silence, so the take keeps its "
        "place. Check the microphone's connection and record again.",
        label, silence_ms / 1000);
  if (saved.clipped)
    return fmt::format(
        "Added voice-over, but it is distorted: {} was too loud and cut off the peaks. Lower "
        "its input volume in the system sound settings (or move back from it) and record "
        "again.",
        label);
  return "Added voice-over";
}

std::string rescued_status(const std::string& why, const fs::path& kept) {
  return fmt::format("Could not save the voice-over into the project: {}; kept it as {}", why, kept.string());
}

// The take's file as it starts: in the package's voiceovers/ (made when
// missing, but never the package folder itself), else in the rescue folder
// with the reason the package refused it.
struct StartedFile {
  // Null when neither the package nor the rescue folder could take the file.
  std::unique_ptr<TakeFile> file;
  // Why the package refused the file. It is set even when the rescue folder failed too, so it does
  // not show by itself that a file exists.
  std::optional<std::string> rescued;
  // True only when this take created voiceovers/ and its file is in there. It lets a discarded
  // take remove the folder again without touching one that was there before.
  bool made_folder = false;
};
// Tries the package first and collects the reason in why; an empty why means that no step has
// failed so far. Any reason leads to the rescue folder, under the same file name.
StartedFile start_take_file(const fs::path& package, const MicCapture& capture) {
  StartedFile started;
  const std::string name = voice_take_file_name(std::chrono::system_clock::now());
  const TakeNote note{capture.source_ms, capture.label};
  const fs::path folder = package / "voiceovers";
  std::string why;
  // The package itself may be reached through a link, so links are followed here, unlike for
  // voiceovers/ below.
  switch (entry_kind(package, Links::Follow)) {
    case EntryKind::Folder:
      break;
    default:
      why = fmt::format("the project folder {} is gone", package.string());
  }
  if (why.empty()) {
    switch (entry_kind(folder, Links::NoFollow)) {
      case EntryKind::Folder:
        break;
      case EntryKind::None:
        // mkdir makes one level only, so a package folder that vanishes just after the check above
        // is not created again, as create_directories would do.
        if (::mkdir(folder.c_str(), 0777) == 0)
          started.made_folder = true;
        else
          why = fmt::format("cannot create {}: {}", folder.string(), std::strerror(errno));
        break;
      case EntryKind::Link:
        why = fmt::format("{} is a link", folder.string());
        break;
      case EntryKind::File:
      case EntryKind::Other:
        why = fmt::format("{} is not a folder", folder.string());
        break;
    }
  }
  if (why.empty()) {
    auto made = TakeFile::create(folder / name, capture.sample_rate, capture.state, capture.started, note);
    if (made) {
      started.file = std::move(*made);
      return started;
    }
    why = made.error().with_causes();
    // rmdir removes only an empty folder, so anything another program put there meanwhile stays.
    // The flag is cleared with it, because the file now goes elsewhere.
    if (started.made_folder) ::rmdir(folder.c_str());
    started.made_folder = false;
  }
  started.rescued = why;
  const fs::path rescue = voice_take_rescue_folder();
  std::error_code ec;
  // The error is not looked at here: if the folder could not be made, creating the file below
  // fails and gives its own reason.
  fs::create_directories(rescue, ec);
  auto made = TakeFile::create(rescue / name, capture.sample_rate, capture.state, capture.started, note);
  if (made) {
    started.file = std::move(*made);
  } else {
    // file stays null, and add_voice_over_take then writes the take from the samples in memory
    // when it ends.
    spdlog::warn("voice-over kept in memory only: {}; {}", why, made.error().with_causes());
  }
  return started;
}

}  // namespace

// The user's data folder when the platform names one, otherwise the system's temporary folder. The
// folder may not exist yet; start_take_file and keep_streamed_take create it before writing.
fs::path voice_take_rescue_folder() {
  if (auto data = platform::data_home()) return *data / "Clipwright" / "Voice-overs";
  return fs::temp_directory_path() / "Clipwright Voice-overs";
}

namespace {

// A written take added to the first scene, one undo step, selected.
void keep_take(Editor& e, const VoiceTakeSaved& saved, double anchor, double silence_ms,
               const std::string& label, EditorTime now) {
  // Without a scene there is nothing to hold the take. The status says so, and the written file
  // stays where it is.
  if (e.project().scenes.empty()) {
    e.set_status("Could not save the voice-over: the project has no scene", now);
    return;
  }
  project::VoiceOver take = new_voice_over_take(anchor, saved.duration_ms, saved.path.filename().string());
  // Copied before the take is moved into the edit, as the selection below needs it.
  const std::string id = take.id;
  e.apply(edits::add_take(e.doc, std::move(take)), now);
  // Runs after apply, so the project handed over already holds the new take and its sound can be
  // decoded.
  if (e.preview_audio)
    e.preview_audio->decode_pending(PreviewProject{e.project(), *e.session, e.session->folder()});
  e.select_voice_over(id);
  e.set_status(added_status(saved, silence_ms, label), now);
}

// The end of a take written as it recorded.
void keep_streamed_take(Editor& e, MicCapture capture, EditorTime now) {
  // The file, the reason and the folder flag are moved out of the editor at once, so each return
  // below leaves it ready for the next take.
  std::unique_ptr<TakeFile> file = std::move(e.take_file);
  const std::optional<std::string> rescued = std::exchange(e.take_rescued, std::nullopt);
  const bool made_folder = std::exchange(e.take_made_folder, false);
  capture.stream.reset();  // no more samples
  // Read after the stream is closed, so that no sample arrives later than the end given to finish.
  const auto until = std::chrono::steady_clock::now();
  std::uint32_t voiced = 0, clipped = 0;
  if (capture.state) {
    // The counters are copied under the lock they are shared by, and it is let go before the file
    // is finished.
    std::lock_guard lock(capture.state->mutex);
    voiced = capture.state->state.voiced_windows;
    clipped = capture.state->state.clipped_samples;
  }
  const fs::path voiceovers = e.session->folder() / "voiceovers";
  auto ended = file->finish(until);
  if (!ended) {
    const std::string why = ended.error().with_causes();
    file->discard();
    // Only undoes a folder this take made. A take in the rescue folder has the flag false, so the
    // package is not touched for it.
    if (made_folder) ::rmdir(voiceovers.c_str());
    e.set_status("Could not save the voice-over: " + why, now);
    return;
  }
  // At least 1, so a rate of zero cannot divide by zero. With 72000 samples at 48000 per second
  // the take lasts 1500 ms.
  const double rate = std::max<std::uint32_t>(capture.sample_rate, 1);
  const double duration_ms = static_cast<double>(ended->samples) * 1000.0 / rate;
  // Checked before the rescue cases, so that a too short take is discarded from the rescue folder
  // as well.
  if (duration_ms < kShortestTakeMs) {
    file->discard();
    if (made_folder) ::rmdir(voiceovers.c_str());
    e.set_status("Voice-over too short: discarded", now);
    return;
  }
  const fs::path name = file->path().filename();
  // A rescued take is not added to the project. Its file stays in the rescue folder and the status
  // gives the path.
  if (rescued) {
    spdlog::warn("voice-over not saved into the project ({}); kept as {}", *rescued, file->path().string());
    e.set_status(rescued_status(*rescued, file->path()), now);
    return;
  }
  // The package folder went away (or elsewhere) while the take recorded:
  // the take goes to the rescue folder, and the folder is not made again.
  if (!file->is_at(voiceovers / name)) {
    const std::string why = fmt::format("the project folder {} is gone", e.session->folder().string());
    const fs::path rescue = voice_take_rescue_folder();
    std::error_code ec;
    fs::create_directories(rescue, ec);
    if (auto copied = file->copy_to(rescue / name); !copied) {
      e.set_status("Could not save the voice-over: " + why + "; " + copied.error().with_causes(), now);
      return;
    }
    spdlog::warn("voice-over not saved into the project ({}); kept as {}", why, (rescue / name).string());
    e.set_status(rescued_status(why, rescue / name), now);
    return;
  }
  // Silent when too few windows held voice, distorted once the clipped samples reach their limit.
  // added_status turns both into words.
  const VoiceTakeSaved saved{file->path(), duration_ms, voiced < kVoicedWindowsForVoice,
                             clipped >= kClipsForDistortion};
  // Silence is converted with the same rate as the length: 24000 silent samples at 48000 per
  // second are 500 ms.
  keep_take(e, saved, capture.source_ms, static_cast<double>(ended->silence_samples) * 1000.0 / rate,
            capture.label, now);
}

}  // namespace

// Turns the takes found in voiceovers/ into one edit, each anchored at the source time stored with
// it. Nothing is applied when none were found or the project has no scene to hold them.
void Editor::recover_voice_over_takes(EditorTime now) {
  const fs::path voiceovers = session->folder() / "voiceovers";
  std::vector<RecoveredTake> found = recover_voice_takes(voiceovers);
  if (found.empty() || project().scenes.empty()) return;
  // Counted before the edit so that the log tells how many were really added, not how many were
  // found: 2 before and 5 after are logged as 3.
  const std::size_t had = project().scenes.front().voice_overs.size();
  std::vector<project::VoiceOver> takes;
  for (const RecoveredTake& t : found)
    takes.push_back(new_voice_over_take(t.source_ms, t.duration_ms, t.file.filename().string()));
  // False means that the project did not change, so there is no new sound to decode and nothing to
  // log.
  if (!apply(edits::add_recovered_takes(doc, std::move(takes)), now)) return;
  if (preview_audio) preview_audio->decode_pending(PreviewProject{project(), *session, session->folder()});
  spdlog::info("{} voice-over take(s) cut short were added to {}",
               project().scenes.front().voice_overs.size() - had, folder.string());
}

void Editor::start_voice_over_take(EditorTime now) {
  // One take at a time, and none while an export runs or its result is still held by the export
  // window.
  if (recording || export_busy(export_dialog) || export_dialog.result) return;
  const auto segments = session->segments();
  // On a timeline of 10000 ms a playhead at 9600 goes back to 0, while one at 9400 stays. An empty
  // timeline also starts from 0.
  if (segments.empty() || playhead_ms >= timeline_end_ms() - rewind_within_ms) {
    playhead_ms = 0;
    // The audio keeps a position of its own, so it is moved with the playhead. The time of its
    // last callback belongs to the old position and is dropped.
    if (preview_audio) {
      PreviewShared& shared = preview_audio->shared();
      std::lock_guard lock(shared.mutex);
      shared.position_ms = 0;
      shared.last_callback.reset();
    }
  }
  // Taken after the rewind, so the anchor matches the moment where playback will start. A playhead
  // that maps to no source time gives 0.
  const double anchor = engine::timeline_to_source(segments, playhead_ms).value_or(0.0);
  std::string label = microphone_label(*this);
  // The bar's meter lets go of the microphone first.
  mic_monitor.reset();
  mic_levels = {0, 0};
  auto opened = open_microphone_stream(anchor, mic_choice, label);
  // Nothing of the take is set up yet, so a failed microphone only leaves its status. The meter is
  // already closed and a rewound playhead stays at 0.
  if (!opened) {
    set_status("Could not start the microphone: " + opened.error().text, now);
    return;
  }
  voice_bar_open = true;
  set_status("Recording voice-over from " + label, now);
  // Needs the opened stream, because the file is created with its sample rate, shared state and
  // start time.
  StartedFile file = start_take_file(session->folder(), *opened);
  take_file = std::move(file.file);
  take_rescued = std::move(file.rescued);
  take_made_folder = file.made_folder;
  recording = std::move(*opened);
  voice_recording = true;
  set_master_gain(*this, 0);
  // Stopped first because toggling would pause a preview that is already playing. Playback has to
  // run by the end of this call: Editor::update ends a recording it finds without playback.
  stop_playback();
  toggle_playback();
}

void Editor::add_voice_over_take(EditorTime now) {
  if (!recording) return;
  // Moved out and cleared before anything else, so a second call returns at the guard and the take
  // is not kept twice.
  MicCapture capture = std::move(*recording);
  recording.reset();
  voice_recording = false;
  stop_playback();
  // Before the ways of keeping the take part, so the preview is audible again however the saving
  // ends.
  set_master_gain(*this, 1);

  // The usual way: the samples are already in a file. What follows is for a take that was held in
  // memory only.
  if (take_file) {
    keep_streamed_take(*this, std::move(capture), now);
    return;
  }
  // The samples are kept aside until the take is written: a package that
  // refuses the file must not lose the recording.
  capture.stream.reset();
  // Copied under the lock rather than moved, since save_take still needs the originals.
  CaptureState kept;
  if (capture.state) {
    std::lock_guard lock(capture.state->mutex);
    kept = capture.state->state;
  }
  // The same take without a stream and with an empty state of its own. It gets the kept samples
  // only if the first write fails.
  MicCapture spare{nullptr,       capture.label,     capture.started,    std::make_shared<SharedCapture>(),
                   capture.level, capture.source_ms, capture.sample_rate};
  // The label and the anchor are copied here because capture is moved away by save_take.
  const std::string label = capture.label;
  const double anchor = capture.source_ms;
  VoiceTakeResult result = save_take(std::move(capture), session->folder() / "voiceovers");

  // Too short is an outcome, not a failure, so no rescue is tried.
  if (std::holds_alternative<VoiceTakeTooShort>(result)) {
    set_status("Voice-over too short: discarded", now);
    return;
  }
  if (const auto* failed = std::get_if<VoiceTakeFailed>(&result)) {
    const std::string why = failed->error.with_causes();
    // No lock is needed: this state was made above and no stream has ever written to it.
    spare.state->state = std::move(kept);
    const fs::path rescue = voice_take_rescue_folder();
    VoiceTakeResult again = save_voice_take(std::move(spare), rescue);
    if (const auto* saved = std::get_if<VoiceTakeSaved>(&again)) {
      spdlog::warn("voice-over not saved into the project ({}); kept as {}", why, saved->path.string());
      set_status(fmt::format("Could not save the voice-over into the project: {}; kept it as {}", why,
                             saved->path.string()),
                 now);
    } else {
      set_status("Could not save the voice-over: " + why, now);
    }
    return;
  }
  // The 0 stands for silence because this path measures none, so added_status cannot report a
  // microphone that stopped sending.
  keep_take(*this, std::get<VoiceTakeSaved>(result), anchor, 0, label, now);
}

}  // namespace cw::studio
