#include "cw/speech/speech_services.hpp"

#include <array>

namespace cw::speech {

namespace {

constexpr std::array<KokoroVoice, 6> kKokoroVoices = {{
    {"am_fenrir", "Fenrir", false},
    {"am_michael", "Michael", false},
    {"am_puck", "Puck", false},
    {"af_heart", "Heart", true},
    {"af_bella", "Bella", true},
    {"af_nicole", "Nicole", true},
}};

NarrationMsg not_available() {
  return NarrationMsg{NarrationMsg::Failed{std::string(kNotAvailable)}};
}

}  // namespace

std::span<const KokoroVoice> kokoro_voices() {
  return kKokoroVoices;
}

std::optional<KokoroVoice> find_kokoro_voice(std::string_view id) {
  for (const auto& v : kKokoroVoices)
    if (v.id == id) return v;
  return std::nullopt;
}

void SpeechServices::transcription_job(std::filesystem::path, WhisperModel, std::optional<std::string>,
                                       const Progress&, Sender<TranscriptionMsg> tx) {
  (void)tx.send(TranscriptionMsg{TranscriptionMsg::Finished{std::unexpected(std::string(kNotAvailable))}});
}

void SpeechServices::voice_preview_job(std::string, std::optional<std::string>, double,
                                       Sender<NarrationMsg> tx, const Progress&) {
  (void)tx.send(not_available());
}

void SpeechServices::kokoro_download_job(Sender<NarrationMsg> tx, const Progress&) {
  (void)tx.send(not_available());
}

namespace {

class Unavailable final : public SpeechServices {
 public:
  void narration_worker(Sender<NarrationMsg> tx, std::vector<NarrationRequest>, std::filesystem::path,
                        const Progress&) override {
    (void)tx.send(not_available());
  }
  void my_voice_job(MyVoiceJobInput, Sender<VoiceJobMsg> tx, const Progress&) override {
    (void)tx.send(VoiceJobMsg{VoiceJobMsg::Finished{false, std::string(kNotAvailable)}});
  }
  std::optional<std::string> remove_kokoro_model() override { return std::string(kNotAvailable); }
  [[nodiscard]] std::optional<std::string> unavailable_reason() const override {
    return std::string(kNotAvailable);
  }
};

}  // namespace

std::shared_ptr<SpeechServices> unavailable_speech_services() {
  return std::make_shared<Unavailable>();
}

}  // namespace cw::speech
