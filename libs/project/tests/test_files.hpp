// Helpers shared by the document tests: fixtures from tests/data and JSON
// texts written inline.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cw/core/json.hpp"
#include "cw/testing/files.hpp"

namespace cw::project::fixtures {

using cw::testing::read_data;

// Parses a text the test wrote; a typo in it fails the test, not the code.
inline json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().to_string());
  return v ? *v : json::Value();
}

}  // namespace cw::project::fixtures
