/*
 * Adds the keyboard shortcut label that is current at a given time as one sprite at the end of the
 * draw layers. shortcut_layer() asks shortcut_on_air() which label shows and how opaque it is,
 * renders its keys to a bitmap, uploads that as a texture and places it with shortcut_bottom().
 * The last texture is kept in the label set's render_cache, so further frames with the same label
 * need no new rendering or upload.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cw/core/log.hpp"
#include "cw/render/color.hpp"
#include "cw/render/text/renderers.hpp"
#include "cw/session/layers.hpp"

namespace cw::session {

// The labels must be in ascending time_ms order, since the search is binary; of several with the
// same time the last one wins. A label lasts 1200 ms, fading in over the first 80 and out over the
// last 250: ages 40 and 1075 both give opacity 0.5.
std::optional<std::pair<std::size_t, float>> shortcut_on_air(std::span<const engine::ShortcutLabel> labels,
                                                             double t) {
  auto after = std::upper_bound(labels.begin(), labels.end(), t,
                                [](double v, const engine::ShortcutLabel& l) { return v < l.time_ms; });
  if (after == labels.begin()) return std::nullopt;
  std::size_t i = static_cast<std::size_t>(after - labels.begin()) - 1;
  double age = t - labels[i].time_ms;
  // Written as a negated comparison so that a NaN time ends here too.
  if (!(age < 1200)) return std::nullopt;
  // A label that replaces one still on screen shows at once.
  double pop = i > 0 && labels[i].time_ms - labels[i - 1].time_ms < 1200 ? 1 : std::min(age / 80, 1.0);
  double opacity = std::clamp(std::min((1200 - age) / 250, 1.0) * pop, 0.0, 1.0);
  return std::pair{i, static_cast<float>(opacity)};
}

// The ratio is held between 0.02 and 0.3: at H = 1080 a ratio of 0.05 gives 0.05 * 0.7 * 1080 =
// 37.8 pixels.
float shortcut_cap_height(const project::CaptionsConfig& captions, double H) {
  return static_cast<float>(std::min(std::max(captions.shortcuts_size_ratio, 0.02), 0.3) * 0.7 * H);
}

// The lower edge of the label, measured from the top: at H = 1080 it is 1031.4, and captions of
// ratio 0.05 in the lower half raise it by 102.6 to 928.8.
double shortcut_bottom(const project::CaptionsConfig& captions, double H) {
  double bottom = H - 0.045 * H;
  // Keep clear of captions in the lower half.
  if (captions.enable_transcript && captions.position01.y > 0.5)
    bottom -= 1.9 * std::min(std::max(captions.size_ratio, 0.01), 0.3) * H;
  return bottom;
}

void shortcut_layer(ShortcutLabels& labels, const project::Config& config,
                    const render::gpu::DeviceHandle& device, render::gpu::Queue& queue, double t,
                    std::uint32_t width, std::uint32_t height, std::vector<render::DrawLayer>& layers) {
  const auto& c = config.captions;
  if (!c.enable_shortcuts || labels.labels.empty()) return;
  auto on_air = shortcut_on_air(labels.labels, t);
  if (!on_air) return;
  const engine::ShortcutLabel& label = labels.labels[on_air->first];
  const double W = width, H = height;
  render::TextLayerRequest request;
  request.keys = label.keys;
  request.text_color = {1, 1, 1, 1};
  // A colour that does not parse becomes black. The alpha it may carry is dropped for the fixed
  // 0.78 below.
  render::Color back = render::parse_hex_color(c.background_color).value_or(render::Color{0, 0, 0, 1});
  request.background_color = {back.r, back.g, back.b, 0.78f};
  request.size = shortcut_cap_height(c, H);
  request.max_width = static_cast<float>(0.9 * W);
  request.font = render::FontKind::SansSerif;
  // Whatever varies in the request must be part of this key, or a stale texture is shown; width
  // stands for max_width. Opacity is left out because the sprite applies it, so a fade reuses the
  // texture.
  std::string key = fmt::format("{}|{}|{}|{}", fmt::join(label.keys, " "), std::lround(request.size),
                                c.background_color, width);
  render::TextureRef texture;
  if (labels.render_cache && labels.render_cache->first == key) {
    texture = labels.render_cache->second;
  } else {
    auto bitmap = render::render_text_layer(request);
    if (!bitmap) return;
    auto uploaded =
        render::upload_texture(device, queue, bitmap->width, bitmap->height, bitmap->pixels, "shortcut");
    if (!uploaded) {
      log::warn("shortcut label: {}", uploaded.error().to_string());
      return;
    }
    texture = *uploaded;
    labels.render_cache = std::pair{std::move(key), texture};
  }
  double w = texture->width, h = texture->height;
  // A bitmap taller than the room above the bottom edge starts at the top of the frame. Rounding
  // keeps the texture on whole pixels.
  double y = std::round(std::max(shortcut_bottom(c, H) - h, 0.0));
  double x = std::round((W - w) * 0.5);
  layers.push_back({render::DrawLayer::Sprite{texture,
                                              {x, y, w, h},
                                              {static_cast<float>(x + w / 2), static_cast<float>(y + h / 2)},
                                              0.0f,
                                              on_air->second}});
}

}  // namespace cw::session
