#include "cw/core/records.hpp"

#include <fmt/format.h>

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

}  // namespace cw::json
