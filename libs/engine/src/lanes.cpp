/*
 * Joins a scene's audio clips, voice-over takes and music into one list of lane items, and writes
 * changed lanes and starts back to where each item came from. audio_lane_items builds that view,
 * packing or moving changes layers in it, and store_lanes takes it apart again by id, with a
 * prefix marking takes and music. The editing functions that read the stored lists themselves do
 * so before they change anything, so a list that does not read ends the edit with an error. Other
 * functions list the recorded parts with their rate and loudness, and split a take in two.
 */
#include "cw/engine/lanes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "cw/core/float_order.hpp"
#include "cw/project/audio_lanes.hpp"
#include "cw/project/ids.hpp"

namespace cw::engine {
namespace {

using project::AudioClip;
using project::AudioClipTrack;
using project::MusicClip;

constexpr double max_boost_db = 24;
constexpr double min_voice_over_part_ms = 200;
// A take whose lane start differs from its placed start by no more than this keeps its source
// anchor, so rounding on the way to the timeline and back does not make it drift.
constexpr double reanchor_tolerance_ms = 0.5;
// The prefixes keep a take or a music clip apart from an audio clip with the same id. pack_group
// relies on their length and on the colon.
constexpr std::string_view voice_over_prefix = "vo:";
constexpr std::string_view music_prefix = "mu:";

// NaN fails the comparison and gives 0 too.
double positive_or_zero(double v) {
  return v > 0 ? v : 0;
}

// An empty result means "not set", which lets callers fall back to another boost; a set 0 stays 0.
// -5 becomes 0 and 40 becomes 24, while NaN and infinity count as not set.
std::optional<double> clamped_boost(std::optional<double> db) {
  if (!db || !std::isfinite(*db)) return std::nullopt;
  return std::clamp(*db, 0.0, max_boost_db);
}

double microphone_boost(const project::AudioConfig& audio) {
  return clamped_boost(audio.cw_microphone_boost_db).value_or(0);
}

// Written so that NaN, zero and negative speeds all give the minimum.
double audio_speed(const AudioClip& clip) {
  return clip.speed > min_audio_speed ? clip.speed : min_audio_speed;
}

// Timeline milliseconds per millisecond of the take's file. An unusable scale counts as 1, so
// callers can both multiply and divide by it.
double take_factor(const project::VoiceOver& take) {
  return take.time_scale > 0 && std::isfinite(take.time_scale) ? take.time_scale : 1;
}

// A placed lane item: its lane and its span, with the end worked out once
// (packing compares every item with every one placed before it).
struct LaneSpan {
  std::uint32_t lane = 0;
  double start_ms = 0;
  double end_ms = 0;
};

LaneSpan lane_span(const AudioClip& c) {
  return {c.layer, c.output_start_ms, project::audio_clip_end(c)};
}

std::vector<LaneSpan> lane_spans(std::span<const AudioClip> records) {
  std::vector<LaneSpan> spans;
  spans.reserve(records.size());
  for (const auto& r : records) spans.push_back(lane_span(r));
  return spans;
}

// Items that only touch do not overlap: 0 to 100 and 100 to 200 fit on one lane. A NaN bound fails
// the comparisons and so overlaps nothing.
bool overlaps_on_lane(std::span<const LaneSpan> placed, const LaneSpan& r, std::uint32_t lane) {
  return std::any_of(placed.begin(), placed.end(), [&](const LaneSpan& p) {
    return p.lane == lane && p.start_ms < r.end_ms && r.start_ms < p.end_ms;
  });
}

// The loop ends because n placed items occupy at most n lanes, which leaves one of the lanes 0 to
// n free.
std::uint32_t lowest_free_lane(std::span<const LaneSpan> placed, const LaneSpan& r) {
  for (std::uint32_t lane = 0;; ++lane) {
    if (!overlaps_on_lane(placed, r, lane)) return lane;
  }
}

// The spans placed on one lane, by start, with the latest end among each
// span and those starting before it: whether a span overlaps one of them is
// two lookups instead of a look at each.
class LaneOfSpans {
 public:
  [[nodiscard]] bool overlaps(const LaneSpan& r) const {
    // The spans starting before r ends are a prefix; one of them overlaps r
    // when the latest end among them is past r's start. A NaN bound
    // overlaps nothing, as in the comparisons span by span.
    const auto before_end = std::lower_bound(starts_.begin(), starts_.end(), r.end_ms);
    if (before_end == starts_.begin()) return false;
    // Looking only at the nearest start would miss long spans. With 0 to 500 and 100 to 200
    // placed, a span from 300 to 400 clears the second, but the latest end, 500, shows that it
    // hits the first.
    return r.start_ms < latest_end_[static_cast<std::size_t>(before_end - starts_.begin()) - 1];
  }
  void add(const LaneSpan& span) {
    // A NaN start would break the sorted order that the binary searches need, and a span with a
    // NaN bound overlaps nothing anyway.
    if (std::isnan(span.start_ms) || std::isnan(span.end_ms)) return;
    const auto at = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), span.start_ms) -
                                             starts_.begin());
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(at), span.start_ms);
    ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(at), span.end_ms);
    // Entries before the insertion point stay valid; the rest are worked out again, since each one
    // depends on the entry before it. Ends of 500 and 200 give latest ends of 500 and 500.
    latest_end_.resize(ends_.size());
    // Spans come mostly in order of start: the update is then the new last.
    for (std::size_t i = at; i < ends_.size(); ++i)
      latest_end_[i] = i == 0 ? ends_[i] : std::max(latest_end_[i - 1], ends_[i]);
  }

 private:
  // The three lists run in parallel, one entry per span, sorted by start.
  std::vector<double> starts_;
  std::vector<double> ends_;
  std::vector<double> latest_end_;
};

