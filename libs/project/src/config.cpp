/*
 * Maps the project's configuration to and from JSON. Each part has a record that pairs JSON keys
 * with members, and the record of Config joins the parts into one object, so reading or writing
 * the whole goes through that single record. Writing comes in two forms, one plain and one that
 * refuses numbers JSON cannot hold.
 */
#include <cmath>

#include "cw/core/records.hpp"
#include "cw/project/config.hpp"
#include "cw/project/numbers.hpp"

namespace cw::project {

const json::Record<CropConfig>& CropConfig::record() {
  // As in the other records here, the static is built once, on first use, and then shared by
  // reference. The quoted keys are the file format: a member can be renamed freely, but a changed
  // key no longer matches projects already saved.
  static const json::Record<CropConfig> r{
      "CropConfig", {json::field("rect01", &CropConfig::rect01)}, {.extras = &CropConfig::extras}};
  return r;
}

const json::Record<AnimationsConfig>& AnimationsConfig::record() {
  static const json::Record<AnimationsConfig> r{
      "AnimationsConfig",
      {
          json::field("mouseMovementSpring", &AnimationsConfig::mouse_movement_spring, json::null_if_absent),
          json::field("screenMovementSpring", &AnimationsConfig::screen_movement_spring),
          json::field("motionBlurAmount", &AnimationsConfig::motion_blur_amount),
      },
      {.extras = &AnimationsConfig::extras}};
  return r;
}

const json::Record<ProcessingConfig>& ProcessingConfig::record() {
  static const json::Record<ProcessingConfig> r{
      "ProcessingConfig",
      {json::field("improveRecordingQuality01", &ProcessingConfig::improve_recording_quality01)},
      {.extras = &ProcessingConfig::extras}};
  return r;
}

const json::Record<ZoomsConfig>& ZoomsConfig::record() {
  static const json::Record<ZoomsConfig> r{
      "ZoomsConfig",
      {
          json::field("startAnimationEarly", &ZoomsConfig::start_animation_early),
          json::field("cwZoomOnTyping", &ZoomsConfig::cw_zoom_on_typing),
      },
      {.extras = &ZoomsConfig::extras}};
  return r;
}

const json::Record<DeviceConfig>& DeviceConfig::record() {
  static const json::Record<DeviceConfig> r{
      "DeviceConfig",
      {
          json::field("enableMockup", &DeviceConfig::enable_mockup),
          json::field("frameKey", &DeviceConfig::frame_key, json::null_if_absent),
      },
      {.extras = &DeviceConfig::extras}};
  return r;
}

const json::Record<Config>& Config::record() {
  // A new part of the configuration needs a line here as well as its own record; without the line
  // it is not handled as a named field.
  static const json::Record<Config> r{"Config",
                                      {
                                          json::field("crop", &Config::crop),
                                          json::field("cursor", &Config::cursor),
                                          json::field("captions", &Config::captions),
                                          json::field("audio", &Config::audio),
                                          json::field("camera", &Config::camera),
                                          json::field("animations", &Config::animations),
                                          json::field("processing", &Config::processing),
                                          json::field("zooms", &Config::zooms),
                                          json::field("defaultLayout", &Config::default_layout),
                                          json::field("device", &Config::device),
                                          json::field("output", &Config::output),
                                          json::field("styles", &Config::styles),
                                      },
                                      {.extras = &Config::extras}};
  return r;
}

// Takes the value by mutable reference, so callers should not count on it being unchanged
// afterwards. A failed read comes back in the result.
json::Result<Config> Config::deserialize(json::Value& v) {
  return record().read(v);
}

// Does not look for NaN or infinity; serialize_checked does.
json::Object Config::serialize(const Config& config) {
  return record().write(config);
}

// JSON has no form for NaN or infinity. The configuration is written to a value first and that
// tree is searched, so nested parts are covered without naming their fields here. On failure the
// error gives the path of the number and no object is returned.
std::expected<json::Object, std::string> Config::serialize_checked(const Config& config) {
  json::Value written(serialize(config));
  if (auto path = first_non_finite(written))
    return std::unexpected("the configuration holds a number that is not finite at " + *path);
  // written is a local that is about to end, so its object is moved out instead of copied.
  return std::move(written.as_object());
}

}  // namespace cw::project
