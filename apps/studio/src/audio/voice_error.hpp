// The error of a voice-over operation: the line shown to the user and the
// underlying cause, kept for the log and for job texts.
#pragma once

#include <string>

namespace cw::studio {

struct VoiceError {
  std::string text;   // what the screens show
  std::string cause;  // the underlying error's text; may be empty

  // The text with its cause after ": ", as failed jobs report it.
  [[nodiscard]] std::string with_causes() const { return cause.empty() ? text : text + ": " + cause; }
  friend bool operator==(const VoiceError&, const VoiceError&) = default;
};

}  // namespace cw::studio
