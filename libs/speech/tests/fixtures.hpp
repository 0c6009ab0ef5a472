// What the speech tests load: a whisper model small enough to write in each
// test, and the voice-model graphs written once per test program.
#pragma once

#include <filesystem>

namespace cw::speech::testing {

// A whisper.cpp model in the library's own format (magic, hparams, mel
// filters, a vocabulary holding " ", F16 matrices) of state 8, one layer
// each side and the English vocabulary's size: about 1 MB.
void write_tiny_whisper_model(const std::filesystem::path& path);

// The folder of the graphs tests/write_graphs.py writes (model.onnx and
// onnx/speech_encoder_q4.onnx with its _data), made by Debian's python3 on
// first use; removed when the program ends.
const std::filesystem::path& voice_graphs();

}  // namespace cw::speech::testing
