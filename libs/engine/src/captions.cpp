/*
 * Groups transcript words into caption lines, projects the lines through the clip segments onto
 * the timeline as cues, and writes the cues as SRT or VTT text. Words and lines carry source
 * times, cues carry timeline times. caption_words sorts by start, and caption_lines and caption_at
 * count on that order. One line can give several cues where a cut separates its words, or none
 * where all its words were cut away. caption_at works on lines directly and tells how each word
 * looks at a moment.
 */
#include "cw/engine/captions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cw/core/float_order.hpp"
#include "cw/core/unicode.hpp"

namespace cw::engine {
namespace {

constexpr double line_hold_ms = 700;
constexpr double line_break_pause_ms = 1200;
constexpr double word_entrance_ms = 160;

// The scripts whose share of a transcript halves the line budget.
bool starts_line_script_cjk(std::string_view text) {
  // Only the first character decides, so a word is classed by how it begins. The ranges are
  // narrower than those of is_cjk, which also take in punctuation and fullwidth forms.
  const char32_t c = unicode::decode_first(text).scalar;
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF);
}

// Texts of these scripts are written without spaces between words.
bool is_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60);
}

bool ends_sentence(std::string_view text) {
  // Looks at the very last character only: a full stop followed by a closing quote does not count
  // as an end.
  switch (unicode::decode_last(text).scalar) {
    case U'.':
    case U'!':
    case U'?':
    case 0x061F:  // Arabic question mark
    case 0x0964:  // Devanagari danda
    case 0x3002:  // ideographic full stop
    case 0xFF01:  // fullwidth exclamation mark
    case 0xFF1F:  // fullwidth question mark
      return true;
    default:
      return false;
  }
}

// The first segment, in list order, whose half-open source range holds t.
std::optional<std::size_t> segment_holding(std::span<const ClipSegment> segments, double t) {
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (segments[i].source_start_ms <= t && t < segments[i].source_end_ms) return i;
  return std::nullopt;
}

// Timeline time of source time t on the footage of segment i: that segment
// and those after it that continue its recording without a cut. A time
// past that footage gives its end, so a cue never runs on over pictures
// from elsewhere in the recording.
double map_on_footage(std::span<const ClipSegment> segments, std::size_t i, double t) {
  // A time before the segment is raised to its start, so the result never lies ahead of the
  // segment on the timeline.
  t = std::max(t, segments[i].source_start_ms);
  while (t >= segments[i].source_end_ms) {
    // The source times must match exactly. With source 0 to 1000 followed by 1000 to 3000, a time
    // of 1500 moves on to the second segment; if that one began at 1200, the result would be the
    // timeline end of the first.
    const bool continues = i + 1 < segments.size() && !segments[i + 1].is_still &&
                           segments[i + 1].source_start_ms == segments[i].source_end_ms;
    if (!continues) return segments[i].timeline_end_ms;
    ++i;
  }
  const ClipSegment& s = segments[i];
  return s.timeline_start_ms + (t - s.source_start_ms) * s.time_scale;
}

// A caption file's text may not break its block: line breaks become spaces.
void append_file_text(std::string& out, std::string_view text, bool escape_markup) {
  // Each input character is handled once, so the ampersand of an inserted entity is not escaped
  // again.
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else if (escape_markup && c == '&') {
      out += "&amp;";
    } else if (escape_markup && c == '<') {
      out += "&lt;";
    } else if (escape_markup && c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
}

enum class CaptionFormat { srt, vtt };

std::string write_captions(std::span<const CaptionLine> lines, std::span<const ClipSegment> segments,
                           CaptionFormat format) {
  const std::vector<CaptionCue> cues = caption_cues(lines, segments);
  const bool vtt = format == CaptionFormat::vtt;
  std::string out = vtt ? "WEBVTT\n\n" : "";
  std::size_t number = 0;
  for (const CaptionCue& cue : cues) {
    std::string start = srt_timestamp(cue.start_ms);
    std::string end = srt_timestamp(cue.end_ms);
    if (vtt) {
      // srt_timestamp puts a comma before the milliseconds, where WebVTT requires a full stop.
      std::replace(start.begin(), start.end(), ',', '.');
      std::replace(end.begin(), end.end(), ',', '.');
    } else {
      // SRT cues are numbered from 1, hence the increment before use.
      out += fmt::format("{}\n", ++number);
    }
    out += fmt::format("{} --> {}\n", start, end);
    append_file_text(out, cue_text(cue), vtt);
    out += "\n\n";
  }
  return out;
}

}  // namespace

