// Points and rectangles in the GUI's logical points. No GUI toolkit header
// appears here: only the facade's sources talk to the toolkit.
#pragma once

#include <algorithm>

namespace cw::ui {

// Float value types with componentwise arithmetic and exact comparison; a rectangle stores two
// corners and derives its size and centre from them on each call.
struct Vec2 {
  float x = 0;
  float y = 0;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend bool operator==(Vec2, Vec2) = default;
};

struct Rect {
  Vec2 min;
  Vec2 max;
  static Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
  static Rect from_center_size(Vec2 c, Vec2 size) {
    return {{c.x - size.x / 2, c.y - size.y / 2}, {c.x + size.x / 2, c.y + size.y / 2}};
  }
  [[nodiscard]] float width() const { return max.x - min.x; }
  [[nodiscard]] float height() const { return max.y - min.y; }
  [[nodiscard]] Vec2 size() const { return {width(), height()}; }
  [[nodiscard]] Vec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
  // Half-open: of two boxes sharing the edge x = 10, only the right one holds a point there.
  [[nodiscard]] bool contains(Vec2 p) const {
    return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
  }
  // Without overlap the result is inverted: x spans 0 … 10 and 20 … 30 give min 20, max 10, so
  // width() is −10 and contains() is false everywhere.
  [[nodiscard]] Rect intersect(const Rect& o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
            {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace cw::ui
