/*
 * Holds the record tables for the look of the recording and the built-in gradients. StylesConfig's
 * table nests the inset, shadow and background, each read and written through its own table above
 * it. The gradient presets stand apart from the tables and are looked up by name.
 */
#include "cw/core/records.hpp"
#include "cw/project/config.hpp"

namespace cw::project {

const json::Record<ScreenInset>& ScreenInset::record() {
  using S = ScreenInset;
  // Like the other tables here, it is built once on first use and returned by reference, so
  // callers share one instance for the life of the program.
  static const json::Record<S> r{"ScreenInset",
                                 {
                                     json::field("size", &S::size),
                                     json::field("origin01", &S::origin01),
                                     json::field("alpha", &S::alpha),
                                     json::field("color", &S::color),
                                 },
                                 {.extras = &S::extras}};
  return r;
}

const json::Record<Shadow>& Shadow::record() {
  using S = Shadow;
  static const json::Record<S> r{"Shadow",
                                 {
                                     json::field("intensity", &S::intensity),
                                     json::field("distance", &S::distance),
                                     json::field("angle", &S::angle),
                                     json::field("blur", &S::blur),
                                     json::field("isDirectional", &S::is_directional),
                                 },
                                 {.extras = &S::extras}};
  return r;
}

// The color, the gradient and the image sources are separate fields beside the type, so a
// background can carry values for several kinds at once. The three marked null_if_absent differ
// from the rest in how a missing key is read.
const json::Record<Background>& Background::record() {
  using B = Background;
  static const json::Record<B> r{"Background",
                                 {
                                     json::field("type", &B::type),
                                     json::field("color", &B::color),
                                     json::field("gradient", &B::gradient),
                                     json::field("systemName", &B::system_name, json::null_if_absent),
                                     json::field("image", &B::image, json::null_if_absent),
                                     json::field("unsplash", &B::unsplash, json::null_if_absent),
                                     json::field("blur", &B::blur),
                                 },
                                 {.extras = &B::extras}};
  return r;
}

const json::Record<StylesConfig>& StylesConfig::record() {
  using S = StylesConfig;
  static const json::Record<S> r{
      "StylesConfig",
      {
          json::field("screenBorderRadius", &S::screen_border_radius),
          json::field("cameraBorderRadiusRatio01", &S::camera_border_radius_ratio01),
          json::field("screenInset", &S::screen_inset),
          json::field("shadow", &S::shadow),
          json::field("background", &S::background),
      },
      {.extras = &S::extras}};
  return r;
}

// Names are matched exactly, with case and spaces, so "indigo" finds nothing. An unknown name
// gives an empty result, which the caller must handle.
std::optional<Gradient> gradient_preset(std::string_view name) {
  if (name == "Indigo") return Gradient{{0, 0}, {1, 1}, {{"#4776e6", 0}, {"#8e54e9", 1}}};
  // Both presets share the points {0, 0} and {1, 1}; this one has a third color between the ends,
  // at 0.55. Its stops are listed in rising order.
  if (name == "Mint Peach")
    return Gradient{{0, 0}, {1, 1}, {{"#86d3bf", 0}, {"#f3d0a6", 0.55}, {"#ee8e85", 1}}};
  return std::nullopt;
}

}  // namespace cw::project