std::vector<CaptionWord> caption_words(std::span<const project::TranscriptItem> items, double offset_ms,
                                       SoundLabels sound_labels) {
  std::vector<CaptionWord> words;
  words.reserve(items.size());
  for (const auto& item : items) {
    if (sound_labels == SoundLabels::skip && item.type == "sound-label") continue;
    const std::string_view text = unicode::trim_white_space(item.text);
    if (text.empty()) continue;
    const double start_ms = item.start_ms + offset_ms;
    // A word without a start can be neither placed nor shown, and would
    // break the order that caption_at searches.
    if (std::isnan(start_ms)) continue;
    CaptionWord word;
    // Bad bytes are repaired here, once, so that the later decoding and character counts work on
    // valid text.
    word.text = unicode::is_valid_utf8(text) ? std::string(text) : unicode::to_valid_utf8(text);
    word.start_ms = start_ms;
    // fmax takes the other time when one is not a number.
    word.end_ms = std::fmax(item.start_ms, item.end_ms) + offset_ms;
    // The negated test also replaces a NaN end, which infinite times can produce. From here on a
    // word never ends before it starts.
    if (!(word.end_ms >= word.start_ms)) word.end_ms = word.start_ms;
    words.push_back(std::move(word));
  }
  // Stable, so words that share a start keep their transcript order.
  std::stable_sort(words.begin(), words.end(), [](const CaptionWord& a, const CaptionWord& b) {
    return total_less(a.start_ms, b.start_ms);
  });
  return words;
}

std::vector<CaptionLine> caption_lines(std::span<const CaptionWord> words, std::uint64_t max_chars,
                                       std::uint64_t max_words) {
  std::vector<CaptionLine> lines;
  if (words.empty()) return lines;

  const auto cjk = static_cast<std::uint64_t>(std::count_if(
      words.begin(), words.end(), [](const CaptionWord& w) { return starts_line_script_cjk(w.text); }));
  // Applies only when more than half of the words begin in these scripts: 6 of 10 switch, 5 of 10
  // do not. A max_chars of 40 then becomes 22, and the word limit takes the same value in place of
  // the one passed in.
  if (2 * cjk > words.size()) max_chars = max_words = max_chars / 2 + 2;

  CaptionLine line;
  std::uint64_t length = 0;
  // Needs at least one word in the line, since it reads the first and the last. The line is
  // assigned anew after the move because a moved-from object has no specified content.
  const auto close = [&] {
    line.start_ms = line.words.front().start_ms;
    line.end_ms = line.words.back().end_ms;
    lines.push_back(std::move(line));
    line = CaptionLine{};
    length = 0;
  };
  for (const CaptionWord& word : words) {
    const std::uint64_t chars = unicode::scalar_count(word.text);
    // An empty line takes any word, so a word longer than the whole budget still gets a line of
    // its own.
    if (!line.words.empty()) {
      const CaptionWord& previous = line.words.back();
      // Written so that a budget of no_limit cannot overflow.
      const bool too_long = chars >= max_chars || length > max_chars - 1 - chars;
      if (too_long || line.words.size() >= max_words ||
          word.start_ms - previous.end_ms > line_break_pause_ms || ends_sentence(previous.text)) {
        close();
      }
    }
    length += line.words.empty() ? chars : chars + 1;
    line.words.push_back(word);
  }
  close();

  // Keeps a line up after its last word, but not into the next line. A line ending at 5000 is held
  // to 5700, or to 5300 if the next starts there. Where words overlap this can also shorten a
  // line, so lines in start order never overlap.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double held = lines[i].end_ms + line_hold_ms;
    lines[i].end_ms = i + 1 < lines.size() ? std::min(held, lines[i + 1].start_ms) : held;
  }
  return lines;
}

