/*
 * Answers speech jobs with one fixed text, kNotAvailable, sent over the channel the caller passed
 * in or returned directly, so callers need no separate path for a build without speech. No job
 * here starts work or reports progress. The voice catalogue is real data all the same: lookups use
 * it, and kokoro_model_files builds its download list from it.
 */
#include "cw/speech/speech_services.hpp"

#include <array>

namespace cw::speech {

namespace {

// Each row also adds one style file to the Kokoro download, checked against the row's digest, so
// an id and its digest must change together.
constexpr std::array<KokoroVoice, 6> kKokoroVoices = {{
    {"am_fenrir", "Fenrir", false, "c27989f741f7ee34d273a39d8a595cc0837d35f5ced9a29b7cc162614616df43"},
    {"am_michael", "Michael", false, "1d1f21dd8da39c30705cd4c75d039d265e9bc4a2a93ed09bc9e1b1225eb95ba1"},
    {"am_puck", "Puck", false, "fcf73c989033e9233e0b98713eca600c8c74dcc1614b37009d5450ff4a2274a0"},
    {"af_heart", "Heart", true, "d583ccff3cdca2f7fae535cb998ac07e9fcb90f09737b9a41fa2734ec44a8f0b"},
    {"af_bella", "Bella", true, "f69d836209b78eb8c66e75e3cda491e26ea838a3674257e9d4e5703cbaf55c8b"},
    {"af_nicole", "Nicole", true, "cd2191ab31b914ed7b318416b0e4440fdf392ddad9106a060819aa600a64f59a"},
}};

NarrationMsg not_available() {
  return NarrationMsg{NarrationMsg::Failed{std::string(kNotAvailable)}};
}

}  // namespace

// The span views a constant with static storage, so callers may keep it for as long as the program
// runs.
std::span<const KokoroVoice> kokoro_voices() {
  return kKokoroVoices;
}

// The match is exact and case-sensitive, and the row is returned as a copy; an unknown id gives
// nullopt.
std::optional<KokoroVoice> find_kokoro_voice(std::string_view id) {
  for (const auto& v : kKokoroVoices)
    if (v.id == id) return v;
  return std::nullopt;
}

// The job returns void, so the failure travels inside the Finished message as an unexpected value.
// Unavailable does not override this, so calls on it land here.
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
