/*
 * Exercises the small lookups that turn stored settings into usable values: narration language,
 * named gradients, the camera's color grade and the cutout's aspect ratio. Each takes what is
 * stored and decides whether it counts, falling back on nothing, a neutral value or another
 * setting.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "cw/project/config.hpp"

namespace cw::project {
namespace {

TEST(ConfigHelpers, NarrationLanguage) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<std::string> language;
  };
  // Surrounding white space is trimmed first; then two or three lowercase ASCII letters are
  // required. "en" gives no language even though it has the right form. The last case takes three
  // bytes in UTF-8, so its length alone would pass and the test of the letters has to refuse it.
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {" de ", "de"},         {"\tfr\n", "fr"},   {"en", std::nullopt},
      {" en ", std::nullopt},       {"DE", std::nullopt},   {"deu", "deu"},     {"pt-br", std::nullopt},
      {"d", std::nullopt},          {"germ", std::nullopt}, {"", std::nullopt}, {"d e", std::nullopt},
      {"\u00e9s", std::nullopt},
  };
  for (const auto& c : cases) {
    AudioConfig audio;
    audio.cw_narration_language = c.stored;
    EXPECT_EQ(AudioConfig::narration_language(audio), c.language) << c.stored.value_or("<none>");
  }
}

TEST(ConfigHelpers, GradientPresets) {
  auto indigo = gradient_preset("Indigo");
  ASSERT_TRUE(indigo);
  EXPECT_EQ(*indigo, (Gradient{{0, 0}, {1, 1}, {{"#4776e6", 0}, {"#8e54e9", 1}}}));
  // The default gradient is this preset, so changing one without the other fails here.
  EXPECT_EQ(*indigo, Gradient{});
  auto mint = gradient_preset("Mint Peach");
  ASSERT_TRUE(mint);
  EXPECT_EQ(*mint, (Gradient{{0, 0}, {1, 1}, {{"#86d3bf", 0}, {"#f3d0a6", 0.55}, {"#ee8e85", 1}}}));
  // Names must match exactly: letter case and a leading space both matter.
  for (const char* name : {"indigo", "Mint peach", " Indigo", "", "Sunset"})
    EXPECT_FALSE(gradient_preset(name)) << name;
}

TEST(ConfigHelpers, ColorGradeOfACameraAndTheNeutralGrade) {
  CameraConfig camera;
  ColorGrade neutral = CameraConfig::color_grade(camera);
  EXPECT_TRUE(ColorGrade::is_default(neutral));
  EXPECT_FALSE(camera.cw_color_grade);  // asking does not store a grade

  ColorGrade warm;
  warm.temperature = 20;
  camera.cw_color_grade = warm;
  EXPECT_EQ(CameraConfig::color_grade(camera), warm);

  struct Change {
    const char* what;
    void (*apply)(ColorGrade&);
    bool neutral;
  };
  // The grade is compared by number, so -0.0 equals 0 and stays neutral, while NaN equals nothing
  // and counts as a change. An unknown key also makes a grade count as changed, even with all its
  // numbers neutral.
  const Change changes[] = {
      {"saturation 51", [](ColorGrade& g) { g.saturation = 51; }, false},
      {"an unknown key", [](ColorGrade& g) { g.extras.insert("note", json::Value(1)); }, false},
      {"lift master -0", [](ColorGrade& g) { g.lift[3] = -0.0; }, true},
      {"gain master NaN", [](ColorGrade& g) { g.gain[3] = std::numeric_limits<double>::quiet_NaN(); }, false},
      {"hue NaN", [](ColorGrade& g) { g.hue = std::numeric_limits<double>::quiet_NaN(); }, false},
      {"offset red 0.1", [](ColorGrade& g) { g.offset[0] = 0.1; }, false},
  };
  for (const auto& c : changes) {
    ColorGrade g;
    c.apply(g);
    EXPECT_EQ(ColorGrade::is_default(g), c.neutral) << c.what;
  }
}

TEST(ConfigHelpers, CutoutAspectRatioFallsBackOnTheOverlay) {
  LayoutConfig layout;
  layout.camera_overlay.overlay_camera_aspect_ratio = 1.5;
  EXPECT_EQ(LayoutConfig::cutout_aspect_ratio(layout), 1.5);
  // The cutout's own ratio is used only when it is above 0. NaN fails that comparison too and so
  // falls back on the overlay's 1.5.
  for (double own : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    layout.cutout_camera.cutout_camera_aspect_ratio = own;
    EXPECT_EQ(LayoutConfig::cutout_aspect_ratio(layout), 1.5) << own;
  }
  layout.cutout_camera.cutout_camera_aspect_ratio = 0.75;
  EXPECT_EQ(LayoutConfig::cutout_aspect_ratio(layout), 0.75);
}

}  // namespace
}  // namespace cw::project
