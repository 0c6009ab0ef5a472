/*
 * Decodes, checks, repairs, cuts and case-maps UTF-8 text. Nearly everything rests on
 * decode_first, which reports a scalar, the bytes it took and whether they were well formed. For
 * non-empty text it takes at least one byte even on bad input, so the loops that step by its
 * length always finish. Character properties come from ICU, with ASCII answered directly.
 */
#include "cw/core/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>

namespace cw::unicode {
namespace {

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

template <typename Map>
std::string map_case(std::string_view text, Map map) {
  // Declared outside the branch because text may become a view of it and must stay usable until
  // the return.
  std::string valid;
  if (!is_valid_utf8(text)) {
    valid = to_valid_utf8(text);
    text = valid;
  }
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode err = U_ZERO_ERROR;
  map("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, err);
  // Only an allocation failure can stop ICU here; keep the text unchanged then.
  if (U_FAILURE(err)) return std::string(text);
  return out;
}

}  // namespace

// Takes the payload bits of the lead byte, then shifts in six bits from each following byte. E2 82
// AC starts as 0x2, becomes 0x82 and ends as 0x20AC, with length 3.
Decoded decode_first(std::string_view text) {
  if (text.empty()) return {};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t len = 0;
  char32_t c = 0;
  // The allowed range of the second byte excludes overlong forms, surrogates
  // and values past U+10FFFF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    c = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // Lands here for stray continuation bytes, for C0 and C1, which could only start overlong
    // forms, and for F5 and above, which would pass U+10FFFF.
    return {replacement_character, 1, false};
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= text.size()) return {replacement_character, i, false};
    const unsigned char b = byte(i);
    // The length i covers only the bytes accepted so far, so the offending byte is decoded afresh
    // next time. In E2 82 41 the fault takes two bytes and the 'A' survives.
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {replacement_character, i, false};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, len, true};
}

// Steps back over at most three continuation bytes to a possible lead byte, then decodes forward
// from there.
Decoded decode_last(std::string_view text) {
  if (text.empty()) return {};
  const std::size_t n = text.size();
  for (std::size_t k = 1; k <= 4 && k <= n; ++k) {
    const auto b = static_cast<unsigned char>(text[n - k]);
    if (is_continuation(b) && k < 4 && k < n) continue;
    Decoded d = decode_first(text.substr(n - k));
    // The decoded piece must reach exactly to the end. For 'a' followed by a stray 0x80, decoding
    // from 'a' takes one byte instead of two, so the 0x80 is reported alone as malformed. A
    // cut-off sequence at the end comes back as one malformed piece.
    if (d.length == k) return d;
    break;
  }
  return {replacement_character, 1, false};
}

char32_t pop_front(std::string_view& text) {
  const Decoded d = decode_first(text);
  text.remove_prefix(d.length);
  return d.scalar;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    // Whole files are checked, mostly ASCII: eight bytes at a time while no
    // byte has its high bit set.
    while (text.size() >= 8) {
      std::uint64_t word = 0;
      // memcpy reads the word without needing aligned text, and the mask is the same in every
      // byte, so byte order doesn't matter.
      std::memcpy(&word, text.data(), 8);
      if (word & 0x8080808080808080ULL) break;
      text.remove_prefix(8);
    }
    if (text.empty()) break;
    if (static_cast<unsigned char>(text.front()) < 0x80) {
      text.remove_prefix(1);
      continue;
    }
    const Decoded d = decode_first(text);
    if (!d.well_formed) return false;
    text.remove_prefix(d.length);
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded d = decode_first(text);
    if (d.well_formed) {
      out.append(text.substr(0, d.length));
    } else {
      // One replacement stands for a whole malformed piece, which may be up to three bytes long.
      append_utf8(out, replacement_character);
    }
    text.remove_prefix(d.length);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so they are replaced before the length
  // is chosen.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = replacement_character;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Each malformed piece counts as one scalar, the same as to_valid_utf8 would write for it.
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(decode_first(text).length);
    ++count;
  }
  return count;
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < count && bytes < text.size(); ++i)
    bytes += decode_first(text.substr(bytes)).length;
  return text.substr(0, bytes);
}

std::string_view first_bytes(std::string_view text, std::size_t max_bytes) {
  std::size_t bytes = 0;
  while (bytes < text.size()) {
    std::size_t next = bytes + decode_first(text.substr(bytes)).length;
    // Stops before a character that would cross the limit: "aé" is three bytes, so a limit of 2
    // yields just "a".
    if (next > max_bytes) break;
    bytes = next;
  }
  return text.substr(0, bytes);
}

// The list is Unicode's White_Space property written out, so no ICU lookup is needed.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  // Covers more than decimal digits: letter numbers such as Ⅷ and other numbers such as ½ count
  // too.
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE) != 0;
}

bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE) != 0;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Decoded d = decode_first(text);
    // A malformed piece ends the trimming, so broken bytes are never removed as space.
    if (!d.well_formed || !is_white_space(d.scalar)) break;
    text.remove_prefix(d.length);
  }
  while (!text.empty()) {
    const Decoded d = decode_last(text);
    if (!d.well_formed || !is_white_space(d.scalar)) break;
    text.remove_suffix(d.length);
  }
  return text;
}

std::string to_upper(std::string_view text) {
  // The ICU function is overloaded and so can't be passed as a template argument by name. The
  // lambda passes its arguments on as lvalues, which lets ICU set map_case's err.
  return map_case(text, [](auto&&... args) { icu::CaseMap::utf8ToUpper(args...); });
}

std::string to_lower(std::string_view text) {
  return map_case(text, [](auto&&... args) { icu::CaseMap::utf8ToLower(args...); });
}

}  // namespace cw::unicode
