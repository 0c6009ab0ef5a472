// Captions from a transcript: words on the recording's time axis, the lines
// shown together, the line shown at a moment with each word's reveal, and
// SubRip / WebVTT text on the edited video's time axis.
//
// Pure functions that keep no state; any thread, on data it owns.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/engine/text_animation.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/transcript.hpp"

namespace cw::engine {

// One spoken word or sound description, in recording milliseconds.
struct CaptionWord {
  std::string text;  // trimmed, never empty
  double start_ms = 0;
  double end_ms = 0;  // >= start_ms

  friend bool operator==(const CaptionWord&, const CaptionWord&) = default;
};

// Words shown together. A session's lines are one list ordered by start_ms.
struct CaptionLine {
  std::vector<CaptionWord> words;  // at least one, in time order
  double start_ms = 0;             // the first word's start
  double end_ms = 0;               // the last word's end plus a hold, at most the next line's start

  friend bool operator==(const CaptionLine&, const CaptionLine&) = default;
};

// One cue of the caption files, in timeline milliseconds. The texts point
// into the lines the cue was built from, which must outlive it.
struct CaptionCue {
  double start_ms = 0;
  double end_ms = 0;  // > start_ms
  std::vector<std::string_view> texts;

  friend bool operator==(const CaptionCue&, const CaptionCue&) = default;
};

struct WordState {
  std::string text;
  float opacity = 0;  // 0 to 1
  float offset = 0;   // share of the slide-in distance still to travel
  bool visible = false;
  bool current = false;  // the line's most recently started word

  friend bool operator==(const WordState&, const WordState&) = default;
};

struct CaptionView {
  std::vector<WordState> words;  // one per word of the line
  CaptionGrowth growth = CaptionGrowth::left_anchored;

  friend bool operator==(const CaptionView&, const CaptionView&) = default;
};

enum class SoundLabels { skip, keep };

// The transcript's items as words, `offset_ms` added to every time, sorted
// by start. Blank items are left out, and so are sound descriptions unless
// kept, and items without a start time.
std::vector<CaptionWord> caption_words(std::span<const project::TranscriptItem> items, double offset_ms,
                                       SoundLabels sound_labels);

inline constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

// Groups words (in time order) into lines of at most `max_chars` characters
// and `max_words` words, breaking also at pauses over 1200 ms and after
// sentence ends. A word longer than the budget forms a line alone.
std::vector<CaptionLine> caption_lines(std::span<const CaptionWord> words, std::uint64_t max_chars,
                                       std::uint64_t max_words);

// The cues of the lines on the timeline, ordered by start (ties keep line
// order). Words the timeline does not show are left out; a cue never spans
// two lines or two segments, and its end stays on the footage that follows
// its segment without a cut.
std::vector<CaptionCue> caption_cues(std::span<const CaptionLine> lines,
                                     std::span<const ClipSegment> segments);

// "HH:MM:SS,mmm" of a time in ms (before 0 or not a number: 0).
std::string srt_timestamp(double ms);

// The words of a cue joined with spaces, but none between two CJK texts.
std::string cue_text(const CaptionCue& cue);

std::string captions_to_srt(std::span<const CaptionLine> lines, std::span<const ClipSegment> segments);
std::string captions_to_vtt(std::span<const CaptionLine> lines, std::span<const ClipSegment> segments);

// The line shown at recording time t and each word's reveal state; none
// when no line is showing. O(log n) in the lines and in the line's words;
// allocates only the view's copies of the one line's texts.
std::optional<CaptionView> caption_at(std::span<const CaptionLine> lines, double t_ms,
                                      const CaptionAnimation& animation);

}  // namespace cw::engine
