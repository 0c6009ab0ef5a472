/*
 * Edits the zooms and masks of the first scene. The find functions give direct access to an item
 * of whichever project is passed in, while the other functions go through commit. Adding a mask
 * first looks for free room between the existing masks and refuses before any commit when there is
 * too little.
 */
#include "cw/edits/effects.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "cw/project/ids.hpp"

namespace cw::edits {

namespace {

constexpr double new_mask_ms = 3000;
constexpr double min_mask_ms = 500;

// The pointer leads into the list itself and is no longer valid once items are added or removed or
// the project is replaced. Null when no item has the id.
template <class Item>
Item* find_in(std::vector<Item>& items, std::string_view id) {
  auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
  return it == items.end() ? nullptr : &*it;
}

}  // namespace

project::Zoom* find_zoom(project::Project& p, std::string_view id) {
  return p.scenes.empty() ? nullptr : find_in(p.scenes.front().zooms, id);
}

project::Mask* find_mask(project::Project& p, std::string_view id) {
  return p.scenes.empty() ? nullptr : find_in(p.scenes.front().masks, id);
}

Result remove_zoom(Document& doc, std::string_view id) {
  return commit(doc, [&](project::Project& p) {
    std::erase_if(p.scenes.front().zooms, [&](const project::Zoom& z) { return z.id == id; });
  });
}

Result remove_mask(Document& doc, std::string_view id) {
  return commit(doc, [&](project::Project& p) {
    std::erase_if(p.scenes.front().masks, [&](const project::Mask& m) { return m.id == id; });
  });
}

// Replaces the whole list, including zooms placed by hand. An empty set is refused, so it cannot
// wipe the existing zooms.
Result set_automatic_zooms(Document& doc, std::vector<project::Zoom> zooms) {
  if (zooms.empty()) return refused("No clicks to zoom on");
  Result r = commit(doc, [&](project::Project& p) { p.scenes.front().zooms = std::move(zooms); });
  if (r.stepped) r.status = "Generated automatic zooms";
  return r;
}

Result add_blur_mask(Document& doc, const MaskPlace& place) {
  if (doc.project().scenes.empty()) return {};
  const double t = place.source_ms;
  double next = std::numeric_limits<double>::infinity();
  for (const project::Mask& m : doc.project().scenes.front().masks) {
    // The end is exclusive: with a mask from 1000 to 4000, a time of 3999 is refused and 4000 is
    // free.
    if (m.source_start_ms <= t && t < m.source_end_ms) return refused("There is already a mask here");
    if (m.source_start_ms >= t) next = std::min(next, m.source_start_ms);
  }
  // At t = 1000 with the next mask at 2400 the new one ends at 2400; with the next at 1300 only
  // 300 ms are left and it is refused below.
  double end = std::min(next, t + new_mask_ms);
  // A length that is not a number sets no limit.
  if (!std::isnan(place.recording_length_ms)) end = std::min(end, place.recording_length_ms);
  // Written as a negation so that a start time that is not a number is refused as well.
  if (!(end - t >= min_mask_ms)) return refused("Not enough room for a mask here");
  // In a 1920 by 1080 frame the area becomes x 672, y 432, width 576 and height 216.
  const double W = place.width;
  const double H = place.height;
  // 30 % by 20 % of the frame, centred.
  const project::Rect area{std::round(0.35 * W), std::round(0.4 * H), std::round(0.3 * W),
                           std::round(0.2 * H)};
  project::Mask mask = project::new_mask(t, end, "sensitive-data", {area});
  std::string id = mask.id;
  Result r = commit(doc, [&](project::Project& p) { p.scenes.front().masks.push_back(std::move(mask)); });
  if (!r.stepped) return r;
  r.status = "Added blur mask: drag it on the preview";
  r.added = std::move(id);
  return r;
}

}  // namespace cw::edits
