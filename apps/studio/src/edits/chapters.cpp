// Adding and removing chapters: each one undo step, pushed before the change
// even when nothing then changes.
#include "edits/chapters.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "cw/engine/chapters.hpp"
#include "cw/project/ids.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

namespace {

constexpr double words_before_ms = 200;
constexpr double words_after_ms = 8000;
constexpr std::size_t title_words = 5;

// Once a first non-space character is found, the search from the back must find one too, so the
// length cannot wrap.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Stores the chapters changed by `change`; a stored list that does not
// read is kept as it is and the status says why.
template <class Change>
void change_chapters(Editor& e, EditorTime now, Change&& change) {
  // `change` works on a copy, and the scene is touched only by storing it. `after_edit` runs on
  // both outcomes, so callers must take their undo step before calling this.
  project::Scene& scene = e.project().scenes.front();
  std::vector<project::Chapter> chapters = scene.chapters();
  change(chapters);
  if (auto stored = scene.set_chapters(std::move(chapters)); !stored)
    e.set_status(stored.error().to_string(), now);
  e.after_edit(now);
}

}  // namespace

std::string default_chapter_title(std::span<const engine::CaptionLine> lines, double source_ms,
                                  std::size_t number) {
  std::string title;
  std::size_t taken = 0;
  for (const engine::CaptionLine& line : lines) {
    for (const engine::CaptionWord& word : line.words) {
      if (taken == title_words) break;
      // For `source_ms` 10000 this takes words starting from 9800 up to, but not including, 18000.
      // Being a negated test, it also skips a word whose start is NaN.
      if (!(word.start_ms >= source_ms - words_before_ms && word.start_ms < source_ms + words_after_ms))
        continue;
      const std::string_view text = trimmed(word.text);
      if (!title.empty()) title += ' ';
      title += text;
      ++taken;
    }
  }
  // Only the end is stripped: "So, welcome back!" becomes "So, welcome back". A title of nothing
  // but these marks ends up empty and falls back to the number.
  while (!title.empty() && std::string_view(",.!:;?").find(title.back()) != std::string_view::npos)
    title.pop_back();
  if (taken == 0 || title.empty()) return "Chapter " + std::to_string(number);
  // std::toupper is undefined for negative values, hence the unsigned char. Bytes from 0x80 up
  // belong to multi-byte UTF-8 characters and stay as they are.
  const auto first = static_cast<unsigned char>(title.front());
  if (first < 0x80) title.front() = static_cast<char>(std::toupper(first));
  return title;
}

void Editor::add_chapter_at(double time_ms, EditorTime now) {
  if (!session || project().scenes.empty()) return;
  const auto segments = session->segments();
  const double end = segments.empty() ? 0 : segments.back().timeline_end_ms;
  // Never at or after the end of the video; a time that is not a number is the start.
  const double t = std::isnan(time_ms) ? 0 : std::clamp(time_ms, 0.0, std::max(end - 1, 0.0));
  const project::Scene& scene = project().scenes.front();
  engine::ChapterAnchor anchor = engine::chapter_anchor_at(scene, segments, t);
  // A count, not a position: with three chapters the new one is number 4, even if it starts before
  // them.
  const std::size_t number = scene.chapters().size() + 1;
  // Caption words are timed in the recording, so the title needs the source time; where `t` has
  // none, the numbered name is used.
  const std::optional<double> source = engine::timeline_to_source(segments, t);
  project::Chapter chapter;
  chapter.id = project::new_id();
  chapter.title = source ? default_chapter_title(session->captions.lines, *source, number)
                         : "Chapter " + std::to_string(number);
  chapter.source_ms = anchor.source_ms;
  chapter.card = std::move(anchor.card);
  // Copied now because the chapter is moved into the list before the selection needs its id.
  const std::string id = chapter.id;
  snapshot_undo();
  change_chapters(*this, now,
                  [&](std::vector<project::Chapter>& chapters) { chapters.push_back(std::move(chapter)); });
  selection.chapter = id;
  section = SidebarSection::chapters;
  sidebar_visible = true;
}

void Editor::remove_chapter(std::string_view id, EditorTime now) {
  if (!session || project().scenes.empty()) return;
  // The selection is cleared first, so it does not go on naming a removed chapter.
  if (selection.chapter == id) selection.chapter.reset();
  snapshot_undo();
  change_chapters(*this, now, [&](std::vector<project::Chapter>& chapters) {
    std::erase_if(chapters, [&](const project::Chapter& c) { return c.id == id; });
  });
}

}  // namespace cw::studio
