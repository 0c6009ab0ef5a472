/*
 * Draws and drives two resizable frames over the preview: the crop rectangle and the areas of the
 * selected mask. Both share edge_test to tell which edges a press takes hold of, resize_unit_rect
 * to turn the pointer's way into a new rectangle in 0..1 units, and paint_frame_handles for the
 * look. The crop changes the open dialog's rectangle until Enter applies it, while a mask drag
 * writes into the project on each change and closes its gesture at the end.
 */
#include "editor_screen/overlays.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cw/edits/effects.hpp"
#include "cw/edits/geometry.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {

using ui::Role;

namespace {

// Reach of an edge on either side of it, in screen points.
constexpr float grab = 10;

// Gives -1 at the low edge, 1 at the high edge, 0 between them and none outside. For 100..300, 92
// gives -1, 200 gives 0 and 311 gives none. When both edges are within reach, the low one wins.
std::optional<std::int8_t> edge_axis(float p, float lo, float hi) {
  if (std::abs(p - lo) <= grab) return -1;
  if (std::abs(p - hi) <= grab) return 1;
  if (lo < p && p < hi) return 0;
  return std::nullopt;
}

// For a frame at x = 100 and 400 wide, a rectangle with x = 0.25 and width 0.5 spans 200..400.
ui::Rect unit_to_screen(const project::Rect& r, const ui::Rect& frame) {
  const double w = frame.width(), h = frame.height();
  return {{static_cast<float>(frame.min.x + r.x * w), static_cast<float>(frame.min.y + r.y * h)},
          {static_cast<float>(frame.min.x + (r.x + r.width) * w),
           static_cast<float>(frame.min.y + (r.y + r.height) * h)}};
}

project::Mask* find_mask(Editor& e, const std::string& id) {
  return e.session ? edits::find_mask(e.project(), id) : nullptr;
}

// The drag's single undo step, also when it ends because the mask stopped applying.
void finish_mask_drag(Editor& e, EditorTime now) {
  // Emptying mask_drag first makes a second call do nothing, so mask_overlay can call this in
  // every frame without a mask.
  if (auto drag = std::exchange(e.mask_drag, std::nullopt)) e.apply(drag->gesture.release(e.doc), now);
}

}  // namespace

// Both axes must hit. The top right corner gives {1, -1}, the middle of the left edge {-1, 0}, and
// the inside {0, 0}, which moves the whole rectangle.
std::optional<EdgeHit> edge_test(const ui::Rect& r, ui::Vec2 p) {
  const auto x = edge_axis(p.x, r.min.x, r.max.x);
  if (!x) return std::nullopt;
  const auto y = edge_axis(p.y, r.min.y, r.max.y);
  if (!y) return std::nullopt;
  return EdgeHit{*x, *y};
}

ui::CursorIcon edge_cursor(EdgeHit edges) {
  if (edges.x == 0 && edges.y == 0) return ui::CursorIcon::Grab;
  if (edges.x == 0) return ui::CursorIcon::ResizeVertical;
  if (edges.y == 0) return ui::CursorIcon::ResizeHorizontal;
  // Screen y grows downwards, so equal signs are the top left or bottom right corner.
  return edges.x == edges.y ? ui::CursorIcon::ResizeNwSe : ui::CursorIcon::ResizeNeSw;
}

// The eight handles only show where to grab: edge_test accepts a press anywhere along an edge.
void paint_frame_handles(const ui::Painter& painter, const ui::Rect& r, ui::Color color, bool active) {
  const ui::Color text = ui::active_palette()[ui::Role::text];
  if (active) {
    // Thirds, drawn under the frame in a dim text colour.
    const ui::Stroke thin{1, scale_color(text, 0.35f)};
    for (int i = 1; i < 3; ++i) {
      const float x = r.min.x + r.width() * static_cast<float>(i) / 3;
      const float y = r.min.y + r.height() * static_cast<float>(i) / 3;
      painter.line({x, r.min.y}, {x, r.max.y}, thin);
      painter.line({r.min.x, y}, {r.max.x, y}, thin);
    }
  }
  painter.rect_stroke(r, 0, ui::Stroke{1.5f, color});
  const ui::Vec2 c = r.center();
  for (const ui::Vec2 at :
       {r.min, ui::Vec2{r.max.x, r.min.y}, r.max, ui::Vec2{r.min.x, r.max.y}, ui::Vec2{c.x, r.min.y},
        ui::Vec2{c.x, r.max.y}, ui::Vec2{r.min.x, c.y}, ui::Vec2{r.max.x, c.y}}) {
    const ui::Rect handle = ui::Rect::from_center_size(at, {9, 9});
    painter.rect_filled(handle, 2, text);
    painter.rect_stroke(handle, 2, ui::Stroke{1, color});
  }
}

