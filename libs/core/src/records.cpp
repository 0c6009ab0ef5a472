#include "cw/core/records.hpp"

#include <fmt/format.h>

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace cw::json {

Error missing_field(std::string_view key) {
  return {fmt::format("missing field `{}`", key)};
}

Error duplicate_field(std::string_view key) {
  return {fmt::format("duplicate field `{}`", key)};
}

Error invalid_type(const Value& found, std::string_view expected) {
  return invalid_type_desc(describe(found), expected);
}

Error invalid_type_desc(std::string_view found, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", found, expected)};
}

Error invalid_value(const Value& found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", describe(found), expected)};
}

Error invalid_length(std::size_t n, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", n, expected)};
}

Error unknown_variant(std::string_view text, std::span<const std::string_view> expected) {
  std::string list;
  if (expected.empty()) {
    list = "nothing";
  } else if (expected.size() == 1) {
    list = fmt::format("`{}`", expected[0]);
  } else if (expected.size() == 2) {
    list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i) list += ", ";
      list += fmt::format("`{}`", expected[i]);
    }
  }
  return {fmt::format("unknown variant `{}`, expected {}", text, list)};
}

std::string struct_with_elements(std::string_view name, std::size_t n) {
  return fmt::format("struct {} with {} element{}", name, n, n == 1 ? "" : "s");
}

Error at_offset(std::string_view text, std::size_t offset, std::string message) {
  // The same rule as the reader's own positions: the column of the last byte
  // before `offset` on its line.
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {std::move(message), line, offset - line_start};
}

Error invalid_type_at(TextReader& r, std::string_view expected) {
  switch (r.peek()) {
    case -1:
      return r.error_at_next("EOF while parsing a value");
    case '[':
      return r.error_here(invalid_type_desc("sequence", expected).message);
    case '{':
      return r.error_here(invalid_type_desc("map", expected).message);
    default:
      break;
  }
  auto v = r.parse_value();
  if (!v) return std::move(v.error());
  return r.error_here(invalid_type(*v, expected).message);
}

namespace detail {

Result<Value> parse_for_read(TextReader& r, std::size_t& start, bool& container) {
  r.peek();
  start = r.offset();
  auto v = r.parse_value();
  if (v) container = v->is_array() || v->is_object();
  return v;
}

Error place_read_error(const TextReader& r, std::size_t start, bool container, Error e) {
  if (container) return at_offset(r.text(), start, std::move(e.message));
  return r.error_here(std::move(e.message));
}

Result<void> read_list(void* list, Value& v, void (*reserve)(void* list, std::size_t n), AppendRead append) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  auto& a = v.as_array();
  reserve(list, a.size());
  for (auto& e : a)
    if (auto ok = append(list, e); !ok) return ok;
  return {};
}

Result<void> read_list_text(void* list, TextReader& r, AppendReadText append) {
  if (r.peek() != '[') return std::unexpected(invalid_type_at(r, "a sequence"));
  if (auto e = r.enter_array(); !e) return e;
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if (auto ok = append(list, r); !ok) return ok;
  }
}

Result<void> read_list_view(void* list, const Value& v, void (*reserve)(void* list, std::size_t n),
                            AppendReadView append) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  const auto& a = v.as_array();
  reserve(list, a.size());
  for (const auto& e : a)
    if (auto ok = append(list, e); !ok) return ok;
  return {};
}

Value write_list(const void* first, std::size_t n, std::size_t stride, Value (*write)(const void* element)) {
  Array a;
  a.reserve(n);
  const char* at = static_cast<const char*>(first);
  for (std::size_t i = 0; i < n; ++i, at += stride) a.push_back(write(at));
  return Value(std::move(a));
}

