/*
 * Each frame turns the last composed layer bounds into screen rectangles, senses the pointer on
 * them, and runs at most one of two longer actions kept on the editor: an in-place title edit or a
 * layer drag. Both follow the same path: the gesture is pressed on the document before anything
 * changes, later frames store their changes live, and record_layer_gesture closes the gesture at
 * the end. An open title field takes the whole frame, so picking and dragging wait until it has
 * closed. A drag is computed from copies taken at its start, so rounding and clamping do not build
 * up from frame to frame.
 */
#include "editor_screen/layers_preview.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/ui/focus.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "editor/layers.hpp"

namespace cw::studio {

using ui::Role;

namespace {

// The render size, a zero side counting as one pixel.
std::pair<double, double> render_size(const Editor& e) {
  return {std::max<double>(e.preview_size.first, 1), std::max<double>(e.preview_size.second, 1)};
}

// Maps render pixels to screen points with one scale for both axes. With the picture at (100, 50)
// and s = 0.5, a 200 x 80 item at (40, 20) lands at (120, 60), sized 100 x 40.
ui::Rect on_screen(const project::Rect& r, const ui::Rect& image, double s) {
  return ui::Rect::from_min_size(
      {static_cast<float>(image.min.x + r.x * s), static_cast<float>(image.min.y + r.y * s)},
      {static_cast<float>(r.width * s), static_cast<float>(r.height * s)});
}

ui::Rect grown(const ui::Rect& r, float by) {
  return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}};
}

// A stroke of `width` lying wholly outside `r`.
void outline_outside(const ui::Painter& painter, const ui::Rect& r, float width, ui::Color color) {
  // The stroke's centre line is moved out by half its width, so a 1.5 point stroke runs 0.75
  // outside the edge.
  painter.rect_stroke(grown(r, width / 2), 2, ui::Stroke{width, color});
}

// The tracks as stored; none when they do not read (nothing is then written).
std::optional<std::vector<project::Track>> stored_tracks(const Editor& e) {
  // Only the first scene's tracks are read.
  if (e.project().scenes.empty()) return std::nullopt;
  auto lists = e.project().scenes.front().read_lists(project::SceneLists::tracks_list);
  if (!lists) return std::nullopt;
  return std::move(lists->tracks);
}

void start_inline_edit(Editor& e, const std::string& id) {
  e.select_layer(id);
  e.inline_title_edit = InlineTitleEdit{id, false};
  // Pressed before the first typed letter, so the gesture starts from the old words.
  e.inline_title.press(e.doc);
}

// Closes the field, then records what was typed if the gesture is still active. Clearing the state
// first means the next frame goes back to picking.
void end_inline_edit(Editor& e, EditorTime now) {
  e.inline_title_edit.reset();
  if (e.inline_title.active()) record_layer_gesture(e, e.inline_title, now);
}

// The words are read from the stored clip every frame and written back as soon as they change, so
// the field keeps no text of its own between frames. Needs inline_title_edit to be set.
void inline_title_field(Editor& e, ui::Ui& ui, const ui::Rect& image, double s) {
  const EditorTime now = ui.ctx().input_time();
  InlineTitleEdit& edit = *e.inline_title_edit;
  const std::optional<std::vector<project::Track>> tracks = stored_tracks(e);
  const project::Clip* clip = tracks ? project::find_track_clip(*tracks, edit.id) : nullptr;
  const auto& bounds = e.session->media_cache.layer_bounds;
  const auto drawn = bounds.find(edit.id);
  // The field has nothing to edit or no place to lie when the clip is gone, is not a title, or has
  // no bounds in the last composed frame. What was typed before that is still recorded.
  if (!clip || !clip->text || drawn == bounds.end()) {
    end_inline_edit(e, now);
    return;
  }
  // Escape and Ctrl+Enter end it before the field sees the key, so the
  // Enter adds no line break.
  if (ui.key_pressed(ui::Key::Escape) || (ui.key_pressed(ui::Key::Enter) && ui.ctx().input().ctrl)) {
    end_inline_edit(e, now);
    return;
  }
  const ui::Palette p = ui::active_palette();
  const ui::Rect outer = grown(image, 40);
  // The box may reach past the picture, but by no more than 40 points on a side.
  const ui::Rect box = grown(on_screen(drawn->second, image, s), 8).intersect(outer);
  const ui::Painter painter = ui.painter();
  painter.rect_filled(box, 2, ui::scaled(p[Role::bg], 0.92f));
  outline_outside(painter, box, 1.5f, p[Role::accent]);
  const double h = render_size(e).second;
  // The title's size as seen on screen, kept readable: a ratio of 0.05 on a 1080 pixel render at s
  // = 0.5 gives 27 points, while 0.01 would give 5.4 and is raised to 12.
  const float size = std::clamp(static_cast<float>(clip->text->size_ratio * h * s), 12.0f, 40.0f);
  std::string words = clip->text->content;
  const ui::Id id = ui.make_id("title-inline" + edit.id);
  const bool first_frame = !edit.focus_requested;
  ui::Response r;
  ui.child(grown(box, -6), ui::Layout::top_down(), [&](ui::Ui& inner) {
    if (first_frame) ui::request_focus(inner, id);
    r = inner.text_edit_multiline(
        id, inner.cursor(), box.width() - 12, 1, words,
        {.hint = {}, .hint_color = {}, .text_color = p[Role::text], .text_size = size});
  });
  edit.focus_requested = true;
  if (r.changed) {
    // The clip is looked up again in the copy, since `clip` points into the unchanged `tracks`.
    std::vector<project::Track> next = *tracks;
    if (project::Clip* c = project::find_track_clip(next, edit.id); c && c->text) c->text->content = words;
    store_layer_tracks_live(e, std::move(next), now);
  }
  // Losing focus ends the edit. The first frame is left out because focus is only being requested
  // in it and may not be held yet.
  if (!first_frame && !r.has_focus) end_inline_edit(e, now);
}

