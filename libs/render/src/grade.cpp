/*
 * Turns a project's colour grade into the clamped floats of a CameraGrade, tells whether such a
 * grade equals the default one, and derives a repeatable grain seed from the source time.
 */
#include "cw/render/grade.hpp"

#include <algorithm>
#include <cmath>

#include "cw/project/config.hpp"

namespace cw::render {

bool is_neutral(const CameraGrade& grade) {
  CameraGrade neutral;
  // The seed is copied so that it does not count: a grade differing from the default in its seed
  // alone is still neutral.
  neutral.grain_seed = grade.grain_seed;
  return grade == neutral;
}

CameraGrade camera_grade_params(const project::ColorGrade& g, double lut_mix, double grain, double sharpen,
                                float grain_seed) {
  auto f = [](double v, double lo, double hi) { return static_cast<float>(std::clamp(v, lo, hi)); };
  CameraGrade out;
  for (std::size_t c = 0; c < 3; ++c) {
    out.lift[c] = f(g.lift[c] + g.lift[3], -1, 1);
    // The sum becomes an exponent that is 1 at rest: a sum of 1 gives 1 / 2 = 0.5, and −1 gives 1
    // + 1 = 2.
    const double gamma = std::clamp(g.gamma[c] + g.gamma[3], -4.0, 4.0);
    out.gamma[c] = static_cast<float>(gamma >= 0 ? 1 / (1 + gamma) : 1 - gamma);
    out.gain[c] = f(g.gain[c] + g.gain[3], 0, 4);
    // The fourth offset rests at 25: a value of 50 adds 0.5 to the three channels.
    out.offset[c] = f(g.offset[c] + (g.offset[3] - 25) / 50, -1, 1);
  }
  out.temperature = f(g.temperature / 100, -1, 1);
  out.tint = f(g.tint / 100, -1, 1);
  out.contrast = f(g.contrast, 0, 4);
  out.pivot = f(g.pivot, 0, 1);
  out.shadows = f(g.shadows / 100, -1, 1);
  out.highlights = f(g.highlights / 100, -1, 1);
  out.color_boost = f(g.color_boost / 100, -1, 1);
  out.saturation = f(g.saturation / 50, 0, 4);
  out.hue = f((g.hue - 50) / 100, -0.5, 0.5);
  out.lut_mix = f(lut_mix, 0, 1);
  out.grain = f(grain, 0, 1);
  out.sharpen = f(sharpen, 0, 1);
  out.grain_seed = grain_seed;
  return out;
}

float grain_seed_at(double source_ms) {
  return static_cast<float>(std::fmod(std::floor(source_ms / 33.333333333333336), 997.0));
}

}  // namespace cw::render
