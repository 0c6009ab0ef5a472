// Text layout in the held fonts: rows by lines, by words, or one row cut
// with an ellipsis; and the label that places and paints it.
#include <algorithm>
#include <cfloat>
#include <limits>

#include "context_impl.hpp"
#include "cw/core/unicode.hpp"
#include "cw/ui/layout.hpp"
#include "toolkit.hpp"

namespace cw::ui {

namespace {

// The toolkit may break a row after any comma or stop, also inside a word:
// a number ("1,000"), a file name ("clip.mp4"), a web address's host. Such a
// break moves back to the blank before the word. A word that starts the row
// and is wider than it breaks after its last slash that fits (an address
// keeps its host whole), else where the toolkit chose.
template <class Fits>
const char* keep_words_whole(const char* row, const char* at, const char* line_end, const Fits& fits) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  if (at <= row || at >= line_end || is_blank(at[-1]) || is_blank(at[0])) return at;
  const char* word = at;
  while (word > row && !is_blank(word[-1])) --word;
  if (word > row) return word;
  const char* word_end = at;
  while (word_end < line_end && !is_blank(*word_end)) ++word_end;
  for (const char* p = word_end - 1; p - 1 > row; --p)
    if (p[-1] == '/' && p[0] != '/' && fits(row, p)) return p;
  return at;
}

}  // namespace

float Context::text_width(std::string_view text, float size, FontKind kind) {
  ImGui::SetCurrentContext(impl_->imgui);
  // An empty view may point nowhere, and the toolkit reads a null end as
  // "up to the terminating zero".
  if (text.data() == nullptr) text = std::string_view("", 0);
  ImFont* f = impl_->font(size, kind);
  impl_->note_missing(f, text);
  return f->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

Galley Context::layout(std::string_view text, float size, FontKind kind, float wrap_width, Wrap wrap) {
  ImGui::SetCurrentContext(impl_->imgui);
  if (text.data() == nullptr) text = std::string_view("", 0);  // as in text_width
  ImFont* f = impl_->font(size, kind);
  impl_->note_missing(f, text);
  const float scale = size / f->FontSize;
  const float line_h = size;
  Galley g;
  g.font_size = size;
  g.font = kind;
  auto width_of = [&](const char* b, const char* e) { return f->CalcTextSizeA(size, FLT_MAX, 0, b, e).x; };
  const char* base = text.data();
  const char* end = base + text.size();
  auto push = [&](const char* b, const char* e, float known_width = -1) {
    Galley::Row row;
    row.text.assign(b, e);
    row.begin = static_cast<std::size_t>(b - base);
    row.width = known_width >= 0 ? known_width : width_of(b, e);
    row.offset = {0, line_h * static_cast<float>(g.rows.size())};
    g.rows.push_back(std::move(row));
  };
  const char* line = base;
  while (true) {
    const char* nl = std::find(line, end, '\n');
    if (wrap == Wrap::OneRowElided) {
      bool cut = nl != end;
      if (!cut && width_of(line, nl) <= wrap_width) {
        push(line, nl);
      } else {
        // The longest prefix that fits with the ellipsis, character by character.
        static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
        const float ew = width_of(kEllipsis.data(), kEllipsis.data() + kEllipsis.size());
        const char* p = line;
        const char* fit = line;
        float w = 0;
        while (p < nl) {
          std::string_view rest(p, static_cast<std::size_t>(nl - p));
          std::size_t len = unicode::decode_first(rest).length;
          float cw = width_of(p, p + len);
          if (w + cw + ew > wrap_width) break;
          w += cw;
          p += len;
          fit = p;
        }
        if (!cut && fit == nl) {
          push(line, nl);
        } else {
          std::string s(line, fit);
          s += kEllipsis;
          Galley::Row row;
          row.begin = static_cast<std::size_t>(line - base);
          row.width = width_of(s.data(), s.data() + s.size());
          row.text = std::move(s);
          g.rows.push_back(std::move(row));
          g.elided = true;
        }
      }
      break;
    }
    const float line_w = wrap == Wrap::Words && line != nl ? width_of(line, nl) : -1;
    if (wrap == Wrap::None || line == nl) {
      push(line, nl);
    } else if (line_w <= wrap_width) {
      push(line, nl, line_w);  // the common case: the line fits whole
    } else {
      const char* s = line;
      while (s < nl) {
        const char* e = f->CalcWordWrapPositionA(scale, s, nl, wrap_width);
        e = keep_words_whole(s, e, nl,
                             [&](const char* b, const char* x) { return width_of(b, x) <= wrap_width; });
        if (e <= s)
          e = s +
              std::max<std::size_t>(1, unicode::decode_first({s, static_cast<std::size_t>(nl - s)}).length);
        // The row keeps its trailing blanks out of its width.
        const char* row_end = e;
        while (row_end > s && (row_end[-1] == ' ' || row_end[-1] == '\t')) --row_end;
        push(s, row_end);
        s = e;
        while (s < nl && (*s == ' ' || *s == '\t')) ++s;
      }
    }
    if (nl == end) break;
    line = nl + 1;
  }
  float w = 0;
  for (const auto& r : g.rows) w = std::max(w, r.width);
  g.size = {w, line_h * static_cast<float>(std::max<std::size_t>(1, g.rows.size()))};
  return g;
}

Response Ui::label(std::string_view text, float size, Color color, Wrap wrap, FontKind font) {
  float width =
      wrap == Wrap::None ? std::numeric_limits<float>::infinity() : std::max(1.0f, available_size().x);
  Galley gal = ctx_->layout(text, size, font, width, wrap);
  Response r = allocate_exact_size(gal.size, Sense::Hover);
  // A disabled region's labels fade as its buttons do.
  painter().text(r.rect.min, gal, enabled_ ? color : faded(color, GImGui->Style.DisabledAlpha));
  return r;
}

}  // namespace cw::ui
