// Records described by a table of their fields.
//
// A record is a plain struct plus one table: its JSON name, its fields (key,
// member, reading mode, how it is written) and, when it keeps unknown keys,
// its `extras` member. One generic reader and writer serve every record:
// from a parsed value (`deserialize`), from a text reader (`from_text`,
// straight from the text with positions in its errors) and back to JSON
// (`serialize`). The error texts come out of the table:
//
//   struct Point {
//     double x = 0;
//     double y = 0;
//     static const json::Record<Point>& record();
//   };
//   const json::Record<Point>& Point::record() {
//     static const json::Record<Point> r{"Point",
//         {json::field("x", &Point::x), json::field("y", &Point::y)},
//         {.array_form = true}};
//     return r;
//   }
//
// Defaults are the struct's own member initialisers; an optional field whose
// key is missing reads as absent, whatever its initialiser. A read gives the
// whole record or one error; nothing is partly filled. The tables are
// immutable after their first use and may be read from any thread.
#pragma once

#include <array>
#include <bitset>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cw/core/dates.hpp"
#include "cw/core/json.hpp"

namespace cw::json {

// ---- Reader errors --------------------------------------------------------

Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error invalid_type(const Value& found, std::string_view expected);
// <found> given as its description ("sequence", "map", ...).
Error invalid_type_desc(std::string_view found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_length(std::size_t n, std::string_view expected);
Error unknown_variant(std::string_view text, std::span<const std::string_view> expected);
// "struct <Name> with <N> elements" ("element" for one).
std::string struct_with_elements(std::string_view name, std::size_t n);

// Places an error found in an already read value at a position of the text.
Error at_offset(std::string_view text, std::size_t offset, std::string message);

// ---- Field kinds ----------------------------------------------------------
//
// Codec<T> says how one C++ type is read and written:
//   static std::string_view expected();      text after "expected" in errors
//   static Result<T> read(Value& v);         may move out of v
//   static Value write(const T& t);
//   static Result<T> read_text(TextReader&); optional; by default the value is
//                                            parsed and then read.

template <typename T>
struct Codec;

template <typename T>
concept HasRecord = requires {
  T::record();
};

template <typename E>
struct EnumTexts;  // specialise: static constexpr std::array<std::pair<E, std::string_view>, N> values{...};

template <typename E>
concept TextEnum = std::is_enum_v<E> && requires {
  EnumTexts<E>::values;
};

template <typename T>
concept CodecWithText = requires(TextReader& r) {
  { Codec<T>::read_text(r) } -> std::same_as<Result<T>>;
};

// Parses the value at the reader and hands it to `read`; an error of `read`
// is placed at the value (at its opening bracket for an array or object,
// else at its last byte).
template <typename F>
auto read_parsed(TextReader& r, F&& read) -> decltype(read(std::declval<Value&>())) {
  r.peek();
  std::size_t start = r.offset();
  auto v = r.parse_value();
  if (!v) return std::unexpected(std::move(v.error()));
  bool container = v->is_array() || v->is_object();
  auto result = read(*v);
  if (!result) {
    if (container) return std::unexpected(at_offset(r.text(), start, std::move(result.error().message)));
    return std::unexpected(r.error_here(std::move(result.error().message)));
  }
  return result;
}

// Reads any field kind from a text reader. Kinds without a text reader of
// their own parse the value first.
template <typename T>
Result<T> read_text_value(TextReader& r) {
  if constexpr (CodecWithText<T>) {
    return Codec<T>::read_text(r);
  } else {
    return read_parsed(r, [](Value& v) { return Codec<T>::read(v); });
  }
}

// The invalid-type error for the value at the reader, described as the
// error texts describe it (a scalar is read to describe it).
Error invalid_type_at(TextReader& r, std::string_view expected);

template <>
struct Codec<double> {
  static std::string_view expected() { return "f64"; }
  static Result<double> read(const Value& v) {
    if (v.is_number()) return v.as_number();
    return std::unexpected(invalid_type(v, expected()));
  }
  static Value write(double d) { return Value(d); }
};

namespace detail {
template <typename I>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<I, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<I, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<I, std::int64_t>)
    return "i64";
  else if constexpr (std::is_same_v<I, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<I, std::uint8_t>)
    return "u8";
  else
    return "integer";
}
}  // namespace detail

