/*
 * Inserts, resizes and removes card slices in a scene, and moves the timed clips behind the edit
 * so that they keep their place relative to the footage. The edits read the track and audio lists
 * before they change anything, shift the parsed copies, and store them last, so a failed read
 * leaves the scene as it was. Segment times are taken from the timeline as it stood before the
 * edit. Separate functions rescale text and rectangles for a new aspect ratio and report the
 * transition running at a timeline time.
 */
#include "cw/engine/cards.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "cw/project/ids.hpp"
#include "cw/project/overlay_tracks.hpp"

namespace cw::engine {
namespace {

using project::Clip;
using project::Track;

// An item up to half a millisecond before the edit point still counts as being at it, so rounding
// does not leave it behind.
constexpr double shift_tolerance_ms = 0.5;
constexpr double title_fit_tolerance_ms = 0.5;
constexpr double max_transition_ms = 2000;
constexpr double min_transition_ms = 1;
constexpr double aspect_tolerance = 1e-9;
constexpr std::string_view card_background = "#0f1220";

// A card's length: at least the minimum, which also stands in for a length
// that is not a finite number.
double card_length(double ms) {
  return std::isfinite(ms) && ms > min_card_ms ? ms : min_card_ms;
}

double clip_speed(const Clip& clip) {
  // The comparison is also false for NaN, which therefore gives the minimum speed.
  return clip.speed > project::min_clip_speed ? clip.speed : project::min_clip_speed;
}

double clip_end(const Clip& clip) {
  return clip.output_start_ms + project::track_clip_length(clip);
}

double shifted(double start, double at, double shift) {
  // Items before the edit point stay put, and so does one whose start is NaN.
  if (!(start >= at - shift_tolerance_ms)) return start;
  // A backward shift stops at the edit point. With at 5000 and a shift of -2000, a start of 8000
  // becomes 6000, while 5500 becomes 5000 instead of 3500.
  return std::max(start + shift, std::min(at, start));
}

// Clips with a link are passed over and keep their start.
void shift_clips(std::vector<Track>& tracks, double at, double shift) {
  for (auto& track : tracks)
    for (auto& clip : track.clips)
      if (!clip.link) clip.output_start_ms = shifted(clip.output_start_ms, at, shift);
}

// The lists a card edit moves, parsed once for the edit.
constexpr unsigned timed_lists = project::SceneLists::tracks_list | project::SceneLists::audio_clips_list;

void shift_lists(project::SceneLists& lists, double at, double shift) {
  if (lists.audio_clips)
    for (auto& clip : *lists.audio_clips) clip.output_start_ms = shifted(clip.output_start_ms, at, shift);
  shift_clips(lists.tracks, at, shift);
}

// Stores the lists of a card edit back. They were read from this scene, so
// nothing unreadable is replaced.
void store_timed_lists(project::Scene& scene, project::SceneLists& lists) {
  using project::UnreadableList;
  if (lists.audio_clips) (void)scene.set_audio_clips(std::move(lists.audio_clips), UnreadableList::Replace);
  (void)scene.set_tracks(std::move(lists.tracks), UnreadableList::Replace);
}

auto slice_at(project::Scene& scene, std::size_t i) {
  return scene.slices.begin() + static_cast<std::ptrdiff_t>(i);
}

// Inserts the card slice and moves the lists (not stored yet); its start.
double insert_card(project::Scene& scene, project::SceneLists& lists, std::size_t i, double duration_ms) {
  // Built before the insertion, so the times are those of the old timeline. Segments are indexed
  // by slice number here, which relies on one segment for each slice, in the same order.
  auto segments = build_timeline_segments(scene.slices);
  std::size_t n = scene.slices.size();
  std::size_t k = std::min(i, n);
  // An index past the end appends: the card then starts where the last segment ends, or at 0 in an
  // empty scene.
  double at = k < n ? segments[k].timeline_start_ms : n ? segments.back().timeline_end_ms : 0;
  double recording = k < n ? scene.slices[k].source_start_ms : n ? scene.slices.back().source_end_ms : 0;

  project::Slice card;
  card.id = project::new_id();
  card.time_scale = 1;
  // Start and end are equal, so the card takes up no footage. The point is where the following
  // slice begins, or where the last one ends.
  card.source_start_ms = recording;
  card.source_end_ms = recording;
  card.cw_card = project::Card{card_length(duration_ms), std::nullopt};
  // Read before the card is moved into the list. It is the length after the minimum was applied,
  // and the clips have to shift by that, not by the requested one.
  double length = card.cw_card->duration_ms;
  scene.slices.insert(slice_at(scene, k), std::move(card));
  if (std::isfinite(at)) shift_lists(lists, at, length);
  return at;
}

}  // namespace

project::ProjectResult<void> shift_timed_items(project::Scene& scene, double at_ms, double shift_ms) {
  // A time or shift that is not finite counts as nothing to do, not as an error.
  if (!std::isfinite(at_ms) || !std::isfinite(shift_ms)) return {};
  auto lists = scene.read_lists(timed_lists);
  if (!lists) return std::unexpected(std::move(lists.error()));
  shift_lists(*lists, at_ms, shift_ms);
  store_timed_lists(scene, *lists);
  return {};
}

project::ProjectResult<double> insert_card_slice(project::Scene& scene, std::size_t i, double duration_ms) {
  auto lists = scene.read_lists(timed_lists);
  if (!lists) return std::unexpected(std::move(lists.error()));
  double at = insert_card(scene, *lists, i, duration_ms);
  store_timed_lists(scene, *lists);
  return at;
}

project::ProjectResult<std::string> insert_title_card(project::Scene& scene, std::size_t i,
                                                      std::string_view text, double duration_ms) {
  // Read before anything changes: a title that could not be stored would
  // leave a card without its title.
  auto lists = scene.read_lists(timed_lists);
  if (!lists) return std::unexpected(std::move(lists.error()));
  double at = insert_card(scene, *lists, i, duration_ms);
  // The list has grown by one, so size minus 1 is the old size and this gives the same index that
  // insert_card used.
  std::size_t k = std::min(i, scene.slices.size() - 1);
  project::Card& card = *scene.slices[k].cw_card;
  card.background = std::string(card_background);
  if (k + 1 < scene.slices.size()) {
    project::Slice& next = scene.slices[k + 1];
    // The slice after the card gets a crossfade unless it is a card itself or already has a
    // transition, which is then kept.
    if (!next.cw_card && !next.cw_transition) next.cw_transition = project::Transition{"crossfade", 600};
  }

  // Created after the shift, so it is not moved along with the clips behind the card. It spans the
  // card's actual length.
  Clip title = project::new_title_clip(at, card.duration_ms, std::string(text));
  title.text->align = "center";
  title.text->size_ratio = 0.08;
  title.text->position01 = {0.5, 0.5};
  // Copied now because the clip is moved away on the next line.
  std::string id = title.id;
  project::add_clip_to_tracks(lists->tracks, std::move(title));
  store_timed_lists(scene, *lists);
  return id;
}

project::ProjectResult<bool> remove_title_card(project::Scene& scene, std::size_t i) {
  if (i >= scene.slices.size() || !scene.slices[i].cw_card) return false;
  auto lists = scene.read_lists(timed_lists);
  if (!lists) return std::unexpected(std::move(lists.error()));
  // Must precede the erase, after which the index belongs to another slice and the card's times
  // are gone.
  auto segments = build_timeline_segments(scene.slices);
  double start = segments[i].timeline_start_ms;
  double end = segments[i].timeline_end_ms;
  scene.slices.erase(slice_at(scene, i));
  // Closes the gap. For a card from 3000 to 5000, a clip at 6000 moves to 4000, and one at 3500 is
  // brought to 3000.
  if (std::isfinite(start) && std::isfinite(end)) shift_lists(*lists, start, -(end - start));
  store_timed_lists(scene, *lists);
  return true;
}

project::ProjectResult<void> set_title_card_duration(project::Scene& scene, std::size_t i,
                                                     double duration_ms) {
  auto segments = build_timeline_segments(scene.slices);
  // Reading cw_card further down relies on a still segment coming from a card slice.
  if (i >= segments.size() || !segments[i].is_still) return {};
  auto lists = scene.read_lists(timed_lists);
  if (!lists) return std::unexpected(std::move(lists.error()));
  double start = segments[i].timeline_start_ms;
  double end = segments[i].timeline_end_ms;
  double old_length = end - start;
  double length = card_length(duration_ms);
  scene.slices[i].cw_card->duration_ms = length;

  // Growing shifts from the old end, shrinking from the new end. A card from 2000 to 5000 set to
  // 4000 ms moves clips from 5000 on by 1000; set to 1000 ms, it moves a clip at 6000 to 4000 and
  // one at 4000 to 3000.
  double at = start + std::min(length, old_length);
  if (std::isfinite(at) && std::isfinite(length - old_length)) shift_lists(*lists, at, length - old_length);
  // A title that covered the card exactly keeps covering it.
  for (auto& track : lists->tracks) {
    for (auto& clip : track.clips) {
      if (!clip.text || clip.link) continue;
      // Compares with the card's old end. The new source end allows for speed: covering 4000 ms at
      // speed 2 takes 8000 ms of source.
      if (std::abs(clip.output_start_ms - start) <= title_fit_tolerance_ms &&
          std::abs(clip_end(clip) - end) <= title_fit_tolerance_ms)
        clip.source_end_ms = clip.source_start_ms + clip_speed(clip) * length;
    }
  }
  store_timed_lists(scene, *lists);
  return {};
}

project::ProjectResult<void> rescale_layers_for_aspect(project::Scene& scene, double reference_aspect,
                                                       double old_aspect, double new_aspect) {
  double r = reference_aspect;
  double o = old_aspect;
  double n = new_aspect;
  bool usable = r > 0 && o > 0 && n > 0 && std::isfinite(r) && std::isfinite(o) && std::isfinite(n);
  if (!usable || std::abs(o - n) < aspect_tolerance) return {};
  // The factors reduce to kx = o * e / (n * f) and ky = e / f, so changing the aspect and then
  // changing it back restores the layout. With reference and old aspect 16:9 and a new aspect of
  // 1, e is 0.5625 and f is 1: widths keep their share and heights shrink to 0.5625.
  double e = std::min(n / r, 1.0);
  double f = std::min(o / r, 1.0);
  double h = o / (r * f);
  double kx = h * r * e / n;
  double ky = e / f;
  // Positions run from 0 to 1, so 0.5 stays fixed; 0.8 scaled by 0.5 becomes 0.65.
  auto around_centre = [](double v, double k) { return (v - 0.5) * k + 0.5; };

  auto lists = scene.read_lists(project::SceneLists::tracks_list);
  if (!lists) return std::unexpected(std::move(lists.error()));
  for (auto& track : lists->tracks) {
    for (auto& clip : track.clips) {
      if (clip.text) {
        clip.text->size_ratio *= ky;
        clip.text->position01.x = around_centre(clip.text->position01.x, kx);
        clip.text->position01.y = around_centre(clip.text->position01.y, ky);
      }
      if (clip.rect01) {
        clip.rect01->x = around_centre(clip.rect01->x, kx);
        clip.rect01->y = around_centre(clip.rect01->y, ky);
        clip.rect01->width *= kx;
        clip.rect01->height *= ky;
      }
    }
  }
  return scene.set_tracks(std::move(lists->tracks), project::UnreadableList::Replace);
}

std::optional<ActiveTransition> transition_at(std::span<const project::Slice> slices,
                                              const Timeline& timeline, double timeline_ms) {
  auto index = timeline.segment_at(timeline_ms);
  if (!index) return std::nullopt;
  const ClipSegment& segment = timeline.segments()[*index];
  if (segment.slice_index >= slices.size()) return std::nullopt;
  const auto& transition = slices[segment.slice_index].cw_transition;
  if (!transition) return std::nullopt;
  // A transition cannot outlast its segment: 600 ms on a segment of 400 ms runs for 400.
  double length = std::min(std::clamp(transition->duration_ms, min_transition_ms, max_transition_ms),
                           segment.length_ms());
  double progress = (timeline_ms - segment.timeline_start_ms) / length;
  // The negated test also rejects the NaN that a segment of zero length would give. At exactly the
  // full length the transition is over.
  if (!(progress >= 0 && progress < 1)) return std::nullopt;
  return ActiveTransition{transition->kind, static_cast<std::size_t>(segment.slice_index), progress};
}

}  // namespace cw::engine
