/*
 * Describes the monitors of the X screen and turns them into displays in scaled units. RandR
 * supplies geometry, names and refresh rates, and the Xft DPI supplies one scale that is shared by
 * the whole screen. `list_displays` chains the two steps; the scale queries read the DPI afresh
 * over a connection of their own.
 */
#include "cw/platform/displays.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "cw/platform/x11.hpp"
#include "x11_resources.hpp"

namespace cw::platform {

double scale_from_dpi(double dpi) {
  // Written as a negated test so that NaN also gives 1.0, along with zero and negative values.
  if (!(dpi > 0)) return 1.0;
  // 96 DPI is scale 1, so 144 gives 1.5; 24 would give 0.25 and is raised to 0.5.
  return std::max(dpi / 96.0, 0.5);
}

void ensure_dpi_awareness() {}

namespace {

// The refresh rate of the CRTC that shows the monitor's first output.
double monitor_refresh_rate(Display* display, XRRScreenResources* resources, const XRRMonitorInfo& monitor) {
  // A monitor may have no outputs. The 0 returned here, as for other lookups that fail, makes
  // `list_monitors` fall back to 60.
  if (resources == nullptr || monitor.noutput < 1) return 0;
  double rate = 0;
  XRROutputInfo* output = XRRGetOutputInfo(display, resources, monitor.outputs[0]);
  if (output != nullptr && output->crtc != None) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc);
    if (crtc != nullptr) {
      for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& mode = resources->modes[i];
        if (mode.id != crtc->mode) continue;
        // Pixel clock over the full frame with blanking: 148500000 / (2200 * 1125) is 60 Hz.
        double total = static_cast<double>(mode.hTotal) * static_cast<double>(mode.vTotal);
        if (total > 0) rate = static_cast<double>(mode.dotClock) / total;
      }
      XRRFreeCrtcInfo(crtc);
    }
  }
  if (output != nullptr) XRRFreeOutputInfo(output);
  return rate;
}

}  // namespace

std::vector<MonitorInfo> list_monitors() {
  std::vector<MonitorInfo> out;
  auto connection = X11Connection::open();
  if (!connection) return out;
  Display* display = connection->get();
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  // XRRGetMonitors needs RandR 1.5, so an older server gives an empty list.
  if (!XRRQueryExtension(display, &event_base, &error_base) || !XRRQueryVersion(display, &major, &minor) ||
      major < 1 || (major == 1 && minor < 5))
    return out;
  Window root = DefaultRootWindow(display);
  double scale = scale_from_dpi(x11::xft_dpi(display));
  int count = 0;
  // True asks for active monitors alone.
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  if (monitors == nullptr) return out;
  // The "Current" call returns what the server already knows, without the slow probing of outputs.
  // Null is allowed for below.
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    MonitorInfo info;
    if (char* name = XGetAtomName(display, m.name)) {
      info.device_name = name;
      XFree(name);
    }
    info.handle = m.name;
    info.x = m.x;
    info.y = m.y;
    info.width = m.width;
    info.height = m.height;
    info.scale = scale;
    double rate = monitor_refresh_rate(display, resources, m);
    info.refresh_rate = rate > 1 ? rate : 60;
    // Numbered in the server's order before sorting, so the primary monitor comes first in the
    // list but can have a number other than 1.
    info.number = static_cast<std::uint32_t>(i + 1);
    info.is_primary = m.primary != 0;
    out.push_back(std::move(info));
  }
  if (resources != nullptr) XRRFreeScreenResources(resources);
  XRRFreeMonitors(monitors);
  std::stable_sort(out.begin(), out.end(), [](const MonitorInfo& a, const MonitorInfo& b) {
    if (a.is_primary != b.is_primary) return a.is_primary;
    return a.number < b.number;
  });
  return out;
}

// Divides pixel geometry by the scale: x 2880 at scale 1.5 becomes 1920. The scale must not be
// zero; `list_monitors` gives at least 0.5.
std::vector<DisplayInfo> displays_from_monitors(std::span<const MonitorInfo> monitors) {
  std::vector<DisplayInfo> out;
  out.reserve(monitors.size());
  bool any_primary = false;
  for (const auto& m : monitors) {
    DisplayInfo d;
    d.label = "Display " + std::to_string(m.number) + (m.is_primary ? " (primary)" : "");
    d.x = m.x / m.scale;
    d.y = m.y / m.scale;
    d.width = m.width / m.scale;
    d.height = m.height / m.scale;
    d.scale = m.scale;
    d.refresh_rate = m.refresh_rate;
    d.id = m.number;
    d.is_primary = m.is_primary;
    any_primary = any_primary || m.is_primary;
    out.push_back(std::move(d));
  }
  // A non-empty list has a display marked primary even when the server named none.
  if (!any_primary && !out.empty()) out.front().is_primary = true;
  return out;
}

std::vector<DisplayInfo> list_displays() {
  auto monitors = list_monitors();
  return displays_from_monitors(monitors);
}

// The handle is ignored, as the scale is the same for the whole screen.
double monitor_scale(std::uint64_t) {
  return scale_factor_at(0, 0);
}

double scale_factor_at(double, double) {
  // One factor for the whole screen: the position picks no monitor.
  auto connection = X11Connection::open();
  // Without a display the scale is 1.
  if (!connection) return 1.0;
  return scale_from_dpi(x11::xft_dpi(connection->get()));
}

}  // namespace cw::platform
