#include "cw/services/cloud_voice_catalog.hpp"

#include <fmt/format.h>

#include <ctime>

#include "cw/core/files.hpp"
#include "cw/media/export_audio.hpp"
#include "cw/media/wav.hpp"
#include "cw/project/errors.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/services/backend.hpp"
#include "cw/services/device.hpp"
#include "cw/services/voice_previews.hpp"

namespace cw::services {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kCloudRate = 24000;

bool own_voice_id(std::string_view id) {
  return id == "my_voice" || id.starts_with("my_voice:");
}

}  // namespace

std::string narration_file_name(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return fmt::format("narration-{}-{:03}.wav", stamp, ms < 0 ? ms + 1000 : ms);
}

std::expected<std::string, std::string> write_new_voice_over(const fs::path& project_folder,
                                                             const std::string& file_name,
                                                             std::string_view bytes) {
  const auto target = media::voice_over_path(project_folder, file_name);
  if (!target) return std::unexpected("not a take's file name: " + file_name);
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  // Written under a temporary name first, then given a name nothing holds:
  // two takes made in the same instant never replace each other's audio.
  const fs::path temporary = target->parent_path() / temporary_file_name();
  if (auto written = write_file_atomic(temporary, bytes); !written)
    return std::unexpected(written.error().to_string());
  const fs::path stem = fs::path(file_name).stem();
  const fs::path extension = fs::path(file_name).extension();
  for (int n = 1;; ++n) {
    const std::string name =
        n == 1 ? file_name : fmt::format("{} {}{}", stem.string(), n, extension.string());
    auto moved = rename_no_replace(temporary, target->parent_path() / name);
    if (moved) return name;
    if (moved.error().errno_value() != EEXIST || n == 1000) {
      fs::remove(temporary, ec);
      return std::unexpected(moved.error().to_string());
    }
  }
}

CloudVoiceCatalog::CloudVoiceCatalog(VoiceCatalogOptions options) : options_(std::move(options)) {}

CloudVoiceCatalog::~CloudVoiceCatalog() {
  std::vector<Refresh> running;
  {
    std::scoped_lock lock(refresh_lock_);
    running.swap(refreshes_);
  }
  for (auto& r : running) r.thread.request_stop();
  running.clear();  // joins: a stopped transfer ends at once
}

void CloudVoiceCatalog::spawn_voice_list_refresh() {
  std::scoped_lock lock(refresh_lock_);
  const auto now = options_.monotonic();
  if (last_refresh_ && now - *last_refresh_ < std::chrono::seconds(60)) return;
  last_refresh_ = now;
  std::erase_if(refreshes_, [](const Refresh& r) { return r.done->load(); });  // joins the finished ones
  auto done = std::make_shared<std::atomic<bool>>(false);
  refreshes_.push_back({std::jthread([this, done](std::stop_token stop) {
                          fetch_cloud_voices(voices_, options_.settings,
                                             voice_catalog_path(options_.data_folder), Progress(stop));
                          done->store(true);
                        }),
                        done});
}

void CloudVoiceCatalog::wait_for_refreshes() {
  std::vector<Refresh> running;
  {
    std::scoped_lock lock(refresh_lock_);
    running.swap(refreshes_);
  }
  for (auto& r : running) r.thread.join();  // a jthread going would ask it to stop
}

void CloudVoiceCatalog::load_cached_voice_catalog() {
  if (const auto path = voice_catalog_path(options_.data_folder)) {
    if (auto text = read_file(*path))
      if (auto value = json::parse(*text)) (void)voices_.set_voices(*value);
  }
  spawn_voice_list_refresh();
}

std::expected<CloudSpeech, std::string> CloudVoiceCatalog::read_voice_preview(
    const std::string& voice, double speed, const std::optional<std::string>& language, const Progress& job) {
  const auto found = language ? find_narration_language(*language) : std::nullopt;
  const bool native = found && found->code != "en";
  const std::optional<std::string> asked = native ? std::optional<std::string>(found->code) : std::nullopt;
  const std::string sentence(native ? found->preview : find_narration_language("en")->preview);
  std::optional<fs::path> clip;
  if (const auto folder = voice_previews_folder(options_.data_folder))
    if (const auto name = cloud_preview_clip_name(voice, speed, asked)) clip = *folder / *name;
  if (clip)
    if (auto cached = read_file(*clip, Links::NoFollow)) return decode_cloud_speech(*cached, {});
  StudioVoiceHooks studio;
  studio.forget = [this] { forget_studio_voice_entry(); };
  auto speech =
      read_with_cloud_voice(options_.settings, device(), sentence, voice, speed, asked, studio, job);
  if (speech && clip) (void)write_pcm16_file(*clip, speech->samples);  // only a cache
  return speech;
}

