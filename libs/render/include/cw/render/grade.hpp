// The camera's colour grade in the form the composite shader takes: factors
// and exponents, 25 32-bit numbers in shader order.
#pragma once

#include <array>

namespace cw::project {
struct ColorGrade;
}

namespace cw::render {

struct CameraGrade {
  std::array<float, 3> lift{0.0f, 0.0f, 0.0f};
  std::array<float, 3> gamma{1.0f, 1.0f, 1.0f};  // exponents
  std::array<float, 3> gain{1.0f, 1.0f, 1.0f};
  std::array<float, 3> offset{0.0f, 0.0f, 0.0f};
  float temperature = 0.0f;
  float tint = 0.0f;
  float contrast = 1.0f;
  float pivot = 0.435f;
  float shadows = 0.0f;
  float highlights = 0.0f;
  float color_boost = 0.0f;
  float saturation = 1.0f;
  float hue = 0.0f;  // turns
  float lut_mix = 0.0f;
  float grain = 0.0f;
  float sharpen = 0.0f;
  float grain_seed = 0.0f;

  friend bool operator==(const CameraGrade&, const CameraGrade&) = default;
};

// True when every value but the grain seed equals the neutral grade's,
// compared exactly: such a grade changes no pixel and is not run.
bool is_neutral(const CameraGrade& grade);

// The project's grade (user units: saturation 50 is unchanged, and so on) as
// shader factors, each clamped to its range. Pure.
CameraGrade camera_grade_params(const project::ColorGrade& grade, double lut_mix, double grain,
                                double sharpen, float grain_seed);

// The grain seed of a frame at `source_ms` of the recording: a new pattern
// every 1/30 s, repeating after 997 steps.
float grain_seed_at(double source_ms);

}  // namespace cw::render
