// The general tools: the name table, the argument reading on the way to
// each, and the small ones (settings by pointer, seek, splits, zooms, undo
// of whole answers).
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "cw/agent/options.hpp"
#include "cw/agent/project_patch.hpp"
#include "cw/agent/project_summary.hpp"
#include "cw/agent/tool_args.hpp"
#include "cw/agent/tools.hpp"
#include "cw/agent/transcript_tools.hpp"
#include "cw/engine/slices.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/ids.hpp"
#include "host_tools.hpp"

namespace cw::agent {
namespace {

ToolResult error(std::string text) {
  return std::unexpected(std::move(text));
}

// Measures the first scene only. An empty scene list gives 0, which lets seek and undo_answers
// call it without a check.
double timeline_length(const std::vector<project::Scene>& scenes) {
  if (scenes.empty()) return 0;
  return engine::timeline_length_ms(engine::build_timeline_segments(scenes.front().slices));
}

const json::Value ok_result = json::Object{{"ok", true}};

// Reads any part of the project by JSON pointer. A `path` that is missing or not a string falls
// back to "/config".
ToolResult get_config(ToolContext& context, const json::Value& input) {
  const json::Value* p = input.get("path");
  const std::string path = p != nullptr && p->is_string() ? p->as_string() : std::string("/config");
  // Serialized anew on each call, so edits made earlier in the same turn show up in the answer.
  auto doc = project::Project::serialize(context.project);
  if (!doc) return error(doc.error().message);
  const json::Value whole(std::move(*doc));
  const json::Value* found = find_pointer(whole, path);
  if (found == nullptr) return error("nothing at " + path);
  return ToolOutcome::unchanged(*found, "Read settings " + path);
}

ToolResult seek(ToolContext& context, const json::Value& input) {
  auto at = arg_required_number(input, "at_ms");
  if (!at) return error(std::move(at.error()));
  // A negative time becomes 0 and one past the end becomes the length; without a scene the result
  // is 0.
  const double t = std::min(timeline_length(context.project.scenes), std::max(0.0, *at));
  // The target is only noted in the context. No project data changes, so the outcome is reported
  // as unchanged.
  context.seek = t;
  return ToolOutcome::unchanged(ok_result, "Moved the playhead to " + format_time_ms(t));
}

// With a text `id` the split goes to that audio item, otherwise to the video clips. The video path
// needs a project with at least one scene.
ToolResult split(ToolContext& context, const json::Value& input) {
  auto at = arg_required_number(input, "at_ms");
  if (!at) return error(std::move(at.error()));
  if (const json::Value* id = input.get("id"); id != nullptr && id->is_string()) {
    return split_audio_item(context, id->as_string(), *at);
  }
  auto& slices = context.project.scenes.front().slices;
  auto split = engine::split_slice_at(slices, *at);
  // A split adds a slice, so an equal count means that none took place. The new list is stored
  // only after this test.
  if (split.size() == slices.size()) {
    return error("nothing to split at " + format_time_ms(*at) +
                 " (outside the video, or on an existing cut)");
  }
  slices = std::move(split);
  return ToolOutcome::changed(ok_result, "Split at " + format_time_ms(*at));
}

// A missing level means 1.5, and a number outside 1 to 4 is pulled to the nearer limit, so 7
// becomes 4. Only a value that arg_number refuses is an error.
ArgResult<double> read_level(const json::Value& input) {
  auto level = arg_number(input, "level");
  if (!level) return std::unexpected(std::move(level.error()));
  return std::clamp(level->value_or(1.5), 1.0, 4.0);
}

// The zoom is stored as the last step, after the range, level and target have been read, so an
// error return leaves the list as it was.
ToolResult add_zoom(ToolContext& context, const json::Value& input) {
  auto start = arg_required_number(input, "start_ms");
  if (!start) return error(std::move(start.error()));
  auto end = arg_required_number(input, "end_ms");
  if (!end) return error(std::move(end.error()));
  auto& scenes = context.project.scenes;
  const auto segments = engine::build_timeline_segments(scenes.front().slices);
  // The arguments are timeline times, but the checked range comes back in source time, which is
  // what a zoom stores. That is why the summary below prints `*start` and `*end` and not the
  // range.
  auto range = check_timeline_range(segments, *start, *end);
  if (!range) return error(std::move(range.error()));
  const auto spans = zoom_spans(scenes);
  if (auto ok = check_new_item_range(scenes, spans, "zoom", range->start_ms, range->end_ms); !ok) {
    return error(std::move(ok.error()));
  }
  auto level = read_level(input);
  if (!level) return error(std::move(level.error()));
  project::Zoom zoom;
  const json::Value* target = input.get("target");
  // A missing and a null target mean the same here: no fixed point. In update_zoom they differ.
  if (target == nullptr || target->is_null()) {
    zoom = project::new_zoom(range->start_ms, range->end_ms, *level);
  } else {
    auto point = read_target_point(*target);
    if (!point) return error(std::move(point.error()));
    zoom = project::new_manual_zoom(range->start_ms, range->end_ms, *level, point->x, point->y);
  }
  // Copied before the zoom is moved into the list, as its id cannot be relied on afterwards.
  std::string id = zoom.id;
  scenes.front().zooms.push_back(std::move(zoom));
  return ToolOutcome::changed(
      json::Object{{"id", std::move(id)}},
      "Zoom " + format_number(*level) + "× " + format_time_ms(*start) + " – " + format_time_ms(*end));
}

// Every argument is read and checked before the zoom changes, so a bad
// `level` or `target` leaves it as it was.
ToolResult update_zoom(ToolContext& context, const json::Value& input) {
  const json::Value* id_value = input.get("id");
  if (id_value == nullptr || !id_value->is_string()) return error("`id` is required");
  const std::string& id = id_value->as_string();
  auto& scenes = context.project.scenes;
  const auto segments = engine::build_timeline_segments(scenes.front().slices);
  auto start = arg_number(input, "start_ms");
  if (!start) return error(std::move(start.error()));
  auto end = arg_number(input, "end_ms");
  if (!end) return error(std::move(end.error()));
  auto& zooms = scenes.front().zooms;
  auto it = std::find_if(zooms.begin(), zooms.end(), [&](const auto& z) { return z.id == id; });
  if (it == zooms.end()) return error("no zoom " + id);
  project::Zoom updated = *it;
  // With only one edge given, the other keeps its present place. The stored edges are source
  // times, so they are first turned into timeline times: a zoom seen at 4000 to 6000 with just
  // `end_ms` 7000 is checked as 4000 to 7000. If its source span has no place on the timeline, a
  // default TimeRange stands in for the missing edge.
  if (*start || *end) {
    const auto current =
        timeline_span_of_source(segments, it->source_start_ms, it->source_end_ms).value_or(TimeRange{});
    auto range =
        check_timeline_range(segments, start->value_or(current.start_ms), end->value_or(current.end_ms));
    if (!range) return error(std::move(range.error()));
    const auto spans = zoom_spans(scenes);
    // The zoom's own old span is among `spans`, so its id goes along to tell it from the others.
    if (auto ok = check_new_item_range(scenes, spans, "zoom", range->start_ms, range->end_ms, id); !ok) {
      return error(std::move(ok.error()));
    }
    // Both edges are stored as whole milliseconds, rounded down: 1234.8 becomes 1234.
    updated.source_start_ms = std::floor(range->start_ms);
    updated.source_end_ms = std::floor(range->end_ms);
  }
  // Not read_level: a missing level must leave the zoom as it is instead of setting 1.5.
  auto level = arg_number(input, "level");
  if (!level) return error(std::move(level.error()));
  if (*level) updated.zoom = std::clamp(**level, 1.0, 4.0);
  // Three cases: no `target` keeps the present aim, null returns to following the clicks, and a
  // point makes the zoom manual.
  if (const json::Value* target = input.get("target")) {
    if (target->is_null()) {
      updated.type = "follow-click-groups";
    } else {
      auto point = read_target_point(*target);
      if (!point) return error(std::move(point.error()));
      updated.type = "manual";
      updated.manual_target_point = *point;
    }
  }
  if (const json::Value* v = input.get("disabled"); v != nullptr && v->is_bool())
    updated.is_disabled = v->as_bool();
  if (const json::Value* v = input.get("instant"); v != nullptr && v->is_bool()) {
    updated.has_instant_animation = v->as_bool();
  }
  *it = std::move(updated);
  return ToolOutcome::changed(ok_result, "Changed a zoom");
}

// Copies the prepared zooms of the context into the first scene, either beside the existing zooms
// or in their place. The prepared list itself is left intact, so the tool can run again with
// another level.
ToolResult add_auto_zooms(ToolContext& context, const json::Value& input) {
  if (context.auto_zooms.empty()) return error("the recording has no clicks to zoom to");
  const json::Value* keep_value = input.get("keep_existing");
  const bool keep = keep_value != nullptr && keep_value->is_bool() && keep_value->as_bool();
  auto& scenes = context.project.scenes;
  // When the old zooms are to be replaced they must not block the new ones, so the check gets an
  // empty list.
  const auto kept = keep ? zoom_spans(scenes) : std::vector<ItemSpan>();
  auto level = read_level(input);
  if (!level) return error(std::move(level.error()));
  std::vector<project::Zoom> added;
  for (const auto& s : context.auto_zooms) {
    // A prepared zoom that fails the check is passed over without an error; the number in the
    // answer covers only those added. The check sees the kept zooms, not the ones added in this
    // loop.
    if (!check_new_item_range(scenes, kept, "zoom", s.source_start_ms, s.source_end_ms)) continue;
    added.push_back(s);
    added.back().zoom = *level;
  }
  auto& zooms = scenes.front().zooms;
  // The old zooms go only after the level was read, so a bad level cannot cost the user any of
  // them.
  if (!keep) zooms.clear();
  const auto n = added.size();
  zooms.insert(zooms.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  return ToolOutcome::changed(json::Object{{"added", static_cast<std::uint64_t>(n)}},
                              "Added " + std::to_string(n) + " automatic zooms");
}

// Goes back whole answers by restoring a snapshot. The list is ordered from oldest to newest, and
// undoing k of n answers restores entry n - k: with 5 snapshots and a count of 2, entry 3 comes
// back and entries 0 to 2 remain for later undos.
ToolResult undo_answers(ToolContext& context, const json::Value& input) {
  const std::size_t n = context.answer_snapshots.size();
  if (n == 0) return error("there is nothing of yours to undo in this chat");
  std::size_t k = n;
  const json::Value* all = input.get("all");
  // Anything but a true `all` leads to `count`. With `all`, k stays n and the oldest snapshot is
  // restored.
  if (all == nullptr || !all->is_bool() || !all->as_bool()) {
    auto count = arg_number(input, "count");
    if (!count) return error(std::move(count.error()));
    // A missing, zero or negative count means one answer, and a fraction is dropped: 2.9 undoes
    // two.
    const double c = std::max(count->value_or(1.0), 1.0);
    const double whole = std::trunc(c);
    // Converting a double that does not fit into the integer type is undefined behaviour, so a
    // huge count is capped first and then limited to the snapshots there are.
    const std::uint64_t asked = whole >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                                : static_cast<std::uint64_t>(whole);
    k = static_cast<std::size_t>(std::min<std::uint64_t>(asked, n));
  }
  // The copy has to come before the resize, which destroys this very entry.
  context.project = context.answer_snapshots[n - k];
  context.answer_snapshots.resize(n - k);
  json::Object result{{"undone", static_cast<std::uint64_t>(k)},
                      {"durationMs", rounded_ms(timeline_length(context.project.scenes))},
                      {"answersToUndo", static_cast<std::uint64_t>(n - k)}};
  return ToolOutcome::changed(result, k == 1 ? std::string("Undid your last answer")
                                             : "Undid your last " + std::to_string(k) + " answers");
}

// The whole list is read before anything is cut, so a range that cannot be read is reported with
// every clip still in place.
ToolResult cut(ToolContext& context, const json::Value& input) {
  const json::Value* ranges = input.get("ranges");
  if (ranges == nullptr || !ranges->is_array()) return error("`ranges` must be a list");
  auto read = read_list(ranges->as_array(), next_cut_range);
  if (!read) return error(std::move(read.error()));
  return cut_ranges(context.project.scenes, *read);
}

// Only reads the arguments. Limits on the speed and the range are applied in set_range_speed.
ToolResult set_speed(ToolContext& context, const json::Value& input) {
  auto start = arg_required_number(input, "start_ms");
  if (!start) return error(std::move(start.error()));
  auto end = arg_required_number(input, "end_ms");
  if (!end) return error(std::move(end.error()));
  auto speed = arg_required_number(input, "speed");
  if (!speed) return error(std::move(speed.error()));
  return set_range_speed(context.project.scenes, *start, *end, *speed);
}

// get_transcript and get_activity read the same optional timeline range.
ArgResult<TimeRange> read_reading_range(const json::Value& input) {
  auto from = arg_number(input, "start_ms");
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = arg_number(input, "end_ms");
  if (!to) return std::unexpected(std::move(to.error()));
  // No start means from the beginning, no end means without limit. Nothing is clamped to the video
  // here.
  return TimeRange{from->value_or(0.0), to->value_or(std::numeric_limits<double>::infinity())};
}

ToolResult get_transcript(ToolContext& context, const json::Value& input) {
  auto range = read_reading_range(input);
  if (!range) return error(std::move(range.error()));
  return list_transcript(context, range->start_ms, range->end_ms);
}

ToolResult get_activity(ToolContext& context, const json::Value& input) {
  auto range = read_reading_range(input);
  if (!range) return error(std::move(range.error()));
  return summarize_activity(context, range->start_ms, range->end_ms);
}

// Checks only that `ops` is a list; the single operations are left to apply_project_patch.
ToolResult patch_project(ToolContext& context, const json::Value& input) {
  const json::Value* ops = input.get("ops");
  if (ops == nullptr || !ops->is_array()) return error("`ops` must be a list");
  return apply_project_patch(context, ops->as_array());
}

ToolResult get_options(ToolContext& context, const json::Value&) {
  return ToolOutcome::unchanged(describe_options(context.host.get()), "Read the options");
}

ToolResult get_project(ToolContext& context, const json::Value&) {
  return ToolOutcome{summarize_project(context), "Read the timeline", {}, false};
}

using GeneralTool = ToolResult (*)(ToolContext&, const json::Value&);

// Pairs a tool name with a plain function pointer, which lets the table be a constant. Every tool
// therefore needs the same signature, even if it ignores the input.
struct NamedTool {
  std::string_view name;
  GeneralTool run;
};

// In the order of the tool catalogue.
constexpr std::array<NamedTool, 25> general_tools{{
    {"get_project", get_project},
    {"get_transcript", get_transcript},
    {"get_activity", get_activity},
    {"get_motion", host_tools::get_motion},
    {"view_frames", host_tools::view_frames},
    {"get_config", get_config},
    {"cut", cut},
    {"set_speed", set_speed},
    {"split", split},
    {"add_zoom", add_zoom},
    {"update_zoom", update_zoom},
    {"add_auto_zooms", add_auto_zooms},
    {"patch_project", patch_project},
    {"get_options", get_options},
    {"apply_preset", host_tools::apply_preset},
    {"search_photos", host_tools::search_photos},
    {"use_photo", host_tools::use_photo},
    {"search_music", host_tools::search_music},
    {"use_music", host_tools::use_music},
    {"favorite_music", host_tools::favorite_music},
    {"import_file", host_tools::import_file},
    {"transcribe", host_tools::transcribe},
    {"open_export", host_tools::open_export},
    {"undo_answers", undo_answers},
    {"seek", seek},
}};

}  // namespace

// The one entry point to this table. Names must match exactly, case included, and an unknown name
// comes back as an error result that the model can read. Several tools use the first scene without
// testing for it, so callers have to pass a project that has one.
ToolResult run_general_tool(ToolContext& context, std::string_view name, const json::Value& input) {
  for (const auto& tool : general_tools) {
    if (tool.name != name) continue;
    return tool.run(context, input);
  }
  return error("unknown tool " + std::string(name));
}

}  // namespace cw::agent
