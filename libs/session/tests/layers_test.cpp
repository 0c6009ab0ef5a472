/*
 * Checks the functions that turn one moment of a project into draw layers: masks, backdrop
 * effects, cursor, click rings, camera, titles, overlays, captions and shortcut labels. The tests
 * fill small structs by hand, call a function and compare rectangles, crops, times and opacities
 * with numbers worked out in advance. The mask tests share two helpers whose sizes and times fix
 * those numbers, so a change to a helper shifts them. The face window test carries one tracker
 * from call to call, so the order of its calls is part of what is checked. The last test writes
 * transcripts to a temporary folder and has a session's captions built from them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cw/session/layers.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/session/media_cache.hpp"
#include "cw/testing/files.hpp"
#include "cw/session/session.hpp"

namespace cw::session {
namespace {

using render::DrawLayer;

// The picture is drawn at 960 × 540 for a 1920 × 1080 recording, so a recording pixel covers half
// an output pixel, and the rect's origin (100, 50) is added after scaling. A bound at x 1800 lands
// at 100 + 900 = 1000. No texture is set; tests that depend on texel sizes add one.
ScreenPicture screen_at(double s) {
  ScreenPicture screen;
  screen.s = s;
  screen.rect = {100, 50, 960, 540};
  screen.radius = 12;
  screen.source = {0, 0, 1, 1};
  screen.video_width = 1920;
  screen.video_height = 1080;
  return screen;
}

// Bounds are in recording pixels. The mask is on from 1000 ms up to, but not including, 2000 ms.
project::Mask mask(std::string type, std::vector<project::Rect> bounds) {
  project::Mask m;
  m.type = std::move(type);
  m.bounds = std::move(bounds);
  m.source_start_ms = 1000;
  m.source_end_ms = 2000;
  return m;
}

TEST(Masks, RangeDisabledBoundsAndHoles) {
  std::vector<DrawLayer> layers;
  auto blur =
      mask("sensitive-data", {{0, 0, 100, 50}, {10, 10, 0, 40}, {200, 100, 40, 40}, {1800, 1000, 120, 80}});
  mask_layers({&blur, 1}, screen_at(1000), layers);
  ASSERT_EQ(layers.size(), 3u);  // the bound of width 0 gives none
  const auto& first = std::get<render::MaskKind::Blur>(std::get<DrawLayer::Mask>(layers[0].value).kind.value);
  EXPECT_EQ(first.rect, (render::Rect{100, 50, 50, 25}));
  // The crop is the same bound as a fraction of the recording, so the place of the screen on the
  // canvas does not enter into it.
  EXPECT_EQ(first.crop, (render::Crop{0, 0, 100.0 / 1920, 50.0 / 1080}));
  EXPECT_FLOAT_EQ(first.tint, 0.5f);
  EXPECT_FLOAT_EQ(std::get<DrawLayer::Mask>(layers[0].value).radius, 4.0f);  // 8 recording px at most
  // Layers keep the order of the bounds and a dropped bound leaves no gap, so index 2 holds the
  // fourth bound, the one at x 1800.
  const auto& third = std::get<render::MaskKind::Blur>(std::get<DrawLayer::Mask>(layers[2].value).kind.value);
  EXPECT_EQ(third.rect.x, 100 + 900);
  layers.clear();
  mask_layers({&blur, 1}, screen_at(2000), layers);
  EXPECT_TRUE(layers.empty());
  // 1500 ms lies well inside the range, so the flag alone accounts for the empty result.
  blur.is_disabled = true;
  mask_layers({&blur, 1}, screen_at(1500), layers);
  EXPECT_TRUE(layers.empty());

  // A highlight is built the other way round from a blur: one layer dims the whole screen rect and
  // the bounds are holes in it. With a layer for each bound, one layer would dim the holes of
  // another.
  std::vector<project::Rect> ten(10, project::Rect{0, 0, 10, 10});
  auto highlight = mask("highlight", ten);
  // Above the valid range on purpose; the dim is expected to be limited to 1.
  highlight.highlight_mask_opacity = 1.5;
  mask_layers({&highlight, 1}, screen_at(1500), layers);
  ASSERT_EQ(layers.size(), 1u);
  const auto& h =
      std::get<render::MaskKind::Highlight>(std::get<DrawLayer::Mask>(layers[0].value).kind.value);
  EXPECT_EQ(h.holes.size(), 10u);
  EXPECT_FLOAT_EQ(h.dim, 1.0f);
  EXPECT_EQ(h.rect, screen_at(0).rect);
}

TEST(Masks, BlurInTexelsOfAHalfWidthTexture) {
  auto texture = std::make_shared<render::GpuTexture>();
  // Half the recording's width, so one texel spans two recording pixels and the expected blur of
  // 16 texels covers 32 of them. Using recording pixels directly would double the blur on this
  // texture.
  texture->width = 960;
  texture->height = 540;
  ScreenPicture screen = screen_at(1500);
  screen.texture = texture;
  auto blur = mask("sensitive-data", {{0, 0, 100, 100}});
  std::vector<DrawLayer> layers;
  mask_layers({&blur, 1}, screen, layers);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_FLOAT_EQ(
      std::get<render::MaskKind::Blur>(std::get<DrawLayer::Mask>(layers[0].value).kind.value).blur, 16.0f);
}

TEST(Masks, BorderColourIsTheMeanOfTheSurroundingsAlsoAtTheEdge) {
  // A 40 × 40 frame: a grey middle, red above, green below, blue left and
  // white right of it. The crop is the middle 20 × 20; grown by 2 pixels its
  // edges lie on rows 8 and 32 and columns 8 and 32: 27 red, 27 green, 23
  // blue and 23 white samples.
  media::DecodedFrame frame;
  frame.width = frame.height = 40;
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(40 * 40 * 4, 128);
  auto put = [&](int x, int y, std::array<std::uint8_t, 3> c) {
    auto* p = pixels->data() + (y * 40 + x) * 4;
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
  };
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // Rows are tested before columns, so the corners are red or green. That is why those two
      // have 27 samples and blue and white have 23.
      if (y < 9)
        put(x, y, {255, 0, 0});
      else if (y >= 32)
        put(x, y, {0, 255, 0});
      else if (x < 9)
        put(x, y, {0, 0, 255});
      else if (x >= 32)
        put(x, y, {255, 255, 255});
    }
  frame.pixels = pixels;
  // White counts in all three channels: red is (27 + 23) / 100 = 0.5, green the same, and blue (23
  // + 23) / 100 = 0.46.
  render::Color c = mask_border_colour(&frame, {0.25, 0.25, 0.5, 0.5});
  EXPECT_FLOAT_EQ(c.r, 0.5f);
  EXPECT_FLOAT_EQ(c.g, 0.5f);
  EXPECT_FLOAT_EQ(c.b, 0.46f);
  // The frame's alpha bytes are 128, so an alpha of 1 shows that it is set and not averaged.
  EXPECT_EQ(c.a, 1.0f);
  // At the recording's top-left edge the reads are clamped into the frame,
  // all inside the red band.
  EXPECT_EQ(mask_border_colour(&frame, {0, 0, 0.1, 0.1}), (render::Color{1, 0, 0, 1}));
  // No frame, or too few bytes: black.
  EXPECT_EQ(mask_border_colour(nullptr, {}), (render::Color{0, 0, 0, 1}));
  // The buffer still holds 40 × 40 × 4 = 6400 bytes while this height calls for 12800. The size
  // has to be compared before sampling, or reads would run past the end.
  frame.height = 80;
  EXPECT_EQ(mask_border_colour(&frame, {}), (render::Color{0, 0, 0, 1}));
}

TEST(Masks, OverlayBackdropBlurAndDim) {
  auto texture = std::make_shared<render::GpuTexture>();
  texture->width = 1920;
  texture->height = 1000;
  ScreenPicture screen = screen_at(0);
  screen.texture = texture;
  VisibleClip title;
  title.clip.backdrop_blur = 1;
  title.anim.opacity = 0.5;
  VisibleClip dim;
  dim.clip.backdrop_dim = 1;
  // Each clip asks for one effect and gives one layer, the blur before the dim.
  std::vector<VisibleClip> clips{title, dim};
  std::vector<DrawLayer> layers;
  backdrop_effect_layers(clips, screen, layers);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_FLOAT_EQ(
      std::get<render::MaskKind::Blur>(std::get<DrawLayer::Mask>(layers[0].value).kind.value).blur, 14.0f);
  // Even a full dim stops at alpha 0.7, so the screen still shows through.
  EXPECT_FLOAT_EQ(std::get<DrawLayer::SolidRect>(layers[1].value).color.a, 0.7f);
}

// The moves share one spot and cursor index 0, the single entry in the id list, so the times are
// what differs between logs.
engine::InputLog log_with(std::vector<double> moves, std::vector<double> keys) {
  engine::InputLog log;
  for (double t : moves) log.moves.push_back({10, 10, 0, t});
  log.key_down_times = std::move(keys);
  log.cursor_ids = {"pointingHand"};
  return log;
}

// The idle limit is inclusive: after a move at 1000 the cursor shows at 3000, 2000 ms later, and
// is gone at 3001. A recent key press hides it unless a move came after the press. The last three
// rows each set one reason to hide.
TEST(Cursor, VisibilityTable) {
  CursorVisibility idle, plain, slice_hides, no_screen, section_hides;
  idle.hide_not_moving_after_ms = 2000;
  slice_hides.hide_cursor = true;
  no_screen.screen_drawn = false;
  section_hides.hide = true;
  struct Row {
    std::vector<double> moves, keys;
    double s;
    CursorVisibility v;
    bool visible;
  } rows[] = {
      {{1000}, {}, 3000, idle, true},
      {{1000}, {}, 3001, idle, false},
      {{}, {}, 10, idle, false},
      {{1000}, {4100}, 5000, plain, false},       // typing 900 ms ago
      {{1000}, {3999}, 5000, plain, true},        // 1001 ms ago
      {{1000, 4500}, {4100}, 5000, plain, true},  // a move after the key press
      {{1000}, {}, 5000, slice_hides, false},
      {{1000}, {}, 5000, no_screen, false},
      {{1000}, {}, 5000, section_hides, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(cursor_visible(log_with(row.moves, row.keys), row.s, !row.moves.empty(), row.v), row.visible)
        << row.s;
  auto log = log_with({1000}, {});
  EXPECT_EQ(cursor_kind_at(log, 1500, false), "pointingHand");
  EXPECT_EQ(cursor_kind_at(log, 1500, true), "arrow");
  // Past the end of the one-entry id list; the kind falls back to the arrow instead of indexing
  // out of range.
  log.moves[0].cursor = 7;
  EXPECT_EQ(cursor_kind_at(log, 1500, false), "arrow");
  EXPECT_EQ(default_cursor_kind(), "arrow");
}

TEST(Cursor, RectPivotAndRotationAtZoomTwo) {
  CursorSprite picture{nullptr, {4, 2}, {20, 32}};
  engine::CursorPose pose{0, 0, 1, 90};
  auto sprite = cursor_layer(picture, pose, {500, 300}, 2, 1.08, 48);
  // Zoom × cursor size × 48 / picture height = 2 × 1.08 × 1.5 = 3.24 output pixels per picture
  // pixel. The hot spot (4, 2) thus lies 12.96 and 6.48 pixels into the sprite, and the rect is
  // moved back by that much so that the hot spot falls on (500, 300).
  double f = 2 * 1.08 * 48 / 32;
  EXPECT_DOUBLE_EQ(sprite.rect.height, 32 * f);
  EXPECT_DOUBLE_EQ(sprite.rect.x, 500 - 4 * f);
  EXPECT_DOUBLE_EQ(sprite.rect.y, 300 - 2 * f);
  // Turning about the hot spot keeps the pointing tip in place; turning about the middle of the
  // rect would move it off the target.
  EXPECT_EQ(sprite.pivot, (render::Vec2{500, 300}));
  EXPECT_FLOAT_EQ(sprite.rotation, static_cast<float>(M_PI / 2));
}

TEST(Cursor, ClickRings) {
  engine::InputLog log;
  log.clicks = {{1000, 0, 0, true, false}, {1000, 0, 0, false, false}, {1300, 5, 5, true, false}};
  project::ClickEffect circle{project::ClickEffect::Circle{}};
  std::vector<DrawLayer> layers;
  // Maps a recorded point to itself, so ring centres can be compared with the click positions
  // directly.
  auto px = [](double x, double y) { return project::Point{x, y}; };
  // The press at 1000 is 419 ms old here and still has a ring. One millisecond later it reaches
  // 420 and is dropped, while the press at 1300 stays.
  click_rings(log, circle, 1419, 48, px, layers);
  ASSERT_EQ(layers.size(), 2u);  // the release makes none
  EXPECT_EQ(std::get<DrawLayer::ClickRing>(layers[0].value).center, (render::Vec2{5, 5}));  // newest first
  EXPECT_GT(std::get<DrawLayer::ClickRing>(layers[1].value).edge.a, 0.0f);
  layers.clear();
  click_rings(log, circle, 1420, 48, px, layers);
  EXPECT_EQ(layers.size(), 1u);
  // A ripple starts at radius 0 and reaches the same size with pull 0.04.
  project::ClickEffect plain{project::ClickEffect::Ripple{}}, pulled{project::ClickEffect::Ripple{0.04}};
  EXPECT_EQ(click_ring(plain, 0, 48, {}).radius, 0.0f);
  EXPECT_FLOAT_EQ(click_ring(plain, 300, 48, {}).radius, click_ring(pulled, 300, 48, {}).radius);
  EXPECT_FLOAT_EQ(click_ring(plain, 300, 96, {}).radius, 2 * click_ring(plain, 300, 48, {}).radius);
}

TEST(Camera, CropsAndGrade) {
  auto near = [](render::Crop a, render::Crop b) {
    return std::abs(a.u - b.u) < 1e-9 && std::abs(a.v - b.v) < 1e-9 && std::abs(a.du - b.du) < 1e-9 &&
           std::abs(a.dv - b.dv) < 1e-9;
  };
  // A square cut from 1920 × 1080 is 1080 / 1920 = 0.5625 wide, centred at (1 − 0.5625) / 2 =
  // 0.21875. In the next case the crop is 640 × 360 pixels, so the square is 360 / 1280 = 0.28125
  // wide and starts at 0.1 + (0.5 − 0.28125) / 2 = 0.209375.
  EXPECT_TRUE(near(camera_fill_crop({0, 0, 1, 1}, 1, 1920, 1080), {0.21875, 0, 0.5625, 1}));
  EXPECT_TRUE(near(camera_fill_crop({0.1, 0.1, 0.5, 0.5}, 1, 1280, 720), {0.209375, 0.1, 0.28125, 0.5}));
  project::CameraConfig camera;
  // With nothing to change there is no grade at all, rather than one with neutral values.
  EXPECT_FALSE(camera_grade(camera, false, 0));
  camera.grain = 0.1;
  auto graded = camera_grade(camera, false, 33333.4);
  ASSERT_TRUE(graded);
  EXPECT_EQ(graded->grain_seed, 3.0f);
}

// Leaves the tracked face entirely to the test, which sets its box and time by hand.
FaceTracker tracker_without_detector() {
  FaceTracker tracker = create_face_tracker();
  tracker.detector.reset();
  return tracker;
}

TEST(FaceTracking, WindowTargetsHysteresisAndAge) {
  const project::Rect whole{0, 0, 1, 1};
  const double c = 16.0 / 9;
  FaceTracker tracker = tracker_without_detector();
  // With no face the window is the centred crop for a square picture: 9 / 16 = 0.5625 wide,
  // starting at 0.21875.
  project::Rect base = face_window(tracker, 0, 0, false, whole, 1, c, 1);
  EXPECT_NEAR(base.x, 0.21875, 1e-9);
  EXPECT_NEAR(base.width, 0.5625, 1e-9);
  EXPECT_TRUE(tracker.springs_set);  // the first call places the springs

  // The face is 0.2 high and the target becomes 0.5, two and a half times that. At zoom 2 this
  // would halve to 0.25, which is below the limit.
  tracker.face = TrackedFace{{0.4, 0.3, 0.1, 0.2, 5}, 1000};
  face_window(tracker, 1000, 16, true, whole, 1, c, 1);
  EXPECT_NEAR(tracker.target->height, 0.5, 1e-9);
  face_window(tracker, 1000, 16, true, whole, 1, c, 2);
  EXPECT_NEAR(tracker.target->height, 0.3, 1e-9);  // the lower limit, not 0.25

  // Returns to zoom 1 first, so that the comparison below starts from a target made under the same
  // conditions.
  face_window(tracker, 1000, 16, true, whole, 1, c, 1);
  project::Rect old = *tracker.target;
  tracker.face->box.x += 0.05 * old.width;
  face_window(tracker, 1000, 16, true, whole, 1, c, 1);
  // Exact equality: for a 5 % shift the target is left alone, not recomputed to something close.
  // This keeps small jitters of the face from moving the picture.
  EXPECT_EQ(*tracker.target, old);
  // The shift is measured from the unchanged target, so the two small steps add up and pass the
  // threshold.
  tracker.face->box.x += 0.05 * old.width;  // 10 % in all
  face_window(tracker, 1000, 16, true, whole, 1, c, 1);
  EXPECT_NE(*tracker.target, old);

  // The face is still stored, but it is too old to follow, so the target returns to the centred
  // window.
  face_window(tracker, 4000, 16, true, whole, 1, c, 1);  // a face 3000 ms old
  EXPECT_NEAR(tracker.target->x, 0.21875, 1e-9);
}

TEST(FaceTracking, DetectsAtMostFiveTimesASecondOfCameraTime) {
  FaceTracker tracker = create_face_tracker();
  ASSERT_TRUE(tracker.detector);
  std::vector<std::uint8_t> flat(64 * 64 * 4, 90);
  std::vector<double> runs;
  // A run needs 200 ms since the last one: 199.9 is too soon and 200 is enough. The wait counts
  // from the last run, so 450 follows 200 and not a fixed grid.
  for (double t : {0.0, 100.0, 199.9, 200.0, 450.0}) {
    detect_faces(tracker, flat, 64, 64, false, t, t);
    if (tracker.last_attempt == t) runs.push_back(t);
  }
  EXPECT_EQ(runs, (std::vector<double>{0, 200, 450}));
  EXPECT_FALSE(tracker.face);  // a flat frame has none
}

TEST(Titles, AccentWords) {
  using W = std::vector<AccentWord>;
  struct Row {
    std::string text;
    W words;
  } rows[] = {
      {"Make *this* bold", W{{"Make", false, 0}, {"this", true, 0}, {"bold", false, 0}}},
      {"*Two words* here", W{{"Two", true, 0}, {"words", true, 0}, {"here", false, 0}}},
      {"* spaced *", W{{"spaced", true, 0}}},
      {"*first\nsecond* third", W{{"first", true, 0}, {"second", true, 1}, {"third", false, 1}}},
      {"a*b", W{{"ab", false, 0}}},
      {"** x", W{{"x", false, 0}}},
      {"*bold*,", W{{"bold,", true, 0}}},
      {"Title\n\nSub", W{{"Title", false, 0}, {"Sub", false, 2}}},
      {"Title\r\nSub\n", W{{"Title", false, 0}, {"Sub", false, 1}}},
      {"* a", W{{"a", true, 0}}},
      {"a\u00a0b\u3000c", W{{"a", false, 0}, {"b", false, 0}, {"c", false, 0}}},
      {"", W{}},
      {" \t ", W{}},
  };
  for (const auto& row : rows) EXPECT_EQ(split_accent_words(row.text), row.words) << row.text;

  engine::TextAnimState anim;
  anim.word_reveal = true;
  // Half of three words is 1.5: the first is fully shown, the second is half-way and the third has
  // not begun. The half-way value matches 1 − 0.5³ = 0.875, a cubic ease-out.
  anim.reveal_progress = 0.5;
  auto opacities = title_word_opacities(3, anim);
  EXPECT_FLOAT_EQ(opacities[0], 1.0f);
  EXPECT_FLOAT_EQ(opacities[1], 0.875f);
  EXPECT_FLOAT_EQ(opacities[2], 0.0f);
}

TEST(Overlays, Placement) {
  project::Clip clip;
  clip.placement = "pip-br";
  // The width is 0.32 × 1920 = 614.4 and the height follows from the media's aspect. Both the
  // right and the bottom margin come to 43.2 pixels.
  MediaPlace pip = place_media(clip, 16.0 / 9, 1920, 1080);
  EXPECT_NEAR(pip.rect.x, 1262.4, 1e-9);
  EXPECT_NEAR(pip.rect.y, 691.2, 1e-9);
  EXPECT_NEAR(pip.rect.width, 614.4, 1e-9);
  EXPECT_NEAR(pip.rect.height, 345.6, 1e-9);
  clip.placement = "full";
  // Square media fills the wide canvas by keeping its full width and losing height equally at top
  // and bottom.
  MediaPlace full = place_media(clip, 1, 1920, 1080);
  EXPECT_NEAR(full.crop.dv, 0.5625, 1e-12);
  EXPECT_NEAR(full.crop.v, (1 - 0.5625) / 2, 1e-12);
  // No custom rectangle is given, so the place falls back to that of a clip with default settings.
  clip.placement = "custom";
  project::Clip centre;
  EXPECT_EQ(place_media(clip, 2, 1920, 1080).rect, place_media(centre, 2, 1920, 1080).rect);
}

TEST(Overlays, VisibleClipsInPaintOrder) {
  MediaCache cache;
  auto track = [](std::string id, bool hidden) {
    project::Track t;
    t.hidden = hidden;
    project::Clip clip;
    clip.id = std::move(id);
    clip.source_end_ms = 1000;
    t.clips.push_back(clip);
    return t;
  };
  cache.tracks = {track("first", false), track("second", false), track("hidden", true)};
  auto visible = visible_clips_at(cache, {}, 500);
  ASSERT_EQ(visible.size(), 2u);
  EXPECT_EQ(visible[0].clip.id, "second");  // the first track is drawn on top
  EXPECT_EQ(visible[1].clip.id, "first");
  EXPECT_TRUE(visible_clips_at(cache, {}, 5000).empty());
}

TEST(Captions, PlaceAndRelayout) {
  // The box is centred at (1920 − 600) / 2 = 660. Position 1 is not flush with the canvas: the box
  // ends at 951 + 80 = 1031, leaving 49 pixels below.
  EXPECT_EQ(caption_rect({0.5, 1}, 1920, 1080, 600, 80), (render::Rect{660, 951, 600, 80}));
  Captions captions;
  for (int i = 0; i < 12; ++i)
    captions.words.push_back({"word" + std::to_string(i), i * 300.0, i * 300.0 + 250});
  relayout_captions(captions, false, true);
  std::size_t classic = captions.lines.size();
  // The last argument is false from here on, so the changed highlight setting alone has to bring
  // about the new layout. Twelve words at four a line need at least three lines.
  relayout_captions(captions, true, false);
  EXPECT_TRUE(captions.highlight);
  for (const auto& line : captions.lines) EXPECT_LE(line.words.size(), 4u);
  EXPECT_GT(captions.lines.size(), classic);
  relayout_captions(captions, false, false);
  EXPECT_EQ(captions.lines.size(), classic);
}

TEST(Shortcuts, OpacityPopAndPlace) {
  std::vector<engine::ShortcutLabel> one{{{"⌘", "S"}, 5000}};
  struct Row {
    double t;
    // Empty where no label is on air. The label of 5000 ms fades in over 80 ms and out over the
    // 250 ms before 6200, so 5040 and 6075 are the half-way points.
    std::optional<float> opacity;
  } rows[] = {{4999, {}}, {5040, 0.5f}, {5080, 1.0f}, {5950, 1.0f}, {6075, 0.5f}, {6200, {}}};
  for (const auto& row : rows) {
    auto on = shortcut_on_air(one, row.t);
    ASSERT_EQ(on.has_value(), row.opacity.has_value()) << row.t;
    if (on) {
      EXPECT_FLOAT_EQ(on->second, *row.opacity) << row.t;
    }
  }
  // The first label is still on air at 700, so the next replaces it at full opacity without a new
  // fade. In the pair after it the first has ended by 1200, so the second starts from 0.
  std::vector<engine::ShortcutLabel> close{{{"A"}, 0}, {{"B"}, 700}};
  EXPECT_FLOAT_EQ(shortcut_on_air(close, 700)->second, 1.0f);
  std::vector<engine::ShortcutLabel> apart{{{"A"}, 0}, {{"B"}, 1300}};
  EXPECT_FLOAT_EQ(shortcut_on_air(apart, 1300)->second, 0.0f);

  project::CaptionsConfig c;
  c.enable_transcript = true;
  c.position01 = {0.5, 0.9};
  c.size_ratio = 0.05;
  // Captions push the shortcuts up: 0.86 × 1080 = 928.8 here against 0.955 × 1080 = 1031.4 without
  // a transcript.
  EXPECT_NEAR(shortcut_bottom(c, 1080), 928.8, 1e-9);
  c.enable_transcript = false;
  EXPECT_NEAR(shortcut_bottom(c, 1080), 1031.4, 1e-9);
  c.shortcuts_size_ratio = 0.01;
  // The ratio is limited to 0.02 at the bottom and 0.3 at the top: 0.02 × 0.7 × 1080 = 15.12.
  EXPECT_FLOAT_EQ(shortcut_cap_height(c, 1080), 15.12f);
  c.shortcuts_size_ratio = 0.5;
  EXPECT_FLOAT_EQ(shortcut_cap_height(c, 1080), 0.3f * 0.7f * 1080);
}

}  // namespace
}  // namespace cw::session

namespace cw::session {
namespace {

project::TranscriptItem said(std::string text, double start, double end) {
  project::TranscriptItem item;
  item.text = std::move(text);
  item.start_ms = start;
  item.end_ms = end;
  return item;
}

TEST(Captions, MicrophoneAndVoiceOverWordsOnTheRecordingsClock) {
  cw::testing::TempFolder temp;
  ProjectSession s;
  s.package.folder = temp.path();
  project::Scene scene;
  project::Slice all;
  all.source_start_ms = 0;
  all.source_end_ms = 10000;
  scene.slices = {all};
  auto take = [](std::string id, bool disabled, double volume) {
    project::VoiceOver v;
    v.id = std::move(id);
    v.file_name = "take.wav";
    v.source_start_ms = 2000;
    v.voiceover_duration_ms = 1000;
    // The take uses 500 to 1500 ms of its file and is placed at 2000, so a word's recording time
    // is its file time + 1500.
    v.cw_file_offset_ms = 500;
    v.is_disabled = disabled;
    v.volume = volume;
    return v;
  };
  // All three takes name the same file, so a disabled or silent take that was not skipped would
  // show up as repeated words.
  scene.voice_overs = {take("on", false, 1), take("off", true, 1), take("silent", false, 0)};
  s.package.project.scenes = {scene};
  s.timeline = engine::Timeline(scene.slices);
  project::RecordingMetadata metadata;
  project::Recorder mic;
  mic.type = "microphone";
  mic.sessions.resize(2);  // the second has no transcript
  // Process time; the 100 passed to build_captions is subtracted, which puts "hello" at 1000 ms.
  mic.sessions[0].process_time_start_ms = 1100;
  metadata.recorders = {mic};
  s.package.recording_metadata = metadata;
  project::Generator whisper{"whisper", {}, {}, {}, {}};
  ASSERT_TRUE(project::write_transcript_file(
      temp.path(), project::transcript_for_microphone_session(0, whisper, {said("hello", 0, 300)})));
  ASSERT_TRUE(project::write_transcript_file(
      temp.path(), project::transcript_for_voice_over("take.wav", whisper,
                                                      {said("early", 200, 400), said("inside", 600, 800),
                                                       said("long", 1400, 1700), said("late", 1500, 1600)})));
  Captions captions = build_captions(s, 100, s.segments());
  // "early" ends before the used part and "late" begins where it stops, so both are left out.
  // "long" would run from 2900 to 3200 and is cut at the take's end, 3000.
  std::vector<engine::CaptionWord> expected{{"hello", 1000, 1300}, {"inside", 2100, 2300}, {"long", 2900, 3000}};
  EXPECT_EQ(captions.words, expected);
  EXPECT_FALSE(captions.lines.empty());
  EXPECT_FALSE(captions.highlight);
}

}  // namespace
}  // namespace cw::session
