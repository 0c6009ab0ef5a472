/*
 * Turns a time on the edited timeline into a frame, which is a backdrop and an ordered list of
 * layers, and draws it through a compositor. compose_frame runs one Composer, whose steps have a
 * fixed order because later ones read fields that earlier ones set. Springs, decoders and the last
 * composed time live in ProjectSession, so a result depends on the calls before it: small forward
 * steps continue the motion, other jumps snap it into place. draw_composed_frame may compose two
 * further frames when a transition lacks its held picture. raw_screen_frame goes round the
 * Composer and shows just the recording.
 */
#include "cw/session/compose.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cw/core/log.hpp"
#include "cw/engine/cards.hpp"
#include "cw/engine/device_frames.hpp"
#include "cw/render/color.hpp"
#include "cw/session/camera_layout.hpp"
#include "cw/session/zoom_track.hpp"

namespace cw::session {

// The shift binds tighter than the OR, so the revision sits above the low 20 bits: revision 3 and
// clip 2 give 3145728 | 2 = 3145730. The index must stay below 1048576 or it runs into the
// revision's bits. A new revision changes the key, so a picture held before an edit no longer
// matches.
std::uint64_t held_frame_key(const ProjectSession& session, std::uint64_t clip_index) {
  return session.revision << 20 | clip_index;
}

// The two halves are independent: hold_key marks a frame shortly before a transition, while
// transition describes the blend itself. Both build their key from the index of the incoming
// slice, which is how the blend later recognises the frame that was held for it.
TransitionHead frame_transition_request(const ProjectSession& session, double timeline_ms) {
  TransitionHead head;
  auto segments = session.segments();
  const auto& slices = session.scene().slices;
  if (auto i = engine::segment_index_at(segments, timeline_ms)) {
    // The slice index also indexes the segments here, so segment n has to belong to slice n. The
    // two bounds checks cover the last clip, which has no successor.
    std::size_t n = segments[*i].slice_index + 1;
    if (n < segments.size() && n < slices.size() && slices[n].cw_transition) {
      double start = segments[n].timeline_start_ms;
      // With the next clip starting at 4000 ms, times from 3750 up to but not including 4000 get
      // the key. At 4000 the incoming clip is already showing.
      if (start - 250 <= timeline_ms && timeline_ms < start) head.hold_key = held_frame_key(session, n);
    }
  }
  // For slice 0 from_previous is false, since no earlier clip can supply a picture.
  if (auto active = engine::transition_at(slices, session.timeline, timeline_ms)) {
    head.transition = render::TransitionRequest{
        .from_previous = active->slice_index != 0,
        .key = held_frame_key(session, active->slice_index),
        .progress = static_cast<float>(active->progress),
        .kind = render::transition_kind_from_text(active->kind),
    };
  }
  return head;
}

namespace {

render::Rect to_pixels(const project::Rect& r, double k) {
  return {r.x * k, r.y * k, r.width * k, r.height * k};
}
project::Rect to_project(const render::Rect& r) {
  return {r.x, r.y, r.width, r.height};
}
render::Rect to_render(const project::Rect& r) {
  return {r.x, r.y, r.width, r.height};
}

// Text that does not parse gives opaque black, so a bad colour never stops a layer from being
// drawn.
render::Color color_or_black(std::string_view text) {
  return render::parse_hex_color(text).value_or(render::Color{0, 0, 0, 1});
}

// The recording stays shown when the flag is missing or is not a boolean; the type is tested
// before as_bool reads it.
bool recording_hidden(const project::Config& config) {
  const json::Value* flag = config.output.extras.find("cwHideRecording");
  return flag && flag->is_bool() && flag->as_bool();
}

// The soft shadow shared by the screen, the device body and the camera.
std::optional<render::LayerShadow> frame_shadow(const project::Shadow& shadow, double k) {
  // The negated comparison also rejects NaN, which `intensity <= 0` would let through.
  if (!(static_cast<float>(shadow.intensity) > 0)) return std::nullopt;
  float blur_px = static_cast<float>(shadow.blur * k);
  float dist_px = static_cast<float>(shadow.distance * k);
  // The factor turns degrees into radians: an angle of 90 with a distance of 10 px gives an offset
  // of about (0, 10).
  float a = static_cast<float>(shadow.angle) * 0.017453292f;
  // The blur is held to at least 0.5 px, but the falloff uses the value before that limit: a
  // directional shadow with 20 px of blur and 10 px of distance gets 2 * 20 + 10 = 50.
  return render::LayerShadow{
      .color = {0, 0, 0, 1},
      .offset = {std::cos(a) * dist_px, std::sin(a) * dist_px},
      .blur = std::max(blur_px, 0.5f),
      .opacity = static_cast<float>(shadow.intensity),
      .falloff = shadow.is_directional ? 2 * blur_px + dist_px : 0.0f,
  };
}

render::DrawLayer solid(const engine::FrameShape& shape, std::optional<render::LayerShadow> shadow) {
  return {render::DrawLayer::SolidRect{std::move(shadow),
                                       {shape.x, shape.y, shape.width, shape.height},
                                       color_or_black(shape.colour),
                                       static_cast<float>(shape.radius)}};
}

// One call of compose_frame: the values its steps share, in the order the
// steps make them, and the frame being built.
// The screen decoder's rate and width for the preview's speed and limit;
// the rate.
double set_screen_decoding(ProjectSession& session) {
  session.screen.max_width = session.decode_width_limit;
  // Without a chosen rate 60 applies. A speed hint of 2 gives 30, while a hint of 0.5 is raised to
  // 1 and leaves 60, so slow playback never asks for more than the chosen rate.
  session.screen.fps = session.decode_rate.value_or(60) / std::max(session.playback_speed_hint, 1.0);
  return session.screen.fps;
}

// Each object serves a single run(), because finish() moves the frame out and fields such as
// device_over_ are not cleared. The session and its config are held by reference, so both must
// outlive the object and the project must not be replaced during the run.
class Composer {
 public:
  Composer(ProjectSession& session, double t, std::uint32_t width, std::uint32_t height)
      : session_(session), config_(session.project().config), t_(t) {
    frame_.width = width;
    frame_.height = height;
    // The height alone sets the factor from canvas units to pixels, and both axes use it, so
    // shapes keep their proportions whatever the width is.
    k_ = height / canvas_height;
  }