// The placed spans lane by lane, so a check looks at one lane's items only.
class LanesPlaced {
 public:
  // Both places are checked because one lane can have items in each: a span put in far_ stays
  // there even when by_lane_ later grows past its number.
  [[nodiscard]] bool overlaps(const LaneSpan& r, std::uint32_t lane) const {
    return (lane < by_lane_.size() && by_lane_[lane].overlaps(r)) || overlaps_on_lane(far_, r, lane);
  }
  [[nodiscard]] std::uint32_t lowest_free_lane(const LaneSpan& r) const {
    for (std::uint32_t lane = 0;; ++lane) {
      if (!overlaps(r, lane)) return lane;
    }
  }
  void add(const LaneSpan& span) {
    // Lanes past the ones in use hold nothing; a huge stored number is not
    // given a list of its own.
    if (span.lane >= by_lane_.size()) {
      // With 3 lanes in use, lane 67 still gets a list, along with the empty ones below it, while
      // lane 68 goes to far_.
      if (span.lane > by_lane_.size() + 64) {
        far_.push_back(span);
        return;
      }
      by_lane_.resize(std::size_t{span.lane} + 1);
    }
    by_lane_[span.lane].add(span);
  }

 private:
  std::vector<LaneOfSpans> by_lane_;
  std::vector<LaneSpan> far_;
};