template <typename I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) struct Codec<I> {
  static std::string_view expected() { return detail::int_name<I>(); }
  static Result<I> read(const Value& v) {
    if (v.kind() == Kind::UInt) {
      if (v.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return static_cast<I>(v.as_uint());
      return std::unexpected(invalid_value(v, expected()));
    }
    if (v.kind() == Kind::Int) {
      if constexpr (std::is_signed_v<I>) {
        if (v.as_int() >= static_cast<std::int64_t>(std::numeric_limits<I>::min()))
          return static_cast<I>(v.as_int());
      }
      return std::unexpected(invalid_value(v, expected()));
    }
    return std::unexpected(invalid_type(v, expected()));
  }
  static Value write(I i) {
    if constexpr (std::is_signed_v<I>)
      return Value::from_int(i);
    else
      return Value(static_cast<std::uint64_t>(i));
  }
};

template <>
struct Codec<bool> {
  static std::string_view expected() { return "a boolean"; }
  static Result<bool> read(const Value& v) {
    if (v.is_bool()) return v.as_bool();
    return std::unexpected(invalid_type(v, expected()));
  }
  static Value write(bool b) { return Value(b); }
};

template <>
struct Codec<std::string> {
  static std::string_view expected() { return "a string"; }
  static Result<std::string> read(Value& v) {
    if (v.is_string()) return std::move(v.as_string());
    return std::unexpected(invalid_type(v, expected()));
  }
  static Value write(const std::string& s) { return Value(s); }
};

template <>
struct Codec<UtcTime> {
  static std::string_view expected() { return "an RFC 3339 formatted date and time string"; }
  static Result<UtcTime> read(const Value& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, expected()));
    auto t = parse_rfc3339(v.as_string());
    if (!t) return std::unexpected(Error{std::move(t.error())});
    return *t;
  }
  static Value write(UtcTime t) { return Value(format_rfc3339(t)); }
};

template <>
struct Codec<Object> {
  static std::string_view expected() { return "a map"; }
  static Result<Object> read(Value& v) {
    if (v.is_object()) return std::move(v.as_object());
    return std::unexpected(invalid_type(v, expected()));
  }
  static Value write(const Object& o) { return Value(o); }
};

template <>
struct Codec<Value> {
  static std::string_view expected() { return "any valid JSON value"; }
  static Result<Value> read(Value& v) { return std::move(v); }
  static Value write(const Value& v) { return v; }
};

template <typename T>
struct Codec<std::optional<T>> {
  static std::string_view expected() { return Codec<T>::expected(); }
  static Result<std::optional<T>> read(Value& v) {
    if (v.is_null()) return std::optional<T>{};
    auto t = Codec<T>::read(v);
    if (!t) return std::unexpected(std::move(t.error()));
    return std::optional<T>(std::move(*t));
  }
  static Result<std::optional<T>> read_text(TextReader& r) {
    if (r.peek() == 'n') {
      auto v = r.parse_value();
      if (!v) return std::unexpected(std::move(v.error()));
      if (v->is_null()) return std::optional<T>{};
    }
    auto t = read_text_value<T>(r);
    if (!t) return std::unexpected(std::move(t.error()));
    return std::optional<T>(std::move(*t));
  }
  static Value write(const std::optional<T>& t) { return t ? Codec<T>::write(*t) : Value(); }
};

template <typename T>
struct Codec<std::vector<T>> {
  static std::string_view expected() { return "a sequence"; }
  static Result<std::vector<T>> read(Value& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, expected()));
    auto& a = v.as_array();
    std::vector<T> out;
    out.reserve(a.size());
    for (auto& e : a) {
      auto t = Codec<T>::read(e);
      if (!t) return std::unexpected(std::move(t.error()));
      out.push_back(std::move(*t));
    }
    return out;
  }
  static Result<std::vector<T>> read_text(TextReader& r) {
    if (r.peek() != '[') return std::unexpected(invalid_type_at(r, expected()));
    if (auto e = r.enter_array(); !e) return std::unexpected(std::move(e.error()));
    std::vector<T> out;
    for (;;) {
      auto more = r.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      auto t = read_text_value<T>(r);
      if (!t) return std::unexpected(std::move(t.error()));
      out.push_back(std::move(*t));
    }
    return out;
  }
  static Value write(const std::vector<T>& list) {
    Array a;
    a.reserve(list.size());
    for (const auto& e : list) a.push_back(Codec<T>::write(e));
    return Value(std::move(a));
  }
};

