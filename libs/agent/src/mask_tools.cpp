// add_mask and update_mask: blur or highlight areas over a timeline range,
// stored in recording time so they move with the recording.
#include <algorithm>
#include <utility>

#include "cw/project/ids.hpp"
#include "item_tools.hpp"

namespace cw::agent::items {

// Range, kind and areas are checked in turn before the mask is built, so a refusal leaves the
// scene's masks untouched.
ToolResult add_mask(ToolContext& context, const json::Value& input) {
  auto& scenes = context.project.scenes;
  auto range = read_new_item_range(scenes, input, mask_spans(scenes), "mask");
  if (!range) return std::unexpected(std::move(range.error()));
  auto kind = read_mask_kind(input);
  if (!kind) return std::unexpected(std::move(kind.error()));
  auto areas = read_areas(input, context.recording_width, context.recording_height);
  if (!areas) return std::unexpected(std::move(areas.error()));
  // Areas left out and an empty list are refused alike, so an added mask starts with at least one
  // area.
  if (!*areas || (*areas)->empty()) return std::unexpected(std::string("`areas` needs at least one area"));
  // A missing kind falls back to a blur of sensitive data.
  const std::string type = kind->value_or("sensitive-data");
  auto mask = project::new_mask(range->source.start_ms, range->source.end_ms, type, std::move(**areas));
  const std::string id = mask.id;
  scenes.front().masks.push_back(std::move(mask));
  // Only "highlight" is named as such; whatever other type was read is reported as a blur.
  return ToolOutcome::changed(json::Object{{"id", id}},
                              std::string(type == "highlight" ? "Highlight" : "Blur") + " " +
                                  format_time_ms(range->asked.start_ms) + " – " +
                                  format_time_ms(range->asked.end_ms));
}

// Every argument is read before the mask changes, so a bad `blur` or `dim`
// leaves it as it was.
ToolResult update_mask(ToolContext& context, const json::Value& input) {
  // The mask is looked up in the first scene, so the project must hold at least one scene before
  // this is called.
  auto& scenes = context.project.scenes;
  auto id = read_id(input, "`id` is required");
  if (!id) return std::unexpected(std::move(id.error()));
  auto& masks = scenes.front().masks;
  const auto found = std::ranges::find(masks, *id, &project::Mask::id);
  if (found == masks.end()) return std::unexpected("no mask " + *id);
  auto range = read_moved_item_range(scenes, input, mask_spans(scenes), "mask", *id, found->source_start_ms,
                                     found->source_end_ms);
  if (!range) return std::unexpected(std::move(range.error()));
  auto kind = read_mask_kind(input);
  if (!kind) return std::unexpected(std::move(kind.error()));
  auto areas = read_areas(input, context.recording_width, context.recording_height);
  if (!areas) return std::unexpected(std::move(areas.error()));
  auto blur = arg_number(input, "blur");
  if (!blur) return std::unexpected(std::move(blur.error()));
  auto dim = arg_number(input, "dim");
  if (!dim) return std::unexpected(std::move(dim.error()));

  // From here on nothing can fail. Each argument left out keeps the mask's present value, which is
  // why every change below sits behind its own check.
  auto& mask = *found;
  if (*range) {
    mask.source_start_ms = (*range)->start_ms;
    mask.source_end_ms = (*range)->end_ms;
  }
  if (*kind) mask.type = **kind;
  // An empty list does not clear the areas: the mask keeps the ones it has.
  if (*areas && !(*areas)->empty()) mask.bounds = std::move(**areas);
  // Out-of-range numbers are pulled in, not refused: a blur of 2 becomes 4 and 250 becomes 100.
  if (*blur) mask.blur = std::clamp(**blur, 4.0, 100.0);
  // Opacity is a fraction, so a `dim` of 1.7 is stored as 1.
  if (*dim) mask.highlight_mask_opacity = std::clamp(**dim, 0.0, 1.0);
  if (const auto* disabled = input.get("disabled"); disabled && disabled->is_bool()) {
    mask.is_disabled = disabled->as_bool();
  }
  return ToolOutcome::changed(json::Object{{"ok", true}}, "Changed a mask");
}

}  // namespace cw::agent::items
