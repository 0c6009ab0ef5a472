// The zoom and mask lanes' items: one box per clip piece an item covers, its
// label, and the gestures that select it, seek, open its menu and start a
// move or an edge trim (the drag itself runs in drags.cpp).
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "cw/ui/clip.hpp"
#include "cw/ui/context_menu.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/paint_memo.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/ui.hpp"
#include "timeline/drags.hpp"
#include "timeline/effect_lanes.hpp"
#include "timeline/host.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

using ui::Rect;
using ui::Role;
using ui::Vec2;

constexpr float kIconSide = 12;
constexpr float kIconGap = 16;  // icon and the gap before the text

// The label of a zoom: the first candidate that fits the area, centred.
void zoom_item_label(const ui::Painter& painter, ui::Context& ctx, const project::Zoom& zoom,
                     const Rect& area, float cy, ui::Color color) {
  const std::string short_label = zoom_short_label(zoom);
  const std::string long_label = zoom_long_label(zoom);
  struct Candidate {
    const std::string* text;
    bool icon;
  } const candidates[] = {{&long_label, true}, {&short_label, true}, {&short_label, false}};
  for (const Candidate& c : candidates) {
    const ui::Galley g = ctx.layout(*c.text, 13);
    const float width = g.size.x + (c.icon ? kIconGap : 0);
    if (width > area.width()) continue;
    const float left = area.center().x - width / 2;
    if (c.icon)
      ui::paint_icon(painter, {{left, cy - kIconSide / 2}, {left + kIconSide, cy + kIconSide / 2}},
                     ui::Icon::ZoomIn, color);
    painter.text({left + (c.icon ? kIconGap : 0), cy - g.size.y / 2}, g, color);
    return;
  }
}

// Rebuilt with the axis.
void refresh_source_index(TimelineState& st) {
  if (st.effects.by_source_revision == st.axis_revision) return;
  const std::span<const engine::ClipSegment> segs = st.axis.segments();
  st.effects.by_source.clear();
  for (std::uint32_t i = 0; i < segs.size(); ++i)
    if (!segs[i].is_still) st.effects.by_source.push_back(i);
  std::sort(st.effects.by_source.begin(), st.effects.by_source.end(), [&](std::uint32_t a, std::uint32_t b) {
    return segs[a].source_start_ms < segs[b].source_start_ms;
  });
  st.effects.by_source_max_end.clear();
  double reach = -std::numeric_limits<double>::infinity();
  for (std::uint32_t i : st.effects.by_source) {
    reach = std::max(reach, segs[i].source_end_ms);
    st.effects.by_source_max_end.push_back(reach);
  }
  st.effects.by_source_revision = st.axis_revision;
}

}  // namespace

std::span<const double> effect_marks(TimelineState& st) {
  std::vector<double>& marks = st.effects.marks;
  if (st.effects.marks_revision != st.axis_revision) {
    marks.clear();
    for (const engine::ClipSegment& s : st.axis.segments()) marks.push_back(s.timeline_start_ms);
    marks.push_back(st.axis.timeline_end_ms() > 1 ? st.axis.timeline_end_ms() : 1.0);
    st.effects.marks_revision = st.axis_revision;
  }
  return marks;
}

