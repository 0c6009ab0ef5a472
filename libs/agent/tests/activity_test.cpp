#include "cw/agent/activity.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace cw::agent {
namespace {

TEST(Activity, BurstsClicksAndQuietSpans) {
  const std::vector<double> keys{3000, 100, 0, 200};
  const ActivitySummary typed = build_activity(keys, {}, {}, 10000);
  EXPECT_EQ(typed.typing, (std::vector<TypingBurst>{{0, 600, 3}}));
  // Quiet from 700 after the burst to 2,500 before the lone press, then to the end.
  EXPECT_EQ(typed.quiet, (std::vector<QuietSpan>{{700, 2500}, {3500, 10000}}));

  const std::vector<double> move{5000};
  EXPECT_EQ(build_activity({}, {}, move, 20000).quiet, (std::vector<QuietSpan>{{0, 4500}, {5500, 20000}}));

  // The burst's end stops at the recording's end; two presses are no burst.
  const std::vector<double> late{9500, 9600, 9700}, pair{10, 20};
  EXPECT_EQ(build_activity(late, {}, {}, 9800).typing, (std::vector<TypingBurst>{{9300, 9800, 3}}));
  EXPECT_TRUE(build_activity(pair, {}, {}, 1000).typing.empty());

  const std::vector<double> clicks{800, 300};
  EXPECT_EQ(build_activity({}, clicks, {}, 1000).clicks, (std::vector<double>{300, 800}));
}

}  // namespace
}  // namespace cw::agent