// Where the clip with `id` lies in `tracks`: (track index, clip index).
std::optional<std::pair<std::size_t, std::size_t>> clip_place(const std::vector<project::Track>& tracks,
                                                              std::string_view id) {
  for (std::size_t t = 0; t < tracks.size(); ++t)
    for (std::size_t c = 0; c < tracks[t].clips.size(); ++c)
      if (tracks[t].clips[c].id == id) return std::pair{t, c};
  return std::nullopt;
}

// One frame of a drag: every taking part moved by the pointer's way as a
// fraction of the frame, from where it was when the drag began. Only those
// are written.
void drag_frame(Editor& e, PreviewLayerDrag& drag, ui::Vec2 pointer, double s, EditorTime now) {
  // The way is measured from the press, not from the last frame: 96 points at s = 0.5 on a 1920
  // pixel render is 96 / 0.5 / 1920 = 0.1 of the width.
  const auto [w, h] = render_size(e);
  const double dx = (pointer.x - drag.start_x) / s / w, dy = (pointer.y - drag.start_y) / s / h;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  std::vector<std::pair<std::size_t, std::size_t>> moved;
  auto move = [&](const project::Clip& start, const project::Rect& drawn) {
    // Places are found in the drag's own copy of the tracks, while positions are computed from the
    // untouched start clip.
    const auto at = clip_place(drag.tracks, start.id);
    if (!at) return;
    project::Clip& c = drag.tracks[at->first].clips[at->second];
    moved.push_back(*at);
    // A title moves by its position, held within 0..1 on each axis: 0.95 moved by 0.1 stops at 1.
    // Each title is clamped alone, so in a group it can stop at the edge while the others go on.
    if (c.text && start.text) {
      c.text->position01 = {std::clamp(start.text->position01.x + dx, 0.0, 1.0),
                            std::clamp(start.text->position01.y + dy, 0.0, 1.0)};
      return;
    }
    // An item without a custom rectangle starts from where it was drawn: x = 960 on a 1920 pixel
    // render becomes 0.5. The choice looks at the start clip, so it stays the same after the copy
    // has been turned to "custom" below.
    const project::Rect base =
        start.placement == "custom" && start.rect01
            ? *start.rect01
            : project::Rect{drawn.x / w, drawn.y / h, drawn.width / w, drawn.height / h};
    c.placement = "custom";
    c.rect01 = project::Rect{base.x + dx, base.y + dy, base.width, base.height};
  };
  move(drag.clip, drag.drawn);
  for (const PreviewLayerMember& m : drag.members) move(m.clip, m.drawn);
  store_layer_clips_live(e, drag.tracks, moved, now);
}

// Sets up the drag without moving anything. No drag begins when the lists cannot be read or hold
// no clip with this id.
void start_drag(Editor& e, const std::string& id, const project::Rect& drawn, ui::Vec2 from,
                const std::vector<std::pair<std::string, project::Rect>>& pairs, EditorTime now) {
  std::optional<project::SceneLists> lists = readable_layer_lists(e, now);
  if (!lists) return;
  const project::Clip* clip = project::find_track_clip(lists->tracks, id);
  if (!clip) return;
  PreviewLayerDrag drag{*clip, {}, {}, from.x, from.y, drawn, lists->tracks};
  drag.gesture.press(e.doc);
  for (project::Clip& m : layer_group_members(e.project().scenes, id)) {
    // Group members that were not drawn in the last frame have no rectangle to start from, so they
    // are left out and stay where they are.
    auto at = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pr) { return pr.first == m.id; });
    if (at != pairs.end()) drag.members.push_back({std::move(m), at->second});
  }
  e.preview_layer_drag = std::move(drag);
}

}  // namespace