void write_list_pretty(TextSink& out, const void* first, std::size_t n, std::size_t stride,
                       void (*write)(const void* element, TextSink& out, int level), int level) {
  if (n == 0) {
    out.put(std::string_view("[]"));
    return;
  }
  out.put('[');
  const char* at = static_cast<const char*>(first);
  for (std::size_t i = 0; i < n; ++i, at += stride) {
    pretty::new_line(out, i == 0, level + 1);
    write(at, out, level + 1);
  }
  pretty::new_line(out, true, level);
  out.put(']');
}

void write_object_pretty(TextSink& out, const Object& o, int level) {
  if (o.empty()) {
    out.put(std::string_view("{}"));
    return;
  }
  out.put('{');
  bool first = true;
  for (const auto& [key, value] : o) {
    pretty::new_line(out, first, level + 1);
    first = false;
    pretty::string(out, key);
    out.put(": ", 2);
    pretty::value(out, value, level + 1);
  }
  pretty::new_line(out, true, level);
  out.put('}');
}

FieldEntry member_field(std::string_view key, std::optional<FieldOpts> opts, bool is_optional,
                        const FieldKind& kind, std::size_t offset) {
  FieldOpts o = opts.value_or(FieldOpts{is_optional ? Mode::Optional : Mode::Required});
  return {key, o.mode, o.write, &kind, offset, nullptr};
}

FieldEntry custom_field(std::string_view key, Mode mode, CustomField access) {
  // Tables live as long as the program; so do their custom fields. They are
  // kept here so that nothing counts as leaked.
  static std::mutex lock;
  static std::vector<std::unique_ptr<CustomField>> kept;
  std::lock_guard hold(lock);
  kept.push_back(std::make_unique<CustomField>(std::move(access)));
  return {key, mode, Write::Always, nullptr, 0, kept.back().get()};
}

#define CW_JSON_DEFINE_KIND(T)                        \
  template <>                                         \
  const FieldKind& kind_of<T>() {                     \
    static constexpr FieldKind kind = make_kind<T>(); \
    return kind;                                      \
  }
CW_JSON_COMMON_KINDS(CW_JSON_DEFINE_KIND)
#undef CW_JSON_DEFINE_KIND

}  // namespace detail

// ---- Record tables --------------------------------------------------------

namespace {

using Seen = std::bitset<RecordTable::max_fields>;

[[noreturn]] void wrong_table(std::string_view name, const std::string& problem) {
  std::fprintf(stderr, "record table %.*s: %s\n", static_cast<int>(name.size()), name.data(),
               problem.c_str());
  std::abort();
}

void* at(void* rec, std::size_t offset) {
  return static_cast<char*>(rec) + offset;
}

const void* at(const void* rec, std::size_t offset) {
  return static_cast<const char*>(rec) + offset;
}

// FNV-1a: keys are short, and most lookups are of keys the table holds.
std::size_t key_hash(std::string_view key) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : key) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Whether a member field is written for the record holding `member`;
// `fresh_member` is the same member of a default-made record.
bool is_written(const FieldEntry& f, const void* member, const void* fresh_member) {
  bool absent = f.kind->has_value && !f.kind->has_value(member);
  switch (f.write) {
    case Write::Always:
      return !absent;
    case Write::NullIfAbsent:
      return true;
    case Write::OmitIfDefault:
      return !absent && !f.kind->equal(member, fresh_member);
    case Write::Never:
      return false;
  }
  return false;
}

}  // namespace

