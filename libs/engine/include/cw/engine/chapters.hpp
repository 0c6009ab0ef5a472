// A scene's chapters on the timeline, re-based to an exported range, written
// as the chapter list of a video description (with the rules that video
// platforms apply), and the anchor of a chapter added at a timeline time.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cw/engine/timeline.hpp"
#include "cw/project/scene.hpp"

namespace cw::engine {

struct TimelineChapter {
  std::string id;
  std::string title;   // as stored
  double time_ms = 0;  // timeline

  friend bool operator==(const TimelineChapter&, const TimelineChapter&) = default;
};

struct ChaptersText {
  std::string text;  // "<time> <title>" lines joined with "\n"
  std::vector<std::string> warnings;

  friend bool operator==(const ChaptersText&, const ChaptersText&) = default;
};

// Where a new chapter is anchored: a recording time, or a title card.
struct ChapterAnchor {
  double source_ms = 0;
  std::optional<std::string> card;  // id of the title-card slice

  friend bool operator==(const ChapterAnchor&, const ChapterAnchor&) = default;
};

// The scene's chapters placed on the timeline, sorted by time. A chapter on
// a card follows the card; one whose recording time was cut is left out.
// `segments` are the scene's, one per slice.
std::vector<TimelineChapter> chapters_on_timeline(const project::Scene& scene,
                                                  std::span<const ClipSegment> segments);

// The chapter list for a video of `duration_ms` (chapters sorted by time);
// times are h:mm:ss from one hour on, else mm:ss.
ChaptersText chapters_text(std::span<const TimelineChapter> chapters, double duration_ms);

// The chapters of the range [start, end) with times from its start; the
// chapter in effect at the start begins the list at 0.
std::vector<TimelineChapter> chapters_from(std::span<const TimelineChapter> chapters, double start_ms,
                                           double end_ms);

// The anchor for a chapter added at timeline time t. A time on the end of a
// segment belongs to the next one.
ChapterAnchor chapter_anchor_at(const project::Scene& scene, std::span<const ClipSegment> segments,
                                double t_ms);

}  // namespace cw::engine
