/*
 * Runs the on-device speech jobs: narrating a project, previewing a voice, making the user's own
 * voice, and fetching or removing the Kokoro model. Jobs report through a sender, with progress or
 * stage messages first and one closing message for success or failure. Inner methods return
 * std::expected or an optional error text, which the job methods turn into that message. Model
 * sets are downloaded before the engine that needs them is used, and the stop token of the
 * caller's Progress is handed down through each step. Work on stored voices and cloud voices goes
 * through the callbacks in settings_.voice_jobs, several of which may be unset and are tested
 * before use.
 */
#include "cw/speech/on_device.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "cw/core/files.hpp"
#include "cw/speech/kokoro.hpp"
#include "cw/speech/voice_clone.hpp"

namespace cw::speech {

namespace fs = std::filesystem;

namespace {

net::ClientSettings https_only(net::ClientSettings settings) {
  settings.https_only = true;
  return settings;
}

NarrationMsg failed(std::string text) {
  return NarrationMsg{NarrationMsg::Failed{std::move(text)}};
}

// The download reports of a narration, preview or model job, as its
// Progress messages of that kind (0: Kokoro, 1: voice cloning).
Progress::Report forward_download_progress(Sender<NarrationMsg>& tx, std::uint8_t kind) {
  // The sender is captured by reference, so it has to outlive the report; the kind is copied.
  return [&tx, kind](std::uint64_t done, std::uint64_t total) {
    (void)tx.send(NarrationMsg{NarrationMsg::Progress{DownloadProgress{kind, done, true, total}}});
  };
}

// Once the job is stopped, whatever error the interrupted step gave is replaced by the fixed
// kCancelled text, so a stop doesn't read as a download or model failure.
std::string cancelled_or(const Progress& job, std::string text) {
  return job.cancelled() ? std::string(kCancelled) : std::move(text);
}

std::string save_error(std::string_view cause) {
  return "Could not save your voice: " + std::string(cause);
}

// The voice's three files go into a new hidden folder beside its own, which
// then takes the folder's place (an old one goes only once the new one is
// in): a voice is whole or absent, never a folder without voice.json.
std::optional<std::string> write_voice_folder(const fs::path& folder, const std::vector<float>& reference,
                                              const std::vector<float>& recordings, const JobOwnVoice& voice,
                                              const VoiceJobServices& jobs) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return save_error(ec.message());
  // Made in the same parent as the final folder, so that the renames below stay within one
  // directory and need no copying of files.
  const fs::path making = folder.parent_path() / temporary_file_name();
  // create_directory() returns false without setting an error when the folder is already there,
  // hence the two cases in the message.
  if (!fs::create_directory(making, ec) || ec) return save_error(ec ? ec.message() : "the folder exists");
  // Every failure after this point goes through here, so the half-made folder is removed before
  // the error is returned.
  const auto fail = [&](std::string text) -> std::optional<std::string> {
    (void)remove_tree(making);
    return text;
  };
  if (auto w = Speech{reference}.write_wav(making / "reference.wav"); !w)
    return fail(save_error(w.error().with_causes()));
  if (auto w = Speech{recordings}.write_wav(making / "recordings.wav"); !w)
    return fail(save_error(w.error().with_causes()));
  if (!jobs.write_voice_json) return fail(save_error(kNotAvailable));
  if (auto failure = jobs.write_voice_json(making, voice)) return fail(*failure);

  // With NoFollow a symbolic link at this path counts as an entry itself, even when its target is
  // gone. If nothing is there, the non-replacing rename also refuses a folder that appeared since
  // this test.
  if (entry_kind(folder, Links::NoFollow) == EntryKind::None) {
    if (auto moved = rename_no_replace(making, folder); !moved)
      return fail(save_error(moved.error().cause_text()));
    return std::nullopt;
  }
  // A directory can't be renamed over one that has files in it, so the old voice first moves aside
  // under a temporary name. It is deleted only after the new one is in place.
  const fs::path old = folder.parent_path() / temporary_file_name();
  fs::rename(folder, old, ec);
  if (ec) return fail(save_error(ec.message()));
  fs::rename(making, folder, ec);
  if (ec) {
    // A separate error code for moving the old voice back, so that the message still gives the
    // cause of the first failure in ec.
    std::error_code back;
    fs::rename(old, folder, back);
    return fail(save_error(ec.message()));
  }
  (void)remove_tree(old);
  return std::nullopt;
}

}  // namespace