void paint_effect_items(LaneFrame& f, float top, EffectKind kind, std::optional<double>& seek) {
  ui::Ui& ui = f.ui;
  TimelineState& st = f.st;
  TimelineHost& host = f.host;
  const ui::Palette pal = ui::active_palette();
  ui::Context& ctx = ui.ctx();
  const Rect& lanes = f.widget;
  const LaneGeometry& g = f.geometry;
  const project::Scene& scene = host.project().scenes.front();
  const std::span<const engine::ClipSegment> segs = st.axis.segments();
  const bool zooms = kind == EffectKind::Zoom;
  const ui::Color normal = pal[zooms ? Role::zoom : Role::mask];
  const ui::Color chosen = pal[zooms ? Role::zoom_selected : Role::mask_selected];
  // The boxes' looks, by selected and disabled.
  const LaneItemLook looks[2][2] = {
      {lane_item_look(normal, false), lane_item_look(scale_color(normal, 0.45f), false)},
      {lane_item_look(chosen, true), lane_item_look(scale_color(chosen, 0.45f), true)}};
  const std::optional<std::string>& selected_id = zooms ? host.selection().zoom : host.selection().mask;
  const float box_top = top + 4;
  const float box_bottom = top + 44;
  const float sense_top = std::max(top, lanes.min.y);
  const float sense_bottom = std::min(top + 48, lanes.max.y);
  const float cy = (std::max(box_top, lanes.min.y) + std::min(box_bottom, lanes.max.y)) / 2;
  const ui::Id lane_id = ui::hash_id(f.id, zooms ? "zoom" : "mask");
  bool open_menu = false;
  refresh_source_index(st);
  if (st.effects.pieces_revision != st.axis_revision) {
    for (std::vector<EffectPieces>& kept : st.effects.pieces) kept.clear();
    st.effects.pieces_revision = st.axis_revision;
  }
  const double view_from_ms = lane_x_to_timeline_ms(g, st.axis, lanes.min.x - 2);
  const double view_to_ms = lane_x_to_timeline_ms(g, st.axis, lanes.max.x + 2);

  // Spans are read from the scene directly: the lane runs every frame.
  std::vector<EffectPieces>& kept_pieces = st.effects.pieces[zooms ? 0 : 1];
  const std::size_t item_count = zooms ? scene.zooms.size() : scene.masks.size();
  if (kept_pieces.size() != item_count) kept_pieces.resize(item_count);
  // While the items, the view and the selection stay as they were and the
  // pointer leaves them alone, their boxes and labels are those of the last
  // such frame.
  ui::PaintMemo& memo = st.effects.memos[zooms ? 0 : 1];
  const std::uint64_t memo_key = MemoKey{}
                                     .add(zooms)
                                     .add(lane_id)
                                     .add(host.revision())
                                     .add(st.axis_revision)
                                     .add(item_count)
                                     .add(g.origin_x)
                                     .add(g.px_per_second)
                                     .add(g.scroll_x)
                                     .add(lanes)
                                     .add(top)
                                     .add(selected_id)
                                     .add(normal)
                                     .add(chosen)
                                     .add(pal[Role::text])
                                     .value();
  auto paint_item = [&](const auto& item, std::size_t place) {
    // 1. The clip pieces the item covers, on the lane.
    float xmin = 0;
    float xmax = 0;
    bool any = false;
    const bool selected = selected_id == item.id;
    const LaneItemLook& look = looks[selected ? 1 : 0][item.is_disabled ? 1 : 0];
    EffectPieces& kept = kept_pieces[place];
    std::vector<std::pair<double, double>>& pieces = kept.pieces;
    if (kept.id != item.id || kept.source_start_ms != item.source_start_ms ||
        kept.source_end_ms != item.source_end_ms || pieces.empty()) {
      kept.id = item.id;
      kept.source_start_ms = item.source_start_ms;
      kept.source_end_ms = item.source_end_ms;
      // The segments that may overlap: those starting before the item's end,
      // back to where no earlier segment reaches past its start.
      const auto first_after =
          std::partition_point(st.effects.by_source.begin(), st.effects.by_source.end(),
                               [&](std::uint32_t i) { return segs[i].source_start_ms < item.source_end_ms; });
      std::size_t k = static_cast<std::size_t>(first_after - st.effects.by_source.begin());
      pieces.clear();
      while (k > 0 && st.effects.by_source_max_end[k - 1] > item.source_start_ms) {
        --k;
        const engine::ClipSegment& s = segs[st.effects.by_source[k]];
        const double a = std::max(item.source_start_ms, s.source_start_ms);
        const double b = std::min(item.source_end_ms, s.source_end_ms);
        if (!(b > a)) continue;
        pieces.push_back({(a - s.source_start_ms) * s.time_scale + s.timeline_start_ms,
                          (b - s.source_start_ms) * s.time_scale + s.timeline_start_ms});
      }
      std::reverse(pieces.begin(), pieces.end());  // in source order
      kept.lane_ms.clear();
      for (const auto& [t0, t1] : pieces)
        kept.lane_ms.emplace_back(st.axis.to_lane_ms(t0), st.axis.to_lane_ms(t1));
    }
    // An item wholly outside the view is neither drawn nor sensed.
    if (std::none_of(pieces.begin(), pieces.end(),
                     [&](const auto& p) { return p.second >= view_from_ms && p.first <= view_to_ms; }))
      return;
    // The pixel column of the last piece narrower than a pixel, in timeline
    // time: pieces wholly inside it add nothing to see or to sense, so an
    // item over many slices costs what the width shows.
    double column_from = 0;
    double column_to = -1;
    // Pieces too narrow for a box of their own that follow each other are
    // drawn as one box.
    std::optional<std::pair<float, float>> narrow_run;
    auto paint_box = [&](float x0, float x1) {
      // A piece narrower than its insets has no area to show.
      if (!(x1 > x0) || x1 < lanes.min.x || x0 > lanes.max.x) return;
      paint_lane_item(ui.painter(), {{x0, box_top}, {x1, box_bottom}}, look);
    };
    auto flush_narrow_run = [&] {
      if (narrow_run) paint_box(narrow_run->first, narrow_run->second);
      narrow_run.reset();
    };
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const auto [t0, t1] = pieces[k];
      if (t0 >= column_from && t1 <= column_to) continue;
      const float x0 = lane_ms_to_x(g, kept.lane_ms[k].first) + 1.5f;
      const float x1 = lane_ms_to_x(g, kept.lane_ms[k].second) - 1.5f;
      if (!any || x0 < xmin) xmin = x0;
      if (!any || x1 > xmax) xmax = x1;
      any = true;
      if (x1 - x0 + 3 < 1) {
        const float column = std::floor(x0 - 1.5f);
        column_from = lane_x_to_timeline_ms(g, st.axis, column);
        column_to = lane_x_to_timeline_ms(g, st.axis, column + 1);
      }
      if (x1 - x0 + 3 < 3) {
        if (narrow_run && x0 - 1.5f <= narrow_run->second + 1.5f + 1) {
          narrow_run->second = std::max(narrow_run->second, x1);
          continue;
        }
        flush_narrow_run();
        narrow_run.emplace(x0, x1);
        continue;
      }
      flush_narrow_run();
      paint_box(x0, x1);
    }
    flush_narrow_run();
    if (!any) return;

    // 2. The label.
    const Rect label_area = Rect{
        {std::max(xmin + 6, lanes.min.x), box_top},
        {std::min(xmax - 6, lanes.max.x),
         box_bottom}}.intersect(ui::current_clip(ui));
    if (label_area.width() > 0) {
      ui::PainterClip clip(ui, label_area);
      const ui::Painter painter = ui.painter();
      const ui::Color text = pal[Role::text];
      if constexpr (std::is_same_v<std::decay_t<decltype(item)>, project::Zoom>) {
        zoom_item_label(painter, ctx, item, label_area, cy, text);
      } else {
        const std::string label = mask_label(item);
        // Too wide for its item: from the area's left edge, ending in "…",
        // never cut through its first letter.
        ui::Galley gl = ctx.layout(label, 13);
        if (gl.size.x > label_area.width())
          gl = ctx.layout(label, 13, ui::FontKind::Proportional, label_area.width(), ui::Wrap::OneRowElided);
        const float x = std::max(label_area.center().x - gl.size.x / 2, label_area.min.x);
        painter.text({x, cy - gl.size.y / 2}, gl, text);
      }
    }

    // 3. The edges, sensed first so that they take the pointer over the
    // body's ends, then the body.
    const float bx0 = std::max(xmin, lanes.min.x);
    const float bx1 = std::min(xmax, lanes.max.x);
    if (!(bx0 < bx1) || !(sense_top < sense_bottom)) return;
    const ui::Id body_id = ui::hash_id(lane_id, item.id);
    auto start_drag = [&](DragMode mode, const ui::PointerResponse& r) {
      select_effect(host.selection(), kind, item.id);
      const float x = r.press_pos ? r.press_pos->x : (r.pointer ? r.pointer->x : 0);
      st.effect_drag =
          move_effect_item(host, kind, item.id, mode, x, std::vector<double>(f.marks.begin(), f.marks.end()));
    };
    if (xmax - xmin > 18) {
      const Rect edges[2] = {{{xmin, sense_top}, {xmin + 6, sense_bottom}},
                             {{xmax - 6, sense_top}, {xmax, sense_bottom}}};
      for (int e = 0; e < 2; ++e) {
        Rect r = edges[e];
        r.min.x = std::max(r.min.x, lanes.min.x);
        r.max.x = std::min(r.max.x, lanes.max.x);
        if (!(r.width() > 0)) continue;
        const ui::PointerResponse h = memo.sense(ui, r, ui::hash_id(body_id, e == 0 ? "start" : "end"));
        if (h.hovered) ctx.set_cursor(ui::CursorIcon::ResizeHorizontal);
        if (h.hovered || h.dragged) ui.painter().rect_filled(r, 2, scale_color(pal[Role::accent], 0.7f));
        if (h.drag_started) start_drag(e == 0 ? DragMode::TrimStart : DragMode::TrimEnd, h);
      }
    }
    const ui::PointerResponse body = memo.sense(ui, {{bx0, sense_top}, {bx1, sense_bottom}}, body_id);
    if (body.hovered) ctx.set_cursor(ui::CursorIcon::Grab);
    if (body.clicked && body.pointer) {
      select_effect(host.selection(), kind, item.id);
      seek = lane_x_to_timeline_ms(g, st.axis, body.pointer->x);
    }
    if (body.secondary_clicked && body.pointer) {
      select_effect(host.selection(), kind, item.id);
      st.context_time_ms = lane_x_to_timeline_ms(g, st.axis, body.pointer->x);
      st.effects.menu = {kind, item.id};
      open_menu = true;
    }
    if (body.drag_started) start_drag(DragMode::Move, body);
  };
  if (!memo.replay(ui, memo_key)) {
    memo.begin(ui, memo_key);
    if (zooms) {
      for (std::size_t i = 0; i < scene.zooms.size(); ++i) paint_item(scene.zooms[i], i);
    } else {
      for (std::size_t i = 0; i < scene.masks.size(); ++i) paint_item(scene.masks[i], i);
    }
    memo.end(ui);
  }

  // The item's menu stays with its item while open.
  ui::context_menu(ui, ui::hash_id(lane_id, "item-menu"), open_menu, 160, [&](ui::Ui& menu) {
    if (!st.effects.menu || st.effects.menu->first != kind) {
      ui::close_menu(menu);
      return;
    }
    effect_lane_menu(menu, kind, host, st.effects.menu->second);
  });
}

}  // namespace cw::studio
