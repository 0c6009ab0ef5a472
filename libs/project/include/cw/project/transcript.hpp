// A transcript file's document (the `json` value of its envelope): which
// audio was transcribed, when and how, and the timed items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cw/core/dates.hpp"
#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"

namespace cw::project {

struct Location {
  std::string type{};  // "microphone-session" or "voice-over-file"; any text kept
  std::optional<std::uint32_t> session_index{};
  std::optional<std::string> file_name{};  // the voice-over take's file, as stored
  json::Object extras{};

  friend bool operator==(const Location&, const Location&) = default;
  static const json::Record<Location>& record();
};

struct Generator {
  std::string type{};  // "whisper"
  std::optional<std::string> model{};
  std::optional<std::string> language{};
  std::optional<std::string> prompt{};
  json::Object extras{};

  friend bool operator==(const Generator&, const Generator&) = default;
  static const json::Record<Generator>& record();
};

struct TranscriptItem {
  std::uint32_t index = 0;
  double start_ms = 0;  // from the start of the transcribed audio
  double end_ms = 0;
  std::string text{};
  std::optional<std::string> type{};  // "sound-label"; absent for speech
  json::Object extras{};

  friend bool operator==(const TranscriptItem&, const TranscriptItem&) = default;
  static const json::Record<TranscriptItem>& record();
};

struct TranscriptFile {
  Location location{};
  UtcTime generated_at{};
  Generator generator{};
  std::vector<TranscriptItem> transcript{};
  json::Object extras{};

  friend bool operator==(const TranscriptFile&, const TranscriptFile&) = default;
  static const json::Record<TranscriptFile>& record();

  // Reads the envelope's `json` value; errors carry no position.
  static json::Result<TranscriptFile> deserialize(json::Value value);
};

}  // namespace cw::project
