// The draws of a frame description: which quads, in which order, with which
// uniforms. Pure, so that it is tested without a GPU.
#include <algorithm>
#include <cmath>

#include "cw/core/overloaded.hpp"
#include "cw/render/gpu/compositor.hpp"

namespace cw::render {

namespace {

Vec4f to_vec4(const Color& c) {
  return {c.r, c.g, c.b, c.a};
}
Vec4f to_vec4(const Rect& r) {
  return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
          static_cast<float>(r.height)};
}
Vec4f to_uv(const Crop& c) {
  return {static_cast<float>(c.u), static_cast<float>(c.v), static_cast<float>(c.u + c.du),
          static_cast<float>(c.v + c.dv)};
}

// Appends draws to `out_` in painting order, later ones on top. Each draw starts as a copy of
// `base_`, which covers the whole target, and the methods overwrite what differs. The frame and
// the output vector are held by reference and must outlive the builder.
class DrawListBuilder {
 public:
  DrawListBuilder(const ComposedFrame& frame, std::vector<QuadDraw>& out)
      : frame_(frame),
        out_(out),
        width_(std::max<std::uint32_t>(frame.width, 1)),
        height_(std::max<std::uint32_t>(frame.height, 1)) {
    // The target is at least 1 × 1; a size of 0 here would divide the
    // vertex positions by zero and draw nothing into it.
    base_.out_size = {static_cast<float>(width_), static_cast<float>(height_)};
    base_.dst = {0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_)};
  }

  // The reference points into the vector, and the next `add` may reallocate it. Finish writing to
  // one draw before adding another, as the callers here do.
  QuadDraw& add(DrawMode mode, TextureRef texture = {}) {
    QuadDraw& draw = out_.emplace_back();
    draw.texture = std::move(texture);
    draw.params = base_;
    // The planning in draw_plan.cpp compares this number directly, so the enum's values can't be
    // renumbered on their own.
    draw.params.mode = static_cast<std::uint32_t>(mode);
    return draw;
  }

  // A backdrop of None adds nothing, and the first layer's draw then gets index 0, which
  // `plan_draws` draws without blending because it lies over the cleared target.
  void backdrop(const Backdrop& backdrop) {
    std::visit(Overloaded{
                   [&](const Backdrop::Color& c) { add(DrawMode::Solid).params.color = to_vec4(c.color); },
                   [&](const Backdrop::Gradient& g) {
                     Params& p = add(DrawMode::Gradient).params;
                     p.grad_start = {g.start.x, g.start.y};
                     p.grad_end = {g.end.x, g.end.y};
                     // Stops past the eighth are dropped.
                     const std::size_t n = std::min<std::size_t>(g.stops.size(), 8);
                     p.stop_count = static_cast<std::uint32_t>(n);
                     for (std::size_t i = 0; i < n; ++i) {
                       const BackdropStop& s = g.stops[i];
                       // The fourth component holds the position, so a stop's alpha is not passed
                       // on.
                       p.stops[i] = {s.color.r, s.color.g, s.color.b, s.position};
                     }
                   },
                   [&](const Backdrop::Image& image) {
                     const double tw = image.texture ? image.texture->width : 1;
                     const double th = image.texture ? image.texture->height : 1;
                     const double w = width_, h = height_;
                     // The larger ratio makes the image cover the target, and the overhang is
                     // cropped evenly on both sides. A 1000 × 1000 image on 1920 × 1080 gives s =
                     // 1.92, fx = 1 and fy = 0.5625, so v runs from 0.21875 to 0.78125.
                     const double s = std::max(w / tw, h / th);
                     const double fx = w / (tw * s), fy = h / (th * s);
                     Params& p = add(DrawMode::Texture, image.texture).params;
                     p.uv = {static_cast<float>((1 - fx) / 2), static_cast<float>((1 - fy) / 2),
                             static_cast<float>(fx + (1 - fx) / 2), static_cast<float>(fy + (1 - fy) / 2)};
                   },
                   [](const Backdrop::None&) {},
               },
               backdrop.value);
  }

