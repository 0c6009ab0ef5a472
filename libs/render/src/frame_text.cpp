/*
 * Writes a composed frame as text: the frame's size, the hold key and transition if set, the
 * backdrop, then the layers in order. The visitors append to one shared string, so the order of
 * calls is the order of lines. Coordinates, colours and amounts pass through num, so differences
 * that vanish at two decimals do not show.
 */
#include "cw/render/frame_text.hpp"

#include <cmath>

#include <fmt/format.h>

namespace cw::render {

namespace {

// Rounds to two decimals and drops trailing zeros: 1.5 becomes "1.50", then "1.5".
std::string num(double v) {
  double rounded = std::round(v * 100) / 100;
  // For example, -0.001 rounds to negative zero, which equals 0 and is replaced by positive zero.
  if (rounded == 0) rounded = 0;  // no "-0"
  std::string text = fmt::format("{:.2f}", rounded);
  while (text.back() == '0') text.pop_back();
  // The point has stopped the loop above, so zeros of the whole part stay: 100 goes from "100.00"
  // to "100." to "100".
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string rect(const Rect& r) {
  return fmt::format("({}, {}, {}, {})", num(r.x), num(r.y), num(r.width), num(r.height));
}
std::string crop(const Crop& c) {
  return fmt::format("({}, {}, {}, {})", num(c.u), num(c.v), num(c.du), num(c.dv));
}
std::string color(const Color& c) {
  return fmt::format("({}, {}, {}, {})", num(c.r), num(c.g), num(c.b), num(c.a));
}
std::string vec(const Vec2& v) {
  return fmt::format("({}, {})", num(v.x), num(v.y));
}
// A missing texture is an unquoted none, which keeps it apart from a texture labelled "none".
std::string texture(const TextureRef& t) {
  if (!t) return "none";
  return fmt::format("\"{}\" {}x{}", t->texture.label, t->width, t->height);
}

// Indented as a detail of the layer above it, so call this after the layer's own line is written.
void shadow_line(std::string& out, const std::optional<LayerShadow>& s) {
  if (!s) return;
  out += fmt::format("  shadow color {} offset {} blur {} opacity {} falloff {}\n", color(s->color),
                     vec(s->offset), num(s->blur), num(s->opacity), num(s->falloff));
}

struct LayerText {
  std::string& out;

  void operator()(const DrawLayer::Screen& l) const {
    out += fmt::format("screen rect {} crop {} radius {} texture {}\n", rect(l.rect), crop(l.crop),
                       num(l.radius), texture(l.texture));
    shadow_line(out, l.shadow);
    // Tests whether a width is set, not its value: a width of 0 still gets its line.
    if (l.inset_width) out += fmt::format("  inset {} color {}\n", num(*l.inset_width), color(l.inset_color));
  }
  void operator()(const DrawLayer::Camera& l) const {
    // The grade shows only as true or false and the table only by its title, so two different
    // grades can give the same text.
    out += fmt::format("camera rect {} crop {} radius {} mirror {} graded {} lut {} texture {}\n",
                       rect(l.rect), crop(l.crop), num(l.radius), l.mirror, l.grade.has_value(),
                       l.lut ? l.lut->title : "none", texture(l.texture));
    shadow_line(out, l.shadow);
  }
  void operator()(const DrawLayer::Sprite& l) const {
    out += fmt::format("sprite rect {} pivot {} rotation {} opacity {} texture {}\n", rect(l.rect),
                       vec(l.pivot), num(l.rotation), num(l.opacity), texture(l.texture));
  }
  void operator()(const DrawLayer::SolidRect& l) const {
    out += fmt::format("solid rect {} color {} radius {}\n", rect(l.rect), color(l.color), num(l.radius));
    shadow_line(out, l.shadow);
  }
  void operator()(const DrawLayer::Mask& l) const {
    if (const auto* blur = std::get_if<MaskKind::Blur>(&l.kind.value)) {
      out += fmt::format(
          "mask blur rect {} crop {} clip {} blur {} tint {} tint_color {} radius {} texture {}\n",
          rect(blur->rect), crop(blur->crop), crop(blur->clip), num(blur->blur), num(blur->tint),
          color(blur->tint_color), num(l.radius), texture(blur->texture));
    } else {
      // std::get throws on any other kind, so a third kind of mask needs its own branch before
      // this one.
      const auto& h = std::get<MaskKind::Highlight>(l.kind.value);
      std::string holes;
      // The separator goes before each hole but the first, so no holes give "[]".
      for (const auto& hole : h.holes) holes += (holes.empty() ? "" : ", ") + rect(hole);
      out += fmt::format("mask highlight rect {} dim {} radius {} holes [{}]\n", rect(h.rect), num(h.dim),
                         num(l.radius), holes);
    }
  }
  void operator()(const DrawLayer::ClickRing& l) const {
    out += fmt::format("click center {} radius {} ring {} fill {} edge {}\n", vec(l.center), num(l.radius),
                       num(l.ring_width), color(l.fill), color(l.edge));
  }
  void operator()(const DrawLayer::Bitmap& l) const {
    out += fmt::format("bitmap rect {} crop {} radius {} opacity {} blur {} texture {}\n", rect(l.rect),
                       crop(l.crop), num(l.radius), num(l.opacity), num(l.blur), texture(l.texture));
    shadow_line(out, l.shadow);
  }
};

struct BackdropText {
  std::string& out;
  void operator()(const Backdrop::Color& b) const { out += "backdrop color " + color(b.color) + "\n"; }
  void operator()(const Backdrop::Gradient& b) const {
    std::string stops;
    // Stops keep their stored order; they are not sorted by position.
    for (const auto& s : b.stops)
      stops += (stops.empty() ? "" : ", ") + color(s.color) + " at " + num(s.position);
    out += fmt::format("backdrop gradient start {} end {} stops [{}]\n", vec(b.start), vec(b.end), stops);
  }
  void operator()(const Backdrop::Image& b) const { out += "backdrop image " + texture(b.texture) + "\n"; }
  void operator()(const Backdrop::None&) const { out += "backdrop none\n"; }
};

}  // namespace

// The names match those transition_kind_from_text compares with, so each named kind reads back as
// itself.
std::string_view transition_kind_text(TransitionKind kind) {
  switch (kind) {
    case TransitionKind::Crossfade:
      return "crossfade";
    case TransitionKind::FadeBlack:
      return "fade-black";
    case TransitionKind::Blur:
      return "blur";
  }
  // Reached only by a value outside the named kinds, which gets the same fallback as an unknown
  // name.
  return "crossfade";
}

std::string frame_to_text(const ComposedFrame& frame) {
  std::string out = fmt::format("frame {}x{}\n", frame.width, frame.height);
  // Tests presence, so a key that is set gets its line whatever its value.
  if (frame.hold_key) out += fmt::format("hold {}\n", *frame.hold_key);
  if (const auto& t = frame.transition)
    out += fmt::format("transition {} key {} progress {} from_previous {}\n", transition_kind_text(t->kind),
                       t->key, num(t->progress), t->from_previous);
  std::visit(BackdropText{out}, frame.backdrop.value);
  for (const auto& layer : frame.layers) std::visit(LayerText{out}, layer.value);
  return out;
}

}  // namespace cw::render
