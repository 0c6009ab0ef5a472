// The chapters lane above the clips: a mark per chapter on the timeline,
// selected by a click, moved by a drag (one undo step), and a double-click
// on the free lane that adds a chapter; the lane's and the marks' menus.
#include <algorithm>
#include <cmath>
#include <limits>

#include "cw/engine/chapters.hpp"
#include "cw/ui/clip.hpp"
#include "cw/ui/context_menu.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/paint_memo.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/ui.hpp"
#include "timeline/chapter_lane.hpp"
#include "timeline/host.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

using ui::Rect;
using ui::Role;

constexpr float kChapterBoxHeight = 20;
constexpr float kMaxBoxWidth = 180;
constexpr float kMinBoxWidth = 20;

bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// Everything else unselected; the sidebar shows the chapter.
void select_chapter(TimelineHost& host, const std::string& id) {
  host.selection() = Selection{};
  host.selection().chapter = id;
  host.reveal_chapter(id);
}

// Moves the chapter to the anchor of timeline time `t` (kept before the
// end); the project shows it at once, its undo step comes at the release.
void move_chapter(TimelineHost& host, const std::string& id, double t, double end) {
  project::Scene& scene = host.project_for_edit().scenes.front();
  const double at = std::clamp(t, 0.0, std::max(end - 1, 0.0));
  engine::ChapterAnchor anchor = engine::chapter_anchor_at(scene, host.segments(), at);
  std::vector<project::Chapter> chapters = scene.chapters();
  auto it =
      std::find_if(chapters.begin(), chapters.end(), [&](const project::Chapter& c) { return c.id == id; });
  if (it == chapters.end()) return;
  if (it->source_ms == anchor.source_ms && it->card == anchor.card) return;
  it->source_ms = anchor.source_ms;
  it->card = std::move(anchor.card);
  if (scene.set_chapters(std::move(chapters))) host.live_edit();
}

}  // namespace

float chapter_lane_height(const TimelineState& /*state*/, const TimelineHost& /*host*/) {
  return kChapterLaneHeight;
}

