// Image files made at test time with the real ffmpeg, and small byte helpers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/image/image.hpp"

namespace cw::image::testing {

// ffmpeg from CW_FFMPEG or /usr/bin.
inline std::filesystem::path ffmpeg_program() {
  if (const char* p = std::getenv("CW_FFMPEG"); p != nullptr && *p != '\0') return p;
  return "/usr/bin/ffmpeg";
}

// Runs ffmpeg with a lavfi source and the output arguments; the error text is
// ffmpeg's error output.
inline std::string make_image(const std::string& source, const std::vector<std::string>& output_args,
                              const std::filesystem::path& file) {
  Command c(ffmpeg_program(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               source, "-frames:v", "1"});
  for (const auto& a : output_args) c.arg(a);
  c.arg(file.string());
  auto out = run_capture(c);
  if (!out) return out.error().to_string();
  if (!out->status.success()) return out->status.to_string() + ": " + out->stderr_bytes;
  return {};
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Rgba {
  int r, g, b, a;
};

inline Rgba pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.rgba.data() + image.offset(x, y);
  return {p[0], p[1], p[2], p[3]};
}

inline bool near(Rgba got, Rgba want, int tolerance) {
  return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
         std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance;
}

inline std::string describe(Rgba c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

}  // namespace cw::image::testing
