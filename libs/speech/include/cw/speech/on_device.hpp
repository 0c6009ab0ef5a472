// The program's speech side: the on-device voice model's size, presence,
// removal and download, transcription with a whisper model, and the voice
// jobs: narration readings, voice previews and making an own voice, over
// the cloud and own-voice steps of its VoiceJobServices.
//
// Threads: one object serves every editor; its settings do not change after
// it is made (set_voice_jobs comes before the first job), so the UI thread
// and the job threads may call it at once.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cw/net/http.hpp"
#include "cw/speech/models.hpp"
#include "cw/speech/speech_services.hpp"
#include "cw/speech/transcribe.hpp"
#include "cw/speech/voice_jobs.hpp"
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
  // The voice-cloning list with each file's sources; none: the real one over `hosts`.
  std::optional<std::vector<ModelSet::Entry>> voice_clone_entries{};
  // The time that names and dates a new own voice.
  std::function<std::chrono::system_clock::time_point()> clock = [] {
    return std::chrono::system_clock::now();
  };
  // The cloud and own-voice steps of the jobs.
  VoiceJobServices voice_jobs{};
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
  // One Preview, or one Failed; Progress{kind 0 or 1, …} while a model set comes.
  void voice_preview_job(std::string voice, std::optional<std::string> language, double speed,
                         Sender<NarrationMsg> tx, const Progress& progress) override;
  // Ends with one ModelReady, or one Failed; Progress{kind 0, done, total} on the way.
  void kokoro_download_job(Sender<NarrationMsg> tx, const Progress& progress) override;
  // Fetches the whisper model when it is missing, then transcribes (transcribe.hpp).
  void transcription_job(std::filesystem::path project_folder, WhisperModel model,
                         std::optional<std::string> language, const Progress& progress,
                         Sender<TranscriptionMsg> tx) override;

  // Reads a text with an on-device or own voice (fetching its model set
  // when it is missing), for the narration takes the cloud side writes.
  std::expected<Speech, std::string> read_on_device(const std::string& text, const std::string& voice,
                                                    double speed, const Progress& job);
  // The cloud and own-voice steps; once, before the first job.
  void set_voice_jobs(VoiceJobServices jobs) { settings_.voice_jobs = std::move(jobs); }

 private:
  [[nodiscard]] ModelSet kokoro_set() const;
  [[nodiscard]] ModelSet voice_clone_set() const;
  std::expected<std::string, std::string> make_own_voice(MyVoiceJobInput input, Sender<VoiceJobMsg>& tx,
                                                         const Progress& progress);
  // Fetches the Kokoro set when it is missing (reporting to `job`), then reads.
  std::expected<Speech, std::string> read_kokoro(std::string_view text, const KokoroVoice& voice,
                                                 double speed, const Progress& job);
  std::expected<Speech, std::string> read_own_voice(const std::string& voice, std::string_view text,
                                                    const Progress& job, const Progress& download);

  OnDeviceSettings settings_;
  std::vector<ModelFile> kokoro_files_;
  std::uint64_t download_size_ = 0;
  net::Client client_;
};

}  // namespace cw::speech
