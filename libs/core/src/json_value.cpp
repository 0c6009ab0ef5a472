// The value model: ordered objects, values, error texts and the descriptions
// of values used in reader errors.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "cw/core/json.hpp"

namespace cw::json {

// ---- Object -----------------------------------------------------------------

Object::Object(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  for (const Entry& e : entries) insert(e.first, e.second);
}

const Value* Object::find(std::string_view key) const {
  for (const Entry& e : entries_) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (Entry& e : entries_) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

Value& Object::insert(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  return push_back(std::move(key), std::move(value));
}

Value& Object::push_back(std::string key, Value value) {
  entries_.emplace_back(std::move(key), std::move(value));
  return entries_.back().second;
}

bool Object::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

bool Object::swap_remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      if (it + 1 != entries_.end()) *it = std::move(entries_.back());
      entries_.pop_back();
      return true;
    }
  }
  return false;
}

bool operator==(const Object& a, const Object& b) {
  return a.entries_ == b.entries_;
}

// ---- Value ------------------------------------------------------------------

double Value::as_number() const {
  switch (kind()) {
    case Kind::UInt:
      return static_cast<double>(as_uint());
    case Kind::Int:
      return static_cast<double>(as_int());
    case Kind::Float:
      return as_float();
    case Kind::Null:
    case Kind::Bool:
    case Kind::String:
    case Kind::Array:
    case Kind::Object:
      break;
  }
  return 0.0;
}

const Value* Value::get(std::string_view key) const {
  return is_object() ? as_object().find(key) : nullptr;
}

Value* Value::get(std::string_view key) {
  return is_object() ? as_object().find(key) : nullptr;
}

// ---- Error ------------------------------------------------------------------

std::string Error::to_string() const {
  if (line == 0) return message;
  std::string out = message;
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

// ---- describe ---------------------------------------------------------------

namespace {

void append_hex(std::string& out, std::uint32_t v) {
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, r.ptr);
}

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one.
std::size_t utf8_length(std::string_view s, std::size_t i, std::uint32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (c < 0xC2 || c > 0xF4 || i + n > s.size()) return 0;
  cp = c & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char d = b(i + k);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

// Characters that are shown as \u{..} in a description: the control and
// invisible formatting characters, which would otherwise not be seen.
bool invisible(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

// The text in double quotes with the quote, the backslash and invisible
// characters escaped.
void append_debug_string(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\0':
          out += "\\0";
          break;
        default:
          if (invisible(c)) {
            out += "\\u{";
            append_hex(out, c);
            out += '}';
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t n = utf8_length(s, i, cp);
    if (n == 0) {
      // Not UTF-8: shown byte by byte.
      out += "\\x";
      if (c < 0x10) out += '0';
      append_hex(out, c);
      ++i;
    } else if (invisible(cp)) {
      out += "\\u{";
      append_hex(out, cp);
      out += '}';
      i += n;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  out += '"';
}

}  // namespace

std::string describe(const Value& value) {
  std::string out;
  switch (value.kind()) {
    case Kind::Null:
      out = "null";
      break;
    case Kind::Bool:
      out = value.as_bool() ? "boolean `true`" : "boolean `false`";
      break;
    case Kind::UInt:
      out = "integer `" + std::to_string(value.as_uint()) + "`";
      break;
    case Kind::Int:
      out = "integer `" + std::to_string(value.as_int()) + "`";
      break;
    case Kind::Float: {
      double d = value.as_float();
      out = "floating point `";
      if (std::isnan(d)) {
        out += "NaN";
      } else if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
      } else {
        write_float(out, d);
      }
      out += '`';
      break;
    }
    case Kind::String:
      out = "string ";
      append_debug_string(out, value.as_string());
      break;
    case Kind::Array:
      out = "sequence";
      break;
    case Kind::Object:
      out = "map";
      break;
  }
  return out;
}

}  // namespace cw::json
