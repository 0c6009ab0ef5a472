// Adding a blur mask at the playhead.
#include <algorithm>
#include <cmath>
#include <limits>

#include "cw/project/ids.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

namespace {

constexpr double new_mask_ms = 3000;
constexpr double min_mask_ms = 500;

}  // namespace

void add_blur_mask(Editor& e, EditorTime now) {
  if (!e.session || e.project().scenes.empty()) return;
  // Masks are kept in recording time, so the playhead is converted first; where it shows no
  // recording, nothing is added.
  const std::optional<double> at = engine::timeline_to_source(e.session->segments(), e.playhead_ms);
  if (!at) return;
  const double t = *at;
  const std::vector<project::Mask>& masks = e.project().scenes.front().masks;
  // Infinity stands for no later mask, so the minimum below then falls to the default length.
  double next = std::numeric_limits<double>::infinity();
  for (const project::Mask& m : masks) {
    if (m.source_start_ms <= t && t < m.source_end_ms) {
      e.set_status("There is already a mask here", now);
      return;
    }
    if (m.source_start_ms >= t) next = std::min(next, m.source_start_ms);
  }
  // The mask ends at the next one if that comes sooner: at t = 10000 with the next at 12000 it
  // lasts 2000 ms; with the next at 10400 only 400 ms remain, and it is refused.
  double end = std::min(next, t + new_mask_ms);
  if (const double duration = e.recording_length_ms(); !std::isnan(duration)) end = std::min(end, duration);
  // Written as a negation so that a NaN is refused too.
  if (!(end - t >= min_mask_ms)) {
    e.set_status("Not enough room for a mask here", now);
    return;
  }
  const auto [w, h] = session::recording_size_at(*e.session, e.playhead_ms);
  const double W = w;
  const double H = h;
  // 30 % by 20 % of the frame, centred.
  const project::Rect area{std::round(0.35 * W), std::round(0.4 * H), std::round(0.3 * W),
                           std::round(0.2 * H)};
  project::Mask mask = project::new_mask(t, end, "sensitive-data", {area});
  // Kept for the selection, as the mask is moved into the list.
  const std::string id = mask.id;
  e.stop_playback();
  e.snapshot_undo();
  e.project().scenes.front().masks.push_back(std::move(mask));
  e.after_edit(now);
  e.select_mask(id);
  e.set_status("Added blur mask: drag it on the preview", now);
}

}  // namespace cw::studio