std::string crop_size_label(const project::Rect& r) {
  return fmt::format("{} % \u00d7 {} %", std::lround(r.width * 100), std::lround(r.height * 100));
}

ui::Color crop_shade(ui::Color c) {
  // Alpha is scaled like the colours: an opaque 255 becomes 184, so the picture shows through the
  // shade.
  auto f = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.72)); };
  return {f(c.r), f(c.g), f(c.b), f(c.a)};
}

void crop_overlay(ui::Ui& ui, Editor& e, const ui::Rect& image) {
  if (!e.crop_dialog) return;
  CropEdit& edit = *e.crop_dialog;
  // Wider than the picture by the grab reach, so a crop edge lying on the picture's border can
  // also be taken from outside.
  const ui::Rect sense_rect =
      ui::Rect{{image.min.x - grab, image.min.y - grab}, {image.max.x + grab, image.max.y + grab}}.intersect(
          ui.clip_rect());
  const ui::PointerResponse r = ui::sense_pointer(ui, sense_rect, ui.make_id("crop-overlay"));
  ui::Rect c = unit_to_screen(edit.rect, image);
  std::optional<EdgeHit> hover;
  if (r.hovered && r.pointer) hover = edge_test(c, *r.pointer);
  if (r.drag_started) {
    // The drag counts from the press, not from where it was noticed.
    const auto from = r.press_pos ? r.press_pos : r.pointer;
    if (from) {
      if (auto hit = edge_test(c, *from)) edit.drag = CropDrag{edit.rect, hit->x, hit->y, from->x, from->y};
    }
  }
  if (edit.drag && r.pointer) {
    const CropDrag& d = *edit.drag;
    // Computed from the rectangle and point of the press: 120 points to the right on a picture 600
    // wide is a way of 0.2. The floor of 1 keeps an empty picture from dividing by zero.
    edit.rect = edits::resize_unit_rect(d.start_rect, d.edge_x, d.edge_y,
                                        (r.pointer->x - d.start_x) / std::max(image.width(), 1.0f),
                                        (r.pointer->y - d.start_y) / std::max(image.height(), 1.0f));
    c = unit_to_screen(edit.rect, image);
  }
  // The second test ends a drag whose stop was not reported to this widget.
  if (r.drag_stopped || (edit.drag && !r.dragged)) edit.drag.reset();
  if (edit.drag) {
    ui.ctx().set_cursor(edge_cursor({edit.drag->edge_x, edit.drag->edge_y}));
  } else if (hover) {
    ui.ctx().set_cursor(edge_cursor(*hover));
  }
  const ui::Palette p = ui::active_palette();
  const ui::Painter painter = ui.painter();
  const ui::Color shade = crop_shade(p[Role::bg]);
  // Four strips that do not overlap: top and bottom take the full width, the sides only the crop's
  // height. An overlap would show as a darker patch, since the shade is translucent.
  painter.rect_filled({image.min, {image.max.x, c.min.y}}, 0, shade);
  painter.rect_filled({{image.min.x, c.max.y}, image.max}, 0, shade);
  painter.rect_filled({{image.min.x, c.min.y}, {c.min.x, c.max.y}}, 0, shade);
  painter.rect_filled({{c.max.x, c.min.y}, {image.max.x, c.max.y}}, 0, shade);
  paint_frame_handles(painter, c, p[Role::accent], edit.drag.has_value());
  const ui::Galley label = ui.ctx().layout(crop_size_label(edit.rect), 12);
  // Sits 8 points below the crop, but is held inside the picture when the crop reaches its bottom.
  painter.text({c.center().x - label.size.x / 2, std::min(c.max.y + 8, image.max.y - 18)}, label,
               p[Role::text]);
  const EditorTime now = ui.ctx().input_time();
  if (ui.key_pressed(ui::Key::Enter)) {
    e.apply_crop(now);
  } else if (ui.key_pressed(ui::Key::Escape)) {
    // `edit` refers into crop_dialog, so it must not be used after this.
    e.crop_dialog.reset();
    e.rendered_at.reset();
  }
}