template <std::size_t N>
struct Codec<std::array<double, N>> {
  static std::string_view expected() {
    static const std::string text = "an array of length " + std::to_string(N);
    return text;
  }
  static Result<std::array<double, N>> read(const Value& v) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, expected()));
    const auto& a = v.as_array();
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= a.size()) return std::unexpected(invalid_length(a.size(), expected()));
      auto d = Codec<double>::read(a[i]);
      if (!d) return std::unexpected(std::move(d.error()));
      out[i] = *d;
    }
    if (a.size() > N) return std::unexpected(invalid_length(a.size(), "fewer elements in array"));
    return out;
  }
  static Value write(const std::array<double, N>& values) {
    Array a;
    a.reserve(N);
    for (double d : values) a.emplace_back(d);
    return Value(std::move(a));
  }
};

template <TextEnum E>
struct Codec<E> {
  static std::span<const std::string_view> names() {
    static const auto list = [] {
      std::vector<std::string_view> out;
      for (const auto& [e, text] : EnumTexts<E>::values) out.push_back(text);
      return out;
    }();
    return list;
  }
  static std::string_view expected() {
    static const std::string text = [] {
      auto list = names();
      std::string out;
      if (list.size() == 1) return "`" + std::string(list[0]) + "`";
      if (list.size() == 2) return "`" + std::string(list[0]) + "` or `" + std::string(list[1]) + "`";
      out = "one of ";
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ", ";
        out += "`" + std::string(list[i]) + "`";
      }
      return out;
    }();
    return text;
  }
  static Result<E> from_name(std::string_view text) {
    for (const auto& [e, name] : EnumTexts<E>::values)
      if (name == text) return e;
    return std::unexpected(unknown_variant(text, names()));
  }
  static Result<E> read(const Value& v) {
    if (v.is_string()) return from_name(v.as_string());
    if (v.is_object()) {
      const auto& o = v.as_object();
      if (o.size() != 1) return std::unexpected(invalid_value(v, "map with a single key"));
      auto e = from_name(o.at_index(0).first);
      if (!e) return e;
      if (!o.at_index(0).second.is_null()) return std::unexpected(invalid_type(o.at_index(0).second, "unit"));
      return e;
    }
    return std::unexpected(invalid_type(v, "string or map"));
  }
  static std::string_view name(E e) {
    for (const auto& [value, text] : EnumTexts<E>::values)
      if (value == e) return text;
    return {};
  }
  static Value write(E e) { return Value(std::string(name(e))); }
};

// ---- Record tables --------------------------------------------------------

enum class Mode {
  Required,   // a missing key fails with "missing field `<key>`"
  Defaulted,  // a missing key leaves the member's default
  Optional,   // a missing key or null leaves the member absent
};

enum class Write {
  Always,         // the member's JSON form (absent optionals: left out)
  NullIfAbsent,   // absent optionals are written as null
  OmitIfDefault,  // left out when equal to the default of a fresh record
  Never,          // read only
};

struct FieldOpts {
  Mode mode = Mode::Required;
  Write write = Write::Always;
};
inline constexpr FieldOpts required{Mode::Required};
inline constexpr FieldOpts defaulted{Mode::Defaulted};
inline constexpr FieldOpts optional{Mode::Optional};
// An optional field whose absence is written as null instead of being left out.
inline constexpr FieldOpts null_if_absent{Mode::Optional, Write::NullIfAbsent};

