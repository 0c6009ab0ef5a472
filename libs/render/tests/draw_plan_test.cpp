// Where the compositor draws each quad: pieces cut to what can change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "../src/gpu/draw_plan.hpp"

namespace cw::render::detail {
namespace {

constexpr std::uint32_t kW = 400, kH = 300;

QuadDraw quad(DrawMode mode, Vec4f dst) {
  QuadDraw d;
  d.params.out_size = {static_cast<float>(kW), static_cast<float>(kH)};
  d.params.mode = static_cast<std::uint32_t>(mode);
  d.params.dst = dst;
  return d;
}

QuadDraw backdrop() {
  QuadDraw d = quad(DrawMode::Solid, {0, 0, kW, kH});
  d.params.color = {0.2f, 0.3f, 0.4f, 1};
  return d;
}

std::vector<PlannedDraw> pieces_of(const std::vector<PlannedDraw>& plan, std::uint32_t draw) {
  std::vector<PlannedDraw> out;
  std::copy_if(plan.begin(), plan.end(), std::back_inserter(out),
               [&](const PlannedDraw& p) { return p.draw == draw; });
  return out;
}

PixelRect hull(const std::vector<PlannedDraw>& pieces) {
  PixelRect h{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const PlannedDraw& p : pieces)
    h = {std::min(h.x0, p.scissor.x0), std::min(h.y0, p.scissor.y0), std::max(h.x1, p.scissor.x1),
         std::max(h.y1, p.scissor.y1)};
  return h;
}

std::int64_t area(const std::vector<PlannedDraw>& pieces) {
  std::int64_t a = 0;
  for (const PlannedDraw& p : pieces) a += p.scissor.area();
  return a;
}

bool overlaps(const PixelRect& a, const PixelRect& b) {
  return std::max(a.x0, b.x0) < std::min(a.x1, b.x1) && std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
}

// Every plan: pieces inside the target, in drawing order, and never two of
// one draw over the same pixel (that pixel would be blended twice).
void expect_sound(const std::vector<PlannedDraw>& plan) {
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const PixelRect& r = plan[i].scissor;
    EXPECT_FALSE(r.empty());
    EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= static_cast<std::int32_t>(kW) &&
                r.y1 <= static_cast<std::int32_t>(kH));
    if (i > 0) {
      EXPECT_LE(plan[i - 1].draw, plan[i].draw);
    }
    for (std::size_t j = i + 1; j < plan.size() && plan[j].draw == plan[i].draw; ++j)
      EXPECT_FALSE(overlaps(r, plan[j].scissor)) << "pieces " << i << " and " << j;
  }
}

TEST(DrawPlan, ShadowIsCutToItsBlurAndOffset) {
  QuadDraw shadow = quad(DrawMode::Shadow, {100, 100, 200, 100});
  shadow.params.blur = 10;
  shadow.params.grad_start = {0, 12};
  shadow.params.alpha = 0.5f;
  std::vector<QuadDraw> draws{backdrop(), shadow};
  const auto plan = plan_draws(draws, kW, kH);
  expect_sound(plan);
  // The quad is padded by 3 × 10 + 12 + 1 = 43; the shadow's alpha is 0
  // past 10 from the offset body (a margin of two pixels kept).
  EXPECT_EQ(hull(pieces_of(plan, 1)), (PixelRect{88, 100, 312, 224}));

  // A directional shadow fades out 6 pixels from the caster.
  draws[1].params.extra = {6, 0, 0, 0};
  EXPECT_EQ(hull(pieces_of(plan_draws(draws, kW, kH), 1)), (PixelRect{92, 100, 308, 208}));
}

TEST(DrawPlan, OpaqueLayersHideWhatIsUnder) {
  QuadDraw screen = quad(DrawMode::Texture, {40, 30, 320, 240});
  screen.params.radius = 8;
  std::vector<QuadDraw> draws{backdrop(), screen};
  auto plan = plan_draws(draws, kW, kH);
  expect_sound(plan);
  const auto under = pieces_of(plan, 0);
  // The rounded rectangle covers whole pixels inside its corners' arcs:
  // 8 (1 − 1/√2) + 0.5 in, and a pixel and a half kept clear.
  const PixelRect inside{44, 34, 356, 266};
  for (const PlannedDraw& p : under) EXPECT_FALSE(overlaps(p.scissor, inside));
  EXPECT_EQ(area(under) + inside.area(), std::int64_t{kW} * kH);
  EXPECT_FALSE(under.front().blend) << "the first draw lands on the cleared target";

  const auto over = pieces_of(plan, 1);
  ASSERT_EQ(over.size(), 1u);
  EXPECT_EQ(over[0].scissor, (PixelRect{38, 28, 362, 272}));
  EXPECT_TRUE(over[0].blend);

  // Not quite opaque: nothing is hidden, and every piece blends.
  draws[1].params.alpha = 0.99f;
  plan = plan_draws(draws, kW, kH);
  EXPECT_EQ(area(pieces_of(plan, 0)), std::int64_t{kW} * kH);
}