// The lane records by id, the first of a repeated id winning: storing a
// view of a thousand clips looks each of them up.
class RecordsById {
 public:
  // The map holds views of the ids and pointers to the records, so the records must stay alive and
  // in place for as long as this is used.
  explicit RecordsById(std::span<const AudioClip> records) {
    by_id_.reserve(records.size());
    for (const auto& r : records) by_id_.try_emplace(r.id, &r);
  }
  [[nodiscard]] const AudioClip* find(std::string_view id) const {
    const auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const AudioClip*> by_id_;
};

std::string prefixed(std::string_view prefix, std::string_view id) {
  std::string out(prefix);
  out += id;
  return out;
}

// The length is carried as the source range from 0 at speed 1. Takes and music both get the
// Microphone track, so the prefix of the id is what tells them apart.
AudioClip lane_record(std::string id, double start, double length, std::uint32_t layer) {
  AudioClip r;
  r.id = std::move(id);
  r.track = AudioClipTrack::Microphone;
  r.output_start_ms = start;
  r.source_start_ms = 0;
  r.source_end_ms = length;
  r.speed = 1;
  r.volume = 1;
  r.muted = false;
  r.layer = layer;
  return r;
}

// A missing file name and an empty one both mean no music.
bool has_background_music(const project::AudioConfig& audio) {
  return audio.background_audio_file_name && !audio.background_audio_file_name->empty();
}

// Covers the timeline as long as it is now. The fixed id lets store_lanes match the clip with the
// one it derives again.
MusicClip default_music_clip(const Timeline& timeline) {
  MusicClip m;
  m.id = "music";
  m.output_start_ms = 0;
  m.duration_ms = timeline.length_ms();
  m.file_offset_ms = 0;
  m.fade_in_ms = 1000;
  m.fade_out_ms = 1000;
  m.layer = 0;
  return m;
}

// The group is the rank in packing: audio clips first, then takes, then music. "vo:a1" gives 1,
// "mu:music" gives 2 and an id without a prefix gives 0.
int pack_group(std::string_view id) {
  // Both prefixes are two letters and a colon; most ids have none.
  static_assert(voice_over_prefix.size() == 3 && voice_over_prefix[2] == ':' && music_prefix.size() == 3 &&
                music_prefix[2] == ':');
  if (id.size() < 3 || id[2] != ':') return 0;
  if (id.starts_with(voice_over_prefix)) return 1;
  if (id.starts_with(music_prefix)) return 2;
  return 0;
}

void store_lanes(project::Scene& scene, project::SceneLists lists, const project::AudioConfig& audio,
                 const Timeline& timeline, std::span<const AudioClip> records);

}  // namespace

double lane_span_ms(const AudioClip& clip) {
  return project::audio_clip_length(clip);
}

namespace {

// The lane lists of a scene as the read functions take them: a list that does
// not read counts as none.
project::SceneLists lenient_lane_lists(const project::Scene& scene) {
  project::SceneLists lists;
  lists.audio_clips = scene.audio_clips();
  lists.music_clips = scene.music_clips();
  return lists;
}

}  // namespace

std::vector<LaneItem> recording_audio_parts(const project::Scene& scene,
                                            std::span<const AudioChannel> channels,
                                            const project::AudioConfig& audio) {
  // Only the audio clips are read, as the overload below uses no other list.
  project::SceneLists lists;
  lists.audio_clips = scene.audio_clips();
  return recording_audio_parts(scene, lists, channels, audio);
}

