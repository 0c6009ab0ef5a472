// The layers frame composition draws over the screen picture: masks and the
// overlays' backdrop effects, click rings and the cursor, the camera with
// its look-up table, grade and face-following crop, overlay media and
// titles, captions and keyboard-shortcut labels. Each builder appends to a
// frame's layer list; all run on the thread that composes the session.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/engine/captions.hpp"
#include "cw/engine/input_log.hpp"
#include "cw/engine/motion.hpp"
#include "cw/engine/shortcuts.hpp"
#include "cw/engine/text_animation.hpp"
#include "cw/media/reader.hpp"
#include "cw/project/config.hpp"
#include "cw/project/scene.hpp"
#include "cw/render/frame.hpp"
#include "cw/vision/faces.hpp"

namespace cw::session {

struct ProjectSession;
struct MediaCache;
struct CursorSprite;

// ---- masks and backdrop effects ----------------------------------------

// What the mask layers need of the frame being composed.
struct ScreenPicture {
  double s = 0;                              // source time, ms
  render::Rect rect;                         // R, output pixels
  float radius = 0;                          // the screen layer's corner radius
  project::Rect source;                      // the shown part of the recording, 0..1
  double video_width = 0, video_height = 0;  // the recording's pixels
  render::TextureRef texture;                // tw × th texels
  const media::DecodedFrame* frame = nullptr;
};

// What one frame draws at most, far above any real project, so that a
// document with thousands of masks or titles on screen at once still
// composes in bounded time and memory. What is left out is counted and
// reported (ProjectSession::frame_limit_notice).
inline constexpr std::size_t max_mask_layers_per_frame = 256;
inline constexpr std::size_t max_overlay_clips_per_frame = 256;

// Appends at most max_mask_layers_per_frame layers (one per blurred
// rectangle, one per highlight);
// gives the number of masks on screen at the time, and how many of them were
// left out whole or in part.
struct MaskCount {
  std::size_t shown = 0;
  std::size_t left_out = 0;
};
MaskCount mask_layers(std::span<const project::Mask> masks, const ScreenPicture& screen,
                      std::vector<render::DrawLayer>& layers);
// The mean of 100 pixels around the crop grown by 2 pixels, clamped into
// the frame; opaque black without a usable frame.
render::Color mask_border_colour(const media::DecodedFrame* frame, const render::Crop& crop);

struct VisibleClip {
  project::Clip clip;
  double start_ms = 0;
  engine::TextAnimState anim;
};

void backdrop_effect_layers(std::span<const VisibleClip> clips, const ScreenPicture& screen,
                            std::vector<render::DrawLayer>& layers);

// ---- cursor ------------------------------------------------------------

std::string default_cursor_kind();
// The drawn set's sprite of `kind`, drawn and uploaded once per pair.
std::shared_ptr<const CursorSprite> cursor_sprite(ProjectSession& session, std::string_view set,
                                                  std::string_view kind);

// The move in effect at s: the last at or before it, else the first.
const engine::CursorMove* move_at(const engine::InputLog& log, double s);

struct CursorVisibility {
  bool hide_cursor = false;  // the slice's
  bool screen_drawn = true;
  bool hide = false;  // the section's
  std::optional<double> hide_not_moving_after_ms;
};
bool cursor_visible(const engine::InputLog& log, double s, bool pose_present, const CursorVisibility& v);
std::string cursor_kind_at(const engine::InputLog& log, double s, bool always_use_default);
// The set's drawing, then the recorded image, then the set's arrow, then
// the recorded arrow ("macos-tahoe" uses the recorded images only).
const CursorSprite* cursor_picture(ProjectSession& session, std::string_view set, std::string_view kind);

// Where the drawing lands: scale × z × k × size canvas units high, its hot
// spot on the tip.
render::DrawLayer::Sprite cursor_layer(const CursorSprite& picture, const engine::CursorPose& pose,
                                       project::Point tip_px, double zoom_x, double k, double size);

// Rings of the presses under 420 ms old, the newest first. `to_px` maps an
// input-log point to output pixels.
template <class ToPx>
void click_rings(const engine::InputLog& log, const project::ClickEffect& effect, double s, double c,
                 ToPx to_px, std::vector<render::DrawLayer>& layers);
render::DrawLayer::ClickRing click_ring(const project::ClickEffect& effect, double age_ms, double c,
                                        project::Point centre);

template <class ToPx>
void click_rings(const engine::InputLog& log, const project::ClickEffect& effect, double s, double c,
                 ToPx to_px, std::vector<render::DrawLayer>& layers) {
  for (auto it = log.clicks.rbegin(); it != log.clicks.rend(); ++it) {
    double age = s - it->t_ms;
    if (!it->is_down || !(age >= 0 && age < 420)) continue;
    layers.push_back({click_ring(effect, age, c, to_px(it->x, it->y))});
  }
}

// ---- camera ------------------------------------------------------------

// The table the setting names, loaded once per change of the name.
render::LutRef camera_lut(ProjectSession& session, const std::optional<std::string>& setting);
// The crop that fills a box of aspect `box_aspect` from `base`, centred.
render::Crop camera_fill_crop(const project::Rect& base, double box_aspect, double tw, double th);
// None for a neutral grade.
std::optional<render::CameraGrade> camera_grade(const project::CameraConfig& camera, bool has_lut, double s);

// ---- face tracking -----------------------------------------------------

struct TrackedFace {
  vision::FaceBox box;
  double source_ms = 0;
};

struct FaceTracker {
  std::optional<vision::FaceDetector> detector;
  std::optional<double> last_attempt;
  std::optional<TrackedFace> face;
  std::optional<project::Rect> target;
  std::array<engine::SpringValue, 4> springs{};  // x, y, width, height
  bool springs_set = false;
};

// Never fails: without a model the warning "face detector unavailable: …"
// is logged and the tracker has no detector.
FaceTracker create_face_tracker();
// At most one detection per 200 ms of camera time.
void detect_faces(FaceTracker& tracker, std::span<const std::uint8_t> pixels, std::uint32_t width,
                  std::uint32_t height, bool bgra, double frame_ms, double source_ms);
project::Rect face_window(FaceTracker& tracker, double t, double dt, bool snap, const project::Rect& crop,
                          double box_aspect, double camera_aspect, double zoom);

// ---- titles and overlay media -------------------------------------------

struct AccentWord {
  std::string text;
  bool accent = false;
  std::uint64_t line = 0;
  friend bool operator==(const AccentWord&, const AccentWord&) = default;
};
std::vector<AccentWord> split_accent_words(std::string_view text);

// Per word of a title, its opacity during a words entrance.
std::vector<float> title_word_opacities(std::size_t words, const engine::TextAnimState& anim);

// At most max_overlay_clips_per_frame clips, the first in paint order;
// `on_screen`, when given, gets how many there are at the time. The clip
// `at_rest` names, while it shows, is drawn whole, without its animations.
std::vector<VisibleClip> visible_clips_at(const MediaCache& cache,
                                          std::span<const engine::ClipSegment> segments, double t,
                                          std::size_t* on_screen = nullptr,
                                          std::optional<std::string_view> at_rest = std::nullopt);
void overlay_layers(MediaCache& cache, const render::gpu::DeviceHandle& device, render::gpu::Queue& queue,
                    const std::filesystem::path& project_folder, std::span<const VisibleClip> clips, double t,
                    std::uint32_t width, std::uint32_t height,
                    std::optional<std::uint32_t> decode_width_limit, std::vector<render::DrawLayer>& layers);

// A media picture of aspect `a` placed by `placement` in a W × H frame.
struct MediaPlace {
  render::Rect rect;
  render::Crop crop;
  bool full = false;
};
MediaPlace place_media(const project::Clip& clip, double a, double W, double H);

// ---- captions and shortcut labels ---------------------------------------

struct Captions {
  std::vector<engine::CaptionWord> words;
  std::vector<engine::CaptionLine> lines;
  std::optional<std::pair<std::string, render::TextureRef>> render_cache;
  bool highlight = false;
};

Captions build_captions(const ProjectSession& session, double recording_start_ms,
                        std::span<const engine::ClipSegment> segments);
void relayout_captions(Captions& captions, bool highlight, bool force);
void caption_layer(Captions& captions, const project::Config& config, const render::gpu::DeviceHandle& device,
                   render::gpu::Queue& queue, double t, std::uint32_t width, std::uint32_t height,
                   std::vector<render::DrawLayer>& layers);
// Where a w × h caption bitmap sits in a W × H frame.
render::Rect caption_rect(const project::Point& position01, double W, double H, double w, double h);

struct ShortcutLabels {
  std::vector<engine::ShortcutLabel> labels;
  std::optional<std::pair<std::string, render::TextureRef>> render_cache;
};
// The label on air at t and its opacity; none when nothing shows.
std::optional<std::pair<std::size_t, float>> shortcut_on_air(std::span<const engine::ShortcutLabel> labels,
                                                             double t);
float shortcut_cap_height(const project::CaptionsConfig& captions, double H);
double shortcut_bottom(const project::CaptionsConfig& captions, double H);
void shortcut_layer(ShortcutLabels& labels, const project::Config& config,
                    const render::gpu::DeviceHandle& device, render::gpu::Queue& queue, double t,
                    std::uint32_t width, std::uint32_t height, std::vector<render::DrawLayer>& layers);

}  // namespace cw::session
