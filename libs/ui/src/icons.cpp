/*
 * Draws the interface's icons as strokes, outlines and fills, each from a small function in one
 * constant table. paint_icon picks the function by the icon's number, fits a Frame to the
 * rectangle's middle and shorter side, and hands the drawing to Painter::cached with a number that
 * stands for its look. The functions work in coordinates from about -1 to 1, with y growing
 * downwards, and Frame turns these into places on screen before it calls the Painter. No state is
 * kept here between calls.
 */
#include "cw/ui/icons.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace cw::ui {
namespace {

// Frame's r does not scale this, so lines are equally thick in small and large icons. Detail
// placed too close together therefore runs into one blot at small sizes.
constexpr float kStroke = 1.6f;
constexpr float kPi = std::numbers::pi_v<float>;

// The icon frame: (x, y) is drawn at c + r·(x, y).
struct Frame {
  // Held by reference, so a Frame must not outlive its Painter. paint_icon builds one for the
  // length of a single drawing call.
  const Painter& p;
  Vec2 c;
  // Half the icon's side. With c = (100, 50) and a side of 16, r is 8 and at(-0.5, 0.25) gives
  // (96, 52).
  float r;
  Color color;

  [[nodiscard]] Vec2 at(float x, float y) const { return {c.x + r * x, c.y + r * y}; }
  void line(float x0, float y0, float x1, float y1, float width = kStroke) const {
    p.line(at(x0, y0), at(x1, y1), {width, color});
  }
  [[nodiscard]] Rect box_rect(float x0, float y0, float x1, float y1) const {
    return {at(x0, y0), at(x1, y1)};
  }
  // The corners scale with the icon, but k and the stroke width reach the Painter as given. A k
  // that suits a small icon is therefore relatively smaller on a large one.
  void box(float x0, float y0, float x1, float y1, float k) const {
    p.rect_stroke(box_rect(x0, y0, x1, y1), k, {kStroke, color});
  }
  void filled_box(float x0, float y0, float x1, float y1, float k) const {
    p.rect_filled(box_rect(x0, y0, x1, y1), k, color);
  }
  // rho is a share of r, so the circle grows with the icon: 0.55 at r = 8 is a radius of 4.4. Only
  // the stroke keeps its width.
  void ring(float x, float y, float rho) const { p.circle_stroke(at(x, y), rho * r, {kStroke, color}); }
  void disc(float x, float y, float rho) const { p.circle_filled(at(x, y), rho * r, color); }
  // Unlike disc(), the radius d is not multiplied by r, which keeps small details such as keys and
  // eyes from vanishing in a small icon.
  void dot(float x, float y, float d) const { p.circle_filled(at(x, y), d, color); }
  // The points are in frame units and must form a convex shape, since they are filled by
  // convex_filled. A shape with a notch needs its own triangles, as in heart_filled.
  template <std::size_t N>
  void polygon(const std::array<Vec2, N>& pts) const {
    std::array<Vec2, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = at(pts[i].x, pts[i].y);
    p.convex_filled(out, color);
  }
  // With `closed` the last point is joined to the first, so the first must not be repeated at the
  // end. Notches are fine here, because nothing is filled.
  template <std::size_t N>
  void outline(const std::array<Vec2, N>& pts, bool closed, float width = kStroke) const {
    std::array<Vec2, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = at(pts[i].x, pts[i].y);
    p.polyline(out, closed, {width, color});
  }
};

using Draw = void (*)(const Frame&);

// Calls f with 0 to N - 1 and collects the points. An open curve has to divide by N - 1 to reach
// its end (17 points, k / 16), a closed one by N, so that the last point does not fall on the
// first (48 points, k / 48).
template <std::size_t N, class F>
std::array<Vec2, N> curve(F f) {
  std::array<Vec2, N> pts;
  for (std::size_t i = 0; i < N; ++i) pts[i] = f(static_cast<float>(i));
  return pts;
}

// s is 1 or -1 and mirrors the icon left to right by its sign on every x. For s = 1 the half
// circle runs from (-0.5, 0.15) over the top at y = -0.4 to (0.6, 0.15).
void undo_arc(const Frame& f, float s) {
  f.outline(
      curve<17>([s](float k) {
        return Vec2{s * (0.05f - 0.55f * std::cos(k * kPi / 16)), 0.15f - 0.55f * std::sin(k * kPi / 16)};
      }),
      false);
  // The tail and both barbs start exactly at the arc's ends, so a change to the arc's centre or
  // radius has to be repeated in these three lines.
  f.line(0.6f * s, 0.15f, 0.6f * s, 0.6f);
  f.line(-0.5f * s, 0.15f, -0.78f * s, -0.13f);
  f.line(-0.5f * s, 0.15f, -0.22f * s, -0.13f);
}

void device(const Frame& f) {
  f.box(-0.5f, -0.9f, 0.5f, 0.9f, 4);
  f.line(-0.15f, 0.65f, 0.15f, 0.65f);
}

void sparkle(const Frame& f) {
  f.line(0, -0.9f, 0, 0.9f);
  f.line(-0.9f, 0, 0.9f, 0);
  f.line(-0.5f, -0.5f, 0.5f, 0.5f);
  f.line(-0.5f, 0.5f, 0.5f, -0.5f);
  f.disc(0, 0, 0.22f);
}

void keyboard(const Frame& f) {
  f.box(-0.9f, -0.55f, 0.9f, 0.55f, 3);
  for (float x : {-0.6f, -0.2f, 0.2f, 0.6f}) f.dot(x, -0.2f, 1.2f);
  f.line(-0.45f, 0.25f, 0.45f, 0.25f);
}

// Both zoom icons share the lens, handle and horizontal bar; `in` adds the upright that makes the
// bar a plus. The two bars cross at the ring's centre, (-0.2, -0.2).
void zoom(const Frame& f, bool in) {
  f.ring(-0.2f, -0.2f, 0.55f);
  f.line(0.2f, 0.2f, 0.75f, 0.75f);
  f.line(-0.5f, -0.2f, 0.1f, -0.2f);
  if (in) f.line(-0.2f, -0.5f, -0.2f, 0.1f);
}

// The closed heart curve, divided by 17 to fit the frame and moved up by 0.1. k = 0 is the notch
// at the top, (0, -0.39), and k = 24 the tip at the bottom, (0, 0.9). Both heart icons use these
// points, so outline and fill match.
std::array<Vec2, 48> heart_points() {
  return curve<48>([](float k) {
    float t = 2 * kPi * k / 48;
    float s = std::sin(t);
    return Vec2{
        16 * s * s * s / 17,
        -(13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t)) / 17 - 0.1f};
  });
}

