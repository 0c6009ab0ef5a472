// The configuration of a project (`config` of project.json, format 4): the
// look and behaviour of the exported video in twelve sections.
//
// Every record here is a plain value. A default-made record is the one of a
// new project: `Config{}` is the default configuration, `CursorConfig{}`,
// `CaptionsConfig{}`, `LayoutConfig{}`, `StylesConfig{}`, `Background{}` and
// `Gradient{}` the section defaults that other code takes on their own.
// Reading never falls back on these values: a missing required key fails.
//
// The sections and their nested records keep the keys they do not know in
// `extras` and write them back after their own keys. Reading takes a parsed
// value; the first error ends the read with one message line. Writing cannot
// fail; a number that is not finite would be written as null, so whatever
// saves a configuration to a file checks it first (`Config::serialize_checked`).
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"
#include "cw/project/geometry.hpp"

namespace cw::project {

// ---- crop -------------------------------------------------------------------

struct CropConfig {
  // The shown part of the recording, in ratios of its frame.
  Rect rect01{0, 0, 1, 1};
  json::Object extras;

  friend bool operator==(const CropConfig&, const CropConfig&) = default;
  static const json::Record<CropConfig>& record();
};

// ---- cursor -----------------------------------------------------------------

// The effect drawn where the cursor clicks; in JSON an object tagged by "type".
struct ClickEffect {
  struct Ripple {
    // The ripple is scaled by 0.8 + 15 × pull_size01, or by 1.4 without one.
    std::optional<double> pull_size01;
    friend bool operator==(const Ripple&, const Ripple&) = default;
  };
  struct Circle {
    friend bool operator==(const Circle&, const Circle&) = default;
  };

  std::variant<Ripple, Circle> effect;

  friend bool operator==(const ClickEffect&, const ClickEffect&) = default;
  // Reads a value that is not null.
  static json::Result<ClickEffect> deserialize(json::Value& v);
  static json::Value serialize(const ClickEffect& e);
};

struct CursorConfig {
  bool hide = false;
  double size = 48;
  double stop_movement_in_last_part_ms = 0;
  CursorSet set{"macos-tahoe", {}};
  // Any text; drawing tilts the cursor by its speed only for "velocity".
  std::string rotation_mode = "velocity";
  double rotate_on_x_movement_ratio = 0.5;
  double base_rotation = 0;
  bool use_default_if_app_has_low_resolution = true;
  bool always_use_default = false;
  std::optional<double> hide_not_moving_after_ms;
  std::optional<double> loop_position_before_end_ms;
  // The key is spelled `removeShakeTreshold`.
  double remove_shake_treshold = 500;
  bool optimize_original_types = true;
  // Absent: no effect is drawn at clicks.
  std::optional<ClickEffect> click_effect;
  json::Object extras;

  friend bool operator==(const CursorConfig&, const CursorConfig&) = default;
  static const json::Record<CursorConfig>& record();
};

// ---- captions ---------------------------------------------------------------

struct CaptionsConfig {
  bool enable_transcript = true;
  bool show_sound_labels = false;
  bool enable_shortcuts = false;
  json::Object hidden_shortcuts;
  bool show_shortcuts_with_single_letters = false;
  double shortcuts_size_ratio = 0.1;
  std::string font = "sans-serif";
  double size_ratio = 0.05;
  std::string color = "#ffffff";
  std::string background_color = "#000000";
  Point position01{0.5, 1};
  std::string words_reveal = "line-by-line";
  std::string line_growth = "left-anchored";
  std::string word_entrance = "appear";
  std::optional<std::string> cw_style;
  std::optional<std::string> cw_highlight_color;
  std::optional<bool> cw_highlight_box;
  json::Object extras;

  friend bool operator==(const CaptionsConfig&, const CaptionsConfig&) = default;
  static const json::Record<CaptionsConfig>& record();
};

// ---- audio ------------------------------------------------------------------

struct AudioConfig {
  double volume = 1;
  bool mute_microphone = false;
  std::string microphone_audio_preset = "voice";
  bool mute_system_audio = false;
  double background_audio_volume = 0.05;
  std::optional<std::string> background_audio_file_name;
  bool mute_background_audio = false;
  bool mute_external_device_audio = false;
  std::optional<std::string> click_sound_effect;
  double click_sound_effect_volume = 0.25;
  std::optional<double> cw_microphone_boost_db;
  std::optional<std::string> cw_narration_voice;
  std::optional<double> cw_narration_speed;
  std::optional<std::string> cw_narration_language;
  json::Object extras;

  // The narration language, trimmed, when it is two or three lower-case ASCII
  // letters other than "en" (English, the default, gives none).
  [[nodiscard]] static std::optional<std::string> narration_language(const AudioConfig& audio);

