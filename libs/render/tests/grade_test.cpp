/*
 * Pins how a project's colour settings become the numbers of a CameraGrade, and how a source time
 * becomes a grain seed. The conversions run on plain values, so no GPU device is needed. Most
 * cases sit in one table whose rows change a default grade, convert it and read back a single
 * field.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cw/project/config.hpp"
#include "cw/render/grade.hpp"

namespace cw::render {
namespace {

TEST(CameraGradeParams, NeutralGradeIsNeutral) {
  const CameraGrade g = camera_grade_params(project::ColorGrade{}, 0, 0, 0, 0);
  EXPECT_EQ(g, CameraGrade{});
  EXPECT_TRUE(is_neutral(g));
  // Only the last argument differs from the call above, so a seed alone must not make a grade
  // count as active.
  EXPECT_TRUE(is_neutral(camera_grade_params(project::ColorGrade{}, 0, 0, 0, 17)))
      << "the seed does not count";
}

TEST(CameraGradeParams, ValuesAndTheirClamps) {
  struct Row {
    const char* name;
    std::function<void(project::ColorGrade&)> set;
    double lut_mix = 0, grain = 0;
    std::function<float(const CameraGrade&)> get;
    float expected;
  };
  using G = project::ColorGrade;
  // The fourth number of a wheel is its master and adds to each channel: gamma 0.5 + 0.5 = 1 gives
  // the exponent 0.5, -1 gives 2, and sums of 10 and -10 stop at 0.2 and 5. Offsets fit (master -
  // 25) / 50, saturation is divided by 50 and stops at 4, and hue fits (hue - 50) / 100 turns.
  const Row rows[] = {
      {"gamma +1",
       [](G& g) {
         g.gamma = {0.5, 0, 0, 0.5};
       },
       0, 0, [](auto& c) { return c.gamma[0]; }, 0.5f},
      {"gamma -1",
       [](G& g) {
         g.gamma = {0, -1, 0, 0};
       },
       0, 0, [](auto& c) { return c.gamma[1]; }, 2.0f},
      {"gamma 10",
       [](G& g) {
         g.gamma = {0, 0, 10, 0};
       },
       0, 0, [](auto& c) { return c.gamma[2]; }, 0.2f},
      {"gamma -10",
       [](G& g) {
         g.gamma = {0, 0, 0, -10};
       },
       0, 0, [](auto& c) { return c.gamma[0]; }, 5.0f},
      {"offset master 75",
       [](G& g) {
         g.offset = {0, 0, 0, 75};
       },
       0, 0, [](auto& c) { return c.offset[1]; }, 1.0f},
      {"offset master -25",
       [](G& g) {
         g.offset = {0, 0, 0, -25};
       },
       0, 0, [](auto& c) { return c.offset[2]; }, -1.0f},
      {"saturation 100", [](G& g) { g.saturation = 100; }, 0, 0, [](auto& c) { return c.saturation; }, 2.0f},
      {"saturation 0", [](G& g) { g.saturation = 0; }, 0, 0, [](auto& c) { return c.saturation; }, 0.0f},
      {"saturation 250", [](G& g) { g.saturation = 250; }, 0, 0, [](auto& c) { return c.saturation; }, 4.0f},
      {"hue 0", [](G& g) { g.hue = 0; }, 0, 0, [](auto& c) { return c.hue; }, -0.5f},
      {"hue 100", [](G& g) { g.hue = 100; }, 0, 0, [](auto& c) { return c.hue; }, 0.5f},
      {"lift clamped",
       [](G& g) {
         // 0.5 + 0.8 = 1.3, held to 1: the clamp applies to the sum, as neither part exceeds 1 by
         // itself.
         g.lift = {0.5, 0, 0, 0.8};
       },
       0, 0, [](auto& c) { return c.lift[0]; }, 1.0f},
      {"gain 0",
       [](G& g) {
         g.gain = {0, 0, 0, 0};
       },
       0, 0, [](auto& c) { return c.gain[1]; }, 0.0f},
      {"temperature", [](G& g) { g.temperature = 250; }, 0, 0, [](auto& c) { return c.temperature; }, 1.0f},
      {"colour boost", [](G& g) { g.color_boost = -30; }, 0, 0, [](auto& c) { return c.color_boost; }, -0.3f},
      {"mix 1.5", [](G&) {}, 1.5, 0, [](auto& c) { return c.lut_mix; }, 1.0f},
      {"grain -0.2", [](G&) {}, 0, -0.2, [](auto& c) { return c.grain; }, 0.0f},
  };
  // Each row starts from a fresh default grade, so no setting leaks into the next one.
  for (const Row& row : rows) {
    project::ColorGrade grade;
    row.set(grade);
    EXPECT_FLOAT_EQ(row.get(camera_grade_params(grade, row.lut_mix, row.grain, 0, 0)), row.expected)
        << row.name;
  }
}

TEST(CameraGradeParams, GrainSeedOfASourceTime) {
  // 1001 / 33.33 = 30.03, rounded down to frame 30. The third case reaches frame 1000, which wraps
  // to 1000 - 997 = 3.
  EXPECT_EQ(grain_seed_at(1001), 30.0f);
  EXPECT_EQ(grain_seed_at(1000), 29.0f) << "1000 / 33.333333333333336 falls just below 30";
  EXPECT_EQ(grain_seed_at(33334), 3.0f) << "1000 mod 997";
  EXPECT_EQ(grain_seed_at(0), 0.0f);
}

}  // namespace
}  // namespace cw::render