RecordTable::RecordTable(std::string_view name, std::vector<FieldEntry> fields,
                         std::optional<std::size_t> extras_offset, bool array_form, const void* fresh)
    : name_(name),
      expected_("struct " + std::string(name)),
      fields_(std::move(fields)),
      extras_offset_(extras_offset),
      array_form_(array_form),
      fresh_(fresh) {
  if (fields_.size() > max_fields) wrong_table(name_, fmt::format("more than {} fields", max_fields));
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const FieldEntry& f = fields_[i];
    // A key given twice would be written twice.
    for (std::size_t j = i + 1; j < fields_.size(); ++j) {
      if (f.key == fields_[j].key) wrong_table(name_, fmt::format("key `{}` is given twice", f.key));
      if (f.kind && fields_[j].kind && f.offset == fields_[j].offset && f.write != Write::Never &&
          fields_[j].write != Write::Never)
        wrong_table(name_, fmt::format("keys `{}` and `{}` write the same member", f.key, fields_[j].key));
    }
    if (!f.kind) has_custom_ = true;
    if (!f.kind && (!f.custom || !f.custom->read || !f.custom->write))
      wrong_table(name_, fmt::format("field `{}` has neither a member nor a reader and a writer", f.key));
    if (f.kind && extras_offset_ && f.offset == *extras_offset_)
      wrong_table(name_, fmt::format("field `{}` is also the member of unknown keys", f.key));
    if (f.kind && f.write == Write::OmitIfDefault && !f.kind->equal)
      wrong_table(name_, fmt::format("field `{}` is left out when default but its type has no ==", f.key));
  }
  if (fields_.size() > 8) {
    std::size_t slots = 16;
    while (slots < 2 * fields_.size()) slots *= 2;
    index_.assign(slots, -1);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      std::size_t slot = key_hash(fields_[i].key) & (slots - 1);
      while (index_[slot] >= 0) slot = (slot + 1) & (slots - 1);
      index_[slot] = static_cast<int>(i);
    }
  }
}

int RecordTable::find(std::string_view key) const {
  if (!index_.empty()) {
    std::size_t mask = index_.size() - 1;
    for (std::size_t slot = key_hash(key) & mask;; slot = (slot + 1) & mask) {
      int i = index_[slot];
      if (i < 0 || fields_[i].key == key) return i;
    }
  }
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].key == key) return static_cast<int>(i);
  return -1;
}

namespace {

// Stored objects mostly hold their keys in the table's order: the field after
// the one last read is looked at before the index.
int find_after(const RecordTable& table, std::size_t next, std::string_view key) {
  const auto& fields = table.fields();
  return next < fields.size() && fields[next].key == key ? static_cast<int>(next) : table.find(key);
}

}  // namespace


Object* RecordTable::extras(void* rec) const {
  return extras_offset_ ? static_cast<Object*>(at(rec, *extras_offset_)) : nullptr;
}

const Object* RecordTable::extras(const void* rec) const {
  return extras_offset_ ? static_cast<const Object*>(at(rec, *extras_offset_)) : nullptr;
}

Result<void> RecordTable::read_field(void* rec, std::size_t i, Value& v) const {
  const FieldEntry& f = fields_[i];
  if (f.kind) return f.kind->read(at(rec, f.offset), v);
  return f.custom->read(rec, v);
}

Result<void> RecordTable::read_field_text(void* rec, std::size_t i, TextReader& r) const {
  const FieldEntry& f = fields_[i];
  if (f.kind) return f.kind->read_text(at(rec, f.offset), r);
  if (f.custom->read_text) return f.custom->read_text(rec, r);
  return read_parsed(r, [&](Value& v) { return f.custom->read(rec, v); });
}

// Optional members become absent when their key did not occur, so a member
// whose initialiser holds a value (a new record's value) still reads as absent.
void RecordTable::clear_field(void* rec, std::size_t i) const {
  const FieldEntry& f = fields_[i];
  if (f.kind && f.kind->reset && f.mode == Mode::Optional) f.kind->reset(at(rec, f.offset));
}

// Settles the fields that did not occur, in declared order: the first
// required one is returned; optional ones become absent.
template <typename S>
std::optional<std::string_view> RecordTable::settle_missing(void* rec, const S& seen) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (seen[i]) continue;
    if (fields_[i].mode == Mode::Required) return fields_[i].key;
    clear_field(rec, i);
  }
  return std::nullopt;
}

