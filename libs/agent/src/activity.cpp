/*
 * Turns raw key, click and pointer-move times into typing bursts, sorted clicks and quiet spans.
 * Bursts come from the keys alone, while quiet spans need the finite times of all three lists
 * merged.
 */
#include "cw/agent/activity.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cw::agent {

ActivitySummary build_activity(std::span<const double> keys, std::span<const double> clicks,
                               std::span<const double> moves, double duration_ms) {
  ActivitySummary out;
  std::vector<double> presses(keys.begin(), keys.end());
  std::ranges::sort(presses);
  const auto add_burst = [&](std::size_t first, std::size_t last) {
    // Fewer than three presses are no burst. Presses at 1000, 1500 and 2000 give 800 to 2400 with
    // 3 keys.
    if (last - first + 1 < 3) return;
    const double end = presses[last] + 400;
    out.typing.push_back({std::max(presses[first] - 200, 0.0),
                          std::isnan(duration_ms) ? end : std::min(end, duration_ms), last - first + 1});
  };
  std::size_t run_start = 0;
  // Runs one index past the end so that the last run is closed too.
  for (std::size_t i = 1; i <= presses.size(); ++i) {
    if (i < presses.size() && presses[i] - presses[i - 1] <= 1500) continue;
    if (!presses.empty()) add_burst(run_start, i - 1);
    run_start = i;
  }

  out.clicks.assign(clicks.begin(), clicks.end());
  std::ranges::sort(out.clicks);

  std::vector<double> times;
  for (std::span<const double> list : {keys, clicks, moves})
    for (double t : list)
      if (std::isfinite(t)) times.push_back(t);
  std::ranges::sort(times);
  // The duration acts as a last event, so silence at the end counts.
  times.push_back(duration_ms);
  double previous = 0;
  for (double w : times) {
    if (w - previous >= 2500) {
      // Events at 1000 and 5000 in a longer recording give a quiet span from 1500 to 4500.
      const double end = w < duration_ms ? w - 500 : duration_ms;
      const double start = previous > 0 ? previous + 500 : 0;
      if (end - start >= 1500) out.quiet.push_back({start, end});
    }
    previous = std::max(previous, w);
  }
  return out;
}

}  // namespace cw::agent
