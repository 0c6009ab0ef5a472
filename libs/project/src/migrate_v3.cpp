// Format-3 documents: reading the root and migrating it to the current form.
//
// The migration starts from the configuration of a new project and overwrites
// what the flat format-3 configuration settles. It cannot fail: the typed
// values were checked by the readers, and free-form values of an unexpected
// kind count as missing.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "cw/core/records.hpp"
#include "cw/project/ids.hpp"
#include "migrate_v3.hpp"

namespace cw::project {
namespace {

// ---- free-form values ---------------------------------------------------------

const json::Value* entry(const json::Value& v, std::string_view key) {
  // The kind is checked before the lookup, so callers may pass a value of any kind; null means
  // either "not an object" or "no such key".
  return v.is_object() ? v.get(key) : nullptr;
}

std::optional<double> number_at(const json::Value& v, std::string_view key) {
  const json::Value* e = entry(v, key);
  // A number written as text, such as "12", is not converted: it counts as missing and the
  // caller's default applies.
  if (e && e->is_number()) return e->as_number();
  return std::nullopt;
}

std::optional<bool> bool_at(const json::Value& v, std::string_view key) {
  const json::Value* e = entry(v, key);
  if (e && e->is_bool()) return e->as_bool();
  return std::nullopt;
}

// Moves the text out of the element, which is being consumed.
std::optional<std::string> take_text_at(json::Value& v, std::string_view key) {
  // Repeats the check of entry() because the text is moved out, which needs a pointer to a mutable
  // value.
  json::Value* e = v.is_object() ? v.get(key) : nullptr;
  // After this the element still has the key, but its text is moved from, so each key may be taken
  // only once.
  if (e && e->is_string()) return std::move(e->as_string());
  return std::nullopt;
}

// The element's own id, else a new one.
std::string id_or_new(json::Value& v) {
  if (auto id = take_text_at(v, "id")) return std::move(*id);
  return new_id();
}

// The camera position's nine places: the centre stands for the default
// corner, bottom right.
Point snap_camera_position(Point p) {
  constexpr double centre_tolerance = 1e-9;
  // Must come before the snapping, which would keep (0.5, 0.5) as it is. The tolerance absorbs
  // rounding noise in the stored coordinates.
  if (std::abs(p.x - 0.5) < centre_tolerance && std::abs(p.y - 0.5) < centre_tolerance) return {1, 1};
  // Each axis snaps by itself to 0, 0.5 or 1, so (0.2, 0.9) becomes (0, 1), the bottom left
  // corner. The bounds are strict: a coordinate exactly on one of them goes to 0.5.
  auto snap = [](double c) {
    if (c < 0.3333333333333333) return 0.0;
    if (c > 0.6666666666666666) return 1.0;
    return 0.5;
  };
  return {snap(p.x), snap(p.y)};
}

// ---- configuration ------------------------------------------------------------

constexpr Spring default_spring{125, 12, 1.5, true, 0.002};

// Fills only the two optional members, clamp and precision; whatever the document gave for them or
// for the rest of the spring is kept.
Spring migrated_spring(Spring s) {
  s.clamp = s.clamp.value_or(Spring::default_clamp);
  s.precision = s.precision.value_or(Spring::default_precision);
  return s;
}

// Comparing an empty optional with a text is false, so a missing effect and an unknown one both
// end as no click effect.
std::optional<ClickEffect> migrated_click_effect(const std::optional<std::string>& text) {
  if (text == "ripple") return ClickEffect{ClickEffect::Ripple{}};
  if (text == "circle") return ClickEffect{ClickEffect::Circle{}};
  return std::nullopt;
}

// Gives width divided by height: "vertical" is 9/16 = 0.5625, "horizontal" is 16/9. Any other
// text, another kind of value or none at all gives the square, 1.
double migrated_camera_aspect(const std::optional<json::Value>& v) {
  if (v && v->is_string()) {
    if (v->as_string() == "vertical") return 0.5625;
    if (v->as_string() == "horizontal") return 16.0 / 9.0;
  }
  return 1;
}

// Accepts a plain number or an object with x and y: {"x": 16, "y": 9} becomes the ratio 1.777…;
// anything else means automatic.
OutputAspect migrated_output_aspect(const std::optional<json::Value>& v) {
  if (!v) return OutputAspect::automatic();
  if (v->is_number()) return OutputAspect::ratio(v->as_number());
  auto x = number_at(*v, "x");
  auto y = number_at(*v, "y");
  // The test of y comes first, so the division never sees a zero; the finite check catches a
  // quotient that overflows, for example a huge x over a tiny y.
  if (x && y && *y > 0 && std::isfinite(*x / *y)) return OutputAspect::ratio(*x / *y);
  return OutputAspect::automatic();
}

// Tries the sources from the most specific to the least: the default layout, the default camera
// mode, the separate point, then the named corner. A source whose point is missing or unreadable
// is passed over, and the next one is tried.
Point migrated_camera_position(const V3Config& c) {
  std::optional<Point> p;
  for (const auto* source : {&c.default_layout, &c.default_camera_mode}) {
    if (p) break;
    if (*source && (*source)->is_object()) p = point_from_value((*source)->get("cameraPositionPoint"));
  }
  if (!p) p = c.camera_position_point;
  // Only "bottom-left" is told apart; every other text, or none, means bottom right.
  if (!p) p = c.camera_position == "bottom-left" ? Point{0, 1} : Point{1, 1};
  // Snapped whatever the source, so a free position in the document ends on one of the fixed
  // places.
  return snap_camera_position(*p);
}

// Looks at the layout before the camera mode, in the same order as migrated_camera_position. A
// size that is not a number does not stop the search; 0.35 applies when no source has one.
double migrated_camera_size(const V3Config& c) {
  for (const auto* source : {&c.default_layout, &c.default_camera_mode})
    if (auto size = *source ? number_at(**source, "cameraSize") : std::nullopt) return *size;
  return c.camera_size.value_or(0.35);
}

// The format-3 value where it was given; else the member keeps the default
// of a new project, which it already holds.
template <typename T, typename U>
void take(T& member, std::optional<U> value) {
  if (value) member = std::move(*value);
}

// Turns four paddings into one size and an origin that says how the padding is shared out. With
// left 30, right 10, top 10 and bottom 10, h is 40 and v is 20: the size is 0.5 * 40 = 20 and the
// origin is (30/40, 10/20) = (0.75, 0.5).
ScreenInset migrated_inset(const V3Config& c) {
  double top = 0, left = 0, right = 0, bottom = 0;
  if (c.inset_padding) {
    top = number_at(*c.inset_padding, "top").value_or(0);
    left = number_at(*c.inset_padding, "left").value_or(0);
    right = number_at(*c.inset_padding, "right").value_or(0);
    bottom = number_at(*c.inset_padding, "bottom").value_or(0);
  }
  ScreenInset inset;
  if (top + left + right + bottom == 0) return inset;  // no inset: colour and alpha are not used
  double h = left + right;
  double v = top + bottom;
  take(inset.color, c.inset_color);
  take(inset.alpha, c.inset_alpha);
  // Half of the larger total, so equal paddings of 10 on all sides give a size of 10.
  inset.size = 0.5 * std::max(h, v);
  // An axis without padding has nothing to share out and would divide by zero; it gets the middle,
  // 0.5.
  inset.origin01 = {h > 0 ? left / h : 0.5, v > 0 ? top / v : 0.5};
  return inset;
}

// Only a given value is clamped; the fallback is returned as it is. For the shadow distance, 140
// becomes 100 and a missing value becomes 25.
double bounded(std::optional<double> v, double fallback, double lo, double hi) {
  return v ? std::clamp(*v, lo, hi) : fallback;
}

// Takes its argument by value because texts and maps are moved out of it on the way. The helpers
// that receive the whole of c, such as migrated_camera_position and migrated_inset, read members
// that no earlier statement has moved; keep that so when adding or reordering statements.
Config migrate_v3_config(V3Config c) {
  // A new project's configuration: what format 3 leaves out keeps its default.
  Config config;

  take(config.crop.rect01, c.recording_crop);

  auto& cursor = config.cursor;
  take(cursor.hide, c.hide_cursor);
  take(cursor.size, c.cursor_size);
  take(cursor.stop_movement_in_last_part_ms, c.stop_cursor_movement_in_last_part_ms);
  // A complete cursor set wins over the cursor type. The type is looked at only without one, and
  // any type but "cursorTouch" selects "macos-tahoe".
  if (c.cursor_set)
    cursor.set = std::move(*c.cursor_set);
  else
    cursor.set = CursorSet{c.cursor_type == "cursorTouch" ? "touch" : "macos-tahoe", {}};
  take(cursor.rotate_on_x_movement_ratio, c.cursor_rotate_on_x_movement_ratio);
  take(cursor.base_rotation, c.cursor_base_rotation);
  take(cursor.use_default_if_app_has_low_resolution, c.use_default_cursor_if_app_cursor_has_low_resolution);
  take(cursor.always_use_default, c.always_use_default_cursor);
  // Assigned directly and not through take(), so the format-3 value replaces the new project's
  // default even when it is absent.
  cursor.hide_not_moving_after_ms = c.hide_not_moving_cursor_after_ms;
  cursor.loop_position_before_end_ms = c.loop_cursor_position_before_end_ms;
  take(cursor.remove_shake_treshold, c.remove_curshor_shake_treshold);
  take(cursor.optimize_original_types, c.optimize_original_cursor_types);
  cursor.click_effect = migrated_click_effect(c.click_effect);

  auto& captions = config.captions;
  take(captions.enable_transcript, c.show_transcript);
  take(captions.enable_shortcuts, c.show_shortcuts);
  take(captions.show_shortcuts_with_single_letters, c.show_shortcuts_with_single_letters);
  // Without a format-3 map this becomes an empty object, whatever a new project starts with.
  captions.hidden_shortcuts = c.hidden_shortcuts ? std::move(*c.hidden_shortcuts) : json::Object{};

  auto& audio = config.audio;
  take(audio.volume, c.audio_volume);
  take(audio.mute_microphone, c.mute_microphone);
  take(audio.mute_system_audio, c.mute_system_audio);
  take(audio.mute_external_device_audio, c.mute_external_device_audio);
  // background_audio is used only when background_audio_file_name is missing; with neither, no
  // file name is set.
  audio.background_audio_file_name =
      c.background_audio_file_name ? std::move(c.background_audio_file_name) : std::move(c.background_audio);
  take(audio.mute_background_audio, c.mute_background_audio);
  take(audio.background_audio_volume, c.background_audio_volume);
  audio.click_sound_effect = std::move(c.click_sound_effect);
  take(audio.click_sound_effect_volume, c.click_sound_effect_volume);

  auto& camera = config.camera;
  take(camera.hide, c.hide_camera);
  take(camera.mirror, c.mirror_camera);
  camera.aspect_ratio = migrated_camera_aspect(c.camera_aspect_ratio);

  auto& animations = config.animations;
  // The spring comes from format 3 or from default_spring, never from the new project's
  // configuration.
  animations.screen_movement_spring =
      c.screen_movement_spring ? migrated_spring(*c.screen_movement_spring) : default_spring;
  // The disabling flag wins over a spring that is also given. A mouse movement without a spring is
  // stored as an empty member, so that state must stay distinct from the default spring.
  if (c.disable_mouse_movement_spring.value_or(false))
    animations.mouse_movement_spring.reset();
  else
    animations.mouse_movement_spring =
        c.mouse_movement_spring ? migrated_spring(*c.mouse_movement_spring) : default_spring;
  take(animations.motion_blur_amount, c.motion_blur_amount);

  auto& layout = config.default_layout;
  // The overlay is the only layout filled from format-3 values; the split screen and the cutout
  // below get fixed ones.
  layout.type = "camera-overlay";
  // Uses camera.aspect_ratio, so the camera section above has to be finished first.
  layout.camera_overlay = CameraOverlayLayout{
      .overlay_camera_position01 = migrated_camera_position(c),
      .overlay_camera_size_ratio01 = migrated_camera_size(c),
      .overlay_camera_padding_ratio01 = 0.5,
      .overlay_camera_aspect_ratio = camera.aspect_ratio,
      .overlay_zoomed_camera_scale = c.camera_scale_during_zoom.value_or(0.7),
      .extras = {},
  };
  layout.split_screen = SplitScreenLayout{
      .split_direction = "auto",
      .split_flip = false,
      .split_screen_ratio01 = std::nullopt,
      .enable_padding = false,
      .extras = {},
  };
  layout.cutout_camera = CutoutCameraLayout{
      .cutout_camera_position_x01 = 1,
      .cutout_camera_size_ratio01 = 0.5,
      .cutout_camera_zoomed_scale = 0.8,
      .cutout_camera_aspect_ratio = std::nullopt,
      .extras = {},
  };

  take(config.device.enable_mockup, c.enable_device_mockup);
  config.device.frame_key = std::move(c.device_frame_key);

  config.output.aspect_ratio = migrated_output_aspect(c.default_output_aspect_ratio);
  // Format 3 holds a percentage and the current form a ratio: 15 becomes 0.15. The fallback, 0.1,
  // is already a ratio and is not divided.
  config.output.padding_ratio01 = c.background_padding_ratio ? *c.background_padding_ratio / 100 : 0.1;
  config.output.avoid_empty_zoom_area = false;

  auto& styles = config.styles;
  take(styles.screen_border_radius, c.window_border_radius);
  // Format 3's own defaults where they differ from a new project's.
  styles.camera_border_radius_ratio01 = c.camera_roundness.value_or(0.25);
  styles.screen_inset = migrated_inset(c);
  // Given shadow values are brought into the ranges written here, so an angle of 270 is stored as
  // 180.
  styles.shadow = Shadow{
      .intensity = bounded(c.shadow_intensity, 0.3, 0, 0.6),
      .distance = bounded(c.shadow_distance, 25, 0, 100),
      .angle = bounded(c.shadow_angle, 90, 0, 180),
      .blur = bounded(c.shadow_blur, 20, 0, 30),
      .is_directional = c.shadow_is_directional.value_or(false),
      .extras = {},
  };
  auto& background = styles.background;
  background.type = c.background_type.value_or("color");  // format 3's own defaults
  background.color = c.background_color.value_or("#3F37C9");
  background.gradient = c.background_gradient ? std::move(*c.background_gradient)
                                              : Gradient{{0, 0}, {1, 1}, {{"#3F37C9", 0}, {"#8C87DF", 1}}};
  background.system_name = std::move(c.background_system_name);
  background.image = std::move(c.background_image);
  background.unsplash.reset();
  take(background.blur, c.background_blur);
  return config;
}

// ---- scene items -----------------------------------------------------------------

std::vector<Zoom> migrate_v3_zooms(std::vector<json::Value> elements) {
  std::vector<Zoom> out;
  out.reserve(elements.size());
  for (auto& e : elements) {
    auto range = time_range_from_value(e);
    // An element without a start time cannot be placed and is dropped, so the result may be
    // shorter than the input. Past this line the element is known to be an object, which the
    // direct e.get() below relies on.
    if (!range) continue;
    Zoom zoom;
    // A readable target point wins. Otherwise the centre of "manualZoomArea" stands in: x 0.2 with
    // width 0.4 gives 0.2 + 0.4 * 0.5 = 0.4. If the area is missing or unreadable too, the zoom
    // has no target point.
    zoom.manual_target_point = point_from_value(entry(e, "manualTargetPoint"));
    if (!zoom.manual_target_point)
      if (json::Value* area = e.get("manualZoomArea"))
        if (auto r = json::deserialize_owned<Rect>(*area))
          zoom.manual_target_point = Point{r->x + r->width * 0.5, r->y + r->height * 0.5};
    zoom.type = take_text_at(e, "type").value_or("follow-click-groups");
    zoom.id = id_or_new(e);
    zoom.zoom = number_at(e, "zoom").value_or(2);
    zoom.is_disabled = bool_at(e, "isDisabled").value_or(false);
    zoom.has_instant_animation = bool_at(e, "hasInstantAnimation").value_or(false);
    zoom.source_start_ms = range->first;
    zoom.source_end_ms = range->second;
    out.push_back(std::move(zoom));
  }
  return out;
}

// The elements are being consumed: their rectangles are read in place, not copied first.
std::vector<Rect> mask_bounds(json::Value* v) {
  std::vector<Rect> bounds;
  // The caller passes the result of a lookup, so null is an ordinary case and means no bounds.
  if (!v || !v->is_array()) return bounds;
  bounds.reserve(v->as_array().size());
  for (auto& element : v->as_array()) {
    auto r = json::deserialize_owned<Rect>(element);
    // One unreadable rectangle discards the whole list, including those already read; a mask never
    // gets just a part of its bounds.
    if (!r) return {};
    bounds.push_back(*r);
  }
  return bounds;
}

std::vector<Mask> migrate_v3_masks(std::vector<json::Value> elements) {
  std::vector<Mask> out;
  out.reserve(elements.size());
  for (auto& e : elements) {
    auto range = time_range_from_value(e);
    if (!range) continue;
    const json::Value* type = entry(e, "type");
    // Everything that is not exactly "highlight", including a missing type, becomes a
    // "sensitive-data" mask.
    bool highlight = type && type->is_string() && type->as_string() == "highlight";
    Mask mask = new_mask(range->first, range->second, highlight ? "highlight" : "sensitive-data",
                         mask_bounds(e.get("bounds")));
    // The document's id replaces the one from new_mask only where it is a text.
    if (auto id = take_text_at(e, "id")) mask.id = std::move(*id);
    mask.is_disabled = bool_at(e, "isDisabled").value_or(false);
    mask.blur = number_at(e, "blur").value_or(32);
    mask.highlight_mask_opacity = number_at(e, "highlightMaskOpacity").value_or(0.5);
    out.push_back(std::move(mask));
  }
  return out;
}

std::vector<Layout> migrate_v3_camera_modes(std::vector<json::Value> elements) {
  std::vector<Layout> out;
  out.reserve(elements.size());
  for (auto& e : elements) {
    auto range = time_range_from_value(e);
    if (!range) continue;
    const json::Value* type = entry(e, "type");
    // Format 3 names two of the layouts the other way round: "only-screen" becomes "screen-only"
    // and "only-camera" becomes "fullscreen-camera". Other or missing types stay an overlay.
    std::string kind = "camera-overlay";
    if (type && type->is_string()) {
      if (type->as_string() == "only-screen") kind = "screen-only";
      if (type->as_string() == "only-camera") kind = "fullscreen-camera";
    }
    Layout layout = new_layout(range->first, range->second, std::move(kind));
    if (auto id = take_text_at(e, "id")) layout.id = std::move(*id);
    layout.is_disabled = bool_at(e, "isDisabled").value_or(false);
    // A missing or unreadable point becomes the bottom right corner, the same place to which
    // snapping moves the exact centre.
    Point position =
        snap_camera_position(point_from_value(entry(e, "cameraPositionPoint")).value_or(Point{1, 1}));
    // The form Point::serialize writes (floats), built here directly.
    layout.camera_overlay.insert("overlayCameraPosition01",
                                 json::Object{{"x", position.x}, {"y", position.y}});
    out.push_back(std::move(layout));
  }
  return out;
}

std::vector<VoiceOver> migrate_v3_voice_overs(std::vector<json::Value> elements) {
  std::vector<VoiceOver> out;
  out.reserve(elements.size());
  for (auto& e : elements) {
    // Needed for the direct e.get() further down; number_at alone would cope with other kinds of
    // value.
    if (!e.is_object()) continue;
    auto start = number_at(e, "startTime");
    // The second key is tried also when "startTime" is there but is not a number. With no usable
    // start the recording is dropped.
    if (!start) start = number_at(e, "sourceStartMs");
    if (!start) continue;
    VoiceOver take;
    take.source_start_ms = *start;
    take.id = id_or_new(e);
    take.voiceover_duration_ms = number_at(e, "voiceoverDurationMs").value_or(0);
    take.is_disabled = bool_at(e, "isDisabled").value_or(false);
    take.file_name = take_text_at(e, "fileName").value_or("");
    take.time_scale = number_at(e, "timeScale").value_or(1);
    take.volume = number_at(e, "volume").value_or(1);
    // Moved over as it is, whatever its kind; the microphone object is used only when the key is
    // missing.
    if (json::Value* source = e.get("source"))
      take.source = std::move(*source);
    else
      take.source = json::Object{{"type", "microphone"}};
    take.attach_mode = take_text_at(e, "attachMode").value_or("first-frame");
    take.hide_recording = bool_at(e, "hideRecording").value_or(true);
    out.push_back(std::move(take));
  }
  return out;
}

// Keys the current scene declares itself. A format-3 scene keeps keys such as
// "zooms" or "index" among its unknown ones; carried into the current scene's
// extras, they would overwrite the declared values when the scene is written,
// so that the saved document no longer read back as it was (or at all).
bool is_declared_scene_key(std::string_view key) {
  // find() gives the position of the field in the record, so a negative result means the key is
  // not declared. Asking the record keeps this test in step with the scene's fields without a
  // second list of names.
  return Scene::record().find(key) >= 0;
}

// ---- the root ----------------------------------------------------------------------

json::Result<void> read_config(ProjectV3& p, json::Value& v) {
  // Has to precede as_object() on the next line, and gives an error that names the expected kind.
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, V3Config::record().expected()));
  // The object is moved out, so the "config" value in the source document is spent afterwards,
  // even when reading fails.
  auto config = deserialize_v3_config(std::move(v.as_object()));
  if (!config) return std::unexpected(std::move(config.error()));
  p.config = std::move(*config);
  return {};
}

