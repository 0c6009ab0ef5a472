/*
 * Provides the default behavior of a voice catalog, a catalog that refuses to work, and the table
 * of narration languages with their sample sentences. The default lookups are built on
 * cloud_voices and list_own_voices, so they follow whatever those lists hold. Spoken narration
 * passes through a wrapper that adds cancelling around a call that takes no job. Several methods
 * return an optional text in which a value means failure.
 */
#include "cw/services/voice_catalog.hpp"

#include <array>

#include "cw/core/unicode.hpp"
#include "cw/media/export_audio.hpp"
#include "cw/project/transcript_files.hpp"

namespace cw::services {

namespace {

// A catalog for when no voices can be had: its cloud lists are empty and its actions fail with the
// same reason. Callers can use it like any other catalog, without testing for a null pointer, and
// get the reason from unavailable_reason.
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
  // There is no return value, so the refusal goes out as a Failed message; without it the receiver
  // would have no answer to wait for.
  void enhance_voice_over(Sender<EnhanceMsg> tx, std::filesystem::path, std::string, std::string,
                          std::optional<std::string>, const Progress&) override {
    (void)tx.send(EnhanceMsg{EnhanceMsg::Failed{std::string(kNotAvailable)}});
  }
  std::optional<std::string> delete_studio_voice() override { return std::string(kNotAvailable); }
  std::optional<std::string> delete_own_voice(const std::string&) override {
    return "Could not delete your voice: " + std::string(kNotAvailable);
  }
  [[nodiscard]] std::optional<std::string> unavailable_reason() const override {
    return std::string(kNotAvailable);
  }
};

// The count is part of the type: a new language needs a higher number, and a number that is too
// high would leave empty entries at the end.
constexpr std::array<NarrationLanguage, 14> kLanguages = {{
    {"en", "English", "Hi! This is how I sound reading your video's narration."},
    {"es", "Spanish", "¡Hola! Así sueno al leer la narración de tu vídeo."},
    {"fr", "French", "Bonjour ! Voici ma voix quand je lis la narration de votre vidéo."},
    {"de", "German", "Hallo! So klinge ich, wenn ich den Sprechertext deines Videos lese."},
    {"it", "Italian", "Ciao! Ecco come suono quando leggo la narrazione del tuo video."},
    {"pt", "Portuguese", "Olá! É assim que eu soo lendo a narração do seu vídeo."},
    {"nl", "Dutch", "Hallo! Zo klink ik als ik de voice-over van je video voorlees."},
    {"pl", "Polish", "Cześć! Tak brzmię, czytając narrację do Twojego filmu."},
    {"tr", "Turkish", "Merhaba! Videonuzun anlatımını okurken sesim böyle duyuluyor."},
    {"ar", "Arabic", "مرحبًا! هكذا يبدو صوتي عندما أقرأ التعليق الصوتي لمقطع الفيديو الخاص بك."},
    {"hi", "Hindi", "नमस्ते! आपके वीडियो का नैरेशन पढ़ते हुए मेरी आवाज़ ऐसी लगती है।"},
    {"ja", "Japanese", "こんにちは！あなたの動画のナレーションを読むと、こんな声になります。"},
    {"ko", "Korean", "안녕하세요! 영상 내레이션을 읽으면 이런 목소리가 나요."},
    {"zh", "Chinese", "你好！这就是我朗读你视频旁白时的声音。"},
}};

}  // namespace

// Removes a take and its transcript. Errors are dropped, so files that are already gone do no
// harm, and the transcript is removed even when the name gives no path for the take.
void discard_voice_over(const std::filesystem::path& project_folder, const std::string& file_name) {
  std::error_code ec;
  if (const auto take = media::voice_over_path(project_folder, file_name)) std::filesystem::remove(*take, ec);
  std::filesystem::remove(project::voice_over_transcript_path(project_folder, file_name), ec);
}

// The inner call cannot be stopped midway, so the job is checked before and after it.
std::expected<SpokenNarration, std::string> VoiceCatalog::speak_narration(
    const std::filesystem::path& project_folder, const std::string& text, const std::string& voice,
    double speed, const std::optional<std::string>& language, const Progress& job) {
  if (job.cancelled()) return std::unexpected(std::string("cancelled"));
  auto take = speak_narration(project_folder, text, voice, speed, language);
  // A take finished after the stop is deleted, or its files would stay in the project unused. A
  // failed take has nothing to delete and keeps its own error.
  if (take && job.cancelled()) {
    discard_voice_over(project_folder, take->file_name);
    return std::unexpected(std::string("cancelled"));
  }
  return take;
}

// Takes the first 40 characters after trimming; a text of blanks alone gives "My voice".
std::string voice_name_from_text(std::string_view text) {
  std::string name(unicode::first_scalars(unicode::trim_white_space(text), 40));
  return name.empty() ? std::string("My voice") : name;
}

std::span<const NarrationLanguage> narration_languages() {
  return kLanguages;
}

// The code must match exactly: "en" is found, "EN" and "en-US" are not.
std::optional<NarrationLanguage> find_narration_language(std::string_view code) {
  for (const auto& l : kLanguages)
    if (l.code == code) return l;
  return std::nullopt;
}

// Counts Unicode scalars, not bytes, so a letter of several bytes is not cut in two.
void truncate_to_40_chars(std::string& text) {
  if (unicode::scalar_count(text) > 40) text = std::string(unicode::first_scalars(text, 40));
}

// Succeeds at once, for catalogs whose list needs no loading.
std::expected<void, std::string> VoiceCatalog::await_voice_list(const Progress&) {
  return {};
}

std::optional<OwnVoice> VoiceCatalog::find_voice(std::string_view id) const {
  auto voices = list_own_voices();
  // The bare id stands for the first voice in the list, so which voice it means depends on the
  // list's order. Other ids must match in full.
  if (id == "my_voice") {
    if (voices.empty()) return std::nullopt;
    return std::move(voices.front());
  }
  for (auto& v : voices)
    if (v.id == id) return std::move(v);
  return std::nullopt;
}

std::optional<std::string> VoiceCatalog::rename_own_voice(const std::string&, const std::string&) {
  return std::string(kNotAvailable);
}

std::expected<StudioVoice, std::string> VoiceCatalog::make_studio_voice(const std::string&) {
  return std::unexpected(std::string(kNotAvailable));
}

// Voices without a language form the core set. For "fr" the result is the French voices, or the
// core set if there are none. For "en", also used when no code is given, it is the English voices
// followed by the core set.
std::vector<CloudVoice> VoiceCatalog::voices_for_language(const std::optional<std::string>& code) const {
  const std::string lang = code.value_or("en");
  const auto all = cloud_voices();
  std::vector<CloudVoice> tagged;
  std::vector<CloudVoice> core;
  for (const auto& v : all) {
    if (!v.language)
      core.push_back(v);
    else if (*v.language == lang)
      tagged.push_back(v);
  }
  if (lang != "en") return tagged.empty() ? core : tagged;
  tagged.insert(tagged.end(), core.begin(), core.end());
  return tagged;
}

// An unknown id gets the general name instead of an error, so there is always something to show.
std::string VoiceCatalog::voice_display_name(std::string_view id) const {
  if (auto v = find_voice(id)) return v->name;
  return "My voice";
}

std::shared_ptr<VoiceCatalog> unavailable_voice_catalog() {
  return std::make_shared<Unavailable>();
}

}  // namespace cw::services
