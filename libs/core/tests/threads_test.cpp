#include "cw/core/threads.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>

#include "cw/core/channel.hpp"
#include "cw/core/progress.hpp"

namespace cw {
namespace {

TEST(Threads, NamesArePrefixedAndCutOnACharacterBoundary) {
  EXPECT_EQ(thread_name("export"), "cw-export");
  EXPECT_EQ(thread_name("cw-export"), "cw-export");
  EXPECT_EQ(thread_name("append-project-long"), "cw-append-proje");
  // "cw-" + 11 bytes + a 2-byte character that would straddle byte 15.
  EXPECT_EQ(thread_name("abcdefghijk\xC3\xA9"), "cw-abcdefghijk");
}

TEST(Threads, BodyRunsNamedAndAnEscapedExceptionReachesTheHandler) {
  auto [tx, rx] = make_channel<std::string>(std::nullopt);
  {
    auto thread = start_thread(
        "probe",
        [tx = tx] {
          char name[16] = {};
          pthread_getname_np(pthread_self(), name, sizeof name);
          auto copy = tx;
          (void)copy.send(name);
          throw std::runtime_error("disk gone");
        },
        [tx = tx](std::string what) mutable { (void)tx.send("escaped: " + what); });
    ASSERT_TRUE(thread.has_value());
  }
  EXPECT_EQ(std::get<std::string>(rx.recv()), "cw-probe");
  EXPECT_EQ(std::get<std::string>(rx.recv()), "escaped: disk gone");
}

TEST(Threads, StopTokenReachesTheBodyWhenTheThreadIsDestroyed) {
  auto [tx, rx] = make_channel<bool>(std::nullopt);
  {
    auto thread = start_thread("waiter", [tx = tx](std::stop_token stop) mutable {
      while (!stop.stop_requested()) std::this_thread::yield();
      (void)tx.send(true);
    });
    ASSERT_TRUE(thread.has_value());
  }
  EXPECT_TRUE(std::get<bool>(rx.recv()));
}

TEST(Progress, DefaultNeverStopsAndCountsAreKept) {
  const Progress none;
  EXPECT_FALSE(none.cancelled());
  none.report(1, 2);
  EXPECT_FALSE(none.fraction().has_value());
  EXPECT_EQ(none.done(), 0u);

  std::stop_source source;
  std::uint64_t seen = 0;
  const Progress job(source.get_token(), [&](std::uint64_t done, std::uint64_t) { seen = done; });
  EXPECT_FALSE(job.fraction().has_value());
  job.report(3, 4);
  EXPECT_EQ(seen, 3u);
  EXPECT_DOUBLE_EQ(*job.fraction(), 0.75);
  job.report(9, 4);
  EXPECT_DOUBLE_EQ(*job.fraction(), 1.0);
  // A copy (what a screen keeps of a job) reads the same counts.
  const Progress seen_by_screen = job;
  EXPECT_EQ(seen_by_screen.done(), 9u);
  EXPECT_EQ(seen_by_screen.total(), 4u);
  source.request_stop();
  EXPECT_TRUE(job.cancelled());
}

}  // namespace
}  // namespace cw