json::Result<void> read_scenes(ProjectV3& p, json::Value& v) {
  // The whole value is handed over without a check here; an error from the reader is passed on
  // unchanged.
  auto scenes = deserialize_v3_scene(std::move(v));
  if (!scenes) return std::unexpected(std::move(scenes.error()));
  p.scenes = std::move(*scenes);
  return {};
}

// Never written: the program writes format 4 only.
void write_nothing(const ProjectV3&, json::Object&) {}

const json::Record<ProjectV3>& project_v3_record() {
  // "config" and "scenes" are custom fields because they have readers of their own, which move
  // their data out of the document. Both are required, so a document without either is refused.
  static const json::Record<ProjectV3> r{
      "Project",
      {
          json::field("id", &ProjectV3::id),
          json::field("name", &ProjectV3::name),
          json::field("createdAt", &ProjectV3::created_at),
          json::field("updatedAt", &ProjectV3::updated_at),
          json::field("lastSavedAt", &ProjectV3::last_saved_at),
          json::custom_field<ProjectV3>("config", json::Mode::Required, read_config, write_nothing),
          json::field("meta", &ProjectV3::meta, json::defaulted),
          json::custom_field<ProjectV3>("scenes", json::Mode::Required, read_scenes, write_nothing),
      },
      {.extras = &ProjectV3::extras}};
  return r;
}

}  // namespace