// Parts come from the stored audio clips when there is such a list, and otherwise from the slices.
// The two are never mixed.
std::vector<LaneItem> recording_audio_parts(const project::Scene& scene, const project::SceneLists& lists,
                                            std::span<const AudioChannel> channels,
                                            const project::AudioConfig& audio) {
  std::vector<LaneItem> parts;
  auto requested = [&](AudioChannel c) {
    return std::find(channels.begin(), channels.end(), c) != channels.end();
  };

  // An empty list still counts as stored: it gives no parts and does not fall back to the slices.
  if (const auto& clips = lists.audio_clips) {
    for (const auto& clip : *clips) {
      // A clip is either microphone or system audio, so a request for the external device alone
      // finds nothing here.
      AudioChannel channel =
          clip.track == AudioClipTrack::Microphone ? AudioChannel::microphone : AudioChannel::system_audio;
      if (!requested(channel)) continue;
      LaneItem part;
      part.id = clip.id;
      part.timeline_start_ms = clip.output_start_ms;
      part.timeline_end_ms = project::audio_clip_end(clip);
      part.source_start_ms = clip.source_start_ms;
      part.source_end_ms = clip.source_end_ms;
      part.rate = audio_speed(clip);
      part.layer = clip.layer;
      part.channel = channel;
      if (channel == AudioChannel::microphone) {
        part.volume = clip.volume * audio.volume;
        // The clip's own boost replaces the general one and is not added to it: a clip set to 0
        // stays at 0 even when the microphone boost is 12.
        part.boost_db = clamped_boost(clip.cw_boost_db).value_or(microphone_boost(audio));
        part.muted = clip.muted || audio.mute_microphone;
      } else {
        part.volume = clip.volume;
        part.boost_db = clamped_boost(clip.cw_boost_db).value_or(0);
        part.muted = clip.muted || audio.mute_system_audio;
      }
      parts.push_back(std::move(part));
    }
    return parts;
  }

  auto segments = build_timeline_segments(scene.slices);
  for (const auto& seg : segments) {
    // Stills give no audio part.
    if (seg.is_still) continue;
    const project::Slice& slice = scene.slices[seg.slice_index];
    // One part per requested channel, in the caller's order; a channel asked for twice gives two
    // parts.
    for (AudioChannel channel : channels) {
      LaneItem part;
      part.id = slice.id;
      part.timeline_start_ms = seg.timeline_start_ms;
      part.timeline_end_ms = seg.timeline_end_ms;
      part.source_start_ms = slice.source_start_ms;
      part.source_end_ms = slice.source_end_ms;
      // The time scale is the inverse of the playing rate: 0.5 on the timeline means playing at 2.
      part.rate = 1 / seg.time_scale;
      part.layer = 0;
      part.channel = channel;
      switch (channel) {
        case AudioChannel::microphone:
          part.volume = slice.volume * audio.volume;
          part.boost_db = microphone_boost(audio);
          part.muted = audio.mute_microphone;
          break;
        case AudioChannel::system_audio:
          part.volume = slice.system_audio_volume;
          part.muted = audio.mute_system_audio;
          break;
        case AudioChannel::external_device:
          part.volume = slice.external_device_audio_volume;
          // The external device follows the mute switch of the system audio.
          part.muted = audio.mute_system_audio;
          break;
      }
      parts.push_back(std::move(part));
    }
  }
  return parts;
}

std::vector<PlacedVoiceOver> placed_voice_overs(const project::Scene& scene, const Timeline& timeline) {
  std::vector<PlacedVoiceOver> placed;
  double timeline_end = timeline.length_ms();
  for (const auto& take : scene.voice_overs) {
    // The negated comparison also drops a NaN duration.
    if (take.file_name.empty() || !(take.voiceover_duration_ms > 0)) continue;
    // A take whose anchor has no place on the timeline is left out, and so is missing from the
    // lane view too.
    auto start = timeline.to_timeline(take.source_start_ms);
    if (!start) continue;
    // The end is cut at the end of the timeline: a take of 4000 ms with factor 0.5, placed at 9000
    // on a timeline of 10000, would end at 11000 and ends at 10000.
    double end = std::min(*start + take.voiceover_duration_ms * take_factor(take), timeline_end);
    // Drops takes with nothing left after the cut, as well as NaN bounds.
    if (!(*start < end)) continue;
    PlacedVoiceOver p;
    p.id = take.id;
    p.file_name = take.file_name;
    p.timeline_start_ms = *start;
    p.timeline_end_ms = end;
    p.file_offset_ms = positive_or_zero(take.cw_file_offset_ms);
    p.volume = take.volume;
    p.boost_db = clamped_boost(take.cw_boost_db).value_or(0);
    p.layer = take.cw_layer;
    // Disabled takes are placed as well and carry a flag, so they still take up room on their
    // lane.
    p.disabled = take.is_disabled;
    placed.push_back(std::move(p));
  }
  // Stable, so takes with equal starts keep the scene's order.
  std::stable_sort(placed.begin(), placed.end(), [](const PlacedVoiceOver& a, const PlacedVoiceOver& b) {
    return total_less(a.timeline_start_ms, b.timeline_start_ms);
  });
  return placed;
}

std::vector<MusicClip> music_clips(const project::Scene& scene, const project::AudioConfig& audio,
                                   const Timeline& timeline) {
  project::SceneLists lists;
  // Without a music file the stored clips are not read, since the result is empty either way.
  if (has_background_music(audio)) lists.music_clips = scene.music_clips();
  return music_clips(lists, audio, timeline);
}

