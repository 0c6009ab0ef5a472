// The mask and zoom lanes' drawers: the lane box, the items, then the free
// space of the lane (and, for the zoom lane without zooms, everything below
// it): seeking, a double-click that adds a zoom, and the menus of that space.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "audio/preview_audio.hpp"
#include "cw/engine/auto_zooms.hpp"
#include "cw/ui/context_menu.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/ui.hpp"
#include "timeline/effect_lanes.hpp"
#include "timeline/host.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

using ui::Rect;
using ui::Role;

constexpr float kLaneBox = 48;
constexpr double kAutoZoomLevel = 2;

void lane_box(const ui::Painter& painter, const Rect& widget, float top) {
  const ui::Palette pal = ui::active_palette();
  const Rect box{{widget.min.x + 1.5f, top}, {widget.max.x - 1.5f, top + kLaneBox}};
  painter.rect_filled(box, 10, pal[Role::lane_bg]);
  painter.rect_stroke(box, 10, {1, pal[Role::border]});
}

// A timeline time without a source time, or an empty timeline, gives 0.
double source_or_zero(const TimelineHost& host, double timeline_ms) {
  return engine::timeline_to_source(host.segments(), timeline_ms).value_or(0.0);
}

}  // namespace

// Keeps `swallow_click` between frames, so it has to see each frame's response once, in order. The
// double-click is tested first because it must win over a click reported in the same frame.
FreeSpaceGesture free_space_gesture(TimelineState& st, const ui::PointerResponse& r) {
  if (r.double_clicked) {
    st.swallow_click = true;
    return FreeSpaceGesture::double_click;
  }
  // The first plain click after a double-click is dropped, so that it does not also seek. The flag
  // is cleared with it, and the click after that seeks again.
  if (r.clicked && st.swallow_click) {
    st.swallow_click = false;
    return FreeSpaceGesture::none;
  }
  // Seeks on each frame of a drag except the one that ends it, so dragging scrubs. It also clears
  // the flag, so a click after a scrub is not swallowed.
  if (r.clicked || (r.dragged && !r.drag_stopped)) {
    st.swallow_click = false;
    return FreeSpaceGesture::seek;
  }
  return FreeSpaceGesture::none;
}

float mask_lane_height(const TimelineState& /*state*/, const TimelineHost& host) {
  return host.project().scenes.front().masks.empty() ? 0 : kEffectLaneHeight;
}

float zoom_lane_height(const TimelineState& /*state*/, const TimelineHost& host) {
  return host.project().scenes.front().zooms.empty() ? 0 : kEffectLaneHeight;
}

LaneActions mask_lane(LaneFrame& f, float top, float height) {
  LaneActions out;
  // A height of 0 means the scene has no masks; nothing is drawn and no pointer area is made.
  if (!(height > 0)) return out;
  TimelineState& st = f.st;
  const Rect& widget = f.widget;
  lane_box(f.ui.painter(), widget, top);
  // The items may set `out.seek` themselves; a seek from the free space below is written later and
  // replaces it.
  paint_effect_items(f, top, EffectKind::Mask, out.seek);
  const ui::PointerResponse r = ui::sense_pointer(f.ui, {{widget.min.x, top}, {widget.max.x, top + kLaneBox}},
                                                  ui::hash_id(f.id, "mask-lane"));
  if (r.pointer) {
    const double t = lane_x_to_timeline_ms(f.geometry, st.axis, r.pointer->x);
    // A double-click here only seeks.
    if (free_space_gesture(st, r) != FreeSpaceGesture::none) out.seek = t;
    // The time is kept in the state because the menu stays open over later frames, when the
    // pointer has moved away from where it was pressed.
    if (r.secondary_clicked) st.context_time_ms = t;
  }
  ui::context_menu(f.ui, r, 160,
                   [&](ui::Ui& menu) { mask_lane_menu(menu, st.context_time_ms, out.commands); });
  return out;
}