// Accepts null so that the result of a key lookup can be passed straight in. The reason for a
// failed read is dropped: to the callers an unreadable point is a missing one.
std::optional<Point> point_from_value(const json::Value* value) {
  if (!value) return std::nullopt;
  auto p = Point::deserialize(*value);
  if (!p) return std::nullopt;
  return *p;
}

// Start and end each choose their key separately, so {"startTime": 100, "sourceEndMs": 400} gives
// (100, 400). Only the start is required: {"sourceStartMs": 250} gives (250, 250), a range of no
// length.
std::optional<std::pair<double, double>> time_range_from_value(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto start = number_at(value, "startTime");
  if (!start) start = number_at(value, "sourceStartMs");
  if (!start) return std::nullopt;
  auto end = number_at(value, "endTime");
  if (!end) end = number_at(value, "sourceEndMs");
  return std::pair{*start, end.value_or(*start)};
}

std::vector<Scene> migrate_v3_scenes(std::vector<V3Scene> scenes) {
  std::vector<Scene> out;
  // A project without scenes still ends up with one, so the result of this function is never
  // empty.
  if (scenes.empty()) {
    out.push_back(new_recording_scene("Default", 0));
    return out;
  }
  out.reserve(scenes.size());
  for (auto& v3 : scenes) {
    Scene scene;
    scene.type = "recording";
    scene.id = std::move(v3.id);
    scene.name = std::move(v3.name);
    scene.zooms = migrate_v3_zooms(std::move(v3.zoom_ranges));
    scene.slices = std::move(v3.slices);
    // "layouts" wins over the camera modes as soon as it is present, even when its list is empty.
    // Both hold elements of the same form and go through the same migration.
    if (v3.layouts)
      scene.layouts = migrate_v3_camera_modes(std::move(*v3.layouts));
    else if (v3.camera_modes)
      scene.layouts = migrate_v3_camera_modes(std::move(*v3.camera_modes));
    scene.masks = migrate_v3_masks(std::move(v3.masks));
    scene.voice_overs = migrate_v3_voice_overs(std::move(v3.voice_overs));
    // One more place than the old extras need, for the typing speed suggestions that may be added
    // below.
    scene.extras.reserve(v3.extras.size() + 1);
    for (auto& [key, value] : v3.extras)
      if (!is_declared_scene_key(key)) scene.extras.push_back(std::move(key), std::move(value));
    // An empty list is left out, so such a scene does not gain the key.
    if (!v3.resolved_typing_speed_increase_suggestions.empty())
      scene.extras.push_back("resolvedTypingSpeedIncreaseSuggestions",
                             json::Array(std::move(v3.resolved_typing_speed_increase_suggestions)));
    scene.index = v3.session_index;
    out.push_back(std::move(scene));
  }
  return out;
}

