// The slider: the toolkit's slider behaviour under a rail, a round handle
// and the value as plain text beside it.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "context_impl.hpp"
#include "cw/ui/layout.hpp"

namespace cw::ui {

Response Ui::slider(double& value, const SliderRange& range) {
  Id id = next_auto_id();
  const Style& st = style();
  const float h = st.interact_size.y;
  Rect rect = place({range.width, h});
  take(rect);
  if (std::isnan(value)) value = range.min;
  value = std::clamp(value, range.min, range.max);
  const double span = range.max - range.min;
  const int decimals = span >= 100 ? 0 : span >= 10 ? 1 : span >= 1 ? 2 : 3;
  // The value is shown beside the rail, laid out here as plain text: the
  // toolkit's slider format is a printf format and is given none.
  auto shown = [&](double v) { return fmt::format("{:.{}f}{}", v, decimals, range.suffix); };
  // The value's column is as wide for every slider whose ends fit it, so
  // that rails of one width line up whatever their values read.
  const float text_w =
      std::max({ctx_->layout(shown(range.min), 14).size.x, ctx_->layout(shown(range.max), 14).size.x,
                ctx_->layout("100.0%", 14).size.x});
  const float rail_w = std::max(range.width - text_w - st.item_spacing.x, 40.0f);
  const Rect frame = Rect::from_min_size(rect.min, {rail_w, h});

  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = enabled_;
  ImGui::SetCursorScreenPos(im(frame.min));
  ImGui::SetNextItemWidth(rail_w);
  ImGui::PushFont(ctx_->impl().font(14, FontKind::Proportional));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {4, (h - 14) / 2});
  for (ImGuiCol c : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_SliderGrab,
                     ImGuiCol_SliderGrabActive})
    ImGui::PushStyleColor(c, 0u);
  ImGui::BeginDisabled(!enabled_);
  ImGui::PushOverrideID(imgui_id(id));
  double lo = range.min;
  double hi = range.max;
  r.changed = ImGui::SliderScalar(
      "##s", ImGuiDataType_Double, &value, &lo, &hi, "",
      ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput | ImGuiSliderFlags_NoRoundToFormat);
  ImGui::PopID();
  r.hovered = ImGui::IsItemHovered();
  r.has_focus = ImGui::IsItemActive();
  r.drag_started = ImGui::IsItemActivated();
  r.dragged = r.has_focus;
  r.drag_stopped = ImGui::IsItemDeactivated();
  ImGui::EndDisabled();
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar();
  ImGui::PopFont();

  // The rail (3 points), its filled part left of the handle, and a round
  // handle, where the toolkit's grab would be.
  const float fade = enabled_ ? 1.0f : GImGui->Style.DisabledAlpha;
  const float grab = GImGui->Style.GrabMinSize;
  const double t = span > 0 ? (value - range.min) / span : 0.0;
  const float left = frame.min.x + 2 + grab / 2;
  const float right = frame.max.x - 2 - grab / 2;
  const float x = left + static_cast<float>(t) * (right - left);
  const float cy = frame.center().y;
  const float rail_h = st.slider_rail_height;
  Painter p = painter();
  p.rect_filled({{left, cy - rail_h / 2}, {right, cy + rail_h / 2}}, rail_h / 2, faded(st.slider_rail, fade));
  p.rect_filled({{left, cy - rail_h / 2}, {x, cy + rail_h / 2}}, rail_h / 2, faded(st.selection_fill, fade));
  const bool hot = r.hovered || r.has_focus;
  p.circle_filled({x, cy}, grab * 0.7f, faded(hot ? st.hovered_fill : st.inactive_fill, fade));
  p.circle_stroke({x, cy}, grab * 0.7f, {1, faded(st.inactive_fg, fade)});
  Galley value_text = ctx_->layout(shown(value), 14);
  p.text({frame.max.x + st.item_spacing.x, cy - value_text.size.y / 2}, value_text, faded(st.text, fade));
  return r;
}

}  // namespace cw::ui
