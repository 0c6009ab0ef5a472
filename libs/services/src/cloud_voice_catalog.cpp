/*
 * Keeps the catalogue of cloud voices and the user's own voices, and speaks narrations into a
 * project's voiceovers folder. A narration goes from the cloud or the on-device reader to samples,
 * then to a WAV file under a new name, then to a transcript for that name. Background work runs on
 * threads kept in `refreshes_` under `refresh_lock_`; the threads use `this`, so the destructor
 * stops and joins them. `list_lock_` guards the state of voice list fetches and `status_lock_` the
 * studio flag, and no lock is held across a backend call. The studio voice lives in a state file,
 * in `voices_` and at the backend, and the methods here keep the three in step.
 */
#include "cw/services/cloud_voice_catalog.hpp"

#include <fmt/format.h>

#include <ctime>

#include "cw/core/base64.hpp"
#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/export_audio.hpp"
#include "cw/media/wav.hpp"
#include "cw/project/errors.hpp"
#include "cw/project/files.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/services/backend.hpp"
#include "cw/services/device.hpp"
#include "cw/services/own_voices.hpp"
#include "cw/services/voice_previews.hpp"

namespace cw::services {

namespace fs = std::filesystem;

namespace {

// Samples per second. Both readers' samples are stored at this rate without resampling, so an
// on-device reader must deliver it too; own recordings are converted to it when read.
constexpr std::uint32_t kCloudRate = 24000;

// The colon matters: "my_voice" and "my_voice:2" match, "my_voice2" does not.
bool own_voice_id(std::string_view id) {
  return id == "my_voice" || id.starts_with("my_voice:");
}

}  // namespace

// Local time to the second, then milliseconds: 7 ms ends the name in "-007.wav". Two takes within
// one millisecond get the same name here; write_new_voice_over tells them apart.
std::string narration_file_name(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  // localtime_r fills our own struct; localtime's shared one could be overwritten by another
  // thread.
  localtime_r(&seconds, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // The remainder keeps the sign of the count, so a time before the epoch gives a negative one: -1
  // becomes 999 and the field stays three digits wide.
  return fmt::format("narration-{}-{:03}.wav", stamp, ms < 0 ? ms + 1000 : ms);
}

// Returns the name the take really got, which may differ from `file_name`; callers must use the
// returned one.
std::expected<std::string, std::string> write_new_voice_over(const fs::path& project_folder,
                                                             const std::string& file_name,
                                                             std::string_view bytes) {
  // The package's own folder: one that is a link is refused, never written through.
  if (auto folder = project::package_subfolder(project_folder, "voiceovers", true); !folder)
    return std::unexpected("could not save the take: " + project::to_string(folder.error()));
  // Refuses a name that is no take's before anything is written. After that only its parent folder
  // is used, since the final name is settled in the loop below.
  const auto target = media::voice_over_path(project_folder, file_name);
  if (!target) return std::unexpected("not a take's file name: " + file_name);
  std::error_code ec;
  // Written under a temporary name first, then given a name nothing holds:
  // two takes made in the same instant never replace each other's audio.
  const fs::path temporary = target->parent_path() / temporary_file_name();
  // The temporary file lies in the target's own folder, so the rename stays within one file system
  // and no audio is copied.
  if (auto written = write_file_atomic(temporary, bytes); !written)
    return std::unexpected(written.error().to_string());
  const fs::path stem = fs::path(file_name).stem();
  const fs::path extension = fs::path(file_name).extension();
  // The first try uses the plain name, the next ones "x 2.wav", "x 3.wav" and so on. The rename
  // itself tests whether a name is taken, so no other writer can slip in between a check and the
  // move.
  for (int n = 1;; ++n) {
    const std::string name =
        n == 1 ? file_name : fmt::format("{} {}{}", stem.string(), n, extension.string());
    auto moved = rename_no_replace(temporary, target->parent_path() / name);
    if (moved) return name;
    // Only a taken name is worth another try. Any other error, or the 1000th taken name, ends the
    // loop and removes the temporary file so that no stray audio stays in the package.
    if (moved.error().errno_value() != EEXIST || n == 1000) {
      fs::remove(temporary, ec);
      return std::unexpected(moved.error().to_string());
    }
  }
}

CloudVoiceCatalog::CloudVoiceCatalog(VoiceCatalogOptions options) : options_(std::move(options)) {
  // The program keeps one catalogue until exit; its threads log until it joins them.
  log::make_ready();
}

CloudVoiceCatalog::~CloudVoiceCatalog() {
  std::vector<Refresh> running;
  {
    // The list is taken out under the lock and joined outside it, so nobody waits for the lock
    // while the threads end.
    std::scoped_lock lock(refresh_lock_);
    running.swap(refreshes_);
  }
  // Every thread is asked to stop before the first is joined, so closing takes as long as the
  // slowest one, not the sum of all.
  for (auto& r : running) r.thread.request_stop();
  running.clear();  // joins: a stopped transfer ends at once
}

// Runs `work` on a thread of its own, with a Progress that is cancelled by the thread's stop
// token. What `work` captures must live as long as the thread: `this` does, a caller's locals do
// not.
void CloudVoiceCatalog::spawn_background(std::function<void(const Progress&)> work) {
  std::scoped_lock lock(refresh_lock_);
  std::erase_if(refreshes_, [](const Refresh& r) { return r.done->load(); });  // joins the finished ones
  auto done = std::make_shared<std::atomic<bool>>(false);
  refreshes_.push_back({std::jthread([work = std::move(work), done](std::stop_token stop) {
                          work(Progress(stop));
                          // Set as the very last step. The clean-up above joins under
                          // `refresh_lock_`, and a flag set earlier would make it wait there for
                          // the work itself.
                          done->store(true);
                        }),
                        done});
}

// Starts at most one refresh a minute, counted from the start of the last one whether or not it
// succeeded: a call 59 s later does nothing, one at 60 s starts a fetch. The lock is released
// before spawn_background, which takes it again.
void CloudVoiceCatalog::spawn_voice_list_refresh() {
  {
    std::scoped_lock lock(refresh_lock_);
    const auto now = options_.monotonic();
    if (last_refresh_ && now - *last_refresh_ < std::chrono::seconds(60)) return;
    last_refresh_ = now;
  }
  spawn_background([this](const Progress& job) { (void)fetch_voice_list(job); });
}

std::expected<void, std::string> CloudVoiceCatalog::fetch_voice_list(const Progress& job) {
  {
    std::scoped_lock lock(list_lock_);
    // A count and not a flag, because a background refresh and a fetch by await_voice_list can
    // overlap; waiters go on only when the last one has ended.
    ++list_fetches_;
  }
  auto fetched = fetch_cloud_voices(voices_, options_.settings, voice_catalog_path(options_.data_folder), job);
  {
    std::scoped_lock lock(list_lock_);
    --list_fetches_;
    // Stays true when a later fetch fails, since the list received before is still in use.
    // `list_error_` holds the outcome of the fetch that ended last.
    if (fetched) list_received_ = true;
    list_error_ = fetched ? std::string() : fetched.error();
  }
  list_changed_.notify_all();
  return fetched;
}

// Returns at once when a list has come from the backend, waits when a fetch is under way, and
// otherwise fetches on the calling thread. The cached or built-in list does not count as received.
std::expected<void, std::string> CloudVoiceCatalog::await_voice_list(const Progress& job) {
  const auto failed = [&](const std::string& cause) -> std::expected<void, std::string> {
    // A cancelled job is reported as such, even when the transfer gave another cause.
    if (job.cancelled()) return std::unexpected(std::string("cancelled"));
    return std::unexpected(std::string(kNoVoiceList) + cause);
  };
  {
    std::unique_lock lock(list_lock_);
    if (list_received_) return {};
    if (list_fetches_ > 0) {
      // The refresh under way ends within its own time limit, or with the catalogue.
      list_changed_.wait(lock, job.stop_token(), [&] { return list_received_ || list_fetches_ == 0; });
      // The wait also ends when the job is stopped or the last fetch has failed. Both are errors
      // here, told apart by `failed`; the waiter does not start a fetch of its own.
      if (list_received_) return {};
      return failed(list_error_);
    }
  }
  if (auto fetched = fetch_voice_list(job); !fetched) return failed(fetched.error());
  return {};
}

// Unlike the destructor, lets the work run to its end. Threads started after the swap are not
// waited for.
void CloudVoiceCatalog::wait_for_refreshes() {
  std::vector<Refresh> running;
  {
    std::scoped_lock lock(refresh_lock_);
    running.swap(refreshes_);
  }
  for (auto& r : running) r.thread.join();  // a jthread going would ask it to stop
}

// Shows the list of an earlier run first, then asks for a new one. A cache that is absent,
// unreadable, not JSON or refused by set_voices leaves the current list as it is.
void CloudVoiceCatalog::load_cached_voice_catalog() {
  if (const auto path = voice_catalog_path(options_.data_folder)) {
    if (auto text = read_file(*path))
      if (auto value = json::parse(*text)) (void)voices_.set_voices(*value);
  }
  spawn_voice_list_refresh();
}

std::expected<CloudSpeech, std::string> CloudVoiceCatalog::read_voice_preview(
    const std::string& voice, double speed, const std::optional<std::string>& language, const Progress& job) {
  // Without a language, with an unknown one or with "en", the English sentence is read and no
  // language is sent. With "fr" both the sentence and the request are French.
  const auto found = language ? find_narration_language(*language) : std::nullopt;
  const bool native = found && found->code != "en";
  const std::optional<std::string> asked = native ? std::optional<std::string>(found->code) : std::nullopt;
  const std::string sentence(native ? found->preview : find_narration_language("en")->preview);
  std::optional<fs::path> clip;
  // `clip` stays empty when there is no folder or no file name for this voice, speed and language;
  // the preview is then read anew and not stored.
  if (const auto folder = voice_previews_folder(options_.data_folder))
    if (const auto name = cloud_preview_clip_name(voice, speed, asked)) clip = *folder / *name;
  // A clip is bare 16-bit samples without timings, so a preview from the cache has no words.
  if (clip)
    if (auto cached = read_file(*clip, Links::NoFollow)) return decode_cloud_speech(*cached, {});
  auto speech = read_with_cloud_voice(options_.settings, device(), sentence, voice, speed, asked,
                                      studio_hooks(job), job);
  if (speech && clip) (void)write_pcm16_file(*clip, speech->samples);  // only a cache
  return speech;
}

std::vector<CloudVoice> CloudVoiceCatalog::cloud_voices() const {
  // The temporary pointer keeps the list alive until the copy is made, even if a refresh replaces
  // it meanwhile.
  return *voices_.voices();
}

std::optional<CloudVoice> CloudVoiceCatalog::find_cloud_voice(std::string_view id) const {
  return voices_.find(id);
}

std::optional<CloudVoice> CloudVoiceCatalog::my_cloud_voice() const {
  return voices_.mine();
}

// The hooks call_with_studio_voice uses to mend a lost studio voice. They hold `this` and a
// reference to `job`, so they must not outlive the call they are made for.
StudioVoiceHooks CloudVoiceCatalog::studio_hooks(const Progress& job) {
  StudioVoiceHooks hooks;
  hooks.forget = [this] { forget_studio_voice(); };
  hooks.source = [this] { return load_studio_voice_source(options_.data_folder); };
  hooks.remake = [this, &job](const std::string& own) -> std::optional<std::string> {
    // A hook reports failure by its text and success by nullopt, the reverse of the expected it
    // wraps.
    auto made = make_studio_voice(own, job);
    if (!made) return made.error();
    return std::nullopt;
  };
  return hooks;
}

std::optional<std::string> CloudVoiceCatalog::device() const {
  return device_id(options_.settings, options_.data_folder);
}

std::expected<SpokenNarration, std::string> CloudVoiceCatalog::speak_narration(
    const fs::path& project_folder, const std::string& text, const std::string& voice, double speed,
    const std::optional<std::string>& language) {
  return speak_narration(project_folder, text, voice, speed, language, Progress());
}

// Nothing is written until the whole reading is there and has passed the checks. A voice in the
// cloud list goes first, then the on-device reader if one is set.
std::expected<SpokenNarration, std::string> CloudVoiceCatalog::speak_narration(
    const fs::path& project_folder, const std::string& text, const std::string& voice, double speed,
    const std::optional<std::string>& language, const Progress& job) {
  const auto cloud = voices_.find(voice);
  std::expected<CloudSpeech, std::string> speech;
  project::Generator generator;
  if (cloud) {
    // A voice made for one language keeps it: a Hindi voice asked for "fr" still reads as "hi".
    // Only a voice without a language takes the one asked.
    const std::optional<std::string> asked = cloud->language ? cloud->language : language;
    speech =
        read_with_cloud_voice(options_.settings, device(), text, voice, speed, asked, studio_hooks(job), job);
    generator = {"elevenlabs", voice, asked.value_or("en"), std::nullopt, {}};
  } else if (options_.read_on_device) {
    // The voices of this computer read on the speech side: the built-in
    // voices read English, an own voice the language asked.
    speech = options_.read_on_device(text, voice, speed, job);
    const bool own = own_voice_id(voice);
    generator = {own ? "my_voice" : "kokoro", voice, own ? language.value_or("en") : "en", std::nullopt, {}};
  } else {
    // Tells a voice that may exist but has no reader here from an id that is simply unknown.
    if (own_voice_id(voice)) return std::unexpected(std::string(kNotAvailable));
    return std::unexpected("unknown voice " + voice);
  }
  // A reading stopped part-way keeps nothing, whatever the transfer said.
  if (job.cancelled()) return std::unexpected(std::string("cancelled"));
  if (!speech) return std::unexpected(speech.error());
  // Checked before the WAV is built, so that a reading too long for one leaves no file behind.
  if (speech->samples.size() > media::kWavMaxMonoSamples)
    return std::unexpected(std::string("the reading is too long"));

  // `*name` may carry a number after a clash, so the transcript and the result below use it and
  // not the name proposed here.
  auto name = write_new_voice_over(project_folder, narration_file_name(options_.clock()),
                                   media::wav_bytes(kCloudRate, speech->samples));
  if (!name) return std::unexpected(name.error());

  std::vector<project::TranscriptItem> items;
  // Items are numbered from 0 in spoken order: the size is read before the item is added.
  for (const auto& w : speech->words)
    items.push_back(
        {static_cast<std::uint32_t>(items.size()), w.start_ms, w.end_ms, w.text, std::nullopt, {}});
  auto transcript = project::transcript_for_voice_over(*name, std::move(generator), std::move(items));
  // The take stays when its transcript cannot be written; the error says why.
  if (auto stored = project::write_transcript_file(project_folder, transcript); !stored)
    return std::unexpected(project::to_string(stored.error()));
  // Catches a cancel that came while the files were being written, when the take already has its
  // final name.
  if (job.cancelled()) {
    discard_voice_over(project_folder, *name);
    return std::unexpected(std::string("cancelled"));
  }
  // Length in milliseconds: 36000 samples give 1500. The cast comes first so that fractions are
  // kept.
  return SpokenNarration{*name, static_cast<double>(speech->samples.size()) * 1000.0 / kCloudRate};
}

// Adds the device id to `body`, by which the backend is told whose voice is meant. Without an id
// the request is not sent.
std::expected<json::Value, std::string> CloudVoiceCatalog::call_my_voice(json::Object body,
                                                                         std::chrono::seconds limit,
                                                                         const Progress& job) const {
  const auto id = device();
  if (!id) return std::unexpected(std::string(kNoDeviceForStudioVoice));
  body.insert("device", *id);
  return call_backend_service(options_.settings, backend_functions::my_voice, std::move(body), limit, job);
}

// Clears the local traces only: state file, list entry and preview clips. The backend is not told,
// so this also suits a voice the backend has already lost. A state file that is not there is no
// error.
void CloudVoiceCatalog::forget_studio_voice() {
  if (const auto path = studio_voice_state_path(options_.data_folder)) {
    std::error_code ec;
    fs::remove(*path, ec);
  }
  voices_.set_mine(std::nullopt);
  clear_voice_previews(options_.data_folder, kMyCloudVoiceId);
}

// The backend goes first: if it fails, the local state stays and the deletion can be tried again.
// Returns the error text, or nullopt on success.
std::optional<std::string> CloudVoiceCatalog::delete_studio_voice() {
  auto reply = call_my_voice(json::Object{{"action", "delete"}}, std::chrono::seconds(30), Progress());
  if (!reply) return reply.error();
  forget_studio_voice();
  return std::nullopt;
}

std::optional<std::string> CloudVoiceCatalog::delete_own_voice(const std::string& id) {
  const auto folder = own_voice_dir(options_.data_folder, id);
  std::error_code ec;
  // A voice that is already gone counts as deleted. symlink_status looks at the entry itself, so
  // even a dangling link is found and removed below.
  if (!folder || !fs::exists(fs::symlink_status(*folder, ec))) return std::nullopt;
  clear_voice_previews(options_.data_folder, id);
  // The studio voice made from this recording goes too, but in the background, so deleting works
  // without a connection. Its local state is forgotten only once the backend has agreed.
  if (load_studio_voice_source(options_.data_folder) == id)
    spawn_background([this](const Progress& job) {
      auto reply = call_my_voice(json::Object{{"action", "delete"}}, std::chrono::seconds(30), job);
      if (!reply) {
        if (!job.cancelled()) log::warn("studio voice not deleted: {}", reply.error());
        return;
      }
      forget_studio_voice();
    });
  // remove_tree never follows a link: a link at the folder's name goes as a link.
  if (auto removed = remove_tree(*folder); !removed)
    return "Could not delete your voice: " + removed.error().cause_text();
  return std::nullopt;
}

std::vector<OwnVoice> CloudVoiceCatalog::list_own_voices() const {
  std::vector<OwnVoice> out;
  for (auto& v : list_stored_own_voices(options_.data_folder)) out.push_back(std::move(v.voice));
  return out;
}

// An unknown id is not an error. The voice's own file is written first; if that fails, neither the
// studio voice nor the backend hears of the new name.
std::optional<std::string> CloudVoiceCatalog::rename_own_voice(const std::string& id,
                                                               const std::string& name) {
  auto voice = load_own_voice(options_.data_folder, id);
  if (!voice) return std::nullopt;
  // The text is turned into a voice name first, so everything below uses the stored name and not
  // the raw `name`.
  voice->voice.name = voice_name_from_text(name);
  if (auto failed = write_voice_json(options_.data_folder, *voice)) return failed;
  if (load_studio_voice_source(options_.data_folder) == id) {
    const std::string new_name = voice->voice.name;
    save_studio_voice(options_.data_folder, id, new_name);
    voices_.set_mine(new_name);
    // `new_name` is captured by value because the thread outlives this call. A failed rename is
    // only logged; the local name stays.
    spawn_background([this, new_name](const Progress& job) {
      auto reply = call_my_voice(json::Object{{"action", "rename"}, {"name", new_name}},
                                 std::chrono::seconds(30), job);
      if (!reply && !job.cancelled()) log::warn("studio voice not renamed: {}", reply.error());
    });
  }
  return std::nullopt;
}

// Needs the recording it was made from. The entry comes from memory, or from the saved name when
// `voices_` has none, as before init_studio_voice has run.
std::optional<StudioVoice> CloudVoiceCatalog::load_studio_voice() const {
  auto from = load_studio_voice_source(options_.data_folder);
  if (!from) return std::nullopt;
  auto entry = voices_.mine();
  if (!entry) {
    auto name = load_studio_voice_name(options_.data_folder);
    if (!name) return std::nullopt;
    entry = CloudVoice{std::string(kMyCloudVoiceId), *name, "your own voice, cloned by ElevenLabs",
                       std::nullopt, false};
  }
  return StudioVoice{std::move(*entry), std::move(*from)};
}

// Keeps its starting value until init_studio_voice's thread has had a reply, hence the lock.
bool CloudVoiceCatalog::studio_voices_enabled() const {
  std::scoped_lock lock(status_lock_);
  return enabled_;
}

void CloudVoiceCatalog::init_studio_voice() {
  {
    std::scoped_lock lock(refresh_lock_);
    // The backend is asked once per catalogue; later calls do nothing.
    if (studio_started_) return;
    studio_started_ = true;
  }
  // Shows the saved name at once, without waiting for the reply that may correct it.
  if (auto name = load_studio_voice_name(options_.data_folder)) voices_.set_mine(*name);
  spawn_background([this](const Progress& job) {
    auto reply = call_my_voice(json::Object{{"action", "status"}}, std::chrono::seconds(15), job);
    if (!reply) {
      if (!job.cancelled()) log::info("studio voice status not loaded: {}", reply.error());
      return;
    }
    {
      std::scoped_lock lock(status_lock_);
      const auto* enabled = reply->get("enabled");
      // A missing or non-boolean "enabled" counts as false.
      enabled_ = enabled != nullptr && enabled->is_bool() && enabled->as_bool();
    }
    // A reply without a named voice means the backend has none, so the local traces go. A failed
    // call has returned above and leaves them alone: being offline must not lose the voice.
    const auto* voice = reply->get("voice");
    const auto* name = voice ? voice->get("name") : nullptr;
    if (name != nullptr && name->is_string())
      voices_.set_mine(name->as_string());
    else
      forget_studio_voice();
  });
}

std::expected<std::vector<float>, std::string> CloudVoiceCatalog::own_voice_reference(
    const std::string& id, const Progress& job) const {
  const auto voice = find_voice(id);
  if (!voice) return std::unexpected(std::string(kNoOwnVoice));
  const auto folder = own_voice_dir(options_.data_folder, voice->id);
  if (!folder) return std::unexpected(std::string("no folder for your voice"));
  auto pcm = media::extract_pcm(*folder / "reference.wav", media::Origin::Imported, kCloudRate, 1,
                                std::nullopt, job);
  if (!pcm) return std::unexpected("Could not read your voice: " + pcm.error().to_string());
  const auto samples = pcm->samples();
  // `samples` only points into `pcm`, which ends with this function, so the result is a copy.
  return std::vector<float>(samples.begin(), samples.end());
}

std::expected<StudioVoice, std::string> CloudVoiceCatalog::make_studio_voice(const std::string& own_voice) {
  return make_studio_voice(own_voice, Progress());
}

// Sends the own recording to the backend and makes the reply the current studio voice. Local state
// changes only after the backend has succeeded.
std::expected<StudioVoice, std::string> CloudVoiceCatalog::make_studio_voice(const std::string& own_voice,
                                                                             const Progress& job) {
  const auto voice = find_voice(own_voice);
  if (!voice) return std::unexpected(std::string(kOwnVoiceGone));
  const auto folder = own_voice_dir(options_.data_folder, voice->id);
  if (!folder) return std::unexpected(std::string(kOwnVoiceGone));
  std::error_code ec;
  fs::path recording = *folder / "recordings.wav";
  // The longer-named file is preferred and reference.wav is the fallback. A link in either place
  // is not a regular file and is passed over.
  if (!fs::is_regular_file(fs::symlink_status(recording, ec))) recording = *folder / "reference.wav";
  if (!fs::is_regular_file(fs::symlink_status(recording, ec)))
    return std::unexpected(std::string(kOwnVoiceGone));
  auto pcm = media::extract_pcm(recording, media::Origin::Imported, kCloudRate, 1, std::nullopt, job);
  if (!pcm) return std::unexpected("Could not read your voice: " + pcm.error().to_string());
  // Takes at most kStudioVoiceSamples from the start; a shorter recording is sent whole. This is a
  // view into `pcm`, which must stay alive until the body is built.
  const auto samples = pcm->samples().first(std::min(pcm->samples().size(), kStudioVoiceSamples));
  json::Object body{{"action", "create"},
                    {"consent", true},
                    {"clean", false},
                    {"name", voice->name},
                    {"samples", json::Array{encode_base64(media::wav_bytes(kCloudRate, samples))}}};
  auto reply = call_my_voice(std::move(body), std::chrono::seconds(240), job);
  if (!reply) return std::unexpected(reply.error());
  // The name in the reply wins over the local one, if there is one.
  std::string name = voice->name;
  if (const auto* v = reply->get("voice"))
    if (const auto* n = v->get("name"); n && n->is_string()) name = n->as_string();
  save_studio_voice(options_.data_folder, voice->id, name);
  // Every studio voice has the same id, so clips of the previous one would otherwise be played for
  // the new one.
  clear_voice_previews(options_.data_folder, kMyCloudVoiceId);
  voices_.set_mine(name);
  // Another thread may have cleared the entry since set_mine; an empty one is returned then.
  return StudioVoice{voices_.mine().value_or(CloudVoice{}), voice->id};
}

std::optional<std::string> CloudVoiceCatalog::unavailable_reason() const {
  if (!backend_configured(options_.settings)) return std::string(backend_not_configured_message);
  return std::nullopt;
}

// Only the settings and the data folder are given; the other options keep their defaults.
std::shared_ptr<CloudVoiceCatalog> program_voice_catalog(std::optional<fs::path> data_folder) {
  return std::make_shared<CloudVoiceCatalog>(
      VoiceCatalogOptions{build_service_settings(), std::move(data_folder)});
}

}  // namespace cw::services