  // The order matters in both state and layers. The placement must exist before the zoom, and the
  // zoom before the camera's target. screen_layers can replace the screen rectangle, so masks,
  // clicks and the cursor sprite must follow it. Layers join the list as device and screen, masks
  // and effects, device overlays, camera, cursor, then text.
  media::Result<render::ComposedFrame> run() {
    find_time();
    find_canvas_entry();
    continuity();
    // A still segment leaves here, before any decoding, so a card can be composed even when the
    // recording cannot be read.
    if (segment_ && segment_->is_still) return title_card();
    layout_and_visibility();
    // The backdrop needs no picture of the recording: its image loads while
    // a decoder just started (a seek, an editor opening) is still busy.
    frame_.backdrop = resolve_backdrop(session_);
    // A failed screen decode returns before any zoom, cursor or camera spring has been stepped.
    if (auto decoded = decode(); !decoded) return std::unexpected(std::move(decoded.error()));
    motion();
    camera_rect();
    screen_layers();
    recording_effects();
    device_overlays();
    camera_layer();
    cursor_sprite_layer();
    text_layers();
    return finish();
  }

 private:
  // Step 1: the clamped time, the segment and the source time.
  void find_time() {
    auto segments = session_.segments();
    // With no segments the times stay 0 and segment_ and slice_ stay null, which is why later
    // steps test both pointers before use.
    if (segments.empty()) return;
    double end = std::max(segments.back().timeline_end_ms, 0.0);
    // NaN becomes 0 and other times are limited to the timeline: with an end of 8000, -5 gives 0
    // and 9000 gives 8000.
    t_c_ = std::isnan(t_) ? 0 : std::min(std::max(t_, 0.0), end);
    // The dereference relies on a segment being found for every clamped time, including the exact
    // end of the timeline.
    segment_index_ = *engine::segment_index_at(segments, t_c_);
    segment_ = &segments[*segment_index_];
    s_ = frame_source_time(session_, t_c_);
    // This is source time per unit of timeline time: a time scale of 0.5 gives a speed of 2. A
    // still segment takes 1, so its time scale is never divided by.
    speed_ = segment_->is_still ? 1 : 1 / segment_->time_scale;
    const auto& slices = session_.scene().slices;
    if (segment_->slice_index < slices.size()) slice_ = &slices[segment_->slice_index];
  }

  // Step 2.
  void find_canvas_entry() {
    // Later steps dereference entry_ without a test, so the canvas must hold at least one entry.
    entry_index_ = canvas_entry_at(session_.canvas, s_);
    entry_ = &session_.canvas.entries[entry_index_];
  }

