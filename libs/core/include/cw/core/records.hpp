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
// The struct's header declares record() with cw/core/records_fwd.hpp; the
// table is defined in its source, which includes this header. The reading
// and writing loops are compiled once, in records.cpp, over untyped fields
// (see RecordTable); what a table instantiates per record is small.
//
// Defaults are the struct's own member initialisers; an optional field whose
// key is missing reads as absent, whatever its initialiser. A read gives the
// whole record or one error; nothing is partly filled. The tables are
// immutable after their first use and may be read from any thread.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cw/core/dates.hpp"
#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"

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

namespace detail {
// The pretty text of Codec<T>::write(t) at nesting level `level`: straight
// from `t` when the codec has a text writer (write_pretty), else through
// the value.
template <typename T>
void write_pretty_value(TextSink& out, const T& t, int level) {
  if constexpr (requires { Codec<T>::write_pretty(out, t, level); }) {
    Codec<T>::write_pretty(out, t, level);
  } else {
    pretty::value(out, Value(Codec<T>::write(t)), level);
  }
}

template <typename T>
void write_member_pretty(const void* member, TextSink& out, int level) {
  write_pretty_value(out, *static_cast<const T*>(member), level);
}

// Writes `n` elements laid out `stride` bytes apart as a pretty list.
void write_list_pretty(TextSink& out, const void* first, std::size_t n, std::size_t stride,
                       void (*write)(const void* element, TextSink& out, int level), int level);
void write_object_pretty(TextSink& out, const Object& o, int level);
}  // namespace detail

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

// Codecs of records and texts, and of the lists and optionals around them,
// read a value left as it is without copying it first (read_view); the
// texts, maps and values they hold are copied as they are taken.
template <typename T>
concept CodecWithView = requires(const Value& v) {
  { Codec<T>::read_view(v) } -> std::same_as<Result<T>>;
};

// Codecs whose read leaves the value as it is.
template <typename T>
concept ReadsConstValue = requires(const Value& v) {
  { Codec<T>::read(v) } -> std::same_as<Result<T>>;
};

// Parses the value at the reader and hands it to `read`; an error of `read`
// is placed at the value (at its opening bracket for an array or object,
// else at its last byte).
namespace detail {
// The value at the reader for read_parsed, with where it starts and whether
// it is an array or an object.
Result<Value> parse_for_read(TextReader& r, std::size_t& start, bool& container);
// An error of reading that value, placed as read_parsed places it.
Error place_read_error(const TextReader& r, std::size_t start, bool container, Error e);
}  // namespace detail