bool mask_overlay(ui::Ui& ui, Editor& e, const ui::Rect& image) {
  const EditorTime now = ui.ctx().input_time();
  project::Mask* mask = nullptr;
  if (e.selection.mask && e.session) {
    // Masks are timed in source time, so the playhead is mapped first. The end is exclusive: a
    // mask over 1000..2000 applies at 1000 but not at 2000.
    if (auto t = engine::timeline_to_source(e.session->timeline, e.playhead_ms)) {
      mask = find_mask(e, *e.selection.mask);
      if (mask != nullptr && !(mask->source_start_ms <= *t && *t < mask->source_end_ms)) mask = nullptr;
    }
  }
  if (mask == nullptr) {
    // The playhead left the mask mid-drag: what the drag changed stays,
    // and so does its undo step.
    finish_mask_drag(e, now);
    return false;
  }
  const session::ScreenRect& screen = e.session->last_screen_rect;
  if (!screen.drawn) return false;
  const double k = image.width() / std::max<double>(e.preview_size.first, 1);
  // Where the recording lies on screen. It can be smaller than the picture, so mask areas are
  // mapped onto this rectangle and not onto `image`.
  const ui::Rect s = ui::Rect::from_min_size(
      {static_cast<float>(image.min.x + screen.rect.x * k),
       static_cast<float>(image.min.y + screen.rect.y * k)},
      {static_cast<float>(screen.rect.width * k), static_cast<float>(screen.rect.height * k)});
  const auto [rw, rh] = session::recording_size_at(*e.session, e.playhead_ms);
  const double W = std::max<double>(rw, 1), H = std::max<double>(rh, 1);
  // Areas are stored in recording pixels: x = 480 in a 1920 wide recording is 0.25, which on a
  // screen rectangle starting at 200 and 800 wide gives 400.
  auto area_rect = [&](const project::Rect& a) {
    return unit_to_screen({a.x / W, a.y / H, a.width / W, a.height / H}, s);
  };
  // Goes from the last area to the first, as later ones are painted on top. The countdown form
  // also handles an empty list without the unsigned index wrapping.
  auto hit_area = [&](ui::Vec2 p) -> std::optional<std::pair<std::size_t, EdgeHit>> {
    for (std::size_t i = mask->bounds.size(); i-- > 0;)
      if (auto hit = edge_test(area_rect(mask->bounds[i]), p)) return std::pair{i, *hit};
    return std::nullopt;
  };
  const ui::PointerResponse r = ui::sense_pointer(ui, image, ui.make_id("mask-overlay"));
  std::optional<EdgeHit> hover;
  if (r.hovered && r.pointer)
    if (auto h = hit_area(*r.pointer)) hover = h->second;
  if (r.drag_started) {
    const auto from = r.press_pos ? r.press_pos : r.pointer;
    if (from) {
      if (auto h = hit_area(*from)) {
        const project::Rect& a = mask->bounds[h->first];
        // A stored area outside the resize limits is brought inside them first.
        const project::Rect unit = edits::clamp_unit_rect({a.x / W, a.y / H, a.width / W, a.height / H});
        e.mask_drag = MaskDrag{{}, mask->id, h->first, unit, from->x, from->y, h->second.x, h->second.y};
        // Pressed before the first change to the area, so the gesture starts from the old bounds.
        e.mask_drag->gesture.press(e.doc);
      }
    }
  }
  bool changed = false;
  if (e.mask_drag && r.pointer) {
    const MaskDrag& d = *e.mask_drag;
    const project::Rect u = edits::resize_unit_rect(d.start_rect, d.edge_x, d.edge_y,
                                                    (r.pointer->x - d.start_x) / std::max(s.width(), 1.0f),
                                                    (r.pointer->y - d.start_y) / std::max(s.height(), 1.0f));
    // Rounded to whole recording pixels: 0.1234 of 1920 is 236.9, stored as 237. Small pointer
    // moves can therefore give the same area, which the test below does not count as a change.
    const project::Rect next{std::round(W * u.x), std::round(H * u.y), std::round(W * u.width),
                             std::round(H * u.height)};
    // Found by the id kept at the press, with the index checked, since the mask or its area may be
    // gone by now.
    project::Mask* target = find_mask(e, d.mask_id);
    if (target != nullptr && d.area_index < target->bounds.size() && target->bounds[d.area_index] != next) {
      target->bounds[d.area_index] = next;
      changed = true;
    }
  }
  // Runs after this frame's move is written, so the released gesture includes the last position.
  if (r.drag_stopped || (e.mask_drag && !r.dragged)) finish_mask_drag(e, now);
  if (e.mask_drag) {
    ui.ctx().set_cursor(edge_cursor({e.mask_drag->edge_x, e.mask_drag->edge_y}));
  } else if (hover) {
    ui.ctx().set_cursor(edge_cursor(*hover));
  }
  // The live write goes past e.apply, so the edit is marked here by hand; last_edit_at restarts
  // the autosave's wait.
  if (changed) {
    e.rendered_at.reset();
    e.dirty = true;
    e.last_edit_at = now;
  }
  const ui::Color color = ui::active_palette()[Role::mask_selected];
  const ui::Painter painter = ui.painter();
  // Looked up anew, because `mask` was taken before finish_mask_drag could apply the gesture to
  // the document.
  if (project::Mask* shown = find_mask(e, *e.selection.mask))
    for (std::size_t i = 0; i < shown->bounds.size(); ++i)
      paint_frame_handles(painter, area_rect(shown->bounds[i]), color,
                          e.mask_drag && e.mask_drag->area_index == i);
  return r.clicked;
}

}  // namespace cw::studio