TEST(DrawPlan, LargePicturesAreDrawnUnblendedWhereTheyCoverWhole) {
  constexpr std::uint32_t w = 1280, h = 720;
  QuadDraw base = backdrop();
  base.params.dst = {0, 0, w, h};
  QuadDraw screen = quad(DrawMode::Texture, {100, 60, 1080, 600});
  screen.params.radius = 12;
  std::vector<QuadDraw> draws{base, screen};
  // Covered whole: 12 (1 − 1/√2) + 0.5 in, and a pixel and a half clear.
  const PixelRect inside{106, 66, 1174, 654};
  const auto over = pieces_of(plan_draws(draws, w, h), 1);
  std::int64_t drawn = 0;
  for (const PlannedDraw& p : over) {
    const bool in = p.scissor == inside;
    EXPECT_EQ(p.blend, !in) << "alpha is exactly 1 only where the rectangle covers whole pixels";
    EXPECT_EQ((p.variant.features & feature::inside) != 0, in);
    if (!in) {
      EXPECT_FALSE(overlaps(p.scissor, inside));
    }
    drawn += p.scissor.area();
  }
  EXPECT_EQ(drawn, (PixelRect{98, 58, 1182, 662}).area()) << "the strips and the inside tile the quad";

  draws[1].params.alpha = 0.99f;
  for (const PlannedDraw& p : pieces_of(plan_draws(draws, w, h), 1)) EXPECT_TRUE(p.blend);
}

TEST(DrawPlan, HighlightLooksAtItsHolesOnlyNearThem) {
  QuadDraw highlight = quad(DrawMode::Highlight, {0, 0, kW, kH});
  highlight.params.color = {0, 0, 0, 0.5f};
  highlight.params.stop_count = 2;
  highlight.params.stops[0] = {100, 50, 100, 80};
  highlight.params.stops[1] = {180.5f, 100, 100, 100.5f};
  std::vector<QuadDraw> draws{backdrop(), highlight};
  const auto plan = plan_draws(draws, kW, kH);
  expect_sound(plan);
  // Each hole grown by half a pixel, and a margin of two.
  const PixelRect near[] = {{97, 47, 203, 133}, {178, 97, 283, 203}};
  std::int64_t drawn = 0;
  for (const PlannedDraw& p : pieces_of(plan, 1)) {
    const bool close = overlaps(p.scissor, near[0]) || overlaps(p.scissor, near[1]);
    EXPECT_EQ(p.variant.count, close ? 2u : 0u);
    drawn += p.scissor.area();
  }
  EXPECT_EQ(drawn, std::int64_t{kW} * kH) << "the pieces tile the target";
}

TEST(DrawPlan, HighlightSkipsTheInsidesOfLargeHoles) {
  QuadDraw highlight = quad(DrawMode::Highlight, {10, 10, 380, 280});
  highlight.params.radius = 6;
  highlight.params.color = {0, 0, 0, 0.5f};
  highlight.params.stop_count = 3;
  highlight.params.stops[0] = {20, 20, 200.5f, 180};
  highlight.params.stops[1] = {140, 120, 240, 160.5f};  // overlaps the first
  highlight.params.stops[2] = {300, 30, 40, 40};        // too small to skip
  std::vector<QuadDraw> draws{backdrop(), highlight};
  auto plan = plan_draws(draws, kW, kH);
  expect_sound(plan);
  // A pixel and a half in from each hole's edges: there the fragment is 0.
  const PixelRect insides[] = {{21, 21, 219, 199}, {141, 121, 379, 279}};
  const PixelRect reach{8, 8, 392, 292};  // the quad and a margin of two
  std::int64_t drawn = 0;
  for (const PlannedDraw& p : pieces_of(plan, 1)) {
    for (const PixelRect& in : insides) EXPECT_FALSE(overlaps(p.scissor, in));
    EXPECT_TRUE(p.scissor.x0 >= reach.x0 && p.scissor.y0 >= reach.y0 && p.scissor.x1 <= reach.x1 &&
                p.scissor.y1 <= reach.y1);
    drawn += p.scissor.area();
  }
  // Around an inside, the hole's edge is drawn looking at every hole.
  for (auto [x, y] : {std::pair{20, 100}, {219, 100}, {100, 20}, {100, 199}, {379, 200}, {200, 279}}) {
    const auto holding = std::find_if(plan.begin(), plan.end(), [&](const PlannedDraw& p) {
      return p.draw == 1 && overlaps(p.scissor, PixelRect{x, y, x + 1, y + 1});
    });
    ASSERT_NE(holding, plan.end()) << x << ", " << y;
    EXPECT_EQ(holding->variant.count, 3u) << x << ", " << y;
  }
  const std::int64_t both = (PixelRect{141, 121, 219, 199}).area();
  EXPECT_EQ(drawn, reach.area() - insides[0].area() - insides[1].area() + both)
      << "the rest of the quad is drawn";

  // Holes off the target: drawn whole, looking at none.
  QuadDraw off = highlight;
  off.params.stops[0] = {-300, 20, 200, 180};
  off.params.stops[1] = {500, -400, 40, 40};
  off.params.stop_count = 2;
  for (const PlannedDraw& p : pieces_of(plan_draws(std::vector<QuadDraw>{backdrop(), off}, kW, kH), 1))
    EXPECT_EQ(p.variant.count, 0u);

  // What may not give 0 there is drawn whole: a colour that is not a number.
  draws[1].params.color[3] = std::nanf("");
  plan = plan_draws(draws, kW, kH);
  EXPECT_EQ(area(pieces_of(plan, 1)), reach.area());
}

