/*
 * Checks how preferences are read, written and kept on disk. Text goes through deserialize_prefs
 * and serialize_prefs directly, while the list and file tests point XDG_CONFIG_HOME at a temporary
 * folder and look at Clipwright/prefs.json inside it. Adding a recent project or folder both
 * changes the Prefs in memory and saves it, so those tests read the file back with no save of
 * their own.
 */
#include "pieces/prefs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "cw/core/files.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;

// The reader takes a file whole or not at all. The key recent is required, names are
// case-sensitive, a repeated key or text after the object is refused, and unknown keys are
// skipped. A time must be a plain non-negative integer: 1e3 is refused though its value is whole.
// Keys left out, and a null time, give the defaults.
TEST(Prefs, ReadingTable) {
  struct Case {
    const char* text;
    bool ok;
    ui::Appearance appearance;
    bool check;
    std::optional<std::uint64_t> last;
  };
  const Case cases[] = {
      {R"({"recent": []})", true, ui::Appearance{}, true, std::nullopt},
      {R"({"appearance": "dark"})", false, {}, true, {}},
      {R"({"recent": [], "appearance": "Dark"})", false, {}, true, {}},
      {R"({"recent": [], "appearance": "dark", "check_updates": false, "last_update_check": 42})", true,
       *ui::appearance_from_stored("dark"), false, 42},
      {R"({"recent": [], "last_update_check": null})", true, {}, true, std::nullopt},
      {R"({"recent": [], "last_update_check": -1})", false, {}, true, {}},
      {R"({"recent": [], "last_update_check": 1.5})", false, {}, true, {}},
      {R"({"recent": [], "last_update_check": 1e3})", false, {}, true, {}},
      {R"({"recent": [], "recent": []})", false, {}, true, {}},
      {R"({"recent": [1]})", false, {}, true, {}},
      {R"({"recent": []} x)", false, {}, true, {}},
      {R"( {"x": {"y": [1, 2]}, "n": 3, "recent": ["/a"]} )", true, {}, true, std::nullopt},
      {R"({"recent": [], "check_updates": 1})", false, {}, true, {}},
  };
  for (const auto& c : cases) {
    auto p = deserialize_prefs(c.text);
    ASSERT_EQ(p.has_value(), c.ok) << c.text;
    // A refused row has no Prefs to compare, so its remaining columns are fillers.
    if (!p) continue;
    EXPECT_EQ(p->appearance, c.appearance) << c.text;
    EXPECT_EQ(p->check_updates, c.check) << c.text;
    EXPECT_EQ(p->last_update_check, c.last) << c.text;
  }
}

// The exact bytes matter here: key order, two-space indents, an empty list kept on one line, null
// for an unset value and no newline at the end.
TEST(Prefs, WriterBytes) {
  Prefs p;
  EXPECT_EQ(serialize_prefs(p),
            "{\n  \"recent\": [],\n  \"appearance\": \"clipwright\",\n  \"check_updates\": true,\n"
            "  \"last_update_check\": null,\n  \"microphone\": null,\n  \"system_audio\": false,\n"
            "  \"recent_folders\": []\n}");
  p.recent = {"/home/u/Clipwright Projects/A.clipwright", "/tmp/b\\c"};
  p.appearance = *ui::appearance_from_stored("osaka-jade");
  p.check_updates = false;
  p.last_update_check = 1700000000;
  p.microphone = "alsa_input.usb-Mic";
  p.system_audio = true;
  p.recent_folders = {"/home/u/Music"};
  EXPECT_EQ(
      serialize_prefs(p),
      "{\n  \"recent\": [\n    \"/home/u/Clipwright Projects/A.clipwright\",\n    \"/tmp/b\\\\c\"\n  ],\n"
      "  \"appearance\": \"osaka-jade\",\n  \"check_updates\": false,\n  \"last_update_check\": "
      "1700000000,\n  \"microphone\": \"alsa_input.usb-Mic\",\n  \"system_audio\": true,\n"
      "  \"recent_folders\": [\n    \"/home/u/Music\"\n  ]\n}");
  EXPECT_EQ(deserialize_prefs(serialize_prefs(p)).value(), p);
}

