// What a built-in template's video holds, card by card: the hook, the beats
// with their labels and the end card that the template's description names,
// with plain placeholder texts for the user to replace, and where each piece
// sits on the 1920 × 1080 canvas. Pure data made from the catalogue record;
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cw/project/geometry.hpp"
#include "cw/session/builtin_templates.hpp"

namespace cw::tool {

inline constexpr std::uint32_t canvas_width_px = 1920;
inline constexpr std::uint32_t canvas_height_px = 1080;
// A template whose description names no length.
inline constexpr double default_length_ms = 20'000;

// Where the card panel and an end card's button sit, as fractions of the canvas.
inline constexpr project::Rect panel_rect01{0.18, 0.32, 0.64, 0.40};
inline constexpr project::Rect button_rect01{0.41, 0.585, 0.18, 0.075};

struct CardPlan {
  enum class Kind { Hook, Beat, End };
  Kind kind = Kind::Beat;
  std::string label{};     // above the headline, in the accent colour; empty: none
  std::string headline{};  // "*words*" take the accent colour; a line feed breaks
  std::string detail{};    // a smaller line under the headline; empty: none
  std::string button{};    // end cards: the button's text; empty: no button
  std::string address{};   // end cards: the web address; empty: none
};

struct TemplatePlan {
  double length_ms = default_length_ms;
  std::vector<CardPlan> cards;  // in timeline order, each length_ms / size long
};

TemplatePlan template_plan(const session::BuiltinTemplate& record);

// The label of beat `index` (from 0) by the record's beat labels; empty when
// the template labels no beats.
std::string beat_label(const session::BeatLabels& labels, std::size_t index);

// A glow's circle in canvas pixels: centre x and y are fractions of the
// width and height, the radius a fraction of the height.
struct GlowCircle {
  double x = 0;
  double y = 0;
  double radius = 0;
};
GlowCircle glow_circle(const session::Glow& glow, double width, double height);

}  // namespace cw::tool