  // Has to be called before the caster's own draw so that the shadow lies beneath it.
  // `opacity_factor` lets a translucent bitmap fade its shadow along with itself.
  void shadow(const std::optional<LayerShadow>& shadow, const Rect& rect, float radius,
              float opacity_factor = 1.0f) {
    if (!shadow) return;
    Params& p = add(DrawMode::Shadow).params;
    // This stays the caster's rectangle, with the offset passed separately in `grad_start`.
    // `quad_box` widens the quad by blur and offset, so adding either here would count it twice.
    p.dst = to_vec4(rect);
    p.radius = radius;
    p.color = to_vec4(shadow->color);
    p.grad_start = {shadow->offset.x, shadow->offset.y};
    // `reach_of` narrows a shadow's bounds only when the blur is above zero, which this minimum
    // ensures.
    p.blur = std::max(shadow->blur, 0.5f);
    p.alpha = shadow->opacity * opacity_factor;
    p.extra = {std::max(shadow->falloff, 0.0f), 0.0f, 0.0f, 0.0f};
  }

  void layer(const DrawLayer& layer) {
    std::visit(Overloaded{
                   [&](const DrawLayer::Screen& s) {
                     shadow(s.shadow, s.rect, s.radius);
                     Params& p = add(DrawMode::Texture, s.texture).params;
                     p.dst = to_vec4(s.rect);
                     p.uv = to_uv(s.crop);
                     p.radius = s.radius;
                     // The border is a full rectangle in the inset colour with the picture drawn
                     // again on top, smaller by the width on each side. With a width of 4, a 100
                     // pixel wide rectangle leaves 92 for the picture. The crop is unchanged, so
                     // the second picture is scaled down, not cut.
                     if (s.inset_width && *s.inset_width > 0) {
                       const float w = *s.inset_width;
                       Params& border = add(DrawMode::Solid).params;
                       border.dst = to_vec4(s.rect);
                       border.radius = s.radius;
                       border.color = to_vec4(s.inset_color);
                       Params& inner = add(DrawMode::Texture, s.texture).params;
                       const Rect r{s.rect.x + w, s.rect.y + w, s.rect.width - 2 * w, s.rect.height - 2 * w};
                       inner.dst = to_vec4(r);
                       // Taking the width off keeps the inner and outer arcs concentric: 12 with a
                       // border of 4 gives 8.
                       inner.radius = std::max(s.radius - w, 0.0f);
                       inner.uv = to_uv(s.crop);
                     }
                   },
                   [&](const DrawLayer::Camera& c) { camera(c); },
                   [&](const DrawLayer::Sprite& s) {
                     Params& p = add(DrawMode::Sprite, s.texture).params;
                     p.dst = to_vec4(s.rect);
                     // The pivot is in target pixels like `dst`, not relative to the sprite, and
                     // the rotation is in radians; `quad_box` relies on both.
                     p.pivot = {s.pivot.x, s.pivot.y};
                     p.rotation = s.rotation;
                     p.alpha = s.opacity;
                   },
                   [&](const DrawLayer::SolidRect& s) {
                     shadow(s.shadow, s.rect, s.radius);
                     Params& p = add(DrawMode::Solid).params;
                     p.dst = to_vec4(s.rect);
                     p.color = to_vec4(s.color);
                     p.radius = s.radius;
                   },
                   [&](const DrawLayer::Mask& m) { mask(m); },
                   [&](const DrawLayer::ClickRing& c) {
                     Params& p = add(DrawMode::Click).params;
                     // Half the quad's side: the ring lies outside the radius, with 2 pixels to
                     // spare. Radius 20 and ring width 3 give 25, a quad of 50 × 50.
                     const float s = c.radius + c.ring_width + 2.0f;
                     p.dst = {c.center.x - s, c.center.y - s, 2 * s, 2 * s};
                     p.color = to_vec4(c.fill);
                     // Carries the edge colour here, not a gradient stop.
                     p.stops[0] = to_vec4(c.edge);
                     p.extra = {c.radius, c.ring_width, 0.0f, 0.0f};
                   },
                   [&](const DrawLayer::Bitmap& b) {
                     shadow(b.shadow, b.rect, b.radius, b.opacity);
                     Params& p = add(DrawMode::Premultiplied, b.texture).params;
                     p.dst = to_vec4(b.rect);
                     p.uv = to_uv(b.crop);
                     p.radius = b.radius;
                     p.alpha = b.opacity;
                     // The blur is turned into a fraction of the drawn rectangle: 8 on 400 × 200
                     // gives 0.02 and 0.04. At 0.25 or less `extra` keeps its value from `base_`.
                     if (b.blur > 0.25f) {
                       p.extra = {static_cast<float>(b.blur / std::max(b.rect.width, 1.0)),
                                  static_cast<float>(b.blur / std::max(b.rect.height, 1.0)), 0.0f, 0.0f};
                     }
                   },
               },
               layer.value);
  }