Result<void> RecordTable::read(void* rec, Value& v) const {
  if (v.is_object()) return read_object(rec, v.as_object());
  if (v.is_array() && array_form_) return read_array(rec, v.as_array());
  return std::unexpected(invalid_type(v, expected_));
}

Result<void> RecordTable::read_text(void* rec, TextReader& r) const {
  int c = r.peek();
  if (c == -1) return std::unexpected(r.error_at_next("EOF while parsing a value"));
  if (c == '{') {
    if (auto e = r.enter_object(); !e) return std::unexpected(std::move(e.error()));
    return read_object_body(rec, r);
  }
  if (c == '[' && array_form_) return read_array_text(rec, r);
  return std::unexpected(invalid_type_at(r, expected_));
}

Result<void> RecordTable::read_object_body(void* rec, TextReader& r) const {
  Seen seen;
  std::string key;
  std::size_t next = 0;
  for (;;) {
    auto more = r.next_key(key);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    const int i = find_after(*this, next, key);
    if (i >= 0) {
      if (seen[i]) return std::unexpected(r.error_at_key(duplicate_field(key).message));
      next = static_cast<std::size_t>(i) + 1;
      seen[i] = true;
      if (auto ok = read_field_text(rec, i, r); !ok) return ok;
    } else if (Object* unknown = extras(rec)) {
      auto v = r.parse_value();
      if (!v) return std::unexpected(std::move(v.error()));
      unknown->insert(key, std::move(*v));
    } else {
      if (auto ok = r.skip_value(); !ok) return ok;
    }
  }
  if (auto missing = settle_missing(rec, seen))
    return std::unexpected(r.error_here(missing_field(*missing).message));
  return {};
}

Result<void> RecordTable::read_object(void* rec, Object& o) const {
  Seen seen;
  Object* unknown = extras(rec);
  std::size_t next = 0;
  for (auto& [k, v] : o) {
    const int i = find_after(*this, next, k);
    if (i >= 0) {
      // A parsed object holds each key once, so no duplicate check here.
      next = static_cast<std::size_t>(i) + 1;
      seen[i] = true;
      if (auto ok = read_field(rec, i, v); !ok) return ok;
    } else if (unknown) {
      unknown->push_back(k, std::move(v));
    }
  }
  if (auto missing = settle_missing(rec, seen)) return std::unexpected(missing_field(*missing));
  return {};
}

namespace {

// The fields from an array of them in declared order, `read(i, element)`
// reading one; trailing ones that are not required may be left off and are
// cleared with `clear(i)`.
template <typename A, typename Read, typename Clear>
Result<void> read_array_fields(const std::vector<FieldEntry>& fields, std::string_view name, A& a, Read read,
                               Clear clear) {
  std::size_t n = a.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= n) {
      if (fields[i].mode == Mode::Required)
        return std::unexpected(invalid_length(n, struct_with_elements(name, fields.size())));
      clear(i);
      continue;
    }
    if (auto ok = read(i, a[i]); !ok) return ok;
  }
  if (n > fields.size()) return std::unexpected(invalid_length(n, "fewer elements in array"));
  return {};
}

}  // namespace

Result<void> RecordTable::read_array(void* rec, Array& a) const {
  return read_array_fields(
      fields_, name_, a, [&](std::size_t i, Value& v) { return read_field(rec, i, v); },
      [&](std::size_t i) { clear_field(rec, i); });
}

Result<void> RecordTable::read_array_text(void* rec, TextReader& r) const {
  if (auto e = r.enter_array(); !e) return e;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    auto more = r.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      for (std::size_t j = i; j < fields_.size(); ++j) {
        if (fields_[j].mode == Mode::Required)
          return std::unexpected(
              r.error_here(invalid_length(i, struct_with_elements(name_, fields_.size())).message));
        clear_field(rec, j);
      }
      return {};
    }
    if (auto ok = read_field_text(rec, i, r); !ok) return ok;
  }
  return r.end_array();
}

