#include "item_tools.hpp"

#include <utility>

#include "cw/engine/timeline.hpp"

namespace cw::agent {

namespace items {

ArgResult<std::optional<TimeRange>> read_update_range(const project::Scene& scene, const json::Value& input,
                                                      double source_start_ms, double source_end_ms) {
  auto start = arg_number(input, "start_ms");
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = arg_number(input, "end_ms");
  if (!end) return std::unexpected(std::move(end.error()));
  if (!*start && !*end) return std::optional<TimeRange>();
  const auto segments = engine::build_timeline_segments(scene.slices);
  // An item wholly in cuts has no place now: it starts again from 0.
  const auto current =
      timeline_span_of_source(segments, source_start_ms, source_end_ms).value_or(TimeRange{});
  auto range =
      check_timeline_range(segments, start->value_or(current.start_ms), end->value_or(current.end_ms));
  if (!range) return std::unexpected(std::move(range.error()));
  return std::optional<TimeRange>(*range);
}

ArgResult<std::optional<std::vector<project::Rect>>> read_areas(const json::Value& input, double width,
                                                                double height) {
  const auto* areas = input.get("areas");
  if (!areas || !areas->is_array()) return std::optional<std::vector<project::Rect>>();
  auto rects = read_list(areas->as_array(),
                         [&](const json::Value& element) { return next_area_rect(element, width, height); });
  if (!rects) return std::unexpected(std::move(rects.error()));
  return std::optional<std::vector<project::Rect>>(std::move(*rects));
}

std::string not_on_timeline_text(double timeline_ms) {
  return format_time_ms(timeline_ms) + " is not on the timeline";
}

ArgResult<std::string> read_id(const json::Value& input, std::string_view missing) {
  const auto* id = input.get("id");
  if (!id || !id->is_string()) return std::unexpected(std::string(missing));
  return id->as_string();
}

}  // namespace items

std::optional<ToolResult> run_item_tool(ToolContext& context, std::string_view name,
                                        const json::Value& input) {
  using Tool = ToolResult (*)(ToolContext&, const json::Value&);
  static constexpr std::pair<std::string_view, Tool> tools[] = {
      {"add_mask", items::add_mask},
      {"update_mask", items::update_mask},
      {"add_layout", items::add_layout},
      {"update_layout", items::update_layout},
  };
  for (const auto& [tool_name, tool] : tools) {
    if (tool_name == name) return tool(context, input);
  }
  return std::nullopt;
}

}  // namespace cw::agent
