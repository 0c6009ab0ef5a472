#include "cw/speech/speech_services.hpp"

namespace cw::speech {

namespace {

class Unavailable final : public SpeechServices {
 public:
  void narration_worker(Sender<NarrationMsg> tx, std::vector<NarrationRequest>, std::filesystem::path,
                        std::shared_ptr<std::atomic<bool>>) override {
    (void)tx.send(NarrationMsg{NarrationMsg::Failed{std::string(kNotAvailable)}});
  }
  void my_voice_job(MyVoiceJobInput, Sender<VoiceJobMsg> tx) override {
    (void)tx.send(VoiceJobMsg{VoiceJobMsg::Finished{false, std::string(kNotAvailable)}});
  }
  std::optional<std::string> remove_kokoro_model() override { return std::string(kNotAvailable); }
};

}  // namespace

std::shared_ptr<SpeechServices> unavailable_speech_services() {
  return std::make_shared<Unavailable>();
}

}  // namespace cw::speech