std::optional<double> preview_layer_scale(const Editor& e, const ui::Rect& image) {
  // The width alone sets the scale: a picture 960 points wide over a 1920 pixel render gives 0.5.
  const double s = image.width() / render_size(e).first;
  if (!std::isfinite(s) || s <= 0) return std::nullopt;
  return s;
}

bool layers_preview_interaction(Editor& e, ui::Ui& ui, const ui::Rect& image) {
  const EditorTime now = ui.ctx().input_time();
  const std::optional<double> scale = e.session ? preview_layer_scale(e, image) : std::nullopt;
  if (!scale) {
    // Nothing maps onto a picture without width: no pick and no drag.
    if (auto drag = std::exchange(e.preview_layer_drag, std::nullopt))
      record_layer_gesture(e, drag->gesture, now);
    if (e.inline_title_edit) end_inline_edit(e, now);
    return false;
  }
  const double s = *scale;
  if (e.inline_title_edit) {
    inline_title_field(e, ui, image, s);
    // Also true in the frame in which the field has just closed.
    return true;
  }

  std::vector<std::pair<std::string, project::Rect>> pairs(e.session->media_cache.layer_bounds.begin(),
                                                           e.session->media_cache.layer_bounds.end());
  // Largest area first, so a small item lying on a large one is sensed and outlined after it.
  // strong_order orders even NaN areas, which keeps the comparison valid for sort.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.second.width * a.second.height, b.second.width * b.second.height) > 0;
  });
  auto is_title = [&](const std::string& id) {
    const project::Clip* c = project::find_track_clip(e.session->media_cache.tracks, id);
    return c && c->text;
  };
  const ui::Palette p = ui::active_palette();
  const ui::Painter painter = ui.painter();

  if (e.selection.layer_item) {
    // Group names as the session read them at its last refresh.
    const std::vector<std::string> members =
        project::clips_in_group(e.session->media_cache.tracks, *e.selection.layer_item);
    // A group gets a shared outline around those of its members that were drawn; an item alone has
    // just its own outline.
    if (members.size() > 1) {
      std::optional<ui::Rect> all;
      for (const auto& [id, r] : pairs) {
        if (std::find(members.begin(), members.end(), id) == members.end()) continue;
        const ui::Rect sr = on_screen(r, image, s);
        all = all ? ui::Rect{{std::min(all->min.x, sr.min.x), std::min(all->min.y, sr.min.y)},
                             {std::max(all->max.x, sr.max.x), std::max(all->max.y, sr.max.y)}}
                  : sr;
      }
      if (all) outline_outside(painter, grown(*all, 7), 1, ui::scaled(p[Role::accent], 0.55f));
    }
  }

  // Copied before the loop, because select_layer inside it changes the selection. Every item is
  // thus compared with the selection the frame began with, and a first click on a title selects it
  // while a later one opens the field.
  const std::optional<std::string> selected_id = e.selection.layer_item;
  for (const auto& [id, drawn] : pairs) {
    const bool selected = selected_id == id;
    const bool title = is_title(id);
    const ui::Rect sr = on_screen(drawn, image, s);
    const ui::PointerResponse r =
        ui::sense_pointer(ui, sr.intersect(ui.clip_rect()), ui.make_id("layer-hit" + id), true);
    if (selected) {
      if (r.hovered) ui.ctx().set_cursor(ui::CursorIcon::Move);
      outline_outside(painter, grown(sr, 3), 1.5f, p[Role::accent]);
    } else if (r.hovered) {
      ui.ctx().set_cursor(ui::CursorIcon::PointingHand);
      outline_outside(painter, grown(sr, 3), 1, ui::scaled(p[Role::accent], 0.5f));
    }
    // Tested before the single click, so a double click opens a title that was not selected yet.
    if (r.double_clicked && title) {
      start_inline_edit(e, id);
    } else if (r.clicked) {
      if (title && selected) {
        start_inline_edit(e, id);
      } else {
        e.select_layer(id);
      }
    }
    if (r.drag_started) {
      e.select_layer(id);
      if (const auto from = r.press_pos ? r.press_pos : r.pointer)
        start_drag(e, id, drawn, *from, pairs, now);
    }
  }

  // Taken out of the editor for this frame and put back below only while the button is held.
  std::optional<PreviewLayerDrag> drag = std::exchange(e.preview_layer_drag, std::nullopt);
  if (!drag) return false;
  // The button itself is asked, not the item's response, so the drag also ends when the item is no
  // longer among the drawn ones.
  if (!ui::button_down(ui, 0)) {
    record_layer_gesture(e, drag->gesture, now);
    return true;
  }
  // Without a pointer position the drag stays open and the items stay put.
  if (const auto pointer = ui::pointer_pos(ui)) drag_frame(e, *drag, *pointer, s, now);
  e.preview_layer_drag = std::move(drag);
  ui.ctx().request_repaint();
  return true;
}

}  // namespace cw::studio