void heart(const Frame& f) {
  f.outline(heart_points(), true);
}

// The notch makes the heart non-convex, so it is filled as a fan of 48 triangles around a point
// inside it. The outline is stroked over the fan's rim afterwards.
void heart_filled(const Frame& f) {
  const auto pts = heart_points();
  // One centre vertex and the 48 curve points, shifted by one: curve point k is vertex k + 1. They
  // pass through at() here, because mesh() is called on the Painter directly and not through a
  // Frame method.
  std::array<Vec2, 49> verts;
  verts[0] = f.at(0, 0.1f);
  for (std::size_t k = 0; k < 48; ++k) verts[k + 1] = f.at(pts[k].x, pts[k].y);
  std::array<std::uint16_t, 144> idx;
  // Triangle k joins the centre with rim vertices k and k + 1, so k = 47 is the last with a
  // following vertex and fills idx[138] to idx[140].
  for (std::uint16_t k = 1; k <= 47; ++k) {
    idx[(k - 1) * 3] = 0;
    idx[(k - 1) * 3 + 1] = k;
    idx[(k - 1) * 3 + 2] = static_cast<std::uint16_t>(k + 1);
  }
  // The last triangle goes from vertex 48 back to vertex 1; without it a wedge beside the notch
  // would stay open.
  idx[141] = 0;
  idx[142] = 48;
  idx[143] = 1;
  f.p.mesh(verts, idx, f.color);
  heart(f);
}

