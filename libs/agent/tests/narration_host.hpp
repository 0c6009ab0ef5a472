// A tool host for the narration tests: a catalogue the test writes, and a
// `speak` that writes a real WAV into the package's voiceovers folder and
// records what it was asked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "test_host.hpp"

namespace cw::agent::fixture {

namespace fs = std::filesystem;

// A mono 16-bit WAV of `ms` of silence at 24 kHz.
inline std::string silent_wav(double ms) {
  const auto samples = static_cast<std::uint32_t>(ms * 24);
  std::string out;
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  out += "RIFF";
  put(36 + samples * 2, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(24000, 4);
  put(48000, 4);
  put(2, 2);
  put(16, 2);
  out += "data";
  put(samples * 2, 4);
  out.append(samples * 2, '\0');
  return out;
}

struct Spoken {
  std::string script;
  std::string voice;
  double speed = 0;
  std::optional<std::string> language;
  friend bool operator==(const Spoken&, const Spoken&) = default;
};

// Reads by writing a WAV of `length_ms`; `answer_name` or `failure` change
// what it answers. Every other operation is not lent here.
class NarrationHost final : public TestHost {
 public:
  explicit NarrationHost(fs::path package) : package_(std::move(package)) {}

  std::vector<Spoken> asked;
  double length_ms = 2000;
  std::optional<std::string> failure;      // answered instead of reading
  std::optional<std::string> answer_name;  // answered instead of the file written
  json::Value voices = json::parse(R"json({
    "myVoices": [{"voice": "my_voice:anna", "name": "Anna"}],
    "cloudVoices": [{"voice": "cv_rose", "name": "Rose (studio)", "language": "fr"}]})json")
                           .value();

  json::Value catalogue() const override { return voices; }
  HostResult<SpokenTake> speak(std::string_view script, std::string_view voice, double speed,
                               std::optional<std::string_view> language) const override {
    auto& self = const_cast<NarrationHost&>(*this);
    self.asked.push_back({std::string(script), std::string(voice), speed,
                          language ? std::optional<std::string>(*language) : std::nullopt});
    if (failure) return std::unexpected(*failure);
    const std::string name = "narration-" + std::to_string(asked.size()) + ".wav";
    fs::create_directories(package_ / "voiceovers");
    if (auto written = write_file_atomic(package_ / "voiceovers" / name, silent_wav(length_ms)); !written)
      return std::unexpected(written.error().to_string());
    return SpokenTake{answer_name.value_or(name), length_ms};
  }

 private:
  fs::path package_;
};

}  // namespace cw::agent::fixture
