/*
 * Reads a version 3 configuration, which keeps all its settings in one flat object where the
 * current sections are nested. A single table maps the keys to the members of V3Config, and
 * deserialize_v3_config() runs that table over an object that is already parsed. This code only
 * reads: nothing here writes the old form or converts it to the sections.
 */
#include "cw/project/config_v3.hpp"

#include <utility>

#include "cw/core/records.hpp"

namespace cw::project {

// Every member is optional, so a missing key and null both read as absent.
const json::Record<V3Config>& V3Config::record() {
  // The name "Config" differs from the C++ type on purpose of the table, not of the caller: it is
  // the name the record carries. The keys must stay exactly as they are, odd spellings such as
  // "removeCurshorShakeTreshold" included, because a value is found by its key and a corrected one
  // would no longer match stored files. The current cursor section spells its own key
  // "removeShakeTreshold", so the two can't be swapped. Unlike the section tables, this one names
  // no member for extras.
  static const json::Record<V3Config> r{
      "Config",
      {
          json::field("backgroundType", &V3Config::background_type),
          json::field("backgroundColor", &V3Config::background_color),
          json::field("backgroundGradient", &V3Config::background_gradient),
          json::field("backgroundSystemName", &V3Config::background_system_name),
          json::field("backgroundImage", &V3Config::background_image),
          json::field("backgroundBlur", &V3Config::background_blur),
          json::field("backgroundPaddingRatio", &V3Config::background_padding_ratio),
          json::field("insetPadding", &V3Config::inset_padding),
          json::field("insetColor", &V3Config::inset_color),
          json::field("insetAlpha", &V3Config::inset_alpha),
          json::field("motionBlurAmount", &V3Config::motion_blur_amount),
          json::field("cursorSize", &V3Config::cursor_size),
          json::field("cursorSet", &V3Config::cursor_set),
          json::field("cursorRotateOnXMovementRatio", &V3Config::cursor_rotate_on_x_movement_ratio),
          json::field("cursorBaseRotation", &V3Config::cursor_base_rotation),
          json::field("useDefaultCursorIfAppCursorHasLowResolution",
                      &V3Config::use_default_cursor_if_app_cursor_has_low_resolution),
          json::field("alwaysUseDefaultCursor", &V3Config::always_use_default_cursor),
          json::field("hideNotMovingCursorAfterMs", &V3Config::hide_not_moving_cursor_after_ms),
          json::field("loopCursorPositionBeforeEndMs", &V3Config::loop_cursor_position_before_end_ms),
          json::field("removeCurshorShakeTreshold", &V3Config::remove_curshor_shake_treshold),
          json::field("optimizeOriginalCursorTypes", &V3Config::optimize_original_cursor_types),
          json::field("clickEffect", &V3Config::click_effect),
          json::field("clickSoundEffect", &V3Config::click_sound_effect),
          json::field("clickSoundEffectVolume", &V3Config::click_sound_effect_volume),
          json::field("hideCursor", &V3Config::hide_cursor),
          json::field("mouseMovementSpring", &V3Config::mouse_movement_spring),
          json::field("screenMovementSpring", &V3Config::screen_movement_spring),
          json::field("mouseClickSpring", &V3Config::mouse_click_spring),
          json::field("disableMouseMovementSpring", &V3Config::disable_mouse_movement_spring),
          json::field("defaultOutputAspectRatio", &V3Config::default_output_aspect_ratio),
          json::field("windowBorderRadius", &V3Config::window_border_radius),
          json::field("alwaysKeepZoomedIn", &V3Config::always_keep_zoomed_in),
          json::field("shadowIntensity", &V3Config::shadow_intensity),
          json::field("shadowAngle", &V3Config::shadow_angle),
          json::field("shadowDistance", &V3Config::shadow_distance),
          json::field("shadowBlur", &V3Config::shadow_blur),
          json::field("shadowIsDirectional", &V3Config::shadow_is_directional),
          json::field("hideCamera", &V3Config::hide_camera),
          json::field("mirrorCamera", &V3Config::mirror_camera),
          json::field("cameraRoundness", &V3Config::camera_roundness),
          json::field("cameraSize", &V3Config::camera_size),
          json::field("cameraPosition", &V3Config::camera_position),
          json::field("cameraPositionPoint", &V3Config::camera_position_point),
          json::field("cameraScaleDuringZoom", &V3Config::camera_scale_during_zoom),
          json::field("cameraAspectRatio", &V3Config::camera_aspect_ratio),
          json::field("stopCursorMovementInLastPartMs", &V3Config::stop_cursor_movement_in_last_part_ms),
          json::field("showShortcuts", &V3Config::show_shortcuts),
          json::field("hiddenShortcuts", &V3Config::hidden_shortcuts),
          json::field("showShortcutsWithSingleLetters", &V3Config::show_shortcuts_with_single_letters),
          json::field("showTranscript", &V3Config::show_transcript),
          json::field("transcriptSizeRatio", &V3Config::transcript_size_ratio),
          json::field("shortcutsSizeRatio", &V3Config::shortcuts_size_ratio),
          json::field("audioVolume", &V3Config::audio_volume),
          json::field("muteMicrophone", &V3Config::mute_microphone),
          json::field("muteSystemAudio", &V3Config::mute_system_audio),
          json::field("muteExternalDeviceAudio", &V3Config::mute_external_device_audio),
          json::field("improveMicrophoneAudio", &V3Config::improve_microphone_audio),
          json::field("backgroundAudioFileName", &V3Config::background_audio_file_name),
          json::field("muteBackgroundAudio", &V3Config::mute_background_audio),
          json::field("backgroundAudioVolume", &V3Config::background_audio_volume),
          json::field("microphoneInStereoMode", &V3Config::microphone_in_stereo_mode),
          json::field("deviceFrameKey", &V3Config::device_frame_key),
          json::field("defaultLayout", &V3Config::default_layout),
          json::field("enableDeviceMockup", &V3Config::enable_device_mockup),
          json::field("adjustDeviceFrameToRecordingSize", &V3Config::adjust_device_frame_to_recording_size),
          json::field("recordingRange", &V3Config::recording_range),
          json::field("recordingCrop", &V3Config::recording_crop),
          json::field("cursorType", &V3Config::cursor_type),
          json::field("backgroundAudio", &V3Config::background_audio),
          json::field("defaultCameraMode", &V3Config::default_camera_mode),
      }};
  return r;
}

// Takes the object by value, so a caller done with it can move it in and avoid a copy. An absent
// setting is no error and leaves its member empty, so the caller has to choose the defaults; a
// failed read comes back as the record's error, with no file path attached.
json::Result<V3Config> deserialize_v3_config(json::Object entries) {
  // The record reads from a Value it may change, so the entries are moved into a local one that
  // lives until the read ends.
  json::Value v(std::move(entries));
  return V3Config::record().read(v);
}

}  // namespace cw::project