// client_ is built from settings_, not from the moved-from parameter, so settings_ must stay
// declared before client_ in the class.
OnDeviceSpeech::OnDeviceSpeech(OnDeviceSettings settings)
    : settings_(std::move(settings)), client_(https_only(settings_.client)) {
  // kokoro_set() returns a fresh set by value, so its files can be moved out. The list is fixed
  // here and is what kokoro_model_installed() later checks against.
  for (auto& entry : kokoro_set().entries) kokoro_files_.push_back(std::move(entry.file));
  download_size_ = total_size(kokoro_files_);
}

ModelSet OnDeviceSpeech::kokoro_set() const {
  ModelSet set = kokoro_model_set(settings_.models_folder(), settings_.hosts);
  // An override replaces only the list of entries; the folder still comes from the models folder
  // setting.
  if (settings_.kokoro_entries) set.entries = *settings_.kokoro_entries;
  return set;
}

ModelSet OnDeviceSpeech::voice_clone_set() const {
  ModelSet set = voice_clone_model_set(settings_.models_folder(), settings_.hosts);
  if (settings_.voice_clone_entries) set.entries = *settings_.voice_clone_entries;
  return set;
}

// Downloads what the requested voices need, then reads the requests in order. It is all or nothing
// for the receiver: one Done with every result, or one Failed at the first error.
void OnDeviceSpeech::narration_worker(Sender<NarrationMsg> tx, std::vector<NarrationRequest> requests,
                                      std::filesystem::path project_folder, const Progress& progress) {
  const auto fetch = [&](const ModelSet& set, std::uint8_t kind) -> std::optional<std::string> {
    const Progress reporting(progress.stop_token(), forward_download_progress(tx, kind));
    auto fetched = download_model_set(set, client_, reporting);
    if (!fetched) return fetched.error().with_causes();
    return std::nullopt;
  };
  // Each model set is fetched at most once, and only if some request uses a voice of its kind. A
  // request whose voice is of neither kind triggers no download and goes to speak as it is.
  if (std::ranges::any_of(requests, [](const auto& r) { return find_kokoro_voice(r.voice).has_value(); }))
    if (auto failure = fetch(kokoro_set(), 0)) return (void)tx.send(failed(*failure));
  if (std::ranges::any_of(requests, [](const auto& r) { return is_own_voice_id(r.voice); }))
    if (auto failure = fetch(voice_clone_set(), 1)) return (void)tx.send(failed(*failure));

  const auto& speak = settings_.voice_jobs.speak_narration;
  std::vector<NarrationResult> results;
  for (auto& r : requests) {
    if (progress.cancelled()) return (void)tx.send(failed(std::string(kCancelled)));
    // Tested inside the loop, so an empty list of requests still ends in Done with no results.
    if (!speak) return (void)tx.send(failed(std::string(kNotAvailable)));
    auto take = speak(project_folder, r.text, r.voice, r.speed, r.language, progress);
    // Takes read before a failure stay in the folder; the message drops them.
    if (!take) return (void)tx.send(failed(std::move(take.error())));
    // The request's text and voice are moved out only now, after speak has used them.
    results.push_back({std::move(take->file_name), std::move(r.text), std::move(r.voice),
                       std::move(r.replace), take->duration_ms, r.at_source_ms});
  }
  (void)tx.send(NarrationMsg{NarrationMsg::Done{std::move(results)}});
}

// Takes two Progress objects: job carries the stop and is used for the reading, download receives
// the byte counts. A preview passes separate ones, read_on_device() passes the same one twice.
std::expected<Speech, std::string> OnDeviceSpeech::read_own_voice(const std::string& voice,
                                                                  std::string_view text, const Progress& job,
                                                                  const Progress& download) {
  const auto& jobs = settings_.voice_jobs;
  // The voice and its reference are settled before the download, so a missing voice fails without
  // fetching the model.
  if (!jobs.find_voice || !jobs.find_voice(voice)) return std::unexpected(std::string(kNoOwnVoiceYet));
  if (!jobs.own_voice_reference) return std::unexpected(std::string(kNotAvailable));
  auto reference = jobs.own_voice_reference(voice, job);
  if (!reference) return std::unexpected(std::move(reference.error()));
  auto fetched = download_model_set(voice_clone_set(), client_, download);
  if (!fetched) return std::unexpected(cancelled_or(job, fetched.error().with_causes()));
  return speak_with_voice_clone(text, *reference, job, voice_clone_set(), client_);
}