template <typename R>
struct Field {
  std::string_view key;
  Mode mode = Mode::Required;
  std::function<Result<void>(R&, Value&)> read;
  std::function<Result<void>(R&, TextReader&)> read_text;
  // Inserts the field into the object being written (or leaves it out).
  // The declared fields are written first, into a new object, and the keys of
  // a table are distinct, so the generated writers append.
  std::function<void(const R&, Object&)> write;
  // Optional members: makes the member absent when its key did not occur, so
  // a member whose initialiser holds a value (a new record's value) still
  // reads as absent.
  std::function<void(R&)> clear;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A field held in member `m`. Optional members read as Mode::Optional unless
// told otherwise; all others as Mode::Required.
template <typename R, typename T>
Field<R> field(std::string_view key, T R::*m, std::optional<FieldOpts> opts = std::nullopt) {
  FieldOpts o = opts.value_or(FieldOpts{IsOptional<T>::value ? Mode::Optional : Mode::Required});
  Field<R> f;
  f.key = key;
  f.mode = o.mode;
  f.read = [m](R& r, Value& v) -> Result<void> {
    auto t = Codec<T>::read(v);
    if (!t) return std::unexpected(std::move(t.error()));
    r.*m = std::move(*t);
    return {};
  };
  f.read_text = [m](R& r, TextReader& reader) -> Result<void> {
    auto t = read_text_value<T>(reader);
    if (!t) return std::unexpected(std::move(t.error()));
    r.*m = std::move(*t);
    return {};
  };
  if constexpr (IsOptional<T>::value) {
    if (o.mode == Mode::Optional) f.clear = [m](R& r) { (r.*m).reset(); };
  }
  switch (o.write) {
    case Write::Always:
      f.write = [m, key](const R& r, Object& out) {
        if constexpr (IsOptional<T>::value) {
          if (!(r.*m)) return;
        }
        out.push_back(std::string(key), Codec<T>::write(r.*m));
      };
      break;
    case Write::NullIfAbsent:
      f.write = [m, key](const R& r, Object& out) { out.push_back(std::string(key), Codec<T>::write(r.*m)); };
      break;
    case Write::OmitIfDefault:
      f.write = [m, key](const R& r, Object& out) {
        static const R fresh{};
        if (r.*m == fresh.*m) return;
        if constexpr (IsOptional<T>::value) {
          if (!(r.*m)) return;
        }
        out.push_back(std::string(key), Codec<T>::write(r.*m));
      };
      break;
    case Write::Never:
      f.write = [](const R&, Object&) {};
      break;
  }
  return f;
}

// A field with its own reader and writer, for the few keys a record reads in
// an unusual way. `read` may move out of the value.
template <typename R>
Field<R> custom_field(std::string_view key, Mode mode, std::function<Result<void>(R&, Value&)> read,
                      std::function<void(const R&, Object&)> write) {
  Field<R> f;
  f.key = key;
  f.mode = mode;
  f.read = read;
  f.read_text = [read](R& r, TextReader& reader) -> Result<void> {
    return read_parsed(reader, [&](Value& v) { return read(r, v); });
  };
  f.write = std::move(write);
  return f;
}

template <typename R>
struct RecordOpts {
  // Where unknown keys are kept; records without it drop them.
  Object R::*extras = nullptr;
  // Whether the record is also read from an array of its fields.
  bool array_form = false;
};

template <typename R>
class Record {
 public:
  static constexpr std::size_t max_fields = 128;

  Record(std::string_view name, std::vector<Field<R>> fields, RecordOpts<R> opts = {})
      : name_(name), expected_("struct " + std::string(name)), fields_(std::move(fields)), opts_(opts) {
    if (fields_.size() > max_fields) std::abort();
    // A key given twice would be written twice.
    for (std::size_t i = 0; i < fields_.size(); ++i)
      for (std::size_t j = i + 1; j < fields_.size(); ++j)
        if (fields_[i].key == fields_[j].key) std::abort();
    if (fields_.size() > 8)
      for (std::size_t i = 0; i < fields_.size(); ++i) index_.emplace(fields_[i].key, static_cast<int>(i));
  }

  [[nodiscard]] std::string_view name() const { return name_; }
  [[nodiscard]] std::string_view expected() const { return expected_; }
  [[nodiscard]] const std::vector<Field<R>>& fields() const { return fields_; }
  [[nodiscard]] const RecordOpts<R>& opts() const { return opts_; }

