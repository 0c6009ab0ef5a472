// JSON values, reader and writers of the package's files.
//
// A value is null, a boolean, an unsigned or signed 64-bit integer, a 64-bit
// float, a text, an array or an object. An object keeps its keys in the order
// they were first met; a key given twice in a text keeps the later value at
// the place of the first. Values are plain data: copy, move and compare them
// freely on any thread.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace cw::json {

class Value;

enum class Kind { Null, Bool, UInt, Int, Float, String, Array, Object };

using Array = std::vector<Value>;

// An ordered map from text keys to values. Lookups are linear: the objects of
// a package are small, and the reader keeps its own index for large ones.
class Object {
 public:
  using Entry = std::pair<std::string, Value>;
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  Object() = default;
  Object(std::initializer_list<Entry> entries);
  // Takes entries whose keys are known to be distinct, in their order.
  explicit Object(std::vector<Entry>&& entries) : entries_(std::move(entries)) {}

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  [[nodiscard]] const_iterator begin() const { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const { return entries_.end(); }
  [[nodiscard]] const Entry& at_index(std::size_t i) const { return entries_[i]; }
  Entry& at_index(std::size_t i) { return entries_[i]; }

  [[nodiscard]] const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Replaces the value of an existing key in its place, else appends.
  Value& insert(std::string key, Value value);
  // Appends without looking for the key; the caller knows it is new.
  Value& push_back(std::string key, Value value);
  // Removes the key, keeping the order of the others. Returns whether it was there.
  bool erase(std::string_view key);
  // Removes the key by moving the last entry into its place.
  bool swap_remove(std::string_view key);
  void reserve(std::size_t n) { entries_.reserve(n); }
  void clear() { entries_.clear(); }

  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<Entry> entries_;
};

class Value {
 public:
  Value() noexcept { set_scalar(Kind::Null, 0); }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept { set_scalar(Kind::Bool, b ? 1 : 0); }
  Value(int i) noexcept : Value(static_cast<long long>(i)) {}
  Value(unsigned u) noexcept : Value(static_cast<unsigned long long>(u)) {}
  Value(long i) noexcept : Value(static_cast<long long>(i)) {}
  Value(unsigned long u) noexcept : Value(static_cast<unsigned long long>(u)) {}
  Value(long long i) noexcept { set_int(i); }
  Value(unsigned long long u) noexcept { set_scalar(Kind::UInt, u); }
  Value(double d) noexcept { set_scalar(Kind::Float, std::bit_cast<std::uint64_t>(d)); }
  Value(const char* s) : s_(s) {}
  Value(std::string_view s) : s_(s) {}
  Value(std::string s) noexcept : s_(std::move(s)) {}
  Value(Array a) noexcept {
    set_scalar(Kind::Array, 0);
    std::construct_at(&o_.a, std::move(a));
  }
  Value(Object o) noexcept {
    set_scalar(Kind::Object, 0);
    std::construct_at(&o_.o, std::move(o));
  }

  Value(const Value& v);
  Value(Value&& v) noexcept {
    const std::uintptr_t w = v.word();
    if (w >= string_word) {
      std::construct_at(&s_, std::move(v.s_));
    } else {
      set_scalar(static_cast<Kind>(w), v.o_.bits);
      if (w == array_word) std::construct_at(&o_.a, std::move(v.o_.a));
      if (w == object_word) std::construct_at(&o_.o, std::move(v.o_.o));
    }
  }
  // Both assignments take the source out first, so that a value may be
  // given one of its own elements.
  Value& operator=(const Value& v) {
    if (this != &v) *this = Value(v);
    return *this;
  }
  Value& operator=(Value&& v) noexcept {
    if (this != &v) {
      Value taken(std::move(v));
      destroy();
      std::construct_at(this, std::move(taken));
    }
    return *this;
  }
  ~Value() { destroy(); }

  // Non-negative integers are held as unsigned, negative ones as signed.
  static Value from_int(std::int64_t i) noexcept { return Value(static_cast<long long>(i)); }

  [[nodiscard]] Kind kind() const noexcept {
    const std::uintptr_t w = word();
    return w >= string_word ? Kind::String : static_cast<Kind>(w);
  }
  [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }
  [[nodiscard]] bool is_bool() const { return kind() == Kind::Bool; }
  [[nodiscard]] bool is_number() const {
    auto k = kind();
    return k == Kind::UInt || k == Kind::Int || k == Kind::Float;
  }
  [[nodiscard]] bool is_integer() const { return kind() == Kind::UInt || kind() == Kind::Int; }
  [[nodiscard]] bool is_string() const { return kind() == Kind::String; }
  [[nodiscard]] bool is_array() const { return kind() == Kind::Array; }
  [[nodiscard]] bool is_object() const { return kind() == Kind::Object; }

