// The Open Project folder dialog through a desktop portal the test serves
// on its own bus.
#include "shell/folder_picker.hpp"

#include <gtest/gtest.h>

#include <semaphore>
#include <thread>

#include "cw/platform/file_manager.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/file_chooser_portal.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/private_bus.hpp"
#include "pieces/file_chooser_dialog.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;

TEST(FolderPicker, TheChoiceWalksUpToItsPackage) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  cw::testing::TempFolder temp;
  // The picker finds its bus and the projects folder through the environment, so both are pointed
  // at the test's own for the length of the test.
  cw::testing::ScopedEnv dbus("DBUS_SESSION_BUS_ADDRESS", bus.address());
  cw::testing::ScopedEnv home("HOME", temp.path().string());
  const fs::path root = temp.path() / "work";
  fs::create_directories(temp.path() / "Clipwright Projects");
  struct Case {
    std::string chosen;  // below root; empty: the dialog is cancelled
    std::optional<std::string> expected;
  };
  // The suffix match is case-sensitive: Demo.CLIPWRIGHT is no package, so the walk passes it and
  // stops at Outer.clipwright. ".clipwright" alone is a name without an extension to
  // std::filesystem, so it does not count either. Where no package is found, the chosen folder
  // comes back unchanged.
  const Case cases[] = {
      {"Demo.clipwright/recording", "Demo.clipwright"},
      {"Old.screenstudio", "Old.screenstudio"},
      {"Old.screenstudio/a.b/c", "Old.screenstudio"},
      {"Plain folder", "Plain folder"},
      {"Demo.CLIPWRIGHT/recording", "Demo.CLIPWRIGHT/recording"},
      {"Outer.clipwright/Demo.CLIPWRIGHT", "Outer.clipwright"},
      {".clipwright/x", ".clipwright/x"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    std::vector<std::string> uris;
    // An empty list of URIs is the cancelled dialog, which must come back as a success holding
    // nullopt and not as an error.
    if (!c.chosen.empty()) {
      fs::create_directories(root / c.chosen);
      uris.push_back(platform::file_uri(root / c.chosen));
    }
    cw::testing::FileChooserPortal portal(bus.address(), uris);
    auto got = pick_project_folder(0x2a);
    ASSERT_TRUE(got) << got.error();
    if (c.expected)
      EXPECT_EQ(*got, root / *c.expected);
    else
      EXPECT_EQ(*got, std::nullopt);
    EXPECT_TRUE(portal.directory());
    // The window id reaches the portal in hexadecimal without a prefix: 0x2a becomes "x11:2a".
    EXPECT_EQ(portal.parent(), "x11:2a");
    // The dialog starts in the projects folder.
    EXPECT_EQ(portal.current_folder(), (temp.path() / "Clipwright Projects").string() + '\0');
  }
}

// None of these paths needs to exist, as the walk works on the text of the path.
TEST(FolderPicker, WalkWithoutTheDisk) {
  EXPECT_EQ(project_folder_of("/a/B.clipwright/recording/x"), fs::path("/a/B.clipwright"));
  // A trailing slash leaves an empty last component, which must not stop the walk.
  EXPECT_EQ(project_folder_of("/a/B.clipwright/recording/"), fs::path("/a/B.clipwright"));
  // With no package found the path is returned as given, with ".." left in place.
  EXPECT_EQ(project_folder_of("/a/../b"), fs::path("/a/../b"));
  // The root is its own parent, so the walk has to end there instead of climbing forever.
  EXPECT_EQ(project_folder_of("/"), fs::path("/"));
}

// Without a portal the program's own chooser is asked for a folder (in the
// projects folder); its answer walks up to its package like the portal's.
// Without that chooser there is only the error to show.
TEST(FolderPicker, NoPortalAsksTheProgramsOwnChooser) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  cw::testing::TempFolder temp;
  cw::testing::ScopedEnv dbus("DBUS_SESSION_BUS_ADDRESS", bus.address());
  cw::testing::ScopedEnv home("HOME", temp.path().string());
  fs::create_directories(temp.path() / "Clipwright Projects" / "Demo.clipwright" / "recording");

  // No fallback is passed here, so the missing portal is reported as an error.
  auto none = pick_project_folder(0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No file chooser is available: the desktop portal is not running.");

  std::binary_semaphore asked(0);
  auto desk = std::make_shared<ChooserDesk>([&asked] { asked.release(); });
  std::optional<FolderChoice> got;
  // The pick blocks until the question is answered, so it runs on its own thread while the test
  // plays the chooser. got is read only after the join.
  std::thread picker([&] { got = pick_project_folder(0x2a, {}, chooser_fallback(desk)); });
  // The desk's callback releases this once a question waits, so take_question() below cannot come
  // too early.
  asked.acquire();
  auto question = desk->take_question();
  ASSERT_TRUE(question);
  EXPECT_EQ(question->ask.kind, platform::ChooserAsk::Kind::OpenFolder);
  EXPECT_EQ(question->ask.title, kOpenProjectTitle);
  EXPECT_EQ(question->ask.start_folder, temp.path() / "Clipwright Projects");
  desk->answer(question->id, temp.path() / "Clipwright Projects" / "Demo.clipwright" / "recording");
  picker.join();
  ASSERT_TRUE(got && *got) << (got ? got->error() : "no answer");
  // The inner value is still an optional, so a cancelled choice would fail this comparison.
  EXPECT_EQ(**got, temp.path() / "Clipwright Projects" / "Demo.clipwright");
  EXPECT_FALSE(desk->waiting(question->id));
}

}  // namespace
}  // namespace cw::studio
