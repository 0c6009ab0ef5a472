#include "cw/agent/project_summary.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "cw/agent/audio_summary.hpp"
#include "cw/agent/tool_args.hpp"
#include "cw/engine/timeline.hpp"

namespace cw::agent {
namespace {

// Tenths of a millisecond, halves away from zero; null when not finite.
json::Value round1(double ms) {
  const double r = std::round(ms * 10) / 10 + 0.0;
  return std::isfinite(r) ? json::Value(r) : json::Value();
}

json::Value round1(const std::optional<double>& ms) {
  return ms ? round1(*ms) : json::Value();
}

json::Value point(const project::Point& p) {
  return json::Object{{"x", p.x}, {"y", p.y}};
}

json::Value anim_kind(const std::optional<project::ClipAnim>& anim) {
  return anim ? json::Value(anim->kind) : json::Value();
}

json::Value number(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value();
}

// Where a source range shows on the timeline, as {startMs, endMs}.
void put_range(json::Object& entry, std::span<const engine::ClipSegment> segments, double start, double end) {
  const auto span = timeline_span_of_source(segments, start, end);
  entry.push_back("startMs", span ? round1(span->start_ms) : json::Value());
  entry.push_back("endMs", span ? round1(span->end_ms) : json::Value());
}

// One entry per zoom, mask or camera layout: its id, where it shows, what
// `rest` adds for its kind, and whether it is off.
template <typename Item, typename Rest>
json::Array ranged_entries(const std::vector<Item>& items, std::span<const engine::ClipSegment> segments,
                           Rest rest) {
  json::Array out;
  out.reserve(items.size());
  for (const auto& item : items) {
    json::Object e;
    e.reserve(7);
    e.push_back("id", item.id);
    put_range(e, segments, item.source_start_ms, item.source_end_ms);
    rest(item, e);
    e.push_back("disabled", item.is_disabled);
    out.push_back(std::move(e));
  }
  return out;
}

json::Value clip_entry(const engine::ClipSegment& s, const project::Slice& slice) {
  json::Object e;
  e.reserve(8);
  e.push_back("index", s.slice_index);
  e.push_back("startMs", round1(s.timeline_start_ms));
  e.push_back("endMs", round1(s.timeline_end_ms));
  e.push_back("sourceStartMs", round1(s.source_start_ms));
  e.push_back("sourceEndMs", round1(s.source_end_ms));
  e.push_back("speed", round1(1 / s.time_scale));
  e.push_back("transition",
              slice.cw_transition
                  ? json::Value(json::Object{{"kind", slice.cw_transition->kind},
                                             {"durationMs", number(slice.cw_transition->duration_ms)}})
                  : json::Value());
  e.push_back("titleCard",
              slice.cw_card
                  ? json::Value(json::Object{{"background", slice.cw_card->background
                                                                ? json::Value(*slice.cw_card->background)
                                                                : json::Value()}})
                  : json::Value());
  return e;
}

json::Value layer_entry(const project::Clip& clip, const project::Track& track, std::uint64_t lane,
                        std::span<const engine::ClipSegment> segments,
                        const std::vector<project::MediaItem>& media) {
  std::optional<double> start;
  bool hidden = false;
  if (clip.link) {
    start = engine::source_to_timeline(segments, clip.link->source_ms);
    hidden = !start;
  } else {
    start = clip.output_start_ms;
  }
  std::optional<double> end;
  if (start) {
    end = *start + std::max(clip.source_end_ms - clip.source_start_ms, 0.0) / std::max(clip.speed, 0.01);
  }
  json::Object e;
  e.reserve(16);
  e.push_back("id", clip.id);
  e.push_back("lane", lane);
  e.push_back("startMs", round1(start));
  e.push_back("endMs", round1(end));
  e.push_back("pinned", clip.link.has_value());
  e.push_back("hiddenBecauseCut", hidden);
  e.push_back("laneHidden", track.hidden);
  e.push_back("animIn", anim_kind(clip.anim_in));
  e.push_back("animOut", anim_kind(clip.anim_out));
  if (const json::Value* group = clip.extras.find("cwGroup");
      group != nullptr && group->is_string() && !group->as_string().empty()) {
    e.push_back("group", *group);
  }
  if (clip.text) {
    const auto& t = *clip.text;
    e.push_back("content", t.content);
    e.push_back("subtitle", t.subtitle);
    e.push_back("font", t.font);
    e.push_back("sizeRatio", number(t.size_ratio));
    e.push_back("align", t.align);
    e.push_back("position", point(t.position01));
    return e;
  }
  const project::MediaItem* item = nullptr;
  if (clip.media) {
    auto it = std::find_if(media.begin(), media.end(), [&](const auto& m) { return m.id == *clip.media; });
    if (it != media.end()) item = &*it;
  }
  if (item != nullptr) {
    const auto slash = item->path.rfind('/');
    e.push_back("file", slash == std::string::npos ? item->path : item->path.substr(slash + 1));
    e.push_back("kind", item->kind == project::MediaKind::Video ? "video" : "image");
  } else {
    e.push_back("file", json::Value());
    e.push_back("kind", json::Value());
  }
  e.push_back("placement", clip.placement ? json::Value(*clip.placement) : json::Value());
  e.push_back("backdropBlur", number(clip.backdrop_blur));
  e.push_back("backdropDim", number(clip.backdrop_dim));
  return e;
}

bool overlay_layer(const project::Track& track) {
  return track.kind == project::TrackKind::Text ||
         (track.kind == project::TrackKind::Video && track.role && *track.role == "overlay");
}

}  // namespace

json::Value summarize_project(const ToolContext& context) {
  const auto& scenes = context.project.scenes;
  if (scenes.empty()) return json::Object{{"error", "the project has no scene"}};
  const auto& scene = scenes.front();
  const engine::Timeline timeline(scene.slices);
  const auto& segments = timeline.segments();

  json::Array clips;
  clips.reserve(segments.size());
  for (const auto& s : segments) clips.push_back(clip_entry(s, scene.slices[s.slice_index]));

  json::Array titles;
  json::Array overlays;
  const auto media = scene.media();
  std::uint64_t lane = 0;
  for (const auto& track : scene.tracks()) {
    if (!overlay_layer(track)) continue;
    for (const auto& clip : track.clips)
      (clip.text ? titles : overlays).push_back(layer_entry(clip, track, lane, segments, media));
    ++lane;
  }

  json::Array zooms = ranged_entries(scene.zooms, segments, [](const project::Zoom& z, json::Object& e) {
    e.push_back("level", number(z.zoom));
    const bool manual = z.type == "manual";
    e.push_back("followsCursor", !manual);
    e.push_back("target", manual && z.manual_target_point ? point(*z.manual_target_point) : json::Value());
  });
  json::Array masks = ranged_entries(scene.masks, segments, [](const project::Mask& m, json::Object& e) {
    e.push_back("kind", m.type == "highlight" ? "highlight" : "blur");
  });
  json::Array layouts =
      ranged_entries(scene.layouts, segments,
                     [](const project::Layout& l, json::Object& e) { e.push_back("type", l.type); });

  json::Object out;
  out.push_back("name", context.project.name);
  out.push_back("durationMs", round1(engine::timeline_length_ms(segments)));
  out.push_back("clips", std::move(clips));
  out.push_back("titles", std::move(titles));
  out.push_back("overlays", std::move(overlays));
  out.push_back("zooms", std::move(zooms));
  out.push_back("masks", std::move(masks));
  out.push_back("cameraLayouts", std::move(layouts));
  out.push_back("audio", summarize_audio(context, timeline));
  out.push_back("hasTranscript", !context.transcript.empty());
  out.push_back("hasClicksForAutoZoom", !context.auto_zooms.empty());
  out.push_back("answersToUndo", static_cast<std::uint64_t>(context.answer_snapshots.size()));
  return out;
}

}  // namespace cw::agent
