// Canvas layout, camera layouts and placements, camera rectangles and the
// zoom track, against the worked numbers of their design.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/session/camera_layout.hpp"
#include "cw/session/canvas.hpp"
#include "cw/session/zoom_track.hpp"

namespace cw::session {
namespace {

// NaN and infinity stand for ratios, times and camera shapes that no real setting holds; the tests
// below expect a fallback for them instead of a spread into the geometry.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The screen rectangle has the same size as the video, so display units and video pixels agree in
// these tests. At 30 frames per second one frame lasts 33.33 ms, which the source time test relies
// on.
RecordingSources recording(std::uint32_t w, std::uint32_t h, std::vector<project::Part> parts = {}) {
  RecordingSources s;
  s.video_width = w;
  s.video_height = h;
  s.frame_rate = 30;
  s.parts = std::move(parts);
  s.screen_rect = {0, 0, static_cast<double>(w), static_cast<double>(h)};
  return s;
}

// Here cover stands for avoid_empty_zoom_area: when set, the screen fills the padded box and may
// run past the canvas instead of fitting inside it.
project::Config config(project::OutputAspect aspect, double padding, bool cover = false) {
  project::Config c;
  c.output.aspect_ratio = aspect;
  c.output.padding_ratio01 = padding;
  c.output.avoid_empty_zoom_area = cover;
  return c;
}

// The worked numbers are written with two decimals, so 0.01 is as tight as they allow. EXPECT
// rather than ASSERT lets all four sides report, and the text tells which case of a table failed.
void expect_rect(const project::Rect& r, double x, double y, double w, double h, const std::string& what) {
  EXPECT_NEAR(r.x, x, 0.01) << what;
  EXPECT_NEAR(r.y, y, 0.01) << what;
  EXPECT_NEAR(r.width, w, 0.01) << what;
  EXPECT_NEAR(r.height, h, 0.01) << what;
}

// The canvas is 1000 units high and its width carries the aspect. In the first case the screen is
// 833.33 high, 1000 / 1.2, and the padding is 0.1 of that, 83.33. The width follows as 833.33 × 16
// / 9 = 1481.48, centred at x = (1777.78 - 1481.48) / 2 = 148.15.
TEST(CanvasLayout, WorkedSizesOfScreenAndCanvas) {
  using A = project::OutputAspect;
  struct Case {
    std::string what;
    std::uint32_t w, h;
    project::OutputAspect aspect;
    double padding;
    bool cover;
    double canvas_width;
    project::Rect screen;
  };
  // On the square canvas width is the limit: the screen is 1000 / (16/9 + 0.2) = 505.62 high, so
  // the padding shrinks to 50.56. With cover the screen takes the full 898.88 of the padded
  // height, grows to 1598 wide and starts at -299, equally far over both sides. Ratios that are
  // zero, negative or not finite give the same result as automatic.
  std::vector<Case> cases{
      {"16:9 auto", 1920, 1080, A::automatic(), 0.1, false, 1777.78, {148.15, 83.33, 1481.48, 833.33}},
      {"square recording", 1000, 1000, A::automatic(), 0.25, false, 1000, {166.67, 166.67, 666.67, 666.67}},
      {"portrait", 1080, 1920, A::automatic(), 0.1, false, 1000, {265.63, 83.33, 468.75, 833.33}},
      {"square output, fit", 1920, 1080, A::ratio(1), 0.1, false, 1000, {50.56, 247.19, 898.88, 505.62}},
      {"square output, cover", 1920, 1080, A::ratio(1), 0.1, true, 1000, {-299.00, 50.56, 1598.00, 898.88}},
      {"negative ratio is auto",
       1920,
       1080,
       A::ratio(-1),
       0.1,
       false,
       1777.78,
       {148.15, 83.33, 1481.48, 833.33}},
      {"zero ratio is auto", 1920, 1080, A::ratio(0), 0.1, false, 1777.78, {148.15, 83.33, 1481.48, 833.33}},
      {"NaN ratio is auto", 1920, 1080, A::ratio(nan), 0.1, false, 1777.78, {148.15, 83.33, 1481.48, 833.33}},
      {"infinite ratio is auto",
       1920,
       1080,
       A::ratio(inf),
       0.1,
       false,
       1777.78,
       {148.15, 83.33, 1481.48, 833.33}},
      {"2.5 kept", 1920, 1080, A::ratio(2.5), 0, false, 2500, {361.11, 0, 1777.78, 1000}},
  };
  for (const auto& c : cases) {
    CanvasLayout layout = canvas_layout(config(c.aspect, c.padding, c.cover), recording(c.w, c.h));
    // This must be an ASSERT, since entries[0] is read below and would be out of range on an empty
    // list.
    ASSERT_EQ(layout.entries.size(), 1u) << c.what;
    EXPECT_NEAR(layout.geometry.canvas.width, c.canvas_width, 0.01) << c.what;
    expect_rect(layout.geometry.screen, c.screen.x, c.screen.y, c.screen.width, c.screen.height, c.what);
    EXPECT_EQ(layout.geometry, layout.entries[0].geometry) << c.what;
  }
  // Compared without tolerance: the automatic width has to be this very double, so a change in the
  // order of the arithmetic that moves the last bit shows up here.
  CanvasLayout exact = canvas_layout(config(A::automatic(), 0.1), recording(1920, 1080));
  EXPECT_EQ(exact.geometry.canvas.width, 1.7777777777777777 * 1000);
  expect_rect(exact.geometry.content, 83.33, 83.33, 1611.11, 833.33, "content");
}

TEST(CanvasLayout, PaddingBeyondTheLimitAndOddAspects) {
  // 0.6 lays out with 0.45 while the automatic aspect takes 0.6.
  CanvasLayout wide = canvas_layout(config(project::OutputAspect::automatic(), 0.6), recording(1000, 1000));
  EXPECT_NEAR(wide.geometry.canvas.width, 1000 * (1.2 + 1) / 2.2, 1e-9);
  double p = 0.45;
  // With the limit of 0.45 the padding is 0.45 × 1000 / 1.9 = 236.84. Both arguments of min are
  // equal here because the square recording gives a canvas 1000 wide.
  double padding = p * std::min(1000 / (1 + 2 * p), wide.geometry.canvas.width / (1 + 2 * p));
  EXPECT_NEAR(wide.geometry.content.x, padding, 1e-9);
  // A recording of no known size reads as 2 × 2, a square.
  CanvasLayout unknown = canvas_layout(config(project::OutputAspect::automatic(), 0.1), recording(0, 0));
  EXPECT_NEAR(unknown.geometry.screen_aspect, 1, 1e-12);
  // A very wide recording: the automatic aspect is 16:9 and stops there.
  CanvasLayout banner = canvas_layout(config(project::OutputAspect::automatic(), 0.1), recording(4000, 500));
  EXPECT_EQ(banner.geometry.canvas.width, 1.7777777777777777 * 1000);
}

TEST(CanvasLayout, OneEntryPerLaterPartWithOneCanvas) {
  // Three parts, the first starting at 0, with a crop of the left half set on top. Later parts
  // change what is shown of the source but must not change the canvas, or the output size would
  // jump in mid-video.
  auto sources =
      recording(1920, 1080, {{0, {0, 0, 1, 1}}, {5000, {0, 0, 0.5, 1}}, {9000, {0.25, 0.25, 0.5, 0.5}}});
  project::Config c = config(project::OutputAspect::automatic(), 0.1);
  c.crop.rect01 = {0, 0, 0.5, 1};
  CanvasLayout layout = canvas_layout(c, sources);
  ASSERT_EQ(layout.entries.size(), 3u);
  EXPECT_EQ(layout.entries[1].from_ms, 5000);
  EXPECT_EQ(layout.entries[2].from_ms, 9000);
  for (const auto& e : layout.entries) EXPECT_EQ(e.geometry.canvas, layout.geometry.canvas);
  // The crop is taken inside the part, not inside the whole frame. The second part is half the
  // frame wide, and half of that is 0.25; the third starts at 0.25 and keeps a width of 0.5 × 0.5
  // = 0.25 with its full height of 0.5.
  expect_rect(layout.entries[1].source, 0, 0, 0.25, 1, "part and crop");
  expect_rect(layout.entries[2].source, 0.25, 0.25, 0.25, 0.5, "part and crop");
  // An entry holds from its own start, inclusive, until the next one starts: 4999 still belongs to
  // entry 0 and 5000 already to entry 1. The last entry has no end.
  EXPECT_EQ(canvas_entry_at(layout, 4999), 0u);
  EXPECT_EQ(canvas_entry_at(layout, 5000), 1u);
  EXPECT_EQ(canvas_entry_at(layout, 9500), 2u);

  // A first part after 0: entry 0 shows the whole frame; the part gets none.
  CanvasLayout late = canvas_layout(config(project::OutputAspect::automatic(), 0.1),
                                    recording(1920, 1080, {{3000, {0, 0, 0.5, 0.5}}, {6000, {0, 0, 1, 1}}}));
  ASSERT_EQ(late.entries.size(), 2u);
  EXPECT_EQ(late.entries[0].source, (project::Rect{0, 0, 1, 1}));
  EXPECT_EQ(late.entries[1].from_ms, 6000);
}

// Output time runs over the slices laid end to end. The first covers 0 to 2000; the second has
// 1000 ms of source at half speed and so covers 2000 to 4000.
TEST(CanvasLayout, SourceTimesAndPixelSizes) {
  project::Slice a;
  a.source_start_ms = 1000;
  a.source_end_ms = 3000;
  project::Slice b;
  b.source_start_ms = 5000;
  b.source_end_ms = 6000;
  b.time_scale = 2;  // half speed
  std::vector<project::Slice> slices{a, b};
  auto segments = engine::build_timeline_segments(slices);
  struct Case {
    double t, s;
  };
  // Output 3000 is 1000 ms into the slow slice, hence source 5000 + 1000 / 2 = 5500. A time near
  // the end of a slice stops one frame short of it: 1999 would map to 2999 but gives 3000 - 33.33
  // = 2966.67, so no frame beyond the cut is asked for. Times before the start or past the end are
  // held at the first and last frame.
  for (auto [t, s] : std::vector<Case>{{-100, 1000},
                                       {0, 1000},
                                       {500, 1500},
                                       {1999, 2966.6667},
                                       {2000, 5000},
                                       {3000, 5500},
                                       {10000, 5966.6667}})
    EXPECT_NEAR(frame_source_time(segments, 30, t), s, 1e-3) << t;
  // With no segments there is nothing to map, and the answer is 0 rather than the time passed in.
  EXPECT_EQ(frame_source_time({}, 30, 1234), 0);

  // The width follows from the wanted height and the shape of the recording: 1080 × 1280 / 1024 =
  // 1350.
  EXPECT_EQ(frame_width_at(segments, recording(1280, 1024), 0, 1080),
            (std::pair<std::uint32_t, std::uint32_t>{1350, 1080}));
  // Widths are even and at least 2. A height of 1 would give 1.25 and is raised to 2; the odd 1351
  // of the next case becomes 1350.
  EXPECT_EQ(frame_width_at(segments, recording(1280, 1024), 0, 1).first, 2u);
  EXPECT_EQ(frame_width_at(segments, recording(1351, 1080), 0, 1080).first, 1350u);
  auto sources = recording(1920, 1080);
  project::Config c;
  c.crop.rect01 = {0, 0, 0.5, 1};
  CanvasLayout layout = canvas_layout(c, sources);
  // The size is that of the visible source in video pixels: the crop keeps half of 1920 and the
  // whole height.
  EXPECT_EQ(recording_size_at(segments, sources, layout, 500),
            (std::pair<std::uint32_t, std::uint32_t>{960, 1080}));
}

// The 16:9 canvas of a 1920 × 1080 recording, padding 0.1.
CanvasGeometry wide_geometry() {
  return canvas_layout(config(project::OutputAspect::automatic(), 0.1), recording(1920, 1080)).geometry;
}

TEST(CameraLayout, RangesAndMergedSettings) {
  project::LayoutConfig defaults;
  defaults.split_screen.split_screen_ratio01 = 0.6;
  // Overlay and split settings are given as JSON text because a range stores them as raw objects.
  // An empty object means that the range overrides nothing.
  auto range = [](std::string type, double start, double end, std::string overlay = "{}",
                  std::string split = "{}") {
    project::Layout l;
    l.type = std::move(type);
    l.source_start_ms = start;
    l.source_end_ms = end;
    l.camera_overlay = json::parse(overlay)->as_object();
    l.split_screen = json::parse(split)->as_object();
    return l;
  };
  // Without ranges the result is the default layout, with each group of settings at its defaults.
  EffectiveLayout none = layout_in_effect(project::LayoutConfig{}, {}, 100);
  EXPECT_EQ(none.type, "camera-overlay");
  EXPECT_EQ(none.camera_overlay, project::CameraOverlayLayout{});
  EXPECT_EQ(none.cutout_camera, project::CutoutCameraLayout{});

  // Two ranges overlap from 500 to 1000. The later one in the list wins at 700, and once it is
  // disabled the one beneath shows through.
  std::vector<project::Layout> ranges{range("split-screen", 0, 1000), range("fullscreen-camera", 500, 1000)};
  EXPECT_EQ(layout_in_effect(defaults, ranges, 700).type, "fullscreen-camera");
  ranges[1].is_disabled = true;
  EXPECT_EQ(layout_in_effect(defaults, ranges, 700).type, "split-screen");
  // A range includes its start and excludes its end, so 1000 falls back to the default type. NaN
  // lies in no range and falls back too.
  EXPECT_EQ(layout_in_effect(defaults, ranges, 0).type, "split-screen");
  EXPECT_EQ(layout_in_effect(defaults, ranges, 1000).type, "camera-overlay");
  EXPECT_EQ(layout_in_effect(defaults, ranges, nan).type, "camera-overlay");
  // The active range sets no split settings, so the 0.6 of the defaults must come through
  // unchanged.
  EXPECT_EQ(layout_in_effect(defaults, ranges, 10).split_screen, defaults.split_screen);

  struct Case {
    std::string what, overlay, split;
    double size;
    project::Point position;
    std::optional<double> ratio;
    bool flip;
  };
  // Settings merge key by key over the defaults, and a value of the wrong kind counts as absent:
  // the text "0.3" leaves the size at 0.5, while splitFlip in the same range still applies. A
  // point lacking y is dropped whole rather than half used. Null has a meaning only for the ratio,
  // where it replaces the default 0.6 with automatic.
  std::vector<Case> cases{
      {"size only", R"({"overlayCameraSizeRatio01": 0.3})", "{}", 0.3, {1, 1}, 0.6, false},
      {"size as text: overlay default",
       R"({"overlayCameraSizeRatio01": "0.3"})",
       R"({"splitFlip": true})",
       0.5,
       {1, 1},
       0.6,
       true},
      {"point without y", R"({"overlayCameraPosition01": {"x": 0}})", "{}", 0.5, {1, 1}, 0.6, false},
      {"point as array", R"({"overlayCameraPosition01": [0.2, 0.8]})", "{}", 0.5, {0.2, 0.8}, 0.6, false},
      {"null ratio: automatic; null flip ignored",
       "{}",
       R"({"splitScreenRatio01": null, "splitFlip": null})",
       0.5,
       {1, 1},
       std::nullopt,
       false},
      {"integer ratio", "{}", R"({"splitScreenRatio01": 1})", 0.5, {1, 1}, 1.0, false},
      {"unknown key kept aside", R"({"cutoutCameraPositionX01": 0.1})", "{}", 0.5, {1, 1}, 0.6, false},
  };
  for (const auto& c : cases) {
    // The type is passed on as it stands, even if no layout has that name; its settings are merged
    // all the same.
    EffectiveLayout e = layout_in_effect(defaults, {range("mystery", 0, 10, c.overlay, c.split)}, 5);
    EXPECT_EQ(e.type, "mystery");
    EXPECT_EQ(e.camera_overlay.overlay_camera_size_ratio01, c.size) << c.what;
    EXPECT_EQ(e.camera_overlay.overlay_camera_position01, c.position) << c.what;
    EXPECT_EQ(e.split_screen.split_screen_ratio01, c.ratio) << c.what;
    EXPECT_EQ(e.split_screen.split_flip, c.flip) << c.what;
  }
}

TEST(LayoutPlacement, WorkedPlacements) {
  CanvasGeometry g = wide_geometry();
  // Builds a layout from default settings, lets the caller change what matters, and places it on
  // the shared 16:9 canvas. The camera is square unless a case gives another shape.
  auto placed = [&](std::string type, auto&& edit, double camera_aspect = 1) {
    EffectiveLayout e;
    e.type = std::move(type);
    edit(e);
    return placement_for_layout(e, g, camera_aspect);
  };
  auto keep = [](EffectiveLayout&) {};
  // std::get throws if the camera is placed in another form, so a wrong kind of placement fails
  // the test as well.
  auto camera_rect = [](const LayoutPlacement& p) {
    return std::get<CameraPlacement::Rect>(p.camera.value).rect;
  };

  // The two cells and one gap as wide as the padding share the content box: 883.33 + 83.33 +
  // 644.44 = 1611.11. The screen keeps its shape in its cell, 883.33 × 9 / 16 = 496.88 high, and
  // is centred vertically at 251.56.
  LayoutPlacement split = placed("split-screen", keep);
  expect_rect(split.geometry.content, 83.33, 83.33, 883.33, 833.33, "split screen cell");
  expect_rect(split.geometry.screen, 83.33, 251.56, 883.33, 496.88, "split screen");
  expect_rect(camera_rect(split), 1050.00, 83.33, 644.44, 833.33, "split camera");
  EXPECT_TRUE(split.screen_visible);

  LayoutPlacement flipped =
      placed("split-screen", [](EffectiveLayout& e) { e.split_screen.split_flip = true; });
  // Flipping swaps the sides but keeps both widths, so the screen now starts at 83.33 + 644.44 +
  // 83.33 = 811.11.
  expect_rect(camera_rect(flipped), 83.33, 83.33, 644.44, 833.33, "flipped camera");
  expect_rect(flipped.geometry.screen, 811.11, 251.56, 883.33, 496.88, "flipped screen");

  LayoutPlacement vertical =
      placed("split-screen", [](EffectiveLayout& e) { e.split_screen.split_direction = "vertical"; });
  expect_rect(vertical.geometry.content, 83.33, 83.33, 1611.11, 416.67, "vertical cell");
  expect_rect(vertical.geometry.screen, 518.52, 83.33, 740.74, 416.67, "vertical screen");
  // The lower cell is 1611.11 wide, but the camera does not fill it: it stops at 2.5 times its
  // height, 833.33 by 333.33, and is centred in the cell.
  expect_rect(camera_rect(vertical), 472.22, 583.33, 833.33, 333.33, "vertical camera");

  LayoutPlacement high =
      placed("split-screen", [](EffectiveLayout& e) { e.split_screen.split_screen_ratio01 = 0.95; });
  // The ratio is held between 0.2 and 0.8. At 0.8 the camera gets 0.2 × (1611.11 - 83.33) = 305.56
  // of width, and its height stops at twice that, 611.11, centred in the 833.33 available.
  expect_rect(camera_rect(high), 1388.89, 194.44, 305.56, 611.11, "ratio 0.95");
  LayoutPlacement low =
      placed("split-screen", [](EffectiveLayout& e) { e.split_screen.split_screen_ratio01 = 0.1; });
  EXPECT_NEAR(low.geometry.content.width, 0.2 * (1611.11 - 83.33), 0.01);
  // A camera shape of zero, below zero or infinite is placed like the square default.
  for (double aspect : {0.0, -2.0, inf})
    EXPECT_EQ(camera_rect(placed("split-screen", keep, aspect)), camera_rect(split)) << aspect;

  LayoutPlacement full = placed("fullscreen-camera", keep);
  expect_rect(camera_rect(full), 0, 0, 1777.78, 1000, "fullscreen");
  EXPECT_FALSE(full.screen_visible);
  LayoutPlacement screen_only = placed("screen-only", keep);
  EXPECT_TRUE(std::holds_alternative<CameraPlacement::None>(screen_only.camera.value));
  EXPECT_EQ(screen_only.geometry, g);

  auto floating = [](const LayoutPlacement& p) {
    return std::get<CameraPlacement::Floating>(p.camera.value);
  };
  // Each coordinate is clamped to 0..1 on its own, and a negative aspect turns into 1.
  auto odd = placed("camera-overlay", [](EffectiveLayout& e) {
    e.camera_overlay.overlay_camera_position01 = {1.4, -0.2};
    e.camera_overlay.overlay_camera_aspect_ratio = -2;
  });
  EXPECT_EQ(floating(odd).position, (project::Point{1, 0}));
  EXPECT_EQ(floating(odd).aspect, 1.0);
  // A cutout takes its x from its own settings and stands on the bottom edge, y = 1, but its
  // aspect comes from the overlay settings.
  auto cutout = placed("cutout-camera", [](EffectiveLayout& e) {
    e.cutout_camera.cutout_camera_position_x01 = 0.3;
    e.camera_overlay.overlay_camera_aspect_ratio = 1.5;
  });
  EXPECT_EQ(floating(cutout).position, (project::Point{0.3, 1.0}));
  EXPECT_EQ(floating(cutout).aspect, 1.5);
  // An empty type is placed as a floating camera with the default size.
  EXPECT_EQ(floating(placed("", keep)).size_ratio, 0.5);
}

// The shorter side is size × half of the 833.33 high resting screen: 0.5 × 416.67 = 208.33. The
// margin is 0.2 of that side, 41.67, measured from the visible screen's edges, so the right edge
// is at 1629.63 - 41.67 = 1587.96 and x at 1379.63.
TEST(CameraRect, FloatingCameraFollowsTheVisibleScreen) {
  CanvasGeometry g = wide_geometry();
  auto floating = [&](auto&& edit) {
    LayoutPlacement p{{CameraPlacement::Floating{}}, g, true};
    edit(std::get<CameraPlacement::Floating>(p.camera.value));
    return p;
  };
  auto keep = [](CameraPlacement::Floating&) {};
  const project::Rect rest = g.screen;
  struct Case {
    std::string what;
    LayoutPlacement placement;
    project::Rect viewport;
    bool zoomed;
    project::Rect camera;
  };
  // Zooming scales side and margin together: 0.8 × 208.33 = 166.67 and 33.33. A viewport larger
  // than the canvas is first cut to it, so the corner is measured from 1777.78 and 1000, while the
  // size still comes from the resting screen. Size is held to 0.05..1, the zoomed scale to at most
  // 2, and negative padding counts as 0.
  std::vector<Case> cases{
      {"default", floating(keep), rest, false, {1379.63, 666.67, 208.33, 208.33}},
      {"zoom active", floating(keep), rest, true, {1429.63, 716.67, 166.67, 166.67}},
      {"16:9",
       floating([](auto& f) { f.aspect = 16.0 / 9.0; }),
       rest,
       false,
       {1217.59, 666.67, 370.37, 208.33}},
      {"0.5", floating([](auto& f) { f.aspect = 0.5; }), rest, false, {1379.63, 458.33, 208.33, 416.67}},
      {"viewport over the canvas",
       floating(keep),
       {-200, -100, 2200, 1200},
       false,
       {1527.78, 750.00, 208.33, 208.33}},
      {"size 0.01 is 0.05",
       floating([](auto& f) { f.size_ratio = 0.01; }),
       rest,
       false,
       {1604.63, 891.67, 20.83, 20.83}},
      {"size 3 is 1",
       floating([](auto& f) { f.size_ratio = 3; }),
       rest,
       false,
       {1129.63, 416.67, 416.67, 416.67}},
      {"zoomed scale 5 is 2",
       floating([](auto& f) { f.zoomed_scale = 5; }),
       rest,
       true,
       {1129.63, 416.67, 416.67, 416.67}},
      {"negative padding",
       floating([](auto& f) { f.padding_ratio = -1; }),
       rest,
       false,
       {1421.30, 708.33, 208.33, 208.33}},
  };
  for (const auto& c : cases) {
    auto r = camera_target_rect(c.placement, c.viewport, c.zoomed);
    ASSERT_TRUE(r) << c.what;
    expect_rect(*r, c.camera.x, c.camera.y, c.camera.width, c.camera.height, c.what);
  }
  LayoutPlacement none{{CameraPlacement::None{}}, g, true};
  // A layout without a camera yields no rectangle at all, which a caller has to check before using
  // it.
  EXPECT_FALSE(camera_target_rect(none, rest, false));
}

project::Zoom zoom(std::string id, double start, double end, double level = 2, std::string type = "manual") {
  project::Zoom z;
  z.id = std::move(id);
  z.source_start_ms = start;
  z.source_end_ms = end;
  z.zoom = level;
  z.type = std::move(type);
  return z;
}

TEST(ZoomTrack, EntriesSpringsAndCursorMotion) {
  project::Project p;
  p.scenes.emplace_back();
  auto& zooms = p.scenes[0].zooms;
  // Listed out of order on purpose. The track is sorted by start, and b and c, which both start at
  // 2000, keep their order in the list. The disabled zoom and the one of zero length are left out.
  zooms = {zoom("a", 9000, 9500, 3), zoom("b", 2000, 2500, 2),  zoom("c", 2000, 3000, 4),
           zoom("off", 100, 200),    zoom("empty", 5000, 5000), zoom("follow", 4000, 4100, 2, "Manual")};
  zooms[3].is_disabled = true;
  engine::InputLog log;
  log.moves = {{100, 100, 0, 0}, {900, 500, 0, 4050}};
  // Taking the spring away is how a project turns cursor smoothing off; the mass of 0 checked
  // below is the result.
  p.config.animations.mouse_movement_spring.reset();
  auto sources = recording(1920, 1080);
  CanvasLayout canvas = canvas_layout(config(project::OutputAspect::automatic(), 0.1), sources);
  ZoomBuild build = build_zoom_track(p, 1920, 1080, log, canvas);
  std::vector<double> levels;
  for (const auto& z : build.track.zooms) levels.push_back(z.level);
  EXPECT_EQ(levels, (std::vector<double>{2, 4, 2, 3}));  // b, c, follow, a
  // Only the exact type "manual" stays in place. "Manual" with a capital does not match it, so
  // that zoom gets a path from the recorded mouse moves.
  EXPECT_TRUE(build.track.zooms[0].camera_path.points.empty());
  EXPECT_FALSE(build.track.zooms[2].camera_path.points.empty());
  EXPECT_FALSE(build.track.springs_initialised);
  // The springs rest on the unzoomed screen, so the first frame shows it without a jump. They are
  // still marked as not initialised after the build.
  EXPECT_EQ(build.track.x.position, canvas.geometry.screen.x);
  EXPECT_EQ(build.track.height.target, canvas.geometry.screen.height);
  EXPECT_EQ(build.track.x.precision, 0.002);
  EXPECT_EQ(build.cursor.x.mass, 0);  // no smoothing: follows at once
  EXPECT_FALSE(build.cursor.x.clamp);
  EXPECT_EQ(build.cursor.scale.position, 1);
  EXPECT_EQ(build.cursor.rotation.stiffness, 120);

  // A track without zooms must still carry the resting screen, because the viewport is taken from
  // its springs either way.
  p.scenes[0].zooms.clear();
  ZoomBuild empty = build_zoom_track(p, 1920, 1080, log, canvas);
  EXPECT_TRUE(empty.track.zooms.empty());
  EXPECT_EQ(empty.track.width.position, canvas.geometry.screen.width);
}

TEST(ZoomTrack, ZoomActiveWithEarlyStart) {
  engine::ZoomTrack track;
  engine::ZoomEntry z;
  z.start_ms = 1000;
  z.end_ms = 2000;
  track.zooms.push_back(z);
  // A zoom is active from its start up to, but not including, its end. With the early start the
  // beginning moves 350 ms ahead: 1000 - 350 = 650 is in and 649 is out.
  EXPECT_FALSE(zoom_active(track, 700));
  EXPECT_TRUE(zoom_active(track, 1000));
  EXPECT_FALSE(zoom_active(track, 2000));
  track.start_animation_early = true;
  EXPECT_TRUE(zoom_active(track, 650));
  EXPECT_FALSE(zoom_active(track, 649));
}

}  // namespace
}  // namespace cw::session
