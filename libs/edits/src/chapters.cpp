/*
 * Adds, removes and renames the chapters of the first scene. Adding and removing read the whole
 * list, change it and store it back as one commit, while renaming writes straight into the current
 * project so that it can follow typing. A new chapter is anchored at a timeline time and titled
 * from the caption words spoken around the matching recording time, or by its number when there
 * are none.
 */
#include "cw/edits/chapters.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "cw/engine/chapters.hpp"
#include "cw/project/ids.hpp"

namespace cw::edits {

namespace {

// A word counts when it starts from 200 ms before the chapter up to, but not at, 8000 ms after it:
// for a chapter at 10,000 ms, starts from 9,800 to just under 18,000.
constexpr double words_before_ms = 200;
constexpr double words_after_ms = 8000;
constexpr std::size_t title_words = 5;

// The result is a view into the text passed in and must not outlive it. Text of nothing but white
// space gives an empty view.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// One step storing the chapters changed by `change`.
template <class Change>
Result change_chapters(Document& doc, Change&& change) {
  return commit(doc, [&](project::Project& p) {
    project::Scene& scene = p.scenes.front();
    std::vector<project::Chapter> chapters = scene.chapters();
    change(chapters);
    return scene.set_chapters(std::move(chapters));
  });
}

}  // namespace

std::string default_chapter_title(std::span<const engine::CaptionLine> lines, double source_ms,
                                  std::size_t number) {
  std::string title;
  std::size_t taken = 0;
  for (const engine::CaptionLine& line : lines) {
    for (const engine::CaptionWord& word : line.words) {
      // Leaves the inner loop only; each later line stops here again at its first word, so no more
      // words are taken.
      if (taken == title_words) break;
      if (!(word.start_ms >= source_ms - words_before_ms && word.start_ms < source_ms + words_after_ms))
        continue;
      const std::string_view text = trimmed(word.text);
      if (!title.empty()) title += ' ';
      title += text;
      ++taken;
    }
  }
  // The title may stop in mid-sentence, so closing punctuation goes: "open the settings menu,
  // then," ends without its last comma but keeps the inner one. A title of punctuation alone
  // becomes empty and falls back to the number.
  while (!title.empty() && std::string_view(",.!:;?").find(title.back()) != std::string_view::npos)
    title.pop_back();
  if (taken == 0 || title.empty()) return "Chapter " + std::to_string(number);
  // The cast keeps toupper away from negative values. A first byte of 0x80 or more belongs to a
  // multi-byte UTF-8 character and stays as it is, as changing it alone could break the character.
  const auto first = static_cast<unsigned char>(title.front());
  if (first < 0x80) title.front() = static_cast<char>(std::toupper(first));
  return title;
}

Result add_chapter(Document& doc, std::span<const engine::ClipSegment> segments,
                   std::span<const engine::CaptionLine> captions, double time_ms) {
  if (doc.project().scenes.empty()) return {};
  // With an end of 5000 ms, a time of 9000 becomes 4999; an empty timeline puts the chapter at 0.
  const double end = segments.empty() ? 0 : segments.back().timeline_end_ms;
  // Never at or after the end of the video; a time that is not a number is the start.
  const double t = std::isnan(time_ms) ? 0 : std::clamp(time_ms, 0.0, std::max(end - 1, 0.0));
  const project::Scene& scene = doc.project().scenes.front();
  engine::ChapterAnchor anchor = engine::chapter_anchor_at(scene, segments, t);
  // Counts the stored chapters, not the position: a third chapter placed before the other two is
  // still "Chapter 3".
  const std::size_t number = scene.chapters().size() + 1;
  const std::optional<double> source = engine::timeline_to_source(segments, t);
  project::Chapter chapter;
  chapter.id = project::new_id();
  chapter.title =
      source ? default_chapter_title(captions, *source, number) : "Chapter " + std::to_string(number);
  chapter.source_ms = anchor.source_ms;
  chapter.card = std::move(anchor.card);
  std::string id = chapter.id;
  Result r = change_chapters(
      doc, [&](std::vector<project::Chapter>& chapters) { chapters.push_back(std::move(chapter)); });
  if (r.stepped) r.added = std::move(id);
  return r;
}

Result remove_chapter(Document& doc, std::string_view id) {
  return change_chapters(doc, [&](std::vector<project::Chapter>& chapters) {
    std::erase_if(chapters, [&](const project::Chapter& c) { return c.id == id; });
  });
}

// Bypasses commit, so it records no undo step itself; a caller that wants one has to keep the
// earlier state, as Gesture does. False means no scene, no such chapter or a list that could not
// be stored.
bool retitle_chapter_live(Document& doc, std::string_view id, std::string title) {
  if (doc.project().scenes.empty()) return false;
  project::Scene& scene = doc.project().scenes.front();
  std::vector<project::Chapter> chapters = scene.chapters();
  auto it =
      std::find_if(chapters.begin(), chapters.end(), [&](const project::Chapter& c) { return c.id == id; });
  if (it == chapters.end()) return false;
  it->title = std::move(title);
  return scene.set_chapters(std::move(chapters)).has_value();
}

}  // namespace cw::edits
