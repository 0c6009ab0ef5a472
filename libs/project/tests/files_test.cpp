#include "cw/project/files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "store_test_support.hpp"

namespace cw::project {
namespace {

using store_testing::read_bytes;
using store_testing::TempFolder;
using store_testing::write_bytes;

TEST(TemporaryPath, ReplacesTheLastExtension) {
  struct Case {
    const char* target;
    const char* temporary;
  };
  const Case cases[] = {
      {"pkg/project.json", "pkg/project.tmp"},
      {"pkg/recording-markers.json", "pkg/recording-markers.tmp"},
      {"data/last-playback-position-source-time-ms", "data/last-playback-position-source-time-ms.tmp"},
      {"data/archive.tar.gz", "data/archive.tar.tmp"},
      {"data/.hidden", "data/.hidden.tmp"},
      {"name.with.dots/notes", "name.with.dots/notes.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(temporary_path(c.target), c.temporary) << c.target;
}

TEST(WriteFileAtomic, ReplacesTheFileAndKeepsItsPermissions) {
  TempFolder dir;
  auto target = dir / "meta.json";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(write_file_atomic(target, "second, longer"));
  EXPECT_EQ(read_bytes(target), "second, longer");
  EXPECT_FALSE(std::filesystem::exists(dir / "meta.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteFileAtomic, ReportsTheFailedStepWithItsPath) {
  TempFolder dir;
  // No folder: the temporary file cannot be made.
  auto missing = write_file_atomic(dir / "gone" / "project.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(to_string(missing.error()), "I/O error at " + (dir / "gone" / "project.tmp").string() +
                                            ": No such file or directory (os error 2)");

  // A folder in the target's place: the rename fails and the temporary file stays.
  std::filesystem::create_directories(dir / "project.json" / "inside");
  auto blocked = write_file_atomic(dir / "project.json", "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(to_string(blocked.error()),
            "I/O error at " + (dir / "project.json").string() + ": Is a directory (os error 21)");
  EXPECT_EQ(read_bytes(dir / "project.tmp"), "x");
}

TEST(ReadTextFile, RefusesFoldersAndBytesThatAreNotUtf8) {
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
