/*
 * Checks three desktop helpers: turning a path into a file URI, moving a file to the trash, and
 * drawing the row that reveals a file. The tests that touch the disk work in a temporary folder,
 * with the data folder or the session bus pointed at a private one. The row test draws frames
 * through a harness, then reads what a small opener script wrote down.
 */
#include "pieces/os_helpers.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/private_bus.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;

TEST(OsHelpers, DisplayPathIsAPercentEncodedFileUri) {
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
  cw::testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  std::ofstream(dir / "keep.txt") << "x";
  auto missing = move_to_recycle_bin(dir / "gone.mp4");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find((dir / "gone.mp4").string()), std::string::npos) << missing.error();
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  // The same call on a file that exists must succeed, which shows that the refusal above came from
  // the missing path and not from the trash folder.
  ASSERT_TRUE(move_to_recycle_bin(dir / "keep.txt"));
  EXPECT_TRUE(fs::exists(dir / "data/Trash/files/keep.txt"));
}

// The row names the file, shows its path on hover, and its button reveals
// it: with no file manager on the bus, the opener gets the folder.
TEST(OsHelpers, ShowInExplorerRowRevealsTheFile) {
  cw::testing::TempFolder dir;
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  cw::testing::ScopedEnv dbus("DBUS_SESSION_BUS_ADDRESS", bus.address());
  const fs::path file = dir / "100% done #1.mp4";
  std::ofstream(file) << "x";
  const fs::path script = dir / "opener";
  // The script appends, so a second launch would add a second line and fail the exact comparison
  // at the end.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir / "opened").string() << "'\n";
  ::chmod(script.c_str(), 0755);
  platform::LinkOpener opener(script);
  const ui::Color color = ui::active_palette()[ui::Role::text_faint];

  ui::testing::Harness h;
  ui::Response button;
  auto row = [&](ui::Ui& ui) { button = show_in_explorer_row(ui, opener, file, color); };
  auto f = h.frame(row);
  const ui::Shape* name = f.text("100% done #1.mp4");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->font_size, 13);
  EXPECT_EQ(name->color, color);
  h.move_to(name->points[0] + ui::Vec2{4, 6});
  h.frame(row);
  f = h.frame(row);
  EXPECT_EQ(f.output.tooltips, std::vector<std::string>{file.string()});

  h.move_to(button.rect.center());
  h.frame(row);
  f = h.frame(row);
  EXPECT_EQ(f.output.tooltips, std::vector<std::string>{"Show in file manager"});
  h.click(button.rect.center(), row);
  // The script runs as a process of its own, so its output is read after the wait.
  opener.wait_all();
  std::ifstream in(dir / "opened");
  std::stringstream opened;
  opened << in.rdbuf();
  EXPECT_EQ(opened.str(), dir.path().string() + "\n");
}

}  // namespace
}  // namespace cw::studio
