/*
 * Builds a mono 16-bit PCM WAV file in memory: a 44-byte header, then the samples, with every
 * number written low byte first whatever the machine's byte order.
 */
#include "cw/media/wav.hpp"

#include <algorithm>
#include <cmath>

namespace cw::media {

namespace {

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

std::string wav_bytes(std::uint32_t sample_rate, std::span<const float> samples) {
  const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + samples.size() * 2);
  out += "RIFF";
  // RIFF counts what follows its own eight bytes: 44 - 8 = 36 header bytes plus the data.
  put32(out, data_size + 36);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, sample_rate);
  put32(out, sample_rate * 2);
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, data_size);
  for (float x : samples) {
    // clamp would let NaN through, and converting NaN to an integer is undefined, so it becomes
    // silence.
    const float clamped = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
    put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(clamped * 32767.0f)));
  }
  return out;
}

}  // namespace cw::media