// Ensures the model files are there, then reads with the engine shared across calls; the cache
// reloads it only when the folder differs from the one it holds.
std::expected<Speech, std::string> OnDeviceSpeech::read_kokoro(std::string_view text,
                                                               const KokoroVoice& voice, double speed,
                                                               const Progress& job) {
  auto fetched = download_model_set(kokoro_set(), client_, job);
  if (!fetched) return std::unexpected(cancelled_or(job, fetched.error().with_causes()));
  auto engine = cached_kokoro_engine(*fetched);
  if (!engine) return std::unexpected(engine.error().with_causes());
  // synthesize() refuses a speed that is not finite or not above zero. The test sees the float: a
  // double of 1e-50 becomes 0 and is refused too.
  auto speech = (*engine)->synthesize(text, voice, static_cast<float>(speed), job.stop_token());
  if (!speech) return std::unexpected(speech.error().with_causes());
  return std::move(*speech);
}

std::expected<Speech, std::string> OnDeviceSpeech::read_on_device(const std::string& text,
                                                                  const std::string& voice, double speed,
                                                                  const Progress& job) {
  // Built-in voices are looked up first, so an id that both tests accept is read by Kokoro.
  if (const auto kokoro = find_kokoro_voice(voice)) return read_kokoro(text, *kokoro, speed, job);
  if (is_own_voice_id(voice)) return read_own_voice(voice, text, job, job);
  return std::unexpected("unknown voice " + voice);
}

void OnDeviceSpeech::voice_preview_job(std::string voice, std::optional<std::string> language, double speed,
                                       Sender<NarrationMsg> tx, const Progress& progress) {
  const auto& jobs = settings_.voice_jobs;
  // The lambda gathers every early exit into one result, so that the single send below covers all
  // of them.
  const auto preview = [&]() -> std::expected<Speech, std::string> {
    if (jobs.is_cloud_voice && jobs.is_cloud_voice(voice)) {
      if (!jobs.read_voice_preview) return std::unexpected(std::string(kNotAvailable));
      return jobs.read_voice_preview(voice, speed, language, progress);
    }
    if (!is_own_voice_id(voice)) {
      // The on-device voices read English only: the English sentence, whatever the language.
      const auto kokoro = find_kokoro_voice(voice);
      if (!kokoro) return std::unexpected(std::string(kUnknownVoice));
      return read_kokoro(kEnglishPreview, *kokoro, speed,
                         Progress(progress.stop_token(), forward_download_progress(tx, 0)));
    }
    const auto own = jobs.find_voice ? jobs.find_voice(voice) : std::nullopt;
    if (!own) return std::unexpected(std::string(kNoOwnVoiceYet));
    const auto clip = jobs.own_voice_preview_path ? jobs.own_voice_preview_path(*own) : std::nullopt;
    // A stored clip spares the model run. If it can't be read, the code goes on to a fresh
    // reading, which needs the model set.
    if (clip && jobs.decode_cloud_speech)
      if (auto cached = read_file(*clip, Links::NoFollow)) return jobs.decode_cloud_speech(*cached);
    const Progress reporting(progress.stop_token(), forward_download_progress(tx, 1));
    auto speech = read_own_voice(own->id, kEnglishPreview, progress, reporting);
    // Kept for the next preview; the speech is returned whatever came of the write.
    if (speech && clip && jobs.write_pcm16_file) jobs.write_pcm16_file(*clip, speech->samples);
    return speech;
  }();
  if (preview)
    (void)tx.send(NarrationMsg{NarrationMsg::Preview{std::move(*preview)}});
  else
    (void)tx.send(failed(std::move(preview.error())));
}

// The flag in Finished tells what the string is: the voice's id when true, the error text when
// false.
void OnDeviceSpeech::my_voice_job(MyVoiceJobInput input, Sender<VoiceJobMsg> tx, const Progress& progress) {
  auto made = make_own_voice(std::move(input), tx, progress);
  if (made)
    (void)tx.send(VoiceJobMsg{VoiceJobMsg::Finished{true, std::move(*made)}});
  else
    (void)tx.send(VoiceJobMsg{VoiceJobMsg::Finished{false, std::move(made.error())}});
}

