// Readers of the assistant's tool arguments, and the checks of the time
// ranges its tools ask for. The model writes the input: no reader trusts a
// JSON type, each gives the one-line error text the model sees, and none
// changes anything.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/geometry.hpp"
#include "cw/project/scene.hpp"

namespace cw::agent {

template <typename T>
using ArgResult = std::expected<T, std::string>;

// An optional number: absent when the input is no object, the key is missing
// or null; "`key` must be a number" for anything but a finite JSON number.
ArgResult<std::optional<double>> arg_number(const json::Value& input, std::string_view key);
// As arg_number, with absent and null an error too.
ArgResult<double> arg_required_number(const json::Value& input, std::string_view key);
// A "#rrggbb" colour, lower-cased; anything but a text is ignored.
ArgResult<std::optional<std::string>> arg_color(const json::Value& input, std::string_view key);
// One of `allowed`, compared exactly; anything but a text is ignored.
ArgResult<std::optional<std::string>> arg_choice(const json::Value& input, std::string_view key,
                                                 std::span<const std::string_view> allowed);
// `type`: one of the camera layout types.
ArgResult<std::optional<std::string>> read_layout_type(const json::Value& input);
// `kind`: "blur" reads as the stored type "sensitive-data", "highlight" as itself.
ArgResult<std::optional<std::string>> read_mask_kind(const json::Value& input);
// A zoom's `target`: `x` then `y`, each clamped to 0..1.
ArgResult<project::Point> read_target_point(const json::Value& target);

// A mask area in whole recording pixels.
using AreaRect = project::Rect;

struct TimeRange {
  double start_ms = 0;
  double end_ms = 0;
  friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

// One element of a mask tool's `areas` (fractions of a W × H recording).
ArgResult<AreaRect> next_area_rect(const json::Value& element, double width, double height);
// One element of cut's `ranges`, unchecked beyond being two numbers.
ArgResult<TimeRange> next_cut_range(const json::Value& element);
// One requested frame time (timeline ms) as a source time.
ArgResult<double> next_frame_source_time(const json::Value& element,
                                         std::span<const engine::ClipSegment> segments, double length_ms);

// Reads every element of `list` with `step`; the first error drops what was
// read, so a tool never acts on half a list.
template <typename Step>
auto read_list(const json::Array& list, Step&& step)
    -> ArgResult<std::vector<typename decltype(step(list.front()))::value_type>> {
  std::vector<typename decltype(step(list.front()))::value_type> out;
  out.reserve(list.size());
  for (const auto& element : list) {
    auto v = step(element);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

// The m:ss.d time text of every assistant message (65432 gives "1:05.4");
// a time past project::longest_time_ms is "more than 16666:40.0".
std::string format_time_ms(double ms);
// A number written as the tools write it: shortest form, no ".0" (2, 1.5).
std::string format_number(double v);
// Milliseconds rounded half away from zero, as a float (null when not finite).
json::Value rounded_ms(double ms);

// An existing zoom, mask or camera layout, for the overlap test.
struct ItemSpan {
  std::string id;
  double start_ms = 0;  // source
  double end_ms = 0;
};

// A timeline range as the source range under it.
ArgResult<TimeRange> check_timeline_range(std::span<const engine::ClipSegment> segments, double start_ms,
                                          double end_ms);
// At least 500 ms and no overlap with another of `spans` (but `skip_id`);
// `kind` names the item in the message ("zoom", "mask", "camera layout").
ArgResult<void> check_new_item_range(const std::vector<project::Scene>& scenes,
                                     std::span<const ItemSpan> spans, std::string_view kind, double start_ms,
                                     double end_ms, std::optional<std::string_view> skip_id = std::nullopt);
// Where a source range shows on the timeline; none when it lies wholly in cuts.
std::optional<TimeRange> timeline_span_of_source(std::span<const engine::ClipSegment> segments,
                                                 double source_start_ms, double source_end_ms);

// The spans of the first scene's items, in stored order (a scene is required).
std::vector<ItemSpan> zoom_spans(const std::vector<project::Scene>& scenes);
std::vector<ItemSpan> mask_spans(const std::vector<project::Scene>& scenes);
std::vector<ItemSpan> layout_spans(const std::vector<project::Scene>& scenes);

}  // namespace cw::agent
