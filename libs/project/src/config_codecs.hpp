// How the configuration's two unusual field kinds are read and written by
// the record tables of its sections.
#pragma once

#include "cw/core/records.hpp"
#include "cw/project/config.hpp"

namespace cw::json {

template <>
struct Codec<project::ClickEffect> {
  static std::string_view expected() { return "internally tagged enum ClickEffect"; }
  static Result<project::ClickEffect> read(Value& v) { return project::ClickEffect::deserialize(v); }
  static Value write(const project::ClickEffect& e) { return project::ClickEffect::serialize(e); }
};

// A number, or a text read by OutputAspect::from_text; written as "auto" or
// the number.
template <>
struct Codec<project::OutputAspect> {
  static std::string_view expected() { return "untagged enum Raw"; }
  static Result<project::OutputAspect> read(const Value& v);
  static Value write(const project::OutputAspect& a);
};

}  // namespace cw::json
