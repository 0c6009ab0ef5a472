// What the speech tests load: a whisper model small enough to write in each
// test, and the voice-model graphs written once per test program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cw::speech::testing {

// A whisper.cpp model in the library's own format (magic, hparams, mel
// filters, a vocabulary holding " ", F16 matrices) of state 8, one layer
// each side and the English vocabulary's size: about 1 MB.
void write_tiny_whisper_model(const std::filesystem::path& path);

// One token a steered model says: a text, or (no text) a timestamp in 10 ms
// units (even, at most 3000).
struct SteeredToken {
  std::optional<std::string> text;
  int timestamp = 0;
};
// A model of the same kind (state 16, about 1.9 MB) whose greedy decoder
// says `says` and then ends, whatever the audio: at most 14 tokens.
void write_steered_whisper_model(const std::filesystem::path& path, const std::vector<SteeredToken>& says);
// What the steered tests' model says: "hello world." at 0–1 s, then the
// sound label "(music)" at 1–2 s.
inline std::vector<SteeredToken> hello_world() {
  return {{std::nullopt, 0},   {"hello"},           {" world"},   {"."},
          {std::nullopt, 100}, {std::nullopt, 100}, {" (music)"}, {std::nullopt, 200}};
}

// The folder of the graphs tests/write_graphs.py writes (model.onnx and
// onnx/speech_encoder_q4.onnx with its _data), made by Debian's python3 on
// first use; removed when the program ends.
const std::filesystem::path& voice_graphs();

}  // namespace cw::speech::testing
