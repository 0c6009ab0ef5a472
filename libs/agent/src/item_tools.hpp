// What the item tools (masks, camera layouts, removal, audio, music) share.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/agent/tool_args.hpp"
#include "cw/agent/tools.hpp"
#include "cw/core/json.hpp"
#include "cw/project/geometry.hpp"
#include "cw/project/scene.hpp"

namespace cw::agent::items {

// A new source range from an update's `start_ms`/`end_ms`; none when neither
// is given. A missing end keeps the item's current end on the timeline.
ArgResult<std::optional<TimeRange>> read_update_range(const project::Scene& scene, const json::Value& input,
                                                      double source_start_ms, double source_end_ms);
// The recording range of a new zoom-like item from the required `start_ms`
// and `end_ms`: long enough and clear of `kind`'s other items (`spans`).
struct NewItemRange {
  TimeRange asked;   // timeline ms as given, for the summary
  TimeRange source;  // recording ms, as stored
};
ArgResult<NewItemRange> read_new_item_range(const std::vector<project::Scene>& scenes,
                                            const json::Value& input, std::span<const ItemSpan> spans,
                                            std::string_view kind);
// read_update_range for item `id`, checked in the same way.
ArgResult<std::optional<TimeRange>> read_moved_item_range(const std::vector<project::Scene>& scenes,
                                                          const json::Value& input,
                                                          std::span<const ItemSpan> spans,
                                                          std::string_view kind, const std::string& id,
                                                          double source_start_ms, double source_end_ms);
// `areas` as recording pixels; none when absent or not a list.
ArgResult<std::optional<std::vector<project::Rect>>> read_areas(const json::Value& input, double width,
                                                                double height);
// "<time> is not on the timeline".
std::string not_on_timeline_text(double timeline_ms);

// A required string `id`, or `missing` as the error.
ArgResult<std::string> read_id(const json::Value& input, std::string_view missing);

ToolResult add_mask(ToolContext& context, const json::Value& input);
ToolResult update_mask(ToolContext& context, const json::Value& input);
ToolResult add_layout(ToolContext& context, const json::Value& input);
ToolResult update_layout(ToolContext& context, const json::Value& input);
ToolResult remove_items(ToolContext& context, const json::Value& input);
ToolResult set_audio_detached(ToolContext& context, const json::Value& input);
ToolResult update_audio(ToolContext& context, const json::Value& input);
ToolResult set_music(ToolContext& context, const json::Value& input);
ToolResult add_music(ToolContext& context, const json::Value& input);
ToolResult add_narration(ToolContext& context, const json::Value& input);
ToolResult update_narration(ToolContext& context, const json::Value& input);

}  // namespace cw::agent::items

namespace cw::agent::items {

// The scene's lists named in `which`; a stored list that does not read fails
// with its display text, so no tool stores over it.
ArgResult<project::SceneLists> read_scene_lists(const project::Scene& scene, unsigned which);
// The music parts as they play: the stored ones, else the implicit "music".
std::vector<project::MusicClip> playing_music(const project::Project& project,
                                              const project::SceneLists& lists);
// Stores the music parts a tool changed; none left removes the music.
void store_music(project::Project& project, std::vector<project::MusicClip> parts);

}  // namespace cw::agent::items