  // Accessors: the caller checks the kind first (std::bad_variant_access otherwise).
  [[nodiscard]] bool as_bool() const { return scalar(Kind::Bool) != 0; }
  [[nodiscard]] std::uint64_t as_uint() const { return scalar(Kind::UInt); }
  [[nodiscard]] std::int64_t as_int() const { return static_cast<std::int64_t>(scalar(Kind::Int)); }
  [[nodiscard]] double as_float() const { return std::bit_cast<double>(scalar(Kind::Float)); }
  // Any number as a float (integers converted to the nearest float).
  [[nodiscard]] double as_number() const;
  [[nodiscard]] const std::string& as_string() const {
    check(Kind::String);
    return s_;
  }
  std::string& as_string() {
    check(Kind::String);
    return s_;
  }
  [[nodiscard]] const Array& as_array() const {
    check(Kind::Array);
    return o_.a;
  }
  Array& as_array() {
    check(Kind::Array);
    return o_.a;
  }
  [[nodiscard]] const Object& as_object() const {
    check(Kind::Object);
    return o_.o;
  }
  Object& as_object() {
    check(Kind::Object);
    return o_.o;
  }

  // Null-safe lookups: nullptr when this is not an object or holds no such key.
  [[nodiscard]] const Value* get(std::string_view key) const;
  Value* get(std::string_view key);

  friend bool operator==(const Value& a, const Value& b);

 private:
  // Values fill the arrays and objects of large documents, so a value is
  // kept in 32 bytes: a text is a std::string in place, and every other kind
  // puts its Kind where the string would keep its data pointer, which points
  // into the string or onto the heap and so is never below string_word.
  static_assert(static_cast<int>(Kind::String) == 5 && static_cast<int>(Kind::Object) == 7);
  static constexpr std::uintptr_t array_word = static_cast<std::uintptr_t>(Kind::Array);
  static constexpr std::uintptr_t object_word = static_cast<std::uintptr_t>(Kind::Object);
  static constexpr std::uintptr_t string_word = 8;

  struct Other {
    std::uintptr_t kind;
    union {
      std::uint64_t bits;  // booleans as 0 or 1, signed integers and floats by their bits
      Array a;
      Object o;
    };
    Other(std::uintptr_t k, std::uint64_t b) noexcept : kind(k), bits(b) {}
    ~Other() {}
  };

  [[nodiscard]] std::uintptr_t word() const noexcept {
    std::uintptr_t w;
    std::memcpy(&w, static_cast<const void*>(this), sizeof w);
    return w;
  }
  void set_scalar(Kind k, std::uint64_t bits) noexcept {
    std::construct_at(&o_, static_cast<std::uintptr_t>(k), bits);
  }
  void set_int(long long i) noexcept {
    if (i < 0) {
      set_scalar(Kind::Int, static_cast<std::uint64_t>(i));
    } else {
      set_scalar(Kind::UInt, static_cast<std::uint64_t>(i));
    }
  }
  void check(Kind k) const {
    if (kind() != k) throw std::bad_variant_access();
  }
  [[nodiscard]] std::uint64_t scalar(Kind k) const {
    check(k);
    return o_.bits;
  }
  void destroy() noexcept {
    const std::uintptr_t w = word();
    if (w >= string_word) {
      std::destroy_at(&s_);
    } else if (w == array_word) {
      std::destroy_at(&o_.a);
    } else if (w == object_word) {
      std::destroy_at(&o_.o);
    }
  }

  union {
    std::string s_;
    Other o_;
  };
};

#if !defined(__GLIBCXX__) || !_GLIBCXX_USE_CXX11_ABI
#error "json::Value tells texts from other kinds by libstdc++'s string layout"
#endif
static_assert(sizeof(std::string) == 32 && sizeof(Value) == 32);

// A reader error: the message and where the reader stopped (line 0 when the
// position is unknown, as for errors found in an already parsed value).
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // The message, followed by " at line L column C" when the position is known.
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Result = std::expected<T, Error>;

// Objects and arrays nested deeper than this fail with "recursion limit exceeded".
inline constexpr int max_depth = 127;

// A pull reader over one JSON text, for records read straight from their text
// (the envelope, the recording metadata). Positions follow one rule: an error
// "here" is placed at the last byte consumed, an error "at the next byte" at
// the byte after it; lines and columns count from 1, columns in bytes.
// Objects and arrays entered through the reader count towards max_depth.
// The reader keeps a view of the text: the text must outlive it.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space (space, tab, line feed, carriage return) and gives the
  // next byte without consuming it, or -1 at the end of the text.
  int peek();
  // Consumes the byte that peek() gave.
  void advance() { ++pos_; }

