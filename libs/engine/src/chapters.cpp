/*
 * Places a scene's chapters on the timeline and writes them as lines of time and title, with
 * warnings where YouTube's chapter rules are not met. A chapter is tied either to a card slice or
 * to a source time; chapter_anchor_at makes such an anchor from a timeline time, and
 * chapters_on_timeline resolves it again. The text and range functions rely on the time order
 * which the latter establishes.
 */
#include "cw/engine/chapters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cw/core/float_order.hpp"
#include "cw/core/unicode.hpp"

namespace cw::engine {
namespace {

constexpr double one_hour_ms = 3'600'000;
constexpr double shortest_chapter_ms = 10'000;
constexpr std::size_t fewest_chapters = 3;

std::string chapter_time(double t_ms, double duration_ms) {
  const double seconds = std::floor(std::max(t_ms, 0.0) / 1000);
  std::uint64_t s = 0;
  if (!std::isnan(seconds))
    s = seconds < 18446744073709549568.0 ? static_cast<std::uint64_t>(seconds)
                                         : std::numeric_limits<std::uint64_t>::max();
  // The video's duration picks the form, not the time itself, so all lines of one list look alike:
  // 75 s gives 01:15, or 0:01:15 in a video of an hour or more.
  if (duration_ms >= one_hour_ms) return fmt::format("{}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
  return fmt::format("{:02}:{:02}", s / 60, s % 60);
}

}  // namespace

std::vector<TimelineChapter> chapters_on_timeline(const project::Scene& scene,
                                                  std::span<const ClipSegment> segments) {
  std::vector<TimelineChapter> out;
  for (project::Chapter& chapter : scene.chapters()) {
    std::optional<double> time;
    const auto& slices = scene.slices;
    const auto on_card =
        chapter.card
            ? std::find_if(slices.begin(), slices.end(),
                           [&](const project::Slice& s) { return s.cw_card && s.id == *chapter.card; })
            : slices.end();
    // A chapter whose card is no longer among the slices falls back to its source time.
    if (on_card != slices.end()) {
      const auto i = static_cast<std::size_t>(on_card - slices.begin());
      if (i >= segments.size()) continue;
      time = segments[i].timeline_start_ms;
    } else {
      time = source_to_timeline(segments, chapter.source_ms);
      // The footage at this point is not on the timeline, so the chapter is left out.
      if (!time) continue;
    }
    out.push_back({std::move(chapter.id), std::move(chapter.title), *time});
  }
  std::stable_sort(out.begin(), out.end(), [](const TimelineChapter& a, const TimelineChapter& b) {
    return total_less(a.time_ms, b.time_ms);
  });
  return out;
}

ChaptersText chapters_text(std::span<const TimelineChapter> chapters, double duration_ms) {
  ChaptersText out;
  if (chapters.empty()) {
    out.warnings.emplace_back("There are no chapters yet.");
    return out;
  }
  const TimelineChapter& first = chapters.front();
  // Below one second the time would print as zero anyway, so there is nothing to warn about.
  if (first.time_ms >= 1000) {
    out.warnings.push_back(fmt::format(
        "YouTube starts the first chapter at 0:00, so \u201c{}\u201d is listed there instead of {}.",
        first.title, chapter_time(first.time_ms, duration_ms)));
  }
  if (chapters.size() < fewest_chapters) {
    out.warnings.push_back(
        fmt::format("YouTube shows chapters only when there are at least {}.", fewest_chapters));
  }
  // The first chapter counts from 0 both in the length check and in the text. With chapters at
  // 4000 and 12000, the first is 12 s long and passes.
  const auto start_of = [&](std::size_t i) { return i == 0 ? 0.0 : chapters[i].time_ms; };
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    const double end = i + 1 < chapters.size() ? chapters[i + 1].time_ms : duration_ms;
    if (end - start_of(i) < shortest_chapter_ms) {
      out.warnings.push_back(fmt::format(
          "\u201c{}\u201d is shorter than 10 s; YouTube needs every chapter to be at least that long.",
          chapters[i].title));
    }
  }
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    if (i > 0) out.text += '\n';
    const std::string_view title = unicode::trim_white_space(chapters[i].title);
    out.text += chapter_time(start_of(i), duration_ms);
    out.text += ' ';
    out.text += title.empty() ? std::string_view("Untitled") : title;
  }
  return out;
}

std::vector<TimelineChapter> chapters_from(std::span<const TimelineChapter> chapters, double start_ms,
                                           double end_ms) {
  std::vector<TimelineChapter> out;
  for (const TimelineChapter& chapter : chapters) {
    if (chapter.time_ms >= end_ms) continue;
    // For a range from 10000 to 40000, chapters at 2000 and 8000 both become 0 and the second
    // replaces the first; one at 15000 becomes 5000.
    const double time = std::max(chapter.time_ms - start_ms, 0.0);
    // Of the chapters at or before the start only the one in effect there stays.
    if (time == 0) out.clear();
    out.push_back({chapter.id, chapter.title, time});
  }
  // A first chapter that begins after the range's start is pulled forward, so the result always
  // opens at 0.
  if (!out.empty()) out.front().time_ms = 0;
  return out;
}

ChapterAnchor chapter_anchor_at(const project::Scene& scene, std::span<const ClipSegment> segments,
                                double t_ms) {
  // On a still the anchor names the slice and also keeps its source time, which serves as the
  // fallback once the card is gone.
  if (const auto i = segment_index_at(segments, t_ms); i && segments[*i].is_still) {
    const ClipSegment& s = segments[*i];
    ChapterAnchor anchor{s.source_start_ms, std::nullopt};
    if (s.slice_index < scene.slices.size()) anchor.card = scene.slices[s.slice_index].id;
    return anchor;
  }
  // Where the time maps to no source position, the anchor is the beginning of the recording.
  return {timeline_to_source(segments, t_ms).value_or(0), std::nullopt};
}

}  // namespace cw::engine
