// cut and set_speed: the clips of the first scene, edited in timeline time.
// The new slice list is built aside and stored only when the tool succeeds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cw/agent/tool_args.hpp"
#include "cw/agent/tools.hpp"
#include "cw/engine/slices.hpp"
#include "cw/engine/timeline.hpp"

namespace cw::agent {
namespace {

// Seconds with one decimal, an exact tie going to the even digit.
std::string tenths_text(double seconds) {
  // snprintf cuts a longer text short rather than writing past the buffer.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1f", seconds);
  return buf;
}

}  // namespace

// The ranges come in timeline milliseconds, while cut_source_ranges takes a list of source spans
// per slice. A range that crosses several clips therefore adds one entry to each of them, and all
// ranges are measured on the timeline as it was before the first cut.
ToolResult cut_ranges(std::vector<project::Scene>& scenes, std::span<const TimeRange> ranges) {
  if (scenes.empty()) return std::unexpected(std::string("the project has no scene"));
  auto& slices = scenes.front().slices;
  const auto segments = engine::build_timeline_segments(slices);
  const double length = engine::timeline_length_ms(segments);
  std::vector<std::vector<engine::SourceCut>> cuts(slices.size());
  bool hit = false;
  for (const auto& range : ranges) {
    // A range wholly past the end shrinks to nothing at `length` and so hits no clip; one that
    // reaches past the end is shortened.
    const double a = std::clamp(range.start_ms, 0.0, length);
    const double b = std::clamp(range.end_ms, 0.0, length);
    for (const auto& seg : segments) {
      const double lo = std::max(a, seg.timeline_start_ms);
      const double hi = std::min(b, seg.timeline_end_ms);
      // Written as a negation so that a NaN edge is skipped together with empty and reversed
      // ranges.
      if (!(hi > lo)) continue;
      hit = true;
      auto& list = cuts[seg.slice_index];
      // A still shows one source moment for its whole time on screen, so its entry has equal ends,
      // however much of it the range covers.
      if (seg.is_still) {
        list.push_back({seg.source_start_ms, seg.source_start_ms});
      } else {
        // Dividing by time_scale turns timeline distance into source distance. With scale 0.5, a
        // clip from timeline 10000 and source 4000 cut at 11000 to 12000 gives source 6000 to
        // 8000.
        list.push_back({seg.source_start_ms + (lo - seg.timeline_start_ms) / seg.time_scale,
                        seg.source_start_ms + (hi - seg.timeline_start_ms) / seg.time_scale});
      }
    }
  }
  if (!hit) {
    return std::unexpected("nothing to cut: the ranges are outside the video (0:00.0 – " +
                           format_time_ms(length) + ")");
  }
  auto cut = engine::cut_source_ranges(slices, cuts);
  if (cut.empty()) return std::unexpected(std::string("that would remove the whole video"));
  slices = std::move(cut);
  // The removed time is the difference of two measured timelines, so overlapping ranges are not
  // counted twice.
  const double new_length = engine::timeline_length_ms(engine::build_timeline_segments(slices));
  std::string summary = ranges.size() == 1 ? "Cut " + format_time_ms(ranges[0].start_ms) + " – " +
                                                 format_time_ms(ranges[0].end_ms)
                                           : "Cut " + std::to_string(ranges.size()) + " parts (" +
                                                 tenths_text((length - new_length) / 1000) + " s)";
  json::Object result{{"removedMs", rounded_ms(length - new_length)}, {"durationMs", rounded_ms(new_length)}};
  return ToolOutcome::changed(result, std::move(summary));
}

ToolResult set_range_speed(std::vector<project::Scene>& scenes, double start_ms, double end_ms,
                           double speed) {
  // Without a scene the length is 0, both edges clamp to 0 and the check below returns before
  // front() is called.
  const double length =
      scenes.empty() ? 0 : engine::timeline_length_ms(engine::build_timeline_segments(scenes.front().slices));
  const double start = std::clamp(start_ms, 0.0, length);
  const double end = std::clamp(end_ms, 0.0, length);
  if (!(end - start >= 1)) {
    return std::unexpected("the range is empty or outside the video (" + format_time_ms(length) + " long)");
  }
  const double clamped = std::clamp(speed, 0.25, 16.0);
  // Both edges of the range become clip borders, so the speed can be set on whole clips.
  auto slices = engine::split_slice_at(scenes.front().slices, end);
  slices = engine::split_slice_at(slices, start);
  // Built once, before the loop: every speed change moves the clips after it, and a rebuilt
  // timeline would no longer match `start` and `end`. The indices hold as long as set_slice_speed
  // keeps the number and order of slices.
  const auto segments = engine::build_timeline_segments(slices);
  std::size_t sped = 0;
  for (const auto& seg : segments) {
    // One millisecond of slack: for 2000 to 5000, a clip from 1999.4 to 5000.6 still counts as
    // inside.
    if (seg.timeline_start_ms >= start - 1 && seg.timeline_end_ms <= end + 1) {
      slices = engine::set_slice_speed(slices, seg.slice_index, clamped);
      ++sped;
    }
  }
  const std::string where = format_time_ms(start) + " – " + format_time_ms(end);
  // Reporting a change where nothing was sped up would tell the model an
  // edit happened that did not.
  if (sped == 0) {
    return std::unexpected("nothing to speed up in " + where + " (no whole clip lies inside it)");
  }
  scenes.front().slices = std::move(slices);
  const double new_length =
      engine::timeline_length_ms(engine::build_timeline_segments(scenes.front().slices));
  return ToolOutcome::changed(json::Object{{"durationMs", rounded_ms(new_length)}},
                              "Speed " + format_number(clamped) + "× for " + where);
}

}  // namespace cw::agent
