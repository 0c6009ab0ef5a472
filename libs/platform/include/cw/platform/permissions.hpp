// The privacy settings pages of a permission, and the guard of the PipeWire
// capture-node variable.
//
// Linux has no settings page per permission: the Windows pages and the
// command that opens them stay as data (tested as such), and opening one
// gives an error saying there is no such page.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cw/platform/error.hpp"

namespace cw::platform {

enum class Permission { ScreenRecording, InputMonitoring, Microphone, Camera, Accessibility };

// "ms-settings:privacy", "ms-settings:privacy-microphone", "ms-settings:privacy-webcam".
std::string_view permission_settings_page(Permission permission);
// The Windows command that opens the page: "cmd", "/C", "start", "", <page>.
std::vector<std::string> permission_settings_command(Permission permission);

// Always an error on Linux: "this system has no settings page for <permission>".
Result<void> open_permission_settings(Permission permission);

// Removes PIPEWIRE_NODE from the environment when dropped, if its creator set it.
// The environment is process-wide: removing it while another thread reads it
// is the caller's concern.
class PipewireNodeGuard {
 public:
  explicit PipewireNodeGuard(bool set_by_us) : set_by_us_(set_by_us) {}
  PipewireNodeGuard(const PipewireNodeGuard&) = delete;
  PipewireNodeGuard& operator=(const PipewireNodeGuard&) = delete;
  ~PipewireNodeGuard() { clear_pipewire_node(); }
  void clear_pipewire_node();

 private:
  bool set_by_us_ = false;
};

}  // namespace cw::platform