  // Step 3: whether this call continues the previous one.
  void continuity() {
    const auto& last = session_.last_composed_ms;
    // After a frame at 1000 ms, times from 1000 up to but not including 1500 continue it.
    // Composing the same time again gives a dt_ of 0, so a repaint does not advance the springs.
    // Going backwards or leaping ahead snaps.
    if (last && *last <= t_c_ && t_c_ - *last < 500) {
      // Elapsed time is converted to source milliseconds: 16 ms on the timeline at speed 2 moves
      // the springs by 32 ms, keeping them in step with the recording.
      dt_ = (t_c_ - *last) * speed_;
      bool jumped_cut = false;
      if (segment_index_ && *segment_index_ > 0 && t_c_ - segment_->timeline_start_ms < 1) {
        const engine::ClipSegment& previous = session_.segments()[*segment_index_ - 1];
        // A segment that begins where the previous one ended in the source, say both at 5000, is
        // just a split and motion flows across it. If it begins at 9000 instead, content was cut
        // out and the motion snaps.
        jumped_cut = std::abs(segment_->source_start_ms - previous.source_end_ms) > 1;
      }
      // A change of canvas entry snaps too, because the springs' values were measured against the
      // old entry's geometry.
      snap_ = jumped_cut || !session_.last_canvas_entry || *session_.last_canvas_entry != entry_index_;
    } else {
      dt_ = 0;
      snap_ = true;
    }
    session_.last_canvas_entry = entry_index_;
    session_.last_composed_ms = t_c_;
  }

  // Step 4: a card shows its colour and the overlay items only.
  media::Result<render::ComposedFrame> title_card() {
    // A card breaks continuity. Forgetting the last time makes the next recorded frame snap,
    // instead of carrying spring motion over from before the card.
    session_.last_composed_ms.reset();
    session_.last_screen_rect = {};
    std::optional<render::Color> colour;
    if (slice_ && slice_->cw_card && slice_->cw_card->background)
      colour = render::parse_hex_color(*slice_->cw_card->background);
    // A card without a background, or with one that does not parse, gets the project's own
    // backdrop.
    frame_.backdrop =
        colour ? render::Backdrop{render::Backdrop::Color{*colour}} : resolve_backdrop(session_);
    // A card never reaches recording_effects(), where visible_ is otherwise filled, so the list is
    // made here before overlays() reads it.
    visible_ = visible_clips_at(session_.media_cache, session_.segments(), t_c_, &clips_on_screen_,
                                session_.clip_at_rest);
    overlays();
    return finish();
  }

  // Step 5.
  void layout_and_visibility() {
    layout_ = layout_in_effect(config_.default_layout, session_.scene().layouts, s_);
    // The flag gates the camera's decoding as well as its drawing, so a hidden camera costs no
    // decode.
    camera_shown_ = session_.camera && !config_.camera.hide && layout_.type != "screen-only";
    placement_ = placement_for_layout(layout_, entry_->geometry, config_.camera.aspect_ratio);
    // If the layout hides the screen but no camera is shown either, the recording is drawn anyway
    // so that the frame is not left empty. The config flag that hides the recording overrides
    // this.
    screen_drawn_ = !recording_hidden(config_) && (placement_.screen_visible || !camera_shown_);
  }

  // Step 6: the pictures at s; only the screen's failure fails the frame.
  media::Result<void> decode() {
    const double fps = set_screen_decoding(session_);
    VideoFrameSource& screen = session_.screen;
    // The fetch runs even when screen_drawn_ is false, so a decode error in the recording fails a
    // camera-only frame too.
    if (auto fetched = fetch_video_frame(screen, session_.device, *session_.queue, s_); !fetched)
      return std::unexpected(std::move(fetched.error()));
    if (session_.camera && camera_shown_) {
      VideoFrameSource& camera = *session_.camera;
      camera.max_width = session_.decode_width_limit;
      camera.fps = fps;
      // The camera's clock is shifted from the screen's: a source time of 2000 with an offset of
      // -120 reads the camera at 1880.
      double at = s_ + session_.sources.camera_offset_ms;
      if (auto fetched = fetch_video_frame(camera, session_.device, *session_.queue, at); !fetched) {
        log::warn("camera decode failed at {} ms: {}", at, fetched.error().to_string());
        // Dropping the reader keeps the next frame from carrying on with the one that failed. The
        // current frame continues without a new camera picture.
        camera.reader.reset();
      }
    }
    return {};
  }

