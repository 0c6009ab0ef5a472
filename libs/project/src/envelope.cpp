/*
 * Reads and writes the envelope that wraps a document: its data under "json" and optional notes on
 * types under "meta". Reading goes through the record tables, while writing lays out the outer
 * object by hand so that the data can be streamed straight into the output.
 */
#include "cw/project/envelope.hpp"

#include "cw/core/records.hpp"

namespace cw::project {

const json::Record<Meta>& Meta::record() {
  static const json::Record<Meta> r{"Meta",
                                    {
                                        json::field("values", &Meta::values, json::defaulted),
                                        json::field("v", &Meta::v, json::defaulted),
                                    },
                                    {.array_form = true}};
  return r;
}

const json::Record<Envelope>& Envelope::record() {
  static const json::Record<Envelope> r{"Envelope",
                                        {
                                            json::field("json", &Envelope::json, json::required),
                                            json::field("meta", &Envelope::meta),
                                        },
                                        {.array_form = true}};
  return r;
}

json::Result<Envelope> Envelope::from_json(std::string_view text) {
  return json::from_json<Envelope>(text);
}

std::string Envelope::to_pretty_json(const Envelope& envelope, std::size_t expected_size) {
  return to_pretty_json(envelope.meta, expected_size,
                        [&](std::string& out) { json::write_pretty(out, envelope.json, 1); });
}

// The callback must append exactly one JSON value, indented for depth 1 and without a trailing
// line break. The expected size only reserves memory; a wrong guess costs time, not correctness.
std::string Envelope::to_pretty_json(const std::optional<Meta>& meta, std::size_t expected_size,
                                     const std::function<void(std::string&)>& write_json) {
  std::string out;
  out.reserve(expected_size);
  out += "{\n  \"json\": ";
  write_json(out);
  if (meta) {
    out += ",\n  \"meta\": {";
    if (!meta->values.empty()) {
      out += "\n    \"values\": ";
      json::write_pretty(out, json::Value(meta->values), 2);
      // The comma is right without a check because "v" always follows. With empty values the
      // object holds "v" alone.
      out += ",";
    }
    out += "\n    \"v\": ";
    out += std::to_string(meta->v);
    out += "\n  }";
  }
  out += "\n}";
  return out;
}

// Gives ["Date"], the mark superjson puts on a value that stands for a date.
json::Value date_mark() {
  return json::Value(json::Array{json::Value("Date")});
}

}  // namespace cw::project
