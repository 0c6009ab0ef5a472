// Zoom and mask items as the lanes list them, adding a zoom, selecting an
// item, and the labels the lanes draw.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cw/project/ids.hpp"
#include "timeline/effect_lanes.hpp"
#include "timeline/host.hpp"

namespace cw::studio {

namespace {

// Length in milliseconds a new zoom gets when nothing cuts it short; below min_zoom_ms none is
// added.
constexpr double new_zoom_ms = 3000;
constexpr double min_zoom_ms = 100;
constexpr double new_zoom_level = 2;

template <class Items>
void spans_of(const Items& items, std::vector<EffectSpan>& out) {
  out.reserve(items.size());
  for (const auto& i : items) out.push_back({i.id, i.source_start_ms, i.source_end_ms});
}

}  // namespace

// The result follows the scene's own order and is empty for a project without scenes.
std::vector<EffectSpan> effect_spans(const project::Project& project, EffectKind kind) {
  std::vector<EffectSpan> spans;
  if (project.scenes.empty()) return spans;
  const project::Scene& scene = project.scenes.front();
  switch (kind) {
    case EffectKind::Zoom:
      spans_of(scene.zooms, spans);
      break;
    case EffectKind::Mask:
      spans_of(scene.masks, spans);
      break;
  }
  return spans;
}

void add_zoom_at_playhead(TimelineHost& host, double source_ms) {
  if (host.project().scenes.empty()) return;
  // A time that is not a number is the start.
  const double t = std::isnan(source_ms) ? 0 : source_ms;
  // Infinity stands for "no later zoom", so that only the standard length and the recording's end
  // limit the new one.
  double next = std::numeric_limits<double>::infinity();
  for (const project::Zoom& z : host.project().scenes.front().zooms) {
    // The end is exclusive, so a new zoom may begin exactly where another one stops.
    if (z.source_start_ms <= t && t < z.source_end_ms) {
      host.set_status("There is already a zoom here");
      return;
    }
    if (z.source_start_ms >= t) next = std::min(next, z.source_start_ms);
  }
  // The earliest limit wins: at 4000 with the next zoom at 5500, the new one ends at 5500 instead
  // of 7000, and a recording of 5200 ms shortens it to 5200.
  double end = std::min(next, t + new_zoom_ms);
  if (const double duration = host.recording_length_ms(); !std::isnan(duration))
    end = std::min(end, duration);
  // Written as a negated comparison so that a difference that is not a number is refused as well.
  if (!(end - t >= min_zoom_ms)) {
    host.set_status("Not enough room for a zoom here");
    return;
  }
  edits::Result done = edits::commit(host.document(), [&](project::Project& p) {
    p.scenes.front().zooms.push_back(project::new_zoom(t, end, new_zoom_level));
  });
  done.status = "Added zoom";
  host.apply(done);
}

void select_effect(Selection& selection, EffectKind kind, std::string id) {
  switch (kind) {
    case EffectKind::Mask: {
      // Choosing a mask starts from an empty selection and carries over only the chapter, whereas
      // choosing a zoom clears just the mask, layer item and clip and leaves the rest.
      Selection only;
      only.mask = std::move(id);
      only.chapter = selection.chapter;
      selection = std::move(only);
      break;
    }
    case EffectKind::Zoom:
      selection.zoom = std::move(id);
      selection.mask.reset();
      selection.layer_item.reset();
      selection.clip.reset();
      break;
  }
}

std::string zoom_short_label(const project::Zoom& zoom) {
  return format_trimmed_number(zoom.zoom) + "\u00d7";
}

std::string zoom_long_label(const project::Zoom& zoom) {
  const std::string level = zoom_short_label(zoom);
  // Being disabled takes precedence over the type, so a manual zoom that is off reads "2× off".
  if (zoom.is_disabled) return level + " off";
  return (zoom.type == "manual" ? "Manual " : "Zoom ") + level;
}

std::string mask_label(const project::Mask& mask) {
  const std::string word = mask.type == "highlight" ? "Highlight" : "Blur";
  return mask.is_disabled ? word + " off" : word;
}

std::string chapter_hover_time(double time_ms, double video_end_ms) {
  // Far beyond any video, yet inside a 64-bit count of seconds.
  const double seconds = std::min(std::floor(std::max(time_ms, 0.0) / 1000), 1e15);
  const auto total = std::isnan(seconds) ? 0LL : static_cast<long long>(seconds);
  // The video's length picks the form, not the hovered time, so the label keeps one shape along
  // the whole timeline: 65000 ms reads "01:05" in a short video and "0:01:05" in one of an hour or
  // more.
  if (video_end_ms < 3600000) return fmt::format("{:02}:{:02}", total / 60, total % 60);
  return fmt::format("{}:{:02}:{:02}", total / 3600, total / 60 % 60, total % 60);
}

}  // namespace cw::studio
