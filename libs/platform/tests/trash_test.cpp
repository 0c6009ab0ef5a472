/*
 * Runs percent_encode_path on plain strings and move_to_trash on real files. Each test that moves
 * something first points XDG_DATA_HOME into its own TempFolder, so the home Trash it checks is
 * data/Trash there and not the user's. A move is judged by the returned path and by what is then
 * on disk: the entry under files and its record under info. The last test works in /dev/shm,
 * outside the temp folder, and so cleans up by hand.
 */
#include "cw/platform/trash.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "cw/core/files.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"

namespace cw::platform {
namespace {

namespace fs = std::filesystem;
using cw::testing::ScopedEnv;
using cw::testing::TempFolder;

// An unreadable file gives an empty string, so a missing one shows up as a failed comparison.
std::string text_of(const fs::path& p) {
  auto text = read_file(p);
  return text ? *text : std::string();
}

// The parent folder must exist already: ofstream creates none and fails silently here.
void touch(const fs::path& p, const std::string& text = "x") {
  std::ofstream(p) << text;
}

TEST(Trash, PercentEncodesEverythingButUnreservedAndSlashes) {
  EXPECT_EQ(percent_encode_path("/home/u/My Video #1 100%?.mp4"),
            "/home/u/My%20Video%20%231%20100%25%3F.mp4");
  // Encoding goes byte by byte: the two UTF-8 bytes of é become %C3%A9.
  EXPECT_EQ(percent_encode_path("/a\\b/caf\xc3\xa9~_-."), "/a%5Cb/caf%C3%A9~_-.");
}

TEST(Trash, MovesIntoTheHomeTrashWithItsInfoAndUniqueNames) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
  fs::create_directories(tmp / "projects/Demo.cwproj");
  touch(tmp / "projects/Demo.cwproj/project.json", "{}");
  fs::create_directories(tmp / "again/Demo.cwproj");
  touch(tmp / "clip.mp4");
  fs::create_directories(tmp / "other");
  touch(tmp / "other/clip.mp4");

  // Given with a trailing slash: the folder itself moves.
  auto first = move_to_trash((tmp / "projects/Demo.cwproj/").string());
  ASSERT_TRUE(first) << first.error().to_string();
  const fs::path trash = tmp / "data/Trash";
  // A path ending in a slash has an empty filename(), so the name has to come from the folder
  // before it.
  EXPECT_EQ(*first, trash / "files/Demo.cwproj");
  EXPECT_FALSE(fs::exists(tmp / "projects/Demo.cwproj"));
  EXPECT_EQ(text_of(trash / "files/Demo.cwproj/project.json"), "{}");
  const std::string info = text_of(trash / "info/Demo.cwproj.trashinfo");
  // rfind from position 0 can only match at the start, which makes this a prefix test.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + percent_encode_path((tmp / "projects/Demo.cwproj").string()) +
                           "\nDeletionDate=",
                       0),
            0u)
      << info;
  // Checks the length only, since the date varies: 19 characters and a newline, then nothing more.
  EXPECT_EQ(info.size(),
            info.find("DeletionDate=") + std::string("DeletionDate=2026-01-01T00:00:00\n").size());

  struct Case {
    fs::path path, want;
  };
  // Order matters: Demo.cwproj is already taken by the move above, and clip.mp4 must go before its
  // namesake. A folder gets the number at its end, a file before its extension.
  const Case cases[] = {
      {tmp / "again/Demo.cwproj", trash / "files/Demo.cwproj 2"},
      {tmp / "clip.mp4", trash / "files/clip.mp4"},
      {tmp / "other/clip.mp4", trash / "files/clip 2.mp4"},
  };
  for (const auto& c : cases) {
    auto moved = move_to_trash(c.path);
    ASSERT_TRUE(moved) << moved.error().to_string();
    EXPECT_EQ(*moved, c.want);
    EXPECT_TRUE(fs::exists(c.want.parent_path().parent_path() / "info" /
                           (c.want.filename().string() + ".trashinfo")));
  }
}

TEST(Trash, LinksMoveAsLinks) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
  fs::create_directories(tmp / "real");
  touch(tmp / "real/keep");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  auto moved = move_to_trash(tmp / "link");
  ASSERT_TRUE(moved) << moved.error().to_string();
  // is_symlink does not follow the link, so this looks at the moved entry itself.
  EXPECT_TRUE(fs::is_symlink(*moved));
  EXPECT_TRUE(fs::exists(tmp / "real/keep"));
}

TEST(Trash, FailuresNameThePathAndLeaveEverythingInPlace) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
  auto missing = move_to_trash(tmp / "gone");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find((tmp / "gone").string()), std::string::npos)
      << missing.error().to_string();

  // The Trash is a plain file: nothing can go there.
  fs::create_directories(tmp / "data");
  touch(tmp / "data/Trash");
  fs::create_directories(tmp / "p");
  touch(tmp / "p/project.json");
  auto blocked = move_to_trash(tmp / "p");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().to_string().find("cannot move " + (tmp / "p").string() + " to the Trash"),
            std::string::npos)
      << blocked.error().to_string();
  EXPECT_TRUE(fs::exists(tmp / "p/project.json"));
  EXPECT_TRUE(fs::is_regular_file(tmp / "data/Trash"));
}

TEST(Trash, AnotherFileSystemUsesItsOwnTrashWithRelativePaths) {
  TempFolder tmp;
  ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
  struct stat home {
  }, shm{};
  // The st_dev fields are compared only after both stat calls have filled them. On a shared device
  // the move would not cross file systems.
  if (::stat(tmp.path().c_str(), &home) != 0 || ::stat("/dev/shm", &shm) != 0 || home.st_dev == shm.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  const fs::path dir = fs::path("/dev/shm") / ("cw-trash-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  touch(dir / "v.mp4");
  auto moved = move_to_trash(dir / "v.mp4");
  ASSERT_TRUE(moved) << moved.error().to_string();
  const fs::path own = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
  // Only the folder is compared, because this Trash outlives the test and a v.mp4 already there
  // would change the name.
  EXPECT_EQ(moved->parent_path(), own / "files");
  const fs::path info = own / "info" / (moved->filename().string() + ".trashinfo");
  EXPECT_NE(text_of(info).find("Path=" + dir.filename().string() + "/v.mp4\n"), std::string::npos);
  // Removes just this test's two entries, as the user's other trash may lie beside them.
  fs::remove(*moved);
  fs::remove(info);
  fs::remove_all(dir);
  EXPECT_FALSE(fs::exists(tmp / "data/Trash/files/v.mp4"));
}

}  // namespace
}  // namespace cw::platform
