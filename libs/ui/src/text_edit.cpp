// Text edits: one editor of the facade's own for single-line and multi-line
// entries. The toolkit's own edit keeps 16-bit characters and would lose
// every character past U+FFFF, so text is edited here as UTF-8 throughout.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context_impl.hpp"
#include "cw/core/unicode.hpp"
#include "cw/ui/layout.hpp"

namespace cw::ui {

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

// What an edit keeps between frames: the caret, the selection's other end,
// the sideways scroll of a single line, and the undo history.
struct EditSnapshot {
  std::string text;
  std::size_t caret = 0;
  std::size_t anchor = 0;
};
struct EditState {
  std::size_t caret = 0;
  std::size_t anchor = 0;  // the selection runs from here to the caret
  bool dragging = false;
  float scroll = 0;  // single line: how far the text is moved left
  float scroll_y = 0;  // multi-line held to its rows: how far the text is moved up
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

// Where an edit's text goes. Multi-line: from `rect.min`, wrapping at the
// rect's width and as high as its rows (at least `rows`). Single line: one
// row in `rect`, vertically centred, clipped to it and scrolled sideways so
// the caret stays in view; Enter ends the edit.
struct EditBox {
  bool single_line = false;
  Rect rect;
  unsigned rows = 1;
};

// A single line takes no control characters, typed or pasted (line breaks
// and tabs included), as the toolkit's single-line edit.
std::string one_line(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  return out;
}

Response edit_text(Ui& ui, Id id, const EditBox& box, std::string& text, const Ui::TextEditLook& look) {
  Context& ctx = ui.ctx();
  const bool enabled = ui.is_enabled();
  const bool single = box.single_line;
  ImGuiContext& g = *GImGui;
  const ImGuiID iid = imgui_id(id);
  const float width = box.rect.width();
  const float row_h = ui.text_row_height(look.text_size);
  auto lay_out = [&](std::string_view s) {
    return single ? ctx.layout(s, look.text_size, FontKind::Proportional,
                               std::numeric_limits<float>::infinity(), Wrap::None)
                  : ctx.layout(s, look.text_size, FontKind::Proportional, width, Wrap::Words);
  };
  auto rect_of = [&](const Galley& gg) {
    if (single) return box.rect;
    std::size_t n = std::max<std::size_t>(box.rows, std::max<std::size_t>(1, gg.rows.size()));
    if (look.max_rows > 0) n = std::min<std::size_t>(n, std::max(look.max_rows, box.rows));
    return Rect::from_min_size(box.rect.min, {width, row_h * static_cast<float>(n)});
  };
  Galley gal = lay_out(text);
  Rect rect = rect_of(gal);
  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = enabled;
  const ImRect bb(im(rect.min), im(rect.max));
  ImGui::ItemAdd(bb, iid);
  r.hovered =
      ImGui::ItemHoverable(bb, iid) || (g.ActiveId == iid && ImGui::IsMouseHoveringRect(bb.Min, bb.Max));
  const std::string state_key = fmt::format("text edit\x1f{}", id);
  EditState* st = ctx.memory_get<EditState>(state_key);
  if (st == nullptr)
    st = &ctx.memory_put<EditState>(state_key, {.caret = text.size(), .anchor = text.size(), .left = text});
  if (st->left != text) {
    // The caller replaced the text: the history was of another text.
    st->undo.clear();
    st->redo.clear();
    st->typing = false;
  }
  st->caret = on_char(text, st->caret);
  st->anchor = on_char(text, st->anchor);
  const std::size_t caret_before = st->caret;
  auto selection = [&] {
    return std::pair{std::min(st->caret, st->anchor), std::max(st->caret, st->anchor)};
  };
  // The top-left of the text's first row.
  auto origin = [&] {
    if (!single) return Vec2{rect.min.x, rect.min.y - st->scroll_y};
    return Vec2{rect.min.x - st->scroll, rect.min.y + std::max(0.0f, (rect.height() - row_h) / 2)};
  };
  // The byte under the pointer; above or below the rows, the first or last row.
  auto byte_under_pointer = [&] {
    const Vec2 o = origin();
    const float y = g.IO.MousePos.y - o.y;
    const std::size_t row =
        std::min(gal.rows.size() - 1, static_cast<std::size_t>(std::max(0.0f, y / row_h)));
    return byte_at(ctx, gal, row, g.IO.MousePos.x - o.x);
  };

  const bool was_active = g.ActiveId == iid;
  if (enabled && r.hovered && ImGui::IsMouseClicked(0)) {
    ImGui::SetActiveID(iid, g.CurrentWindow);
    ImGui::SetFocusID(iid, g.CurrentWindow);
    st->caret = byte_under_pointer();
    if (!g.IO.KeyShift) st->anchor = st->caret;  // Shift+click extends the selection
    st->dragging = true;
    st->typing = false;
    r.clicked = true;
  } else if (was_active && (ImGui::IsMouseClicked(0) || !enabled)) {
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
    g.WantTextInputNextFrame = 1;  // the program's shortcuts stand back (Context::wants_keyboard)
    g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right);
    if (!single) g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
    g.ActiveIdUsingNavInputMask |= (1 << ImGuiNavInput_Cancel);
    g.ActiveIdUsingKeyInputMask |= (ImU64{1} << ImGuiKey_Home) | (ImU64{1} << ImGuiKey_End);
    auto pressed = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k)); };
    const bool ctrl = g.IO.KeyCtrl;
    const bool shift = g.IO.KeyShift;
    const double now = ctx.input_time();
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
    // The selection's removal is an undo step of its own, the insertion
    // another, as in the toolkit's edits.
    auto replace_selection = [&](std::string_view with, bool typing) {
      auto [a, b] = selection();
      if (a != b && !with.empty() && !look.read_only) {
        edit(a, b, "", false);
        b = a;
      }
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
    for (char32_t c : ctx.input().characters) {
      if (c < 0x20 && (single || c != '\t')) continue;
      std::string bytes;
      unicode::append_utf8(bytes, c);
      replace_selection(bytes, true);
    }
    g.IO.InputQueueCharacters.resize(0);
    if (!single && pressed(ImGuiKey_Enter)) replace_selection("\n", false);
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
      ctx.copy_text(text.substr(a, b - a));
      if (pressed(ImGuiKey_X)) replace_selection("", false);
    }
    if (ctrl && pressed(ImGuiKey_V)) {
      std::string pasted = unicode::to_valid_utf8(ctx.clipboard_text());
      if (single) pasted = one_line(pasted);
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
      gal = lay_out(text);
    }
    auto [row, x] = caret_row(ctx, gal, text, st->caret);
    if (pressed(ImGuiKey_Home)) move_caret(gal.rows[row].begin);
    if (pressed(ImGuiKey_End)) move_caret(gal.rows[row].begin + gal.rows[row].text.size());
    if (pressed(ImGuiKey_UpArrow) && row > 0) move_caret(byte_at(ctx, gal, row - 1, x));
    if (pressed(ImGuiKey_DownArrow) && row + 1 < gal.rows.size()) move_caret(byte_at(ctx, gal, row + 1, x));
    if (pressed(ImGuiKey_Escape) || (single && pressed(ImGuiKey_Enter))) ImGui::ClearActiveID();
    active = g.ActiveId == iid;
  }
  st->left = text;
  r.has_focus = active;
  r.lost_focus = was_active && !active;
  if (r.hovered && enabled) ctx.set_cursor(CursorIcon::Text);
  rect = rect_of(gal);
  r.rect = rect;
  if (single) {
    // Keep the caret (1 point wide) inside the box; a line that is left
    // shows from its start.
    const float caret_x = active ? caret_row(ctx, gal, text, st->caret).second : 0;
    if (caret_x + 1 - st->scroll > width) st->scroll = caret_x + 1 - width;
    st->scroll = std::clamp(std::min(st->scroll, caret_x), 0.0f, std::max(0.0f, gal.size.x + 1 - width));
  } else {
    // Held to its rows: the wheel over the box scrolls, and a moved caret is brought into view.
    const float full = row_h * static_cast<float>(std::max<std::size_t>(1, gal.rows.size()));
    if (r.hovered && g.IO.MouseWheel != 0) st->scroll_y -= g.IO.MouseWheel * row_h * 3;
    if (active && (st->caret != caret_before || r.changed)) {
      const float top = row_h * static_cast<float>(caret_row(ctx, gal, text, st->caret).first);
      if (top < st->scroll_y) st->scroll_y = top;
      if (top + row_h > st->scroll_y + rect.height()) st->scroll_y = top + row_h - rect.height();
    }
    st->scroll_y = std::clamp(st->scroll_y, 0.0f, std::max(0.0f, full - rect.height()));
  }

  Painter p = ui.painter();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const Vec2 o = origin();
  const std::optional<Galley> hint = text.empty() ? std::optional(lay_out(look.hint)) : std::nullopt;
  const Galley& shown = hint ? *hint : gal;
  // A line that fits its box (caret included) needs no clip of its own, and
  // its draws then join the frame's neighbouring ones.
  const bool clip = single ? !(o.x >= bb.Min.x && o.x + shown.size.x + 1 <= bb.Max.x && o.y >= bb.Min.y &&
                               o.y + row_h <= bb.Max.y)
                           : (o.y < bb.Min.y || o.y + shown.size.y > rect.max.y + 0.5f);
  const ImRect cut(im(rect.min), im(rect.max));
  if (clip) list->PushClipRect(cut.Min, cut.Max, true);
  if (active && st->caret != st->anchor) {
    // The selection behind the text, row by row; a selected line break
    // shows as a space's width after its row.
    auto [a, b] = selection();
    const Color fill = faded(ui.style().selection_fill, 0.5f);
    const float break_w = ctx.text_width(" ", look.text_size);
    for (const Galley::Row& row : gal.rows) {
      const std::size_t row_end = row.begin + row.text.size();
      const std::size_t lo = std::max(a, row.begin);
      const std::size_t hi = std::min(b, row_end);
      const bool takes_break = b > row_end && a <= row_end && row_end < text.size() && text[row_end] == '\n';
      if (lo > hi || (lo == hi && !takes_break)) continue;
      auto x_of = [&](std::size_t at) {
        return at == row.begin ? 0.0f
                               : ctx.text_width(text.substr(row.begin, at - row.begin), look.text_size);
      };
      const float top = o.y + row.offset.y;
      p.rect_filled({{o.x + x_of(lo), top}, {o.x + x_of(hi) + (takes_break ? break_w : 0), top + row_h}}, 0,
                    fill);
    }
  }
  auto shade = [&](Color c) { return enabled ? c : faded(c, g.Style.DisabledAlpha); };
  p.text(o, shown, shade(hint ? look.hint_color : look.text_color));
  if (active) {
    auto [row, x] = caret_row(ctx, gal, text, st->caret);
    Vec2 top{o.x + x, o.y + row_h * static_cast<float>(row)};
    p.line(top, {top.x, top.y + row_h}, {1, look.text_color});
  }
  if (clip) list->PopClipRect();
  return r;
}

}  // namespace

Response Ui::text_edit_line(Id id, const Rect& rect, std::string& text, const TextEditLook& look) {
  return edit_text(*this, id, {.single_line = true, .rect = rect}, text, look);
}

Response Ui::text_edit_multiline(Id id, Vec2 pos, float width, unsigned rows, std::string& text,
                                 const TextEditLook& look) {
  return edit_text(*this, id, {.rect = Rect::from_min_size(pos, {width, 0}), .rows = rows}, text, look);
}

}  // namespace cw::ui
