/*
 * Draws the Chapters section and carries out what its rows ask for. Each frame the scene's
 * chapters are placed on the edited timeline, and the rows note jumps and removals in a
 * ChapterRequests that chapters_section acts on after the loop, so neither happens halfway through
 * the list. Titles are the exception: they are written to the project as they are typed, and the
 * editing becomes one undo step once no title field has the focus.
 */
#include "sidebar/chapters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "cw/edits/chapters.hpp"
#include "cw/ui/clip.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/plain_widgets.hpp"
#include "cw/ui/scroll.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/edit_patterns.hpp"

namespace cw::studio {

namespace {

constexpr double hour_ms = 3'600'000;
constexpr float title_min_width = 60;
constexpr float remove_room = 30;

// Stops playback and puts the playhead and the preview's sound at `ms`.
void stop_and_seek(Editor& e, double ms) {
  e.stop_playback();
  e.playhead_ms = ms;
  if (!e.preview_audio) return;
  PreviewShared& shared = e.preview_audio->shared();
  // Position and callback time change under one lock, so whoever else takes it cannot see the new
  // position with the old callback time. Without preview audio just the playhead moves.
  std::lock_guard lock(shared.mutex);
  shared.position_ms = ms;
  shared.last_callback.reset();
}

// Renames chapter `id` as typed; the first change of an editing keeps the
// project as it was for the one undo step that ends it.
void store_title(Editor& e, const std::string& id, const std::string& title, EditorTime now) {
  // Must come before the retitle, which changes the document. If that reports no change, the
  // project is not marked as edited.
  e.chapter_title.press_once(e.doc);
  if (!edits::retitle_chapter_live(e.doc, id, title)) return;
  e.dirty = true;
  e.last_edit_at = now;
  e.rendered_at.reset();
}

// The read-only list: rebuilt from the chapters every frame, so nothing
// typed into it stays.
void chapters_box(ui::Ui& ui, std::string text, std::size_t count) {
  // 20 chapters give a box of 12 rows, and the rest is reached by scrolling. The 16 points added
  // to the height are the 8 above and the 8 below the text.
  const unsigned rows = static_cast<unsigned>(std::min<std::size_t>(count, chapters_box_max_rows));
  const ui::Palette p = ui::active_palette();
  const float row_h = ui.text_row_height(13);
  const float width = ui.available_size().x;
  const ui::Response box =
      ui.allocate_exact_size({width, row_h * static_cast<float>(rows) + 16}, ui::Sense::Hover);
  ui::Painter painter = ui.painter();
  painter.rect_filled(box.rect, 4, p[ui::Role::bg]);
  painter.rect_stroke(box.rect, 4, {1, p[ui::Role::border]});
  const ui::Rect inner{{box.rect.min.x + 8, box.rect.min.y + 8}, {box.rect.max.x - 8, box.rect.max.y - 8}};
  ui.child(inner, ui::Layout::top_down(), [&](ui::Ui& in) {
    ui::scroll_area(in, "chapters-box", ui::ScrollAxis::Vertical, {inner.width(), inner.height()},
                    [&](ui::Ui& content, ui::ScrollView&) {
                      const ui::Vec2 at = content.cursor();
                      const ui::Response r =
                          content.text_edit_multiline(content.next_auto_id(), at, inner.width(), rows, text,
                                                      {.hint = {},
                                                       .hint_color = {},
                                                       .text_color = p[ui::Role::text],
                                                       .text_size = 13,
                                                       .read_only = true});
                      content.advance(r.rect);
                    });
  });
}

// Only the vertical extent counts, and a row that just touches the clip's edge is visible.
bool visible(const ui::Ui& ui, const ui::Rect& r) {
  const ui::Rect clip = ui::current_clip(ui);
  return r.max.y >= clip.min.y && r.min.y <= clip.max.y;
}

}  // namespace

std::string chapter_time_text(double time_ms, double end_ms) {
  // NaN, infinite and negative times count as 0, and the cap keeps the cast to an integer in
  // range. 303,900 ms floors to 303 s: "05:03" when the video ends before one hour, else
  // "0:05:03", so the rows of one list share a form.
  const double t = std::isfinite(time_ms) && time_ms > 0 ? std::floor(time_ms / 1000) : 0;
  const auto total = static_cast<std::uint64_t>(std::min(t, 1e15));
  const std::uint64_t s = total % 60;
  if (end_ms < hour_ms) return fmt::format("{:02}:{:02}", total / 60, s);
  return fmt::format("{}:{:02}:{:02}", total / 3600, total / 60 % 60, s);
}

ui::Response chapter_title_field(ui::Ui& ui, float width, std::string& text) {
  ui::Response r;
  ui.scope(
      ui::Layout::top_down(), [&](ui::Ui& field) { r = ui::text_field(field, text, "Chapter title"); },
      std::max(width, title_min_width));
  return r;
}

void chapters_list(ui::Ui& ui, const engine::TimelineChapter& chapter, double end_ms, bool selected,
                   ChapterTimeColors colors, ChapterRequests& requests, bool& title_focused, Editor& e) {
  ui.horizontal([&](ui::Ui& row) {
    const ui::Response time =
        ui::clickable_text(row, chapter_time_text(chapter.time_ms, end_ms), 13,
                           selected ? colors.selected : colors.other, "Go to this chapter");
    if (time.clicked) requests.go_to = {chapter.id, chapter.time_ms};
    // The field edits a copy, and comparing it with the chapter's title shows whether anything was
    // typed.
    std::string title = chapter.title;
    const ui::Response field = chapter_title_field(row, row.available_size().x - remove_room, title);
    if (field.has_focus) {
      title_focused = true;
      // Selects on the frame the focus arrives, not on each frame it is held, so a selection made
      // elsewhere is not overwritten while the field keeps the focus.
      if (!row.ctx().had_focus(field.id)) e.selection.chapter = chapter.id;
    }
    if (title != chapter.title) store_title(e, chapter.id, title, frame_time(row));
    if (ui::icon_button(row, ui::Icon{32}, 13, "Remove this chapter", ui::active_palette()[ui::Role::text])
            .clicked)
      requests.remove = chapter.id;
  });
}

void chapters_section(Editor& e, ui::Ui& ui) {
  const ui::Palette p = ui::active_palette();
  const EditorTime now = frame_time(ui);
  ui::field_heading(ui, "Chapters");
  ui::hint_label(ui,
                 "Chapters for a YouTube description. Each one stays with its moment of the recording when "
                 "you cut, and the list uses the times of the edited video.");
  ui.add_space(8);
  if (ui::secondary_button(ui, "Add chapter at playhead").clicked) e.add_chapter_at(e.playhead_ms, now);
  ui.add_space(10);
  if (e.project().scenes.empty()) return;
  const project::Scene& scene = e.project().scenes.front();
  const auto segments = e.session->segments();
  const double end = segments.empty() ? 0 : segments.back().timeline_end_ms;
  const std::vector<engine::TimelineChapter> list = engine::chapters_on_timeline(scene, segments);
  if (list.empty())
    ui::hint_label(ui,
                   "No chapters yet. Add one here, double-click the row above the clips, or ask the agent to "
                   "add chapters from the transcript.");

  ChapterRequests requests;
  bool title_focused = false;
  const ChapterTimeColors colors{p[ui::Role::accent], p[ui::Role::text_muted]};
  // Rows out of the scroll area's view take their place only; the selected
  // chapter's row (its title may be under edit) is always drawn.
  std::optional<ui::Vec2> row_size;
  for (const engine::TimelineChapter& chapter : list) {
    const bool selected = e.selection.chapter == chapter.id;
    const ui::Vec2 at = ui.cursor();
    // The first row is drawn in any case, because its measured size is the space given to skipped
    // rows.
    if (row_size && !selected && !visible(ui, ui::Rect::from_min_size(at, *row_size))) {
      ui.advance(ui::Rect::from_min_size(at, *row_size));
    } else {
      chapters_list(ui, chapter, end, selected, colors, requests, title_focused, e);
      if (!row_size) row_size = ui.min_rect().max - at;
    }
    ui.add_space(2);
  }
  // Ends the title editing before the requests below, so its undo step comes ahead of a removal. A
  // row that is not drawn cannot report its focus, which is why the selected one is never skipped.
  if (!title_focused && e.chapter_title.active()) e.apply(e.chapter_title.release(e.doc), now);
  if (requests.go_to) {
    e.selection.chapter = requests.go_to->first;
    // The clamp keeps the playhead within the edited video; with no segments `end` is 0.
    stop_and_seek(e, std::clamp(requests.go_to->second, 0.0, end));
  }
  if (requests.remove) e.remove_chapter(*requests.remove, now);

  // Read again from the project, as a removal may just have shortened it while `list` is from
  // before. The sizes are unsigned, so they are compared first: 4 stored against 5 listed gives 0,
  // not a huge number.
  const std::size_t stored = e.project().scenes.front().chapters().size();
  if (const std::size_t hidden = stored > list.size() ? stored - list.size() : 0; hidden > 0)
    ui::hint_label(ui, fmt::format("{} more {} inside a cut and left out until that part is restored.",
                                   hidden, hidden == 1 ? "chapter is" : "chapters are"));
  if (!list.empty()) {
    ui.add_space(14);
    // One text serves both the box and the copy button, so what is copied is what is shown.
    const engine::ChaptersText text = engine::chapters_text(list, end);
    ui.label("YouTube", 15, p[ui::Role::text]);
    ui.add_space(4);
    chapters_box(ui, text.text, list.size());
    ui.add_space(6);
    const ui::Response copy = ui::primary_button(ui, "Copy YouTube chapters");
    ui.hover_text(copy, "Paste them into the video's description on YouTube");
    if (copy.clicked) {
      ui.ctx().copy_text(text.text);
      e.set_status("Copied the chapters for YouTube", now);
    }
    for (const std::string& warning : text.warnings) {
      ui.add_space(4);
      ui::hint_label(ui, warning);
    }
  }
  ui.add_space(24);
}

}  // namespace cw::studio