std::vector<CaptionCue> caption_cues(std::span<const CaptionLine> lines,
                                     std::span<const ClipSegment> segments) {
  std::vector<CaptionCue> cues;
  for (const CaptionLine& line : lines) {
    std::optional<CaptionCue> cue;
    std::size_t cue_segment = 0;
    for (const CaptionWord& word : line.words) {
      const auto i = segment_holding(segments, word.start_ms);
      // A word whose start was cut out is dropped without closing the open cue.
      if (!i) continue;
      const ClipSegment& s = segments[*i];
      // For a segment from source 2000, placed at 500 with a time scale of 0.5, a word at 3000
      // lands at 1000.
      const double start = (word.start_ms - s.source_start_ms) * s.time_scale + s.timeline_start_ms;
      // The word's end is limited to the line's end, which may have been pulled forward for the
      // next line.
      const double end = map_on_footage(segments, *i, std::min(word.end_ms, line.end_ms));
      if (cue && cue_segment == *i) {
        cue->texts.push_back(word.text);
        cue->end_ms = std::max(cue->end_ms, end);
        continue;
      }
      if (cue) cues.push_back(std::move(*cue));
      cue = CaptionCue{start, std::max(start, end), {word.text}};
      cue_segment = *i;
    }
    if (cue) {
      // Only the last cue of a line gets the hold time; earlier ones end with their words. The
      // hold stops 1 ms short of the line's end, and map_on_footage stops it sooner where the
      // footage ends.
      cue->end_ms = std::max(cue->end_ms, map_on_footage(segments, cue_segment, line.end_ms - 1));
      cues.push_back(std::move(*cue));
    }
  }
  // Gives a cue without length one millisecond, so that it still spans some time.
  for (CaptionCue& cue : cues)
    if (!(cue.start_ms < cue.end_ms)) cue.end_ms = cue.start_ms + 1;
  // Reordered slices put later words earlier on the timeline; players need
  // the cues in timeline order.
  std::stable_sort(cues.begin(), cues.end(), [](const CaptionCue& a, const CaptionCue& b) {
    return total_less(a.start_ms, b.start_ms);
  });
  return cues;
}

std::string srt_timestamp(double ms) {
  // Negative times become zero. 3723004.4 gives 01:02:03,004, and the hours are not wrapped, so
  // 100 hours prints as 100.
  double rounded = std::round(std::max(ms, 0.0));
  if (std::isnan(ms)) rounded = 0;
  // 2^64 ms is far beyond any video; saturate rather than overflow.
  const std::uint64_t whole = rounded < 18446744073709549568.0 ? static_cast<std::uint64_t>(rounded)
                                                               : std::numeric_limits<std::uint64_t>::max();
  return fmt::format("{:02}:{:02}:{:02},{:03}", whole / 3'600'000, (whole / 60'000) % 60, (whole / 1000) % 60,
                     whole % 1000);
}

std::string cue_text(const CaptionCue& cue) {
  std::string out;
  for (std::string_view text : cue.texts) {
    // The space is left out only when both neighbours are CJK: two kanji words join directly, a
    // kanji word beside a Latin one is spaced.
    if (!out.empty() &&
        !(is_cjk(unicode::decode_last(out).scalar) && is_cjk(unicode::decode_first(text).scalar)))
      out += ' ';
    out += text;
  }
  return out;
}

std::string captions_to_srt(std::span<const CaptionLine> lines, std::span<const ClipSegment> segments) {
  return write_captions(lines, segments, CaptionFormat::srt);
}

std::string captions_to_vtt(std::span<const CaptionLine> lines, std::span<const ClipSegment> segments) {
  return write_captions(lines, segments, CaptionFormat::vtt);
}

std::optional<CaptionView> caption_at(std::span<const CaptionLine> lines, double t_ms,
                                      const CaptionAnimation& animation) {
  // The binary search needs the lines in start order. The line before the found position is the
  // last one started and the sole candidate; if it has already ended, nothing is shown.
  const auto after = std::partition_point(lines.begin(), lines.end(),
                                          [t_ms](const CaptionLine& l) { return l.start_ms <= t_ms; });
  if (after == lines.begin()) return std::nullopt;
  const CaptionLine& line = *(after - 1);
  if (!(t_ms < line.end_ms)) return std::nullopt;

  const auto started = static_cast<std::size_t>(
      std::partition_point(line.words.begin(), line.words.end(),
                           [t_ms](const CaptionWord& w) { return w.start_ms <= t_ms; }) -
      line.words.begin());
  CaptionView view;
  view.growth = animation.growth;
  view.words.reserve(line.words.size());
  for (std::size_t i = 0; i < line.words.size(); ++i) {
    const CaptionWord& word = line.words[i];
    WordState state;
    state.text = word.text;
    // Word by word, each word's entrance runs from its own start; otherwise all words share the
    // line's start. Words not yet begun stay in the view with their default state.
    const double d = t_ms - (animation.word_by_word ? word.start_ms : line.start_ms);
    if (d >= 0) {
      state.visible = true;
      state.opacity = 1;
      if (animation.entrance != CaptionEntrance::none) {
        const auto p = static_cast<float>(std::clamp(d / word_entrance_ms, 0.0, 1.0));
        // Eases out: 80 ms into the entrance p is 0.5 and the opacity 0.75, which leaves a slide
        // offset of 0.25.
        state.opacity = 1 - (1 - p) * (1 - p);
        if (animation.entrance == CaptionEntrance::slide) state.offset = 1 - state.opacity;
      }
    }
    // The last started word stays current through a pause, until the next one starts.
    state.current = started > 0 && i == started - 1;
    view.words.push_back(std::move(state));
  }
  return view;
}

}  // namespace cw::engine
