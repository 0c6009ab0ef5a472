#include "cw/services/voice_catalog.hpp"

#include <array>

#include "cw/core/unicode.hpp"

namespace cw::services {

namespace {

class Unavailable final : public VoiceCatalog {
 public:
  std::vector<CloudVoice> cloud_voices() const override { return {}; }
  std::optional<CloudVoice> find_cloud_voice(std::string_view) const override { return std::nullopt; }
  std::optional<CloudVoice> my_cloud_voice() const override { return std::nullopt; }
  std::expected<SpokenNarration, std::string> speak_narration(const std::filesystem::path&,
                                                              const std::string&, const std::string&, double,
                                                              const std::optional<std::string>&) override {
    return std::unexpected(std::string(kNotAvailable));
  }
  void enhance_voice_over(Sender<EnhanceMsg> tx, std::filesystem::path, std::string, std::string,
                          std::optional<std::string>, std::shared_ptr<std::atomic<bool>>) override {
    (void)tx.send(EnhanceMsg{EnhanceMsg::Failed{std::string(kNotAvailable)}});
  }
  std::optional<std::string> delete_studio_voice() override { return std::string(kNotAvailable); }
  std::optional<std::string> delete_own_voice(const std::string&) override {
    return "Could not delete your voice: " + std::string(kNotAvailable);
  }
};

constexpr std::array<NarrationLanguage, 14> kLanguages = {{
    {"en", "English"},
    {"es", "Spanish"},
    {"fr", "French"},
    {"de", "German"},
    {"it", "Italian"},
    {"pt", "Portuguese"},
    {"nl", "Dutch"},
    {"pl", "Polish"},
    {"tr", "Turkish"},
    {"ar", "Arabic"},
    {"hi", "Hindi"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
    {"zh", "Chinese"},
}};

}  // namespace

std::string voice_name_from_text(std::string_view text) {
  std::string name(unicode::first_scalars(unicode::trim_white_space(text), 40));
  return name.empty() ? std::string("My voice") : name;
}

std::span<const NarrationLanguage> narration_languages() {
  return kLanguages;
}

std::shared_ptr<VoiceCatalog> unavailable_voice_catalog() {
  return std::make_shared<Unavailable>();
}

}  // namespace cw::services
