// The context menus of a zoom and of a mask. Rows act on the project as it
// is in this frame, each with one undo step; only the mask's kind closes
// the menu, so that "Disable" turns into "Enable" before the user's eyes.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cw/engine/timeline.hpp"
#include "cw/project/ids.hpp"
#include "cw/ui/context_menu.hpp"
#include "cw/ui/widgets.hpp"
#include "timeline/effect_lanes.hpp"
#include "timeline/host.hpp"

namespace cw::studio {
namespace {

// The shortest piece that duplicating or splitting a zoom may make. Duplicating accepts exactly
// 100 ms, while splitting needs a little more on both sides of the cut.
constexpr double kMinZoomMs = 100;

// Gives a position instead of an iterator, because the caller finds the item in the project it
// reads and then indexes the list of the scene being edited. The first match wins, and an unknown
// id gives nullopt, on which the menus draw no rows.
template <class Items>
std::optional<std::size_t> index_of(const Items& items, std::string_view id) {
  auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == id; });
  if (it == items.end()) return std::nullopt;
  return static_cast<std::size_t>(it - items.begin());
}

// The change on the first scene, with one undo step.
template <class Change>
void edit_scene(TimelineHost& host, Change&& change) {
  // Needs at least one scene; effect_lane_menu checks that before it opens either menu.
  host.apply(edits::commit(host.document(), [&](project::Project& p) { change(p.scenes.front()); }));
}

void mask_menu(ui::Ui& menu, TimelineHost& host, std::string_view id) {
  const auto& masks = host.project().scenes.front().masks;
  const std::optional<std::size_t> at = index_of(masks, id);
  if (!at) return;
  // A copy, because `masks` refers to the project that the edits below change.
  const project::Mask mask = masks[*at];
  struct Kind {
    const char* label;
    const char* type;
  } constexpr kinds[] = {{"Blur", "sensitive-data"}, {"Highlight", "highlight"}};
  for (const Kind& k : kinds) {
    if (!ui::menu_check_item(menu, mask.type == k.type, k.label).clicked) continue;
    edit_scene(host, [&](project::Scene& s) { s.masks[*at].type = k.type; });
    ui::close_menu(menu);
    return;
  }
  ui::menu_separator(menu);
  if (ui::menu_entry(menu, mask.is_disabled ? "Enable" : "Disable").clicked) {
    // Writes the opposite of the value the label was chosen from, so the result matches the word
    // that was clicked.
    edit_scene(host, [&](project::Scene& s) { s.masks[*at].is_disabled = !mask.is_disabled; });
    return;
  }
  if (ui::menu_entry(menu, "Remove").clicked) {
    host.selection().mask.reset();
    host.selection().layer_item.reset();
    edit_scene(host,
               [&](project::Scene& s) { s.masks.erase(s.masks.begin() + static_cast<std::ptrdiff_t>(*at)); });
    host.set_status("Removed mask");
  }
}

// Puts a copy directly behind the zoom, as long as the original or cut short by the next zoom or
// the recording's end. For a zoom of 1000 to 3000 with the next at 4500, the wanted end is 5000
// and the copy runs from 3000 to 4500.
void duplicate_zoom(TimelineHost& host, const project::Zoom& zoom, std::size_t at) {
  const double start = zoom.source_start_ms;
  const double end = zoom.source_end_ms;
  // Infinity leaves the end unlimited when no zoom follows. The 1 ms tolerance below counts a zoom
  // that starts a hair before this one's end as the next, so touching zooms leave no room.
  double next = std::numeric_limits<double>::infinity();
  for (const project::Zoom& z : host.project().scenes.front().zooms)
    if (z.source_start_ms >= end - 1) next = std::min(next, z.source_start_ms);
  const double wanted = end + std::max(end - start, 0.0);
  const double length = host.recording_length_ms();
  // A recording length of NaN sets no limit.
  const double new_end = std::min(std::isnan(length) ? wanted : std::min(wanted, length), next);
  // Written as a negated comparison so that a NaN range is refused as well.
  if (!(new_end - end >= kMinZoomMs)) {
    host.set_status("No room after this zoom to duplicate it");
    return;
  }
  project::Zoom copy = zoom;
  copy.id = project::new_id();
  copy.source_start_ms = end;
  copy.source_end_ms = new_end;
  // Kept apart because `copy` is moved into the list before the selection takes the id.
  const std::string id = copy.id;
  edit_scene(host, [&](project::Scene& s) {
    s.zooms.insert(s.zooms.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(copy));
  });
  Selection& sel = host.selection();
  sel.zoom = id;
  sel.mask.reset();
  sel.layer_item.reset();
}

void zoom_menu(ui::Ui& menu, TimelineHost& host, std::string_view id) {
  const auto& zooms = host.project().scenes.front().zooms;
  const std::optional<std::size_t> at = index_of(zooms, id);
  if (!at) return;
  const project::Zoom zoom = zooms[*at];
  if (ui::menu_entry(menu, "Remove").clicked) {
    host.selection().zoom.reset();
    edit_scene(host,
               [&](project::Scene& s) { s.zooms.erase(s.zooms.begin() + static_cast<std::ptrdiff_t>(*at)); });
    host.set_status("Removed zoom");
    // Later rows would index with `*at`, which after the erase names another zoom or none.
    return;
  }
  if (ui::menu_entry(menu, zoom.is_disabled ? "Enable" : "Disable").clicked) {
    edit_scene(host, [&](project::Scene& s) { s.zooms[*at].is_disabled = !zoom.is_disabled; });
    return;
  }
  if (ui::menu_entry(menu, "Duplicate").clicked) {
    duplicate_zoom(host, zoom, *at);
    return;
  }
  ui::submenu(menu, fmt::format("Zoom level ({:.2f}\u00d7)", zoom.zoom),
              [&](ui::Ui& sub) { zoom_level_menu(sub, zoom.zoom, host, *at); });
  const auto segs = host.segments();
  // With no segments, or a playhead that maps to no source time, -1 fails the test below for any
  // zoom starting at 0 or later.
  const double t = segs.empty() ? -1 : engine::timeline_to_source(segs, host.playhead_ms()).value_or(-1.0);
  // Both comparisons are strict: a zoom of 1000 to 3000 can be split between 1100 and 2900, but
  // not at either.
  const bool can_split = zoom.source_start_ms + kMinZoomMs < t && t < zoom.source_end_ms - kMinZoomMs;
  if (ui::menu_entry(menu, "Split zoom at playhead", can_split).clicked && can_split) {
    project::Zoom right = zoom;
    right.id = project::new_id();
    // The cut falls on a whole millisecond that both halves share: at 1500.4 the left ends and the
    // right starts at 1500. The right half keeps the old end and the other settings.
    right.source_start_ms = std::round(t);
    edit_scene(host, [&](project::Scene& s) {
      s.zooms[*at].source_end_ms = right.source_start_ms;
      s.zooms.insert(s.zooms.begin() + static_cast<std::ptrdiff_t>(*at) + 1, std::move(right));
    });
    host.set_status("Split zoom");
  }
}

}  // namespace

void effect_lane_menu(ui::Ui& menu, EffectKind kind, TimelineHost& host, std::string_view item_id) {
  // Both menus read the first scene without checking for it.
  if (host.project().scenes.empty()) return;
  switch (kind) {
    case EffectKind::Zoom:
      zoom_menu(menu, host, item_id);
      break;
    case EffectKind::Mask:
      mask_menu(menu, host, item_id);
      break;
  }
}

}  // namespace cw::studio
