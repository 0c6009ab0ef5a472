#include "cw/core/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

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

// An object made once per process whose threads log: it is destroyed at
// exit after the logger only if it made the logger ready before it was done.
struct LogsWhenItGoes {
  LogsWhenItGoes() { make_ready(); }
  ~LogsWhenItGoes() { info("going at exit"); }
};

TEST(LogDeathTest, AnObjectThatMadeTheLoggerReadyLogsAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no logger made yet
  EXPECT_EXIT(
      {
        static LogsWhenItGoes lives_until_exit;
        info("first message, after the object");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cw::log
