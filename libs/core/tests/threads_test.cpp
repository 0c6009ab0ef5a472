/*
 * Runs the thread helpers, the CPU count and the progress handle against real threads, a narrowed
 * affinity mask and cgroup folders written for the test. What a started thread's body and its
 * exception handler do comes back through a channel, read once the thread object has left its
 * scope. Quotas are fed in as text or temporary files, so those results do not depend on the
 * machine, while the affinity test starts from the machine's own count.
 */
#include "cw/core/threads.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "cw/core/channel.hpp"
#include "cw/core/progress.hpp"
#include "cw/testing/affinity.hpp"
#include "cw/testing/files.hpp"

namespace cw {
namespace {

TEST(Threads, NamesArePrefixedAndCutOnACharacterBoundary) {
  EXPECT_EQ(thread_name("export"), "cw-export");
  EXPECT_EQ(thread_name("cw-export"), "cw-export");
  // A Linux thread name holds 15 bytes and a terminating null: "cw-" and the 12 bytes
  // "append-proje" fill it.
  EXPECT_EQ(thread_name("append-project-long"), "cw-append-proje");
  // "cw-" + 11 bytes + a 2-byte character that would straddle byte 15.
  EXPECT_EQ(thread_name("abcdefghijk\xC3\xA9"), "cw-abcdefghijk");
}

TEST(UsableCpus, FollowTheAffinityMaskOfTheCallingThread) {
  const unsigned all = usable_cpus();
  ASSERT_GE(all, 1u);
  {
    // Holds for this block only; the check after the block expects the first count again.
    testing::NarrowedAffinity narrowed(2);
    ASSERT_GE(narrowed.cpus(), 1u);
    // Narrowed below whatever quota holds, the mask decides.
    EXPECT_EQ(usable_cpus(), std::min(narrowed.cpus(), all));
    // A thread started meanwhile sees the same.
    unsigned seen = 0;
    // A new thread inherits its creator's mask. The join comes before `seen` is read, so the two
    // threads never touch it at once.
    std::jthread([&] { seen = usable_cpus(); }).join();
    EXPECT_EQ(seen, std::min(narrowed.cpus(), all));
  }
  EXPECT_EQ(usable_cpus(), all);
}

TEST(UsableCpus, CpuMaxQuotasRoundUp) {
  // Quota, then period: 150000 / 100000 is 1.5 and gives 2, 50000 / 100000 is 0.5 and gives 1. A
  // zero quota counts as none, not as zero CPUs.
  const std::pair<std::string_view, std::optional<unsigned>> cases[] = {
      {"max 100000\n", std::nullopt}, {"200000 100000\n", 2u},    {"150000 100000", 2u},
      {"50000 100000\n", 1u},         {"400000 50000", 8u},       {"", std::nullopt},
      {"garbage", std::nullopt},      {"0 100000", std::nullopt},
  };
  for (const auto& [text, cpus] : cases) EXPECT_EQ(cpu_max_cpus(text), cpus) << text;
}

TEST(UsableCpus, TheTightestQuotaOfTheCgroupAndItsParentsHolds) {
  testing::TempFolder root;
  auto write = [](const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  };
  // v2: the parent allows 3 CPUs, the process's own cgroup none.
  write(root / "v2/cpu.max", "max 100000\n");
  write(root / "v2/app.slice/cpu.max", "300000 100000\n");
  write(root / "v2/app.slice/job/cpu.max", "max 100000\n");
  EXPECT_EQ(cgroup_quota_cpus(root / "v2", "/app.slice/job"), 3u);
  // Asked about the root alone, the 3 CPUs set further down do not count.
  EXPECT_EQ(cgroup_quota_cpus(root / "v2", "/"), std::nullopt);
  // v1: -1 is no quota; 2.5 CPUs round up to 3, below the parent's 4.
  write(root / "v1/cpu.cfs_quota_us", "-1\n");
  write(root / "v1/cpu.cfs_period_us", "100000\n");
  write(root / "v1/a/cpu.cfs_quota_us", "400000\n");
  write(root / "v1/a/cpu.cfs_period_us", "100000\n");
  write(root / "v1/a/b/cpu.cfs_quota_us", "250000\n");
  write(root / "v1/a/b/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(cgroup_quota_cpus(root / "v1", "/a/b"), 3u);
  EXPECT_EQ(cgroup_quota_cpus(root / "v1", "/a"), 4u);
  // A path that leaves the hierarchy is not followed.
  EXPECT_EQ(cgroup_quota_cpus(root / "v1/a/b", "/../.."), 3u);
}

TEST(Threads, BodyRunsNamedAndAnEscapedExceptionReachesTheHandler) {
  auto [tx, rx] = make_channel<std::string>(std::nullopt);
  {
    // The order of the two messages is fixed: the body sends its name before it throws, and the
    // handler runs only after that.
    auto thread = start_thread(
        "probe",
        [tx = tx] {
          char name[16] = {};
          pthread_getname_np(pthread_self(), name, sizeof name);
          // The lambda is not mutable, so its captured sender is const; sending goes through a
          // copy.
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
    // The loop ends only on a stop request, so leaving the block has to make one or the test
    // hangs.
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
  // Without a stop token and callback the report is dropped: the count stays 0 and there is no
  // fraction.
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
  // 9 of 4 would be 2.25; the fraction is capped at 1 while done() keeps the 9.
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