// Indexed by the value of Icon, so the order must follow the enum, and a new icon goes in at the
// same position in both. A list longer than kIconCount does not compile, but a shorter one does
// and leaves null pointers at the end, which paint_icon would call. The lambdas capture nothing,
// as they must to become plain function pointers.
constexpr std::array<Draw, kIconCount> kIcons{
    // 0 Display
    [](const Frame& f) {
      f.box(-0.9f, -0.7f, 0.9f, 0.45f, 2);
      f.line(-0.35f, 0.85f, 0.35f, 0.85f);
      f.line(0, 0.45f, 0, 0.85f);
    },
    // 1 Window
    [](const Frame& f) {
      f.box(-0.9f, -0.75f, 0.9f, 0.75f, 3);
      f.line(-0.9f, -0.3f, 0.9f, -0.3f);
      f.dot(-0.6f, -0.52f, 1.2f);
      f.dot(-0.35f, -0.52f, 1.2f);
    },
    // 2 Area
    [](const Frame& f) {
      // The signs mirror one corner into four. For sx = sy = -1 the two strokes run from (-0.9,
      // -0.9) to (-0.6, -0.9) and to (-0.9, -0.6).
      for (float sy : {-1.0f, 1.0f})
        for (float sx : {-1.0f, 1.0f}) {
          f.line(0.9f * sx, 0.9f * sy, 0.6f * sx, 0.9f * sy);
          f.line(0.9f * sx, 0.9f * sy, 0.9f * sx, 0.6f * sy);
        }
      f.line(-0.2f, -0.9f, 0.2f, -0.9f);
      f.line(-0.2f, 0.9f, 0.2f, 0.9f);
      f.line(-0.9f, -0.2f, -0.9f, 0.2f);
      f.line(0.9f, -0.2f, 0.9f, 0.2f);
    },
    // 3 Device
    device,
    // 4 Crop
    [](const Frame& f) {
      f.line(-0.5f, -0.9f, -0.5f, 0.5f);
      f.line(-0.5f, 0.5f, 0.9f, 0.5f);
      f.line(-0.9f, -0.5f, 0.5f, -0.5f);
      f.line(0.5f, -0.5f, 0.5f, 0.9f);
    },
    // 5 AspectRatio
    [](const Frame& f) {
      f.box(-0.9f, -0.6f, 0.9f, 0.6f, 2);
      f.line(0.2f, -0.6f, 0.2f, 0.6f);
    },
    // 6 Undo, 7 Redo
    [](const Frame& f) { undo_arc(f, 1); },
    [](const Frame& f) { undo_arc(f, -1); },
    // 8 ChevronDown
    [](const Frame& f) {
      f.line(-0.6f, -0.3f, 0, 0.3f);
      f.line(0, 0.3f, 0.6f, -0.3f);
    },
    // 9 Close
    [](const Frame& f) {
      f.line(-0.6f, -0.6f, 0.6f, 0.6f);
      f.line(-0.6f, 0.6f, 0.6f, -0.6f);
    },
    // 10 Camera
    [](const Frame& f) {
      f.box(-0.9f, -0.55f, 0.9f, 0.65f, 3);
      f.line(-0.35f, -0.55f, -0.2f, -0.85f);
      f.line(-0.2f, -0.85f, 0.2f, -0.85f);
      f.line(0.2f, -0.85f, 0.35f, -0.55f);
      f.ring(0, 0.07f, 0.32f);
    },
    // 11 Microphone
    [](const Frame& f) {
      f.box(-0.3f, -0.9f, 0.3f, 0.2f, 6);
      // The lower half of an ellipse, from (-0.6, -0.05) through (0, 0.5) to (0.6, -0.05). The
      // stand below begins at its lowest point.
      f.outline(curve<13>([](float i) {
                  float a = i * kPi / 12;
                  return Vec2{-0.6f * std::cos(a), -0.05f + 0.55f * std::sin(a)};
                }),
                false);
      f.line(0, 0.5f, 0, 0.9f);
      f.line(-0.35f, 0.9f, 0.35f, 0.9f);
    },
    // 12 Pause
    [](const Frame& f) {
      f.filled_box(-0.6f, -0.7f, -0.2f, 0.7f, 1);
      f.filled_box(0.2f, -0.7f, 0.6f, 0.7f, 1);
    },
    // 13 Play
    [](const Frame& f) {
      f.polygon(std::array<Vec2, 3>{{{-0.5f, -0.7f}, {0.7f, 0}, {-0.5f, 0.7f}}});
    },
    // 14 ChapterFlag
    [](const Frame& f) {
      f.line(-0.6f, -0.8f, -0.6f, 0.9f);
      f.polygon(std::array<Vec2, 3>{{{-0.6f, -0.8f}, {0.7f, -0.5f}, {-0.6f, -0.1f}}});
    },
    // 15 Chapters
    [](const Frame& f) {
      f.box(-0.9f, -0.8f, 0.9f, 0.3f, 3);
      f.polygon(std::array<Vec2, 3>{{{-0.18f, -0.5f}, {0.27f, -0.25f}, {-0.18f, 0}}});
      f.line(-0.9f, 0.75f, -0.38f, 0.75f);
      f.line(-0.18f, 0.75f, 0.3f, 0.75f);
      f.line(0.5f, 0.75f, 0.9f, 0.75f);
    },
    // 16 Restart
    [](const Frame& f) {
      // Starts 0.25 radians clockwise of the top and covers the circle except for a gap of 0.9
      // radians. The arrow's tip at (0.35, -0.62) lies about 0.71 from the centre, which puts it
      // on the arc of radius 0.72 near its start.
      f.outline(curve<29>([](float i) {
                  float a = -kPi / 2 + 0.25f + i * (2 * kPi - 0.9f) / 28;
                  return Vec2{0.72f * std::cos(a), 0.72f * std::sin(a)};
                }),
                false);
      f.line(0.05f, -0.95f, 0.35f, -0.62f);
      f.line(0.05f, -0.3f, 0.35f, -0.62f);
    },
    // 17 ZoomIn, 18 ZoomOut
    [](const Frame& f) { zoom(f, true); },
    [](const Frame& f) { zoom(f, false); },
    // 19 Sparkle
    sparkle,
    // 20 Blur
    [](const Frame& f) {
      f.box(-0.9f, -0.7f, 0.9f, 0.7f, 2);
      f.line(-0.7f, -0.4f, -0.4f, 0.4f);
      f.line(-0.25f, -0.4f, 0.05f, 0.4f);
      f.line(0.2f, -0.4f, 0.5f, 0.4f);
      f.line(0.65f, -0.4f, 0.95f, 0.4f);
    },
    // 21 General
    [](const Frame& f) {
      f.box(-0.9f, -0.75f, 0.9f, 0.75f, 3);
      f.box(-0.5f, -0.4f, 0.5f, 0.4f, 2);
    },
    // 22 Cursor
    [](const Frame& f) {
      f.outline(std::array<Vec2, 7>{{{-0.5f, -0.8f},
                                     {0.6f, 0.1f},
                                     {0.05f, 0.2f},
                                     {0.35f, 0.85f},
                                     {0.05f, 0.95f},
                                     {-0.2f, 0.35f},
                                     {-0.5f, 0.6f}}},
                true);
    },
    // 23 CameraLayout
    [](const Frame& f) {
      f.box(-0.9f, -0.7f, 0.9f, 0.7f, 2);
      f.filled_box(0.25f, 0.1f, 0.75f, 0.55f, 2);
    },
    // 24 CameraStyle
    [](const Frame& f) {
      f.ring(0, 0, 0.75f);
      f.dot(-0.25f, -0.15f, 1.5f);
      f.dot(0.25f, -0.15f, 1.5f);
      // A parabola over u from -0.35 to 0.35: y is 0.25 at both ends and 0.45 in the middle, which
      // is lower on screen and so reads as a smile.
      f.outline(curve<9>([](float i) {
                  float u = -0.35f + 0.0875f * i;
                  return Vec2{u, 0.25f + 0.2f * (1 - (u / 0.35f) * (u / 0.35f))};
                }),
                false);
    },
    // 25 Captions
    [](const Frame& f) {
      f.box(-0.9f, -0.7f, 0.9f, 0.4f, 4);
      // The tail leaves and meets the box at y = 0.4, its lower edge, so it has to move along when
      // the box changes height.
      f.line(-0.4f, 0.4f, -0.3f, 0.85f);
      f.line(-0.3f, 0.85f, 0.1f, 0.4f);
      f.line(-0.5f, -0.15f, 0.5f, -0.15f);
    },
    // 26 Narration
    [](const Frame& f) {
      f.box(-0.9f, -0.75f, 0.9f, 0.45f, 4);
      f.line(-0.45f, 0.45f, -0.55f, 0.9f);
      f.line(-0.55f, 0.9f, -0.05f, 0.45f);
      f.line(-0.45f, -0.33f, -0.45f, 0.03f);
      f.line(-0.15f, -0.55f, -0.15f, 0.25f);
      f.line(0.15f, -0.43f, 0.15f, 0.13f);
      f.line(0.45f, -0.27f, 0.45f, -0.03f);
    },
    // 27 Audio
    [](const Frame& f) {
      f.outline(
          std::array<Vec2, 6>{
              {{-0.8f, -0.3f}, {-0.4f, -0.3f}, {0.1f, -0.75f}, {0.1f, 0.75f}, {-0.4f, 0.3f}, {-0.8f, 0.3f}}},
          true);
      f.line(0.4f, -0.35f, 0.4f, 0.35f);
      f.line(0.75f, -0.6f, 0.75f, 0.6f);
    },
    // 28 Keyboard
    keyboard,
    // 29 Animations
    sparkle,
    // 30 DeviceFrame
    device,
    // 31 Folder
    [](const Frame& f) {
      f.box(-0.9f, -0.5f, 0.9f, 0.7f, 3);
      f.line(-0.9f, -0.5f, -0.6f, -0.8f);
      f.line(-0.6f, -0.8f, -0.1f, -0.8f);
      f.line(-0.1f, -0.8f, 0.1f, -0.5f);
    },
    // 32 Trash
    [](const Frame& f) {
      f.line(-0.8f, -0.6f, 0.8f, -0.6f);
      f.line(-0.3f, -0.85f, 0.3f, -0.85f);
      f.box(-0.6f, -0.6f, 0.6f, 0.85f, 2);
      f.line(-0.2f, -0.3f, -0.2f, 0.55f);
      f.line(0.2f, -0.3f, 0.2f, 0.55f);
    },
    // 33 Rename
    [](const Frame& f) {
      f.line(-0.75f, 0.75f, -0.55f, 0.2f);
      f.line(-0.55f, 0.2f, 0.45f, -0.8f);
      f.line(0.45f, -0.8f, 0.8f, -0.45f);
      f.line(0.8f, -0.45f, -0.2f, 0.55f);
      f.line(-0.2f, 0.55f, -0.75f, 0.75f);
      f.line(-0.35f, 0, 0, 0.35f);
    },
    // 34 Quality
    [](const Frame& f) {
      f.ring(0, 0, 0.35f);
      // Eight rays, 45 degrees apart, from 0.55 to 0.9 of r. They start outside the ring of 0.35,
      // which leaves a gap between ring and rays.
      for (int i = 0; i < 8; ++i) {
        float a = static_cast<float>(i) * kPi / 4;
        f.line(0.55f * std::cos(a), 0.55f * std::sin(a), 0.9f * std::cos(a), 0.9f * std::sin(a), 2.2f);
      }
    },
    // 35 Shortcuts
    keyboard,
    // 36 Waveform
    [](const Frame& f) {
      // Bars 0.34 apart, each reaching equally far above and below the middle line. Both arrays
      // need six entries for the loop.
      const float xs[] = {-0.85f, -0.51f, -0.17f, 0.17f, 0.51f, 0.85f};
      const float hs[] = {0.24f, 0.56f, 0.8f, 0.4f, 0.64f, 0.28f};
      for (int i = 0; i < 6; ++i) f.line(xs[i], -hs[i], xs[i], hs[i]);
    },
    // 37 Split
    [](const Frame& f) {
      f.ring(-0.5f, 0.5f, 0.3f);
      f.ring(0.5f, 0.5f, 0.3f);
      // The two lines mirror each other and cross at (0, -0.1).
      f.line(-0.3f, 0.3f, 0.6f, -0.9f);
      f.line(0.3f, 0.3f, -0.6f, -0.9f);
    },
    // 38 Export
    [](const Frame& f) {
      f.line(-0.8f, 0, -0.8f, 0.85f);
      f.line(-0.8f, 0.85f, 0.8f, 0.85f);
      f.line(0.8f, 0.85f, 0.8f, 0);
      f.line(0, 0.4f, 0, -0.9f);
      f.line(0, -0.9f, -0.38f, -0.52f);
      f.line(0, -0.9f, 0.38f, -0.52f);
    },
    // 39 Sidebar
    [](const Frame& f) {
      f.box(-0.9f, -0.75f, 0.9f, 0.75f, 2);
      f.line(0.3f, -0.75f, 0.3f, 0.75f);
      f.line(0.5f, -0.4f, 0.7f, -0.4f);
      f.line(0.5f, -0.1f, 0.7f, -0.1f);
    },
    // 40 Record
    [](const Frame& f) {
      f.ring(0, 0, 0.85f);
      f.disc(0, 0, 0.5f);
    },
    // 41 Stop
    [](const Frame& f) { f.filled_box(-0.6f, -0.6f, 0.6f, 0.6f, 1); },
    // 42 Agent
    [](const Frame& f) {
      // A lying figure of eight in one closed stroke. It begins at (0.95, 0) and passes the centre
      // twice, at i = 12 and i = 36, where the cosine is zero.
      f.outline(curve<48>([](float i) {
                  float t = 2 * kPi * i / 48;
                  float d = 1 + std::sin(t) * std::sin(t);
                  return Vec2{0.95f * std::cos(t) / d, 1.15f * std::sin(t) * std::cos(t) / d};
                }),
                true, 1.8f);
    },
    // 43 Send
    [](const Frame& f) {
      f.line(0, 0.75f, 0, -0.75f);
      f.line(-0.55f, -0.2f, 0, -0.75f);
      f.line(0, -0.75f, 0.55f, -0.2f);
    },
    // 44 Check
    [](const Frame& f) {
      f.line(-0.75f, 0.05f, -0.25f, 0.55f);
      f.line(-0.25f, 0.55f, 0.75f, -0.55f);
    },
    // 45 Plus
    [](const Frame& f) {
      f.line(0, -0.75f, 0, 0.75f);
      f.line(-0.75f, 0, 0.75f, 0);
    },
    // 46 OpenExternal
    [](const Frame& f) {
      f.line(0.05f, -0.8f, -0.8f, -0.8f);
      f.line(-0.8f, -0.8f, -0.8f, 0.8f);
      f.line(-0.8f, 0.8f, 0.8f, 0.8f);
      f.line(0.8f, 0.8f, 0.8f, -0.05f);
      f.line(-0.1f, 0.1f, 0.85f, -0.85f);
      f.line(0.85f, -0.85f, 0.3f, -0.85f);
      f.line(0.85f, -0.85f, 0.85f, -0.3f);
    },
    // 47 QrCode
    [](const Frame& f) {
      f.box(-0.85f, -0.85f, -0.15f, -0.15f, 1);
      f.box(0.15f, -0.85f, 0.85f, -0.15f, 1);
      f.box(-0.85f, 0.15f, -0.15f, 0.85f, 1);
      f.filled_box(0.15f, 0.15f, 0.45f, 0.45f, 0);
      f.filled_box(0.55f, 0.55f, 0.85f, 0.85f, 0);
    },
    // 48 Search
    [](const Frame& f) {
      f.ring(-0.15f, -0.15f, 0.55f);
      f.line(0.25f, 0.25f, 0.8f, 0.8f);
    },
    // 49 Heart, 50 HeartFilled
    heart,
    heart_filled,
    // 51 Text
    [](const Frame& f) {
      f.line(-0.7f, -0.75f, 0.7f, -0.75f);
      f.line(-0.7f, -0.75f, -0.7f, -0.5f);
      f.line(0.7f, -0.75f, 0.7f, -0.5f);
      f.line(0, -0.75f, 0, 0.8f);
      f.line(-0.3f, 0.8f, 0.3f, 0.8f);
    },
    // 52 TitleCard
    [](const Frame& f) {
      f.box(-0.9f, -0.7f, 0.9f, 0.7f, 2);
      f.line(-0.4f, -0.35f, 0.4f, -0.35f);
      f.line(0, -0.35f, 0, 0.4f);
    },
    // 53 Image
    [](const Frame& f) {
      f.box(-0.9f, -0.7f, 0.9f, 0.7f, 2);
      f.ring(0.4f, -0.3f, 0.15f);
      f.outline(
          std::array<Vec2, 5>{{{-0.9f, 0.55f}, {-0.3f, -0.05f}, {0.15f, 0.35f}, {0.4f, 0.15f}, {0.9f, 0.6f}}},
          false);
    },
    // 54 Transition
    [](const Frame& f) {
      f.box(-0.9f, -0.65f, 0.25f, 0.4f, 2);
      f.box(-0.25f, -0.4f, 0.9f, 0.65f, 2);
      f.line(-0.25f, 0.4f, 0.25f, -0.4f);
    },
    // 55 Copy
    [](const Frame& f) {
      f.box(-0.25f, -0.25f, 0.85f, 0.85f, 2);
      f.line(-0.85f, 0.25f, -0.85f, -0.6f);
      f.line(-0.85f, -0.6f, -0.6f, -0.85f);
      f.line(-0.6f, -0.85f, 0.25f, -0.85f);
      f.line(0.25f, -0.85f, 0.25f, -0.45f);
      f.line(-0.85f, 0.25f, -0.45f, 0.25f);
    },
};

}  // namespace

