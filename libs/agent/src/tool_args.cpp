/*
 * Reads and checks the arguments of tool calls: numbers, colours, choices, points, areas and time
 * ranges. Failures come back as text in the error side of ArgResult. The optional readers return
 * an empty optional for a missing key, while the required ones treat it as an error. Two time
 * scales meet here, the timeline as it plays and the source recording, and the clip segments are
 * used to go from one to the other. The overlap check for new items compares source times and uses
 * the timeline for its message.
 */
#include "cw/agent/tool_args.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cw/agent/tool_values.hpp"
#include "cw/project/checks.hpp"

namespace cw::agent {
namespace {

std::string must_be_number(std::string_view key) {
  return "`" + std::string(key) + "` must be a number";
}

// The value under `key`, when the input is an object holding it.
const json::Value* lookup(const json::Value& input, std::string_view key) {
  return input.is_object() ? input.as_object().find(key) : nullptr;
}

// Infinity and NaN are refused like text, so the arithmetic in the readers below starts from
// finite values.
std::optional<double> finite_number(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.as_number();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

double clamp01(double v) {
  return std::min(1.0, std::max(0.0, v));
}

// lo below lo, hi above hi, else v: the low bound wins when they cross.
double clamp_low_first(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

std::vector<ItemSpan> spans_of(const auto& items) {
  std::vector<ItemSpan> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back({item.id, item.source_start_ms, item.source_end_ms});
  return out;
}

}  // namespace

ArgResult<std::optional<double>> arg_number(const json::Value& input, std::string_view key) {
  const json::Value* v = lookup(input, key);
  // A null counts as not given, but a text such as "5" is an error: numbers are not parsed out of
  // strings.
  if (v == nullptr || v->is_null()) return std::optional<double>();
  if (auto d = finite_number(*v)) return d;
  return std::unexpected(must_be_number(key));
}

ArgResult<double> arg_required_number(const json::Value& input, std::string_view key) {
  const json::Value* v = lookup(input, key);
  if (v != nullptr) {
    if (auto d = finite_number(*v)) return *d;
  }
  return std::unexpected(must_be_number(key));
}

ArgResult<std::optional<std::string>> arg_color(const json::Value& input, std::string_view key) {
  const json::Value* v = lookup(input, key);
  if (v == nullptr || !v->is_string()) return std::optional<std::string>();
  const std::string& s = v->as_string();
  bool ok = s.size() == 7 && s[0] == '#';
  for (std::size_t i = 1; ok && i < s.size(); ++i) {
    const char c = s[i];
    ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  if (!ok) return std::unexpected("`" + std::string(key) + "` must be #rrggbb, not " + s);
  // Returned colours are lower case whatever the caller wrote: "#A1B2C3" becomes "#a1b2c3".
  std::string lower = s;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::optional<std::string>(std::move(lower));
}

ArgResult<std::optional<std::string>> arg_choice(const json::Value& input, std::string_view key,
                                                 std::span<const std::string_view> allowed) {
  const json::Value* v = lookup(input, key);
  if (v == nullptr || !v->is_string()) return std::optional<std::string>();
  const std::string& s = v->as_string();
  // The comparison is exact, so "Left" does not match "left"; the error then lists the allowed
  // values.
  for (auto a : allowed) {
    if (a == s) return std::optional<std::string>(std::string(a));
  }
  std::string list;
  for (auto a : allowed) {
    if (!list.empty()) list += ", ";
    list += a;
  }
  return std::unexpected("unknown " + std::string(key) + " " + s + " (" + list + ")");
}

ArgResult<std::optional<std::string>> read_layout_type(const json::Value& input) {
  const json::Value* v = lookup(input, "type");
  if (v == nullptr || !v->is_string()) return std::optional<std::string>();
  for (const auto& t : layout_type_values()) {
    if (t.is_string() && t.as_string() == v->as_string()) return std::optional<std::string>(t.as_string());
  }
  return std::unexpected("unknown layout " + v->as_string());
}

ArgResult<std::optional<std::string>> read_mask_kind(const json::Value& input) {
  const json::Value* v = lookup(input, "kind");
  if (v == nullptr || !v->is_string()) return std::optional<std::string>();
  // The outside name and the returned one differ for this kind: a call says "blur", the result is
  // "sensitive-data".
  if (v->as_string() == "blur") return std::optional<std::string>("sensitive-data");
  if (v->as_string() == "highlight") return std::optional<std::string>("highlight");
  return std::unexpected("unknown mask kind " + v->as_string() + " (blur or highlight)");
}

ArgResult<project::Point> read_target_point(const json::Value& target) {
  auto x = arg_required_number(target, "x");
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = arg_required_number(target, "y");
  if (!y) return std::unexpected(std::move(y.error()));
  return project::Point{clamp01(*x), clamp01(*y)};
}

ArgResult<AreaRect> next_area_rect(const json::Value& element, double width, double height) {
  auto x = arg_required_number(element, "x");
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = arg_required_number(element, "y");
  if (!y) return std::unexpected(std::move(y.error()));
  auto w = arg_required_number(element, "width");
  if (!w) return std::unexpected(std::move(w.error()));
  auto h = arg_required_number(element, "height");
  if (!h) return std::unexpected(std::move(h.error()));
  // A corner past 0.99 leaves less than the smallest area; it moves back so
  // every area keeps at least 0.01 of the frame inside it.
  const double cx = std::min(0.99, clamp01(*x));
  const double cy = std::min(0.99, clamp01(*y));
  // Fractions become whole pixels here. In a frame 1000 wide, an x of 0.995 is held at 0.99 and
  // gives left 990; a width of 0.5 is cut to the remaining 0.01 and gives 10.
  const double left = std::round(cx * width);
  const double top = std::round(cy * height);
  // The outer max matters in tiny frames: 0.01 of 30 pixels rounds to 0, and the area still gets
  // 1.
  const double pw = std::max(1.0, std::round(clamp_low_first(*w, 0.01, 1 - cx) * width));
  const double ph = std::max(1.0, std::round(clamp_low_first(*h, 0.01, 1 - cy) * height));
  return AreaRect{left, top, pw, ph};
}

ArgResult<TimeRange> next_cut_range(const json::Value& element) {
  auto start = arg_required_number(element, "start_ms");
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = arg_required_number(element, "end_ms");
  if (!end) return std::unexpected(std::move(end.error()));
  return TimeRange{*start, *end};
}

ArgResult<double> next_frame_source_time(const json::Value& element,
                                         std::span<const engine::ClipSegment> segments, double length_ms) {
  const auto t = finite_number(element);
  if (!t) return std::unexpected(std::string("each time must be a number"));
  // Times stop 1 ms before the end of the video: 12000 in a video of 10000 becomes 9999, and a
  // video shorter than 1 ms gives 0.
  const double clamped = std::min(std::max(length_ms - 1, 0.0), std::max(0.0, *t));
  if (auto s = engine::timeline_to_source(segments, clamped)) return *s;
  return std::unexpected(format_time_ms(*t) + " is outside the video");
}

std::string format_time_ms(double ms) {
  // Past the longest time the program takes a time is written as that:
  // its digits would mean nothing.
  if (ms > project::longest_time_ms) return "more than " + format_time_ms(project::longest_time_ms);
  // Rounding to tenths comes before the split into minutes. 59960 ms is 599.6 tenths, rounded to
  // 600, so it prints as 1:00.0; rounding the seconds afterwards would print 0:60.0.
  const double tenths = std::round(std::max(ms, 0.0) / 1000 * 10);
  const double s = tenths / 10;
  const double q = std::floor(s / 60);
  // Converting NaN to an integer is undefined, so it is caught first; such a time prints as
  // 0:00.0.
  const std::uint64_t minutes = std::isnan(q) ? 0 : static_cast<std::uint64_t>(q);
  double seconds = std::fmod(s, 60);
  if (!std::isfinite(seconds)) seconds = 0;
  char buf[64];
  const int n =
      std::snprintf(buf, sizeof buf, "%llu:%04.1f", static_cast<unsigned long long>(minutes), seconds);
  return std::string(buf, static_cast<std::size_t>(std::max(n, 0)));
}

std::string format_number(double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

json::Value rounded_ms(double ms) {
  // + 0.0 turns a rounded -0 into 0.
  return json::Value(std::round(ms) + 0.0);
}

ArgResult<TimeRange> check_timeline_range(std::span<const engine::ClipSegment> segments, double start_ms,
                                          double end_ms) {
  const double length = engine::timeline_length_ms(segments);
  // Times outside the video are pulled to its ends first, so a range that runs past the end is
  // shortened, and one wholly beyond it shrinks to nothing and fails below.
  const double a = std::min(length, std::max(0.0, start_ms));
  const double b = std::min(length, std::max(0.0, end_ms));
  if (!(b - a >= 1)) {
    return std::unexpected("the range " + format_time_ms(a) + "–" + format_time_ms(b) +
                           " is empty or outside the video (" + format_time_ms(length) + " long)");
  }
  const auto source_start = engine::timeline_to_source(segments, a);
  if (!source_start) return std::unexpected(std::string("start is outside the video"));
  // The end is looked up half a millisecond early because at a cut the end itself may belong to
  // the next clip. With source clips 0–5000 and 8000–10000 at normal speed, an end of 5000 is read
  // at 4999.5 and comes back as 5000, not 8000.
  const auto raw_end = engine::timeline_to_source(segments, std::max(b - 0.5, a));
  if (!raw_end) return std::unexpected(std::string("end is outside the video"));
  // The second bound keeps the source range at least 1 ms long and its end after its start, even
  // where the clips are out of source order.
  return TimeRange{*source_start, std::max(*raw_end + 0.5, *source_start + 1)};
}

std::optional<TimeRange> timeline_span_of_source(std::span<const engine::ClipSegment> segments,
                                                 double source_start_ms, double source_end_ms) {
  std::optional<TimeRange> out;
  for (const auto& seg : segments) {
    const double lo = std::max(source_start_ms, seg.source_start_ms);
    const double hi = std::min(source_end_ms, seg.source_end_ms);
    if (!(hi > lo)) continue;
    // time_scale is timeline time per source time. A clip of source 2000–6000 with scale 0.5,
    // starting at 1000 on the timeline, shows source 3000–5000 at 1500–2500.
    const double from = (lo - seg.source_start_ms) * seg.time_scale + seg.timeline_start_ms;
    const double to = (hi - seg.source_start_ms) * seg.time_scale + seg.timeline_start_ms;
    if (!out) {
      out = TimeRange{from, to};
    } else {
      // Pieces in several clips are joined into one span from the earliest start to the latest
      // end, including whatever plays between them.
      out->start_ms = std::min(out->start_ms, from);
      out->end_ms = std::max(out->end_ms, to);
    }
  }
  return out;
}

ArgResult<void> check_new_item_range(const std::vector<project::Scene>& scenes,
                                     std::span<const ItemSpan> spans, std::string_view kind, double start_ms,
                                     double end_ms, std::optional<std::string_view> skip_id) {
  // Negating the comparison also refuses a NaN time, for which the comparison is false.
  if (!(end_ms - start_ms >= 500)) {
    return std::unexpected("a " + std::string(kind) + " must be at least 0.5 s long");
  }
  for (const auto& span : spans) {
    // Lets an item that is being changed be checked against the others without clashing with its
    // own old range.
    if (skip_id && span.id == *skip_id) continue;
    // Touching is allowed: an item ending at 3000 and another starting at 3000 do not overlap.
    if (!(span.end_ms > start_ms && end_ms > span.start_ms)) continue;
    // The spans are in source time, so the clash is converted to the timeline for the message; the
    // segments are built just for that, after a clash is found.
    const auto segments = scenes.empty() ? std::vector<engine::ClipSegment>()
                                         : engine::build_timeline_segments(scenes.front().slices);
    std::string where;
    if (auto shown = timeline_span_of_source(segments, span.start_ms, span.end_ms)) {
      where = " (" + format_time_ms(shown->start_ms) + " – " + format_time_ms(shown->end_ms) + ")";
    }
    return std::unexpected("this overlaps " + std::string(kind) + " " + span.id + where + "; " +
                           std::string(kind) + "s cannot overlap, so change or remove that one first");
  }
  return {};
}

// front() needs at least one scene. check_new_item_range accepts an empty scene list, but the
// three span functions do not.
std::vector<ItemSpan> zoom_spans(const std::vector<project::Scene>& scenes) {
  return spans_of(scenes.front().zooms);
}

std::vector<ItemSpan> mask_spans(const std::vector<project::Scene>& scenes) {
  return spans_of(scenes.front().masks);
}

std::vector<ItemSpan> layout_spans(const std::vector<project::Scene>& scenes) {
  return spans_of(scenes.front().layouts);
}

}  // namespace cw::agent