// The shader's distance to a rounded rectangle at a pixel's centre.
double rounded_distance(const Params& p, std::int32_t x, std::int32_t y) {
  const double hw = p.dst[2] / 2.0, hh = p.dst[3] / 2.0;
  const double rr = std::min({double{p.radius}, hw, hh});
  const double ex = std::abs(x + 0.5 - (p.dst[0] + hw)) - hw + rr;
  const double ey = std::abs(y + 0.5 - (p.dst[1] + hh)) - hh + rr;
  return std::hypot(std::max(ex, 0.0), std::max(ey, 0.0)) + std::min(std::max(ex, ey), 0.0) - rr;
}

TEST(DrawPlan, LargeCornersAreLeftOutWhereTheyCoverNothing) {
  constexpr std::uint32_t w = 1280, h = 720;
  QuadDraw base = backdrop();
  base.params.dst = {0, 0, w, h};
  // A graded round camera, partly off the target, and a plain pill.
  QuadDraw camera = quad(DrawMode::Texture, {900.5f, 300.25f, 480, 480});
  camera.params.radius = 240;
  camera.params.grade = 1;
  QuadDraw pill = quad(DrawMode::Solid, {60, 60, 1100, 600.5f});
  pill.params.radius = 400;
  pill.params.color = {0.3f, 0.6f, 0.9f, 0.7f};
  for (const QuadDraw& shape : {camera, pill}) {
    std::vector<QuadDraw> draws{base, shape};
    const auto plan = plan_draws(draws, w, h);
    const auto pieces = pieces_of(plan, 1);
    ASSERT_GT(pieces.size(), 1u);
    for (std::size_t i = 0; i < pieces.size(); ++i)
      for (std::size_t j = i + 1; j < pieces.size(); ++j)
        EXPECT_FALSE(overlaps(pieces[i].scissor, pieces[j].scissor));
    // Every pixel of the quad left out is clear of the shape by more than
    // half a pixel, with a pixel to spare.
    const PixelRect around = hull(pieces);
    std::int64_t left_out = 0;
    for (std::int32_t y = around.y0; y < around.y1; ++y)
      for (std::int32_t x = around.x0; x < around.x1; ++x) {
        const PixelRect px{x, y, x + 1, y + 1};
        if (std::any_of(pieces.begin(), pieces.end(),
                        [&](const PlannedDraw& p) { return overlaps(p.scissor, px); }))
          continue;
        ++left_out;
        ASSERT_GE(rounded_distance(shape.params, x, y), 1.5) << x << ", " << y;
      }
    EXPECT_GT(left_out * (shape.params.grade == 1 ? 4 : 1), 32768) << "worth its pieces";
  }

  // A plain picture of that camera's size: its corners are not worth the pieces.
  camera.params.grade = 0;
  camera.params.dst = {700, 200, 480, 480};
  auto whole = [&](const QuadDraw& shape) {
    const auto pieces = pieces_of(plan_draws(std::vector<QuadDraw>{base, shape}, w, h), 1);
    return area(pieces) == hull(pieces).area();
  };
  EXPECT_TRUE(whole(camera));
  // Nor is a colour that is not a number left out.
  pill.params.color[0] = std::nanf("");
  EXPECT_TRUE(whole(pill));
}

TEST(DrawPlan, UnusualQuadsAreDrawnWhole) {
  QuadDraw nan = quad(DrawMode::Solid, {10, 10, std::nanf(""), 50});
  QuadDraw far = quad(DrawMode::Texture, {-1e9f, 0, 2e9f, kH});
  QuadDraw rotated = quad(DrawMode::Sprite, {100, 100, 40, 40});
  rotated.params.rotation = 0.785398f;
  rotated.params.pivot = {120, 120};
  std::vector<QuadDraw> draws{backdrop(), nan, far, rotated};
  const auto plan = plan_draws(draws, kW, kH);
  expect_sound(plan);
  const PixelRect target{0, 0, kW, kH};
  EXPECT_EQ(hull(pieces_of(plan, 1)), target);
  EXPECT_EQ(hull(pieces_of(plan, 2)), target);
  EXPECT_EQ(area(pieces_of(plan, 0)), target.area()) << "neither hides the backdrop";
  // A square turned 45° about its centre reaches 20 √2 from it.
  EXPECT_EQ(hull(pieces_of(plan, 3)), (PixelRect{89, 89, 151, 151}));

  // Off the target: no draw at all.
  std::vector<QuadDraw> gone{quad(DrawMode::Solid, {500, 10, 20, 20})};
  EXPECT_TRUE(plan_draws(gone, kW, kH).empty());
}

}  // namespace
}  // namespace cw::render::detail