  void camera(const DrawLayer::Camera& c) {
    shadow(c.shadow, c.rect, c.radius);
    QuadDraw& draw = add(DrawMode::Texture, c.texture);
    Params& p = draw.params;
    p.dst = to_vec4(c.rect);
    p.uv = to_uv(c.crop);
    p.radius = c.radius;
    p.mirror = c.mirror ? 1 : 0;
    // Without a grade, or with a neutral one, the draw stays a plain picture and `c.lut` is not
    // attached. This also keeps it out of the costlier graded class that `pixel_weight` counts
    // four times.
    if (!c.grade || is_neutral(*c.grade)) return;
    const CameraGrade& g = *c.grade;
    p.grade = 1;
    p.grade_lift = {g.lift[0], g.lift[1], g.lift[2], 0.0f};
    p.grade_gamma = {g.gamma[0], g.gamma[1], g.gamma[2], 1.0f};
    p.grade_gain = {g.gain[0], g.gain[1], g.gain[2], 1.0f};
    p.grade_offset = {g.offset[0], g.offset[1], g.offset[2], 0.0f};
    p.grade_a = {g.temperature, g.tint, g.contrast, g.pivot};
    p.grade_b = {g.shadows, g.highlights, g.color_boost, g.saturation};
    p.grade_c = {g.hue, g.lut_mix, g.grain, g.sharpen};
    const float tw = c.texture ? static_cast<float>(std::max<std::uint32_t>(c.texture->width, 1)) : 1.0f;
    const float th = c.texture ? static_cast<float>(std::max<std::uint32_t>(c.texture->height, 1)) : 1.0f;
    // The middle two values are the size of one texel: 1000 × 500 gives 0.001 and 0.002. A size of
    // 2 stands in when there is no LUT.
    p.grade_d = {c.lut ? static_cast<float>(c.lut->size) : 2.0f, 1.0f / tw, 1.0f / th, g.grain_seed};
    draw.lut = c.lut;
  }

  void mask(const DrawLayer::Mask& m) {
    std::visit(Overloaded{
                   [&](const MaskKind::Highlight& h) {
                     Params& p = add(DrawMode::Highlight).params;
                     p.dst = to_vec4(h.rect);
                     p.radius = m.radius;
                     p.color = {0.0f, 0.0f, 0.0f, h.dim};
                     const std::size_t n = std::min<std::size_t>(h.holes.size(), 8);
                     p.stop_count = static_cast<std::uint32_t>(n);
                     // Holes travel in the stops as x, y, width and height, which is how
                     // `reach_of` reads them back. Those past the eighth are not passed on.
                     for (std::size_t i = 0; i < n; ++i) p.stops[i] = to_vec4(h.holes[i]);
                   },
                   [&](const MaskKind::Blur& b) {
                     Params& p = add(DrawMode::BlurMask, b.texture).params;
                     p.dst = to_vec4(b.rect);
                     p.uv = to_uv(b.crop);
                     p.radius = m.radius;
                     p.color = to_vec4(b.tint_color);
                     // The clip goes in as two corners, like the uv.
                     p.grad_start = {static_cast<float>(b.clip.u), static_cast<float>(b.clip.v)};
                     p.grad_end = {static_cast<float>(b.clip.u + b.clip.du),
                                   static_cast<float>(b.clip.v + b.clip.dv)};
                     const float tw =
                         b.texture ? static_cast<float>(std::max<std::uint32_t>(b.texture->width, 1)) : 1.0f;
                     const float th =
                         b.texture ? static_cast<float>(std::max<std::uint32_t>(b.texture->height, 1)) : 1.0f;
                     // Divided by the texture's size, unlike a bitmap's blur, which is divided by
                     // its drawn rectangle. A blur of 12 on a 1200 × 600 texture gives 0.01 and
                     // 0.02.
                     p.extra = {b.blur / tw, b.blur / th, std::clamp(b.tint, 0.0f, 1.0f), 0.0f};
                   },
               },
               m.kind.value);
  }