  // Steps 7 to 9: the cursor, which the zoom follows, and the zoom.
  void motion() {
    engine::ZoomTrack& track = session_.zoom_track;
    set_zoom_screen(track, placement_.geometry);
    // This has to come before the zoom, which reads focus_.
    cursor_motion();
    // After a jump the springs are put straight on their target, so the view opens there instead
    // of gliding over from an unrelated moment.
    if (snap_) {
      engine::ZoomViewport target = engine::zoom_target_at(track, s_, focus_);
      track.x.place(target.x);
      track.y.place(target.y);
      track.width.place(target.width);
      track.height.place(target.height);
      track.springs_initialised = true;
    }
    viewport_ = engine::animate_zoom(track, s_, focus_, dt_);
    zoom_is_active_ = zoom_active(track, s_);
    screen_rect_ = to_pixels(viewport_, k_);
    const project::Rect& rest = placement_.geometry.screen;
    // A viewport 2880 wide over a resting screen of 1920 gives 1.5. Corner radius, cursor and
    // click rings grow by this factor, and the lower bound prevents division by zero.
    zoom_x_ = viewport_.width / std::max(rest.width, 0.000001);
  }

  void cursor_motion() {
    engine::CursorMotion& motion = session_.cursor_motion;
    const auto& setting = config_.animations.mouse_movement_spring;
    // Smoothing is on unless the slice turns it off, so having no slice counts as on. The
    // configured spring is used only if there is one.
    bool smooth = !slice_ || !slice_->disable_smooth_mouse_movement;
    project::Spring spring =
        smooth && setting ? *setting : project::Spring{1, 1, 0, false, project::Spring::default_precision};
    motion.x.configure(spring);
    motion.y.configure(spring);
    motion.scale.configure(spring);
    const auto& moves = session_.input_log.moves;
    if (snap_ && !moves.empty()) {
      // This picks the last move at or before s_, and needs the moves sorted by time. With moves
      // at 100 and 200, a time of 150 gives the first, 200 gives the second, and 50 falls back to
      // the first.
      auto after = std::upper_bound(moves.begin(), moves.end(), s_,
                                    [](double v, const engine::CursorMove& m) { return v < m.t_ms; });
      const engine::CursorMove& at = after == moves.begin() ? moves.front() : *(after - 1);
      motion.x.place(at.x);
      motion.y.place(at.y);
      motion.scale.place(1);
      motion.rotation.place(0);
      motion.smoothed_speed = 0;
      motion.first_frame_ms = s_;
      motion.initialised = true;
    }
    const auto& cursor = config_.cursor;
    cursor_ = engine::animate_cursor(
        motion, session_.input_log, s_, dt_, cursor.rotate_on_x_movement_ratio, cursor.base_rotation,
        cursor.rotation_mode == "velocity" ? engine::CursorTilt::with_speed : engine::CursorTilt::off);
    // Without a cursor pose the zoom aims at the middle of the picture.
    focus_ = cursor_ ? cursor_fraction(cursor_->x, cursor_->y) : project::Point{0.5, 0.5};
  }

  // A point of the input log as a fraction of the shown part of the recording.
  [[nodiscard]] project::Point cursor_fraction(double x, double y) const {
    // The source rectangle is itself a fraction of the recording. On a display 2000 wide, with a
    // source x of 0.25 and width of 0.5, a cursor at 1000 gives (0.5 - 0.25) / 0.5 = 0.5. A cursor
    // at 400 gives -0.1: points outside the shown part are not clamped. Neither the display nor
    // the source may have a zero size.
    const project::Rect& display = session_.sources.screen_rect;
    const project::Rect& src = entry_->source;
    return {(x / display.width - src.x) / src.width, (y / display.height - src.y) / src.height};
  }

