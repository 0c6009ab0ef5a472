// The draw list as a pure function of the frame and the held frame.
#include <gtest/gtest.h>

#include "cw/render/gpu/compositor.hpp"

namespace cw::render {
namespace {

// Only the size is filled in: the draw list needs a texture's dimensions and identity, so these
// tests run without a device.
TextureRef texture(std::uint32_t w, std::uint32_t h) {
  auto t = std::make_shared<GpuTexture>();
  t->width = w;
  t->height = h;
  return t;
}

// The 1920 by 1080 default is what the expected rectangles and crops below are worked out from.
ComposedFrame frame_of(std::vector<DrawLayer> layers = {}, std::uint32_t w = 1920, std::uint32_t h = 1080) {
  ComposedFrame f;
  f.width = w;
  f.height = h;
  f.layers = std::move(layers);
  return f;
}

TEST(DrawList, DefaultsOfEveryDraw) {
  ComposedFrame f = frame_of();
  f.backdrop.value = Backdrop::Color{{0.1f, 0.2f, 0.3f, 0.4f}};
  auto draws = build_draw_list(f);
  ASSERT_EQ(draws.size(), 1u);
  // Starts from the default Params and sets just the three fields a plain colour backdrop changes,
  // so the comparison also catches a draw that touches any other field.
  Params expected;
  expected.out_size = {1920, 1080};
  expected.dst = {0, 0, 1920, 1080};
  expected.color = {0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_EQ(draws[0].params, expected);
  EXPECT_FALSE(draws[0].texture);
  EXPECT_FALSE(draws[0].lut);
  // The defaults the shader relies on.
  EXPECT_EQ(expected.uv, (Vec4f{0, 0, 1, 1}));
  EXPECT_EQ(expected.grad_end, (Vec2f{1, 1}));
  EXPECT_EQ(expected.grade_a, (Vec4f{0, 0, 1, 0.435f}));
  EXPECT_EQ(expected.grade_b, (Vec4f{0, 0, 0, 1}));
  EXPECT_EQ(expected.grade_d, (Vec4f{2, 0, 0, 0}));
  EXPECT_EQ(expected.grade_gamma, (Vec4f{1, 1, 1, 1}));
  EXPECT_EQ(expected.alpha, 1.0f);
  EXPECT_TRUE(build_draw_list(frame_of()).empty()) << "no backdrop, no layers: no draws";
}

// The results agree with rounding one size up to the alignment: 384 is already a multiple of 64
// and of 16, while the next multiple of 256 is 512. Both products come to 256 draws in a batch.
TEST(DrawList, UniformStrideFollowsTheAlignment) {
  EXPECT_EQ(uniform_stride(256), 512u);
  EXPECT_EQ(uniform_stride(256) * draws_per_batch, 131072u);
  EXPECT_EQ(uniform_stride(64), 384u);
  EXPECT_EQ(uniform_stride(64) * draws_per_batch, 98304u);
  EXPECT_EQ(uniform_stride(16), 384u);
}

TEST(DrawList, Backdrops) {
  ComposedFrame f = frame_of();
  f.backdrop.value = Backdrop::Image{texture(1000, 1000)};
  auto draws = build_draw_list(f);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].params.mode, 1u);
  // The square image covers the wide frame, so its full width shows and 1080 / 1920 = 0.5625 of
  // its height. The rest is cropped evenly: (1 - 0.5625) / 2 = 0.21875 at the top, ending at
  // 0.78125. The last two numbers of uv are the far edges, not a size.
  EXPECT_EQ(draws[0].params.uv, (Vec4f{0, 0.21875f, 1, 0.78125f}));

