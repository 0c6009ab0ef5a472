// add_layout and update_layout: camera arrangements over a timeline range,
// stored in recording time.
#include <algorithm>
#include <utility>

#include "cw/engine/timeline.hpp"
#include "cw/project/ids.hpp"
#include "item_tools.hpp"

namespace cw::agent::items {

ToolResult add_layout(ToolContext& context, const json::Value& input) {
  auto& scenes = context.project.scenes;
  auto start = arg_required_number(input, "start_ms");
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = arg_required_number(input, "end_ms");
  if (!end) return std::unexpected(std::move(end.error()));
  const auto segments = engine::build_timeline_segments(scenes.front().slices);
  auto range = check_timeline_range(segments, *start, *end);
  if (!range) return std::unexpected(std::move(range.error()));
  const auto spans = layout_spans(scenes);
  if (auto ok = check_new_item_range(scenes, spans, "camera layout", range->start_ms, range->end_ms); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  auto type = read_layout_type(input);
  if (!type) return std::unexpected(std::move(type.error()));
  if (!*type) return std::unexpected(std::string("`type` is required"));
  auto layout = project::new_layout(range->start_ms, range->end_ms, **type);
  const std::string id = layout.id;
  scenes.front().layouts.push_back(std::move(layout));
  return ToolOutcome::changed(json::Object{{"id", id}}, "Layout " + **type + " " + format_time_ms(*start) +
                                                            " – " + format_time_ms(*end));
}

ToolResult update_layout(ToolContext& context, const json::Value& input) {
  auto& scenes = context.project.scenes;
  auto id = read_id(input, "`id` is required");
  if (!id) return std::unexpected(std::move(id.error()));
  auto& layouts = scenes.front().layouts;
  const auto found = std::ranges::find(layouts, *id, &project::Layout::id);
  if (found == layouts.end()) return std::unexpected("no camera layout " + *id);
  auto range = read_update_range(scenes.front(), input, found->source_start_ms, found->source_end_ms);
  if (!range) return std::unexpected(std::move(range.error()));
  if (*range) {
    const auto spans = layout_spans(scenes);
    if (auto ok =
            check_new_item_range(scenes, spans, "camera layout", (*range)->start_ms, (*range)->end_ms, *id);
        !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  auto type = read_layout_type(input);
  if (!type) return std::unexpected(std::move(type.error()));

  auto& layout = *found;
  if (*range) {
    layout.source_start_ms = (*range)->start_ms;
    layout.source_end_ms = (*range)->end_ms;
  }
  if (*type) layout.type = **type;
  if (const auto* disabled = input.get("disabled"); disabled && disabled->is_bool()) {
    layout.is_disabled = disabled->as_bool();
  }
  return ToolOutcome::changed(json::Object{{"ok", true}}, "Changed a camera layout");
}

}  // namespace cw::agent::items
