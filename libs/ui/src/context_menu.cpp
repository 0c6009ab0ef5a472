// Context menus and submenus as the toolkit's popups: opened at the pointer,
// sized from what their rows used in the previous frame, closed by a click
// outside, by Escape, by a chosen entry or by close_menu. Rows are our own, so they paint (and are logged)
// like every other widget.
#include "cw/ui/context_menu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "context_impl.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "toolkit.hpp"

namespace cw::ui {
namespace {

constexpr float kMenuPadding = 6;
constexpr float kMenuLabelSize = 14;
constexpr float kMenuLabelInset = 10;

// The popup ids of the menus under way, outermost first: close_menu closes
// the outermost, submenus open beside the innermost.
std::vector<ImGuiID>& open_chain(Context& ctx) {
  if (auto* c = ctx.memory_get<std::vector<ImGuiID>>("ui.menu.chain")) return *c;
  return ctx.memory_put("ui.menu.chain", std::vector<ImGuiID>{});
}

std::string width_key(ImGuiID popup) {
  return fmt::format("ui.menu.width.{}", popup);
}

// Runs one open popup's body on a Ui laid out in the popup window, then
// gives the window the size the rows used.
void popup_body(Ui& parent, ImGuiID popup, Id id, float min_width, AddFn body) {
  Context& ctx = parent.ctx();
  const float width = std::max(min_width, ctx.memory_get<float>(width_key(popup)) != nullptr
                                              ? *ctx.memory_get<float>(width_key(popup))
                                              : 0.0f);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const Vec2 origin{start.x, start.y};
  Ui menu(ctx, id, Rect{origin, origin + Vec2{width, 100000}}, Layout::top_down(), parent.is_enabled());
  menu.set_item_spacing_x(0);
  open_chain(ctx).push_back(popup);
  body(menu);
  open_chain(ctx).pop_back();
  const Rect used = menu.min_rect();
  const float w = std::max(width, used.width());
  ctx.memory_put<float>(width_key(popup), w);
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy({w, std::max(used.max.y - origin.y, 1.0f)});
}

bool begin_popup(ImGuiID popup, ImGuiWindowFlags extra = 0) {
  const Palette p = active_palette();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {kMenuPadding, kMenuPadding});
  ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 8);
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
  ImGui::PushStyleColor(ImGuiCol_PopupBg, im_color(p[Role::panel]));
  ImGui::PushStyleColor(ImGuiCol_Border, im_color(p[Role::border]));
  const bool open =
      ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove | extra);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
  return open;
}

// Submenus opened from the current popup's rows close when another of its
// rows takes the pointer.
void close_submenus_of_current() {
  ImGuiContext& g = *GImGui;
  const int level = g.BeginPopupStack.Size;
  if (g.OpenPopupStack.Size > level) ImGui::ClosePopupToLevel(level, true);
}

Response menu_row(Ui& menu, std::string_view label, bool enabled, float extra_width, Galley& galley) {
  galley = menu.ctx().layout(label, kMenuLabelSize);
  const float natural = galley.size.x + 2 * kMenuLabelInset + extra_width;
  if (!enabled) menu.set_enabled(false);
  Response r =
      menu.allocate_exact_size({std::max(natural, menu.available_size().x), kMenuRowHeight}, Sense::Click);
  return r;
}

void paint_row(Ui& menu, const Response& r, const Galley& galley, bool enabled, float label_x) {
  const Palette p = active_palette();
  Painter painter = menu.painter();
  if (enabled && r.hovered) {
    painter.rect_filled(r.rect, 4, p[Role::surface_hover]);
    menu.ctx().set_cursor(CursorIcon::PointingHand);
  }
  painter.text({label_x, r.rect.center().y - galley.size.y / 2}, galley,
               enabled ? p[Role::text] : p[Role::text_faint]);
}

}  // namespace

bool context_menu(Ui& ui, Id id, bool open_now, float min_width, AddFn body) {
  const ImGuiID popup = imgui_id(hash_id(id, "context-menu"));
  if (open_now && !ui.input_blocked()) {
    ui.ctx().memory_erase(width_key(popup));
    ui.ctx().impl().closed_by_escape = 0;  // a new menu's submenus open as the pointer comes
    ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
  }
  if (!ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) return false;
  if (!begin_popup(popup)) return false;
  popup_body(ui, popup, hash_id(id, "context-menu-body"), min_width, body);
  ImGui::EndPopup();
  return ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None);
}

