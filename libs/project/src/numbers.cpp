#include "cw/project/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cw::project {
namespace {

// Appends to `path` the place of the first number below `v` that is not
// finite; false when there is none.
bool find_non_finite(const json::Value& v, std::string& path) {
  switch (v.kind()) {
    case json::Kind::Float:
      return !std::isfinite(v.as_float());
    case json::Kind::Array: {
      const auto& a = v.as_array();
      for (std::size_t i = 0; i < a.size(); ++i) {
        std::size_t mark = path.size();
        path += "[" + std::to_string(i) + "]";
        if (find_non_finite(a[i], path)) return true;
        path.resize(mark);
      }
      return false;
    }
    case json::Kind::Object:
      for (const auto& [key, value] : v.as_object()) {
        std::size_t mark = path.size();
        if (!path.empty()) path += '.';
        path += key;
        if (find_non_finite(value, path)) return true;
        path.resize(mark);
      }
      return false;
    case json::Kind::Null:
    case json::Kind::Bool:
    case json::Kind::UInt:
    case json::Kind::Int:
    case json::Kind::String:
      return false;
  }
  return false;
}

// 2^53: from here on not every integer has a float, so a float this large may
// not be the integer it was meant to be.
constexpr double whole_limit = 9007199254740992.0;

// A float value as integerize_whole_floats leaves it; false when it is not finite.
bool integerize_float(json::Value& value) {
  const double f = value.as_float();
  if (!std::isfinite(f)) return false;
  if (std::trunc(f) == f && std::fabs(f) < whole_limit) value = json::Value::from_int(static_cast<std::int64_t>(f));
  return true;
}

int make_ready(json::Value& value, bool& finite) {
  switch (value.kind()) {
    case json::Kind::Float:
      if (!integerize_float(value)) finite = false;
      return 0;
    case json::Kind::Array: {
      int deepest = 0;
      for (json::Value& element : value.as_array()) deepest = std::max(deepest, make_ready(element, finite));
      return deepest + 1;
    }
    case json::Kind::Object: {
      int deepest = 0;
      for (auto& entry : value.as_object()) deepest = std::max(deepest, make_ready(entry.second, finite));
      return deepest + 1;
    }
    case json::Kind::Null:
    case json::Kind::Bool:
    case json::Kind::UInt:
    case json::Kind::Int:
    case json::Kind::String:
      return 0;
  }
  return 0;
}

}  // namespace

FileReady make_file_ready(json::Value& value) {
  FileReady ready;
  ready.depth = make_ready(value, ready.finite);
  return ready;
}

void integerize_whole_floats(json::Value& value) {
  (void)make_file_ready(value);
}

bool all_finite(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Float:
      return std::isfinite(value.as_float());
    case json::Kind::Array:
      for (const json::Value& element : value.as_array()) {
        if (!all_finite(element)) return false;
      }
      return true;
    case json::Kind::Object:
      for (const auto& entry : value.as_object()) {
        if (!all_finite(entry.second)) return false;
      }
      return true;
    case json::Kind::Null:
    case json::Kind::Bool:
    case json::Kind::UInt:
    case json::Kind::Int:
    case json::Kind::String:
      return true;
  }
  return true;
}

std::optional<std::string> first_non_finite(const json::Value& value) {
  // The place is spelled out only when there is one: building it costs a
  // text per element.
  if (all_finite(value)) return std::nullopt;
  std::string place;
  if (!find_non_finite(value, place)) return std::nullopt;
  return place;
}

}  // namespace cw::project
