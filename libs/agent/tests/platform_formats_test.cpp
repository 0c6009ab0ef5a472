/*
 * Checks the table of platform formats, the lookup of a format by text or from a project's
 * settings, and the moving of a title box into the area a platform leaves uncovered. The lookup
 * tests share one helper that takes a null key to mean that nothing should be found. The title
 * cases work out their expected limits from TikTok's covered pixels, so they depend on the figures
 * that the first test pins.
 */
#include "cw/agent/platform_formats.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace cw::agent {
namespace {

// `found` is the format with `key`, or none when `key` is null.
void expect_format(const PlatformFormat* found, const char* key, std::string_view name) {
  if (!key) {
    EXPECT_EQ(found, nullptr) << name;
    return;
  }
  // A failed ASSERT leaves this helper only, and the calling loop goes on to its next case.
  ASSERT_NE(found, nullptr) << name;
  EXPECT_EQ(found->key, key) << name;
}

TEST(PlatformFormats, ValuesAreTheTableWithItsSafeAreaToThreePlaces) {
  // For TikTok, left is 60 / 1080 = 0.0556, written 0.056, and right is 1 - 140 / 1080 = 0.870,
  // written 0.87. The safe area gives the positions of its edges, not the widths of the bands.
  const std::string_view golden[] = {
      R"({"format":"tiktok","label":"TikTok","width":1080.0,"height":1920.0,"aspectRatio":0.5625,)"
      R"("coveredPx":{"top":220.0,"bottom":480.0,"left":60.0,"right":140.0},)"
      R"("safeArea01":{"left":0.056,"top":0.115,"right":0.87,"bottom":0.75}})",
      R"({"format":"reels","label":"Instagram Reels","width":1080.0,"height":1920.0,"aspectRatio":0.5625,)"
      R"("coveredPx":{"top":270.0,"bottom":670.0,"left":65.0,"right":120.0},)"
      R"("safeArea01":{"left":0.06,"top":0.141,"right":0.889,"bottom":0.651}})",
      R"({"format":"shorts","label":"YouTube Shorts","width":1080.0,"height":1920.0,"aspectRatio":0.5625,)"
      R"("coveredPx":{"top":288.0,"bottom":672.0,"left":48.0,"right":192.0},)"
      R"("safeArea01":{"left":0.044,"top":0.15,"right":0.822,"bottom":0.65}})",
  };
  ASSERT_EQ(platform_formats().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(json::to_compact(platform_format_value(platform_formats()[i])), golden[i]);
}

TEST(PlatformFormats, FoundByTrimmedLowerCasedKeyOnly) {
  struct Case {
    std::string_view text;
    const char* key;  // null: none
  };
  // Spaces are trimmed at the ends only, so "tik tok" is not found, and neither is the label
  // "Instagram Reels" in lower case.
  const Case cases[] = {
      {"TIKTOK", "tiktok"}, {" tiktok ", "tiktok"}, {" Shorts", "shorts"}, {"Reels", "reels"},
      {"tik tok", nullptr}, {"", nullptr},          {"tiktoks", nullptr},  {"instagram reels", nullptr},
  };
  for (const Case& c : cases) expect_format(find_platform_format(c.text), c.key, c.text);
}

TEST(PlatformFormats, TheProjectsChoiceIsATextKeyInTheOutputSettings) {
  struct Case {
    const char* name;
    json::Value stored;  // null here: no key at all
    const char* key;
  };
  const Case cases[] = {
      {"absent", json::Value(), nullptr},
      {"Reels", json::Value("Reels"), "reels"},
      {"a number", json::Value(3), nullptr},
      {"unknown", json::Value("square"), nullptr},
      {"a list", json::Value(json::Array{json::Value("tiktok")}), nullptr},
  };
  for (const Case& c : cases) {
    project::Project p;
    if (!c.stored.is_null()) p.config.output.extras.insert("cwFormat", c.stored);
    expect_format(current_platform_format(p), c.key, c.name);
  }
}

TEST(FitTitlePosition, KeepsTheBoxInsideTheUncoveredArea) {
  const PlatformFormat& tiktok = *find_platform_format("tiktok");
  // The sides get a further 0.02 inside the covered bands, giving about 0.0756 and 0.8504; top and
  // bottom get none.
  const double l = 60.0 / 1080 + 0.02;
  const double r = 1 - 140.0 / 1080 - 0.02;
  const double t = 220.0 / 1920;
  const double b = 1 - 480.0 / 1920;
  struct Case {
    const char* name;
    std::string_view align;
    double x, y, width, height;
    double want_x, want_y;
  };
  // `x` is the edge or middle that `align` names, and `y` is the middle of the box's height. A
  // left box 0.3 wide at 0.9 would cross the right limit, so it moves to 0.8504 - 0.3 = 0.5504. A
  // height of 0.7 exceeds the free 0.75 - 0.1146 = 0.6354, so that box is centred at about 0.432
  // wherever it started.
  const Case cases[] = {
      {"left edge moves in", "left", 0, 0.5, 0.3, 0.1, l, 0.5},
      {"left box stays short of the right band", "left", 0.9, 0.5, 0.3, 0.1, r - 0.3, 0.5},
      {"right edge moves in", "right", 1, 0.5, 0.3, 0.1, r, 0.5},
      {"right box keeps its width from the left band", "right", 0, 0.5, 0.3, 0.1, l + 0.3, 0.5},
      {"centre", "center", 0, 0.5, 0.2, 0.1, l + 0.1, 0.5},
      {"unknown align counts as centre", "middle", 1, 0.5, 0.2, 0.1, r - 0.1, 0.5},
      {"inside stays", "left", 0.3, 0.4, 0.2, 0.1, 0.3, 0.4},
      {"too high", "left", 0.3, 0, 0.2, 0.1, 0.3, t + 0.05},
      {"too low", "left", 0.3, 1, 0.2, 0.1, 0.3, b - 0.05},
      {"taller than the area: centred", "left", 0.3, 0.2, 0.2, 0.7, 0.3, (t + b) / 2},
      {"taller, from below", "left", 0.3, 0.95, 0.2, 0.7, 0.3, (t + b) / 2},
      {"over-wide left lands at L", "left", 0.5, 0.5, 2, 0.1, l, 0.5},
      {"over-wide right lands at R", "right", 0.5, 0.5, 2, 0.1, r, 0.5},
      {"over-wide centre lands in the middle", "center", 0, 0.5, 2, 0.1, (l + r) / 2, 0.5},
  };
  for (const Case& c : cases) {
    auto [x, y] = fit_title_position(tiktok, c.align, c.x, c.y, c.width, c.height);
    // The tolerance allows for rounding in the last digits, as both sides are computed in floating
    // point.
    EXPECT_NEAR(x, c.want_x, 1e-12) << c.name;
    EXPECT_NEAR(y, c.want_y, 1e-12) << c.name;
  }
  // The figures as a person reads them.
  EXPECT_NEAR(fit_title_position(tiktok, "left", 0, 0.5, 0.3, 0.1).first, 0.0756, 1e-4);
  EXPECT_NEAR(fit_title_position(tiktok, "right", 1, 0.5, 0.3, 0.1).first, 0.8504, 1e-4);
}

}  // namespace
}  // namespace cw::agent
