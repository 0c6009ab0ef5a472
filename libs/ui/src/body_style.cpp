// A scoped body style: the context's style and the toolkit's matching
// style values swapped in for one call.
#include "cw/ui/body_style.hpp"

#include "toolkit.hpp"

namespace cw::ui {

Rect with_body_style(Ui& ui, const BodyStyle& body, AddFn add) {
  Context& ctx = ui.ctx();
  Style styled = ctx.style();
  styled.item_spacing.y = body.item_spacing_y;
  styled.button_padding = body.button_padding;
  styled.widget_rounding = body.widget_rounding;
  styled.hovered_fill = body.hovered_fill;
  styled.active_fill = body.active_fill;
  styled.selection_stroke = body.selection_stroke;
  styled.selection_fill = body.selection_fill;
  const Style before = ctx.exchange_style(styled);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {styled.item_spacing.x, body.item_spacing_y});
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, im(body.button_padding));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, body.widget_rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, body.widget_stroke.width);
  ImGui::PushStyleColor(ImGuiCol_Border, im_color(body.widget_stroke.color));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, im_color(body.hovered_fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, im_color(body.active_fill));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, im_color(body.hovered_fill));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, im_color(body.active_fill));
  ImGui::PushStyleColor(ImGuiCol_Header, im_color(body.selection_fill));
  Rect used;
  {
    // The child reads its spacing from the style in place when it is made.
    used = ui.scope(Layout::top_down(), [&](Ui& inner) {
      add(inner);
      if (inner.min_rect().width() < body.min_width)
        inner.advance(Rect::from_min_size(inner.min_rect().min, {body.min_width, 0}));
    });
  }
  ImGui::PopStyleColor(6);
  ImGui::PopStyleVar(4);
  ctx.exchange_style(before);
  return used;
}

}  // namespace cw::ui
