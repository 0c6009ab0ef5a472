// The layer tools: titles and overlays on the overlay tracks, title cards,
// the vertical platform format and the transitions at cuts. Each works on
// copies of the first scene's lists and stores them only when the whole call
// succeeded, so a failing call changes nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "cw/agent/platform_formats.hpp"
#include "cw/agent/title_args.hpp"
#include "cw/agent/tool_host.hpp"
#include "cw/agent/tools.hpp"
#include "cw/core/unicode.hpp"
#include "cw/engine/cards.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/overlay_tracks.hpp"

namespace cw::agent {
namespace {

// Shortest title or overlay in timeline milliseconds. The error text in check_layer_range spells
// it out as 0.2 s, so the two must change together.
constexpr double min_layer_ms = 200;

// The result is a snapshot: once slices are added or removed, the segments must be built again.
std::vector<engine::ClipSegment> scene_segments(const project::Scene& scene) {
  return engine::build_timeline_segments(scene.slices);
}

// The first scene's tracks, or why they cannot be changed: a stored list
// that does not read is kept rather than written over.
ArgResult<std::vector<project::Track>> read_tracks(const project::Scene& scene) {
  auto lists = scene.read_lists(project::SceneLists::tracks_list);
  if (!lists) return std::unexpected(lists.error().to_string());
  return std::move(lists->tracks);
}

// Takes the whole list by value, so callers move theirs in and must not use it afterwards.
ArgResult<void> store_tracks(project::Scene& scene, std::vector<project::Track> tracks) {
  if (auto stored = scene.set_tracks(std::move(tracks)); !stored) {
    return std::unexpected(stored.error().to_string());
  }
  return {};
}

// A place on the timeline as start and length, with the length already cut at the end of the
// video.
struct LayerRange {
  double start_ms = 0;
  double length_ms = 0;
};

// A layer that runs past the end is shortened, not refused. In a 10000 ms video, start 9000 with
// duration 3000 gives a length of 1000, while start 9900 leaves 100 and fails as too short.
ArgResult<LayerRange> check_layer_range(std::span<const engine::ClipSegment> segments, double start,
                                        double duration) {
  const double total = engine::timeline_length_ms(segments);
  // The end itself is outside, so a start equal to the total is refused. A NaN start fails both
  // comparisons and is refused too.
  if (start >= 0 && start < total) {
    const double length = std::min(duration, total - start);
    // Written as a negated >= so that a NaN duration is refused along with short and negative
    // ones.
    if (!(length >= min_layer_ms)) {
      return std::unexpected(
          std::string("a title or overlay must be at least 0.2 s long (and inside the video)"));
    }
    return LayerRange{start, length};
  }
  // A negative start is shown as zero in the message.
  return std::unexpected("start " + format_time_ms(std::max(start, 0.0)) + " is outside the video (" +
                         format_time_ms(total) + " long)");
}

// Pins the clip to the recording moment under its start; a clip that starts
// on a title card has no such moment and stays unpinned.
void pin_clip_to_source(std::span<const engine::ClipSegment> segments, project::Clip& clip, bool pinned) {
  // Without segments there is no recording moment to hold on to.
  if (segments.empty()) {
    clip.link.reset();
    return;
  }
  const double x = clip.output_start_ms;
  // Takes the first segment that ends after the start, so a start exactly on a cut belongs to the
  // later segment: with segments 0 to 3000 and 3000 to 5000, start 3000 picks the second. A start
  // past the end falls back to the last segment.
  auto k = std::find_if(segments.begin(), segments.end(),
                        [&](const auto& s) { return s.timeline_end_ms > std::max(x, 0.0); });
  if (k == segments.end()) k = std::prev(segments.end());
  // The still check comes before the conversion, so a clip over a title card is not tied to a
  // moment of the recording next to it.
  const auto source = pinned && !k->is_still ? engine::timeline_to_source(segments, x) : std::nullopt;
  if (source) {
    clip.link = project::Link{*source};
  } else {
    // Clears an older link as well, so that current_start goes back to using the stored start.
    clip.link.reset();
  }
}

// `pinned`: true unless the input holds the boolean false.
bool read_pinned(const json::Value& input) {
  const json::Value* v = input.get("pinned");
  return v == nullptr || !v->is_bool() || v->as_bool();
}

// A missing or non-string `group` clears the group. That suits a new clip; update_clip has its own
// reading, because there a missing argument must keep the group.
void read_group(const json::Value& input, project::Clip& clip) {
  const json::Value* v = input.get("group");
  clip.set_group(v != nullptr && v->is_string() ? std::optional<std::string_view>(v->as_string())
                                                : std::nullopt);
}

// The trimmed text serves just for the blank check; the content goes back with its spaces and line
// breaks.
ArgResult<std::string> read_content(const json::Value& input) {
  const json::Value* v = input.get("content");
  if (v != nullptr && v->is_string() && !unicode::trim_white_space(v->as_string()).empty()) {
    return v->as_string();
  }
  return std::unexpected(std::string("`content` is required"));
}

// The first line of a title, without a closing "\r" and without "*".
std::string first_line(std::string_view content) {
  // Without a line break find gives npos and the whole text is taken. "**Hi**\r\nthere" comes out
  // as "Hi".
  std::string_view line = content.substr(0, content.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string out;
  for (char c : line) {
    if (c != '*') out += c;
  }
  return out;
}

std::string time_range_text(double start, double end) {
  return format_time_ms(start) + " \u2013 " + format_time_ms(end);
}

// Builds the clip apart from the scene: range first, then style, safe area, animation, pin and
// group. The tracks are stored as the last step that can fail, so the earlier returns leave the
// scene alone.
ToolResult add_title(ToolContext& context, const json::Value& input) {
  project::Scene& scene = context.project.scenes.front();
  auto content = read_content(input);
  if (!content) return std::unexpected(std::move(content.error()));
  const auto segments = scene_segments(scene);
  auto start = arg_required_number(input, "start_ms");
  if (!start) return std::unexpected(std::move(start.error()));
  auto duration = arg_number(input, "duration_ms");
  if (!duration) return std::unexpected(std::move(duration.error()));
  // A title without a duration gets 3000 ms, or less when the video ends sooner.
  auto range = check_layer_range(segments, *start, duration->value_or(3000));
  if (!range) return std::unexpected(std::move(range.error()));
  project::Clip clip = project::new_title_clip(range->start_ms, range->length_ms, *content);
  if (auto r = read_text_style_args(input, *clip.text); !r) return std::unexpected(std::move(r.error()));
  (void)fit_title_to_safe_area(current_platform_format(context.project), *clip.text);
  if (auto r = read_animation_args(input, clip); !r) return std::unexpected(std::move(r.error()));
  // The pin is worked out from the clip's start, so the clip must already have its checked place
  // here.
  pin_clip_to_source(segments, clip, read_pinned(input));
  read_group(input, clip);
  auto tracks = read_tracks(scene);
  if (!tracks) return std::unexpected(std::move(tracks.error()));
  // The id and the summary are taken now because the clip is moved into the tracks below.
  const std::string id = clip.id;
  const std::string summary = "Title \"" + first_line(clip.text->content) + "\" " +
                              time_range_text(range->start_ms, range->start_ms + range->length_ms);
  project::add_clip_to_tracks(*tracks, std::move(clip));
  if (auto r = store_tracks(scene, std::move(*tracks)); !r) return std::unexpected(std::move(r.error()));
  return ToolOutcome::changed(json::Object{{"id", id}}, summary);
}

// Splits at the last "/"; a path without one is returned whole.
std::string file_name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Every argument is read and checked before the host brings a file into the
// package, so a bad call leaves no file behind; only the length that needs
// the item's own duration is checked after.
ToolResult add_overlay(ToolContext& context, const json::Value& input) {
  // The scene is const here on purpose: changes go to a copy further down, which replaces the
  // scene at the end.
  const project::Scene& scene = context.project.scenes.front();
  const auto segments = scene_segments(scene);
  auto start = arg_required_number(input, "start_ms");
  if (!start) return std::unexpected(std::move(start.error()));
  auto host = require_host(context);
  if (!host) return std::unexpected(std::move(host.error()));
  const json::Value* svg = input.get("svg");
  const json::Value* path = input.get("path");
  // `svg` wins when both are given; a blank or non-string `svg` counts as not given, and then
  // `path` must be a string.
  const bool use_svg =
      svg != nullptr && svg->is_string() && !unicode::trim_white_space(svg->as_string()).empty();
  if (!use_svg && (path == nullptr || !path->is_string())) {
    return std::unexpected(std::string("give `path` (an image or video file) or `svg` (artwork you write)"));
  }
  // When no duration is given, the early check below uses infinity, so the length becomes what is
  // left after the start. A start less than 200 ms before the end is thus refused before the
  // import.
  auto duration = arg_number(input, "duration_ms");
  if (!duration) return std::unexpected(std::move(duration.error()));
  // The start, and the length when it is given, checked as the item's own length cannot change them.
  if (auto early = check_layer_range(segments, *start, duration->value_or(HUGE_VAL)); !early) {
    return std::unexpected(std::move(early.error()));
  }
  // Stands in for the real item so that there is a clip to read the placement and animation
  // arguments into before the host is asked for the file.
  project::MediaItem placeholder;
  placeholder.kind = project::MediaKind::Image;
  project::Clip clip = project::new_overlay_clip(placeholder, *start, min_layer_ms);
  if (auto r = read_placement_args(input, clip); !r) return std::unexpected(std::move(r.error()));
  if (auto r = read_animation_args(input, clip); !r) return std::unexpected(std::move(r.error()));
  read_group(input, clip);
  // The tracks are read before the import, so a list that does not read ends the call while no
  // file has been brought in.
  auto tracks = read_tracks(scene);
  if (!tracks) return std::unexpected(std::move(tracks.error()));
  // The media list is read just to learn whether it can be; its content is not used here.
  if (auto lists = scene.read_lists(project::SceneLists::media_list); !lists) {
    return std::unexpected(lists.error().to_string());
  }

  const ToolHost& h = host->get();
  auto item = use_svg ? h.import_svg_overlay(svg->as_string()) : h.import_overlay_file(path->as_string());
  if (!item) return std::unexpected(std::move(item.error()));
  // The kind is known from the item that the host returns, so this check cannot come earlier.
  if (item->kind == project::MediaKind::Audio) {
    return std::unexpected(
        std::string("that is an audio file: use import_file with use_as music, or add_narration"));
  }
  // A video with a known duration plays for that long, everything else for 4000 ms. A 6000 ms file
  // placed at 8000 in a 10000 ms video is cut to 2000.
  const bool timed_video = item->kind == project::MediaKind::Video && item->duration_ms;
  auto range =
      check_layer_range(segments, *start, duration->value_or(timed_video ? *item->duration_ms : 4000));
  if (!range) return std::unexpected(std::move(range.error()));
  // Built from the real item for its media, start and end alone. The first clip stays the one that
  // is stored, as it carries the id, placement, animation and group read above.
  const project::Clip sized = project::new_overlay_clip(*item, range->start_ms, range->length_ms);
  clip.media = sized.media;
  clip.output_start_ms = sized.output_start_ms;
  clip.source_end_ms = sized.source_end_ms;
  pin_clip_to_source(segments, clip, read_pinned(input));

  // The media item and the clip that uses it go into one copy, so a failure in either step cannot
  // leave the scene with just one of them.
  project::Scene changed = scene;
  if (auto r = add_media_item(changed, *item); !r) return std::unexpected(std::move(r.error()));
  const std::string id = clip.id;
  project::add_clip_to_tracks(*tracks, std::move(clip));
  if (auto r = store_tracks(changed, std::move(*tracks)); !r) return std::unexpected(std::move(r.error()));
  // The project changes here and not before; `scene` refers to this same element and shows the new
  // state from now on.
  context.project.scenes.front() = std::move(changed);
  return ToolOutcome::changed(json::Object{{"id", id}},
                              "Overlay " + file_name_of(item->path) + " " +
                                  time_range_text(range->start_ms, range->start_ms + range->length_ms));
}

ArgResult<std::string> read_clip_id(const json::Value& input) {
  const json::Value* v = input.get("id");
  if (v != nullptr && v->is_string()) return v->as_string();
  return std::unexpected(std::string("`id` is required"));
}

// Where a clip shows now: a pinned clip at the first place its recording
// moment is on the timeline, else at its stored start.
double current_start(const project::Clip& clip, std::span<const engine::ClipSegment> segments) {
  // For a segment that starts at 4000 in the recording and at 1000 on the timeline with time_scale
  // 0.5, a link to 6000 gives 1000 + 2000 * 0.5 = 2000. The segment end is excluded, so a moment
  // on the border falls to the segment that begins there. A moment that has been cut out matches
  // no segment, and the stored start is used.
  if (clip.link) {
    const double s = clip.link->source_ms;
    for (const auto& seg : segments) {
      if (s >= seg.source_start_ms && s < seg.source_end_ms) {
        return seg.timeline_start_ms + (s - seg.source_start_ms) * seg.time_scale;
      }
    }
  }
  return clip.output_start_ms;
}

// Drops the title and overlay tracks left without a clip.
void prune_empty_layer_tracks(std::vector<project::Track>& tracks) {
  // Other kinds of track stay even when they are empty.
  std::erase_if(tracks, [](const project::Track& t) {
    return t.clips.empty() && (project::is_text_track(t) || project::is_overlay_track(t));
  });
}

// Edits the clip in place inside a copy of the tracks: place and length first, then style,
// animation, group and pin, and last the check for room on its track. An error on the way drops
// the copy.
ToolResult update_clip(ToolContext& context, const json::Value& input) {
  project::Scene& scene = context.project.scenes.front();
  auto id = read_clip_id(input);
  if (!id) return std::unexpected(std::move(id.error()));
  const PlatformFormat* format = current_platform_format(context.project);
  const auto segments = scene_segments(scene);
  auto tracks = read_tracks(scene);
  if (!tracks) return std::unexpected(std::move(tracks.error()));
  std::size_t ti = 0;
  std::size_t ci = 0;
  bool found = false;
  // The outer ++ti still runs once after the match, before the condition ends the loop, so a clip
  // found in track 0 leaves ti at 1. The --ti below takes that step back. If an id occurs twice,
  // the first one is changed.
  for (ti = 0; ti < tracks->size() && !found; ++ti) {
    const auto& clips = (*tracks)[ti].clips;
    for (ci = 0; ci < clips.size(); ++ci) {
      if (clips[ci].id == *id) {
        found = true;
        break;
      }
    }
  }
  if (!found) return std::unexpected("no title or overlay " + *id);
  --ti;
  // Both references point into the list of tracks and hold until that list is changed at the end.
  project::Track& track = (*tracks)[ti];
  project::Clip& clip = track.clips[ci];
  // `hidden` belongs to the track, so it also applies to the other clips on it.
  if (const json::Value* h = input.get("hidden"); h != nullptr && h->is_bool()) track.hidden = h->as_bool();

  auto start = arg_number(input, "start_ms");
  if (!start) return std::unexpected(std::move(start.error()));
  auto duration = arg_number(input, "duration_ms");
  if (!duration) return std::unexpected(std::move(duration.error()));
  // For a pinned clip this is where it shows now, not its stored start, so a call that changes
  // just the duration does not make it jump.
  const double start_ms = start->value_or(current_start(clip, segments));
  const double duration_ms = duration->value_or(project::track_clip_length(clip));
  // The range is checked when one of the two arguments is present. A change of style alone
  // therefore still works on a clip whose place would no longer pass the check.
  if (input.get("start_ms") != nullptr || input.get("duration_ms") != nullptr) {
    auto range = check_layer_range(segments, start_ms, duration_ms);
    if (!range) return std::unexpected(std::move(range.error()));
    clip.output_start_ms = range->start_ms;
    // Turns the length on the timeline into a length of source: at speed 2, a length of 3000 ms
    // sets the end 6000 ms after source_start_ms. The lower bound on the speed keeps a zero speed
    // from giving an empty clip.
    clip.source_end_ms = clip.source_start_ms + std::max(clip.speed, project::min_clip_speed) *
                                                    std::max(range->length_ms, min_layer_ms);
    // The link has to follow the new start, or current_start would still find the clip at its old
    // moment. An unpinned clip stays unpinned.
    if (clip.link) pin_clip_to_source(segments, clip, true);
  }
  // Titles take text style arguments and other clips take placement arguments; the animation
  // arguments below apply to both.
  if (clip.text) {
    if (auto r = read_text_style_args(input, *clip.text); !r) return std::unexpected(std::move(r.error()));
    (void)fit_title_to_safe_area(format, *clip.text);
  } else if (auto r = read_placement_args(input, clip); !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (auto r = read_animation_args(input, clip); !r) return std::unexpected(std::move(r.error()));
  // A missing `group` keeps the group, while null or another non-string value clears it.
  if (const json::Value* g = input.get("group"); g != nullptr) {
    clip.set_group(g->is_string() ? std::optional<std::string_view>(g->as_string()) : std::nullopt);
  }
  // The start where the clip shows now is stored before the link changes, so unpinning leaves the
  // clip in place instead of sending it back to an old stored start.
  if (const json::Value* p = input.get("pinned"); p != nullptr && p->is_bool()) {
    clip.output_start_ms = start_ms;
    pin_clip_to_source(segments, clip, p->as_bool());
  }
  const double from = clip.output_start_ms;
  const double to = from + project::track_clip_length(clip);
  // Both ends are open, so clips that merely touch do not count: 0 to 2000 and 2000 to 4000 can
  // share a track. The clip itself is left out by its id.
  const bool overlaps = std::any_of(track.clips.begin(), track.clips.end(), [&](const project::Clip& o) {
    const double os = o.output_start_ms;
    return o.id != clip.id && os < to && from < os + project::track_clip_length(o);
  });
  // A clip that no longer fits is taken out and added again like a new one, which may leave its
  // old track empty. It is moved to a local first, because the erase ends the life of its old
  // place; `clip` and `track` must not be used after this block.
  if (overlaps) {
    project::Clip moved = std::move(clip);
    track.clips.erase(track.clips.begin() + static_cast<std::ptrdiff_t>(ci));
    project::add_clip_to_tracks(*tracks, std::move(moved));
    prune_empty_layer_tracks(*tracks);
  }
  if (auto r = store_tracks(scene, std::move(*tracks)); !r) return std::unexpected(std::move(r.error()));
  return ToolOutcome::changed(json::Object{{"ok", true}}, "Changed a title or overlay");
}

ToolResult remove_clip(ToolContext& context, const json::Value& input) {
  project::Scene& scene = context.project.scenes.front();
  auto id = read_clip_id(input);
  if (!id) return std::unexpected(std::move(id.error()));
  auto tracks = read_tracks(scene);
  if (!tracks) return std::unexpected(std::move(tracks.error()));
  // An unknown id is an error, and nothing is stored then.
  if (!project::remove_track_clip(*tracks, *id)) return std::unexpected("no title or overlay " + *id);
  if (auto r = store_tracks(scene, std::move(*tracks)); !r) return std::unexpected(std::move(r.error()));
  return ToolOutcome::changed(json::Object{{"ok", true}}, "Removed a title or overlay");
}

// Inserts the card and its title into a copy of the scene, then sets the background and the
// subtitle there, and finally puts the copy in place of the scene.
ToolResult add_title_card(ToolContext& context, const json::Value& input) {
  project::Scene& scene = context.project.scenes.front();
  const std::size_t n = scene.slices.size();
  auto content = read_content(input);
  if (!content) return std::unexpected(std::move(content.error()));
  auto index = arg_number(input, "index");
  if (!index) return std::unexpected(std::move(index.error()));
  const double i = index->value_or(0);
  // Accepts whole numbers from 0 to n, where n puts the card after the last clip. With 3 clips, 3
  // is valid but 4 and 1.5 are not; NaN fails the comparisons and is refused too.
  if (!(i >= 0 && i <= static_cast<double>(n) && std::floor(i) == i)) {
    const std::string ns = std::to_string(n);
    return std::unexpected("index must be a clip index from 0 to " + ns +
                           " (the card goes before that clip; " + ns + " = at the end)");
  }
  auto duration = arg_number(input, "duration_ms");
  if (!duration) return std::unexpected(std::move(duration.error()));
  const double d = duration->value_or(3000);
  // The message names these limits, so it must change with them.
  if (!(d >= engine::min_card_ms && d <= 10000))
    return std::unexpected(std::string("a title card lasts 0.5–10 s"));
  auto background = arg_color(input, "background");
  if (!background) return std::unexpected(std::move(background.error()));
  const json::Value* subtitle = input.get("subtitle");

  // The card goes in on a copy, so a list that does not read leaves the scene as it was.
  project::Scene changed = scene;
  const auto at = static_cast<std::size_t>(i);
  auto title_id = engine::insert_title_card(changed, at, *content, d);
  if (!title_id) return std::unexpected(title_id.error().to_string());
  // After the insert the card is the slice at `at`, and the clip that was there has moved one
  // place on.
  changed.slices[at].cw_card->background = background->value_or("#0f1220");
  if (subtitle != nullptr && subtitle->is_string()) {
    // The tracks must be read from the copy after the insert: the card's title exists only there,
    // and storing tracks read earlier would drop it.
    auto tracks = read_tracks(changed);
    if (!tracks) return std::unexpected(std::move(tracks.error()));
    if (project::Clip* title = project::find_track_clip(*tracks, *title_id); title && title->text) {
      title->text->subtitle = subtitle->as_string();
    }
    if (auto r = store_tracks(changed, std::move(*tracks)); !r) return std::unexpected(std::move(r.error()));
  }
  scene = std::move(changed);
  return ToolOutcome::changed(json::Object{{"index", static_cast<std::int64_t>(at)}, {"title_id", *title_id}},
                              "Added a title card");
}

ToolResult remove_title_card(ToolContext& context, const json::Value& input) {
  project::Scene& scene = context.project.scenes.front();
  auto index = arg_required_number(input, "index");
  if (!index) return std::unexpected(std::move(index.error()));
  // A negative index becomes 0 and a fraction is dropped, so 2.7 means 2. The upper bound keeps
  // the conversion to an integer within range.
  const std::size_t i = *index <= 0 ? 0 : static_cast<std::size_t>(std::min(*index, 1e15));
  const auto segments = scene_segments(scene);
  // The index counts segments here; the segment's slice_index leads to the slice that is removed
  // below.
  if (i >= segments.size() || !segments[i].is_still) {
    return std::unexpected("clip " + std::to_string(i) + " is not a title card");
  }
  auto tracks = read_tracks(scene);
  if (!tracks) return std::unexpected(std::move(tracks.error()));
  // The card's own titles: unpinned and wholly over it.
  std::vector<std::string> ids;
  // The ids are gathered in a list of their own first, since the removals change the tracks they
  // were found in and the result reports them.
  for (std::string id :
       project::visible_clips(*tracks, segments[i].timeline_start_ms, segments[i].timeline_end_ms)) {
    ids.push_back(std::move(id));
  }
  for (const auto& id : ids) project::remove_track_clip(*tracks, id);
  project::Scene changed = scene;
  // The tracks without the card's titles go into the copy before the card is taken out, so
  // engine::remove_title_card works on a scene that no longer has them. The segments above
  // describe the old timeline and are not used for times after this.
  if (auto r = store_tracks(changed, std::move(*tracks)); !r) return std::unexpected(std::move(r.error()));
  auto removed = engine::remove_title_card(changed, segments[i].slice_index);
  if (!removed) return std::unexpected(removed.error().to_string());
  if (!*removed) return std::unexpected("clip " + std::to_string(i) + " is not a title card");
  scene = std::move(changed);
  return ToolOutcome::changed(
      json::Object{{"ok", true}, {"removed_titles", json::Array(ids.begin(), ids.end())}},
      "Removed a title card");
}

// Rounds to three decimals, so 0.80404 becomes 0.804.
double round3(double v) {
  return std::round(v * 1000) / 1000;
}

// JSON has no way to write infinity or NaN, so these become null.
json::Value finite_or_null(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value();
}

// With a platform, moves the titles into its safe area, stores the format key, sets a 9:16 picture
// and places the captions above the covered bottom. With "none", just the stored key is removed;
// titles, captions and aspect ratio stay as they are.
ToolResult set_format(ToolContext& context, const json::Value& input) {
  const json::Value* platform = input.get("platform");
  if (platform == nullptr || !platform->is_string()) {
    return std::unexpected(std::string("`platform` is required: tiktok, reels, shorts or none"));
  }
  project::Config& config = context.project.config;
  const std::string& text = platform->as_string();
  // Spaces around the word and upper case are ignored for "none"; the lookup of a platform gets
  // the text as given.
  if (unicode::to_lower(unicode::trim_white_space(text)) == "none") {
    config.output.extras.erase("cwFormat");
    return ToolOutcome::changed(
        json::Object{{"ok", true},
                     {"note",
                      "Titles and captions are no longer kept in a safe area. The aspect ratio is "
                      "unchanged: /config/output/aspectRatio."}},
        "No platform format");
  }
  const PlatformFormat* format = find_platform_format(text);
  if (format == nullptr)
    return std::unexpected("unknown platform " + text + ": tiktok, reels, shorts or none");

  // The titles are stored before the config is touched, so a list of tracks that cannot be read or
  // stored leaves the format as it was.
  project::Scene& scene = context.project.scenes.front();
  auto tracks = read_tracks(scene);
  if (!tracks) return std::unexpected(std::move(tracks.error()));
  std::int64_t moved = 0;
  for (auto& track : *tracks) {
    for (auto& clip : track.clips) {
      // Counts the titles for which the fit reports a change; the count goes out as titlesMoved.
      if (clip.text && fit_title_to_safe_area(format, *clip.text)) ++moved;
    }
  }
  if (auto r = store_tracks(scene, std::move(*tracks)); !r) return std::unexpected(std::move(r.error()));

  config.output.extras.insert("cwFormat", std::string(format->key));
  config.output.aspect_ratio = project::OutputAspect::ratio(9.0 / 16.0);
  const double s = config.captions.size_ratio;
  // The lower edge of the uncovered part as a fraction of the height, counted from the top: if a
  // fifth of the height is covered, this is 0.8.
  const double bottom = 1 - format->covered_bottom_px / platform_height_px;
  // The caption position shrinks with the text size and is held between 0 and 1. With bottom 0.8
  // and size 0.04 it is (0.8 - 0.01 - 0.068 - 0.045) / (0.91 - 0.068) = 0.677 / 0.842, rounded to
  // 0.804.
  const double y = round3(std::min(1.0, std::max(0.0, (bottom - 0.01 - 1.7 * s - 0.045) / (0.91 - 1.7 * s))));
  config.captions.position01 = project::Point{0.5, y};

  json::Object result = platform_format_value(*format);
  result.push_back("captionsY", finite_or_null(y));
  result.push_back("titlesMoved", moved);
  // The lowest and highest title position to report, each 0.04 of the height inside the uncovered
  // part; with bottom 0.8 the second value is 0.76.
  result.push_back("titleY",
                   json::Array{json::Value(round3(format->covered_top_px / platform_height_px + 0.04)),
                               json::Value(round3(bottom - 0.04))});
  result.push_back(
      "note",
      "The video is 1080×1920 now. Export it with height 1920 for full quality. Titles are kept "
      "inside safeArea01 from here on (a position outside it is moved in); the recording itself "
      "may run under the covered parts, so keep what must be read near the middle and use a zoom "
      "for small text.");
  return ToolOutcome::changed(result,
                              "Format: " + std::string(format->label) + " (1080×1920, safe area kept)");
}

// "none" is a valid argument but is not stored as a transition: it clears the one on the clip.
constexpr std::array<std::string_view, 4> transition_kinds{"crossfade", "fade-black", "blur", "none"};

ToolResult set_transition(ToolContext& context, const json::Value& input) {
  const json::Value* kind_value = input.get("kind");
  // The check comes first because the code below dereferences the optional choice without a test
  // of its own.
  if (kind_value == nullptr || !kind_value->is_string())
    return std::unexpected(std::string("`kind` is required"));
  auto kind = arg_choice(input, "kind", transition_kinds);
  if (!kind) return std::unexpected(std::move(kind.error()));
  project::Scene& scene = context.project.scenes.front();
  const auto segments = scene_segments(scene);
  std::optional<std::size_t> index;
  // An index that is negative or not an integer counts as not given, and `at_ms` is then needed.
  if (const json::Value* v = input.get("index"); v != nullptr && v->is_integer() && v->as_number() >= 0) {
    index = static_cast<std::size_t>(v->as_number());
  }
  auto at = arg_number(input, "at_ms");
  if (!at) return std::unexpected(std::move(at.error()));
  if (!index) {
    if (!*at) return std::unexpected(std::string("give the clip `index` or the cut's `at_ms`"));
    // The time may be up to 50 ms off, and the first match is taken: a cut at 4000 is found from
    // 3960 but not from 3940.
    auto cut = std::find_if(segments.begin(), segments.end(),
                            [&](const auto& s) { return std::abs(s.timeline_start_ms - **at) <= 50; });
    if (cut == segments.end()) {
      return std::unexpected("there is no cut at " + format_time_ms(**at) +
                             "; use a clip's startMs from get_project");
    }
    index = static_cast<std::size_t>(cut->slice_index);
  }
  const std::size_t n = scene.slices.size();
  if (*index >= n) {
    return std::unexpected("there is no clip " + std::to_string(*index) + " (the video has " +
                           std::to_string(n) + ")");
  }
  // Handled before the rule for the first clip, so a fade-in can be removed from clip 0 as well.
  if (**kind == "none") {
    scene.slices[*index].cw_transition.reset();
    return ToolOutcome::changed(json::Object{{"ok", true}}, "Hard cut into clip " + std::to_string(*index));
  }
  if (*index == 0 && **kind != "fade-black") {
    return std::unexpected(std::string(
        "the first clip has nothing before it: only fade-black (fade in from black) works there"));
  }
  auto duration = arg_number(input, "duration_ms");
  if (!duration) return std::unexpected(std::move(duration.error()));
  // The transition is kept on the clip that comes in after the cut. Its length is 500 ms by
  // default and is brought into range instead of being refused: 50 becomes 100 and 5000 becomes
  // 2000.
  scene.slices[*index].cw_transition =
      project::Transition{**kind, std::clamp(duration->value_or(500), 100.0, 2000.0)};
  std::string label = **kind;
  std::replace(label.begin(), label.end(), '-', ' ');
  const double at_time = *index < segments.size() ? segments[*index].timeline_start_ms : 0;
  return ToolOutcome::changed(json::Object{{"ok", true}}, label + " at " + format_time_ms(at_time));
}

}  // namespace

// An empty result means that the name is not a layer tool; a tool that ran and failed returns its
// error inside the optional.
std::optional<ToolResult> run_layer_tool(ToolContext& context, std::string_view name,
                                         const json::Value& input) {
  if (name == "add_title") return add_title(context, input);
  if (name == "add_overlay") return add_overlay(context, input);
  if (name == "update_clip") return update_clip(context, input);
  if (name == "remove_clip") return remove_clip(context, input);
  if (name == "add_title_card") return add_title_card(context, input);
  if (name == "remove_title_card") return remove_title_card(context, input);
  if (name == "set_format") return set_format(context, input);
  if (name == "set_transition") return set_transition(context, input);
  return std::nullopt;
}

}  // namespace cw::agent
