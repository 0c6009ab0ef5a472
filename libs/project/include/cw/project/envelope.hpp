// The envelope of every JSON file the store writes for a package:
// {"json": <document>, "meta": {"values": {...}, "v": 1}}. `meta` marks which
// values of the document are dates; the document holds them as texts anyway.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"

namespace cw::project {

struct Meta {
  // Place in the document (keys joined by dots) -> list of type marks.
  json::Object values;
  std::uint32_t v = 1;

  friend bool operator==(const Meta&, const Meta&) = default;
  static const json::Record<Meta>& record();
};

struct Envelope {
  json::Value json;
  std::optional<Meta> meta;

  friend bool operator==(const Envelope&, const Envelope&) = default;
  static const json::Record<Envelope>& record();

  // Reads a whole file's text; only white space may follow the envelope.
  static json::Result<Envelope> from_json(std::string_view text);
  // The indented text of the file, without a final line break.
  // `expected_size`: room to reserve for it (a large file written again).
  static std::string to_pretty_json(const Envelope& envelope, std::size_t expected_size = 0);
  // The same text with the document's own text (at nesting level 1) written
  // by `write_json`.
  static std::string to_pretty_json(const std::optional<Meta>& meta, std::size_t expected_size,
                                    const std::function<void(std::string&)>& write_json);
};

// The mark of a date value: ["Date"].
json::Value date_mark();

}  // namespace cw::project
