/*
 * Maps the audio settings to and from JSON and works out which narration language, if any,
 * applies. The language is stored as free text and is judged when asked for, not when it is read.
 */
#include "cw/core/records.hpp"
#include "cw/core/unicode.hpp"
#include "cw/project/config.hpp"

namespace cw::project {

const json::Record<AudioConfig>& AudioConfig::record() {
  using A = AudioConfig;
  static const json::Record<A> r{
      "AudioConfig",
      {
          json::field("volume", &A::volume),
          json::field("muteMicrophone", &A::mute_microphone),
          json::field("microphoneAudioPreset", &A::microphone_audio_preset),
          json::field("muteSystemAudio", &A::mute_system_audio),
          json::field("backgroundAudioVolume", &A::background_audio_volume),
          json::field("backgroundAudioFileName", &A::background_audio_file_name, json::null_if_absent),
          json::field("muteBackgroundAudio", &A::mute_background_audio),
          json::field("muteExternalDeviceAudio", &A::mute_external_device_audio),
          json::field("clickSoundEffect", &A::click_sound_effect, json::null_if_absent),
          json::field("clickSoundEffectVolume", &A::click_sound_effect_volume),
          json::field("cwMicrophoneBoostDb", &A::cw_microphone_boost_db),
          json::field("cwNarrationVoice", &A::cw_narration_voice),
          json::field("cwNarrationSpeed", &A::cw_narration_speed),
          json::field("cwNarrationLanguage", &A::cw_narration_language),
      },
      {.extras = &A::extras}};
  return r;
}

// Gives nullopt for an unset code, for English and for a malformed code alike, so callers cannot
// tell these apart. For example " de " gives "de", while "en", "DE" and "pt-BR" give nullopt.
std::optional<std::string> AudioConfig::narration_language(const AudioConfig& audio) {
  if (!audio.cw_narration_language) return std::nullopt;
  std::string_view code = unicode::trim_white_space(*audio.cw_narration_language);
  // Measured after trimming, so spaces around a code do not count towards its two or three
  // letters.
  if (code.size() < 2 || code.size() > 3 || code == "en") return std::nullopt;
  for (char c : code)
    if (c < 'a' || c > 'z') return std::nullopt;
  // code is a view, so the result is copied into a string of its own.
  return std::string(code);
}

}  // namespace cw::project