// Goes from the takes to the model download, a first reading and finally the voice's folder. The
// folder is written last, so a failure or stop before that leaves no new voice in place, and a
// remade voice keeps its old files.
std::expected<std::string, std::string> OnDeviceSpeech::make_own_voice(MyVoiceJobInput input,
                                                                       Sender<VoiceJobMsg>& tx,
                                                                       const Progress& progress) {
  const auto& jobs = settings_.voice_jobs;
  auto recordings = read_voice_takes(input.takes, input.clean_up, progress);
  if (!recordings) return std::unexpected(std::move(recordings.error()));
  // The model gets at most the first kReferenceSamples samples; shorter recordings are used whole.
  // The full recordings are still saved beside the reference.
  const std::vector<float> reference(
      recordings->begin(),
      recordings->begin() + static_cast<std::ptrdiff_t>(std::min(recordings->size(), kReferenceSamples)));

  (void)tx.send(VoiceJobMsg{VoiceJobMsg::Stage{0}});
  {
    // Byte counts are sent as further Stage 0 messages, after the bare one that announced the
    // stage.
    const Progress reporting(progress.stop_token(), [&tx](std::uint64_t done, std::uint64_t total) {
      (void)tx.send(VoiceJobMsg{VoiceJobMsg::Stage{0, 0, done, total}});
    });
    auto fetched = download_model_set(voice_clone_set(), client_, reporting);
    if (!fetched)
      return std::unexpected(
          cancelled_or(progress, "Could not download the voice model: " + fetched.error().with_causes()));
  }
  // Catches a stop that came too late to fail the download, before stage 1 is announced.
  if (progress.cancelled()) return std::unexpected(std::string(kCancelled));
  (void)tx.send(VoiceJobMsg{VoiceJobMsg::Stage{1}});

  const auto now = settings_.clock();
  // The old id is kept only when it still yields a folder; otherwise the remade voice gets a new
  // id, as a first one does.
  const bool keep_id = input.remake_voice && jobs.own_voice_dir && jobs.own_voice_dir(*input.remake_voice);
  // The length is in seconds rounded to a tenth: 7.26 becomes 72.6, rounds to 73 and is stored as
  // 7.3.
  JobOwnVoice voice{keep_id ? *input.remake_voice : new_own_voice_id(now), input.name, rfc3339_utc(now),
                    std::round(static_cast<double>(reference.size()) / kSpeechRate * 10) / 10};
  // A remade voice keeps its id, so clips of its former sound could be played for it. They must go
  // before the new clip is written below, or that one would be cleared as well.
  if (jobs.clear_voice_previews) jobs.clear_voice_previews(voice.id);

  auto reading = run_voice_job(reference, progress, tx, voice_clone_set(), client_);
  if (!reading)
    return std::unexpected(cancelled_or(progress, "Could not read with your voice: " + reading.error()));
  // A stop that came during the reading still leaves nothing of the voice.
  if (progress.cancelled()) return std::unexpected(std::string(kCancelled));
  // The reading just made becomes the stored preview, the clip voice_preview_job() looks for
  // first.
  if (jobs.own_voice_preview_path && jobs.write_pcm16_file)
    if (const auto clip = jobs.own_voice_preview_path(voice)) jobs.write_pcm16_file(*clip, reading->samples);

  const auto folder = jobs.own_voice_dir ? jobs.own_voice_dir(voice.id) : std::nullopt;
  if (!folder) return std::unexpected(std::string("no folder for your voice"));
  if (auto failure = write_voice_folder(*folder, reference, *recordings, voice, jobs))
    return std::unexpected(std::move(*failure));
  return voice.id;
}

// An empty result means success, which includes having no models folder and so nothing to remove.
std::optional<std::string> OnDeviceSpeech::remove_kokoro_model() {
  const auto models = settings_.models_folder();
  if (!models) return std::nullopt;
  auto removed = remove_model_folder(*models / kKokoroFolderName);
  if (!removed) return removed.error().with_causes();
  return std::nullopt;
}

// Checks the file list taken at construction and downloads nothing.
bool OnDeviceSpeech::kokoro_model_installed() const {
  const auto models = settings_.models_folder();
  return models && model_files_present(*models / kKokoroFolderName, kokoro_files_);
}

// Ends with ModelReady or Failed. Unlike the readings, a stop is reported with the download's own
// error text, as cancelled_or() is not applied.
void OnDeviceSpeech::kokoro_download_job(Sender<NarrationMsg> tx, const Progress& progress) {
  const Progress reporting(progress.stop_token(), [&tx](std::uint64_t done, std::uint64_t total) {
    (void)tx.send(NarrationMsg{NarrationMsg::Progress{DownloadProgress{0, done, true, total}}});
  });
  auto fetched = download_model_set(kokoro_set(), client_, reporting);
  if (fetched)
    (void)tx.send(NarrationMsg{NarrationMsg::ModelReady{}});
  else
    (void)tx.send(NarrationMsg{NarrationMsg::Failed{fetched.error().with_causes()}});
}

}  // namespace cw::speech
