// The nine built-in templates: a fixed catalogue of short designed videos,
// looked up by key. The projects themselves are made by the companion tool
// from the key; this is only their description. Constant data; any thread.
#pragma once

#include <span>
#include <string_view>
#include <variant>

namespace cw::session {

// A glow behind the template's content: a colour and its three numbers,
// carried for the readers that draw it.
struct Glow {
  std::string_view colour;  // "#rrggbb"
  double a = 0;
  double b = 0;
  double c = 0;
};

// How the template's beats are labelled.
struct NoBeatLabels {};
struct NumberedBeatLabels {
  std::string_view word;  // "STEP": STEP 1, STEP 2, ...
};
struct FixedBeatLabels {
  std::span<const std::string_view> labels;  // one per beat, in order
};
using BeatLabels = std::variant<NoBeatLabels, NumberedBeatLabels, FixedBeatLabels>;

enum class TitleAnimation { zoom, rise, fade };

// "zoom", "rise" or "fade".
std::string_view title_animation_name(TitleAnimation animation);

struct BuiltinTemplate {
  BeatLabels beat_labels;
  std::string_view key;  // lower case with hyphens
  std::string_view title;
  std::string_view description;
  std::string_view background_colour;  // "#rrggbb"
  Glow glow_1;
  Glow glow_2;
  std::string_view accent_colour;
  std::string_view card_colour;
  TitleAnimation title_animation = TitleAnimation::zoom;
  // Two numbers every record carries, for the readers that use them.
  double number_1 = 0.22;
  double number_2 = 0.046;
};

// All nine, in catalogue order.
std::span<const BuiltinTemplate> builtin_templates();

// The record whose key the text names, white space around it and letter
// case ignored; none (nullptr) otherwise.
const BuiltinTemplate* builtin_template(std::string_view text);

}  // namespace cw::session
