// Compact JSON written straight to text, for answers too large to build as a
// value first: the bytes are those json::to_compact gives for the same tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cw/core/json.hpp"

namespace cw::agent {

// Calls follow the document's shape: key() before each member's value,
// begin/end around objects and arrays; the writer puts the commas.
class CompactWriter {
 public:
  explicit CompactWriter(std::string& out) : sink_(out) {}

  CompactWriter& begin_object() { return open('{'); }
  CompactWriter& end_object() { return close('}'); }
  CompactWriter& begin_array() { return open('['); }
  CompactWriter& end_array() { return close(']'); }

  CompactWriter& key(std::string_view k) {
    separate();
    json::pretty::string(sink_, k);
    sink_.put(':');
    first_ = true;
    return *this;
  }

  CompactWriter& null() { return put("null"); }
  CompactWriter& boolean(bool b) { return put(b ? std::string_view("true") : "false"); }
  // A float; one that is not finite is null.
  CompactWriter& number(double d) {
    separate();
    json::pretty::number(sink_, d);
    return *this;
  }
  CompactWriter& number(const std::optional<double>& d) { return d ? number(*d) : null(); }
  CompactWriter& count(std::uint64_t n) {
    separate();
    json::pretty::number(sink_, n);
    return *this;
  }
  CompactWriter& text(std::string_view s) {
    separate();
    json::pretty::string(sink_, s);
    return *this;
  }
  CompactWriter& text_or_null(const std::optional<std::string>& s) { return s ? text(*s) : null(); }
  CompactWriter& value(const json::Value& v);

 private:
  void separate() {
    if (!first_) sink_.put(',');
    first_ = false;
  }
  CompactWriter& put(std::string_view literal) {
    separate();
    sink_.put(literal);
    return *this;
  }
  CompactWriter& open(char bracket) {
    separate();
    sink_.put(bracket);
    first_ = true;
    return *this;
  }
  CompactWriter& close(char bracket) {
    sink_.put(bracket);
    first_ = false;
    return *this;
  }

  json::TextSink sink_;
  bool first_ = true;
};

inline CompactWriter& CompactWriter::value(const json::Value& v) {
  separate();
  json::pretty::compact_value(sink_, v);
  return *this;
}

}  // namespace cw::agent
