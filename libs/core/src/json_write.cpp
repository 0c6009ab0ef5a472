// The compact and pretty writers.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "cw/core/json.hpp"

namespace cw::json {

namespace {

// For each byte: 0 when it is written as it is, else the letter after the
// backslash ('u' for the \u00XX form).
constexpr std::array<char, 256> escape_table = [] {
  std::array<char, 256> t{};
  // Must come before the short forms below, which replace some of these entries. Bytes from 0x80
  // on stay 0, so UTF-8 sequences are written unchanged.
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

using Sink = TextSink;

template <typename Int>
void put_integer(Sink& out, Int v) {
  // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
  // room and its error code is not looked at.
  char* p = out.reserve(24);
  out.commit(std::to_chars(p, p + 24, v).ptr);
}

// The text in chunks, each with room for its worst case reserved once, so
// that a text with many escapes (a JSON text inside a string) costs no
// capacity check per escape.
void put_string(Sink& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  // Bounds the reservation: a long text never asks for six times its whole length at once. A chunk
  // may end inside a UTF-8 sequence, which does no harm as the bytes are copied as they are.
  constexpr std::size_t chunk = 4096;
  out.put('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char* const stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p), chunk);
    char* o = out.reserve(6 * static_cast<std::size_t>(stop - p));
    while (p != stop) {
      // Plain bytes are copied as one run, which is empty when two escapes follow each other.
      const char* run = p;
      while (p != stop && escape_table[static_cast<unsigned char>(*p)] == 0) ++p;
      std::memcpy(o, run, static_cast<std::size_t>(p - run));
      o += p - run;
      // The run reached the end of the chunk, so there is no byte at p to escape.
      if (p == stop) break;
      const auto c = static_cast<unsigned char>(*p++);
      const char e = escape_table[c];
      *o++ = '\\';
      *o++ = e;
      if (e == 'u') {
        *o++ = '0';
        *o++ = '0';
        *o++ = hex[c >> 4];
        *o++ = hex[c & 0xF];
      }
    }
    out.commit(o);
  }
  out.put('"');
}

// The shortest digits that read back to the same value, laid out as
// 1234.0, 12.34, 0.001234, 1e30 or 1.234e30 depending on the magnitude.
void put_float(Sink& out, double value) {
  // JSON has no form for NaN or the infinities, so the value is lost and null stands in its place.
  if (!std::isfinite(value)) {
    out.put("null", 4);
    return;
  }
  if (value == 0) {
    // Both zeros compare equal to 0; only the sign bit tells them apart.
    out.put(std::signbit(value) ? std::string_view("-0.0") : std::string_view("0.0"));
    return;
  }
  // The longest shortest form has 24 characters, such as -1.2345678901234567e-308, so the
  // conversion cannot fail for lack of room.
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  char* o = out.reserve(48);
  const char* p = sci;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  // "d.ddde+XX" or "de-XX": the digits, and the decimal exponent after the
  // 'e', which is one of the last five characters.
  const char* e = r.ptr - 3;
  while (*e != 'e') --e;
  char digits[20];
  digits[0] = p[0];
  int length = 1;
  if (p[1] == '.') {
    // The characters before the 'e' less the point: 1.234e+30 has five, so four digits, 1234.
    length = static_cast<int>(e - p) - 1;
    std::memcpy(digits + 1, p + 2, static_cast<std::size_t>(length - 1));
  }
  int exp = 0;
  // Starts behind the 'e' and its sign, which to_chars writes even for a positive exponent.
  for (const char* q = e + 2; q != r.ptr; ++q) exp = exp * 10 + (*q - '0');
  if (e[1] == '-') exp = -exp;
  // For positive kk this is the number of digits before the point: 1.234e+03 has exp 3 and kk 4.
  int kk = exp + 1;  // 10^(kk-1) <= |value| < 10^kk

  // A whole number, filled up with zeros: 1200 has the digits 12 and kk 4, so two zeros and ".0"
  // follow. 1e15 (kk 16) is the last power of ten written this way; 1e16 gets an exponent.
  if (length <= kk && kk <= 16) {
    std::memcpy(o, digits, length);
    o += length;
    for (int i = length; i < kk; ++i) *o++ = '0';
    *o++ = '.';
    *o++ = '0';
  } else if (0 < kk && kk <= 16) {
    // Here length > kk, so at least one digit follows the point: 12.34 has kk 2 and splits into 12
    // and 34.
    std::memcpy(o, digits, kk);
    o += kk;
    *o++ = '.';
    std::memcpy(o, digits + kk, length - kk);
    o += length - kk;
  } else if (-5 < kk && kk <= 0) {
    *o++ = '0';
    *o++ = '.';
    // One zero for each step of kk below 0: 0.001234 is 1.234e-03, so kk is -2 and two zeros
    // follow the point. 0.00001 (kk -4) still takes this form, while 0.000001 becomes 1e-6.
    for (int i = kk; i < 0; ++i) *o++ = '0';
    std::memcpy(o, digits, length);
    o += length;
  } else {
    *o++ = digits[0];
    if (length > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, length - 1);
      o += length - 1;
    }
    *o++ = 'e';
    // kk - 1 is the exponent again, now without the plus sign or leading zeros of the scientific
    // text.
    o = std::to_chars(o, o + 8, kk - 1).ptr;
  }
  out.commit(o);
}

void put_scalar(Sink& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      out.put("null", 4);
      break;
    case Kind::Bool:
      if (v.as_bool()) {
        out.put("true", 4);
      } else {
        out.put("false", 5);
      }
      break;
    case Kind::UInt:
      put_integer(out, v.as_uint());
      break;
    case Kind::Int:
      put_integer(out, v.as_int());
      break;
    case Kind::Float:
      put_float(out, v.as_float());
      break;
    case Kind::String:
      put_string(out, v.as_string());
      break;
    // Writes nothing for containers: put_compact and put_pretty take them apart themselves and
    // pass only the other kinds here.
    case Kind::Array:
    case Kind::Object:
      break;
  }
}

// Recurses once per level of nesting, so the stack needed grows with the depth of the value.
void put_compact(Sink& out, const Value& value) {
  switch (value.kind()) {
    case Kind::Array: {
      out.put('[');
      bool first = true;
      for (const Value& v : value.as_array()) {
        // The comma goes before each element but the first, so none trails and an empty array
        // gives [].
        if (!first) out.put(',');
        first = false;
        put_compact(out, v);
      }
      out.put(']');
      break;
    }
    case Kind::Object: {
      out.put('{');
      bool first = true;
      // Keys come out in stored order, and keys repeated through push_back are written repeatedly.
      for (const auto& [k, v] : value.as_object()) {
        if (!first) out.put(',');
        first = false;
        put_string(out, k);
        out.put(':');
        put_compact(out, v);
      }
      out.put('}');
      break;
    }
    case Kind::Null:
    case Kind::Bool:
    case Kind::UInt:
    case Kind::Int:
    case Kind::Float:
    case Kind::String:
      put_scalar(out, value);
      break;
  }
}

// A line break (after a comma unless first) and the indentation of `level`.
void new_line(Sink& out, bool first, int level) {
  static constexpr char blanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  // Two blanks per level. The level must not be negative, as the cast would make it a huge size.
  std::size_t n = static_cast<std::size_t>(level) * 2;
  // Whole blocks of blanks (cheaper than a copy of the exact length); the
  // excess lies beyond the committed end and is overwritten next.
  char* p = out.reserve(n + 2 + sizeof blanks);
  if (!first) *p++ = ',';
  *p++ = '\n';
  char* end = p + n;
  // May run past `end` by up to 31 bytes, which the extra block in the reservation covers: 40
  // blanks are written as 64.
  for (; p < end; p += sizeof blanks) std::memcpy(p, blanks, sizeof blanks);
  // Commits up to `end`, not `p`, so the excess blanks do not count.
  out.commit(end);
}

// `level` is the depth of the line the value starts on. The opening bracket goes where the caller
// left off; only the following lines are indented.
void put_pretty(Sink& out, const Value& value, int level) {
  switch (value.kind()) {
    case Kind::Array: {
      const Array& a = value.as_array();
      // Without this case the closing line break would pull the brackets of an empty array apart.
      if (a.empty()) {
        out.put("[]", 2);
        break;
      }
      out.put('[');
      bool first = true;
      for (const Value& v : a) {
        new_line(out, first, level + 1);
        first = false;
        put_pretty(out, v, level + 1);
      }
      // Passing true for `first` leaves out the comma after the last element.
      new_line(out, true, level);
      out.put(']');
      break;
    }
    case Kind::Object: {
      const Object& o = value.as_object();
      if (o.empty()) {
        out.put("{}", 2);
        break;
      }
      out.put('{');
      bool first = true;
      for (const auto& [k, v] : o) {
        new_line(out, first, level + 1);
        first = false;
        put_string(out, k);
        out.put(": ", 2);
        put_pretty(out, v, level + 1);
      }
      new_line(out, true, level);
      out.put('}');
      break;
    }
    case Kind::Null:
    case Kind::Bool:
    case Kind::UInt:
    case Kind::Int:
    case Kind::Float:
    case Kind::String:
      put_scalar(out, value);
      break;
  }
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  Sink sink(out);
  put_string(sink, text);
}

void write_float(std::string& out, double value) {
  Sink sink(out);
  put_float(sink, value);
}

void write_compact(std::string& out, const Value& value) {
  Sink sink(out);
  put_compact(sink, value);
}

// A level above 0 suits a value placed inside text that is already indented; its first line gets
// no indentation.
void write_pretty(std::string& out, const Value& value, int indent_level) {
  Sink sink(out);
  put_pretty(sink, value, indent_level);
}

namespace pretty {
// The functions of this namespace write to a sink the caller keeps, so a document can be put
// together piece by piece without a new sink for each.
void string(TextSink& out, std::string_view text) {
  put_string(out, text);
}
void number(TextSink& out, double value) {
  put_float(out, value);
}
void number(TextSink& out, std::uint64_t value) {
  put_integer(out, value);
}
void number(TextSink& out, std::int64_t value) {
  put_integer(out, value);
}
void value(TextSink& out, const Value& value, int level) {
  put_pretty(out, value, level);
}
void compact_value(TextSink& out, const Value& value) {
  put_compact(out, value);
}
void new_line(TextSink& out, bool first, int level) {
  // Qualified to reach the helper above; the bare name would find this function first.
  cw::json::new_line(out, first, level);
}
}  // namespace pretty

std::string to_compact(const Value& value) {
  std::string out;
  write_compact(out, value);
  return out;
}

// Starts at level 0 and ends without a line break.
std::string to_pretty(const Value& value) {
  std::string out;
  write_pretty(out, value, 0);
  return out;
}

}  // namespace cw::json
