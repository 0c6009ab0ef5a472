// Voice-over enhancement's pure parts: the cut of a take into pieces the
// service takes (at most 48 s each, cut at the quietest 50 ms between 28
// and 40 s), the new file's name and the fades that join the answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cw::services {

inline constexpr std::uint32_t kEnhanceRate = 44100;

struct SamplePiece {
  std::size_t start = 0;
  std::size_t end = 0;  // one past
  friend bool operator==(const SamplePiece&, const SamplePiece&) = default;
};
// Pieces covering the samples in order, without gaps or overlap.
std::vector<SamplePiece> enhance_pieces(std::span<const float> samples);

// "<stem>-<clean or the voice without "el_">-<local %Y%m%d-%H%M%S>.wav"
std::string enhanced_file_name(const std::string& original, const std::optional<std::string>& voice,
                               std::chrono::system_clock::time_point at);

// The answer made exactly `length` long, faded in (not the first piece) and
// out (not the last) over 5 ms.
void fit_enhanced_piece(std::vector<float>& answer, std::size_t length, bool first, bool last);

}  // namespace cw::services
