// Helpers of the whole-document tests: reading a document text, writing a
// project back the way the store lays out the root, and looking into the
// written value by a dotted path ("config.cursor.size", "scenes.0.masks").
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "cw/core/json.hpp"
#include "cw/project/numbers.hpp"
#include "cw/project/project.hpp"
#include "test_files.hpp"

namespace cw::project::document_testing {

inline ProjectResult<Project> load(std::string_view text) {
  return Project::from_value(fixtures::parse(text));
}

// The root in the store's key order: the declared keys, the optional
// `lastSavedAt` only when present, then the unknown keys.
inline json::Value document_value(const Project& p) {
  json::Object root;
  root.push_back("version", json::Value(p.version));
  root.push_back("id", json::Value(p.id));
  root.push_back("name", json::Value(p.name));
  root.push_back("createdAt", json::Value(format_rfc3339(p.created_at)));
  root.push_back("updatedAt", json::Value(format_rfc3339(p.updated_at)));
  if (p.last_saved_at) root.push_back("lastSavedAt", json::Value(format_rfc3339(*p.last_saved_at)));
  root.push_back("config", json::Value(Config::serialize(p.config)));
  Scene::serialize(root, p.scenes);
  root.push_back("data", json::Value(p.data));
  for (const auto& [k, v] : p.extras) root.insert(k, v);
  return json::Value(std::move(root));
}

// The text a save writes: whole floats become integers first.
inline std::string saved_text(const Project& p) {
  json::Value v = document_value(p);
  integerize_whole_floats(v);
  return json::to_pretty(v);
}

// Saves and loads again; fails the test when the written text does not read.
inline Project save_and_load(const Project& p) {
  auto again = load(saved_text(p));
  EXPECT_TRUE(again) << (again ? "" : to_string(again.error()));
  return again ? std::move(*again) : Project{};
}

// The value at a dotted path; array elements by their index. Null when the
// path leads nowhere (the test then compares against the expected value).
inline json::Value at_path(const json::Value& root, std::string_view path) {
  const json::Value* at = &root;
  while (!path.empty()) {
    auto dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    if (at->is_array() && !part.empty() && std::isdigit(static_cast<unsigned char>(part[0]))) {
      std::size_t i = std::stoul(std::string(part));
      if (i >= at->as_array().size())
        return json::Value(std::string("<no element ") + std::string(part) + ">");
      at = &at->as_array()[i];
    } else {
      at = at->get(part);
      if (!at) return json::Value(std::string("<no key ") + std::string(part) + ">");
    }
  }
  return *at;
}

inline bool is_fresh_id(const json::Value& v) {
  if (!v.is_string() || v.as_string().size() != 10) return false;
  for (char c : v.as_string())
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace cw::project::document_testing