  // The camera's rectangle and its springs; the camera layer draws in it.
  void camera_rect() {
    auto& springs = session_.camera_springs;
    if (!camera_shown_ || std::holds_alternative<CameraPlacement::None>(placement_.camera.value)) {
      // Forgetting the springs makes a camera that comes back appear in its place, not slide in
      // from where it was last seen.
      session_.camera_springs_set = false;
      return;
    }
    auto target = camera_target_rect(placement_, viewport_, zoom_is_active_);
    // Leaving camera_canvas_rect_ empty is what tells camera_layer() to draw nothing.
    if (!target) return;
    std::array<double, 4> wanted{target->x, target->y, target->width, target->height};
    std::array<double, 4> now{};
    if (session_.camera_springs_set && !snap_) {
      for (std::size_t i = 0; i < 4; ++i) now[i] = springs[i].step(wanted[i], dt_);
    } else {
      // On a snap or a first appearance the springs start at rest on the target, and that same
      // target is used for this frame.
      for (std::size_t i = 0; i < 4; ++i) springs[i].place(wanted[i]);
      session_.camera_springs_set = true;
      now = wanted;
    }
    camera_canvas_rect_ = project::Rect{now[0], now[1], now[2], now[3]};
    camera_px_ = to_pixels(*camera_canvas_rect_, k_);
    // The full-canvas camera has square corners and no shadow.
    const auto* fixed = std::get_if<CameraPlacement::Rect>(&placement_.camera.value);
    camera_full_canvas_ = fixed && fixed->rect == placement_.geometry.canvas;
    // At the limit of 0.5 the radius is half the shorter side: a camera of 200 by 300 px gets 100,
    // so its short ends are fully round.
    double ratio = std::clamp(config_.styles.camera_border_radius_ratio01, 0.0, 0.5);
    camera_radius_ = camera_full_canvas_
                         ? 0.0f
                         : static_cast<float>(std::min(camera_px_.width, camera_px_.height) * ratio);
  }

  // Step 10, item 1: the device body and the screen.
  void screen_layers() {
    std::optional<render::LayerShadow> shadow = frame_shadow(config_.styles.shadow, k_);
    // The radius follows the zoom so the corners keep their shape on the enlarged screen: 20 units
    // at a zoom of 1.5 and a scale of 0.5 give 15 px. The inset below follows only the scale, so
    // its width stays the same during a zoom.
    float radius = static_cast<float>(config_.styles.screen_border_radius * zoom_x_ * k_);
    std::optional<float> inset_width;
    render::Color inset_color;
    if (const auto& inset = config_.styles.screen_inset; inset.size > 0) {
      inset_width = static_cast<float>(inset.size * k_);
      inset_color = color_or_black(inset.color);
      inset_color.a = static_cast<float>(inset.alpha);
    }
    const auto& device = config_.device;
    std::optional<engine::DeviceFrame> mockup;
    if (device.enable_mockup && device.frame_key && screen_drawn_)
      mockup = engine::parse_device_frame(*device.frame_key);
    // A device frame takes over the screen's look: its content rectangle and radius replace the
    // ones worked out above, its body casts the shadow, and the inset is dropped.
    if (mockup) {
      engine::DeviceShapes shapes =
          engine::device_frame_shapes(mockup->kind, mockup->colour, to_project(screen_rect_));
      std::optional<std::size_t> body;
      for (std::size_t i = 0; i < shapes.shapes.size() && !body; ++i) {
        const auto& s = shapes.shapes[i];
        // The body is recognised by exact equality, so its rectangle must be identical to that of
        // one of the shapes. If none matches, body stays empty and no shape gets a shadow.
        if (project::Rect{s.x, s.y, s.width, s.height} == shapes.body) body = i;
      }
      for (std::size_t i = 0; i < shapes.shapes.size(); ++i)
        frame_.layers.push_back(solid(shapes.shapes[i], body == i ? shadow : std::nullopt));
      // Overlays meant to lie on top wait in device_over_ until the masks and clicks have been
      // added. The others join the list now, ahead of the screen layer.
      auto& over = shapes.overlays_on_top ? device_over_ : frame_.layers;
      for (const auto& shape : shapes.overlays) over.push_back(solid(shape, std::nullopt));
      // From here on the masks, click rings and cursor sprite are placed against the device's
      // content area.
      screen_rect_ = to_render(shapes.content);
      radius = static_cast<float>(shapes.content_radius);
      // The body already carries the shadow; keeping it here would cast a second one from the
      // screen.
      shadow.reset();
      inset_width.reset();
    }
    // The rectangle is stored before the early return, so the session also learns that a frame
    // drew no screen.
    session_.last_screen_rect = {screen_drawn_, to_project(screen_rect_)};
    screen_radius_ = radius;
    if (!screen_drawn_) return;
    const project::Rect& src = entry_->source;
    frame_.layers.push_back({render::DrawLayer::Screen{shadow,
                                                       inset_width,
                                                       inset_color,
                                                       session_.screen.texture,
                                                       {src.x, src.y, src.width, src.height},
                                                       screen_rect_,
                                                       radius}});
  }

