// The one error of the speech library: a message and the causes below it,
// outermost first. The jobs send its with_causes() text.
//
// A plain value: copy and move it between threads freely.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cw::speech {

struct SpeechError {
  std::string text;
  std::vector<std::string> causes{};

  // "{text}: {cause}: {cause}…"
  [[nodiscard]] std::string with_causes() const;
  // The same error under an outer message: the old text becomes the first cause.
  [[nodiscard]] SpeechError within(std::string context) const;
  friend bool operator==(const SpeechError&, const SpeechError&) = default;
};

// "model path is not UTF-8": a model file's path cannot be handed on as UTF-8 text.
SpeechError model_path_not_utf8_error();
// "no folder for speech models": neither CW_WHISPER_MODELS nor a per-user data folder.
SpeechError no_models_folder_error();

}  // namespace cw::speech
