/*
 * Checks the helpers for file URIs and for the recycle bin, the first on plain strings and the
 * second on real files in a temporary folder.
 */
#include "shell/os_helpers.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;

TEST(OsHelpers, DisplayPathIsAPercentEncodedFileUri) {
  // Encoding goes byte by byte: the two UTF-8 bytes of the accented letter become %C3%A9, while
  // slashes stay. A path without a leading slash gets one, so even the empty path gives three
  // slashes.
  const std::pair<std::string, std::string> cases[] = {
      {"/home/u/Clipwright Projects/Demo.clipwright/QuickLook/Preview.png",
       "file:///home/u/Clipwright%20Projects/Demo.clipwright/QuickLook/Preview.png"},
      {"/tmp/a#b%c?d.png", "file:///tmp/a%23b%25c%3Fd.png"},
      // A backslash belongs to a Linux name.
      {"/tmp/back\\slash.png", "file:///tmp/back%5Cslash.png"},
      {"/tmp/caf\xc3\xa9.png", "file:///tmp/caf%C3%A9.png"},
      {"relative/x.png", "file:///relative/x.png"},
      {"", "file:///"},
  };
  for (const auto& [path, uri] : cases) EXPECT_EQ(display_path(path), uri) << path;
}

TEST(OsHelpers, MoveToRecycleBinNamesAMissingPathAndDeletesNothing) {
  cw::testing::TempFolder dir;
  // Puts the bin inside the temporary folder, so the test leaves the user's own alone.
  cw::testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  std::ofstream(dir / "keep.txt") << "x";
  auto missing = move_to_recycle_bin(dir / "gone.mp4");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find((dir / "gone.mp4").string()), std::string::npos) << missing.error();
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  ASSERT_TRUE(move_to_recycle_bin(dir / "keep.txt"));
  EXPECT_TRUE(fs::exists(dir / "data/Trash/files/keep.txt"));
}

}  // namespace
}  // namespace cw::studio
