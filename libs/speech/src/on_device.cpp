#include "cw/speech/on_device.hpp"

#include <utility>

namespace cw::speech {

namespace {

net::ClientSettings https_only(net::ClientSettings settings) {
  settings.https_only = true;
  return settings;
}

NarrationMsg reading_not_available() {
  return NarrationMsg{NarrationMsg::Failed{std::string(kNotAvailable)}};
}

}  // namespace

OnDeviceSpeech::OnDeviceSpeech(OnDeviceSettings settings)
    : settings_(std::move(settings)), client_(https_only(settings_.client)) {
  for (auto& entry : kokoro_set().entries) kokoro_files_.push_back(std::move(entry.file));
  download_size_ = total_size(kokoro_files_);
}

ModelSet OnDeviceSpeech::kokoro_set() const {
  ModelSet set = kokoro_model_set(settings_.models_folder(), settings_.hosts);
  if (settings_.kokoro_entries) set.entries = *settings_.kokoro_entries;
  return set;
}

void OnDeviceSpeech::narration_worker(Sender<NarrationMsg> tx, std::vector<NarrationRequest>,
                                      std::filesystem::path, const Progress&) {
  (void)tx.send(reading_not_available());
}

void OnDeviceSpeech::my_voice_job(MyVoiceJobInput, Sender<VoiceJobMsg> tx, const Progress&) {
  (void)tx.send(VoiceJobMsg{VoiceJobMsg::Finished{false, std::string(kNotAvailable)}});
}

std::optional<std::string> OnDeviceSpeech::remove_kokoro_model() {
  const auto models = settings_.models_folder();
  if (!models) return std::nullopt;
  auto removed = remove_model_folder(*models / kKokoroFolderName);
  if (!removed) return removed.error().with_causes();
  return std::nullopt;
}

bool OnDeviceSpeech::kokoro_model_installed() const {
  const auto models = settings_.models_folder();
  return models && model_files_present(*models / kKokoroFolderName, kokoro_files_);
}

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

std::shared_ptr<SpeechServices> program_speech_services() {
  static const std::shared_ptr<SpeechServices> speech = std::make_shared<OnDeviceSpeech>();
  return speech;
}

}  // namespace cw::speech