void close_menu(Ui& menu) {
  auto& chain = open_chain(menu.ctx());
  if (chain.empty()) return;
  ImGuiContext& g = *GImGui;
  for (int n = 0; n < g.OpenPopupStack.Size; ++n)
    if (g.OpenPopupStack[n].PopupId == chain.front()) {
      ImGui::ClosePopupToLevel(n, true);
      return;
    }
}

bool submenu(Ui& menu, std::string_view label, AddFn body) {
  Galley galley;
  Response row = menu_row(menu, label, true, 24, galley);
  const ImGuiID popup = imgui_id(hash_id(row.id, "submenu"));
  bool open = ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None);
  const bool held_shut = held_shut_by_escape(menu.ctx().impl(), popup, row.hovered) && !row.clicked;
  if ((row.hovered || row.clicked) && !open && row.enabled && !held_shut) {
    ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
    open = true;
  }
  const Palette p = active_palette();
  Painter painter = menu.painter();
  if (open || row.hovered) painter.rect_filled(row.rect, 4, p[Role::surface_hover]);
  painter.text({row.rect.min.x + kMenuLabelInset, row.rect.center().y - galley.size.y / 2}, galley,
               p[Role::text]);
  // A right-pointing mark: the submenu opens beside the row.
  const Vec2 c{row.rect.max.x - 12, row.rect.center().y};
  const Vec2 mark[] = {{c.x - 2, c.y - 4}, {c.x + 2, c.y}, {c.x - 2, c.y + 4}};
  painter.polyline(mark, false, {1.5f, p[Role::text_muted]});
  if (!open) return false;
  // As a child menu the toolkit keeps it beside its parent and inside the
  // window, flipping or shifting it where it would not fit.
  ImGui::SetNextWindowPos({row.rect.max.x + kMenuPadding, row.rect.min.y - kMenuPadding});
  if (!begin_popup(popup, ImGuiWindowFlags_ChildMenu)) return false;
  popup_body(menu, popup, hash_id(row.id, "submenu-body"), 0, body);
  ImGui::EndPopup();
  return true;
}

Response menu_entry(Ui& menu, std::string_view label, bool enabled, std::string_view hover_text) {
  // A child region, so that a disabled row leaves the rows after it enabled.
  Response r;
  menu.scope(Layout::top_down(), [&](Ui& row_ui) {
    Galley galley;
    r = menu_row(row_ui, label, enabled, 0, galley);
    paint_row(row_ui, r, galley, r.enabled, r.rect.min.x + kMenuLabelInset);
    if (r.hovered) close_submenus_of_current();
    if (!hover_text.empty()) row_ui.hover_text(r, hover_text);
  });
  if (!r.enabled) r.clicked = false;
  if (r.clicked) {
    if (!open_chain(menu.ctx()).empty())
      close_menu(menu);
    else if (GImGui->BeginPopupStack.Size > 0)
      ImGui::CloseCurrentPopup();
  }
  return r;
}

void menu_separator(Ui& menu) {
  const Palette p = active_palette();
  const Rect r = menu.next_rect({menu.available_size().x, 9});
  menu.advance(r);
  const float y = r.center().y;
  menu.painter().line({r.min.x + 4, y}, {r.max.x - 4, y}, {1, p[Role::border]});
}

Response menu_checkbox(Ui& menu, std::string_view label, bool& value) {
  Galley galley;
  Response r = menu_row(menu, label, menu.is_enabled(), 22, galley);
  if (r.clicked && r.enabled) {
    value = !value;
    r.changed = true;
  }
  if (r.hovered) close_submenus_of_current();
  const Palette p = active_palette();
  paint_row(menu, r, galley, r.enabled, r.rect.min.x + kMenuLabelInset + 22);
  const Rect box = Rect::from_center_size({r.rect.min.x + kMenuLabelInset + 7, r.rect.center().y}, {14, 14});
  Painter painter = menu.painter();
  if (value) {
    painter.rect_filled(box, 3, p[Role::accent]);
    paint_icon(painter, Rect::from_center_size(box.center(), {10, 10}), Icon::Check, p[Role::on_accent]);
  } else {
    painter.rect_stroke(box, 3, {1, p[Role::text_faint]});
  }
  return r;
}

}  // namespace cw::ui
