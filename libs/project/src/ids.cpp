/*
 * Makes new project items with their starting values filled in. Ids come from new_id(), which
 * draws on a pool of kernel random bytes kept per thread, so items can be made on several threads
 * without a lock. The builders return plain values and store nothing; placing an item in a scene
 * or track is left to the caller. new_text_style() alone sets no id, since its result becomes part
 * of a clip.
 */
#include "cw/project/ids.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace cw::project {
namespace {

void fill_from_kernel(unsigned char* bytes, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    // getrandom may deliver fewer bytes than asked, so the loop goes on from `got` until the
    // buffer is full. A call interrupted by a signal before it delivers anything is retried with
    // the same arguments.
    ssize_t n = ::getrandom(bytes + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The kernel's source cannot fail once it is seeded; without it no id is safe.
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
}

// The kernel's bytes, fetched a few hundred at a time: a migration makes
// thousands of ids, and one call per id cost more than the rest of it.
// Each byte is handed out once.
void fill_random(std::array<unsigned char, 16>& bytes) {
  struct Pool {
    std::array<unsigned char, 512> bytes{};
    // Starting at the end marks the pool as used up, so the first call on each thread fills it
    // before any byte is handed out.
    std::size_t next = 512;
  };
  thread_local Pool pool;
  // One filling serves 32 calls of 16 bytes. With `next` at 496 the sum is 512 and the last block
  // is still handed out; at 512 the sum is 528 and the pool is refilled.
  if (pool.next + bytes.size() > pool.bytes.size()) {
    fill_from_kernel(pool.bytes.data(), pool.bytes.size());
    pool.next = 0;
  }
  std::memcpy(bytes.data(), pool.bytes.data() + pool.next, bytes.size());
  pool.next += bytes.size();
}

constexpr double min_clip_ms = 200;

}  // namespace

std::string new_id() {
  std::string id;
  id.reserve(10);
  std::array<unsigned char, 16> bytes{};
  // One round of 16 bytes usually yields the 10 characters. When too many bytes are dropped
  // another round follows, and bytes left over at the end are discarded.
  while (id.size() < 10) {
    fill_random(bytes);
    for (unsigned char b : bytes) {
      // Six bits give 0..63; dropping 62 and 63 keeps every character equally likely.
      unsigned v = b & 63u;
      if (v >= id_alphabet.size()) continue;
      id.push_back(id_alphabet[v]);
      if (id.size() == 10) break;
    }
  }
  return id;
}

Scene new_recording_scene(std::string name, std::uint32_t index) {
  Scene scene;
  scene.type = "recording";
  scene.id = new_id();
  scene.name = std::move(name);
  scene.index = index;
  return scene;
}

Zoom new_zoom(double start_ms, double end_ms, double zoom_level) {
  Zoom zoom;
  zoom.id = new_id();
  zoom.zoom = zoom_level;
  zoom.type = "follow-click-groups";
  // Zoom edges are cut to whole milliseconds, unlike those of layouts and masks: 1250.7 becomes
  // 1250.
  zoom.source_start_ms = std::floor(start_ms);
  zoom.source_end_ms = std::floor(end_ms);
  return zoom;
}

Zoom new_manual_zoom(double start_ms, double end_ms, double zoom_level, double x, double y) {
  Zoom zoom = new_zoom(start_ms, end_ms, zoom_level);
  zoom.type = "manual";
  zoom.manual_target_point = Point{x, y};
  return zoom;
}

Layout new_layout(double start_ms, double end_ms, std::string type) {
  Layout layout;
  layout.id = new_id();
  layout.source_start_ms = start_ms;
  layout.source_end_ms = end_ms;
  layout.version = 2;
  layout.type = std::move(type);
  layout.camera_overlay.push_back("overlayCameraPosition01",
                                  json::Object{{"x", json::Value(1)}, {"y", json::Value(1)}});
  layout.cutout_camera.push_back("cutoutCameraPositionX01", json::Value(1));
  return layout;
}

Mask new_mask(double start_ms, double end_ms, std::string type, std::vector<Rect> bounds) {
  Mask mask;
  mask.id = new_id();
  mask.source_start_ms = start_ms;
  mask.source_end_ms = end_ms;
  mask.type = std::move(type);
  mask.bounds = std::move(bounds);
  mask.blur = 32;
  mask.highlight_mask_opacity = 0.5;
  return mask;
}

TextStyle new_text_style(std::string content) {
  TextStyle style;
  style.content = std::move(content);
  style.subtitle.clear();
  style.font = "sans-serif";
  style.size_ratio = 0.06;
  style.color = "#ffffff";
  style.accent_color = "#8ea2ff";
  style.subtitle_color = "#a1a1aa";
  style.align = "left";
  style.position01 = Point{0.06, 0.8};
  style.shadow = false;
  return style;
}

Clip new_title_clip(double output_start_ms, double duration_ms, std::string text) {
  Clip clip;
  clip.id = new_id();
  clip.output_start_ms = output_start_ms;
  clip.source_start_ms = 0;
  // fmax takes the number when the request is NaN.
  clip.source_end_ms = std::fmax(duration_ms, min_clip_ms);
  clip.speed = 1;
  clip.text = new_text_style(std::move(text));
  clip.anim_in = ClipAnim{"words", 450};
  clip.anim_out = ClipAnim{"blur", 450};
  return clip;
}

Clip new_overlay_clip(const MediaItem& media, double output_start_ms, double duration_ms) {
  // Only a video with a known length limits the request: 5000 ms asked of a 3000 ms video gives
  // 3000. fmin and fmax skip a NaN operand, so a NaN request takes the video's length, or the
  // minimum when there is none to take.
  double length = duration_ms;
  if (media.kind == MediaKind::Video && media.duration_ms && !std::isnan(*media.duration_ms))
    length = std::fmin(length, *media.duration_ms);
  Clip clip;
  clip.id = new_id();
  clip.media = media.id;
  clip.output_start_ms = output_start_ms;
  clip.source_start_ms = 0;
  clip.source_end_ms = std::fmax(length, min_clip_ms);
  clip.speed = 1;
  clip.volume = 0;  // an overlay starts muted
  clip.placement = "center";
  clip.anim_in = ClipAnim{"fade", 450};
  clip.anim_out = ClipAnim{"fade", 450};
  clip.corner_ratio = 0.03;
  clip.shadow = 0.5;
  return clip;
}

}  // namespace cw::project
