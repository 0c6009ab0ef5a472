/*
 * Turns what is known about the recording (words, key presses, clicks, idle stretches, screen
 * motion) into JSON rows in timeline time. Source times are mapped through the clip segments of
 * the first scene, and an entry with no place on the timeline is left out. The span rows share one
 * window test, and an empty optional means that the row is to be skipped. Nothing here edits the
 * project, and the outcomes say so.
 */
#include "cw/agent/transcript_tools.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "cw/agent/tool_args.hpp"

namespace cw::agent {
namespace {

std::vector<engine::ClipSegment> first_scene_segments(const ToolContext& context) {
  if (context.project.scenes.empty()) return {};
  return engine::build_timeline_segments(context.project.scenes.front().slices);
}

// Rows are plain arrays without keys, so a value's meaning lies in its position: [start, end,
// text] for a word, [start, end] for a pause.
json::Value row(std::initializer_list<json::Value> values) {
  return json::Value(json::Array(values));
}

const char* motion_word(MotionLevel level) {
  switch (level) {
    case MotionLevel::Still:
      return "still";
    case MotionLevel::Small:
      return "small";
    case MotionLevel::Large:
      return "large";
  }
  return nullptr;  // a class the analysis did not give
}

}  // namespace

ToolOutcome list_transcript(const ToolContext& context, double from_ms, double to_ms) {
  if (context.transcript.empty()) {
    return ToolOutcome::unchanged(
        json::Object{{"words", json::Array()},
                     {"note", "No transcript. The user can transcribe the recording in the Captions panel."}},
        "No transcript yet");
  }
  const auto segments = first_scene_segments(context);
  json::Array words;
  json::Array pauses;
  std::optional<double> previous_end;
  for (const auto& word : context.transcript) {
    const auto start = engine::source_to_timeline(segments, word.start_ms);
    if (!start) continue;
    // Half a millisecond early, so a word ending on a cut belongs to its clip.
    const auto end_at = engine::source_to_timeline(segments, std::max(word.end_ms - 0.5, word.start_ms));
    if (!end_at) continue;
    // Gives back the half millisecond taken off for the lookup. A word ending at source 1400 is
    // looked up at 1399.5, inside its own clip, and the half is added to the timeline time found
    // there.
    const double end = *end_at + 0.5;
    // A word that just touches the window is kept. The skip also leaves previous_end alone, so
    // pauses are measured between listed words and the silence before the first one is not
    // reported.
    if (from_ms > end || *start > to_ms) continue;
    // Gaps of 700 ms or more count as pauses: an end at 2000 and a start at 2700 give one, a start
    // at 2699 does not.
    if (previous_end && *start - *previous_end >= 700) {
      pauses.push_back(row({rounded_ms(*previous_end), rounded_ms(*start)}));
    }
    // When the end maps to an earlier place than the start, the start is used for both, so a row
    // never runs backwards.
    words.push_back(row({rounded_ms(*start), rounded_ms(std::max(end, *start)), word.text}));
    previous_end = end;
  }
  // The count is taken here because the array is moved away in the next statement.
  const auto n = words.size();
  return ToolOutcome::unchanged(json::Object{{"words", std::move(words)}, {"pauses", std::move(pauses)}},
                                "Read the transcript (" + std::to_string(n) + " words)");
}

ToolOutcome summarize_activity(const ToolContext& context, double from_ms, double to_ms) {
  const auto& a = context.activity;
  // A log with three empty lists gets the same answer as no log, which points the model to the
  // tools that work from the video.
  if (!a || (a->typing.empty() && a->clicks.empty() && a->quiet.empty())) {
    return ToolOutcome::unchanged(
        json::Object{{"note",
                      "No mouse or keyboard log for this recording (an imported video or an iPhone "
                      "recording). Use get_motion and view_frames to find what happens when."}},
        "No input log");
  }
  const auto segments = first_scene_segments(context);
  json::Array typing;
  for (const auto& burst : a->typing)
    if (auto entry = place_typing_section(segments, burst, from_ms, to_ms))
      typing.push_back(std::move(*entry));
  json::Array clicks;
  for (double click : a->clicks) {
    // The limit counts clicks already listed, not clicks examined, so those outside the window or
    // in cut footage do not use it up.
    if (clicks.size() >= 300) break;
    const auto t = engine::source_to_timeline(segments, click);
    if (t && from_ms < *t && *t < to_ms) clicks.push_back(rounded_ms(*t));
  }
  json::Array idle;
  for (const auto& quiet : a->quiet)
    if (auto entry = place_idle_stretch(segments, quiet, from_ms, to_ms)) idle.push_back(std::move(*entry));
  // Built before the return statement, because the arrays it counts are moved there.
  std::string summary = "Read the activity (" + std::to_string(typing.size()) + " typing, " +
                        std::to_string(idle.size()) + " idle)";
  return ToolOutcome::unchanged(
      json::Object{{"typing", std::move(typing)}, {"clicks", std::move(clicks)}, {"idle", std::move(idle)}},
      std::move(summary));
}

std::optional<TimeRange> place_span(std::span<const engine::ClipSegment> segments, double start_ms,
                                    double end_ms, double from_ms, double to_ms) {
  auto span = timeline_span_of_source(segments, start_ms, end_ms);
  // A span that only touches the window is left out: with a window from 1000, one ending at 1000
  // is dropped. A span that overlaps is returned whole, not trimmed, so 500 to 1500 stays 500 to
  // 1500.
  if (!span || span->end_ms <= from_ms || span->start_ms >= to_ms) return std::nullopt;
  return span;
}

std::optional<json::Value> place_typing_section(std::span<const engine::ClipSegment> segments,
                                                const TypingBurst& burst, double from_ms, double to_ms) {
  auto span = place_span(segments, burst.start_ms, burst.end_ms, from_ms, to_ms);
  if (!span) return std::nullopt;
  return row({rounded_ms(span->start_ms), rounded_ms(span->end_ms), burst.keys});
}

std::optional<json::Value> place_idle_stretch(std::span<const engine::ClipSegment> segments,
                                              const QuietSpan& quiet, double from_ms, double to_ms) {
  auto span = place_span(segments, quiet.start_ms, quiet.end_ms, from_ms, to_ms);
  if (!span) return std::nullopt;
  return row({rounded_ms(span->start_ms), rounded_ms(span->end_ms)});
}

std::optional<json::Value> place_motion_section(std::span<const engine::ClipSegment> segments,
                                                const MotionSegment& section, double from_ms, double to_ms) {
  const char* word = motion_word(section.level);
  // A level without a word has no row. This is tested before the span is placed, since the placing
  // would be wasted.
  if (word == nullptr) return std::nullopt;
  auto span = place_span(segments, section.start_ms, section.end_ms, from_ms, to_ms);
  if (!span) return std::nullopt;
  return row({rounded_ms(span->start_ms), rounded_ms(span->end_ms), word});
}

json::Array collect_motion_sections(std::span<const engine::ClipSegment> segments,
                                    std::span<const MotionSegment> sections, double from_ms, double to_ms) {
  json::Array rows;
  for (const auto& section : sections)
    if (auto entry = place_motion_section(segments, section, from_ms, to_ms))
      rows.push_back(std::move(*entry));
  return rows;
}

}  // namespace cw::agent
