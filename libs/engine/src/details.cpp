/*
 * Composes a video's title, description and tags from its title, chapter titles and spoken text,
 * and lays them out as a text file. The description is the speech with its white space evened out,
 * shortened, and followed by the chapter list. Tags are the keywords of the titles first and then
 * the frequent words of the speech, all found by Keywords. Further functions tidy a title and
 * collect the words spoken in a timeline range.
 */
#include "cw/engine/details.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "cw/core/float_order.hpp"
#include "cw/core/unicode.hpp"

namespace cw::engine {
namespace {

constexpr std::size_t max_tags = 12;
constexpr std::size_t description_chars = 280;
constexpr std::size_t long_sentence_chars = 320;
constexpr std::size_t title_chars = 100;
constexpr std::string_view ellipsis = "\u2026";

// Never tags; sorted for the binary search.
constexpr std::array<std::string_view, 105> stop_words = {
    "a",      "about", "after",    "all",    "also",      "an",    "and",   "any",   "are",  "as",
    "at",     "be",    "because",  "been",   "but",       "by",    "can",   "could", "did",  "do",
    "does",   "doing", "don't",    "for",    "from",      "get",   "going", "gonna", "got",  "had",
    "has",    "have",  "here",     "how",    "i",         "i'm",   "if",    "in",    "into", "is",
    "it",     "it's",  "its",      "just",   "know",      "let's", "like",  "make",  "me",   "more",
    "my",     "new",   "no",       "not",    "now",       "of",    "ok",    "okay",  "on",   "one",
    "or",     "our",   "out",      "really", "recording", "right", "see",   "so",    "some", "that",
    "that's", "the",   "their",    "them",   "then",      "there", "these", "they",  "this", "to",
    "uh",     "um",    "untitled", "up",     "us",        "use",   "very",  "video", "want", "was",
    "we",     "we're", "well",     "were",   "what",      "when",  "where", "which", "will", "with",
    "would",  "yeah",  "you",      "you're", "your",
};
// A binary search on an unsorted list would miss words, so an entry added out of order stops the
// build.
static_assert(std::is_sorted(stop_words.begin(), stop_words.end()));

bool is_stop_word(std::string_view word) {
  return std::binary_search(stop_words.begin(), stop_words.end(), word);
}

bool is_word_character(char32_t c) {
  // The extra signs keep words such as c++ and don't in one piece.
  return c == '#' || c == '\'' || c == '+' || c == '-' || unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

bool ascii_digits_only(std::string_view s) {
  // True for an empty string as well; the caller has ruled that out by its length test.
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every run of white space becomes one space, none at either end.
std::string normalise_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  while (!text.empty()) {
    const unicode::Decoded d = unicode::decode_first(text);
    if (d.well_formed && unicode::is_white_space(d.scalar)) {
      // The space is only noted here and written before the next visible character, so white space
      // at either end leaves nothing behind.
      gap = true;
    } else {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      if (d.well_formed) {
        out.append(text.substr(0, d.length));
      } else {
        // A malformed sequence becomes one replacement character, so the output is valid UTF-8.
        unicode::append_utf8(out, unicode::replacement_character);
      }
    }
    text.remove_prefix(d.length);
  }
  return out;
}

// The first `count` characters, cut back to the last space when there is one.
std::string_view cut_at_word(std::string_view text, std::size_t count) {
  // Meant for text longer than count. What follows the cut is not looked at, so a cut that falls
  // exactly at the end of a word still drops that word.
  std::string_view cut = unicode::first_scalars(text, count);
  if (const auto space = cut.rfind(' '); space != std::string_view::npos) cut = cut.substr(0, space);
  return cut;
}

// The description's part of a long spoken text: whole sentences up to 280
// characters, or a very long first sentence cut back to a word.
std::string shorten_text(std::string_view text) {
  if (unicode::scalar_count(text) <= description_chars) return std::string(text);
  std::size_t taken_bytes = 0;
  std::size_t taken_chars = 0;
  bool first = true;
  while (taken_bytes < text.size()) {
    // Any of these marks ends a piece, even the point inside a number. Text after the last mark
    // counts as a final sentence.
    const auto stop = text.find_first_of(".!?", taken_bytes);
    const std::size_t end = stop == std::string_view::npos ? text.size() : stop + 1;
    const std::size_t chars = unicode::scalar_count(text.substr(taken_bytes, end - taken_bytes));
    // The first sentence is taken whatever its length. Of sentences with 150, 100 and 60
    // characters the first two are kept, since the third would make 310.
    if (!first && taken_chars + chars > description_chars) break;
    first = false;
    taken_bytes = end;
    taken_chars += chars;
  }
  std::string_view taken = text.substr(0, taken_bytes);
  std::string out;
  // Only a first sentence can get past the limit. With 281 to 320 characters it stays whole;
  // beyond that it is cut.
  if (taken_chars > long_sentence_chars) {
    std::string_view cut = cut_at_word(taken, description_chars);
    // Removes punctuation that would look odd in front of the ellipsis.
    while (!cut.empty() && (cut.back() == ',' || cut.back() == ';' || cut.back() == ':'))
      cut.remove_suffix(1);
    out = std::string(cut) + std::string(ellipsis);
  } else {
    out = std::string(taken);
  }
  return std::string(unicode::trim_white_space(out));
}

// The text's keywords that occur at least 3 times and have at least 4
// characters, most frequent first, earlier first among equals.
std::vector<std::string> frequent_words(std::string_view text) {
  struct Seen {
    std::size_t count = 0;
    std::size_t first = 0;
  };
  std::unordered_map<std::string, Seen> seen;
  // Holds the words by first appearance, as the map has no order of its own. The stable sort below
  // depends on it for words with equal counts.
  std::vector<std::string> order;
  Keywords words(text);
  while (auto word = words.next()) {
    auto [it, inserted] = seen.try_emplace(*word, Seen{0, order.size()});
    if (inserted) order.push_back(*word);
    ++it->second.count;
  }
  std::vector<std::string> out;
  for (const auto& word : order) {
    if (seen[word].count >= 3 && unicode::scalar_count(word) >= 4) out.push_back(word);
  }
  std::stable_sort(out.begin(), out.end(),
                   [&](const std::string& a, const std::string& b) { return seen[a].count > seen[b].count; });
  return out;
}

}  // namespace

std::optional<std::string> Keywords::next() {
  while (!rest_.empty()) {
    // Skip to the next run of word characters and take it.
    while (!rest_.empty() && !is_word_character(unicode::decode_first(rest_).scalar))
      rest_.remove_prefix(unicode::decode_first(rest_).length);
    // Counted in bytes but advanced by whole characters, so the slice never splits one. When no
    // word is left the run is empty, the length test below rejects it, and the outer loop ends.
    std::size_t run = 0;
    while (run < rest_.size()) {
      const unicode::Decoded d = unicode::decode_first(rest_.substr(run));
      if (!is_word_character(d.scalar)) break;
      run += d.length;
    }
    std::string_view word = rest_.substr(0, run);
    rest_.remove_prefix(run);

    // Dashes and apostrophes go only from the ends: 'hello' in single quotes becomes hello, while
    // let's stays whole.
    const auto trimmed = [](char c) { return c == '-' || c == '\''; };
    while (!word.empty() && trimmed(word.front())) word.remove_prefix(1);
    while (!word.empty() && trimmed(word.back())) word.remove_suffix(1);
    // Lower case has to come before the stop word test, whose list is in lower case. It also makes
    // equal words in different case count as one.
    std::string lower = unicode::to_lower(word);
    // Drops 2024 as digits only but keeps mp4.
    if (unicode::scalar_count(lower) < 3 || is_stop_word(lower) || ascii_digits_only(lower)) continue;
    return lower;
  }
  return std::nullopt;
}

VideoDetails compose_video_details(const DetailsInput& input) {
  VideoDetails details;
  const std::string_view title = unicode::trim_white_space(input.title);
  details.title = title.empty() ? "Untitled" : std::string(title);
  // White space is evened out before shortening, so that runs of it do not use up the character
  // limit and cut_at_word finds plain spaces.
  details.description = append_chapters(shorten_text(normalise_white_space(input.text)), input.chapters_text);

  const auto add = [&](std::string tag) {
    // Once the list is full, later tags are dropped, so the order of the calls below sets the
    // priority: title, chapter titles, then speech.
    if (details.tags.size() < max_tags &&
        std::find(details.tags.begin(), details.tags.end(), tag) == details.tags.end())
      details.tags.push_back(std::move(tag));
  };
  const auto add_keywords = [&](std::string_view text) {
    Keywords words(text);
    while (auto word = words.next()) add(std::move(*word));
  };
  add_keywords(input.title);
  for (const auto& chapter : input.chapter_titles) add_keywords(chapter);
  for (auto& word : frequent_words(input.text)) add(std::move(word));
  details.by_assistant = false;
  return details;
}

std::string details_file_text(const VideoDetails& details) {
  std::string out = "Title\n";
  out += unicode::trim_white_space(details.title);
  out += "\n\nDescription\n";
  out += unicode::trim_white_space(details.description);
  out += '\n';
  // Without tags the heading is left out too.
  if (!details.tags.empty()) {
    out += "\nTags\n";
    for (std::size_t i = 0; i < details.tags.size(); ++i) {
      if (i > 0) out += ", ";
      out += details.tags[i];
    }
    out += '\n';
  }
  return out;
}

std::string append_chapters(std::string_view description, std::string_view chapters_text) {
  description = unicode::trim_white_space(description);
  chapters_text = unicode::trim_white_space(chapters_text);
  std::string out(description);
  if (chapters_text.empty()) return out;
  // The blank line separates the chapters from a description; without one the text begins with the
  // heading.
  if (!out.empty()) out += "\n\n";
  out += "Chapters\n";
  out += chapters_text;
  return out;
}

std::string strip_quotes(std::string_view title) {
  const std::string line = normalise_white_space(title);
  std::string_view s = line;
  const auto is_quote = [](char32_t c) { return c == U'"' || c == U'\u201C' || c == U'\u201D'; };
  // Strips any number of quotes from each end, paired or not, and leaves those inside: "My "demo"
  // becomes My "demo.
  while (!s.empty() && is_quote(unicode::decode_first(s).scalar))
    s.remove_prefix(unicode::decode_first(s).length);
  while (!s.empty() && is_quote(unicode::decode_last(s).scalar))
    s.remove_suffix(unicode::decode_last(s).length);
  // Removing the quotes can lay bare spaces that stood just inside them.
  s = unicode::trim_white_space(s);
  if (unicode::scalar_count(s) <= title_chars) return std::string(s);
  // One character is kept free for the ellipsis, so the result stays within the limit.
  return std::string(cut_at_word(s, title_chars - 1)) + std::string(ellipsis);
}

std::string transcript_text_in_range(std::span<const CaptionWord> words,
                                     std::span<const ClipSegment> segments, double start_ms, double end_ms) {
  struct Placed {
    double time_ms;
    std::string_view text;
  };
  std::vector<Placed> kept;
  for (const CaptionWord& word : words) {
    const auto t = source_to_timeline(segments, word.start_ms);
    const std::string_view text = unicode::trim_white_space(word.text);
    // A word belongs to the range by its start alone. The end is exclusive, so two adjoining
    // ranges do not both take it. Words whose footage was cut have no time and are skipped.
    if (!t || !(*t >= start_ms && *t < end_ms) || text.empty()) continue;
    kept.push_back({*t, text});
  }
  // Reordered slices can put later words first on the timeline, and the text follows the timeline.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Placed& a, const Placed& b) { return total_less(a.time_ms, b.time_ms); });
  std::string out;
  for (const Placed& p : kept) {
    if (!out.empty()) out += ' ';
    out += p.text;
  }
  return out;
}

}  // namespace cw::engine
