/*
 * Joins the on-device speech side and the cloud voice catalogue so that each can call the other.
 * The speech side is made first, the catalogue is given a callback that reads text through it, and
 * the speech side then receives a set of lambdas over the catalogue and the data folder. Most of
 * the rest converts between the two sides' own types for speech, takes and voices, handing error
 * texts on unchanged.
 */
#include "assistant/host/voice_job_services.hpp"

#include <utility>

#include "cw/services/own_voices.hpp"
#include "cw/services/voice_previews.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

// Samples and word texts are moved, not copied, which is why the argument is taken by value. The
// word times keep their numbers: start_ms and end_ms here are what to_cloud reads back as start
// and end.
speech::Speech to_speech(services::CloudSpeech cloud) {
  speech::Speech out{std::move(cloud.samples)};
  for (auto& w : cloud.words) out.words.push_back({std::move(w.text), w.start_ms, w.end_ms});
  return out;
}

services::CloudSpeech to_cloud(speech::Speech speech) {
  services::CloudSpeech out{std::move(speech.samples), {}};
  for (auto& w : speech.words) out.words.push_back({std::move(w.text), w.start, w.end});
  return out;
}

}  // namespace

// The lambdas capture their own copies of the shared pointer and the folder, so the returned
// record stays usable after this call and keeps the catalogue alive as long as it exists.
speech::VoiceJobServices voice_job_services(std::shared_ptr<services::CloudVoiceCatalog> catalog,
                                            std::optional<fs::path> data_folder) {
  speech::VoiceJobServices jobs;
  jobs.speak_narration = [catalog](const fs::path& project, const std::string& text, const std::string& voice,
                                   double speed, const std::optional<std::string>& language,
                                   const Progress& job) -> std::expected<speech::SpokenTake, std::string> {
    auto take = catalog->speak_narration(project, text, voice, speed, language, job);
    if (!take) return std::unexpected(std::move(take.error()));
    return speech::SpokenTake{std::move(take->file_name), take->duration_ms};
  };
  jobs.is_cloud_voice = [catalog](std::string_view voice) {
    return catalog->find_cloud_voice(voice).has_value();
  };
  jobs.read_voice_preview = [catalog](const std::string& voice, double speed,
                                      const std::optional<std::string>& language,
                                      const Progress& job) -> std::expected<speech::Speech, std::string> {
    auto clip = catalog->read_voice_preview(voice, speed, language, job);
    if (!clip) return std::unexpected(std::move(clip.error()));
    return to_speech(std::move(*clip));
  };
  jobs.find_voice = [catalog, data_folder](std::string_view id) -> std::optional<speech::JobOwnVoice> {
    const auto voice = catalog->find_voice(id);
    if (!voice) return std::nullopt;
    // The catalogue supplies the name and length, the stored record only the creation time. A
    // voice without a stored record is still found, with an empty creation time.
    const auto stored = services::load_own_voice(data_folder, voice->id);
    return speech::JobOwnVoice{voice->id, voice->name, stored ? stored->created_at : "", voice->seconds};
  };
  jobs.own_voice_dir = [data_folder](std::string_view id) {
    return services::own_voice_dir(data_folder, id);
  };
  jobs.own_voice_reference = [catalog](const std::string& id, const Progress& job) {
    return catalog->own_voice_reference(id, job);
  };
  // The name is made from the id and the creation time together, so callers must pass the voice as
  // find_voice filled it. No path is given when either the folder or the name cannot be had.
  jobs.own_voice_preview_path = [data_folder](const speech::JobOwnVoice& voice) -> std::optional<fs::path> {
    const auto folder = services::voice_previews_folder(data_folder);
    const auto name = services::own_voice_preview_name(voice.id, voice.created_at);
    if (!folder || !name) return std::nullopt;
    return *folder / *name;
  };
  jobs.clear_voice_previews = [data_folder](std::string_view id) {
    services::clear_voice_previews(data_folder, id);
  };
  jobs.write_pcm16_file = [](const fs::path& path, std::span<const float> samples) {
    (void)services::write_pcm16_file(path, samples);  // only a cache
  };
  jobs.decode_cloud_speech = [](std::string_view pcm) -> std::expected<speech::Speech, std::string> {
    auto decoded = services::decode_cloud_speech(pcm, {});
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return to_speech(std::move(*decoded));
  };
  jobs.write_voice_json = [](const fs::path& folder, const speech::JobOwnVoice& voice) {
    // Mind the field order: the length comes before the folder here and the creation time last,
    // while JobOwnVoice has the creation time before the length.
    return services::write_voice_json_in(
        folder, services::StoredOwnVoice{{voice.id, voice.name, voice.seconds, folder}, voice.created_at});
  };
  return jobs;
}

VoiceSides make_voice_sides(speech::OnDeviceSettings speech_settings, services::VoiceCatalogOptions options) {
  auto speech = std::make_shared<speech::OnDeviceSpeech>(std::move(speech_settings));
  // Held weakly because the speech side owns the catalogue through its jobs; a shared pointer here
  // would close a ring and neither would ever be destroyed. It must be set before options is moved
  // into the catalogue.
  options.read_on_device = [weak = std::weak_ptr(speech)](
                               const std::string& text, const std::string& voice, double speed,
                               const Progress& job) -> std::expected<services::CloudSpeech, std::string> {
    // The lock keeps the speech side alive until this reading returns, even if its last other
    // holder lets go meanwhile.
    const auto side = weak.lock();
    if (!side) return std::unexpected(std::string(speech::kNotAvailable));
    auto read = side->read_on_device(text, voice, speed, job);
    if (!read) return std::unexpected(std::move(read.error()));
    return to_cloud(std::move(*read));
  };
  // Copied out first, since options is moved from on the next line and the jobs need the folder as
  // well.
  const auto data_folder = options.data_folder;
  auto catalog = std::make_shared<services::CloudVoiceCatalog>(std::move(options));
  speech->set_voice_jobs(voice_job_services(catalog, data_folder));
  return {std::move(speech), std::move(catalog)};
}

}  // namespace cw::studio
