/*
 * Decides which overlay clips are on screen at a given time and turns them into bitmap layers.
 * visible_clips_at settles each clip's start and animation state, and overlay_layers takes that
 * list, obtains a texture for a title, image or video, places it and applies the animation.
 * Textures and decoders live in the media cache under clip or media ids, so successive frames can
 * reuse them. A clip whose texture can't be obtained is skipped and the others are still drawn.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "cw/core/log.hpp"
#include "cw/core/unicode.hpp"
#include "cw/render/color.hpp"
#include "cw/render/text/renderers.hpp"
#include "cw/session/layers.hpp"
#include "cw/session/media_cache.hpp"
#include "packages/package_files.hpp"

namespace cw::session {
namespace {

render::Color colour_or_white(std::string_view text) {
  return render::parse_hex_color(text).value_or(render::Color{1, 1, 1, 1});
}

// Pixel size of the title, 54 for a ratio of 0.05 at 1080 rows. Rasterising and placement both
// derive their padding from it, so they must go on sharing this function.
double title_size(const project::TextStyle& style, double H) {
  return std::min(std::max(style.size_ratio, 0.01), 0.3) * H;
}

// Non-finite input gives 0 and large input is limited, because lround has no defined result
// outside the range of long.
long nearest(double v) {
  return std::isfinite(v) ? std::lround(std::clamp(v, -1e15, 1e15)) : 0;
}

// Part of the title cache key. A style field that affects the bitmap has to be listed here, or
// editing it would keep showing the old texture.
std::string style_key(const project::TextStyle& s) {
  return fmt::format(
      "TextStyle {{ content: {:?}, subtitle: {:?}, font: {:?}, size_ratio: {}, color: {:?}, accent_color: "
      "{:?}, "
      "subtitle_color: {:?}, align: {:?}, position01: ({}, {}), shadow: {} }}",
      s.content, s.subtitle, s.font, s.size_ratio, s.color, s.accent_color, s.subtitle_color, s.align,
      s.position01.x, s.position01.y, s.shadow);
}

// The title's bitmap for this state of its entrance, rasterised again only
// when some word's opacity crosses a 1/24 step or its blur a half pixel.
render::TextureRef title_texture(MediaCache& cache, const render::gpu::DeviceHandle& device,
                                 render::gpu::Queue& queue, const VisibleClip& visible, double W, double H) {
  const project::TextStyle& s = *visible.clip.text;
  const double c = title_size(s, H);
  std::vector<AccentWord> words = split_accent_words(s.content);
  std::vector<float> opacities = title_word_opacities(words.size(), visible.anim);
  render::TitleTextRequest request;
  std::string word_keys;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // A hidden word is blurred by 0.35 of the title size and sharpens as it appears. At size 54
    // and opacity 0.5 the blur is 9.45, and the key part is 12:19.
    float blur = static_cast<float>((1 - opacities[i]) * c * 0.35);
    if (i) word_keys += ',';
    word_keys += fmt::format("{}:{}", nearest(opacities[i] * 24.0), nearest(blur * 2.0));
    request.words.push_back({std::move(words[i].text), words[i].line, opacities[i], blur,
                             static_cast<std::uint8_t>(words[i].accent ? 1 : 0)});
  }
  float subtitle_opacity = 1;
  // With words present the subtitle waits until the reveal is 0.55 done, then eases out: progress
  // 0.775 gives v = 0.5 and opacity 0.875. Without words it starts at once and is complete at
  // 0.45.
  if (visible.anim.word_reveal) {
    double d = request.words.empty() ? 0 : 0.55;
    double v = std::clamp((visible.anim.reveal_progress - d) / 0.45, 0.0, 1.0);
    subtitle_opacity = static_cast<float>(1 - (1 - v) * (1 - v) * (1 - v));
  }
  std::string_view sub = s.subtitle;
  // Splits at newlines, dropping a carriage return only when a newline follows it. Blank rows are
  // left out, but the rows kept retain their outer spaces.
  while (!sub.empty()) {
    std::size_t end = sub.find('\n');
    std::string_view row = sub.substr(0, end);
    if (!row.empty() && row.back() == '\r' && end != std::string_view::npos) row.remove_suffix(1);
    if (!unicode::trim_white_space(row).empty()) request.subtitle_lines.emplace_back(row);
    if (end == std::string_view::npos) break;
    sub.remove_prefix(end + 1);
  }
  request.colors = {colour_or_white(s.color), colour_or_white(s.accent_color),
                    colour_or_white(s.subtitle_color)};
  request.size = static_cast<float>(c);
  request.subtitle_opacity = subtitle_opacity;
  request.max_width = static_cast<float>(0.88 * W);
  request.padding = static_cast<float>(0.6 * c);
  request.shadow = s.shadow;
  request.align = s.align == "center" || s.align == "centre" ? render::TextAlign::Center
                  : s.align == "right"                       ? render::TextAlign::Right
                                                             : render::TextAlign::Left;
  request.font = render::font_kind_from_name(s.font);
  // The canvas size belongs in the key because text size and wrapping width derive from it. The
  // cache holds one entry per clip, so a new state replaces the former one.
  std::string key =
      fmt::format("{}|{}|{}x{}|{}", style_key(s), nearest(subtitle_opacity * 24.0), W, H, word_keys);
  auto cached = cache.titles.find(visible.clip.id);
  if (cached != cache.titles.end() && cached->second.first == key) return cached->second.second;
  auto bitmap = render::render_title_text(request);
  // Neither this failure nor a failed upload is cached, so the next frame tries again.
  if (!bitmap) return nullptr;
  auto texture =
      render::upload_texture(device, queue, bitmap->width, bitmap->height, bitmap->pixels, "title");
  if (!texture) {
    log::warn("title {}: {}", visible.clip.id, texture.error().to_string());
    return nullptr;
  }
  cache.titles.insert_or_assign(visible.clip.id, std::pair{std::move(key), *texture});
  return *texture;
}

// Finds the largest size of aspect a inside the box but leaves it at the box's corner; centred()
// moves it. For a = 1.6 in a 1344x756 box, the box is wider, so the height stays 756 and the width
// becomes 1209.6.
render::Rect fit(double bx, double by, double bw, double bh, double a) {
  double A = bw / std::max(bh, 1e-6);
  double w = bw, h = bw / std::max(a, 1e-6);
  if (A > a) {
    h = bh;
    w = bh * a;
  }
  return {bx, by, w, h};
}

render::Rect centred(render::Rect box, render::Rect fitted) {
  return {box.x + (box.width - fitted.width) / 2, box.y + (box.height - fitted.height) / 2, fitted.width,
          fitted.height};
}

}  // namespace

// Works in canvas pixels, with a as the media's width over height. An absent or unrecognised
// placement ends up in the centre box.
MediaPlace place_media(const project::Clip& clip, double a, double W, double H) {
  std::string_view placement = clip.placement ? std::string_view(*clip.placement) : "center";
  render::Rect centre_box{0.15 * W, 0.15 * H, 0.7 * W, 0.7 * H};
  if (placement == "full") {
    double F = W / H;
    render::Crop crop;
    // Fills the canvas by cropping the longer direction evenly: a = 2 on a canvas of 1.6 keeps 0.8
    // of the width, starting at 0.1. The final true makes overlay_layers skip rounded corners and
    // shadow.
    if (F > 0 && a > 0)
      crop = a > F ? render::Crop{(1 - F / a) / 2, 0, F / a, 1} : render::Crop{0, (1 - a / F) / 2, 1, a / F};
    return {{0, 0, W, H}, crop, true};
  }
  if (placement == "custom") {
    render::Rect box = clip.rect01 ? render::Rect{clip.rect01->x * W, clip.rect01->y * H,
                                                  clip.rect01->width * W, clip.rect01->height * H}
                                   : centre_box;
    return {centred(box, fit(box.x, box.y, box.width, box.height, a)), {}, false};
  }
  if (placement.starts_with("pip-")) {
    render::Rect r = fit(0, 0, 0.32 * W, 0.32 * H, a);
    // Both margins use the height, so the gaps to the side and to the top or bottom are equal. In
    // "pip-tl" the t selects the top and the last l the left; other letters give bottom and right.
    r.x = placement.back() == 'l' ? 0.04 * H : W - 0.04 * H - r.width;
    r.y = placement.size() > 4 && placement[4] == 't' ? 0.04 * H : H - 0.04 * H - r.height;
    return {r, {}, false};
  }
  return {centred(centre_box, fit(centre_box.x, centre_box.y, centre_box.width, centre_box.height, a)),
          {},
          false};
}

std::vector<VisibleClip> visible_clips_at(const MediaCache& cache,
                                          std::span<const engine::ClipSegment> segments, double t,
                                          std::size_t* on_screen, std::optional<std::string_view> at_rest) {
  std::vector<VisibleClip> out;
  std::size_t count = 0;
  // Tracks are walked from last to first, so clips of the first track end up at the back of the
  // result.
  for (auto track = cache.tracks.rbegin(); track != cache.tracks.rend(); ++track) {
    if (track->hidden) continue;
    for (const auto& clip : track->clips) {
      double start = clip.output_start_ms;
      // A linked clip follows a moment of the recording instead of a fixed output time. For a link
      // at 6000 in a segment with source start 4000, scale 0.5 and timeline start 1000, it starts
      // at 2000. If no segment holds that moment, the clip is not shown.
      if (clip.link) {
        const engine::ClipSegment* holding = nullptr;
        for (const auto& seg : segments)
          if (seg.source_start_ms <= clip.link->source_ms && clip.link->source_ms < seg.source_end_ms) {
            holding = &seg;
            break;
          }
        if (!holding) continue;
        start = (clip.link->source_ms - holding->source_start_ms) * holding->time_scale +
                holding->timeline_start_ms;
      }
      auto state = engine::text_animation_at(clip, start, t, at_rest == clip.id);
      if (!state) continue;
      // Counting goes on past the limit, so on_screen reports the clips that were left out too.
      if (++count <= max_overlay_clips_per_frame) out.push_back({clip, start, *state});
    }
  }
  if (on_screen) *on_screen = count;
  return out;
}

void overlay_layers(MediaCache& cache, const render::gpu::DeviceHandle& device, render::gpu::Queue& queue,
                    const std::filesystem::path& project_folder, std::span<const VisibleClip> clips, double t,
                    std::uint32_t width, std::uint32_t height,
                    std::optional<std::uint32_t> decode_width_limit, std::vector<render::DrawLayer>& layers) {
  // Bounds are rebuilt on each call, so a clip that was not drawn this time has none.
  cache.layer_bounds.clear();
  const double W = width, H = height;
  for (const VisibleClip& visible : clips) {
    const project::Clip& clip = visible.clip;
    render::TextureRef texture;
    render::Rect rect;
    render::Crop crop;
    float radius = 0;
    std::optional<render::LayerShadow> shadow;
    double margin = 0;
    if (clip.text) {
      texture = title_texture(cache, device, queue, visible, W, H);
      if (!texture) continue;
      const project::TextStyle& s = *clip.text;
      double c = title_size(s, H), p = 0.6 * c;
      double w = texture->width, h = texture->height;
      double X = s.position01.x * W, Y = s.position01.y * H;
      bool centre = s.align == "center" || s.align == "centre";
      // The bitmap has padding around the text. Taking p off puts the text's edge, not the
      // bitmap's, at the position: X = 100 with p = 30 starts the bitmap at 70.
      double x = centre ? X - w / 2 : s.align == "right" ? X - w + p : X - p;
      rect = {x, Y - h / 2, w, h};
      margin = p;
    } else if (clip.media && !cache.media.empty()) {
      auto item = cache.media.find(*clip.media);
      if (item == cache.media.end() || item->second.kind == project::MediaKind::Audio) continue;
      const project::MediaItem& media = item->second;
      // Only files inside the package are opened.
      auto path = package_media_path(project_folder, media.path);
      if (!path) {
        log::warn("overlay media {}: path {:?} is not inside the project", media.id, media.path);
        continue;
      }
      if (media.kind == project::MediaKind::Image) {
        auto image = cache.images.find(media.id);
        if (image == cache.images.end()) {
          auto loaded = load_package_image(device, queue, project_folder, *path);
          if (!loaded) log::warn("overlay image {}: {}", media.path, loaded.error().to_string());
          // A failed load is stored as an empty entry, so the file is not read again and the
          // warning not repeated for each frame.
          image = cache.images.emplace(media.id, loaded ? std::optional(*loaded) : std::nullopt).first;
        }
        if (!image->second) continue;
        texture = *image->second;
      } else {
        // Decoders are kept by clip and not by media, so two clips that show the same video at
        // different times each have their own. A changed path discards the old decoder.
        auto source = cache.videos.find(clip.id);
        if (source != cache.videos.end() && source->second.path != *path) {
          cache.videos.erase(source);
          source = cache.videos.end();
        }
        if (source == cache.videos.end()) {
          auto made = new_video_frame_source(device, queue, *path, "overlay");
          if (!made) {
            log::warn("overlay video {}: {}", media.path, made.error().to_string());
            continue;
          }
          made->fps = 60;
          made->package = project_folder;
          source = cache.videos.emplace(clip.id, std::move(*made)).first;
        }
        VideoFrameSource& video = source->second;
        video.max_width = decode_width_limit;
        // Time since the clip's start, scaled by speed and added to its trim point: t = 3000,
        // start 2000, speed 2 and source start 500 read the video at 2500 ms.
        double at = (t - visible.start_ms) * clip.speed + clip.source_start_ms;
        if (auto fetched = fetch_video_frame(video, device, queue, at); !fetched) {
          log::warn("overlay video {} at {} ms: {}", media.path, nearest(at), fetched.error().to_string());
          continue;
        }
        texture = video.texture;
      }
      double a = texture->width / std::max(double(texture->height), 1.0);
      MediaPlace place = place_media(clip, a, W, H);
      rect = place.rect;
      crop = place.crop;
      if (!place.full) {
        // The ratio stops at 0.5 of the shorter side, where the ends are already fully round.
        radius = static_cast<float>(std::min(std::max(clip.corner_ratio, 0.0), 0.5) *
                                    std::min(rect.width, rect.height));
        if (clip.shadow > 0)
          shadow = render::LayerShadow{{0, 0, 0, 1},
                                       {0, static_cast<float>(0.012 * H)},
                                       static_cast<float>(0.035 * H),
                                       static_cast<float>(std::min(clip.shadow, 1.0)),
                                       0};
      }
    } else {
      continue;
    }
    const engine::TextAnimState& anim = visible.anim;
    // Offsets are fractions of the canvas and move the centre, so scaling grows or shrinks the
    // picture around its own middle.
    double cx = rect.x + rect.width / 2 + anim.offset_x * W,
           cy = rect.y + rect.height / 2 + anim.offset_y * H;
    double dw = anim.scale * rect.width, dh = anim.scale * rect.height;
    render::Rect drawn{cx - dw / 2, cy - dh / 2, dw, dh};
    layers.push_back({render::DrawLayer::Bitmap{std::move(shadow), texture, crop, drawn, radius, anim.opacity,
                                                static_cast<float>(anim.blur * 0.03 * H)}});
    // The title's padding is scaled with the bitmap and taken off, so the recorded bounds enclose
    // the text: a margin of 32 at scale 0.5 removes 16 on each side. Bounds never fall below one
    // pixel.
    double m = clip.text ? margin * dw / std::max(double(texture->width), 1.0) : 0;
    cache.layer_bounds.insert_or_assign(
        clip.id,
        project::Rect{drawn.x + m, drawn.y + m, std::max(dw - 2 * m, 1.0), std::max(dh - 2 * m, 1.0)});
  }
}

}  // namespace cw::session
