#include "cw/core/quoting.hpp"

#include <charconv>
#include <cstdint>

#include "cw/core/unicode.hpp"

namespace cw {
namespace {

// Characters that a log would not show.
bool invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

void append_hex(std::string& out, std::uint32_t v) {
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, r.ptr);
}

void append_byte(std::string& out, unsigned char b) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  out += "\\x";
  out += digits[b >> 4];
  out += digits[b & 0xF];
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const unicode::Decoded d = unicode::decode_first(text);
    if (!d.well_formed) {
      for (std::size_t i = 0; i < d.length; ++i) append_byte(out, static_cast<unsigned char>(text[i]));
    } else {
      switch (d.scalar) {
        case U'"':
          out += "\\\"";
          break;
        case U'\\':
          out += "\\\\";
          break;
        case U'\n':
          out += "\\n";
          break;
        case U'\r':
          out += "\\r";
          break;
        case U'\t':
          out += "\\t";
          break;
        case U'\0':
          out += "\\0";
          break;
        default:
          if (invisible(d.scalar)) {
            out += "\\u{";
            append_hex(out, static_cast<std::uint32_t>(d.scalar));
            out += '}';
          } else {
            out.append(text.substr(0, d.length));
          }
      }
    }
    text.remove_prefix(d.length);
  }
  out += '"';
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_debug_quoted(out, text);
  return out;
}

}  // namespace cw