std::vector<MusicClip> music_clips(const project::SceneLists& lists, const project::AudioConfig& audio,
                                   const Timeline& timeline) {
  if (!has_background_music(audio)) return {};
  // A stored list wins even when it is empty; the default clip is for scenes that have none.
  if (lists.music_clips) return *lists.music_clips;
  return {default_music_clip(timeline)};
}

std::vector<AudioClip> audio_lane_items(const project::Scene& scene, const project::AudioConfig& audio,
                                        const Timeline& timeline) {
  return audio_lane_items(scene, lenient_lane_lists(scene), audio, timeline);
}

// The order is audio clips, then takes by start, then music. The records are copies: changing them
// changes nothing in the scene until they are stored.
std::vector<AudioClip> audio_lane_items(const project::Scene& scene, const project::SceneLists& lists,
                                        const project::AudioConfig& audio, const Timeline& timeline) {
  std::vector<AudioClip> records = lists.audio_clips.value_or(std::vector<AudioClip>{});
  for (const auto& p : placed_voice_overs(scene, timeline))
    records.push_back(lane_record(prefixed(voice_over_prefix, p.id), p.timeline_start_ms,
                                  p.timeline_end_ms - p.timeline_start_ms, p.layer));
  bool stored_music = lists.music_clips.has_value();
  for (const auto& m : music_clips(lists, audio, timeline)) {
    AudioClip r = lane_record(prefixed(music_prefix, m.id), m.output_start_ms, m.duration_ms, m.layer);
    // A default music clip has no lane of its own yet, so it gets the lowest one free of
    // everything listed before it. Stored clips keep their lane.
    if (!stored_music) r.layer = lowest_free_lane(lane_spans(records), lane_span(r));
    records.push_back(std::move(r));
  }
  return records;
}

// Counts up to the highest lane used, so gaps count and an empty list gives 1. The highest
// possible number is returned as it is, because adding 1 would wrap to 0.
std::uint32_t lane_count(std::span<const AudioClip> records) {
  std::uint32_t highest = 0;
  for (const auto& r : records) highest = std::max(highest, r.layer);
  return highest == std::numeric_limits<std::uint32_t>::max() ? highest : highest + 1;
}

project::ProjectResult<bool> pack_audio_lanes(project::Scene& scene, const project::AudioConfig& audio,
                                              const Timeline& timeline) {
  auto lists = scene.read_lists(lane_lists);
  if (!lists) return std::unexpected(std::move(lists.error()));
  return pack_audio_lanes(scene, std::move(*lists), audio, timeline);
}