  // Step 10, items 2 to 4: masks, the overlays' backdrop effects and clicks.
  void recording_effects() {
    // The list is filled before the early return because overlays() still needs it when the screen
    // is not drawn.
    visible_ = visible_clips_at(session_.media_cache, session_.segments(), t_c_, &clips_on_screen_,
                                session_.clip_at_rest);
    if (!screen_drawn_) return;
    ScreenPicture screen{s_,
                         screen_rect_,
                         screen_radius_,
                         entry_->source,
                         static_cast<double>(session_.sources.video_width),
                         static_cast<double>(session_.sources.video_height),
                         session_.screen.texture,
                         session_.screen.frame ? &*session_.screen.frame : nullptr};
    // Masks are added ahead of the click rings, so a ring over a masked area is not itself covered
    // by the mask.
    masks_ = mask_layers(session_.scene().masks, screen, frame_.layers);
    backdrop_effect_layers(visible_, screen, frame_.layers);
    const auto& cursor = config_.cursor;
    if (cursor.click_effect && !session_.input_log.clicks.empty())
      click_rings(
          session_.input_log, *cursor.click_effect, s_, cursor.size * zoom_x_ * k_,
          [this](double x, double y) { return cursor_px(x, y); }, frame_.layers);
  }

  [[nodiscard]] project::Point cursor_px(double x, double y) const {
    // Valid only after screen_layers() has settled screen_rect_. A fraction of 0.5 in a rectangle
    // at x 100 and 800 wide lands at 500.
    project::Point f = cursor_fraction(x, y);
    return {screen_rect_.x + f.x * screen_rect_.width, screen_rect_.y + f.y * screen_rect_.height};
  }

  // Step 10, item 6.
  void camera_layer() {
    if (!camera_canvas_rect_ || !session_.camera) return;
    const project::CameraConfig& camera = config_.camera;
    render::LutRef lut = camera_lut(session_, camera.lut);
    const render::TextureRef& texture = session_.camera->texture;
    // Without a texture a size of 1 by 1 stands in, which keeps the aspect ratio calculations
    // defined.
    const double tw = texture ? texture->width : 1, th = texture ? texture->height : 1;
    project::Rect base = camera.crop01.value_or(project::Rect{0, 0, 1, 1});
    double box_aspect = camera_px_.width / std::max(camera_px_.height, 0.000001);
    render::Crop crop;
    if (camera.enable_face_tracking) {
      // Detection needs a frame whose pixels can be read. Without one the window is still worked
      // out from what the tracker already holds.
      if (const auto& frame = session_.camera->frame; frame && frame->pixels)
        detect_faces(session_.face_tracker, frame->bytes(), frame->width, frame->height, frame->bgra,
                     frame->time_ms + session_.camera->frame_offset_ms, s_);
      // A zoom that is missing, not finite, zero or negative counts as 1.
      double zoom = camera.cw_face_tracking_zoom && std::isfinite(*camera.cw_face_tracking_zoom) &&
                            *camera.cw_face_tracking_zoom > 0
                        ? *camera.cw_face_tracking_zoom
                        : 1;
      project::Rect w =
          face_window(session_.face_tracker, s_, dt_, snap_, base, box_aspect, tw / std::max(th, 1.0), zoom);
      crop = {w.x, w.y, w.width, w.height};
    } else {
      crop = camera_fill_crop(base, box_aspect, tw, th);
    }
    frame_.layers.push_back({render::DrawLayer::Camera{
        camera_full_canvas_ ? std::nullopt : frame_shadow(config_.styles.shadow, k_),
        camera_grade(camera, lut != nullptr, s_), texture, crop, camera_px_, lut, camera_radius_,
        camera.mirror}});
  }

  // Step 10, item 7.
  void cursor_sprite_layer() {
    const auto& cursor = config_.cursor;
    CursorVisibility visibility{slice_ && slice_->hide_cursor, screen_drawn_, cursor.hide,
                                cursor.hide_not_moving_after_ms};
    // This returns true only when a pose is present, which is what makes the dereferences of
    // cursor_ below valid.
    if (!cursor_visible(session_.input_log, s_, cursor_.has_value(), visibility)) return;
    std::string kind = cursor_kind_at(session_.input_log, s_, cursor.always_use_default);
    const CursorSprite* picture = cursor_picture(session_, cursor.set.id, kind);
    // The sprite is left out when neither the wanted cursor nor an arrow can be found.
    if (!picture) return;
    frame_.layers.push_back(
        {cursor_layer(*picture, *cursor_, cursor_px(cursor_->x, cursor_->y), zoom_x_, k_, cursor.size)});
  }

