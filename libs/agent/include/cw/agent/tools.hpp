// Running the assistant's tool calls on the working copy of the project in
// its ToolContext. Every call comes through run_tool and answers an outcome
// or a one-line error for the model; a failing call changes nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/agent/tool_args.hpp"
#include "cw/agent/tool_context.hpp"
#include "cw/core/json.hpp"
#include "cw/engine/chapters.hpp"

namespace cw::agent {

// What a tool that did its work gives back.
struct ToolOutcome {
  std::string content;                            // compact JSON
  std::string summary;                            // one line for the panel
  std::vector<std::vector<std::uint8_t>> images;  // JPEG, after the content
  bool project_changed = false;
  bool lanes_packed = false;  // the tool packed the audio lanes after its change

  static ToolOutcome changed(const json::Value& result, std::string summary);
  static ToolOutcome unchanged(const json::Value& result, std::string summary);
};

using ToolResult = std::expected<ToolOutcome, std::string>;

// Runs one tool call. `input` is the call's JSON input (null when it had none).
// After a change the first scene's audio lanes are re-packed.
ToolResult run_tool(ToolContext& context, std::string_view name, const json::Value& input);

// The editor's services, or "not available here (no editor)".
std::expected<std::reference_wrapper<ToolHost>, std::string> require_host(const ToolContext& context);

// Executors run_tool hands calls to. The item and layer executors answer
// nothing for a name that is not theirs.
std::optional<ToolResult> run_item_tool(ToolContext& context, std::string_view name,
                                        const json::Value& input);
std::optional<ToolResult> run_layer_tool(ToolContext& context, std::string_view name,
                                         const json::Value& input);
ToolResult run_general_tool(ToolContext& context, std::string_view name, const json::Value& input);
ToolResult split_audio_item(ToolContext& context, std::string_view id, double at_ms);

// The chapter helpers the chapter, item and layer tools share.
// A chapter titled `title` at timeline time `start_ms`, with a fresh id.
std::expected<project::Chapter, std::string> check_chapter_start(const std::vector<project::Scene>& scenes,
                                                                 std::string title, double start_ms);
// Stores `chapters` as the first scene's and answers the chapter tools' result.
ToolResult store_chapters(std::vector<project::Scene>& scenes, std::vector<project::Chapter> chapters,
                          std::string summary);
// The first scene's chapters that lie on its timeline, sorted by time.
std::vector<engine::TimelineChapter> timeline_chapters(const std::vector<project::Scene>& scenes);

// The slice edits of cut and set_speed, on the first scene.
ToolResult cut_ranges(std::vector<project::Scene>& scenes, std::span<const TimeRange> ranges);
ToolResult set_range_speed(std::vector<project::Scene>& scenes, double start_ms, double end_ms, double speed);

}  // namespace cw::agent
