// Mono 16-bit PCM WAV bytes, for voice takes and enhanced takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace cw::media {

// The most samples a mono 16-bit WAV can describe: its size fields are
// 32-bit and the RIFF one holds the data size plus 36.
inline constexpr std::size_t kWavMaxMonoSamples = (0xFFFFFFFFull - 36) / 2;

// The whole file: the 44-byte header (little-endian) and one signed 16-bit
// value per sample, the sample clamped to [-1, 1] times 32767, toward zero
// (NaN writes 0). Callers check kWavMaxMonoSamples first; beyond it the
// size fields would wrap.
std::string wav_bytes(std::uint32_t sample_rate, std::span<const float> samples);

}  // namespace cw::media
