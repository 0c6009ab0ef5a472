// The program's speech side: the on-device voice model's size, presence,
// removal and download, and transcription with a whisper model. Reading
// narration, making an own voice and previews still answer kNotAvailable.
//
// Threads: one object serves every editor; its settings do not change after
// it is made, so the UI thread and the job threads may call it at once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cw/net/http.hpp"
#include "cw/speech/models.hpp"
#include "cw/speech/speech_services.hpp"
#include "cw/speech/transcribe.hpp"
#include "cw/speech/voice_models.hpp"

namespace cw::speech {

struct OnDeviceSettings {
  // The models folder, asked on every use (models_dir() unless told).
  std::function<std::optional<std::filesystem::path>()> models_folder = [] { return models_dir(); };
  ModelHosts hosts{};
  // Every request is https only, whatever these say.
  net::ClientSettings client{};
  // The Kokoro list with each file's sources; none: the real one over `hosts`.
  std::optional<std::vector<ModelSet::Entry>> kokoro_entries{};
  // The whisper model file of each choice; none: the real table in `models_folder` over `hosts`.
  std::function<WhisperModelFile(WhisperModel)> whisper_file{};
};

class OnDeviceSpeech final : public SpeechServices {
 public:
  explicit OnDeviceSpeech(OnDeviceSettings settings = {});

  void narration_worker(Sender<NarrationMsg> tx, std::vector<NarrationRequest> requests,
                        std::filesystem::path project_folder, const Progress& progress) override;
  void my_voice_job(MyVoiceJobInput input, Sender<VoiceJobMsg> tx, const Progress& progress) override;
  std::optional<std::string> remove_kokoro_model() override;
  [[nodiscard]] std::uint64_t kokoro_download_size() const override { return download_size_; }
  [[nodiscard]] bool kokoro_model_installed() const override;
  // The download works; making an own voice does not yet.
  [[nodiscard]] std::optional<std::string> own_voice_unavailable_reason() const override {
    return std::string(kNotAvailable);
  }
  // Ends with one ModelReady, or one Failed; Progress{kind 0, done, total} on the way.
  void kokoro_download_job(Sender<NarrationMsg> tx, const Progress& progress) override;
  // Fetches the whisper model when it is missing, then transcribes (transcribe.hpp).
  void transcription_job(std::filesystem::path project_folder, WhisperModel model,
                         std::optional<std::string> language, const Progress& progress,
                         Sender<TranscriptionMsg> tx) override;

 private:
  [[nodiscard]] ModelSet kokoro_set() const;

  OnDeviceSettings settings_;
  std::vector<ModelFile> kokoro_files_;
  std::uint64_t download_size_ = 0;
  net::Client client_;
};

// The one the program gives every editor, made on first use.
std::shared_ptr<SpeechServices> program_speech_services();

}  // namespace cw::speech
