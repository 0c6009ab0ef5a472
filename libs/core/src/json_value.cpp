// The value model: ordered objects, values, error texts and the descriptions
// of values used in reader errors.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "cw/core/json.hpp"
#include "cw/core/quoting.hpp"

namespace cw::json {

// ---- Object -----------------------------------------------------------------

Object::Object(std::initializer_list<Entry> entries) {
  // Reserves for the whole list, although duplicate keys may leave fewer entries.
  entries_.reserve(entries.size());
  // A key given twice keeps its first place and takes its last value: a=1, b=2, a=3 gives a=3,
  // b=2.
  for (const Entry& e : entries) insert(e.first, e.second);
}

namespace {

// Most keys of an object differ in their length or first byte, which settle
// the comparison without a call to compare the bytes.
bool same_key(const std::string& a, std::string_view b) {
  // The sizes are compared first, so a[0] and b's first byte are read only when both texts have
  // one. Two empty keys match without memcmp, which must not be given the null data() of a default
  // string_view.
  return a.size() == b.size() &&
         (b.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), b.size()) == 0));
}

}  // namespace

// Scans in stored order, so the first of several equal keys wins. The pointer leads into entries_
// and may dangle once an entry is added or removed.
const Value* Object::find(std::string_view key) const {
  for (const Entry& e : entries_) {
    if (same_key(e.first, key)) return &e.second;
  }
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (Entry& e : entries_) {
    if (same_key(e.first, key)) return &e.second;
  }
  return nullptr;
}

// An existing key keeps its place and only its value changes. The look-up scans all entries for a
// new key, so building a large object this way takes quadratic time.
Value& Object::insert(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  return push_back(std::move(key), std::move(value));
}

// Does not look for the key: the caller must know that it is new, or find() will go on returning
// the older entry. The reference may dangle after the next addition.
Value& Object::push_back(std::string key, Value value) {
  entries_.emplace_back(std::move(key), std::move(value));
  return entries_.back().second;
}

// Removes the first match only and keeps the order of the rest, at the cost of moving every later
// entry down.
bool Object::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// Fills the gap with the last entry instead of shifting, which changes the order: a, b, c, d
// without b becomes a, d, c.
bool Object::swap_remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      // The last entry must not be moved onto itself, so it is just popped.
      if (it + 1 != entries_.end()) *it = std::move(entries_.back());
      entries_.pop_back();
      return true;
    }
  }
  return false;
}

// The order of the entries counts: a, b and b, a are different objects.
bool operator==(const Object& a, const Object& b) {
  return a.entries_ == b.entries_;
}

// ---- Value ------------------------------------------------------------------

Value::Value(const Value& v) {
  const std::uintptr_t w = v.word();
  // Below string_word the word is the Kind itself; from there on it marks a string, held in s_.
  if (w >= string_word) {
    std::construct_at(&s_, v.s_);
    return;
  }
  set_scalar(static_cast<Kind>(w), v.o_.bits);
  if (w == array_word) std::construct_at(&o_.a, v.o_.a);
  if (w == object_word) std::construct_at(&o_.o, v.o_.o);
}

bool operator==(const Value& a, const Value& b) {
  // Kinds are not converted, so the integer 1 and the float 1.0 are unequal.
  const Kind k = a.kind();
  if (k != b.kind()) return false;
  switch (k) {
    case Kind::Null:
      return true;
    case Kind::Bool:
    case Kind::UInt:
    case Kind::Int:
      return a.o_.bits == b.o_.bits;
    case Kind::Float:
      // Compared as numbers, not as bits: 0.0 equals -0.0, and a NaN differs even from its own
      // copy.
      return a.as_float() == b.as_float();
    case Kind::String:
      return a.s_ == b.s_;
    case Kind::Array:
      return a.o_.a == b.o_.a;
    case Kind::Object:
      return a.o_.o == b.o_.o;
  }
  return false;
}

// Integers above 2^53 may be rounded: 9007199254740993 gives 9007199254740992. A value that is no
// number gives 0.0, so check the kind where a real zero matters.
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

// A null pointer means a missing key or a value that is no object; a stored JSON null gives a
// pointer to it.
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
      // NaN and the infinities are named here because write_float turns them into null.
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
      append_debug_quoted(out, value.as_string());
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
