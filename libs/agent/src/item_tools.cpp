/*
 * Reads and checks the arguments that the item tools have in common, and runs the tool that a call
 * names. A call enters through run_item_tool, which looks the name up in a table. The range
 * readers take timeline times, build the segments from the first scene's slices and give back a
 * range in recording time, or an error text. The music helpers work as a pair: one gives the parts
 * as they play, the other writes a changed list back. The first scene is taken with front(), so
 * the list of scenes must not be empty.
 */
#include "item_tools.hpp"

#include <utility>

#include "cw/engine/lanes.hpp"
#include "cw/engine/timeline.hpp"

namespace cw::agent {

namespace items {

// The side that is not given is filled from the item's present place on the timeline. For an item
// now at 2000 to 5000 ms, an input with just `end_ms` 6000 is checked as 2000 to 6000.
ArgResult<std::optional<TimeRange>> read_update_range(const project::Scene& scene, const json::Value& input,
                                                      double source_start_ms, double source_end_ms) {
  auto start = arg_number(input, "start_ms");
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = arg_number(input, "end_ms");
  if (!end) return std::unexpected(std::move(end.error()));
  // No range is a success, not an error: the caller then leaves the item where it is.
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

ArgResult<NewItemRange> read_new_item_range(const std::vector<project::Scene>& scenes,
                                            const json::Value& input, std::span<const ItemSpan> spans,
                                            std::string_view kind) {
  auto start = arg_required_number(input, "start_ms");
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = arg_required_number(input, "end_ms");
  if (!end) return std::unexpected(std::move(end.error()));
  const auto segments = engine::build_timeline_segments(scenes.front().slices);
  auto range = check_timeline_range(segments, *start, *end);
  if (!range) return std::unexpected(std::move(range.error()));
  if (auto ok = check_new_item_range(scenes, spans, kind, range->start_ms, range->end_ms); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  // `asked` keeps the input numbers as they came, while `source` holds the checked range in
  // recording time; the two differ once something before the item is cut.
  return NewItemRange{{*start, *end}, *range};
}

ArgResult<std::optional<TimeRange>> read_moved_item_range(const std::vector<project::Scene>& scenes,
                                                          const json::Value& input,
                                                          std::span<const ItemSpan> spans,
                                                          std::string_view kind, const std::string& id,
                                                          double source_start_ms, double source_end_ms) {
  auto range = read_update_range(scenes.front(), input, source_start_ms, source_end_ms);
  // An error and "no new range" both go back as they are, so an update that does not move the item
  // skips the check against its neighbours.
  if (!range || !*range) return range;
  if (auto ok = check_new_item_range(scenes, spans, kind, (*range)->start_ms, (*range)->end_ms, id); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return range;
}

ArgResult<std::optional<std::vector<project::Rect>>> read_areas(const json::Value& input, double width,
                                                                double height) {
  const auto* areas = input.get("areas");
  // A value of another type counts as absent, but a bad element inside a list fails the whole
  // call.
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

ArgResult<project::SceneLists> read_scene_lists(const project::Scene& scene, unsigned which) {
  auto lists = scene.read_lists(which);
  if (!lists) return std::unexpected(lists.error().to_string());
  return std::move(*lists);
}

std::vector<project::MusicClip> playing_music(const project::Project& project,
                                              const project::SceneLists& lists) {
  const engine::Timeline timeline(project.scenes.front().slices);
  return engine::music_clips(lists, project.config.audio, timeline);
}

// Writes with UnreadableList::Replace, so a stored music list that does not read is overwritten
// here; read_scene_lists is the step that refuses such a list beforehand.
void store_music(project::Project& project, std::vector<project::MusicClip> parts) {
  auto& scene = project.scenes.front();
  if (parts.empty()) {
    // The file name has to go together with the list: playing_music also reads config.audio, and a
    // name left there would bring the implicit music back.
    project.config.audio.background_audio_file_name.reset();
    (void)scene.set_music_clips(std::nullopt, project::UnreadableList::Replace);
    return;
  }
  (void)scene.set_music_clips(std::move(parts), project::UnreadableList::Replace);
}

}  // namespace items

// An empty result means that the name is not in the table, which keeps an unknown tool apart from
// a tool that ran and failed.
std::optional<ToolResult> run_item_tool(ToolContext& context, std::string_view name,
                                        const json::Value& input) {
  using Tool = ToolResult (*)(ToolContext&, const json::Value&);
  // The names are matched exactly, including case. A new item tool needs its entry here to be
  // reachable through this function.
  static constexpr std::pair<std::string_view, Tool> tools[] = {
      {"add_mask", items::add_mask},         {"update_mask", items::update_mask},
      {"add_layout", items::add_layout},     {"update_layout", items::update_layout},
      {"remove", items::remove_items},       {"set_audio_detached", items::set_audio_detached},
      {"update_audio", items::update_audio}, {"set_music", items::set_music},
      {"add_music", items::add_music},       {"add_narration", items::add_narration},
      {"update_narration", items::update_narration},
  };
  for (const auto& [tool_name, tool] : tools) {
    if (tool_name == name) return tool(context, input);
  }
  return std::nullopt;
}

}  // namespace cw::agent