// The readers of a value left as it is: as read, read_object and
// read_array, copying only what the record keeps.
Result<void> RecordTable::read_view(void* rec, const Value& v) const {
  if (v.is_object()) return read_object_view(rec, v.as_object());
  if (v.is_array() && array_form_) return read_array_view(rec, v.as_array());
  return std::unexpected(invalid_type(v, expected_));
}

Result<void> RecordTable::read_field_view(void* rec, std::size_t i, const Value& v) const {
  const FieldEntry& f = fields_[i];
  if (f.kind && f.kind->read_view) return f.kind->read_view(at(rec, f.offset), v);
  Value copy = v;
  return read_field(rec, i, copy);
}

Result<void> RecordTable::read_object_view(void* rec, const Object& o) const {
  Seen seen;
  Object* unknown = extras(rec);
  std::size_t next = 0;
  for (const auto& [k, v] : o) {
    const int i = find_after(*this, next, k);
    if (i >= 0) {
      next = static_cast<std::size_t>(i) + 1;
      seen[i] = true;
      if (auto ok = read_field_view(rec, i, v); !ok) return ok;
    } else if (unknown) {
      unknown->push_back(k, v);
    }
  }
  if (auto missing = settle_missing(rec, seen)) return std::unexpected(missing_field(*missing));
  return {};
}

Result<void> RecordTable::read_array_view(void* rec, const Array& a) const {
  return read_array_fields(
      fields_, name_, a, [&](std::size_t i, const Value& v) { return read_field_view(rec, i, v); },
      [&](std::size_t i) { clear_field(rec, i); });
}

void RecordTable::write(const void* rec, Object& out) const {
  const Object* unknown = extras(rec);
  out.reserve(fields_.size() + (unknown ? unknown->size() : 0));
  // The declared fields are written first, into a new object, and the keys of
  // a table are distinct, so they are appended.
  for (const FieldEntry& f : fields_) {
    if (!f.kind) {
      f.custom->write(rec, out);
      continue;
    }
    const void* member = at(rec, f.offset);
    if (!is_written(f, member, at(fresh_, f.offset))) continue;
    out.push_back(std::string(f.key), f.kind->write(member));
  }
  if (unknown)
    for (const auto& [k, v] : *unknown) out.insert(k, v);
}

void RecordTable::write_pretty(const void* rec, TextSink& out, int level) const {
  if (has_custom_) {
    Object o;
    write(rec, o);
    detail::write_object_pretty(out, o, level);
    return;
  }
  // As write() and then write_pretty: the declared fields in their order, an
  // unknown key of a declared field's name in that field's place, the other
  // unknown keys after them.
  const Object* unknown = extras(rec);
  if (unknown && unknown->empty()) unknown = nullptr;
  std::bitset<max_fields> written;
  bool first = true;
  auto open_entry = [&](std::string_view key) {
    if (first) out.put('{');
    pretty::new_line(out, first, level + 1);
    first = false;
    pretty::string(out, key);
    out.put(": ", 2);
  };
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const FieldEntry& f = fields_[i];
    const void* member = at(rec, f.offset);
    if (!is_written(f, member, at(fresh_, f.offset))) continue;
    written.set(i);
    open_entry(f.key);
    if (const Value* replaced = unknown ? unknown->find(f.key) : nullptr) {
      pretty::value(out, *replaced, level + 1);
      continue;
    }
    f.kind->write_pretty(member, out, level + 1);
  }
  if (unknown) {
    for (const auto& [key, value] : *unknown) {
      int i = find(key);
      if (i >= 0 && written[static_cast<std::size_t>(i)]) continue;
      open_entry(key);
      pretty::value(out, value, level + 1);
    }
  }
  if (first) {
    out.put(std::string_view("{}"));
    return;
  }
  pretty::new_line(out, true, level);
  out.put('}');
}

}  // namespace cw::json
