/*
 * Lays out panels in a Ui's area, with a size per panel id that can be dragged and is kept in the
 * toolkit's settings. A Panels starts with all the room its Ui has left; top, bottom and right
 * panels cut strips off that rest and central takes what remains, so the order of calls decides
 * which panel gets a corner. The sizes live in the context's memory, where install_panel_memory
 * must put them first; without it, panels fall back to their preferred size.
 */
#include "cw/ui/panels.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "context_impl.hpp"
#include "memory_section.hpp"
#include "panel_memory.hpp"

namespace cw::ui {

namespace {

constexpr std::string_view kPanelsMemoryKey = "cw.ui.panels";

struct PanelMemory {
  std::map<std::string, float, std::less<>> sizes;
};

// A grip being dragged: where the pointer and the size started.
struct PanelDrag {
  std::string id;
  float pointer = 0;
  float size = 0;
};

PanelMemory* memory_of(Context& ctx) {
  auto* held = ctx.memory_get<std::shared_ptr<PanelMemory>>(kPanelsMemoryKey);
  return held ? held->get() : nullptr;
}

// Keeps a size that is already there. A new id gets 0, which panel_size reports as none until a
// valid Size line follows. The returned pointer stays good because a map's elements do not move.
void* read_open(ImGuiContext*, ImGuiSettingsHandler* handler, const char* name) {
  auto* memory = static_cast<PanelMemory*>(handler->UserData);
  return &memory->sizes.try_emplace(name, 0.0f).first->second;
}

void read_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
  float size = 0;
  // sscanf also accepts inf and nan, hence the isfinite test; a line that fails leaves the entry
  // as it was.
  if (std::sscanf(line, "Size=%f", &size) == 1 && std::isfinite(size) && size >= 0)
    *static_cast<float*>(entry) = size;
}

void write_all(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
  auto* memory = static_cast<PanelMemory*>(handler->UserData);
  for (const auto& [id, size] : memory->sizes) {
    if (size <= 0) continue;
    out->appendf("[%s][%s]\nSize=%.0f\n\n", handler->TypeName, id.c_str(), static_cast<double>(size));
  }
}

// A panel's fill and its content. The panels tile their Ui's area, so
// nothing of this frame lies under a panel before its fill: a fill that
// area already shows (the cleared window under the root's panels) is not
// painted again, which spares a software renderer most of the window.
void fill_panel(Ui& ui, const Rect& outer, const PanelLook& look, AddFn add) {
  if (!ui.shows_ground(look.fill)) ui.painter().rect_filled(outer, 0, look.fill);
  const Rect inner{{outer.min.x + look.left, outer.min.y + look.top},
                   {outer.max.x - look.right, outer.max.y - look.bottom}};
  if (inner.width() <= 0 || inner.height() <= 0) return;
  // Only an opaque fill can be named as the ground: through a translucent one, what lies below
  // still shows.
  const std::optional<Color> ground = look.fill.a == 255 ? std::optional(look.fill) : std::nullopt;
  ui.child(inner, Layout::top_down(), [&](Ui& content) {
    content.set_ground(ground);
    add(content);
  });
}

}  // namespace

void install_panel_memory(Context& ctx) {
  auto memory = std::make_shared<PanelMemory>();
  ImGuiSettingsHandler handler;
  handler.TypeName = "CwPanel";
  handler.ReadOpenFn = read_open;
  handler.ReadLineFn = read_line;
  handler.WriteAllFn = write_all;
  // Not owning: the shared_ptr put in the context's memory below keeps the object alive, and
  // moving that pointer does not move the object.
  handler.UserData = memory.get();
  add_memory_section(ctx, handler);
  ctx.memory_put(kPanelsMemoryKey, std::move(memory));
}

std::optional<float> panel_size(Context& ctx, std::string_view id) {
  PanelMemory* memory = memory_of(ctx);
  if (memory == nullptr) return std::nullopt;
  auto it = memory->sizes.find(id);
  if (it == memory->sizes.end() || it->second <= 0) return std::nullopt;
  return it->second;
}

void set_panel_size(Context& ctx, std::string_view id, float size) {
  PanelMemory* memory = memory_of(ctx);
  if (memory == nullptr) return;
  auto [it, added] = memory->sizes.try_emplace(std::string(id), size);
  // An unchanged size does not mark the settings dirty, so a drag held still causes no saving.
  if (!added && it->second == size) return;
  it->second = size;
  ImGui::MarkIniSettingsDirty();
}

