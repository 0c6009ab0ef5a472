// The flat configuration of a format-3 document ("3.0.0"): one key per
// setting under `config`, as read before the migration builds the sectioned
// configuration from it. The program never writes this form.
//
// Every setting is optional: absent when its key is missing or holds null.
// Keys are matched exactly; a key that is not one of the 70 below is skipped
// with its value, so nothing unknown reaches format 4. Plain data, any thread.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"
#include "cw/project/geometry.hpp"

namespace cw::project {

struct V3Config {
  // Background.
  std::optional<std::string> background_type;
  std::optional<std::string> background_color;
  std::optional<Gradient> background_gradient;
  std::optional<std::string> background_system_name;
  std::optional<json::Value> background_image;
  std::optional<double> background_blur;
  // In percent of the frame.
  std::optional<double> background_padding_ratio;
  // Screen inset.
  std::optional<json::Value> inset_padding;
  std::optional<std::string> inset_color;
  std::optional<double> inset_alpha;
  // Cursor, clicks and motion.
  std::optional<double> motion_blur_amount;
  std::optional<double> cursor_size;
  std::optional<CursorSet> cursor_set;
  std::optional<double> cursor_rotate_on_x_movement_ratio;
  std::optional<double> cursor_base_rotation;
  std::optional<bool> use_default_cursor_if_app_cursor_has_low_resolution;
  std::optional<bool> always_use_default_cursor;
  std::optional<double> hide_not_moving_cursor_after_ms;
  std::optional<double> loop_cursor_position_before_end_ms;
  // The key is spelled `removeCurshorShakeTreshold`.
  std::optional<double> remove_curshor_shake_treshold;
  std::optional<bool> optimize_original_cursor_types;
  std::optional<std::string> click_effect;
  std::optional<std::string> click_sound_effect;
  std::optional<double> click_sound_effect_volume;
  std::optional<bool> hide_cursor;
  std::optional<Spring> mouse_movement_spring;
  std::optional<Spring> screen_movement_spring;
  std::optional<Spring> mouse_click_spring;
  std::optional<bool> disable_mouse_movement_spring;
  // Output frame.
  std::optional<json::Value> default_output_aspect_ratio;
  std::optional<double> window_border_radius;
  std::optional<bool> always_keep_zoomed_in;
  // Shadow.
  std::optional<double> shadow_intensity;
  std::optional<double> shadow_angle;
  std::optional<double> shadow_distance;
  std::optional<double> shadow_blur;
  std::optional<bool> shadow_is_directional;
  // Camera.
  std::optional<bool> hide_camera;
  std::optional<bool> mirror_camera;
  std::optional<double> camera_roundness;
  std::optional<double> camera_size;
  std::optional<std::string> camera_position;
  std::optional<Point> camera_position_point;
  std::optional<double> camera_scale_during_zoom;
  std::optional<json::Value> camera_aspect_ratio;
  // Cursor end.
  std::optional<double> stop_cursor_movement_in_last_part_ms;
  // Keyboard shortcuts and transcript.
  std::optional<bool> show_shortcuts;
  std::optional<json::Object> hidden_shortcuts;
  std::optional<bool> show_shortcuts_with_single_letters;
  std::optional<bool> show_transcript;
  std::optional<double> transcript_size_ratio;
  std::optional<double> shortcuts_size_ratio;
  // Audio.
  std::optional<double> audio_volume;
  std::optional<bool> mute_microphone;
  std::optional<bool> mute_system_audio;
  std::optional<bool> mute_external_device_audio;
  std::optional<bool> improve_microphone_audio;
  std::optional<std::string> background_audio_file_name;
  std::optional<bool> mute_background_audio;
  std::optional<double> background_audio_volume;
  std::optional<bool> microphone_in_stereo_mode;
  // Device frame and layout.
  std::optional<std::string> device_frame_key;
  std::optional<json::Value> default_layout;
  std::optional<bool> enable_device_mockup;
  std::optional<bool> adjust_device_frame_to_recording_size;
  // Recording range and crop.
  std::optional<std::array<double, 2>> recording_range;
  std::optional<Rect> recording_crop;
  // Last keys.
  std::optional<std::string> cursor_type;
  std::optional<std::string> background_audio;
  std::optional<json::Value> default_camera_mode;

  friend bool operator==(const V3Config&, const V3Config&) = default;
  // Named "struct Config" in errors; read from an object only.
  static const json::Record<V3Config>& record();
};

// Reads the entries of a format-3 `config` object, consuming them: the
// record, or the first entry's error (wrong kind of value, or the error of a
// nested record's reader, unchanged). The caller checks that `config` is an
// object ("invalid type: …, expected struct Config").
json::Result<V3Config> deserialize_v3_config(json::Object entries);

}  // namespace cw::project