// Gives true when lanes changed and were written. The lists must have been read from this same
// scene, because they are written back to it.
bool pack_audio_lanes(project::Scene& scene, project::SceneLists lists, const project::AudioConfig& audio,
                      const Timeline& timeline) {
  std::vector<AudioClip> view = audio_lane_items(scene, lists, audio, timeline);
  // Sorts indices and not the records, so each record is moved just once, in the loop below.
  // Sorting must be over by then, since it reads the view.
  std::vector<std::size_t> order(view.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<int> groups(view.size());
  for (std::size_t i = 0; i < view.size(); ++i) groups[i] = pack_group(view[i].id);
  // Group first, then start. Whoever is placed first keeps the lane, so a take gives way to an
  // audio clip, and music gives way to both.
  const auto before_in_packing = [&](std::size_t a, std::size_t b) {
    if (groups[a] != groups[b]) return groups[a] < groups[b];
    return total_less(view[a].output_start_ms, view[b].output_start_ms);
  };
  // Stored lists are mostly in that order already.
  if (!std::is_sorted(order.begin(), order.end(), before_in_packing))
    std::stable_sort(order.begin(), order.end(), before_in_packing);

  std::vector<AudioClip> packed;
  LanesPlaced placed;
  // The layers as they were, in packing order, to tell at the end whether anything moved.
  std::vector<std::uint32_t> before;
  packed.reserve(view.size());
  before.reserve(view.size());
  for (std::size_t i : order) {
    AudioClip r = std::move(view[i]);
    LaneSpan span = lane_span(r);
    before.push_back(r.layer);
    // An item leaves its lane only when that is taken. With three clips on lane 0, at 0 to 100, 50
    // to 150 and 120 to 200, the second goes to lane 1 and the third stays, as it now meets only
    // the first. The span and the record must change together, as the span is what later items are
    // checked against.
    if (placed.overlaps(span, span.lane)) span.lane = r.layer = placed.lowest_free_lane(span);
    placed.add(span);
    packed.push_back(std::move(r));
  }
  // Runs before the comparison with the old layers, so any renumbering it does counts as a change
  // too.
  project::compact_audio_layers(packed);

  // Nothing moved: nothing is written, so a default music clip is not
  // frozen at today's timeline length.
  bool changed = false;
  for (std::size_t i = 0; i < packed.size(); ++i) changed = changed || packed[i].layer != before[i];
  if (!changed) return false;
  store_lanes(scene, std::move(lists), audio, timeline, packed);
  return true;
}

// The id is the one used in the lane view, prefix included for takes and music. An error means the
// lists could not be read; an empty value means there was no move, and then nothing is written.
project::ProjectResult<std::optional<std::uint32_t>> move_audio_item_to_layer(
    project::Scene& scene, const project::AudioConfig& audio, const Timeline& timeline, std::string_view id,
    std::int64_t lanes) {
  auto lists = scene.read_lists(lane_lists);
  if (!lists) return std::unexpected(std::move(lists.error()));
  std::vector<AudioClip> view = audio_lane_items(scene, *lists, audio, timeline);
  auto lane = project::move_audio_clip_layer(view, id, lanes);
  if (!lane) return std::optional<std::uint32_t>();
  store_lanes(scene, std::move(*lists), audio, timeline, view);
  return lane;
}

project::ProjectResult<void> store_audio_lanes(project::Scene& scene, const project::AudioConfig& audio,
                                               const Timeline& timeline, std::span<const AudioClip> records) {
  auto lists = scene.read_lists(lane_lists);
  if (!lists) return std::unexpected(std::move(lists.error()));
  store_lanes(scene, std::move(*lists), audio, timeline, records);
  return {};
}

namespace {

// Items without a matching record are left alone. Audio clips and takes are updated before music,
// because the place of a default music clip depends on theirs.
void store_lanes(project::Scene& scene, project::SceneLists lists, const project::AudioConfig& audio,
                 const Timeline& timeline, std::span<const AudioClip> records) {
  using project::UnreadableList;
  const RecordsById by_id(records);
  if (auto& clips = lists.audio_clips) {
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < clips->size(); ++i) {
      AudioClip& clip = (*clips)[i];
      const AudioClip* r = by_id.find(clip.id);
      // Only the lane and the start are taken over; other differences in a record are ignored.
      if (!r || (clip.layer == r->layer && clip.output_start_ms == r->output_start_ms)) continue;
      clip.layer = r->layer;
      clip.output_start_ms = r->output_start_ms;
      changed.push_back(i);
    }
    // Read from this scene: nothing unreadable is replaced. Only the clips
    // that moved are written: a long list costs to write.
    if (!changed.empty()) scene.set_audio_clips_at(*clips, changed);
  }

  // Taken before the loop changes any anchor, so each take is compared with where it stood before
  // this call.
  std::vector<PlacedVoiceOver> placed = placed_voice_overs(scene, timeline);
  for (auto& take : scene.voice_overs) {
    // A take that was not placed normally has no record and keeps its lane and anchor.
    const AudioClip* r = by_id.find(prefixed(voice_over_prefix, take.id));
    if (!r) continue;
    take.cw_layer = r->layer;
    auto p =
        std::find_if(placed.begin(), placed.end(), [&](const PlacedVoiceOver& v) { return v.id == take.id; });
    bool in_place =
        p != placed.end() && std::abs(p->timeline_start_ms - r->output_start_ms) <= reanchor_tolerance_ms;
    if (in_place) continue;
    // A take is stored by its place in the source, so a new start has to be mapped back. When that
    // start has no source time, the old anchor stays, though the lane is already updated.
    if (auto source = timeline.to_source(r->output_start_ms)) take.source_start_ms = *source;
  }

  std::vector<MusicClip> music = music_clips(lists, audio, timeline);
  if (music.empty()) return;
  bool stored_music = lists.music_clips.has_value();
  // Where the lane view would put an unstored default clip anyway.
  std::vector<AudioClip> derived;
  // Clips and takes already hold their new lanes here, so the default clip is derived against the
  // new layout. A record that matches it needs no storing.
  if (!stored_music) derived = audio_lane_items(scene, lists, audio, timeline);
  const RecordsById derived_by_id(derived);
  // A stored list is written back in any case. A default clip is stored only once its record
  // differs from the derived one, so until then it keeps following the length of the timeline.
  bool moved = stored_music;
  for (auto& m : music) {
    std::string id = prefixed(music_prefix, m.id);
    const AudioClip* r = by_id.find(id);
    if (!r) continue;
    m.output_start_ms = r->output_start_ms;
    m.layer = r->layer;
    if (const AudioClip* d = derived_by_id.find(id);
        !d || d->output_start_ms != r->output_start_ms || d->layer != r->layer)
      moved = true;
  }
  if (moved) (void)scene.set_music_clips(std::move(music), UnreadableList::Replace);
}

}  // namespace