// Fast at first and slow at the end: t = 0.5 gives 1 - 0.125 = 0.875.
float eased_openness(Context& ctx, Id id, bool open) {
  const float t = std::clamp(ctx.animate_bool(id, open), 0.0f, 1.0f);
  const float u = 1.0f - t;
  return 1.0f - u * u * u;
}

Panels::Panels(Ui& ui) : ui_(&ui) {
  const Vec2 at = ui.cursor();
  const Vec2 size = ui.available_size();
  rest_ = Rect{at, {at.x + size.x, at.y + size.y}};
}

Rect Panels::top(std::string_view id, PanelSize size, const PanelLook& look, AddFn add) {
  return side(Side::Top, id, size, look, 1, add);
}

Rect Panels::bottom(std::string_view id, PanelSize size, const PanelLook& look, AddFn add) {
  return side(Side::Bottom, id, size, look, 1, add);
}

Rect Panels::right(std::string_view id, PanelSize size, const PanelLook& look, float openness, AddFn add) {
  return side(Side::Right, id, size, look, std::clamp(openness, 0.0f, 1.0f), add);
}

Rect Panels::side(Side s, std::string_view id, PanelSize size, const PanelLook& look, float openness,
                  AddFn add) {
  Context& ctx = ui_->ctx();
  const bool vertical = s != Side::Right;
  const float room = vertical ? rest_.height() : rest_.width();
  float extent = std::clamp(panel_size(ctx, id).value_or(size.preferred), size.min, size.max);

  // The grip on the inner edge: a drag there resizes, within the limits.
  if (size.resizable && openness >= 1) {
    const std::string drag_key = "cw.ui.panel-drag";
    const FrameInput& in = ctx.input();
    auto coordinate = [&](Vec2 p) { return vertical ? p.y : p.x; };
    const float sign = s == Side::Top ? 1.0f : -1.0f;
    Rect grip;
    switch (s) {
      case Side::Top:
        grip = {{rest_.min.x, rest_.min.y + extent - panel_grip / 2},
                {rest_.max.x, rest_.min.y + extent + panel_grip / 2}};
        break;
      case Side::Bottom:
        grip = {{rest_.min.x, rest_.max.y - extent - panel_grip / 2},
                {rest_.max.x, rest_.max.y - extent + panel_grip / 2}};
        break;
      case Side::Right:
        grip = {{rest_.max.x - extent - panel_grip / 2, rest_.min.y},
                {rest_.max.x - extent + panel_grip / 2, rest_.max.y}};
        break;
    }
    // One key serves all panels, so a drag on one keeps the others from starting theirs.
    auto* drag = ctx.memory_get<PanelDrag>(drag_key);
    if (drag != nullptr && drag->id == id) {
      if (!in.buttons[0] || !in.pointer) {
        ctx.memory_erase(drag_key);
      } else {
        // Counted from where the drag began, not from frame to frame, so a pointer that overshoots
        // a limit must come back before the edge moves again. A right panel 300 wide, grabbed at x
        // = 900 and pulled to 860, becomes 300 - (860 - 900) = 340 if the limits allow it.
        extent =
            std::clamp(drag->size + sign * (coordinate(*in.pointer) - drag->pointer), size.min, size.max);
        set_panel_size(ctx, id, extent);
      }
    } else if (drag == nullptr && !ui_->input_blocked() && in.pointer && ctx.button_pressed(0) &&
               grip.contains(*in.pointer)) {
      ctx.memory_put(drag_key, PanelDrag{std::string(id), coordinate(*in.pointer), extent});
    }
  }

  // Scaled after the clamp, so a sliding panel may be smaller than size.min: 300 at openness 0.5
  // takes 150. The cap at room keeps rest_ from turning inside out.
  extent = std::min(extent * openness, room);
  Rect outer = rest_;
  switch (s) {
    case Side::Top:
      outer.max.y = rest_.min.y + extent;
      rest_.min.y = outer.max.y;
      break;
    case Side::Bottom:
      outer.min.y = rest_.max.y - extent;
      rest_.max.y = outer.min.y;
      break;
    case Side::Right:
      outer.min.x = rest_.max.x - extent;
      rest_.max.x = outer.min.x;
      break;
  }
  // A closed panel returns an empty strip at its edge, and its content is not called.
  if (extent <= 0) return outer;
  fill_panel(*ui_, outer, look, add);
  return outer;
}

Rect Panels::central(const PanelLook& look, AddFn add) {
  const Rect outer = rest_;
  fill_panel(*ui_, outer, look, add);
  // Leaves an empty rest, so a panel added after this one has no room.
  rest_.min = rest_.max;
  return outer;
}

}  // namespace cw::ui
