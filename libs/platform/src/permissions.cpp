#include "cw/platform/permissions.hpp"

#include <stdlib.h>

namespace cw::platform {

namespace {
std::string_view permission_name(Permission permission) {
  switch (permission) {
    case Permission::ScreenRecording:
      return "screen recording";
    case Permission::InputMonitoring:
      return "input monitoring";
    case Permission::Microphone:
      return "the microphone";
    case Permission::Camera:
      return "the camera";
    case Permission::Accessibility:
      return "accessibility";
  }
  return "this permission";
}
}  // namespace

std::string_view permission_settings_page(Permission permission) {
  switch (permission) {
    case Permission::ScreenRecording:
    case Permission::InputMonitoring:
    case Permission::Accessibility:
      return "ms-settings:privacy";
    case Permission::Microphone:
      return "ms-settings:privacy-microphone";
    case Permission::Camera:
      return "ms-settings:privacy-webcam";
  }
  return "ms-settings:privacy";
}

std::vector<std::string> permission_settings_command(Permission permission) {
  return {"cmd", "/C", "start", "", std::string(permission_settings_page(permission))};
}

Result<void> open_permission_settings(Permission permission) {
  return std::unexpected(Error::no_settings_page(std::string(permission_name(permission))));
}

void PipewireNodeGuard::clear_pipewire_node() {
  if (set_by_us_) ::unsetenv("PIPEWIRE_NODE");
}

}  // namespace cw::platform
