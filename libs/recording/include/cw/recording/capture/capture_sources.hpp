// What a recording can capture: displays, windows, microphones, cameras.
// Every list is built fresh on each call, on the caller's thread; a kind
// that cannot be listed is an empty list.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cw/platform/displays.hpp"
#include "cw/platform/windows.hpp"

namespace cw::recording {

using platform::DisplayInfo;
using platform::WindowInfo;

// A microphone: a sound server source that is not a monitor.
struct AudioDeviceInfo {
  std::string id;    // the source's name
  std::string name;  // its description
  bool is_default = false;
  friend bool operator==(const AudioDeviceInfo&, const AudioDeviceInfo&) = default;
};

// A camera: an index-0 V4L2 node.
struct CameraInfo {
  std::string id;           // "/dev/videoN"
  std::string name;         // the card name
  bool is_default = false;  // the first listed
  friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

struct CaptureSources {
  std::vector<DisplayInfo> displays;
  std::vector<WindowInfo> windows;
  std::vector<AudioDeviceInfo> microphones;
  std::vector<CameraInfo> cameras;
};

// Non-monitor sources in the server's order; `is_default` for the server's
// default source. Empty when the server cannot be reached.
std::vector<AudioDeviceInfo> list_microphones();
// Cameras under the V4L2 class folder `root`.
std::vector<CameraInfo> list_cameras(const std::filesystem::path& root = "/sys/class/video4linux");
// The video device names of an ffmpeg DirectShow listing, in order, once each.
std::vector<std::string> parse_dshow_devices(std::string_view log);
// Displays, windows (minimised left out), microphones, cameras, in that order.
CaptureSources list_capture_sources();

}  // namespace cw::recording