  friend bool operator==(const AudioConfig&, const AudioConfig&) = default;
  static const json::Record<AudioConfig>& record();
};

// ---- camera -----------------------------------------------------------------

// The colour grade of the camera picture. A default-made grade is the
// neutral one, which draws like no grade at all.
struct ColorGrade {
  // Wheels: red, green, blue push, then the master value.
  std::array<double, 4> lift{0, 0, 0, 0};
  std::array<double, 4> gamma{0, 0, 0, 0};
  std::array<double, 4> gain{0, 0, 0, 1};
  std::array<double, 4> offset{0, 0, 0, 25};
  double temperature = 0;
  double tint = 0;
  double contrast = 1;
  double pivot = 0.435;
  double color_boost = 0;
  double shadows = 0;
  double highlights = 0;
  double saturation = 50;
  double hue = 50;
  json::Object extras;

  // True when every number equals its neutral value (-0 equals 0, NaN never
  // does) and the grade keeps no unknown keys.
  [[nodiscard]] static bool is_default(const ColorGrade& grade);

  friend bool operator==(const ColorGrade&, const ColorGrade&) = default;
  static const json::Record<ColorGrade>& record();
};

struct CameraBackground {
  double blur_amount01 = 0;
  double edge_falloff01 = 0.2;
  json::Object extras;

  friend bool operator==(const CameraBackground&, const CameraBackground&) = default;
  static const json::Record<CameraBackground>& record();
};

struct CameraConfig {
  bool hide = false;
  bool mirror = false;
  double aspect_ratio = 1;
  bool enable_face_tracking = false;
  std::optional<double> hide_during_silence_ms;
  std::optional<std::string> lut;
  double lut_intensity = 1;
  double grain = 0;
  double sharpen01 = 0;
  std::optional<Rect> crop01;
  CameraBackground background;
  // Absent means 1.
  std::optional<double> cw_face_tracking_zoom;
  // Absent means no grade; see color_grade().
  std::optional<ColorGrade> cw_color_grade;
  json::Object extras;

  // The grade to draw with: the camera's own, else the neutral grade.
  [[nodiscard]] static ColorGrade color_grade(const CameraConfig& camera);

  friend bool operator==(const CameraConfig&, const CameraConfig&) = default;
  static const json::Record<CameraConfig>& record();
};

// ---- animations, processing, zooms, device ----------------------------------

struct AnimationsConfig {
  // Absent: the cursor follows its recorded positions without a spring.
  std::optional<Spring> mouse_movement_spring = Spring{125, 12, 1.5, true, 0.002};
  Spring screen_movement_spring{125, 12, 1.5, true, 0.002};
  double motion_blur_amount = 1;
  json::Object extras;

  friend bool operator==(const AnimationsConfig&, const AnimationsConfig&) = default;
  static const json::Record<AnimationsConfig>& record();
};

struct ProcessingConfig {
  double improve_recording_quality01 = 0.5;
  json::Object extras;

  friend bool operator==(const ProcessingConfig&, const ProcessingConfig&) = default;
  static const json::Record<ProcessingConfig>& record();
};

struct ZoomsConfig {
  bool start_animation_early = false;
  // Absent means on: automatic zooms also follow typing.
  std::optional<bool> cw_zoom_on_typing;
  json::Object extras;

  friend bool operator==(const ZoomsConfig&, const ZoomsConfig&) = default;
  static const json::Record<ZoomsConfig>& record();
};

struct DeviceConfig {
  bool enable_mockup = true;
  // "<kind>-<colour>", such as "phone-black"; any text is kept.
  std::optional<std::string> frame_key;
  json::Object extras;

  friend bool operator==(const DeviceConfig&, const DeviceConfig&) = default;
  static const json::Record<DeviceConfig>& record();
};

// ---- default layout ---------------------------------------------------------

struct CameraOverlayLayout {
  Point overlay_camera_position01{1, 1};
  double overlay_camera_size_ratio01 = 0.5;
  double overlay_camera_padding_ratio01 = 0.5;
  double overlay_camera_aspect_ratio = 1;
  double overlay_zoomed_camera_scale = 0.8;
  json::Object extras;

  friend bool operator==(const CameraOverlayLayout&, const CameraOverlayLayout&) = default;
  static const json::Record<CameraOverlayLayout>& record();
};

struct SplitScreenLayout {
  // "auto", "horizontal" or "vertical"; any other text acts like "auto".
  std::string split_direction = "auto";
  bool split_flip = false;
  // Absent: the split is sized automatically.
  std::optional<double> split_screen_ratio01;
  bool enable_padding = false;
  json::Object extras;

  friend bool operator==(const SplitScreenLayout&, const SplitScreenLayout&) = default;
  static const json::Record<SplitScreenLayout>& record();
};

struct CutoutCameraLayout {
  double cutout_camera_position_x01 = 1;
  double cutout_camera_size_ratio01 = 0.5;
  double cutout_camera_zoomed_scale = 0.8;
  // Absent or not above 0: the overlay's aspect ratio applies.
  std::optional<double> cutout_camera_aspect_ratio;
  json::Object extras;

  friend bool operator==(const CutoutCameraLayout&, const CutoutCameraLayout&) = default;
  static const json::Record<CutoutCameraLayout>& record();
};

struct LayoutConfig {
  // "camera-overlay", "split-screen", "cutout-camera", "fullscreen-camera" or
  // "screen-only"; any other text is kept and drawn like "camera-overlay".
  std::string type = "camera-overlay";
  CameraOverlayLayout camera_overlay;
  SplitScreenLayout split_screen;
  CutoutCameraLayout cutout_camera;
  json::Object extras;

