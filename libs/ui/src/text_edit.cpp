// Text edits: the toolkit's single-line edit, and the multi-line edit that
// lays out its own rows.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "context_impl.hpp"
#include "cw/core/unicode.hpp"
#include "cw/ui/layout.hpp"

namespace cw::ui {

namespace {

// Pushes the look of a toolkit text edit without a frame of its own.
struct EditStyle {
  EditStyle(ImFont* font, const Ui::TextEditLook& look, float pad_y) {
    ImGui::PushFont(font);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {0, pad_y});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0u);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0u);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0u);
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(look.text_color));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, im_color(look.hint_color));
  }
  ~EditStyle() {
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
  }
  EditStyle(const EditStyle&) = delete;
  EditStyle& operator=(const EditStyle&) = delete;
};

}  // namespace

Response Ui::text_edit_line(Id id, const Rect& rect, std::string& text, const TextEditLook& look) {
  ImFont* font = ctx_->impl().font(look.text_size, FontKind::Proportional);
  ctx_->impl().note_missing(font, text);
  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = enabled_;
  {
    EditStyle es(font, look, std::max(0.0f, (rect.height() - look.text_size) / 2));
    ImGui::SetCursorScreenPos(im(rect.min));
    ImGui::SetNextItemWidth(rect.width());
    ImGui::BeginDisabled(!enabled_);
    ImGui::PushOverrideID(imgui_id(id));
    const ImGuiInputTextFlags flags = look.read_only ? ImGuiInputTextFlags_ReadOnly : 0;
    std::string hint(look.hint);
    r.changed = ImGui::InputTextWithHint("##t", hint.c_str(), &text, flags);
    ImGui::PopID();
    r.hovered = ImGui::IsItemHovered();
    r.has_focus = ImGui::IsItemActive();
    r.lost_focus = ImGui::IsItemDeactivated();
    r.clicked = ImGui::IsItemClicked();
    ImGui::EndDisabled();
  }
  if (r.hovered) ctx_->set_cursor(CursorIcon::Text);
  if (ShapeLog* log = ctx_->shape_log()) {
    const bool hint = text.empty();
    log->shapes.push_back({.kind = ShapeKind::Text,
                           .points = {rect.min, rect.max},
                           .color = hint ? look.hint_color : look.text_color,
                           .text = hint ? std::string(look.hint) : text,
                           .font_size = look.text_size});
  }
  return r;
}

float Ui::text_row_height(float size) const {
  return size;
}

namespace {

std::size_t prev_char(std::string_view s, std::size_t at) {
  if (at == 0) return 0;
  return at - unicode::decode_last(s.substr(0, at)).length;
}
std::size_t next_char(std::string_view s, std::size_t at) {
  if (at >= s.size()) return s.size();
  return at + unicode::decode_first(s.substr(at)).length;
}

// The row holding byte `at` and the x of that byte in it.
std::pair<std::size_t, float> caret_row(Context& ctx, const Galley& g, std::string_view text,
                                        std::size_t at) {
  std::size_t row = 0;
  for (std::size_t i = 0; i < g.rows.size(); ++i)
    if (g.rows[i].begin <= at) row = i;
  const auto& r = g.rows[row];
  std::size_t in_row = std::min(at - r.begin, r.text.size());
  float x = ctx.layout(text.substr(r.begin, in_row), g.font_size).size.x;
  if (in_row == 0) x = 0;
  return {row, x};
}

// The byte of row `row` nearest to x.
std::size_t byte_at(Context& ctx, const Galley& g, std::size_t row, float x) {
  const auto& r = g.rows[row];
  std::string_view s = r.text;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t n = next_char(s, at);
    float left = ctx.layout(s.substr(0, at), g.font_size).size.x;
    float right = ctx.layout(s.substr(0, n), g.font_size).size.x;
    if (x < (left + right) / 2) break;
    at = n;
  }
  return r.begin + at;
}

}  // namespace