// The icon is centred in `rect` and its side is the shorter of the two, so a wide rectangle does
// not stretch it. `icon` must be below kIconCount, as it indexes the table directly.
void paint_icon(const Painter& painter, const Rect& rect, Icon icon, Color color) {
  const float w = rect.width();
  const float h = rect.height();
  // Comparisons with NaN are false, so std::min could pass one on depending on the argument order.
  // A NaN side therefore gives way to the other, and two of them become 0 before std::lround,
  // which has no defined result for NaN.
  float side = std::isnan(w) ? h : std::isnan(h) ? w : std::min(w, h);
  if (std::isnan(side)) side = 0;
  const Vec2 c = rect.center();
  const Draw paint = kIcons[static_cast<std::size_t>(icon)];
  // The icon's number fills the low 16 bits and the side, in eighths, the bits above. A side of 16
  // gives 128, and so does 16.05 (128.4 rounded), so these two share a look. Colour and place are
  // passed separately.
  const auto look = static_cast<std::uint64_t>(icon) | static_cast<std::uint64_t>(std::lround(side * 8)) << 16;
  // The lambda draws on the Painter it is handed, not on the outer one, and uses the exact side,
  // not the rounded one.
  painter.cached(look, c, color, [&](const Painter& p) { paint(Frame{p, c, side / 2, color}); });
}

}  // namespace cw::ui
