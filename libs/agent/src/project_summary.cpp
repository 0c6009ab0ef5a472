/*
 * Writes a project's first scene as one compact JSON text: clips, titles, overlays, zooms, masks,
 * camera layouts and audio. write_summary builds a timeline from the scene's slices, and its
 * segments then turn positions in the recording into positions in the edited video. The sections
 * write into one CompactWriter in turn, so the order of calls is the order of the output, and a
 * helper that opens an object or list must close it. Items with no place on the timeline stay in
 * the lists with null times.
 */
#include "cw/agent/project_summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio_summary_writer.hpp"
#include "compact_writer.hpp"
#include "cw/agent/tool_args.hpp"
#include "cw/agent/tool_values.hpp"
#include "cw/engine/timeline.hpp"

namespace cw::agent {
namespace {

CompactWriter& point(CompactWriter& out, const project::Point& p) {
  return out.begin_object().key("x").number(p.x).key("y").number(p.y).end_object();
}

CompactWriter& anim_kind(CompactWriter& out, const std::optional<project::ClipAnim>& anim) {
  return anim ? out.text(anim->kind) : out.null();
}

// Where a source range shows on the timeline, as {startMs, endMs}.
void put_range(CompactWriter& out, std::span<const engine::ClipSegment> segments, double start, double end) {
  const auto span = timeline_span_of_source(segments, start, end);
  out.key("startMs").number(span ? std::optional(round_tenths(span->start_ms)) : std::nullopt);
  out.key("endMs").number(span ? std::optional(round_tenths(span->end_ms)) : std::nullopt);
}

// One entry per zoom, mask or camera layout: its id, where it shows, what
// `rest` adds for its kind, and whether it is off.
template <typename Item, typename Rest>
void ranged_entries(CompactWriter& out, std::string_view key, const std::vector<Item>& items,
                    std::span<const engine::ClipSegment> segments, Rest rest) {
  out.key(key).begin_array();
  for (const auto& item : items) {
    out.begin_object().key("id").text(item.id);
    put_range(out, segments, item.source_start_ms, item.source_end_ms);
    // rest runs inside the open object, so it must write whole pairs of key and value and leave
    // the object open.
    rest(item, out);
    out.key("disabled").boolean(item.is_disabled).end_object();
  }
  out.end_array();
}

void clip_entry(CompactWriter& out, const engine::ClipSegment& s, const project::Slice& slice) {
  out.begin_object();
  // The slice's own index, the number that per clip settings use in /scenes/0/slices/<i>.
  out.key("index").count(s.slice_index);
  out.key("startMs").number(round_tenths(s.timeline_start_ms));
  out.key("endMs").number(round_tenths(s.timeline_end_ms));
  out.key("sourceStartMs").number(round_tenths(s.source_start_ms));
  out.key("sourceEndMs").number(round_tenths(s.source_end_ms));
  // time_scale is the inverse of speed: 0.5 is written as speed 2.
  out.key("speed").number(round_tenths(1 / s.time_scale));
  out.key("transition");
  if (slice.cw_transition) {
    out.begin_object().key("kind").text(slice.cw_transition->kind);
    out.key("durationMs").number(slice.cw_transition->duration_ms).end_object();
  } else {
    out.null();
  }
  out.key("titleCard");
  if (slice.cw_card) {
    out.begin_object().key("background").text_or_null(slice.cw_card->background).end_object();
  } else {
    out.null();
  }
  out.end_object();
}

void layer_entry(CompactWriter& out, const project::Clip& clip, const project::Track& track,
                 std::uint64_t lane, std::span<const engine::ClipSegment> segments,
                 const std::vector<project::MediaItem>& media) {
  std::optional<double> start;
  bool hidden = false;
  // A linked clip follows a moment of the recording. When source_to_timeline finds no place for
  // that moment, the clip is marked hiddenBecauseCut and has null times. An unlinked clip carries
  // its own start and is not marked this way.
  if (clip.link) {
    start = engine::source_to_timeline(segments, clip.link->source_ms);
    hidden = !start;
  } else {
    start = clip.output_start_ms;
  }
  std::optional<double> end;
  if (start) {
    // Playing time is source length divided by speed: source 1000 to 5000 at speed 2, starting at
    // 3000, ends at 5000. A reversed source range counts as 0 long, and the floor of 0.01 keeps a
    // speed of 0 from dividing by zero.
    end = *start + std::max(clip.source_end_ms - clip.source_start_ms, 0.0) / std::max(clip.speed, 0.01);
  }
  auto tenths = [](const std::optional<double>& ms) {
    return ms ? std::optional(round_tenths(*ms)) : std::nullopt;
  };
  out.begin_object();
  out.key("id").text(clip.id);
  out.key("lane").count(lane);
  out.key("startMs").number(tenths(start));
  out.key("endMs").number(tenths(end));
  out.key("pinned").boolean(clip.link.has_value());
  out.key("hiddenBecauseCut").boolean(hidden);
  out.key("laneHidden").boolean(track.hidden);
  anim_kind(out.key("animIn"), clip.anim_in);
  anim_kind(out.key("animOut"), clip.anim_out);
  // cwGroup comes from the extras, so its type is checked before use. Without a usable one the
  // group key is left out, unlike the fields above, which are written as null.
  if (const json::Value* group = clip.extras.find("cwGroup");
      group != nullptr && group->is_string() && !group->as_string().empty()) {
    out.key("group").value(*group);
  }
  if (clip.text) {
    const auto& t = *clip.text;
    out.key("content").text(t.content);
    out.key("subtitle").text(t.subtitle);
    out.key("font").text(t.font);
    out.key("sizeRatio").number(t.size_ratio);
    out.key("align").text(t.align);
    point(out.key("position"), t.position01);
    out.end_object();
    return;
  }
  const project::MediaItem* item = nullptr;
  // item stays null for a clip with no media id and for an id that the list lacks; file and kind
  // are then null.
  if (clip.media) {
    auto it = std::find_if(media.begin(), media.end(), [&](const auto& m) { return m.id == *clip.media; });
    if (it != media.end()) item = &*it;
  }
  if (item != nullptr) {
    // "assets/logo.png" is shown as "logo.png"; a path without a slash is shown whole.
    const auto slash = item->path.rfind('/');
    out.key("file").text(slash == std::string::npos ? std::string_view(item->path)
                                                    : std::string_view(item->path).substr(slash + 1));
    out.key("kind").text(item->kind == project::MediaKind::Video ? "video" : "image");
  } else {
    out.key("file").null();
    out.key("kind").null();
  }
  out.key("placement").text_or_null(clip.placement);
  out.key("backdropBlur").number(clip.backdrop_blur);
  out.key("backdropDim").number(clip.backdrop_dim);
  out.end_object();
}

// A video track counts only with the role "overlay"; one without a role gets no lane number.
bool overlay_layer(const project::Track& track) {
  return track.kind == project::TrackKind::Text ||
         (track.kind == project::TrackKind::Video && track.role && *track.role == "overlay");
}

// The titles (`want_text`) or the overlays of the overlay lanes, numbered
// by lane.
void layer_entries(CompactWriter& out, std::string_view key, const std::vector<project::Track>& tracks,
                   bool want_text, std::span<const engine::ClipSegment> segments,
                   const std::vector<project::MediaItem>& media) {
  out.key(key).begin_array();
  std::uint64_t lane = 0;
  for (const auto& track : tracks) {
    if (!overlay_layer(track)) continue;
    // The clip's own text decides between titles and overlays, not the kind of its track.
    for (const auto& clip : track.clips)
      if (clip.text.has_value() == want_text) layer_entry(out, clip, track, lane, segments, media);
    // Counted even when the track had nothing to write, so titles and overlays share one
    // numbering. With a text track, a video track without a role and an overlay track, the lanes
    // are 0, none and 1.
    ++lane;
  }
  out.end_array();
}

void write_summary(CompactWriter& out, const ToolContext& context) {
  const auto& scenes = context.project.scenes;
  // front() below needs a scene; a project without one is answered with an error object, so the
  // caller still gets JSON.
  if (scenes.empty()) {
    out.begin_object().key("error").text("the project has no scene").end_object();
    return;
  }
  const auto& scene = scenes.front();
  const engine::Timeline timeline(scene.slices);
  const auto& segments = timeline.segments();

  out.begin_object();
  out.key("name").text(context.project.name);
  out.key("durationMs").number(round_tenths(engine::timeline_length_ms(segments)));
  out.key("clips").begin_array();
  // The slice is looked up through the segment's slice_index, so the pairing does not rely on both
  // lists having the same order or length.
  for (const auto& s : segments) clip_entry(out, s, scene.slices[s.slice_index]);
  out.end_array();

  const auto tracks = scene.tracks();
  const auto media = scene.media();
  layer_entries(out, "titles", tracks, true, segments, media);
  layer_entries(out, "overlays", tracks, false, segments, media);

  ranged_entries(out, "zooms", scene.zooms, segments, [](const project::Zoom& z, CompactWriter& e) {
    e.key("level").number(z.zoom);
    const bool manual = z.type == "manual";
    e.key("followsCursor").boolean(!manual);
    e.key("target");
    // A manual zoom with no stored point gets a null target, just like one that follows the
    // cursor.
    if (manual && z.manual_target_point)
      point(e, *z.manual_target_point);
    else
      e.null();
  });
  ranged_entries(out, "masks", scene.masks, segments, [](const project::Mask& m, CompactWriter& e) {
    // A type other than highlight is reported as blur.
    e.key("kind").text(m.type == "highlight" ? "highlight" : "blur");
  });
  ranged_entries(out, "cameraLayouts", scene.layouts, segments,
                 [](const project::Layout& l, CompactWriter& e) { e.key("type").text(l.type); });

  write_audio_summary(out.key("audio"), context, timeline);
  out.key("hasTranscript").boolean(!context.transcript.empty());
  out.key("hasClicksForAutoZoom").boolean(!context.auto_zooms.empty());
  out.key("answersToUndo").count(context.answer_snapshots.size());
  out.end_object();
}

}  // namespace

std::string summarize_project(const ToolContext& context) {
  // Declared outside the block so that the writer is destroyed before the return; a return inside
  // the block could take the text before it was trimmed.
  std::string text;
  {
    CompactWriter out(text);  // trims `text` to what was written when it goes
    write_summary(out, context);
  }
  return text;
}

}  // namespace cw::agent