  void overlays() {
    // Title cards and ordinary frames share this step, and both must have filled visible_ first.
    // It works in timeline time, so overlays can run while a still segment shows.
    overlay_layers(session_.media_cache, session_.device, *session_.queue, session_.folder(), visible_, t_c_,
                   frame_.width, frame_.height, session_.decode_width_limit, frame_.layers);
  }

  // Step 10, items 8 to 10.
  void text_layers() {
    overlays();
    // Captions and shortcuts belong to the recording and are looked up by source time, unlike the
    // overlays just added.
    caption_layer(session_.captions, config_, session_.device, *session_.queue, s_, frame_.width,
                  frame_.height, frame_.layers);
    shortcut_layer(session_.shortcut_labels, config_, session_.device, *session_.queue, s_, frame_.width,
                   frame_.height, frame_.layers);
  }

  void device_overlays() {
    if (!screen_drawn_) return;
    // The layers are moved out, so this can run only once per frame.
    for (auto& layer : device_over_) frame_.layers.push_back(std::move(layer));
  }

  // What the frame left out by the limits of one frame, in the log once
  // for each new count and for the editor to show.
  void report_limits() {
    std::vector<std::string> parts;
    // With 5 masks shown and 2 left out the text reads "3 of 5 masks".
    if (masks_.left_out > 0)
      parts.push_back(fmt::format("{} of {} masks", masks_.shown - masks_.left_out, masks_.shown));
    if (clips_on_screen_ > max_overlay_clips_per_frame)
      parts.push_back(
          fmt::format("{} of {} titles and overlays", max_overlay_clips_per_frame, clips_on_screen_));
    std::string notice = parts.empty()
                             ? std::string()
                             : fmt::format("too much at once: drawing {}", fmt::join(parts, " and "));
    if (!notice.empty() && notice != session_.frame_limit_notice)
      log::warn("frame at {} ms: {}", t_c_, notice);
    // An empty notice is stored as well, so a limit that is met again after a normal frame is
    // logged again.
    session_.frame_limit_notice = std::move(notice);
  }

  // Step 12.
  render::ComposedFrame finish() {
    report_limits();
    // The request uses the clamped time, so it agrees with the segment that was drawn.
    TransitionHead head = frame_transition_request(session_, t_c_);
    frame_.hold_key = head.hold_key;
    frame_.transition = head.transition;
    // A member is not moved implicitly on return; without std::move the whole layer list would be
    // copied.
    return std::move(frame_);
  }

  ProjectSession& session_;
  const project::Config& config_;
  double t_;
  render::ComposedFrame frame_;
  double k_ = 1;

  // Two clocks run side by side: t_c_ is the clamped timeline time, and s_ is the matching source
  // time in the recording.
  double t_c_ = 0;
  double s_ = 0;
  double speed_ = 1;
  std::optional<std::size_t> segment_index_;
  const engine::ClipSegment* segment_ = nullptr;
  const project::Slice* slice_ = nullptr;

  std::size_t entry_index_ = 0;
  const CanvasLayoutEntry* entry_ = nullptr;

  // Source milliseconds since the previous frame; 0 when this call does not continue one.
  double dt_ = 0;
  bool snap_ = true;

  EffectiveLayout layout_;
  LayoutPlacement placement_;
  bool camera_shown_ = false;
  bool screen_drawn_ = true;