LaneActions zoom_lane(LaneFrame& f, float top, float height) {
  LaneActions out;
  TimelineState& st = f.st;
  TimelineHost& host = f.host;
  const Rect& widget = f.widget;
  const bool zooms = height > 0;
  if (zooms) {
    lane_box(f.ui.painter(), widget, top);
    paint_effect_items(f, top, EffectKind::Zoom, out.seek);
  }
  // With zooms the area is the lane box alone; without them it runs down to the widget's bottom.
  // For top = 100 and a widget ending at 300 that is 100 to 148, or 100 to 300. A top below the
  // widget leaves no height, and the next line returns.
  const float bottom = zooms ? top + kLaneBox : std::max(top, widget.max.y);
  if (!(bottom > top)) return out;
  const ui::PointerResponse r =
      ui::sense_pointer(f.ui, {{widget.min.x, top}, {widget.max.x, bottom}}, ui::hash_id(f.id, "zoom-lane"));
  if (r.pointer) {
    const double t = lane_x_to_timeline_ms(f.geometry, st.axis, r.pointer->x);
    switch (free_space_gesture(st, r)) {
      case FreeSpaceGesture::double_click:
        // Zooms are placed in source time, so the pointer's timeline time is converted first. The
        // double-click itself sets no seek.
        out.commands.push_back(AddZoomAt{source_or_zero(host, t)});
        break;
      case FreeSpaceGesture::seek:
        out.seek = t;
        break;
      case FreeSpaceGesture::none:
        break;
    }
    if (r.secondary_clicked) st.context_time_ms = t;
  }
  ui::context_menu(f.ui, r, 160, [&](ui::Ui& menu) {
    timeline_background_menu(menu, host, st.context_time_ms, out.commands);
  });
  return out;
}

void timeline_background_menu(ui::Ui& menu, TimelineHost& host, double menu_time_ms, LaneCommands& out) {
  if (host.project().scenes.empty()) return;
  if (ui::menu_entry(menu, "Add zoom here").clicked)
    out.push_back(AddZoomAt{source_or_zero(host, menu_time_ms)});
  // A chapter takes the menu's timeline time as it is, unlike the zoom above.
  if (ui::menu_entry(menu, "Add chapter here").clicked) out.push_back(AddChapterAt{menu_time_ms});
  if (ui::menu_entry(menu, "Auto zooms", true, "Replace all zooms with automatic ones generated from clicks")
          .clicked) {
    const project::Project& p = host.project();
    const engine::InputLog empty;
    // A recording without an input log is handled as one with an empty log. Typing counts as on
    // when the project leaves the option unset.
    const engine::InputLog* log = host.input_log();
    const bool typing = p.config.zooms.cw_zoom_on_typing.value_or(true);
    std::vector<project::Zoom> zooms =
        engine::auto_zooms(log ? *log : empty, host.recording_length_ms(), kAutoZoomLevel,
                           typing ? engine::TypingZooms::on : engine::TypingZooms::off);
    if (zooms.empty()) {
      // Nothing to zoom on (an imported video has no input log): the zooms stay.
      host.set_status("No clicks to zoom on");
    } else {
      // Cleared before the list is replaced, so that the selection does not go on naming a zoom of
      // the old list.
      host.selection().zoom.reset();
      // The new zooms are moved into the project, so the change can run only once and `zooms` must
      // not be read afterwards.
      edits::Result done = edits::commit(
          host.document(), [&](project::Project& next) { next.scenes.front().zooms = std::move(zooms); });
      done.status = "Generated automatic zooms";
      host.apply(done);
    }
  }
  // Read anew because the row above may just have replaced the zooms. The click is tested against
  // it again, so a turned-off row changes nothing.
  const bool any = !host.project().scenes.front().zooms.empty();
  if (ui::menu_entry(menu, "Remove all zooms", any).clicked && any) {
    host.selection().zoom.reset();
    edits::Result done =
        edits::commit(host.document(), [](project::Project& next) { next.scenes.front().zooms.clear(); });
    done.status = "Removed all zooms";
    host.apply(done);
  }
}

void mask_lane_menu(ui::Ui& menu, double menu_time_ms, LaneCommands& out) {
  if (ui::menu_entry(menu, "Add mask here").clicked) out.push_back(AddMaskAt{menu_time_ms});
}

void add_mask_at(TimelineHost& host, double timeline_ms) {
  const auto segs = host.segments();
  const double end = segs.empty() ? 0 : segs.back().timeline_end_ms;
  // NaN is caught first because std::clamp would pass it through. Times are kept on the timeline:
  // 12000 with an end of 9000 gives 9000, and an empty timeline gives 0.
  const double t = std::isnan(timeline_ms) ? 0 : std::clamp(timeline_ms, 0.0, end);
  // Playback, if it runs, goes on from here.
  host.set_playhead_ms(t);
  // Null when there is no preview audio to move. Position and callback mark change under one lock,
  // so that another holder of the mutex never sees one without the other.
  if (PreviewShared* shared = host.preview_audio()) {
    std::lock_guard lock(shared->mutex);
    shared->position_ms = t;
    shared->last_callback.reset();
  }
  // The call takes no time of its own, so the playhead has to be set before it.
  host.add_blur_mask();
}

void clip_box_menu(ui::Ui& menu, TimelineHost& host, std::size_t index, double menu_time_ms,
                   LaneCommands& out) {
  clip_context_menu(menu, host, index, menu_time_ms, out);
}

}  // namespace cw::studio