TEST(Prefs, RecentList) {
  cw::testing::TempFolder dir;
  cw::testing::ScopedEnv env("XDG_CONFIG_HOME", dir.path().string());
  Prefs p;
  // Thirteen adds against a limit of twelve: /p/12 ends up in front and the oldest, /p/0, drops
  // off.
  for (int i = 0; i < 13; ++i) add_recent_project(p, "/p/" + std::to_string(i));
  ASSERT_EQ(p.recent.size(), 12u);
  EXPECT_EQ(p.recent.front(), "/p/12");
  // The trailing slash makes no new entry. The old /p/5 is taken out and the new spelling goes to
  // the front, so the size stays at twelve.
  add_recent_project(p, "/p/5/");
  EXPECT_EQ(p.recent.size(), 12u);
  EXPECT_EQ(p.recent.front(), "/p/5/");
  add_recent_project(p, "//p//5");
  EXPECT_EQ(std::count_if(p.recent.begin(), p.recent.end(), [](auto& r) { return same_path(r, "/p/5"); }), 1);
  EXPECT_FALSE(same_path("/p/A", "/p/a"));
  // Saved at once.
  auto text = read_file(dir.path() / "Clipwright" / "prefs.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(deserialize_prefs(*text)->recent, p.recent);
}

// The chooser's recent folders: a short list, most recent first, saved at
// once; a file without them (an older one) reads as none.
TEST(Prefs, RecentFolders) {
  cw::testing::TempFolder dir;
  cw::testing::ScopedEnv env("XDG_CONFIG_HOME", dir.path().string());
  Prefs p;
  // The limit for folders is six, so of eight adds /f/0 and /f/1 are gone.
  for (int i = 0; i < 8; ++i) add_recent_folder(p, "/f/" + std::to_string(i));
  EXPECT_EQ(p.recent_folders, (std::vector<fs::path>{"/f/7", "/f/6", "/f/5", "/f/4", "/f/3", "/f/2"}));
  add_recent_folder(p, "/f//4/");
  EXPECT_EQ(p.recent_folders.front(), "/f//4/");
  EXPECT_EQ(std::count_if(p.recent_folders.begin(), p.recent_folders.end(),
                          [](auto& r) { return same_path(r, "/f/4"); }),
            1);
  EXPECT_EQ(p.recent_folders.size(), 6u);
  auto text = read_file(dir.path() / "Clipwright" / "prefs.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(deserialize_prefs(*text)->recent_folders, p.recent_folders);
  EXPECT_TRUE(deserialize_prefs(R"({"recent": []})")->recent_folders.empty());
  // A missing list reads as empty, but one of the wrong type makes the whole file invalid.
  EXPECT_FALSE(deserialize_prefs(R"({"recent": [], "recent_folders": "/f"})"));
}

TEST(Prefs, RejectedFileKeptAndReplacedAtomically) {
  cw::testing::TempFolder dir;
  cw::testing::ScopedEnv env("XDG_CONFIG_HOME", dir.path().string());
  const fs::path folder = dir.path() / "Clipwright";
  fs::create_directories(folder);
  // The recent list is well formed and just the appearance is wrong, yet nothing is salvaged from
  // it: the loaded list is empty.
  const std::string damaged = R"({"recent": ["/a", "/b"], "appearance": "Dark"})";
  ASSERT_TRUE(write_file_atomic(folder / "prefs.json", damaged));
  Prefs p = load_prefs();
  EXPECT_TRUE(p.recent.empty());
  // Loading leaves the rejected bytes under both names. The hard link made next needs prefs.json
  // to be still in place.
  EXPECT_EQ(read_file(folder / "prefs.json.bad").value(), damaged);
  // The save replaces the file whole: a link to the old one keeps the old bytes.
  fs::create_hard_link(folder / "prefs.json", dir.path() / "old");
  save_prefs(p);
  // Writing into the existing file would have changed these bytes too, since both names shared one
  // file.
  EXPECT_EQ(read_file(dir.path() / "old").value(), damaged);
  EXPECT_EQ(read_file(folder / "prefs.json").value(), serialize_prefs(p));
}

// With neither variable set there is no place for the file. Saving then does nothing and loading
// gives the defaults.
TEST(Prefs, NoFolderNoFile) {
  cw::testing::ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
  cw::testing::ScopedEnv h("HOME", std::nullopt);
  EXPECT_FALSE(prefs_path());
  save_prefs(Prefs{});  // nothing to write, nothing fails
  EXPECT_EQ(load_prefs(), Prefs{});
}

}  // namespace
}  // namespace cw::studio
