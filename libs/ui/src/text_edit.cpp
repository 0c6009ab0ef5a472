// Text edits: the toolkit's single-line edit, and the multi-line edit that
// lays out its own rows.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// A place in the text on a character's first byte (the caller may have
// changed the text under a kept caret).
std::size_t on_char(std::string_view s, std::size_t at) {
  at = std::min(at, s.size());
  while (at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

// What the multi-line edit keeps between frames: the caret, the selection's
// other end, and the undo history.
struct EditSnapshot {
  std::string text;
  std::size_t caret = 0;
  std::size_t anchor = 0;
};
struct EditState {
  std::size_t caret = 0;
  std::size_t anchor = 0;  // the selection runs from here to the caret
  bool dragging = false;
  std::string left;  // the text as the edit left it last frame
  std::vector<EditSnapshot> undo;
  std::vector<EditSnapshot> redo;
  bool typing = false;  // the last change was typing that further typing joins
  double last_typed = 0;
};

// Undo keeps this many steps; typing joins the step before it unless it
// pauses this long.
constexpr std::size_t kUndoSteps = 100;
constexpr double kTypingPause = 1.0;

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
  const std::string state_key = fmt::format("text edit\x1f{}", id);
  EditState* st = ctx_->memory_get<EditState>(state_key);
  if (st == nullptr)
    st = &ctx_->memory_put<EditState>(state_key, {.caret = text.size(), .anchor = text.size(), .left = text});
  if (st->left != text) {
    // The caller replaced the text: the history was of another text.
    st->undo.clear();
    st->redo.clear();
    st->typing = false;
  }
  st->caret = on_char(text, st->caret);
  st->anchor = on_char(text, st->anchor);
  auto selection = [&] {
    return std::pair{std::min(st->caret, st->anchor), std::max(st->caret, st->anchor)};
  };
  // The byte under the pointer; above or below the rows, the first or last row.
  auto byte_under_pointer = [&] {
    const float y = g.IO.MousePos.y - rect.min.y;
    const std::size_t row =
        std::min(gal.rows.size() - 1, static_cast<std::size_t>(std::max(0.0f, y / row_h)));
    return byte_at(*ctx_, gal, row, g.IO.MousePos.x - rect.min.x);
  };

  const bool was_active = g.ActiveId == iid;
  if (enabled_ && r.hovered && ImGui::IsMouseClicked(0)) {
    ImGui::SetActiveID(iid, g.CurrentWindow);
    ImGui::SetFocusID(iid, g.CurrentWindow);
    st->caret = byte_under_pointer();
    if (!g.IO.KeyShift) st->anchor = st->caret;  // Shift+click extends the selection
    st->dragging = true;
    st->typing = false;
    r.clicked = true;
  } else if (was_active && (ImGui::IsMouseClicked(0) || !enabled_)) {
    ImGui::ClearActiveID();
  }
  bool active = g.ActiveId == iid;
  if (active && st->dragging) {
    if (ImGui::IsMouseDown(0))
      st->caret = byte_under_pointer();
    else
      st->dragging = false;
  }
  if (active) {
    ImGui::KeepAliveID(iid);
    g.ActiveIdUsingNavDirMask |=
        (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
    g.ActiveIdUsingNavInputMask |= (1 << ImGuiNavInput_Cancel);
    g.ActiveIdUsingKeyInputMask |= (ImU64{1} << ImGuiKey_Home) | (ImU64{1} << ImGuiKey_End);
    auto pressed = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k)); };
    const bool ctrl = g.IO.KeyCtrl;
    const bool shift = g.IO.KeyShift;
    const double now = ctx_->input_time();
    std::string before = text;
    // Replaces [from, to) with `with`, the caret after it, as one undo step
    // (typing joins the step of the typing just before it).
    auto edit = [&](std::size_t from, std::size_t to, std::string_view with, bool typing) {
      if (look.read_only || (from == to && with.empty())) return;
      if (!(typing && st->typing && now - st->last_typed < kTypingPause)) {
        st->undo.push_back({text, st->caret, st->anchor});
        if (st->undo.size() > kUndoSteps) st->undo.erase(st->undo.begin());
      }
      st->redo.clear();
      text.replace(from, to - from, with);
      st->caret = st->anchor = from + with.size();
      st->typing = typing;
      st->last_typed = now;
    };
    auto replace_selection = [&](std::string_view with, bool typing) {
      auto [a, b] = selection();
      edit(a, b, with, typing);
    };
    auto restore = [&](std::vector<EditSnapshot>& from, std::vector<EditSnapshot>& to) {
      if (look.read_only || from.empty()) return;
      to.push_back({text, st->caret, st->anchor});
      text = std::move(from.back().text);
      st->caret = from.back().caret;
      st->anchor = from.back().anchor;
      from.pop_back();
      st->typing = false;
    };
    // Typed characters come from the frame's input, whole: the toolkit's
    // queue holds 16-bit characters only.
    for (char32_t c : ctx_->input().characters) {
      if (c < 0x20 && c != '\t') continue;
      std::string bytes;
      unicode::append_utf8(bytes, c);
      replace_selection(bytes, true);
    }
    g.IO.InputQueueCharacters.resize(0);
    if (pressed(ImGuiKey_Enter)) replace_selection("\n", false);
    if (pressed(ImGuiKey_Backspace)) {
      if (st->caret != st->anchor)
        replace_selection("", false);
      else
        edit(prev_char(text, st->caret), st->caret, "", false);
    }
    if (pressed(ImGuiKey_Delete)) {
      if (st->caret != st->anchor)
        replace_selection("", false);
      else
        edit(st->caret, next_char(text, st->caret), "", false);
    }
    // Arrows move the caret; with Shift they move the selection's end, and
    // without it a selection collapses to its side.
    auto move_caret = [&](std::size_t to) {
      st->caret = to;
      if (!shift) st->anchor = to;
      st->typing = false;
    };
    if (pressed(ImGuiKey_LeftArrow))
      move_caret(!shift && st->caret != st->anchor ? selection().first : prev_char(text, st->caret));
    if (pressed(ImGuiKey_RightArrow))
      move_caret(!shift && st->caret != st->anchor ? selection().second : next_char(text, st->caret));
    if (ctrl && pressed(ImGuiKey_A)) {
      st->anchor = 0;
      st->caret = text.size();
    }
    if (ctrl && (pressed(ImGuiKey_C) || pressed(ImGuiKey_X)) && st->caret != st->anchor) {
      auto [a, b] = selection();
      ctx_->copy_text(text.substr(a, b - a));
      if (pressed(ImGuiKey_X)) replace_selection("", false);
    }
    if (ctrl && pressed(ImGuiKey_V)) {
      const std::string pasted = unicode::to_valid_utf8(ctx_->clipboard_text());
      replace_selection(pasted, false);
    }
    if (ctrl && pressed(ImGuiKey_Z)) {
      if (shift)
        restore(st->redo, st->undo);
      else
        restore(st->undo, st->redo);
    }
    if (ctrl && pressed(ImGuiKey_Y)) restore(st->redo, st->undo);
    if (text != before) {
      r.changed = true;
      gal = ctx_->layout(text, look.text_size, FontKind::Proportional, width, Wrap::Words);
    }
    auto [row, x] = caret_row(*ctx_, gal, text, st->caret);
    if (pressed(ImGuiKey_Home)) move_caret(gal.rows[row].begin);
    if (pressed(ImGuiKey_End)) move_caret(gal.rows[row].begin + gal.rows[row].text.size());
    if (pressed(ImGuiKey_UpArrow) && row > 0) move_caret(byte_at(*ctx_, gal, row - 1, x));
    if (pressed(ImGuiKey_DownArrow) && row + 1 < gal.rows.size()) move_caret(byte_at(*ctx_, gal, row + 1, x));
    if (pressed(ImGuiKey_Escape)) ImGui::ClearActiveID();
    active = g.ActiveId == iid;
  }
  st->left = text;
  r.has_focus = active;
  r.lost_focus = was_active && !active;
  if (r.hovered && enabled_) ctx_->set_cursor(CursorIcon::Text);
  rect = Rect::from_min_size(pos, {width, height_of(gal)});
  r.rect = rect;

  Painter p = painter();
  if (active && st->caret != st->anchor) {
    // The selection behind the text, row by row; a selected line break
    // shows as a space's width after its row.
    auto [a, b] = selection();
    const Color fill = faded(style().selection_fill, 0.5f);
    const float break_w = ctx_->text_width(" ", look.text_size);
    for (std::size_t i = 0; i < gal.rows.size(); ++i) {
      const Galley::Row& row = gal.rows[i];
      const std::size_t row_end = row.begin + row.text.size();
      const std::size_t lo = std::max(a, row.begin);
      const std::size_t hi = std::min(b, row_end);
      const bool takes_break = b > row_end && a <= row_end && row_end < text.size() && text[row_end] == '\n';
      if (lo > hi || (lo == hi && !takes_break)) continue;
      auto x_of = [&](std::size_t at) {
        return at == row.begin ? 0.0f
                               : ctx_->text_width(text.substr(row.begin, at - row.begin), look.text_size);
      };
      const float top = rect.min.y + row.offset.y;
      p.rect_filled(
          {{rect.min.x + x_of(lo), top}, {rect.min.x + x_of(hi) + (takes_break ? break_w : 0), top + row_h}},
          0, fill);
    }
  }
  if (text.empty()) {
    Galley hint = ctx_->layout(look.hint, look.text_size, FontKind::Proportional, width, Wrap::Words);
    p.text(rect.min, hint, look.hint_color);
  } else {
    p.text(rect.min, gal, enabled_ ? look.text_color : faded(look.text_color, g.Style.DisabledAlpha));
  }
  if (active) {
    auto [row, x] = caret_row(*ctx_, gal, text, st->caret);
    Vec2 top{rect.min.x + x, rect.min.y + row_h * static_cast<float>(row)};
    p.line(top, {top.x, top.y + row_h}, {1, look.text_color});
  }
  return r;
}

}  // namespace cw::ui