  // Parses one value of any kind at the current position.
  Result<Value> parse_value();
  // Skips one value of any kind without building it. Its syntax is checked
  // (not its UTF-8); it uses no recursion and so has no nesting limit.
  Result<void> skip_value();

  // Objects: call enter_object() when peek() gave '{' (consumes it). Then
  // next_key() gives true and the key (the colon consumed) for each entry,
  // false at the closing brace (consumed). Errors are the reader's own:
  // "EOF while parsing an object", "key must be a string", "expected `:`",
  // "expected `,` or `}`", "trailing comma", "recursion limit exceeded".
  Result<void> enter_object();
  Result<bool> next_key(std::string& key);
  // Arrays: enter_array() when peek() gave '['; next_element() gives true
  // when an element follows (positioned at it), false at the closing bracket
  // (consumed; the array is then closed and end_array() is not called).
  Result<void> enter_array();
  Result<bool> next_element();
  // For a record read from its array form that has taken all its fields:
  // the closing bracket must follow ("trailing characters" otherwise, or
  // "trailing comma" for a comma followed by the bracket). Consumes it.
  Result<void> end_array();

  // Only white space may follow ("trailing characters").
  Result<void> finish();

  [[nodiscard]] Error error_here(std::string message) const;
  [[nodiscard]] Error error_at_next(std::string message) const;
  // An error placed at the closing quote of the key that next_key() gave
  // last, before its colon: where a repeated field is reported.
  [[nodiscard]] Error error_at_key(std::string message) const;
  [[nodiscard]] std::size_t offset() const { return pos_; }
  [[nodiscard]] std::string_view text() const { return text_; }

 private:
  friend struct ReaderAccess;
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::size_t key_end_ = 0;
  // State of the innermost open object or array: whether its first entry is still to come.
  std::vector<bool> first_;
};

// Parses a whole JSON text; only white space may follow the value.
Result<Value> parse(std::string_view text);

// Compact form: no white space at all.
std::string to_compact(const Value& value);
// Pretty form: two spaces per level, "key": value, empty containers as {} and [].
std::string to_pretty(const Value& value);
void write_compact(std::string& out, const Value& value);
// Writes `value` pretty-printed as if it started at nesting level `indent_level`.
void write_pretty(std::string& out, const Value& value, int indent_level = 0);

// Writes a text in double quotes with the escapes of the package's files.
void write_string(std::string& out, std::string_view text);
// Shortest text that reads back to the same float, with ".0" for whole numbers.
void write_float(std::string& out, double value);

// Appends to a string through a raw pointer: grows the string in large steps
// and trims it to what was written when done, so that each small write costs
// a capacity check and a copy. The writers below and the record tables'
// text writer write through one.
class TextSink {
 public:
  explicit TextSink(std::string& s) : s_(s), len_(s.size()) {}
  ~TextSink() { s_.resize(len_); }
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  char* reserve(std::size_t n) {
    if (s_.size() - len_ < n) grow(n);
    return s_.data() + len_;
  }
  void commit(char* end) { len_ = static_cast<std::size_t>(end - s_.data()); }
  void put(char c) {
    *reserve(1) = c;
    ++len_;
  }
  void put(const char* p, std::size_t n) {
    std::memcpy(reserve(n), p, n);
    len_ += n;
  }
  void put(std::string_view v) { put(v.data(), v.size()); }

 private:
  // The new bytes are left as they are: everything up to len_ is written
  // before it is read, and the destructor cuts the rest off.
  void grow(std::size_t n) {
    s_.resize_and_overwrite(std::max(s_.size() * 2, len_ + n + 256),
                            [](char*, std::size_t size) { return size; });
  }
  std::string& s_;
  std::size_t len_;
};

// The pieces of the pretty form, for writers that walk something other than
// a Value and must give the same bytes as write_pretty.
namespace pretty {
void string(TextSink& out, std::string_view text);
void number(TextSink& out, double value);
void number(TextSink& out, std::uint64_t value);
void number(TextSink& out, std::int64_t value);
void value(TextSink& out, const Value& value, int level);
// The compact form of a value, as write_compact gives it.
void compact_value(TextSink& out, const Value& value);
// A line break (after a comma unless first) and the indentation of `level`.
void new_line(TextSink& out, bool first, int level);
}  // namespace pretty

// Describes a value for reader errors: "null", "boolean `true`", "integer `-3`",
// "floating point `0.5`", "string \"a\"", "sequence", "map".
std::string describe(const Value& value);

}  // namespace cw::json