  Backdrop::Gradient g{{}, {0.1f, 0.2f}, {0.8f, 0.9f}};
  // Ten stops go in and eight come out; the surplus is dropped from the end, so stop 7 is still
  // the eighth one given, with red 0.7 and position 7 / 9.
  for (int i = 0; i < 10; ++i) g.stops.push_back({{i / 10.0f, 0.5f, 0.25f, 0.3f}, i / 9.0f});
  f.backdrop.value = g;
  draws = build_draw_list(f);
  ASSERT_EQ(draws.size(), 1u);
  const Params& p = draws[0].params;
  EXPECT_EQ(p.mode, 2u);
  EXPECT_EQ(p.stop_count, 8u);
  EXPECT_EQ(p.grad_start, (Vec2f{0.1f, 0.2f}));
  EXPECT_EQ(p.grad_end, (Vec2f{0.8f, 0.9f}));
  EXPECT_EQ(p.stops[7], (Vec4f{0.7f, 0.5f, 0.25f, 7 / 9.0f})) << "alpha gives way to the position";
}

// One layer of each kind below goes into a single frame, and the draws must come out in layer
// order. The indexes used further down are therefore fixed: screen 0 to 3, ring 4, bitmaps 5 to 8,
// masks 9 and 10, sprite 11. A kind that emits one draw more or less shifts all that follow.
TEST(DrawList, LayerKinds) {
  LayerShadow shadow{{0.1f, 0.1f, 0.1f, 0.5f}, {3, 4}, 0.2f, 0.6f, -2};
  DrawLayer::Screen screen{
      shadow, 4.0f, {1, 0, 0, 1}, texture(100, 50), {0.1, 0.2, 0.5, 0.6}, {10, 20, 300, 200}, 3};
  DrawLayer::ClickRing click{{1, 1, 0, 1}, {1, 0, 0, 1}, {100, 100}, 20, 3};
  // The blur of 0.25 sits exactly on the threshold and must count as none; the copy below, at 0.3,
  // is just past it.
  DrawLayer::Bitmap sharp{shadow, texture(10, 10), {}, {0, 0, 40, 20}, 2, 0.5f, 0.25f};
  DrawLayer::Bitmap soft = sharp;
  soft.blur = 0.3f;
  // Nine rectangles, one more than the draw can carry, so the expected count is 8.
  DrawLayer::Mask highlight{
      5, MaskKind{MaskKind::Highlight{0.4f, {0, 0, 100, 100}, std::vector<Rect>(9, {1, 2, 3, 4})}}};
  DrawLayer::Mask blur{
      2, MaskKind{MaskKind::Blur{
             8, 1.5f, {}, {0.1, 0.2, 0.3, 0.4}, {5, 5, 50, 50}, {0, 1, 0, 1}, texture(200, 100)}}};
  DrawLayer::Sprite sprite{texture(32, 32), {5, 6, 32, 32}, {7, 8}, 0.5f, 0.7f};
  auto draws = build_draw_list(frame_of({{screen}, {click}, {sharp}, {soft}, {highlight}, {blur}, {sprite}}));
  // Stops the test before the fixed indexes below could reach past the end of the list.
  ASSERT_EQ(draws.size(), 4u + 1 + 2 + 2 + 1 + 1 + 1);

  // Screen: shadow, picture, inset border, picture inside it.
  EXPECT_EQ(draws[0].params.mode, 3u);
  EXPECT_EQ(draws[0].params.blur, 0.5f) << "blur of at least half a pixel";
  EXPECT_EQ(draws[0].params.grad_start, (Vec2f{3, 4}));
  EXPECT_EQ(draws[0].params.alpha, 0.6f);
  EXPECT_EQ(draws[0].params.extra[0], 0.0f) << "a negative falloff is none";
  EXPECT_EQ(draws[1].params.mode, 1u);
  // The crop is given as position and size but passed on as edges: 0.1 + 0.5 = 0.6 and 0.2 + 0.6 =
  // 0.8.
  EXPECT_EQ(draws[1].params.uv, (Vec4f{0.1f, 0.2f, 0.6f, 0.8f}));
  EXPECT_EQ(draws[2].params.mode, 0u);
  EXPECT_EQ(draws[2].params.color, (Vec4f{1, 0, 0, 1}));
  // The border of 4 moves each side inward: 10 + 4 = 14, 20 + 4 = 24, 300 - 8 = 292 and 200 - 8 =
  // 192. The corner radius shrinks with it, and 3 - 4 is held at 0.
  EXPECT_EQ(draws[3].params.dst, (Vec4f{14, 24, 292, 192}));
  EXPECT_EQ(draws[3].params.radius, 0.0f);
  EXPECT_EQ(draws[3].texture, screen.texture);

  // Click ring: the square around its centre.
  EXPECT_EQ(draws[4].params.mode, 7u);
  // The square reaches 25 pixels from the centre at 100, which leaves 5 beyond the ring's radius
  // of 20.
  EXPECT_EQ(draws[4].params.dst, (Vec4f{75, 75, 50, 50}));
  EXPECT_EQ(draws[4].params.stops[0], (Vec4f{1, 0, 0, 1}));
  EXPECT_EQ(draws[4].params.extra, (Vec4f{20, 3, 0, 0}));

  // Bitmaps: the shadow takes the layer's opacity; blur past 0.25 only.
  EXPECT_FLOAT_EQ(draws[5].params.alpha, 0.3f);
  EXPECT_EQ(draws[6].params.mode, 8u);
  EXPECT_EQ(draws[6].params.extra, (Vec4f{0, 0, 0, 0}));
  // The blur is divided by the size of the drawn rectangle, 40 by 20, and not by that of the 10 by
  // 10 texture.
  EXPECT_EQ(draws[8].params.extra, (Vec4f{0.3f / 40, 0.3f / 20, 0, 0}));

  // Masks.
  EXPECT_EQ(draws[9].params.mode, 6u);
  EXPECT_EQ(draws[9].params.stop_count, 8u);
  EXPECT_EQ(draws[9].params.color, (Vec4f{0, 0, 0, 0.4f}));
  EXPECT_EQ(draws[9].params.radius, 5.0f);
  EXPECT_EQ(draws[10].params.mode, 5u);
  EXPECT_EQ(draws[10].params.grad_start, (Vec2f{0.1f, 0.2f}));
  EXPECT_EQ(draws[10].params.grad_end, (Vec2f{0.1f + 0.3f, 0.2f + 0.4f}));
  // Here the radius of 8 is divided by the texture's size, 200 by 100, unlike the bitmap's blur.
  EXPECT_EQ(draws[10].params.extra, (Vec4f{8.0f / 200, 8.0f / 100, 1, 0}));

  EXPECT_EQ(draws[11].params.mode, 4u);
  EXPECT_EQ(draws[11].params.pivot, (Vec2f{7, 8}));
  EXPECT_EQ(draws[11].params.rotation, 0.5f);
  EXPECT_EQ(draws[11].params.alpha, 0.7f);
}

TEST(DrawList, CameraGrade) {
  auto lut = std::make_shared<LutTexture>();
  lut->size = 33;
  DrawLayer::Camera camera{std::nullopt, CameraGrade{}, texture(640, 480), {}, {0, 0, 100, 100}, lut,
                           50,           true};
  camera.grade->grain_seed = 12;  // the seed alone does not make a grade
  auto draws = build_draw_list(frame_of({{camera}}));
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].params.grade, 0u);
  EXPECT_EQ(draws[0].params.mirror, 1u);
  EXPECT_FALSE(draws[0].lut) << "neutral: no table even when one is attached";
  // The seed is not passed on either: a neutral grade leaves the defaults in place. Mirroring does
  // not depend on the grade.
  EXPECT_EQ(draws[0].params.grade_d, (Vec4f{2, 0, 0, 0}));

  camera.grade->saturation = 1.5f;
  camera.grade->hue = 0.1f;
  camera.grade->lut_mix = 0.5f;
  draws = build_draw_list(frame_of({{camera}}));
  const Params& p = draws[0].params;
  EXPECT_EQ(p.grade, 1u);
  EXPECT_EQ(draws[0].lut, lut);
  EXPECT_EQ(p.grade_b, (Vec4f{0, 0, 0, 1.5f}));
  EXPECT_EQ(p.grade_c, (Vec4f{0.1f, 0.5f, 0, 0}));
  // With a grade active this holds the table's size, the width and height of one texel of the 640
  // by 480 picture, and the grain seed.
  EXPECT_EQ(p.grade_d, (Vec4f{33, 1.0f / 640, 1.0f / 480, 12}));
}

