// add_layout and update_layout: camera arrangements over a timeline range,
// stored in recording time.
#include <algorithm>
#include <utility>

#include "cw/project/ids.hpp"
#include "item_tools.hpp"

namespace cw::agent::items {

// Everything that can be refused is read before `push_back`, so a bad range or type leaves the
// scene's list as it was. The range comes back in two clocks: `source` is what gets stored,
// `asked` is what the summary shows.
ToolResult add_layout(ToolContext& context, const json::Value& input) {
  auto& scenes = context.project.scenes;
  auto range = read_new_item_range(scenes, input, layout_spans(scenes), "camera layout");
  if (!range) return std::unexpected(std::move(range.error()));
  auto type = read_layout_type(input);
  if (!type) return std::unexpected(std::move(type.error()));
  // Two layers: the outer value holds a read error, the inner one is empty when no type was given.
  // Only adding insists on a type.
  if (!*type) return std::unexpected(std::string("`type` is required"));
  auto layout = project::new_layout(range->source.start_ms, range->source.end_ms, **type);
  // Copied out first, because the layout is moved into the list before the answer is built.
  const std::string id = layout.id;
  scenes.front().layouts.push_back(std::move(layout));
  return ToolOutcome::changed(json::Object{{"id", id}}, "Layout " + **type + " " +
                                                            format_time_ms(range->asked.start_ms) + " – " +
                                                            format_time_ms(range->asked.end_ms));
}

ToolResult update_layout(ToolContext& context, const json::Value& input) {
  auto& scenes = context.project.scenes;
  auto id = read_id(input, "`id` is required");
  if (!id) return std::unexpected(std::move(id.error()));
  auto& layouts = scenes.front().layouts;
  // The iterator stays valid to the end, since nothing below adds or removes a layout.
  const auto found = std::ranges::find(layouts, *id, &project::Layout::id);
  if (found == layouts.end()) return std::unexpected("no camera layout " + *id);
  auto range = read_moved_item_range(scenes, input, layout_spans(scenes), "camera layout", *id,
                                     found->source_start_ms, found->source_end_ms);
  if (!range) return std::unexpected(std::move(range.error()));
  auto type = read_layout_type(input);
  if (!type) return std::unexpected(std::move(type.error()));

  auto& layout = *found;
  // An empty inner range means the layout keeps its place; both ends change together or not at
  // all.
  if (*range) {
    layout.source_start_ms = (*range)->start_ms;
    layout.source_end_ms = (*range)->end_ms;
  }
  if (*type) layout.type = **type;
  // A `disabled` that is not a boolean is ignored, not refused.
  if (const auto* disabled = input.get("disabled"); disabled && disabled->is_bool()) {
    layout.is_disabled = disabled->as_bool();
  }
  return ToolOutcome::changed(json::Object{{"ok", true}}, "Changed a camera layout");
}

}  // namespace cw::agent::items
