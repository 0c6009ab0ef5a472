/*
 * Appends the screen picture's effects to the caller's layer list: highlight and blur masks active
 * at the screen's source time, and a blur or dim of the whole screen requested by visible clips.
 * Mask bounds are video pixels counted from the corner of the source crop. They are mapped twice,
 * to the output rectangle for drawing and to fractions of the video for sampling.
 */
#include <algorithm>
#include <cmath>

#include "cw/session/layers.hpp"

namespace cw::session {

render::Color mask_border_colour(const media::DecodedFrame* frame, const render::Crop& crop) {
  if (!frame || !frame->pixels || frame->width == 0 || frame->height == 0) return {0, 0, 0, 1};
  const std::int64_t fw = frame->width, fh = frame->height;
  auto bytes = frame->bytes();
  if (bytes.size() < static_cast<std::size_t>(fw * fh * 4)) return {0, 0, 0, 1};
  // Converting a double outside the integer's range is undefined, so huge values are limited first
  // and non-finite ones become 0.
  auto whole = [](double v) {
    return std::isfinite(v) ? static_cast<std::int64_t>(std::clamp(v, -1e12, 1e12)) : std::int64_t{0};
  };
  std::int64_t x0 = whole(std::floor(crop.u * fw)) - 2, y0 = whole(std::floor(crop.v * fh)) - 2;
  std::int64_t x1 = whole(std::ceil((crop.u + crop.du) * fw)) + 2;
  std::int64_t y1 = whole(std::ceil((crop.v + crop.dv) * fh)) + 2;
  // Red and blue swap places in BGRA frames.
  const int red = frame->bgra ? 2 : 0, blue = frame->bgra ? 0 : 2;
  std::array<std::uint64_t, 3> sum{};
  auto add = [&](std::int64_t x, std::int64_t y) {
    x = std::clamp<std::int64_t>(x, 0, fw - 1);
    y = std::clamp<std::int64_t>(y, 0, fh - 1);
    const std::uint8_t* p = bytes.data() + (y * fw + x) * 4;
    sum[0] += p[red];
    sum[1] += p[1];
    sum[2] += p[blue];
  };
  // Takes 25 points on each side of a rectangle about two pixels outside the crop, 100 in all with
  // the corners counted twice. Points beyond the frame use its nearest edge pixel.
  for (std::int64_t i = 0; i <= 24; ++i) {
    std::int64_t xi = x0 + i * (x1 - x0) / 24, yi = y0 + i * (y1 - y0) / 24;
    add(xi, y0);
    add(xi, y1);
    add(x0, yi);
    add(x1, yi);
  }
  // 100 samples of at most 255 add up to 25500, so this yields the mean in 0..1.
  return {static_cast<float>(sum[0] / 25500.0), static_cast<float>(sum[1] / 25500.0),
          static_cast<float>(sum[2] / 25500.0), 1};
}

MaskCount mask_layers(std::span<const project::Mask> masks, const ScreenPicture& screen,
                      std::vector<render::DrawLayer>& layers) {
  MaskCount count;
  std::size_t made = 0;
  const render::Rect& R = screen.rect;
  const project::Rect& src = screen.source;
  const double W = screen.video_width, H = screen.video_height;
  // With W = 1920 and a source width of 0.5, px is 960; a bound at x = 240 then lands a quarter of
  // the way across the output rectangle.
  const double px = std::max(src.width * W, 1.0), py = std::max(src.height * H, 1.0);
  auto mapped = [&](const project::Rect& b) {
    return render::Rect{R.x + b.x / px * R.width, R.y + b.y / py * R.height, b.width / px * R.width,
                        b.height / py * R.height};
  };
  const double tw = screen.texture ? screen.texture->width : 1;
  for (const project::Mask& mask : masks) {
    // The end time is exclusive, so of two masks that meet at one moment only the later is active
    // there.
    if (mask.is_disabled || !(mask.source_start_ms <= screen.s && screen.s < mask.source_end_ms) ||
        mask.bounds.empty())
      continue;
    ++count.shown;
    // Masks over the limit still count as shown, and are counted in left_out as well.
    if (made == max_mask_layers_per_frame) {
      ++count.left_out;
      continue;
    }
    // A highlight uses one layer however many holes it has, while a blur uses one for each bound.
    if (mask.type == "highlight") {
      render::MaskKind::Highlight highlight{
          static_cast<float>(std::clamp(mask.highlight_mask_opacity, 0.0, 1.0)), R, {}};
      for (const auto& b : mask.bounds) highlight.holes.push_back(mapped(b));
      layers.push_back({render::DrawLayer::Mask{screen.radius, {std::move(highlight)}}});
      ++made;
      continue;
    }
    for (const auto& b : mask.bounds) {
      render::Rect rect = mapped(b);
      if (!(rect.width > 0 && rect.height > 0)) continue;
      // Running out partway keeps the bounds already added and counts the mask as left out once.
      if (made == max_mask_layers_per_frame) {
        ++count.left_out;
        break;
      }
      ++made;
      render::Crop crop{src.x + b.x / W, src.y + b.y / H, b.width / W, b.height / H};
      float radius = static_cast<float>(std::min(std::min(rect.width, rect.height) / 2, 8 * R.width / px));
      // Blur strength is given in video pixels and scaled to the texture: 20 on a 3840 wide video
      // becomes 10 on a 1920 wide texture.
      layers.push_back({render::DrawLayer::Mask{
          radius,
          {render::MaskKind::Blur{static_cast<float>(std::max(mask.blur, 0.0) * tw / std::max(W, 1.0)),
                                  0.5f,
                                  crop,
                                  {src.x, src.y, src.width, src.height},
                                  rect,
                                  mask_border_colour(screen.frame, crop),
                                  screen.texture}}}});
    }
  }
  return count;
}

void backdrop_effect_layers(std::span<const VisibleClip> clips, const ScreenPicture& screen,
                            std::vector<render::DrawLayer>& layers) {
  double blur = 0, dim = 0;
  for (const auto& visible : clips) {
    double b = std::clamp(visible.clip.backdrop_blur, 0.0, 1.0) * visible.anim.opacity;
    double d = std::clamp(visible.clip.backdrop_dim, 0.0, 1.0) * visible.anim.opacity;
    // The strongest clip decides and effects do not add up: dims of 0.5 and 0.8 give 0.8, drawn as
    // black at 0.56 opacity. NaN values are passed over.
    if (!std::isnan(b)) blur = std::max(blur, b);
    if (!std::isnan(d)) dim = std::max(dim, d);
  }
  const project::Rect& src = screen.source;
  render::Crop whole{src.x, src.y, src.width, src.height};
  if (blur > 0) {
    double th = screen.texture ? screen.texture->height : 1;
    // Scaling by texture height keeps the look the same at any decode size; full strength is 28
    // pixels on 1000 rows.
    layers.push_back(
        {render::DrawLayer::Mask{screen.radius,
                                 {render::MaskKind::Blur{static_cast<float>(blur * 28 * th / 1000),
                                                         0.0f,
                                                         whole,
                                                         whole,
                                                         screen.rect,
                                                         {0, 0, 0, 1},
                                                         screen.texture}}}});
  }
  if (dim > 0)
    layers.push_back({render::DrawLayer::SolidRect{
        std::nullopt, screen.rect, {0, 0, 0, static_cast<float>(0.7 * dim)}, screen.radius}});
}

}  // namespace cw::session
