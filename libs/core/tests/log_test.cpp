#include "cw/core/log.hpp"

#include <gtest/gtest.h>

namespace cw::log {
namespace {

TEST(Log, ColourUnlessNoColorHoldsText) {
  struct Case {
    const char* value;
    bool colour;
  };
  const Case cases[] = {
      {nullptr, true},
      {"", true},
      {"1", false},
      {"no", false},
      {"\xc3\xa9", false},
      // Not UTF-8: no text at all, as if unset.
      {"\xff", true},
      {"a\xc3", true},
  };
  for (const auto& c : cases) EXPECT_EQ(colour_wanted(c.value), c.colour) << (c.value ? c.value : "unset");
}

}  // namespace
}  // namespace cw::log
