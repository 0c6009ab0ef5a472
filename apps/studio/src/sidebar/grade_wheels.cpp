/*
 * Draws colour grading wheels, each a hue disc with a puck for three channel offsets and a number
 * field for a fourth value. A frame reads the four numbers, lets the pointer or the field change a
 * copy, draws from that copy and writes it back only if something changed. grade_offsets_at and
 * grade_puck_at convert between puck position and offsets, and the rim colours use the same
 * directions, so the puck moves towards the hue it adds. Each wheel and each number field has its
 * own undo gesture.
 */
#include "sidebar/grade_wheels.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "cw/ui/drag_number.hpp"
#include "cw/ui/grid.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/edit_patterns.hpp"

namespace cw::studio {

namespace {

constexpr std::size_t kSegments = 48;
constexpr double kCos30 = 0.8660254;

// The wheel whose double click reset it: the release that ends that click
// is no click that moves the puck.
constexpr std::string_view kDoubleKey = "sidebar\x1fgrade-double";

double length(double x, double y) {
  return std::sqrt(x * x + y * y);
}

std::uint8_t srgb_byte(double linear) {
  const double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
}

// The hue disc's fixed parts, worked out once: the rim's directions, its
// colours in each theme and the fan's triangles.
struct HueDisc {
  // One entry more than there are segments: the last repeats the first direction, so the final
  // triangle closes the circle.
  std::array<ui::Vec2, kSegments + 1> rim{};
  std::array<std::array<ui::Color, kSegments + 1>, 2> colors{};  // light, dark
  std::array<std::uint16_t, kSegments * 3> indices{};
  HueDisc() {
    for (std::size_t i = 0; i <= kSegments; ++i) {
      // The 90 degrees taken off put entry 0 at the top, since y grows downwards; entry 12 points
      // right and entry 24 down.
      const double a = (360.0 * static_cast<double>(i) / kSegments - 90) * std::numbers::pi / 180;
      rim[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
      colors[0][i] = grade_rim_color(i, false);
      colors[1][i] = grade_rim_color(i, true);
    }
    for (std::size_t i = 0; i < kSegments; ++i) {
      // Vertex 0 is the centre and rim entry i is vertex i + 1. The last triangle, i = 47, uses 0,
      // 48 and 49, which is the end of the 50 vertices.
      indices[3 * i] = 0;
      indices[3 * i + 1] = static_cast<std::uint16_t>(i + 1);
      indices[3 * i + 2] = static_cast<std::uint16_t>(i + 2);
    }
  }
};

void paint_wheel(const ui::Painter& painter, ui::Vec2 c, float r, ui::Vec2 puck, const ui::Palette& pal) {
  // Built on the first call and reused, as directions and colours do not depend on a wheel's place
  // or size.
  static const HueDisc disc;
  std::array<ui::Vec2, kSegments + 2> vertices;
  std::array<ui::Color, kSegments + 2> colors;
  vertices[0] = c;
  colors[0] = pal[ui::Role::surface_hover];
  for (std::size_t i = 0; i <= kSegments; ++i) {
    vertices[i + 1] = {c.x + r * disc.rim[i].x, c.y + r * disc.rim[i].y};
    colors[i + 1] = disc.colors[pal.dark ? 1 : 0][i];
  }
  const std::span<const std::uint16_t> indices = disc.indices;
  painter.mesh_colored(vertices, indices, colors);
  painter.circle_stroke(c, r, {1, pal[ui::Role::border]});
  const ui::Stroke cross{1, pal[ui::Role::text_faint]};
  painter.line({c.x - 4, c.y}, {c.x + 4, c.y}, cross);
  painter.line({c.x, c.y - 4}, {c.x, c.y + 4}, cross);
  const ui::Vec2 at{c.x + puck.x * r, c.y + puck.y * r};
  painter.circle_filled(at, 4.5f, pal[ui::Role::bg]);
  painter.circle_stroke(at, 4.5f, {1.5f, pal[ui::Role::text]});
}

// One wheel's cell; writes the project when its puck or number changed.
void grade_wheel(ui::Ui& cell, const GradeWheelSpec& wheel, const project::ColorGrade& grade, float width,
                 float height, float diameter, Editor& e) {
  // Entries 0 to 2 are the red, green and blue offsets, entry 3 the number under the wheel.
  const std::array<double, 4> now = wheel.read(grade);
  std::array<double, 4> next = now;
  const ui::Palette pal = ui::active_palette();
  ui::Context& ctx = cell.ctx();
  const ui::Response box = cell.allocate_exact_size({width, height}, ui::Sense::Hover);
  const ui::Painter painter = cell.painter();
  painter.rect_filled(box.rect, 2, pal[ui::Role::surface]);

  // Name, wheel and number, centred, 4 points apart inside a 4-point margin.
  const float cx = box.rect.center().x;
  float y = box.rect.min.y + 4;
  const ui::Galley name = ctx.layout(wheel.label, 13);
  painter.text({cx - name.size.x / 2, y}, name, pal[ui::Role::text]);
  y += name.size.y + 4;

  const ui::Rect disc = ui::Rect::from_min_size({cx - diameter / 2, y}, {diameter, diameter});
  const ui::Id wheel_id = cell.next_auto_id();
  const ui::PointerResponse p = ui::sense_pointer(cell, disc, wheel_id);
  const ui::Vec2 c = disc.center();
  // One point less than half the diameter leaves room for the rim's stroke inside the disc.
  const float r = diameter / 2 - 1;
  const ui::Id* doubled = ctx.memory_get<ui::Id>(kDoubleKey);
  const bool ends_double = doubled != nullptr && *doubled == wheel_id;
  // `ends_double` was taken before this erase, so the frame in which the button comes up still
  // ignores its click. A new drag clears the mark as well and moves the puck at once, because the
  // mark only holds back clicks.
  if (ends_double && (!ui::button_down(cell, 0) || p.drag_started)) ctx.memory_erase(kDoubleKey);
  if (p.double_clicked) {
    next[0] = next[1] = next[2] = 0;
    ctx.memory_put<ui::Id>(kDoubleKey, wheel_id);
  } else if ((p.dragged || (p.clicked && !ends_double)) && p.pointer && r > 0) {
    // The pointer is given relative to the centre in units of the radius, so the result does not
    // depend on the wheel's size.
    const auto [red, green, blue] = grade_offsets_at({(p.pointer->x - c.x) / r, (p.pointer->y - c.y) / r});
    next[0] = red;
    next[1] = green;
    next[2] = blue;
  }
  const bool wheel_changed = next[0] != now[0] || next[1] != now[1] || next[2] != now[2];
  // Drawn from `next`, so the puck follows the pointer in the same frame.
  paint_wheel(painter, c, r, grade_puck_at(next[0], next[1], next[2]), pal);
  y += diameter + 4;

  const ui::DragNumberLook look{.min = wheel.min,
                                .max = wheel.max,
                                .speed = wheel.step,
                                .decimals = 2,
                                .text_size = 13,
                                .size = {std::min(width - 8, 64.0f), 18}};
  ui::DragNumberResponse number;
  double master = now[3];
  cell.child(ui::Rect::from_min_size({cx - look.size.x / 2, y}, look.size), ui::Layout::top_down(),
             [&](ui::Ui& u) { number = ui::drag_number(u, master, look); });
  bool number_changed = number.response.changed;
  // A number already at its neutral value is left alone, which avoids an undo step that changes
  // nothing.
  if (number.double_clicked && std::abs(now[3] - wheel.neutral) > 1e-12) {
    master = wheel.neutral;
    number_changed = true;
  }
  if (number_changed) next[3] = master;

  // The gestures begin before write_grade changes the project. All four numbers are written
  // together, with the untouched ones as they were read.
  if (wheel_changed || number_changed) {
    // One undo step per gesture; a double click that resets is one of its own.
    if (wheel_changed) control_gesture_write(e, wheel_id);
    if (number_changed) control_gesture_write(e, number.response.id);
    write_grade(e.project().config.camera, [&](project::ColorGrade& g) { wheel.write(g) = next; });
    quick_refresh(e, frame_time(cell), false);
  }
  // Runs in frames without a write too, since a release often changes nothing and must still end
  // the gesture.
  control_gesture_frame(e, wheel_id, p.dragged && !p.drag_stopped && !p.double_clicked);
  control_gesture_frame(e, number.response.id,
                        number.response.dragged && !number.response.drag_stopped && !number.double_clicked);
}

}  // namespace

std::array<double, 3> grade_offsets_at(ui::Vec2 o) {
  double x = o.x;
  double y = o.y;
  // A pointer dragged outside the disc counts as the rim point in the same direction.
  if (const double l = length(x, y); l > 1) {
    x /= l;
    y /= l;
  }
  // A tiny area around the centre gives exact zeros, so a neutral grade can be reached by hand.
  if (length(x, y) / 2 < 0.0001) return {0, 0, 0};
  // Half the projection on three axes 120 degrees apart: red up, green down to the right, blue
  // down to the left. The offsets add up to zero apart from rounding; the top of the rim, (0, -1),
  // gives 0.5, -0.25 and -0.25.
  return {-y / 2, (kCos30 * x + 0.5 * y) / 2, (-kCos30 * x + 0.5 * y) / 2};
}

ui::Vec2 grade_puck_at(double red, double green, double blue) {
  // Undoes the projection: green - blue is kCos30 × x, and 4/3 × 0.75 brings back x. From 0.5,
  // -0.25 and -0.25 this gives (0, -1) again. An amount common to all three cancels out, so equal
  // offsets show at the centre. Offsets too large for the disc are drawn on the rim, without
  // changing the stored values.
  double x = 4.0 / 3.0 * kCos30 * (green - blue);
  double y = 4.0 / 3.0 * (0.5 * (green + blue) - red);
  if (const double l = length(x, y); l > 1) {
    x /= l;
    y /= l;
  }
  return {static_cast<float>(x), static_cast<float>(y)};
}

ui::Color grade_rim_color(std::size_t i, bool dark) {
  // HSV taken as linear light, then encoded to sRGB.
  const double s = 0.65;
  const double v = dark ? 0.85 : 0.95;
  // Eight segments make one of the six hue sectors, and the remainder makes entry 48 equal entry
  // 0. Entry 8 gives h6 = 1 and f = 0, so red and green are both v and blue is p: yellow.
  const double h6 = static_cast<double>(i % kSegments) * 6 / kSegments;
  const auto sector = static_cast<int>(std::floor(h6));
  const double f = h6 - sector;
  const double p = v * (1 - s);
  const double q = v * (1 - s * f);
  const double t = v * (1 - s * (1 - f));
  // Which of v, q, p, t each sector gives red, green and blue.
  const std::array<double, 4> values{v, q, p, t};
  static constexpr std::array<std::array<std::uint8_t, 3>, 6> kSectorPicks{
      {{0, 3, 2}, {1, 0, 2}, {2, 0, 3}, {2, 1, 0}, {3, 2, 0}, {0, 2, 1}}};
  const auto& pick = kSectorPicks[static_cast<std::size_t>(sector) % kSectorPicks.size()];
  const double r = values[pick[0]], g = values[pick[1]], b = values[pick[2]];
  return {srgb_byte(r), srgb_byte(g), srgb_byte(b), 255};
}

void camera_grade_controls(ui::Ui& ui, std::span<const GradeWheelSpec> wheels,
                           const project::ColorGrade& grade, float cell_width, float cell_height,
                           float wheel_diameter, Editor& e) {
  // Four wheels to a row with gaps of 6; each cell reads and writes through its own spec.
  ui::grid(ui, wheels.size(), 4, {6, 6}, [&](ui::Ui& cell, std::size_t i) {
    grade_wheel(cell, wheels[i], grade, cell_width, cell_height, wheel_diameter, e);
  });
}

bool follow_face_fallback(ui::Ui& ui, bool value) {
  bool changed = false;
  ui.scope(ui::Layout::top_down(), [&](ui::Ui& region) {
    // Set on the scope's own region, so the disabling is meant for this row and not for the
    // controls after it.
    region.set_enabled(false);
    changed = ui::toggle_row(region, "Follow my face", "The face detector failed to load.", value);
  });
  return changed;
}

}  // namespace cw::studio
