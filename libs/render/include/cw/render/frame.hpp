// The description of one output frame, the only thing that passes from frame
// composition to drawing. Positions are output pixels (origin top-left, y
// down); crops are texture units; colours straight RGBA; pictures shared
// texture handles, so copying a frame copies no pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "cw/core/rect.hpp"
#include "cw/render/color.hpp"
#include "cw/render/gpu/texture.hpp"
#include "cw/render/grade.hpp"

namespace cw::render {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

using Rect = cw::Rect;

// A part of a texture: origin (u, v), size (du, dv).
struct Crop {
  double u = 0.0, v = 0.0, du = 1.0, dv = 1.0;
  friend bool operator==(const Crop&, const Crop&) = default;
};

enum class TransitionKind : std::uint8_t { Crossfade, FadeBlack, Blur };

// "fade-black" and "blur" exactly; every other text is a crossfade.
TransitionKind transition_kind_from_text(std::string_view text);

struct TransitionRequest {
  bool from_previous = false;
  std::uint64_t key = 0;
  float progress = 0.0f;
  TransitionKind kind = TransitionKind::Crossfade;
};

struct BackdropStop {
  Color color;
  float position = 0.0f;
};

struct Backdrop {
  struct Color {
    render::Color color;
  };
  struct Gradient {
    std::vector<BackdropStop> stops;  // the first 8 are drawn, alpha ignored
    Vec2 start;                       // fractions of width and height
    Vec2 end{1.0f, 1.0f};
  };
  struct Image {
    TextureRef texture;  // drawn to cover the frame, centre crop
  };
  struct None {};
  std::variant<Color, Gradient, Image, None> value = None{};
};

struct LayerShadow {
  Color color;
  Vec2 offset;
  float blur = 0.0f;  // at least 0.5 is drawn
  float opacity = 1.0f;
  float falloff = 0.0f;  // above 0: directional, fading over this many pixels
};

struct MaskKind {
  struct Blur {
    float blur = 0.0f;  // pixels of the source texture
    float tint = 0.0f;
    Crop crop;
    Crop clip;  // texture region the blur never samples beyond
    Rect rect;
    Color tint_color;
    TextureRef texture;
  };
  struct Highlight {
    float dim = 0.0f;
    Rect rect;
    std::vector<Rect> holes;  // the first 8 are drawn
  };
  std::variant<Blur, Highlight> value = Highlight{};
};

struct DrawLayer {
  struct Screen {
    std::optional<LayerShadow> shadow;
    std::optional<float> inset_width;
    Color inset_color;
    TextureRef texture;
    Crop crop;
    Rect rect;
    float radius = 0.0f;
  };
  struct Camera {
    std::optional<LayerShadow> shadow;
    std::optional<CameraGrade> grade;
    TextureRef texture;
    Crop crop;
    Rect rect;
    LutRef lut;  // may be empty
    float radius = 0.0f;
    bool mirror = false;
  };
  struct Sprite {
    TextureRef texture;  // premultiplied
    Rect rect;
    Vec2 pivot;
    float rotation = 0.0f;  // radians, clockwise about pivot
    float opacity = 1.0f;
  };
  struct SolidRect {
    std::optional<LayerShadow> shadow;
    Rect rect;
    Color color;
    float radius = 0.0f;
  };
  struct Mask {
    float radius = 0.0f;
    MaskKind kind;
  };
  struct ClickRing {
    Color fill;
    Color edge;
    Vec2 center;
    float radius = 0.0f;
    float ring_width = 0.0f;  // 0: no ring
  };
  struct Bitmap {
    std::optional<LayerShadow> shadow;
    TextureRef texture;  // premultiplied
    Crop crop;
    Rect rect;
    float radius = 0.0f;
    float opacity = 1.0f;
    float blur = 0.0f;  // pixels; sharp up to 0.25
  };
  std::variant<Screen, Camera, Sprite, SolidRect, Mask, ClickRing, Bitmap> value = SolidRect{};
};

struct ComposedFrame {
  std::optional<std::uint64_t> hold_key;  // keep the finished frame under this key
  std::optional<TransitionRequest> transition;
  std::vector<DrawLayer> layers;  // paint order
  Backdrop backdrop;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace cw::render
