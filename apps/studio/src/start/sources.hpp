// What the start screen offers to record besides the displays: the scan of
// cameras, microphones and windows off the frame, and the window filter.
//
// Threads: scan_capture_sources runs on a task ("cw-source-scan");
// is_excluded_window and list_capturable_windows keep no state and run on
// any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/platform/windows.hpp"

namespace cw::studio {

// One row of a chooser: the id a recording is asked for, and its label.
struct SourceEntry {
  std::string id;
  std::string label;
  friend bool operator==(const SourceEntry&, const SourceEntry&) = default;
};

// One scan of the capture sources besides the displays.
struct SourceScan {
  std::vector<platform::WindowInfo> windows;  // minimised ones too, with their flag
  std::vector<SourceEntry> microphones;       // ("default", its label) first
  std::vector<SourceEntry> cameras;
  std::vector<SourceEntry> devices;  // devices by cable: none on this system
};

// True for windows not offered: frames under 64 × 64 points, no app name,
// and the names of system shells and utilities (and this program).
bool is_excluded_window(const platform::WindowInfo& window);
// The windows list_windows gives, minimised ones too, less the excluded.
std::vector<platform::WindowInfo> list_capturable_windows();
// The scan task's body: lists cameras, microphones and windows.
SourceScan scan_capture_sources();

}  // namespace cw::studio
