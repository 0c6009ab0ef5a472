/*
 * Tests that a package folder has one lock holder at a time and that a project save respects that
 * lock. Each test copies a sample package into its own temporary folder, so they share no state.
 * In the contention tests a helper thread drops the holder's lock while the main thread waits,
 * which covers both running out of time and being handed the lock.
 */
#include "cw/project/package_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "store_test_support.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using store_testing::copy_package;
using store_testing::read_bytes;
using store_testing::TempFolder;

bool is_busy(const ProjectError& e) {
  // Goes by the message text, so a different failure that also returns no lock does not pass as a
  // busy one.
  return to_string(e).find(package_busy_text) != std::string::npos;
}

TEST(PackageLock, OneHolderAtATime) {
  TempFolder dir;
  const fs::path folder = copy_package("format4.clipwright", dir.path());
  auto first = PackageLock::take(folder, 0ms);
  ASSERT_TRUE(first) << to_string(first.error());
  EXPECT_TRUE(first->held());
  EXPECT_TRUE(fs::is_regular_file(folder / package_lock_file_name));

  const auto asked = std::chrono::steady_clock::now();
  auto second = PackageLock::take(folder, 50ms);
  ASSERT_FALSE(second);
  EXPECT_TRUE(is_busy(second.error())) << to_string(second.error());
  // Only a lower bound: giving up before the 50 ms are over fails, a slow machine does not.
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 50ms);

  // A holder that lets go within the wait hands it on.
  std::jthread release([&] {
    std::this_thread::sleep_for(100ms);
    // Assigning an error destroys the PackageLock held in the result, and that lets go of the
    // lock.
    first = std::unexpected(ProjectError::cancelled());
  });
  // The wait has to outlast the 100 ms sleep above.
  auto third = PackageLock::take(folder, 5s);
  ASSERT_TRUE(third) << to_string(third.error());
  EXPECT_TRUE(third->held());
}

TEST(PackageLock, RefusesWhatIsNoPackageAndALinkInPlaceOfTheFile) {
  TempFolder dir;
  auto none = PackageLock::take(dir.path(), 0ms);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().get_if<ProjectError::NotAPackage>());

  const fs::path folder = copy_package("format4.clipwright", dir.path());
  const fs::path outside = dir.path() / "outside.txt";
  store_testing::write_bytes(outside, "keep");
  fs::create_symlink(outside, folder / package_lock_file_name);
  auto linked = PackageLock::take(folder, 0ms);
  ASSERT_FALSE(linked);
  EXPECT_NE(to_string(linked.error()).find(std::string(package_lock_file_name)), std::string::npos);
  // Unchanged bytes show that the refused take neither truncated nor wrote the link's target.
  EXPECT_EQ(read_bytes(outside), "keep");
}

// The editor's save waits for another writer's change and lands after it;
// one that cannot wait long enough writes nothing.
TEST(WriteLockedProjectSave, WaitsForTheOtherWriter) {
  TempFolder dir;
  const fs::path folder = copy_package("format4.clipwright", dir.path());
  auto package = load_project_folder(folder);
  ASSERT_TRUE(package) << to_string(package.error());
  package->project.name = "Saved by the editor";
  auto save = prepare_project_save(*package, project_save_time());
  ASSERT_TRUE(save) << to_string(save.error());
  const std::string before = read_bytes(folder / project_file_name);

  auto other = PackageLock::take(folder, 0ms);
  ASSERT_TRUE(other);
  // The prepared save outlives this refusal and is written again below.
  auto refused = write_locked_project_save(*save, 30ms);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_busy(refused.error())) << to_string(refused.error());
  EXPECT_EQ(read_bytes(folder / project_file_name), before);

  const auto start = std::chrono::steady_clock::now();
  std::jthread release([&] {
    std::this_thread::sleep_for(150ms);
    other = std::unexpected(ProjectError::cancelled());
  });
  auto saved = write_locked_project_save(*save);
  ASSERT_TRUE(saved) << to_string(saved.error());
  // The clock starts before the thread does, so the 150 ms sleep leaves 10 ms of slack.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);
  EXPECT_NE(read_bytes(folder / project_file_name).find("Saved by the editor"), std::string::npos);
}

}  // namespace
}  // namespace cw::project