  std::optional<engine::CursorPose> cursor_;
  project::Point focus_{0.5, 0.5};
  project::Rect viewport_;  // V, canvas units
  bool zoom_is_active_ = false;
  render::Rect screen_rect_;                         // R, pixels
  double zoom_x_ = 1;                                // z, horizontal
  std::optional<project::Rect> camera_canvas_rect_;  // C, canvas units; none: no camera layer
  render::Rect camera_px_;                           // C × k
  float camera_radius_ = 0;
  bool camera_full_canvas_ = false;
  std::vector<render::DrawLayer> device_over_;
  float screen_radius_ = 0;
  std::vector<VisibleClip> visible_;
  // Counts the clips before the limit on overlays is applied, so it can exceed that limit;
  // report_limits() relies on this.
  std::size_t clips_on_screen_ = 0;
  MaskCount masks_;
};

}  // namespace

// Composing is not a pure query: it advances the session's springs and decoders and records the
// time, so calls should follow playback order if motion is to flow. Past title cards, the screen's
// decode is the one step that returns an error.
media::Result<render::ComposedFrame> compose_frame(ProjectSession& session, double timeline_ms,
                                                   std::uint32_t width, std::uint32_t height) {
  return Composer(session, timeline_ms, width, height).run();
}

// Expects the time the frame was composed at, because the active transition is looked up again
// from it.
Result<void> draw_composed_frame(ProjectSession& session, render::Compositor& compositor,
                                 render::ComposedFrame frame, double timeline_ms) {
  auto draw = [&](const render::ComposedFrame& f) -> Result<void> {
    if (auto drawn = render::draw_layers(compositor, f); !drawn)
      return std::unexpected(Error::render(drawn.error()));
    return {};
  };
  const std::uint32_t width = frame.width, height = frame.height;
  const auto& request = frame.transition;
  if (request && request->from_previous) {
    const render::TextureRef& held = compositor.held_frame();
    const render::GpuTexture* target = compositor.target();
    // The held picture serves only if its key names this very transition at the current revision
    // and its size equals the target's. After a seek into a transition, an edit or a resize it
    // usually does not.
    bool usable = held && compositor.held_key() == request->key && target && held->width == target->width &&
                  held->height == target->height;
    auto active = engine::transition_at(session.scene().slices, session.timeline, timeline_ms);
    if (!usable && active && active->slice_index < session.segments().size()) {
      // For a clip starting at 4000 this composes 3999, the outgoing clip's last millisecond. That
      // lies within the 250 ms window, so the frame carries the hold key this transition looks
      // for, and drawing it comes before the blend.
      double before = session.segments()[active->slice_index].timeline_start_ms - 1;
      auto previous = compose_frame(session, before, width, height);
      if (!previous) return std::unexpected(Error::media(previous.error()));
      if (auto drawn = draw(*previous); !drawn) return drawn;
      // Composing the earlier time moved the session's springs and last composed time back, so the
      // wanted frame is made again instead of drawing the one passed in.
      auto again = compose_frame(session, timeline_ms, width, height);
      if (!again) return std::unexpected(Error::media(again.error()));
      frame = std::move(*again);
    }
  }
  return draw(frame);
}

// The same time goes to both steps, as the drawing step requires.
Result<void> render_frame(ProjectSession& session, render::Compositor& compositor, double timeline_ms,
                          std::uint32_t width, std::uint32_t height) {
  auto frame = compose_frame(session, timeline_ms, width, height);
  if (!frame) return std::unexpected(Error::media(frame.error()));
  return draw_composed_frame(session, compositor, std::move(*frame), timeline_ms);
}

media::Result<void> start_screen_decoder(ProjectSession& session, double timeline_ms) {
  const auto segments = session.segments();
  // An empty timeline counts as success and starts nothing.
  if (segments.empty()) return {};
  // The source time as a composed frame finds it.
  const double end = std::max(segments.back().timeline_end_ms, 0.0);
  const double t = std::isnan(timeline_ms) ? 0 : std::min(std::max(timeline_ms, 0.0), end);
  (void)set_screen_decoding(session);
  // The width and rate were set just above, so the decoder starts with the same limits that
  // decode() will ask for.
  return start_video_decoder(session.screen, frame_source_time(session, t));
}

media::Result<render::ComposedFrame> raw_screen_frame(ProjectSession& session, double timeline_ms,
                                                      std::uint32_t width, std::uint32_t height) {
  double s = frame_source_time(session, timeline_ms);
  VideoFrameSource& screen = session.screen;
  (void)set_screen_decoding(session);
  if (auto fetched = fetch_video_frame(screen, session.device, *session.queue, s); !fetched)
    return std::unexpected(std::move(fetched.error()));
  // The screen source was moved outside the normal course of frames, so the next composed frame
  // must snap and not continue from here.
  session.last_composed_ms.reset();
  project::Rect p = part_rect_at(session.sources.parts, s);
  render::ComposedFrame frame;
  frame.width = width;
  frame.height = height;
  frame.backdrop = {render::Backdrop::Color{{0, 0, 0, 1}}};
  // The recorded part is stretched over the whole frame without regard to its aspect ratio, with
  // no zoom, shadow, inset or rounded corners.
  frame.layers.push_back(
      {render::DrawLayer::Screen{std::nullopt,
                                 std::nullopt,
                                 {},
                                 screen.texture,
                                 {p.x, p.y, p.width, p.height},
                                 {0, 0, static_cast<double>(width), static_cast<double>(height)},
                                 0}});
  return frame;
}

}  // namespace cw::session