  // The cutout's aspect ratio in use: its own when above 0, else the overlay's.
  [[nodiscard]] static double cutout_aspect_ratio(const LayoutConfig& layout);

  friend bool operator==(const LayoutConfig&, const LayoutConfig&) = default;
  static const json::Record<LayoutConfig>& record();
};

// ---- output -----------------------------------------------------------------

// The aspect ratio of the output frame: automatic (from the recording) or a
// fixed width / height. A document's text such as "16:9" is read as its number.
struct OutputAspect {
  struct Auto {
    friend bool operator==(const Auto&, const Auto&) = default;
  };
  struct Ratio {
    double value = 1;
    friend bool operator==(const Ratio&, const Ratio&) = default;
  };

  std::variant<Auto, Ratio> value;

  static OutputAspect automatic() { return {Auto{}}; }
  static OutputAspect ratio(double r) { return {Ratio{r}}; }

  // The fixed ratio to compose with: none for Auto, and none for a stored
  // ratio that is not finite and above 0 (kept as read, used as Auto).
  [[nodiscard]] std::optional<double> ratio_in_use() const;

  // Reads a document's text: "auto" in any letter case, a number, or two
  // numbers divided by ':', 'x', 'X' or '/'; white space around is ignored.
  static std::expected<OutputAspect, std::string> from_text(std::string_view text);

  friend bool operator==(const OutputAspect&, const OutputAspect&) = default;
};

// The editor's label: "Auto", "Wide 16:9", "Square 1:1", "Classic 4:3",
// "Vertical 9:16", "Tall 3:4", "Portrait 4:5", else the ratio with three
// decimals ("2.333").
std::string aspect_ratio_label(const OutputAspect& aspect);

struct OutputConfig {
  OutputAspect aspect_ratio;
  double padding_ratio01 = 0.1;
  bool avoid_empty_zoom_area = false;
  json::Object extras;

  friend bool operator==(const OutputConfig&, const OutputConfig&) = default;
  static const json::Record<OutputConfig>& record();
};

// ---- styles -----------------------------------------------------------------

struct ScreenInset {
  double size = 0;
  Point origin01{0, 0};
  double alpha = 0.5;
  std::string color = "#000000";
  json::Object extras;

  friend bool operator==(const ScreenInset&, const ScreenInset&) = default;
  static const json::Record<ScreenInset>& record();
};

struct Shadow {
  double intensity = 0.3;
  double distance = 25;
  double angle = 45;
  double blur = 20;
  bool is_directional = true;
  json::Object extras;

  friend bool operator==(const Shadow&, const Shadow&) = default;
  static const json::Record<Shadow>& record();
};

// What the frame shows behind the recording; `type` ("system", "gradient",
// "color", "image", "unsplash") picks which of the settings is shown.
struct Background {
  std::string type = "system";
  std::string color = "#4776e6";
  Gradient gradient;
  std::optional<std::string> system_name = "macOS/san-francisco-dark.jpg";
  // Kept exactly as the document holds them (a file name, the photo's object).
  std::optional<json::Value> image;
  std::optional<json::Value> unsplash;
  double blur = 0;
  json::Object extras;

  friend bool operator==(const Background&, const Background&) = default;
  static const json::Record<Background>& record();
};

// The built-in gradients "Indigo" and "Mint Peach", by exact name.
std::optional<Gradient> gradient_preset(std::string_view name);

struct StylesConfig {
  double screen_border_radius = 16;
  double camera_border_radius_ratio01 = 0.15;
  ScreenInset screen_inset;
  Shadow shadow;
  Background background;
  json::Object extras;

  friend bool operator==(const StylesConfig&, const StylesConfig&) = default;
  static const json::Record<StylesConfig>& record();
};

// ---- the configuration --------------------------------------------------------

struct Config {
  CropConfig crop;
  CursorConfig cursor;
  CaptionsConfig captions;
  AudioConfig audio;
  CameraConfig camera;
  AnimationsConfig animations;
  ProcessingConfig processing;
  ZoomsConfig zooms;
  LayoutConfig default_layout;
  DeviceConfig device;
  OutputConfig output;
  StylesConfig styles;
  json::Object extras;

  friend bool operator==(const Config&, const Config&) = default;
  static const json::Record<Config>& record();

  // Reads the value of `config`; may move texts out of it.
  static json::Result<Config> deserialize(json::Value& v);
  static json::Result<Config> deserialize(json::Value&& v) { return deserialize(v); }
  // The twelve sections in their fixed order, then the unknown keys.
  static json::Object serialize(const Config& config);
  // serialize(), refused when a number in it is not finite: NaN or an
  // infinity has no JSON text and would be written as null, which the next
  // load refuses. The message names the place ("styles.shadow.blur").
  static std::expected<json::Object, std::string> serialize_checked(const Config& config);
};

}  // namespace cw::project
