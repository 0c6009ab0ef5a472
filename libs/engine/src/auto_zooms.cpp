/*
 * Turns the click and key-down times of an input log into zooms. Each time opens a short window,
 * the windows are sorted by start, and those close together are merged before project zooms are
 * built from them. The sort has to come first, because the merge compares a window only with the
 * last one it kept.
 */
#include "cw/engine/auto_zooms.hpp"

#include <algorithm>
#include <cmath>

#include "cw/core/float_order.hpp"
#include "cw/project/ids.hpp"

namespace cw::engine {
namespace {

constexpr double lead_ms = 300;
constexpr double follow_ms = 2500;
constexpr double merge_gap_ms = 2500;

}  // namespace

std::vector<project::Zoom> auto_zooms(const InputLog& log, double duration_ms, double level,
                                      TypingZooms typing) {
  const double last = duration_ms - 1000;
  const double cap = duration_ms - 800;
  std::vector<ZoomWindow> windows;
  const auto add = [&](double t) {
    // The negated test also drops a NaN time. With a duration of 10000, an event at 9000 or later
    // opens no window.
    if (!(t < last)) return;
    const double at = std::floor(t);
    // An event at 5000 gives 4700 to 7500; one at 100.7 would start below zero and is raised to 1.
    const double start = std::max(at - lead_ms, 1.0);
    const double end = std::isnan(cap) ? at + follow_ms : std::min(at + follow_ms, cap);
    if (end > start) windows.push_back({start, end});
  };
  for (const Click& click : log.clicks)
    if (click.is_down) add(click.t_ms);
  if (typing == TypingZooms::on)
    for (double t : log.key_down_times) add(t);

  std::stable_sort(windows.begin(), windows.end(), [](const ZoomWindow& a, const ZoomWindow& b) {
    return total_less(a.start_ms, b.start_ms);
  });
  std::vector<project::Zoom> zooms;
  for (const ZoomWindow& w : merge_zoom_windows(windows, merge_gap_ms))
    zooms.push_back(project::new_zoom(w.start_ms, w.end_ms, level));
  return zooms;
}

std::vector<ZoomWindow> merge_zoom_windows(std::span<const ZoomWindow> windows, double max_gap_ms) {
  std::vector<ZoomWindow> out;
  for (const ZoomWindow& w : windows) {
    if (!out.empty() && w.start_ms - out.back().end_ms <= max_gap_ms) {
      // The maximum keeps a long window from being shortened by one that lies inside it.
      out.back().end_ms = std::max(out.back().end_ms, w.end_ms);
    } else {
      out.push_back(w);
    }
  }
  return out;
}

}  // namespace cw::engine