// The held frame may be drawn only if the transition comes from a previous clip, the keys agree
// and the sizes match. Otherwise black takes its place, so a stale or stretched frame is never
// shown.
TEST(DrawList, Transitions) {
  const TextureRef held = texture(1920, 1080);
  const TextureRef small = texture(640, 360);
  struct Row {
    const char* name;
    TransitionKind kind;
    bool from_previous;
    float progress;
    TextureRef held;
    // The key of the held frame; each request below asks for 7, so an 8 makes the held frame a
    // stranger.
    std::uint64_t key;
    // Expected draws: mode and alpha each (8 = held frame, 0 = black).
    std::vector<std::pair<std::uint32_t, float>> draws;
  };
  // Crossfade and blur fade the old picture out with 1 - progress, so 0.25 gives 0.75. Fade-black
  // has two halves: at 0.25 the held frame is drawn in full under black of 2 * 0.25 = 0.5, and at
  // 0.75 black alone remains at 2 * (1 - 0.75) = 0.5. With nothing held, the first half is solid
  // black. Progress 1.5 counts as 1, and the draw is still emitted with alpha 0.
  const Row rows[] = {
      {"crossfade from held", TransitionKind::Crossfade, true, 0.25f, held, 7, {{8, 0.75f}}},
      {"crossfade, other key", TransitionKind::Crossfade, true, 0.25f, held, 8, {{0, 0.75f}}},
      {"crossfade, other size", TransitionKind::Crossfade, true, 0.25f, small, 7, {{0, 0.75f}}},
      {"crossfade into clip 0", TransitionKind::Crossfade, false, 0.25f, held, 7, {{0, 0.75f}}},
      {"fade-black first half", TransitionKind::FadeBlack, true, 0.25f, held, 7, {{8, 1}, {0, 0.5f}}},
      {"fade-black first half, none held", TransitionKind::FadeBlack, true, 0.25f, nullptr, 7, {{0, 1}}},
      {"fade-black second half", TransitionKind::FadeBlack, true, 0.75f, held, 7, {{0, 0.5f}}},
      {"fade-black into clip 0", TransitionKind::FadeBlack, false, 0.25f, held, 7, {{0, 0.75f}}},
      {"blur from held", TransitionKind::Blur, true, 0.5f, held, 7, {{8, 0.5f}}},
      {"blur, none held", TransitionKind::Blur, true, 0.5f, nullptr, 7, {{0, 0.5f}}},
      {"progress clamped", TransitionKind::Crossfade, true, 1.5f, held, 7, {{8, 0}}},
  };
  for (const Row& row : rows) {
    ComposedFrame f = frame_of();
    f.transition = TransitionRequest{row.from_previous, 7, row.progress, row.kind};
    auto draws = build_draw_list(f, {row.held, row.key});
    ASSERT_EQ(draws.size(), row.draws.size()) << row.name;
    for (std::size_t i = 0; i < draws.size(); ++i) {
      EXPECT_EQ(draws[i].params.mode, row.draws[i].first) << row.name;
      EXPECT_FLOAT_EQ(draws[i].params.alpha, row.draws[i].second) << row.name;
      EXPECT_EQ(draws[i].params.dst, (Vec4f{0, 0, 1920, 1080})) << row.name;
      if (row.draws[i].first == 8) {
        EXPECT_EQ(draws[i].texture, row.held) << row.name;
      } else {
        EXPECT_EQ(draws[i].params.color, (Vec4f{0, 0, 0, 1})) << row.name;
      }
    }
  }
  // The blur's radius: 1080 × 0.5 × 0.04 = 21.6 pixels.
  ComposedFrame f = frame_of();
  f.transition = TransitionRequest{true, 7, 0.5f, TransitionKind::Blur};
  auto draws = build_draw_list(f, {held, 7});
  // The radius is stored as a fraction of each side, 21.6 / 1920 = 0.01125 across and 21.6 / 1080
  // = 0.02 down, so the blur is equally wide in pixels on both axes.
  EXPECT_FLOAT_EQ(draws[0].params.extra[0] * 1920, 21.6f);
  EXPECT_FLOAT_EQ(draws[0].params.extra[1] * 1080, 21.6f);
}

TEST(DrawList, TransitionKindFromText) {
  EXPECT_EQ(transition_kind_from_text("fade-black"), TransitionKind::FadeBlack);
  EXPECT_EQ(transition_kind_from_text("blur"), TransitionKind::Blur);
  // Matching is exact and case-sensitive; unknown or empty text falls back to a crossfade instead
  // of failing.
  for (const char* text : {"crossfade", "Blur", "fade", ""})
    EXPECT_EQ(transition_kind_from_text(text), TransitionKind::Crossfade) << text;
}

}  // namespace
}  // namespace cw::render
