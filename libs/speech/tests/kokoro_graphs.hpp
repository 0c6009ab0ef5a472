// The Kokoro-shaped echo graphs of tests/write_kokoro_graphs.py.
#pragma once

#include <filesystem>

namespace cw::speech::testing {

// The folder holding model.onnx (the echo graph) and no-waveform/model.onnx,
// written by Debian's python3 on first use; removed when the program ends.
const std::filesystem::path& kokoro_echo_graphs();

// What the echo graph writes for one waveform sample per id, style value and
// the speed.
inline constexpr float kEchoIdScale = 1.0f / 256;
inline constexpr float kEchoSpeedScale = 1.0f / 16384;

}  // namespace cw::speech::testing