LaneActions chapter_lane(LaneFrame& f, float top, float /*height*/) {
  ui::Ui& ui = f.ui;
  TimelineState& st = f.st;
  TimelineHost& host = f.host;
  const Rect& lanes = f.widget;
  const ui::Id base_id = ui::hash_id(f.id, "chapters");
  const LaneGeometry& g = f.geometry;
  LaneActions out;
  std::optional<double>& seek = out.seek;
  if (host.project().scenes.empty()) return out;
  const ui::Palette pal = ui::active_palette();
  ui::Context& ctx = ui.ctx();
  const ui::Painter painter = ui.painter();
  const std::span<const engine::ClipSegment> segs = st.axis.segments();
  const double end = segs.empty() ? 0 : segs.back().timeline_end_ms;
  // Placed again whenever the project changed (the axis follows every change).
  if (st.chapters.placed_revision != st.axis_revision) {
    st.chapters.placed = engine::chapters_on_timeline(host.project().scenes.front(), segs);
    st.chapters.placed_revision = st.axis_revision;
  }
  const std::vector<engine::TimelineChapter>& chapters = st.chapters.placed;
  const ui::Color accent = pal[Role::accent];
  bool open_mark_menu = false;
  // A mark drag ends with the button: one undo step for all of it, also
  // when its chapter went away meanwhile.
  const bool dragging = st.chapters.drag.active() && ui::button_down(ui, 0);
  if (st.chapters.drag.active() && !dragging) host.apply(st.chapters.drag.release(host.document()));

  // A mark's box reaches at most its widest to the right of its time.
  const double view_from_ms = lane_x_to_timeline_ms(g, st.axis, lanes.min.x - kMaxBoxWidth - 1);
  const double view_to_ms = lane_x_to_timeline_ms(g, st.axis, lanes.max.x + 1);
  // While the chapters, the view and the selection stay as they were and
  // the pointer leaves the marks alone, they are painted as in the last
  // such frame (a project without chapters has nothing to keep).
  ui::PaintMemo& memo = st.chapters.memo;
  const bool use_memo = !chapters.empty();
  std::uint64_t memo_key = 0;
  if (use_memo)
    memo_key = MemoKey{}
                   .add(base_id)
                   .add(host.revision())
                   .add(st.chapters.placed_revision)
                   .add(chapters.size())
                   .add(g.origin_x)
                   .add(g.px_per_second)
                   .add(g.scroll_x)
                   .add(lanes)
                   .add(top)
                   .add(dragging)
                   .add(std::string_view(st.chapters.drag_id))
                   .add(host.selection().chapter)
                   .add(accent)
                   .add(pal[Role::surface_hover])
                   .add(pal[Role::border])
                   .add(pal[Role::text_faint])
                   .add(pal[Role::text_muted])
                   .add(pal[Role::text])
                   .value();
  const bool replayed = use_memo && memo.replay(ui, memo_key);
  if (use_memo && !replayed) memo.begin(ui, memo_key);
  // Marks first, so that they take the pointer before the free lane.
  for (std::size_t i = 0; i < chapters.size() && !replayed; ++i) {
    const engine::TimelineChapter& c = chapters[i];
    // Marks that cannot reach the view are skipped before they are placed.
    const bool held = dragging && st.chapters.drag_id == c.id;
    if (!held && (c.time_ms > view_to_ms || c.time_ms < view_from_ms)) continue;
    const float x = timeline_ms_to_lane_x(g, st.axis, c.time_ms);
    const float next_x = i + 1 < chapters.size() ? timeline_ms_to_lane_x(g, st.axis, chapters[i + 1].time_ms)
                                                 : std::numeric_limits<float>::infinity();
    // The dragged mark stays sensed wherever it goes, so its drag ends here.
    // Marks that cannot reach the view are skipped before their label is laid out.
    if (!held && (x > lanes.max.x || x + kMaxBoxWidth < lanes.min.x)) continue;
    const std::string_view label = blank(c.title) ? std::string_view("Untitled") : std::string_view(c.title);
    const ui::Galley galley = ctx.layout(label, 12);
    const float w =
        std::min(std::min(galley.size.x + 24, kMaxBoxWidth), std::max(next_x - x - 2, kMinBoxWidth));
    if (!held && x + w < lanes.min.x) continue;
    const bool selected = host.selection().chapter == c.id;
    const Rect box{{x, top}, {x + w, top + kChapterBoxHeight}};
    painter.rect_filled(box, 2, selected ? scale_color(accent, 0.35f) : pal[Role::surface_hover]);
    painter.rect_stroke({{box.min.x + 0.5f, box.min.y + 0.5f}, {box.max.x - 0.5f, box.max.y - 0.5f}}, 2,
                        {1, selected ? accent : pal[Role::border]});
    const float line_end = top + 30;
    painter.line({x, top + kChapterBoxHeight}, {x, line_end}, {1, selected ? accent : pal[Role::text_faint]});
    ui::paint_icon(painter, {{x + 5, top + 4}, {x + 17, top + 16}}, ui::Icon::ChapterFlag,
                   selected ? accent : pal[Role::text_muted]);
    {
      const Rect inside{{box.min.x + 1, box.min.y + 1}, {box.max.x - 1, box.max.y - 1}};
      ui::PainterClip clip(ui, inside.intersect(lanes));
      ui.painter().text({x + 20, top + 10 - galley.size.y / 2}, galley, pal[Role::text]);
    }

    const ui::PointerResponse r = memo.sense(ui, box, ui::hash_id(ui::hash_id(base_id, "chapter"), c.id));
    if (r.hovered) {
      ctx.set_cursor(ui::CursorIcon::Grab);
      // Beside the whole mark, its line included, so that the text never covers it.
      ctx.show_tooltip(std::string(label) + "  " + chapter_hover_time(c.time_ms, end) + "\nDrag to move it",
                       Rect{box.min, {box.max.x, line_end}});
    }
    if (r.clicked || r.drag_started) select_chapter(host, c.id);
    if (r.clicked) seek = c.time_ms;
    if (r.drag_started) {
      st.chapters.drag.press(host.document());
      st.chapters.drag_id = c.id;
      // The pointer keeps its distance in time from the mark: a mark that
      // stops (on a title card, at the end) catches up when the pointer
      // comes back, instead of trailing it from then on.
      const float press_x = r.press_pos ? r.press_pos->x : x;
      st.chapters.grab_offset_ms = lane_x_to_timeline_ms(g, st.axis, press_x) - c.time_ms;
    }
    if (r.dragged && !r.drag_stopped && r.pointer) {
      const double t = lane_x_to_timeline_ms(g, st.axis, r.pointer->x) - st.chapters.grab_offset_ms;
      move_chapter(host, c.id, t, end);
      seek = std::clamp(t, 0.0, end);
    }
    if (r.secondary_clicked) {
      st.chapters.menu = c.id;
      open_mark_menu = true;
    }
  }
  if (use_memo && !replayed) memo.end(ui);
  ui::context_menu(ui, ui::hash_id(base_id, "chapter-menu"), open_mark_menu, 160, [&](ui::Ui& menu) {
    if (!st.chapters.menu) {
      ui::close_menu(menu);
      return;
    }
    chapter_menu(menu, *st.chapters.menu, out.commands);
  });

  // The free lane.
  const ui::PointerResponse lane =
      ui::sense_pointer(ui, {{lanes.min.x, top}, {lanes.max.x, top + kChapterLaneHeight}},
                        ui::hash_id(base_id, "chapters-lane"));
  if (lane.hovered) ctx.show_tooltip("Double-click to add a chapter");
  if (lane.pointer) {
    const double t = lane_x_to_timeline_ms(g, st.axis, lane.pointer->x);
    switch (free_space_gesture(st, lane)) {
      case FreeSpaceGesture::double_click:
        out.commands.push_back(AddChapterAt{t});
        break;
      case FreeSpaceGesture::seek:
        seek = t;
        break;
      case FreeSpaceGesture::none:
        break;
    }
    if (lane.secondary_clicked) st.context_time_ms = t;
  }
  ui::context_menu(ui, lane, 160,
                   [&](ui::Ui& menu) { chapters_lane_menu(menu, st.context_time_ms, out.commands); });
  return out;
}

void chapters_lane_menu(ui::Ui& menu, double menu_time_ms, LaneCommands& out) {
  if (!ui::menu_entry(menu, "Add chapter here").clicked) return;
  out.push_back(AddChapterAt{menu_time_ms});
  ui::close_menu(menu);
}

void chapter_menu(ui::Ui& menu, std::string_view chapter_id, LaneCommands& out) {
  if (ui::menu_entry(menu, "Rename").clicked) {
    out.push_back(RenameChapter{std::string(chapter_id)});
    ui::close_menu(menu);
    return;
  }
  if (ui::menu_entry(menu, "Remove chapter").clicked) {
    out.push_back(RemoveChapter{std::string(chapter_id)});
    ui::close_menu(menu);
  }
}

}  // namespace cw::studio
