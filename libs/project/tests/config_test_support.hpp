// Helpers shared by the configuration tests: fixtures and edits of a
// configuration's JSON value by key path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cw/core/json.hpp"
#include "cw/project/config.hpp"
#include "test_files.hpp"

namespace cw::project::testing {

// A fixture without the line breaks at its end.
inline std::string read_data(const std::string& name) {
  std::string text = fixtures::read_data(name);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline json::Value parse_or_fail(std::string_view text) {
  return fixtures::parse(text);
}

// One change to a JSON value: the value at a dotted key path ("cursor.set")
// set to a JSON text, or removed when `json` is empty.
struct Edit {
  std::string path;
  std::string json;
};

inline void apply(json::Value& root, const Edit& edit) {
  json::Value* at = &root;
  std::string_view path = edit.path;
  while (true) {
    auto dot = path.find('.');
    std::string key(path.substr(0, dot));
    ASSERT_TRUE(at->is_object()) << edit.path;
    if (dot == std::string_view::npos) {
      if (edit.json.empty()) {
        at->as_object().erase(key);
      } else {
        at->as_object().insert(key, parse_or_fail(edit.json));
      }
      return;
    }
    at = at->get(key);
    ASSERT_NE(at, nullptr) << edit.path;
    path.remove_prefix(dot + 1);
  }
}

// The JSON value of a new project's configuration with the edits made.
inline json::Value edited_default(const std::vector<Edit>& edits) {
  json::Value v(Config::serialize(Config{}));
  for (const auto& e : edits) apply(v, e);
  return v;
}

}  // namespace cw::project::testing
