// Popups: the toolkit's popup windows (which take the focus, and close on a
// click outside them), placed by us and painted with our own frame. The
// content is measured as it is drawn; a popup's first frame only measures,
// out of sight, so it never shows at a wrong place.
#include "cw/ui/popup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "context_impl.hpp"
#include "cw/ui/frame_areas.hpp"
#include "cw/ui/scroll.hpp"
#include "toolkit.hpp"

namespace cw::ui {

namespace {

constexpr float kAway = -100000;

struct PopupMemory {
  std::optional<Vec2> size;    // the frame's, measured last frame
  Vec2 at;                     // the context menu's corner
  std::optional<Rect> anchor;  // what the popup at `at` opened from
};

Id popup_id(const Ui& ui, std::string_view name) {
  return hash_id(ui.id(), fmt::format("popup.{}", name));
}
std::string memory_key(Id id) {
  return fmt::format("cw.popup.{}", id);
}

}  // namespace

Vec2 popup_place(Vec2 pos, Vec2 size, Vec2 screen, const std::optional<Rect>& anchor, float gap) {
  if (anchor) {
    const bool above = pos.y + size.y <= anchor->min.y + 0.5f;
    if (above && pos.y < 0 && anchor->max.y + gap + size.y <= screen.y)
      pos.y = anchor->max.y + gap;
    else if (!above && pos.y + size.y > screen.y && anchor->min.y - gap - size.y >= 0)
      pos.y = anchor->min.y - gap - size.y;
  }
  pos.x = std::clamp(pos.x, 0.0f, std::max(screen.x - size.x, 0.0f));
  pos.y = std::clamp(pos.y, 0.0f, std::max(screen.y - size.y, 0.0f));
  // On whole pixels, so that the frame's and the rows' edges stay sharp.
  return {std::floor(pos.x), std::floor(pos.y)};
}

namespace {

// Draws an open popup whose frame's corner `corner` (pivot 0 or 1 on each
// axis) is at `at`, kept inside the window (on the anchor's other side when
// its own has no room). Gives whether it is still open.
bool draw_popup(Ui& ui, Id id, Vec2 at, Vec2 pivot, const std::optional<Rect>& anchor,
                const PopupFrame& frame, AddFn add) {
  Context& ctx = ui.ctx();
  const std::string key = memory_key(id);
  PopupMemory mem;
  if (auto* kept = ctx.memory_get<PopupMemory>(key)) mem = *kept;
  const ImGuiID iid = imgui_id(id);
  const bool measuring = !mem.size;
  const Vec2 natural = mem.size.value_or(Vec2{1, 1});
  const Vec2 screen = ctx.input().screen_size;
  // Taller than the room on either side of its anchor (or than the window):
  // as tall as that room, its content scrolled inside.
  float room = screen.y;
  if (anchor) room = std::max(anchor->min.y - frame.gap, screen.y - anchor->max.y - frame.gap);
  room = std::floor(std::max(room, 2 * frame.margin + 24));
  const bool scrolls = !measuring && natural.y > room;
  const Style& st = ctx.style();
  const float gutter = st.scroll_floating_width + 2 * st.scroll_outer_margin;
  const Vec2 size = scrolls ? Vec2{natural.x + gutter, room} : natural;
  const Vec2 pos = measuring ? Vec2{kAway, kAway}
                             : popup_place({at.x - pivot.x * size.x, at.y - pivot.y * size.y}, size, screen,
                                           anchor, frame.gap);
  ImGui::SetNextWindowPos(im(pos));
  ImGui::SetNextWindowSize(im(size));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, frame.rounding);
  const bool open = ImGui::BeginPopupEx(
      iid, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
               ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  if (!open) {
    ctx.memory_erase(key);
    return false;
  }
  const Rect outer = Rect::from_min_size(pos, size);
  Painter painter(&ctx, ImGui::GetWindowDrawList(), ctx.shape_log());
  if (!measuring) {
    painter.rect_filled(outer, frame.rounding, frame.fill);
    if (frame.outline.width > 0) {
      const float h = frame.outline.width / 2;
      painter.rect_stroke({{outer.min.x + h, outer.min.y + h}, {outer.max.x - h, outer.max.y - h}},
                          frame.rounding, frame.outline);
    }
  }
  const Vec2 inner_min{pos.x + frame.margin, pos.y + frame.margin};
  Vec2 measured;
  if (scrolls) {
    const Vec2 inner{size.x - 2 * frame.margin, size.y - 2 * frame.margin};
    Ui holder(ctx, hash_id(id, "holder"), Rect::from_min_size(inner_min, inner), Layout::top_down(),
              ui.is_enabled());
    Rect used;
    const ScrollOutput out =
        scroll_area(holder, "body", ScrollAxis::Vertical, inner, [&](Ui& c, ScrollView&) {
          add(c);
          used = c.min_rect();
        });
    measured = {std::max(used.max.x - inner_min.x, 0.0f) + 2 * frame.margin, out.content + 2 * frame.margin};
  } else {
    Ui body(ctx, hash_id(id, "body"), Rect{inner_min, inner_min + screen}, Layout::top_down(),
            ui.is_enabled());
    add(body);
    const Rect used = body.min_rect();
    measured = {std::max(used.max.x - inner_min.x, 0.0f) + 2 * frame.margin,
                std::max(used.max.y - inner_min.y, 0.0f) + 2 * frame.margin};
  }
  if (!mem.size || std::abs(mem.size->x - measured.x) > 0.5f || std::abs(mem.size->y - measured.y) > 0.5f)
    ctx.request_repaint();
  mem.size = measured;
  ctx.memory_put(key, mem);
  ImGui::EndPopup();
  return true;
}

}  // namespace

namespace {

// The level of the lowest open popup above the top-most modal (a modal's
// own popups are above it); none when no popup is open over it.
int first_popup_over_modals() {
  ImGuiContext& g = *GImGui;
  int first = -1;
  for (int n = 0; n < g.OpenPopupStack.Size; ++n) {
    const ImGuiWindow* w = g.OpenPopupStack[n].Window;
    if (w != nullptr && (w->Flags & ImGuiWindowFlags_Modal) != 0)
      first = -1;
    else if (first < 0)
      first = n;
  }
  return first;
}

}  // namespace

bool close_popup_on_escape(Context::Impl& impl) {
  ImGuiContext& g = *GImGui;
  const int first = first_popup_over_modals();
  if (first < 0) return false;
  // Only what the last frame showed: Escape stays the screen's while a
  // popup has not appeared yet.
  const int level = g.OpenPopupStack.Size - 1;
  const ImGuiWindow* top = g.OpenPopupStack[level].Window;
  if (top == nullptr || !top->Active) return false;
  // A submenu goes alone, its menu stays; the pointer that opened it may
  // still rest on its row, which must not open it again at once.
  const bool submenu = (top->Flags & ImGuiWindowFlags_ChildMenu) != 0;
  impl.closed_by_escape = submenu ? g.OpenPopupStack[level].PopupId : 0;
  ImGui::ClosePopupToLevel(level, true);
  return true;
}

bool held_shut_by_escape(Context::Impl& impl, ImGuiID id, bool row_hovered) {
  if (impl.closed_by_escape != id) return false;
  if (row_hovered) return true;
  impl.closed_by_escape = 0;
  return false;
}

void close_popups_under_press(Context::Impl& impl, const FrameInput& input,
                              const std::array<bool, 3>& buttons_before) {
  bool pressed = false;
  for (std::size_t i = 0; i < input.buttons.size(); ++i) pressed |= input.buttons[i] && !buttons_before[i];
  if (!pressed) return;
  impl.closed_by_press.clear();
  if (!input.pointer) return;
  ImGuiContext& g = *GImGui;
  const int first = first_popup_over_modals();
  if (first < 0) return;
  // A press inside one of them (as the last frame drew them) is theirs.
  const Vec2 at = *input.pointer;
  for (int n = first; n < g.OpenPopupStack.Size; ++n) {
    const ImGuiWindow* w = g.OpenPopupStack[n].Window;
    if (w == nullptr || !w->Active) return;  // not drawn yet: the toolkit decides
    if (Rect::from_min_size({w->Pos.x, w->Pos.y}, {w->Size.x, w->Size.y}).contains(at)) return;
  }
  for (int n = first; n < g.OpenPopupStack.Size; ++n)
    impl.closed_by_press.push_back(g.OpenPopupStack[n].PopupId);
  ImGui::ClosePopupToLevel(first, true);
}

bool take_closed_by_press(Context::Impl& impl, ImGuiID id) {
  auto it = std::find(impl.closed_by_press.begin(), impl.closed_by_press.end(), id);
  if (it == impl.closed_by_press.end()) return false;
  impl.closed_by_press.erase(it);
  return true;
}

void close_current_popup(Ui&) {
  ImGui::CloseCurrentPopup();
}

bool popup_above(Ui& ui, std::string_view name, const Response& anchor, PopupAlign align,
                 const PopupFrame& frame, AddFn add) {
  const Id id = popup_id(ui, name);
  const ImGuiID iid = imgui_id(id);
  // A press on the anchor of an open popup closes it as any press outside
  // does; its click must not open it again.
  if (anchor.clicked && !take_closed_by_press(ui.ctx().impl(), iid)) {
    if (ImGui::IsPopupOpen(iid, ImGuiPopupFlags_None))
      ImGui::ClosePopupToLevel(GImGui->BeginPopupStack.Size, true);
    else
      ImGui::OpenPopupEx(iid, ImGuiPopupFlags_None);
  }
  const Vec2 at{align == PopupAlign::Left ? anchor.rect.min.x : anchor.rect.max.x,
                anchor.rect.min.y - frame.gap};
  return draw_popup(ui, id, at, {align == PopupAlign::Left ? 0.0f : 1.0f, 1.0f}, anchor.rect, frame, add);
}

void open_popup_at(Ui& ui, std::string_view name, Vec2 at, std::optional<Rect> anchor) {
  const Id id = popup_id(ui, name);
  PopupMemory mem;
  mem.at = at;
  mem.anchor = anchor;
  ui.ctx().memory_put(memory_key(id), mem);
  ImGui::OpenPopupEx(imgui_id(id), ImGuiPopupFlags_None);
}

bool popup_at(Ui& ui, std::string_view name, const PopupFrame& frame, AddFn add) {
  const Id id = popup_id(ui, name);
  auto* kept = ui.ctx().memory_get<PopupMemory>(memory_key(id));
  const Vec2 at = kept ? kept->at : Vec2{};
  const std::optional<Rect> anchor = kept && kept->anchor ? kept->anchor : std::optional(Rect{at, at});
  return draw_popup(ui, id, at, {0, 0}, anchor, frame, add);
}

void close_popup(Ui& ui, std::string_view name) {
  const ImGuiID iid = imgui_id(popup_id(ui, name));
  ImGuiContext& g = *GImGui;
  for (int n = 0; n < g.OpenPopupStack.Size; ++n)
    if (g.OpenPopupStack[n].PopupId == iid) {
      ImGui::ClosePopupToLevel(n, true);
      return;
    }
}

bool take_popup_closed_by_press(Ui& ui, std::string_view name) {
  return take_closed_by_press(ui.ctx().impl(), imgui_id(popup_id(ui, name)));
}

bool is_popup_open(const Ui& ui, std::string_view name) {
  const ImGuiID iid = imgui_id(popup_id(ui, name));
  ImGuiContext& g = *GImGui;
  for (int n = 0; n < g.OpenPopupStack.Size; ++n)
    if (g.OpenPopupStack[n].PopupId == iid) return true;
  return false;
}

bool any_popup_open(Context& ctx) {
  ctx.make_current();
  ImGuiContext& g = *GImGui;
  for (int n = 0; n < g.OpenPopupStack.Size; ++n) {
    const ImGuiPopupData& p = g.OpenPopupStack[n];
    if (p.Window == nullptr || (p.Window->Flags & ImGuiWindowFlags_Modal) == 0) return true;
  }
  return false;
}

namespace {

std::vector<Rect> active_windows(Context& ctx, ImGuiWindowFlags kind) {
  ctx.make_current();
  ImGuiContext& g = *GImGui;
  std::vector<Rect> out;
  const ImVec2 screen = g.IO.DisplaySize;
  for (ImGuiWindow* w : g.Windows) {
    if (!w->Active || (w->Flags & kind) == 0 || (w->Flags & ImGuiWindowFlags_Modal) != 0) continue;
    const Rect r = Rect::from_min_size({w->Pos.x, w->Pos.y}, {w->Size.x, w->Size.y});
    if (r.max.x <= 0 || r.max.y <= 0 || r.min.x >= screen.x || r.min.y >= screen.y) continue;  // measuring
    out.push_back(r);
  }
  return out;
}

}  // namespace

std::vector<Rect> popup_areas(Context& ctx) {
  return active_windows(ctx, ImGuiWindowFlags_Popup);
}

std::vector<Rect> tooltip_areas(Context& ctx) {
  return active_windows(ctx, ImGuiWindowFlags_Tooltip);
}

}  // namespace cw::ui