Project migrate_v3_project(ProjectV3 v3) {
  Project p;
  p.version = std::string(current_project_version);
  p.id = std::move(v3.id);
  p.name = std::move(v3.name);
  p.created_at = v3.created_at;
  p.updated_at = v3.updated_at;
  p.last_saved_at = v3.last_saved_at;
  p.config = migrate_v3_config(std::move(v3.config));
  p.scenes = migrate_v3_scenes(std::move(v3.scenes));

  // "recordingFlags" is always put into the data map, as an empty array if the old meta has none.
  // It is the one entry of meta that is carried over.
  json::Value flags = json::Array{};
  if (json::Value* f = v3.meta.find("recordingFlags")) flags = std::move(*f);
  p.data.push_back("recordingFlags", std::move(flags));

  // "version" is settled above; "data" would replace the data map built here
  // when the project is written.
  p.extras.reserve(v3.extras.size());
  for (auto& [key, value] : v3.extras)
    if (key != "version" && key != "data") p.extras.push_back(std::move(key), std::move(value));
  return p;
}

// Works in two steps: the record checks and reads the typed values, and only then does the
// migration run. Every error therefore comes from the first step. The document is taken by value
// because the readers move parts out of it.
json::Result<Project> read_v3_project(json::Value document) {
  auto v3 = project_v3_record().read(document);
  if (!v3) return std::unexpected(std::move(v3.error()));
  return migrate_v3_project(std::move(*v3));
}

}  // namespace cw::project