Response Ui::text_edit_multiline(Id id, Vec2 pos, float width, unsigned rows, std::string& text,
                                 const TextEditLook& look) {
  ImGuiContext& g = *GImGui;
  const ImGuiID iid = imgui_id(id);
  Galley gal = ctx_->layout(text, look.text_size, FontKind::Proportional, width, Wrap::Words);
  const float row_h = text_row_height(look.text_size);
  auto height_of = [&](const Galley& gg) {
    return row_h * static_cast<float>(std::max<std::size_t>(rows, std::max<std::size_t>(1, gg.rows.size())));
  };
  Rect rect = Rect::from_min_size(pos, {width, height_of(gal)});
  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = enabled_;
  const ImRect bb(im(rect.min), im(rect.max));
  ImGui::ItemAdd(bb, iid);
  r.hovered =
      ImGui::ItemHoverable(bb, iid) || (g.ActiveId == iid && ImGui::IsMouseHoveringRect(bb.Min, bb.Max));
  std::string caret_key = fmt::format("caret\x1f{}", id);
  std::size_t* caret = ctx_->memory_get<std::size_t>(caret_key);
  if (caret == nullptr) caret = &ctx_->memory_put<std::size_t>(caret_key, text.size());
  *caret = std::min(*caret, text.size());

  const bool was_active = g.ActiveId == iid;
  if (enabled_ && r.hovered && ImGui::IsMouseClicked(0)) {
    ImGui::SetActiveID(iid, g.CurrentWindow);
    ImGui::SetFocusID(iid, g.CurrentWindow);
    Vec2 m{g.IO.MousePos.x - rect.min.x, g.IO.MousePos.y - rect.min.y};
    std::size_t row = std::min(gal.rows.size() - 1, static_cast<std::size_t>(std::max(0.0f, m.y / row_h)));
    *caret = byte_at(*ctx_, gal, row, m.x);
    r.clicked = true;
  } else if (was_active && (ImGui::IsMouseClicked(0) || !enabled_)) {
    ImGui::ClearActiveID();
  }
  bool active = g.ActiveId == iid;
  if (active) {
    ImGui::KeepAliveID(iid);
    g.ActiveIdUsingNavDirMask |=
        (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
    g.ActiveIdUsingNavInputMask |= (1 << ImGuiNavInput_Cancel);
    g.ActiveIdUsingKeyInputMask |= (ImU64{1} << ImGuiKey_Home) | (ImU64{1} << ImGuiKey_End);
    auto pressed = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k)); };
    std::string before = text;
    for (ImWchar c : g.IO.InputQueueCharacters) {
      if (c < 0x20 && c != '\t') continue;
      std::string bytes;
      unicode::append_utf8(bytes, c);
      text.insert(*caret, bytes);
      *caret += bytes.size();
    }
    g.IO.InputQueueCharacters.resize(0);
    if (pressed(ImGuiKey_Enter)) {
      text.insert(*caret, "\n");
      *caret += 1;
    }
    if (pressed(ImGuiKey_Backspace) && *caret > 0) {
      std::size_t p = prev_char(text, *caret);
      text.erase(p, *caret - p);
      *caret = p;
    }
    if (pressed(ImGuiKey_Delete) && *caret < text.size())
      text.erase(*caret, next_char(text, *caret) - *caret);
    if (pressed(ImGuiKey_LeftArrow)) *caret = prev_char(text, *caret);
    if (pressed(ImGuiKey_RightArrow)) *caret = next_char(text, *caret);
    if (g.IO.KeyCtrl && pressed(ImGuiKey_V)) {
      if (const char* clip = ImGui::GetClipboardText()) {
        std::string s = unicode::to_valid_utf8(clip);
        text.insert(*caret, s);
        *caret += s.size();
      }
    }
    if (text != before) {
      r.changed = true;
      gal = ctx_->layout(text, look.text_size, FontKind::Proportional, width, Wrap::Words);
    }
    auto [row, x] = caret_row(*ctx_, gal, text, *caret);
    if (pressed(ImGuiKey_Home)) *caret = gal.rows[row].begin;
    if (pressed(ImGuiKey_End)) *caret = gal.rows[row].begin + gal.rows[row].text.size();
    if (pressed(ImGuiKey_UpArrow) && row > 0) *caret = byte_at(*ctx_, gal, row - 1, x);
    if (pressed(ImGuiKey_DownArrow) && row + 1 < gal.rows.size()) *caret = byte_at(*ctx_, gal, row + 1, x);
    if (pressed(ImGuiKey_Escape)) ImGui::ClearActiveID();
    active = g.ActiveId == iid;
  }
  r.has_focus = active;
  r.lost_focus = was_active && !active;
  if (r.hovered && enabled_) ctx_->set_cursor(CursorIcon::Text);
  rect = Rect::from_min_size(pos, {width, height_of(gal)});
  r.rect = rect;

  Painter p = painter();
  if (text.empty()) {
    Galley hint = ctx_->layout(look.hint, look.text_size, FontKind::Proportional, width, Wrap::Words);
    p.text(rect.min, hint, look.hint_color);
  } else {
    p.text(rect.min, gal, enabled_ ? look.text_color : faded(look.text_color, g.Style.DisabledAlpha));
  }
  if (active) {
    auto [row, x] = caret_row(*ctx_, gal, text, *caret);
    Vec2 top{rect.min.x + x, rect.min.y + row_h * static_cast<float>(row)};
    p.line(top, {top.x, top.y + row_h}, {1, look.text_color});
  }
  return r;
}

}  // namespace cw::ui
