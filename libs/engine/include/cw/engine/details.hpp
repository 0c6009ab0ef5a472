// The title, description and tags offered with an exported video when the
// assistant gives none, the text of the details file beside the video, and
// the spoken text of an exported range. Pure functions; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/engine/captions.hpp"
#include "cw/engine/timeline.hpp"

namespace cw::engine {

struct VideoDetails {
  std::string title;
  std::string description;        // ends with the chapter list, if any
  std::vector<std::string> tags;  // at most 12, no two equal
  bool by_assistant = false;

  friend bool operator==(const VideoDetails&, const VideoDetails&) = default;
};

// What the details of an exported range are composed from.
struct DetailsInput {
  std::string title;                        // the project's name; may be empty
  std::string text;                         // the words spoken in the range
  std::vector<std::string> chapter_titles;  // trimmed, in order
  std::string chapters_text;                // the range's chapter list, or empty
  double duration_ms = 0;                   // the range's length

  friend bool operator==(const DetailsInput&, const DetailsInput&) = default;
};

VideoDetails compose_video_details(const DetailsInput& input);

// "Title\n…\n\nDescription\n…\n", then "\nTags\n<a, b>\n" when there are tags.
std::string details_file_text(const VideoDetails& details);

// The description followed by a "Chapters" section when the list is not empty.
std::string append_chapters(std::string_view description, std::string_view chapters_text);

// A title as the assistant wrote it, without surrounding double quotes, on
// one line, at most 100 characters.
std::string strip_quotes(std::string_view title);

// The texts of the words whose start the timeline shows within [start, end),
// in timeline order, joined with single spaces.
std::string transcript_text_in_range(std::span<const CaptionWord> words,
                                     std::span<const ClipSegment> segments, double start_ms, double end_ms);

// The tag words of a text, one at a time: runs of letters, digits and
// "#'+-", lower-cased, without stop words, numbers and words under three
// characters. Holds a view of the text, which must outlive it.
class Keywords {
 public:
  explicit Keywords(std::string_view text) : rest_(text) {}
  std::optional<std::string> next();

 private:
  std::string_view rest_;
};

inline Keywords keywords(std::string_view text) {
  return Keywords(text);
}

}  // namespace cw::engine
