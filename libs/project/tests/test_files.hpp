// Helpers shared by the document tests: fixtures from tests/data and JSON
// texts written inline.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "cw/core/json.hpp"

namespace cw::project::fixtures {

inline std::string read_data(const std::string& name) {
  std::ifstream in(std::string(CW_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parses a text the test wrote; a typo in it fails the test, not the code.
inline json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().to_string());
  return v ? *v : json::Value();
}

}  // namespace cw::project::fixtures