  // Covers the finished new frame with the held one or with black, and thins that cover as
  // progress goes from 0 to 1.
  void transition(const TransitionRequest& t, const HeldFrameState& held) {
    const float p = std::clamp(t.progress, 0.0f, 1.0f);
    const std::uint32_t tw = std::max<std::uint32_t>(frame_.width, 1),
                        th = std::max<std::uint32_t>(frame_.height, 1);
    // The held picture must carry the request's key and match the target's size exactly; otherwise
    // the cases below fall back to black.
    const bool usable = t.from_previous && held.texture && t.key == held.key && held.texture->width == tw &&
                        held.texture->height == th;
    auto black = [&](float alpha) { add(DrawMode::Solid).params.alpha = alpha; };
    auto held_draw = [&](float alpha) -> Params& {
      Params& q = add(DrawMode::Premultiplied, held.texture).params;
      q.alpha = alpha;
      return q;
    };
    switch (t.kind) {
      case TransitionKind::Crossfade:
        if (usable)
          held_draw(1 - p);
        else
          black(1 - p);
        break;
      case TransitionKind::FadeBlack:
        if (!t.from_previous) {
          black(1 - p);
        } else if (p >= 0.5f) {
          // Both halves meet at full black at 0.5, which hides the change of picture. Progress
          // 0.25 and 0.75 both give black at 0.5.
          black(2 * (1 - p));
        } else if (usable) {
          // Drawn at full alpha first to hide the new frame, then darkened by the black above it;
          // the order matters.
          held_draw(1);
          black(2 * p);
        } else {
          black(1);
        }
        break;
      case TransitionKind::Blur:
        if (usable) {
          Params& q = held_draw(1 - p);
          // The blur grows to 4% of the height while the picture fades. At 1920 × 1080 and
          // progress 0.5 it is 21.6 pixels, stored as 0.01125 and 0.02.
          const float b = static_cast<float>(frame_.height) * p * 0.04f;
          q.extra = {b / static_cast<float>(tw), b / static_cast<float>(th), 0.0f, 0.0f};
        } else {
          black(1 - p);
        }
        break;
    }
  }

 private:
  const ComposedFrame& frame_;
  std::vector<QuadDraw>& out_;
  std::uint32_t width_, height_;  // of the target
  Params base_;
};

}  // namespace

// Rounds the size of `Params` up to a multiple of the alignment, which need not be a power of two.
// An alignment of 0 counts as 1, avoiding a division by zero.
std::uint64_t uniform_stride(std::uint64_t alignment) {
  if (alignment == 0) alignment = 1;
  return (sizeof(Params) + alignment - 1) / alignment * alignment;
}

// Replaces the contents of `out` but keeps its capacity, so a vector reused between frames seldom
// allocates. The transition must come last, as it covers all layers.
void build_draw_list(const ComposedFrame& frame, const HeldFrameState& held, std::vector<QuadDraw>& out) {
  out.clear();
  // An estimate, not a limit: a screen with shadow and border takes four draws.
  out.reserve(frame.layers.size() * 2 + 1);
  DrawListBuilder builder(frame, out);
  builder.backdrop(frame.backdrop);
  for (const DrawLayer& layer : frame.layers) builder.layer(layer);
  if (frame.transition) builder.transition(*frame.transition, held);
}

std::vector<QuadDraw> build_draw_list(const ComposedFrame& frame, const HeldFrameState& held) {
  std::vector<QuadDraw> out;
  build_draw_list(frame, held, out);
  return out;
}

}  // namespace cw::render