std::vector<CloudVoice> CloudVoiceCatalog::cloud_voices() const {
  return *voices_.voices();
}

std::optional<CloudVoice> CloudVoiceCatalog::find_cloud_voice(std::string_view id) const {
  return voices_.find(id);
}

std::optional<CloudVoice> CloudVoiceCatalog::my_cloud_voice() const {
  return voices_.mine();
}

void CloudVoiceCatalog::forget_studio_voice_entry() {
  voices_.set_mine(std::nullopt);
  clear_voice_previews(options_.data_folder, kMyCloudVoiceId);
}

std::optional<std::string> CloudVoiceCatalog::device() const {
  return device_id(options_.settings, options_.data_folder);
}

std::expected<SpokenNarration, std::string> CloudVoiceCatalog::speak_narration(
    const fs::path& project_folder, const std::string& text, const std::string& voice, double speed,
    const std::optional<std::string>& language) {
  return speak_narration(project_folder, text, voice, speed, language, Progress());
}

std::expected<SpokenNarration, std::string> CloudVoiceCatalog::speak_narration(
    const fs::path& project_folder, const std::string& text, const std::string& voice, double speed,
    const std::optional<std::string>& language, const Progress& job) {
  const auto cloud = voices_.find(voice);
  if (!cloud) {
    // The on-device engines (own voices, the built-in voices) read on the
    // speech side, which does not run narration in this build yet.
    if (own_voice_id(voice)) return std::unexpected(std::string(kNotAvailable));
    return std::unexpected("unknown voice " + voice);
  }
  const std::optional<std::string> asked = cloud->language ? cloud->language : language;
  StudioVoiceHooks studio;
  studio.forget = [this] { forget_studio_voice_entry(); };
  auto speech = read_with_cloud_voice(options_.settings, device(), text, voice, speed, asked, studio, job);
  if (!speech) return std::unexpected(speech.error());
  if (speech->samples.size() > media::kWavMaxMonoSamples)
    return std::unexpected(std::string("the reading is too long"));

  auto name = write_new_voice_over(project_folder, narration_file_name(options_.clock()),
                                   media::wav_bytes(kCloudRate, speech->samples));
  if (!name) return std::unexpected(name.error());

  std::vector<project::TranscriptItem> items;
  for (const auto& w : speech->words)
    items.push_back(
        {static_cast<std::uint32_t>(items.size()), w.start_ms, w.end_ms, w.text, std::nullopt, {}});
  project::Generator generator{"elevenlabs", voice, asked.value_or("en"), std::nullopt, {}};
  auto transcript = project::transcript_for_voice_over(*name, std::move(generator), std::move(items));
  // The take stays when its transcript cannot be written; the error says why.
  if (auto stored = project::write_transcript_file(project_folder, transcript); !stored)
    return std::unexpected(project::to_string(stored.error()));
  return SpokenNarration{*name, static_cast<double>(speech->samples.size()) * 1000.0 / kCloudRate};
}

void CloudVoiceCatalog::enhance_voice_over(Sender<EnhanceMsg> tx, fs::path, std::string, std::string,
                                           std::optional<std::string>, const Progress&) {
  (void)tx.send(EnhanceMsg{EnhanceMsg::Failed{std::string(kNotAvailable)}});
}

std::optional<std::string> CloudVoiceCatalog::delete_studio_voice() {
  return std::string(kNotAvailable);
}

std::optional<std::string> CloudVoiceCatalog::delete_own_voice(const std::string&) {
  return "Could not delete your voice: " + std::string(kNotAvailable);
}

std::optional<std::string> CloudVoiceCatalog::unavailable_reason() const {
  if (!backend_configured(options_.settings)) return std::string(backend_not_configured_message);
  return std::nullopt;
}

std::shared_ptr<CloudVoiceCatalog> program_voice_catalog(std::optional<fs::path> data_folder) {
  return std::make_shared<CloudVoiceCatalog>(
      VoiceCatalogOptions{build_service_settings(), std::move(data_folder)});
}

}  // namespace cw::services
