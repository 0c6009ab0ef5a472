// The painter: the shape kinds the widgets and icons draw with. It adds
// shapes to the toolkit's draw list of the current layer and, when a shape
// log is attached (the test harness), also records each shape as given.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cw/ui/color.hpp"
#include "cw/ui/context.hpp"
#include "cw/ui/geometry.hpp"
#include "cw/ui/style.hpp"

namespace cw::ui {

struct Galley;

enum class ShapeKind : std::uint8_t {
  Line,            // points: a, b
  RectFilled,      // points: min, max; radius = corner radius
  RectStroke,      // points: min, max; radius = corner radius
  CircleFilled,    // points: centre; radius
  CircleStroke,    // points: centre; radius
  Polyline,        // points
  ClosedPolyline,  // points
  ConvexFilled,    // points
  Mesh,            // points = vertices; indices
  Text,            // points: top-left; text, font_size
  Image,           // points: min, max; texture
};

// One recorded shape, in the units the caller gave.
struct Shape {
  ShapeKind kind = ShapeKind::Line;
  std::vector<Vec2> points;
  std::vector<std::uint16_t> indices;
  float radius = 0;
  float stroke_width = 0;
  Color color;
  std::string text;
  float font_size = 0;
  bool strong = false;  // text in the strong (bold) face
  TextureId texture = 0;
  std::vector<Color> colors;  // a Mesh's colour per vertex, when given so
};

struct ShapeLog {
  std::vector<Shape> shapes;
};

class Painter {
 public:
  // `draw_list` is the toolkit's draw list (may be null: shapes are then only
  // recorded); `log` may be null.
  Painter(Context* ctx, void* draw_list, ShapeLog* log) : ctx_(ctx), list_(draw_list), log_(log) {}

  void line(Vec2 a, Vec2 b, Stroke stroke) const;
  void rect_filled(const Rect& r, float rounding, Color color) const;
  // Outline centred on the rectangle's edge.
  void rect_stroke(const Rect& r, float rounding, Stroke stroke) const;
  void circle_filled(Vec2 c, float radius, Color color) const;
  void circle_stroke(Vec2 c, float radius, Stroke stroke) const;
  void polyline(std::span<const Vec2> points, bool closed, Stroke stroke) const;
  void convex_filled(std::span<const Vec2> points, Color color) const;
  // Triangles on the toolkit's white texel, every vertex in one colour.
  void mesh(std::span<const Vec2> vertices, std::span<const std::uint16_t> indices, Color color) const;
  // Triangles on the white texel with a colour per vertex (`colors` as
  // long as `vertices`), blended across each triangle.
  void mesh_colored(std::span<const Vec2> vertices, std::span<const std::uint16_t> indices,
                    std::span<const Color> colors) const;
  // Text laid out by Context::layout, top-left at `pos`; rows of the galley
  // keep their offsets.
  void text(Vec2 pos, const Galley& galley, Color color) const;
  // A premultiplied texture, drawn with premultiplied blending.
  void image(TextureId texture, const Rect& r) const;
  // The part `uv` (0 … 1 of the texture) drawn into `r` with rounded
  // corners. Recorded as an Image whose points are r.min, r.max, uv.min, uv.max.
  void image_uv(TextureId texture, const Rect& r, const Rect& uv, float rounding, Color tint = kWhite) const;

  [[nodiscard]] Context* context() const { return ctx_; }

  // Shapes that `draw(painter)` paints the same way each time for one
  // `look` (what they show at what size) around `anchor`: once drawn in
  // two frames in the same opaque colour, they come from one sprite. The
  // shapes are recorded either way.
  template <class Draw>
  void cached(std::uint64_t look, Vec2 anchor, Color color, const Draw& draw) const {
    cached_shapes(look, anchor, color, [](const Painter& p, const void* d) { (*static_cast<const Draw*>(d))(p); },
                  &draw);
  }

 private:
  void record(Shape s) const;
  void cached_shapes(std::uint64_t look, Vec2 anchor, Color color, void (*draw)(const Painter&, const void*),
                     const void* data) const;

  Context* ctx_;
  void* list_;
  ShapeLog* log_;
};

}  // namespace cw::ui
