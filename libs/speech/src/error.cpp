/*
 * Builds speech errors whose causes run from the outermost context inward, so that printing them
 * reads from general to specific.
 */
#include "cw/speech/error.hpp"

namespace cw::speech {

std::string SpeechError::with_causes() const {
  std::string out = text;
  for (const auto& cause : causes) out += ": " + cause;
  return out;
}

SpeechError SpeechError::within(std::string context) const {
  SpeechError outer{std::move(context), {text}};
  // Text "b" with cause "c", put within "a", prints as "a: b: c".
  outer.causes.insert(outer.causes.end(), causes.begin(), causes.end());
  return outer;
}

SpeechError model_path_not_utf8_error() {
  return {"model path is not UTF-8"};
}

SpeechError no_models_folder_error() {
  return {"no folder for speech models"};
}

}  // namespace cw::speech