template <typename F>
auto read_parsed(TextReader& r, F&& read) -> decltype(read(std::declval<Value&>())) {
  std::size_t start = 0;
  bool container = false;
  auto v = detail::parse_for_read(r, start, container);
  if (!v) return std::unexpected(std::move(v.error()));
  auto result = read(*v);
  if (!result)
    return std::unexpected(detail::place_read_error(r, start, container, std::move(result.error())));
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
  static void write_pretty(TextSink& out, double d, int) { pretty::number(out, d); }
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
  static void write_pretty(TextSink& out, I i, int) {
    if constexpr (std::is_signed_v<I>)
      pretty::number(out, static_cast<std::int64_t>(i));
    else
      pretty::number(out, static_cast<std::uint64_t>(i));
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
  static void write_pretty(TextSink& out, bool b, int) { out.put(b ? std::string_view("true") : "false"); }
};

template <>
struct Codec<std::string> {
  static std::string_view expected() { return "a string"; }
  static Result<std::string> read(Value& v) {
    if (v.is_string()) return std::move(v.as_string());
    return std::unexpected(invalid_type(v, expected()));
  }
  static Result<std::string> read_view(const Value& v) {
    if (v.is_string()) return v.as_string();
    return std::unexpected(invalid_type(v, expected()));
  }
  static Value write(const std::string& s) { return Value(s); }
  static void write_pretty(TextSink& out, const std::string& s, int) { pretty::string(out, s); }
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
  static void write_pretty(TextSink& out, UtcTime t, int) { pretty::string(out, format_rfc3339(t)); }
};

template <>
struct Codec<Object> {
  static std::string_view expected() { return "a map"; }
  static Result<Object> read(Value& v) {
    if (v.is_object()) return std::move(v.as_object());
    return std::unexpected(invalid_type(v, expected()));
  }
  static Value write(const Object& o) { return Value(o); }
  static void write_pretty(TextSink& out, const Object& o, int level) {
    detail::write_object_pretty(out, o, level);
  }
};

template <>
struct Codec<Value> {
  static std::string_view expected() { return "any valid JSON value"; }
  static Result<Value> read(Value& v) { return std::move(v); }
  static Value write(const Value& v) { return v; }
  static void write_pretty(TextSink& out, const Value& v, int level) { pretty::value(out, v, level); }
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
  static Result<std::optional<T>> read_view(const Value& v) requires CodecWithView<T> || ReadsConstValue<T> {
    if (v.is_null()) return std::optional<T>{};
    auto t = [&] {
      if constexpr (CodecWithView<T>)
        return Codec<T>::read_view(v);
      else
        return Codec<T>::read(v);
    }();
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
  static void write_pretty(TextSink& out, const std::optional<T>& t, int level) {
    if (t)
      detail::write_pretty_value(out, *t, level);
    else
      out.put(std::string_view("null"));
  }
};

namespace detail {
// The loops of lists, over a list at an untyped address and a function that
// reads one more element onto its end.
using AppendRead = Result<void> (*)(void* list, Value& v);
using AppendReadText = Result<void> (*)(void* list, TextReader& r);
Result<void> read_list(void* list, Value& v, void (*reserve)(void* list, std::size_t n), AppendRead append);
Result<void> read_list_text(void* list, TextReader& r, AppendReadText append);
using AppendReadView = Result<void> (*)(void* list, const Value& v);
Result<void> read_list_view(void* list, const Value& v, void (*reserve)(void* list, std::size_t n),
                            AppendReadView append);

// Records are read straight into a new last element (the list is thrown
// away on an error); other kinds are read and then appended.
template <typename T>
Result<void> append_read(void* list, Value& v) {
  auto& items = *static_cast<std::vector<T>*>(list);
  if constexpr (HasRecord<T>) {
    return T::record().table().read(&items.emplace_back(), v);
  } else {
    auto t = Codec<T>::read(v);
    if (!t) return std::unexpected(std::move(t.error()));
    items.push_back(std::move(*t));
    return {};
  }
}

// As append_read, from a value left as it is.
template <typename T>
Result<void> append_read_view(void* list, const Value& v) {
  auto& items = *static_cast<std::vector<T>*>(list);
  if constexpr (HasRecord<T>) {
    return T::record().table().read_view(&items.emplace_back(), v);
  } else {
    auto t = [&]() -> Result<T> {
      if constexpr (CodecWithView<T>) {
        return Codec<T>::read_view(v);
      } else if constexpr (requires { Codec<T>::read(v); }) {
        return Codec<T>::read(v);
      } else {
        Value copy = v;
        return Codec<T>::read(copy);
      }
    }();
    if (!t) return std::unexpected(std::move(t.error()));
    items.push_back(std::move(*t));
    return {};
  }
}

template <typename T>
Result<void> append_read_text(void* list, TextReader& r) {
  auto& items = *static_cast<std::vector<T>*>(list);
  if constexpr (HasRecord<T>) {
    return T::record().table().read_text(&items.emplace_back(), r);
  } else {
    auto t = read_text_value<T>(r);
    if (!t) return std::unexpected(std::move(t.error()));
    items.push_back(std::move(*t));
    return {};
  }
}

template <typename T>
void reserve_list(void* list, std::size_t n) {
  static_cast<std::vector<T>*>(list)->reserve(n);
}

// Writes `n` elements laid out `stride` bytes apart.
Value write_list(const void* first, std::size_t n, std::size_t stride, Value (*write)(const void* element));

template <typename T>
Value write_element(const void* element) {
  return Codec<T>::write(*static_cast<const T*>(element));
}
}  // namespace detail

template <typename T>
struct Codec<std::vector<T>> {
  static std::string_view expected() { return "a sequence"; }
  static Result<std::vector<T>> read(Value& v) {
    std::vector<T> out;
    if (auto ok = detail::read_list(&out, v, &detail::reserve_list<T>, &detail::append_read<T>); !ok)
      return std::unexpected(std::move(ok.error()));
    return out;
  }
  static Result<std::vector<T>> read_view(const Value& v) {
    std::vector<T> out;
    if (auto ok = detail::read_list_view(&out, v, &detail::reserve_list<T>, &detail::append_read_view<T>);
        !ok)
      return std::unexpected(std::move(ok.error()));
    return out;
  }
  static Result<std::vector<T>> read_text(TextReader& r) {
    std::vector<T> out;
    if (auto ok = detail::read_list_text(&out, r, &detail::append_read_text<T>); !ok)
      return std::unexpected(std::move(ok.error()));
    return out;
  }
  static Value write(const std::vector<T>& list) {
    return detail::write_list(list.data(), list.size(), sizeof(T), &detail::write_element<T>);
  }
  static void write_pretty(TextSink& out, const std::vector<T>& list, int level) {
    detail::write_list_pretty(out, list.data(), list.size(), sizeof(T), &detail::write_member_pretty<T>,
                              level);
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
  static void write_pretty(TextSink& out, const std::array<double, N>& values, int level) {
    detail::write_list_pretty(out, values.data(), N, sizeof(double), &detail::write_member_pretty<double>,
                              level);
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
  static void write_pretty(TextSink& out, E e, int) { pretty::string(out, name(e)); }
};

// ---- Record tables --------------------------------------------------------
//
// A table is one non-template RecordTable that walks type-erased fields: a
// field is its key, its modes and either a member (its offset in the record
// and the FieldKind of its type) or a custom reader and writer. Record<R> is
// the typed face over it; the reading and writing loops live in records.cpp.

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

// How the table reads and writes a member of one C++ type; one constant
// table of functions per type. `member` points at the member itself.
struct FieldKind {
  std::string_view (*expected)();
  Result<void> (*read)(void* member, Value& v);  // may move out of v
  Result<void> (*read_text)(void* member, TextReader& r);
  Value (*write)(const void* member);
  // Optionals only: whether the member holds a value; making it absent.
  bool (*has_value)(const void* member);
  void (*reset)(void* member);
  // Null for types without ==; a field written as Write::OmitIfDefault needs it.
  bool (*equal)(const void* a, const void* b);
  // Appends the member's pretty text at nesting level `level`, the bytes
  // json::write_pretty gives for write()'s value, without making that value.
  void (*write_pretty)(const void* member, TextSink& out, int level);
  // Reads from a value left as it is; null for kinds read from a copy of it
  // (those whose values are cheap to copy, or that copy what they keep).
  Result<void> (*read_view)(void* member, const Value& v) = nullptr;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

namespace detail {

template <typename T>
Result<void> read_member(void* member, Value& v) {
  auto t = Codec<T>::read(v);
  if (!t) return std::unexpected(std::move(t.error()));
  *static_cast<T*>(member) = std::move(*t);
  return {};
}

template <typename T>
Result<void> read_member_text(void* member, TextReader& r) {
  auto t = read_text_value<T>(r);
  if (!t) return std::unexpected(std::move(t.error()));
  *static_cast<T*>(member) = std::move(*t);
  return {};
}

template <typename T>
Value write_member(const void* member) {
  return Codec<T>::write(*static_cast<const T*>(member));
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {
  using Element = T;
};

template <typename T>
constexpr FieldKind make_kind() {
  FieldKind k{};
  k.expected = &Codec<T>::expected;
  k.write = &write_member<T>;
  k.write_pretty = &write_member_pretty<T>;
  if constexpr (IsVector<T>::value) {
    // Lists are read in place, straight onto the member.
    using E = typename IsVector<T>::Element;
    k.read = [](void* m, Value& v) {
      static_cast<T*>(m)->clear();
      return read_list(m, v, &reserve_list<E>, &append_read<E>);
    };
    k.read_text = [](void* m, TextReader& r) {
      static_cast<T*>(m)->clear();
      return read_list_text(m, r, &append_read_text<E>);
    };
    k.read_view = [](void* m, const Value& v) {
      static_cast<T*>(m)->clear();
      return read_list_view(m, v, &reserve_list<E>, &append_read_view<E>);
    };
  } else {
    k.read = &read_member<T>;
    k.read_text = &read_member_text<T>;
    if constexpr (CodecWithView<T>) {
      k.read_view = [](void* m, const Value& v) -> Result<void> {
        auto t = Codec<T>::read_view(v);
        if (!t) return std::unexpected(std::move(t.error()));
        *static_cast<T*>(m) = std::move(*t);
        return {};
      };
    } else if constexpr (ReadsConstValue<T>) {
      // Numbers, flags, times and names read from the value as it is.
      k.read_view = [](void* m, const Value& v) -> Result<void> {
        auto t = Codec<T>::read(v);
        if (!t) return std::unexpected(std::move(t.error()));
        *static_cast<T*>(m) = std::move(*t);
        return {};
      };
    }
  }
  if constexpr (IsOptional<T>::value) {
    k.has_value = [](const void* m) { return static_cast<const T*>(m)->has_value(); };
    k.reset = [](void* m) { static_cast<T*>(m)->reset(); };
  }
  if constexpr (std::equality_comparable<T>)
    k.equal = [](const void* a, const void* b) {
      return *static_cast<const T*>(a) == *static_cast<const T*>(b);
    };
  return k;
}

template <typename T>
const FieldKind& kind_of() {
  static constexpr FieldKind kind = make_kind<T>();
  return kind;
}

// The kinds of common member types are made once, in records.cpp.
// clang-format off
#define CW_JSON_COMMON_KINDS(X)                                                                       \
  X(double) X(bool) X(std::string) X(UtcTime) X(Object) X(Value)                                      \
  X(std::uint8_t) X(std::uint16_t) X(std::uint32_t) X(std::uint64_t) X(std::int32_t) X(std::int64_t)  \
  X(std::optional<double>) X(std::optional<bool>) X(std::optional<std::string>)                       \
  X(std::optional<std::uint32_t>) X(std::optional<std::uint64_t>) X(std::optional<std::int64_t>)      \
  X(std::optional<UtcTime>) X(std::optional<Object>) X(std::optional<Value>)                          \
  X(std::vector<double>) X(std::vector<std::string>)
// clang-format on
#define CW_JSON_DECLARE_KIND(T) \
  template <>                   \
  const FieldKind& kind_of<T>();
CW_JSON_COMMON_KINDS(CW_JSON_DECLARE_KIND)
#undef CW_JSON_DECLARE_KIND

// A default-made record: where member offsets are measured, and what
// Write::OmitIfDefault compares with.
template <typename R>
const R& fresh() {
  static const R r{};
  return r;
}

template <typename R, typename T>
std::size_t member_offset(T R::*m) {
  const R& r = fresh<R>();
  return static_cast<std::size_t>(reinterpret_cast<const char*>(&(r.*m)) - reinterpret_cast<const char*>(&r));
}

}  // namespace detail

// The reader and writer of a custom field, over the whole record.
struct CustomField {
  std::function<Result<void>(void* record, Value&)> read;
  // Inserts the field into the object being written (or leaves it out).
  std::function<void(const void* record, Object&)> write;
  // Reads straight from the text; when empty the value is parsed first and
  // given to `read`.
  std::function<Result<void>(void* record, TextReader&)> read_text{};
};

// One field of a table, without its record's type. Plain data, copied freely.
struct FieldEntry {
  std::string_view key;
  Mode mode = Mode::Required;
  Write write = Write::Always;
  // A member field: the kind of its type and its place in the record.
  const FieldKind* kind = nullptr;
  std::size_t offset = 0;
  // A custom field (kind is null). Kept for the life of the program, as
  // the tables are.
  const CustomField* custom = nullptr;
};

namespace detail {
FieldEntry member_field(std::string_view key, std::optional<FieldOpts> opts, bool is_optional,
                        const FieldKind& kind, std::size_t offset);
FieldEntry custom_field(std::string_view key, Mode mode, CustomField access);
}  // namespace detail

// A field of a table for records of type R; the type only keeps the fields
// of one record out of another's table.
template <typename R>
struct Field : FieldEntry {};

// A field held in member `m`. Optional members read as Mode::Optional unless
// told otherwise; all others as Mode::Required.
template <typename R, typename T>
Field<R> field(std::string_view key, T R::*m, std::optional<FieldOpts> opts = std::nullopt) {
  return {
      detail::member_field(key, opts, IsOptional<T>::value, detail::kind_of<T>(), detail::member_offset(m))};
}

// A field with its own reader and writer, for the few keys a record reads in
// an unusual way. `read` may move out of the value.
template <typename R>
Field<R> custom_field(std::string_view key, Mode mode, std::function<Result<void>(R&, Value&)> read,
                      std::function<void(const R&, Object&)> write) {
  CustomField access{
      [typed = std::move(read)](void* rec, Value& v) { return typed(*static_cast<R*>(rec), v); },
      [typed = std::move(write)](const void* rec, Object& out) { typed(*static_cast<const R*>(rec), out); }};
  return {detail::custom_field(key, mode, std::move(access))};
}

// As above, with a reader of its own for the text path.
template <typename R>
Field<R> custom_field(std::string_view key, Mode mode, std::function<Result<void>(R&, Value&)> read,
                      std::function<void(const R&, Object&)> write,
                      std::function<Result<void>(R&, TextReader&)> read_text) {
  Field<R> f = custom_field<R>(key, mode, std::move(read), std::move(write));
  const_cast<CustomField*>(f.custom)->read_text = [typed = std::move(read_text)](void* rec, TextReader& r) {
    return typed(*static_cast<R*>(rec), r);
  };
  return f;
}

template <typename R>
struct RecordOpts {
  // Where unknown keys are kept; records without it drop them.
  Object R::*extras = nullptr;
  // Whether the record is also read from an array of its fields.
  bool array_form = false;
};

// The reading and writing loops over a record held at an untyped address.
// Every read starts from a default-made record that the caller owns; on an
// error the caller throws it away, so nothing is partly filled.
class RecordTable {
 public:
  static constexpr std::size_t max_fields = 128;

  // Stops the program when the table is wrong (a key given twice, a member
  // under two keys, the extras member also a field, too many fields): a
  // table is fixed in the source, and each is built once by the test that
  // walks every record.
  RecordTable(std::string_view name, std::vector<FieldEntry> fields, std::optional<std::size_t> extras_offset,
              bool array_form, const void* fresh);

  [[nodiscard]] std::string_view name() const { return name_; }
  [[nodiscard]] std::string_view expected() const { return expected_; }
  [[nodiscard]] const std::vector<FieldEntry>& fields() const { return fields_; }
  [[nodiscard]] bool array_form() const { return array_form_; }
  [[nodiscard]] int find(std::string_view key) const;

  Result<void> read(void* rec, Value& v) const;
  // As read, from a value left as it is.
  Result<void> read_view(void* rec, const Value& v) const;
  Result<void> read_text(void* rec, TextReader& r) const;
  Result<void> read_object_body(void* rec, TextReader& r) const;
  void write(const void* rec, Object& out) const;
  // Appends the pretty text of write()'s object at nesting level `level`.
  void write_pretty(const void* rec, TextSink& out, int level) const;

 private:
  Result<void> read_object(void* rec, Object& o) const;
  Result<void> read_array(void* rec, Array& a) const;
  Result<void> read_array_text(void* rec, TextReader& r) const;
  Result<void> read_field(void* rec, std::size_t i, Value& v) const;
  Result<void> read_object_view(void* rec, const Object& o) const;
  Result<void> read_array_view(void* rec, const Array& a) const;
  Result<void> read_field_view(void* rec, std::size_t i, const Value& v) const;
  Result<void> read_field_text(void* rec, std::size_t i, TextReader& r) const;
  void clear_field(void* rec, std::size_t i) const;
  template <typename S>
  std::optional<std::string_view> settle_missing(void* rec, const S& seen) const;
  [[nodiscard]] Object* extras(void* rec) const;
  [[nodiscard]] const Object* extras(const void* rec) const;

  std::string_view name_;
  std::string expected_;
  std::vector<FieldEntry> fields_;
  std::optional<std::size_t> extras_offset_;
  bool array_form_ = false;
  const void* fresh_ = nullptr;
  // Custom fields write into an object: such tables write their text through it.
  bool has_custom_ = false;
  // For tables of more than a few fields: an open-addressing hash of the
  // keys, each slot a field's place or -1; its size a power of two.
  std::vector<int> index_;
};

template <typename R>
class Record {
 public:
  static constexpr std::size_t max_fields = RecordTable::max_fields;

  Record(std::string_view name, std::vector<Field<R>> fields, RecordOpts<R> opts = {})
      : opts_(opts),
        table_(name, entries(std::move(fields)), extras_offset(opts), opts.array_form, &detail::fresh<R>()) {}

  [[nodiscard]] std::string_view name() const { return table_.name(); }
  [[nodiscard]] std::string_view expected() const { return table_.expected(); }
  [[nodiscard]] const std::vector<FieldEntry>& fields() const { return table_.fields(); }
  [[nodiscard]] const RecordOpts<R>& opts() const { return opts_; }
  [[nodiscard]] int find(std::string_view key) const { return table_.find(key); }
  // The untyped table; reads through it start from a default-made record.
  [[nodiscard]] const RecordTable& table() const { return table_; }

  // Reads from a parsed value; may move out of `v`.
  Result<R> read(Value& v) const {
    R rec{};
    if (auto ok = table_.read(&rec, v); !ok) return std::unexpected(std::move(ok.error()));
    return rec;
  }

  // Reads from a parsed value left as it is.
  Result<R> read_view(const Value& v) const {
    R rec{};
    if (auto ok = table_.read_view(&rec, v); !ok) return std::unexpected(std::move(ok.error()));
    return rec;
  }

  // Reads the record at the reader's position, straight from the text.
  Result<R> read_text(TextReader& r) const {
    R rec{};
    if (auto ok = table_.read_text(&rec, r); !ok) return std::unexpected(std::move(ok.error()));
    return rec;
  }

  // Reads the keys of an object whose opening brace the reader has consumed,
  // up to and including its closing brace.
  Result<R> read_object_body(TextReader& r) const {
    R rec{};
    if (auto ok = table_.read_object_body(&rec, r); !ok) return std::unexpected(std::move(ok.error()));
    return rec;
  }

  [[nodiscard]] Object write(const R& rec) const {
    Object out;
    table_.write(&rec, out);
    return out;
  }

 private:
  static std::vector<FieldEntry> entries(std::vector<Field<R>> fields) {
    return std::vector<FieldEntry>(std::make_move_iterator(fields.begin()),
                                   std::make_move_iterator(fields.end()));
  }
  static std::optional<std::size_t> extras_offset(const RecordOpts<R>& opts) {
    if (!opts.extras) return std::nullopt;
    return detail::member_offset(opts.extras);
  }
  RecordOpts<R> opts_;
  RecordTable table_;
};

template <HasRecord R>
struct Codec<R> {
  static std::string_view expected() { return R::record().expected(); }
  static Result<R> read(Value& v) { return R::record().read(v); }
  static Result<R> read_view(const Value& v) { return R::record().read_view(v); }
  static Result<R> read_text(TextReader& r) { return R::record().read_text(r); }
  static Value write(const R& rec) { return Value(R::record().write(rec)); }
  static void write_pretty(TextSink& out, const R& rec, int level) {
    R::record().table().write_pretty(&rec, out, level);
  }
};

// ---- Entry points ---------------------------------------------------------

// Reads a T from a parsed value, leaving the value as it was (records and
// lists of them are read without copying the whole value first).
template <typename T>
Result<T> deserialize(const Value& v) {
  if constexpr (CodecWithView<T>) {
    return Codec<T>::read_view(v);
  } else {
    Value copy = v;
    return Codec<T>::read(copy);
  }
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

// The pretty text of serialize(t) (as json::to_pretty gives it), written
// straight from `t` without making the value.
template <typename T>
std::string serialize_pretty(const T& t) {
  std::string out;
  {
    TextSink sink(out);
    detail::write_pretty_value(sink, t, 0);
  }
  return out;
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