// Cuts a take at a timeline position, shortens it to the first half and returns the id of the new
// second half. The id is the take's own, without the prefix of the lane view. When it gives
// nothing, the scene is unchanged.
std::optional<std::string> split_voice_over_at(project::Scene& scene, const Timeline& timeline,
                                               std::string_view id, double timeline_ms) {
  std::vector<PlacedVoiceOver> placed = placed_voice_overs(scene, timeline);
  auto p = std::find_if(placed.begin(), placed.end(), [&](const PlacedVoiceOver& v) { return v.id == id; });
  if (p == placed.end()) return std::nullopt;
  double f = timeline_ms - p->timeline_start_ms;
  // Both halves must last at least 200 ms on the timeline, measured to the visible end when the
  // take is cut off there. A take from 1000 to 1500 can be split from 1200 to 1300. NaN fails as
  // well.
  if (!(f >= min_voice_over_part_ms && p->timeline_end_ms - timeline_ms >= min_voice_over_part_ms))
    return std::nullopt;
  auto anchor = timeline.to_source(timeline_ms);
  // The placed entries are copies, so the take to change has to be found in the scene itself.
  auto take = std::find_if(scene.voice_overs.begin(), scene.voice_overs.end(),
                           [&](const project::VoiceOver& v) { return v.id == id; });
  if (!anchor || take == scene.voice_overs.end()) return std::nullopt;

  // The take plays `factor` timeline ms per ms of its file, so the cut in the
  // file lies at f / factor; the halves then meet exactly at t.
  double file_ms = f / take_factor(*take);
  // A copy, so the second half starts with the same file, volume, lane and scale, and only what
  // differs is set below.
  project::VoiceOver second = *take;
  second.id = project::new_id();
  second.source_start_ms = *anchor;
  // With a factor of 2 and a cut 600 ms in, file_ms is 300: a take of 1000 ms becomes 300 and 700,
  // and an offset of 50 becomes 350 for the second half.
  second.voiceover_duration_ms = take->voiceover_duration_ms - file_ms;
  second.cw_file_offset_ms = take->cw_file_offset_ms + file_ms;
  // Must come after the second half's duration is worked out from the full one, and before the
  // insertion, which can invalidate `take`.
  take->voiceover_duration_ms = file_ms;
  // Copied first, because `second` is moved from in the next step.
  std::string new_id = second.id;
  scene.voice_overs.insert(take + 1, std::move(second));
  return new_id;
}

}  // namespace cw::engine
