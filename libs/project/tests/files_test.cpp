#include "cw/project/files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "folder_names.hpp"
#include "store_test_support.hpp"

namespace cw::project {
namespace {

using store_testing::read_bytes;
using store_testing::TempFolder;
using store_testing::write_bytes;

TEST(WriteFileAtomic, ReplacesTheFileAndKeepsItsPermissions) {
  TempFolder dir;
  auto target = dir / "meta.json";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(write_file_atomic(target, "second, longer"));
  EXPECT_EQ(read_bytes(target), "second, longer");
  EXPECT_EQ(store_testing::names_in(dir.path()), std::vector<std::string>{"meta.json"});
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteFileAtomic, ReportsTheFailedStepWithItsPath) {
  TempFolder dir;
  // No folder: it cannot be opened.
  auto missing = write_file_atomic(dir / "gone" / "project.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(to_string(missing.error()),
            "I/O error at " + (dir / "gone").string() + ": No such file or directory (os error 2)");

  // A folder in the target's place: the rename fails and the temporary file goes.
  std::filesystem::create_directories(dir / "project.json" / "inside");
  auto blocked = write_file_atomic(dir / "project.json", "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(to_string(blocked.error()),
            "I/O error at " + (dir / "project.json").string() + ": Is a directory (os error 21)");
  EXPECT_EQ(store_testing::names_in(dir.path()), std::vector<std::string>{"project.json"});
}

TEST(ReadTextFile, RefusesFoldersLinksPipesAndBytesThatAreNotUtf8) {
  TempFolder dir;
  write_bytes(dir / "bad.json", "{\"a\": \"\xff\"}");
  auto bad = read_text_file(dir / "bad.json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(to_string(bad.error()),
            "I/O error at " + (dir / "bad.json").string() + ": stream did not contain valid UTF-8");
  EXPECT_TRUE(read_file(dir / "bad.json"));

  auto folder = read_text_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(to_string(folder.error()),
            "I/O error at " + dir.path().string() + ": Is a directory (os error 21)");

  // A package's file is never reached through a link, nor waited on as a pipe.
  std::filesystem::create_symlink(dir / "bad.json", dir / "link.json");
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(to_string(read_text_file(dir / "link.json").error()),
            "I/O error at " + (dir / "link.json").string() + ": is a symbolic link");
  EXPECT_EQ(to_string(read_file(dir / "pipe.json").error()),
            "I/O error at " + (dir / "pipe.json").string() + ": not a regular file");
}

// Two writers replace one file over and over while a reader reads it: every
// read sees one whole version, and so does the file at the end.
TEST(WriteFileAtomic, ReadersAndConcurrentWritersSeeWholeFiles) {
  TempFolder dir;
  auto target = dir / "transcript.json";
  const std::string a(200000, 'a');
  const std::string b(300000, 'b');
  ASSERT_TRUE(write_file_atomic(target, a));

  std::atomic<int> writers_done{0};
  std::atomic<int> failures{0};
  auto writer = [&](const std::string& bytes) {
    for (int i = 0; i < 40; ++i)
      if (!write_file_atomic(target, bytes)) ++failures;
    ++writers_done;
  };
  std::thread wa(writer, std::cref(a));
  std::thread wb(writer, std::cref(b));
  int torn = 0;
  int reads = 0;
  while (writers_done.load() < 2 || reads < 50) {
    auto got = read_file(target);
    ASSERT_TRUE(got);
    if (*got != a && *got != b) ++torn;
    ++reads;
  }
  wa.join();
  wb.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn, 0);
  std::string last = read_bytes(target);
  EXPECT_TRUE(last == a || last == b);
}

}  // namespace
}  // namespace cw::project