  [[nodiscard]] int find(std::string_view key) const {
    if (!index_.empty()) {
      auto it = index_.find(key);
      return it == index_.end() ? -1 : it->second;
    }
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].key == key) return static_cast<int>(i);
    return -1;
  }

  // Reads from a parsed value; may move out of `v`.
  Result<R> read(Value& v) const {
    if (v.is_object()) return read_object(v.as_object());
    if (v.is_array() && opts_.array_form) return read_array(v.as_array());
    return std::unexpected(invalid_type(v, expected_));
  }

  // Reads the record at the reader's position, straight from the text.
  Result<R> read_text(TextReader& r) const {
    int c = r.peek();
    if (c == -1) return std::unexpected(r.error_at_next("EOF while parsing a value"));
    if (c == '{') {
      if (auto e = r.enter_object(); !e) return std::unexpected(std::move(e.error()));
      return read_object_body(r);
    }
    if (c == '[' && opts_.array_form) return read_array_text(r);
    return std::unexpected(invalid_type_at(r, expected_));
  }

  // Reads the keys of an object whose opening brace the reader has consumed,
  // up to and including its closing brace.
  Result<R> read_object_body(TextReader& r) const {
    R rec{};
    std::bitset<max_fields> seen;
    std::string key;
    for (;;) {
      auto more = r.next_key(key);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      int i = find(key);
      if (i >= 0) {
        if (seen[i]) return std::unexpected(r.error_at_key(duplicate_field(key).message));
        seen[i] = true;
        if (auto ok = fields_[i].read_text(rec, r); !ok) return std::unexpected(std::move(ok.error()));
      } else if (opts_.extras) {
        auto v = r.parse_value();
        if (!v) return std::unexpected(std::move(v.error()));
        (rec.*opts_.extras).insert(key, std::move(*v));
      } else {
        if (auto ok = r.skip_value(); !ok) return std::unexpected(std::move(ok.error()));
      }
    }
    if (auto missing = settle_missing(rec, seen))
      return std::unexpected(r.error_here(missing_field(*missing).message));
    return rec;
  }

  [[nodiscard]] Object write(const R& rec) const {
    Object out;
    out.reserve(fields_.size() + (opts_.extras ? (rec.*opts_.extras).size() : 0));
    for (const auto& f : fields_) f.write(rec, out);
    if (opts_.extras)
      for (const auto& [k, v] : rec.*opts_.extras) out.insert(k, v);
    return out;
  }

 private:
  // Settles the fields that did not occur, in declared order: the first
  // required one is returned; optional ones become absent.
  std::optional<std::string_view> settle_missing(R& rec, const std::bitset<max_fields>& seen) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (seen[i]) continue;
      if (fields_[i].mode == Mode::Required) return fields_[i].key;
      if (fields_[i].clear) fields_[i].clear(rec);
    }
    return std::nullopt;
  }

  Result<R> read_object(Object& o) const {
    R rec{};
    std::bitset<max_fields> seen;
    for (auto& [k, v] : o) {
      int i = find(k);
      if (i >= 0) {
        // A parsed object holds each key once, so no duplicate check here.
        seen[i] = true;
        if (auto ok = fields_[i].read(rec, v); !ok) return std::unexpected(std::move(ok.error()));
      } else if (opts_.extras) {
        (rec.*opts_.extras).push_back(k, std::move(v));
      }
    }
    if (auto missing = settle_missing(rec, seen)) return std::unexpected(missing_field(*missing));
    return rec;
  }

  Result<R> read_array(Array& a) const {
    R rec{};
    std::size_t n = a.size();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i >= n) {
        if (fields_[i].mode == Mode::Required)
          return std::unexpected(invalid_length(n, struct_with_elements(name_, fields_.size())));
        if (fields_[i].clear) fields_[i].clear(rec);
        continue;
      }
      if (auto ok = fields_[i].read(rec, a[i]); !ok) return std::unexpected(std::move(ok.error()));
    }
    if (n > fields_.size()) return std::unexpected(invalid_length(n, "fewer elements in array"));
    return rec;
  }

  Result<R> read_array_text(TextReader& r) const {
    if (auto e = r.enter_array(); !e) return std::unexpected(std::move(e.error()));
    R rec{};
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      auto more = r.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        for (std::size_t j = i; j < fields_.size(); ++j) {
          if (fields_[j].mode == Mode::Required)
            return std::unexpected(
                r.error_here(invalid_length(i, struct_with_elements(name_, fields_.size())).message));
          if (fields_[j].clear) fields_[j].clear(rec);
        }
        return rec;
      }
      if (auto ok = fields_[i].read_text(rec, r); !ok) return std::unexpected(std::move(ok.error()));
    }
    if (auto e = r.end_array(); !e) return std::unexpected(std::move(e.error()));
    return rec;
  }

  std::string_view name_;
  std::string expected_;
  std::vector<Field<R>> fields_;
  RecordOpts<R> opts_;
  std::unordered_map<std::string_view, int> index_;
};

template <HasRecord R>
struct Codec<R> {
  static std::string_view expected() { return R::record().expected(); }
  static Result<R> read(Value& v) { return R::record().read(v); }
  static Result<R> read_text(TextReader& r) { return R::record().read_text(r); }
  static Value write(const R& rec) { return Value(R::record().write(rec)); }
};

// ---- Entry points ---------------------------------------------------------

// Reads a T from a parsed value, leaving the value as it was.
template <typename T>
Result<T> deserialize(const Value& v) {
  Value copy = v;
  return Codec<T>::read(copy);
}

// Reads a T from a value it may take apart (moves texts and lists out of it).
template <typename T>
Result<T> deserialize_owned(Value& v) {
  return Codec<T>::read(v);
}

template <typename T>
Value serialize(const T& t) {
  return Codec<T>::write(t);
}

// Reads a T at the reader's position.
template <typename T>
Result<T> from_text(TextReader& r) {
  return read_text_value<T>(r);
}

// Reads a whole text as a T; only white space may follow.
template <typename T>
Result<T> from_json(std::string_view text) {
  TextReader r(text);
  auto t = read_text_value<T>(r);
  if (!t) return t;
  if (auto e = r.finish(); !e) return std::unexpected(std::move(e.error()));
  return t;
}

}  // namespace cw::json
