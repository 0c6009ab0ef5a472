// The program's own file chooser on the harness, over real folders: the
// keyboard, double clicks, the path field and the error line, as a person
// gives them.
#include "pieces/file_chooser_dialog.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "cw/ui/harness.hpp"
#include "shell/folder_picker.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using ui::Key;

class ChooserDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "Alpha" / "inner");
    fs::create_directories(root() / "beta");
    std::ofstream(root() / "Alpha" / "tone.mp3") << "x";
    std::ofstream(root() / "take 10.wav") << "xx";
    std::ofstream(root() / "take 2.wav") << "x";
    std::ofstream(root() / "notes.txt") << "x";
    std::ofstream(root() / ".hidden.wav") << "x";
    ASSERT_EQ(::mkfifo((root() / "pipe.wav").c_str(), 0600), 0);
  }
  [[nodiscard]] fs::path root() const { return tmp.path() / "files"; }

  void open(platform::ChooserAsk ask) {
    ask.start_folder = root();
    d = open_chooser_dialog({1, std::move(ask)}, view);
    settle();
  }
  // The look under way has ended, and the frames after it have drawn it.
  void settle() {
    tasks.join_all();
    last = h.frame(draw);
    last = h.frame(draw);
  }
  [[nodiscard]] std::vector<std::string> rows() const {
    std::vector<std::string> out;
    if (d.listing)
      for (const auto& e : d.listing->entries) out.push_back(e.name);
    return out;
  }
  [[nodiscard]] ui::Vec2 at(std::string_view text) const {
    const ui::Shape* s = last.text(text);
    EXPECT_NE(s, nullptr) << text;
    return s != nullptr ? s->points.at(0) + ui::Vec2{4, 4} : ui::Vec2{};
  }
  void tap(Key k, ui::testing::Mods mods = {}) { last = h.tap(k, draw, mods); }
  // Clicks the path field, types `text` over what it holds, and presses Enter.
  void type_path(const std::string& text) {
    last = h.click(at(d.path_text), draw);
    tap(Key::A, {.ctrl = true});
    h.type(std::u32string(text.begin(), text.end()));
    last = h.frame(draw);
    tap(Key::Enter);
    settle();
  }

  cw::testing::TempFolder tmp;
  TaskRunner tasks;
  std::vector<fs::path> recent;
  ChooserView view{recent, std::nullopt, &tasks, {}};
  ui::testing::Harness h{{1440, 900}};
  ui::testing::FrameRecord last;
  ChooserDialog d;
  std::optional<std::optional<fs::path>> done;
  std::function<void(ui::Ui&)> draw = [this](ui::Ui& r) {
    auto f = draw_chooser_dialog(r, d, view);
    if (f.done) done = f.done;
  };
};

const platform::ChooserAsk kAudio{platform::ChooserAsk::Kind::OpenFile,
                                  "Add background audio",
                                  {{"Audio", {"*.mp3", "*.wav"}, {}}},
                                  std::nullopt,
                                  "",
                                  {}};

TEST_F(ChooserDialogTest, KeyboardWalksFoldersAndChoosesAFile) {
  recent = {tmp.path() / "elsewhere"};
  view.recent_folders = recent;
  open(kAudio);
  EXPECT_NE(last.text("Add background audio"), nullptr);
  EXPECT_NE(last.text("elsewhere"), nullptr);  // the recent folder
  // Folders first, then the taken files in a person's order; no text file,
  // hidden file or pipe.
  EXPECT_EQ(rows(), (std::vector<std::string>{"Alpha", "beta", "take 2.wav", "take 10.wav"}));
  EXPECT_NE(last.text("Shows: Audio (*.mp3, *.wav)"), nullptr);

  tap(Key::Down);
  EXPECT_EQ(d.selected, 0u);
  tap(Key::Enter);
  settle();
  EXPECT_EQ(d.folder, root() / "Alpha");
  EXPECT_EQ(rows(), (std::vector<std::string>{"inner", "tone.mp3"}));
  // Up selects the folder it came from.
  tap(Key::Backspace);
  settle();
  EXPECT_EQ(d.folder, root());
  EXPECT_EQ(d.selected, 0u);
  tap(Key::Enter);
  settle();
  tap(Key::Up, {.alt = true});
  settle();
  EXPECT_EQ(d.folder, root());
  tap(Key::End);
  EXPECT_EQ(d.selected, 3u);
  tap(Key::Up);
  EXPECT_EQ(d.selected, 2u);
  EXPECT_FALSE(done);
  tap(Key::Enter);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, root() / "take 2.wav");
}

TEST_F(ChooserDialogTest, DoubleClicksOpenAndChoose) {
  open(kAudio);
  last = h.double_click(at("Alpha"), draw);
  settle();
  EXPECT_EQ(d.folder, root() / "Alpha");
  last = h.double_click(at("tone.mp3"), draw);
  h.frame(draw);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, root() / "Alpha" / "tone.mp3");
}

TEST_F(ChooserDialogTest, ThePathFieldGoesThereOrChoosesOrSaysWhy) {
  open(kAudio);
  struct Case {
    std::string typed;
    std::optional<fs::path> folder;  // where the dialog then is
    std::string error;               // the line under the list
    std::optional<fs::path> chosen;
  };
  const std::vector<Case> cases{
      {"Alpha/inner/", root() / "Alpha" / "inner", "", std::nullopt},
      {"../..", root(), "", std::nullopt},
      {"nowhere", root(), "There is no file or folder at " + (root() / "nowhere").string(), std::nullopt},
      {"notes.txt", root(), "\"notes.txt\" is not one of the files asked for: Audio (*.mp3, *.wav)",
       std::nullopt},
      {"pipe.wav", root(), "\"pipe.wav\" is not a file or folder that can be opened", std::nullopt},
      {"'" + (root() / "Alpha" / "tone.mp3").string() + "'", root(), "", root() / "Alpha" / "tone.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    type_path(c.typed);
    EXPECT_EQ(d.folder, *c.folder);
    EXPECT_EQ(d.error, c.error);
    if (!c.error.empty()) {
      EXPECT_NE(last.text(c.error), nullptr);
    }
    if (c.chosen) {
      ASSERT_TRUE(done);
      EXPECT_EQ(*done, *c.chosen);
    } else {
      EXPECT_FALSE(done);
    }
  }
}

TEST_F(ChooserDialogTest, EscapeAndCancelChooseNothing) {
  open(kAudio);
  tap(Key::Escape);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, std::nullopt);
  done.reset();
  open(kAudio);
  last = h.click(at("Cancel"), draw);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, std::nullopt);
}

TEST_F(ChooserDialogTest, FoldersAndSaves) {
  open({platform::ChooserAsk::Kind::OpenFolder, "Open a project", {}, std::nullopt, "", {}});
  EXPECT_EQ(rows(), (std::vector<std::string>{"Alpha", "beta"}));
  // Open with nothing selected takes the folder shown; with a folder selected, that one.
  tap(Key::Down);
  last = h.click(at("Open"), draw);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, root() / "Alpha");

  done.reset();
  open({platform::ChooserAsk::Kind::SaveFile, "", {{"Audio", {"*.wav"}, {}}}, std::nullopt, "take 2.wav", {}});
  EXPECT_NE(last.text("Save"), nullptr);
  // An existing name asks first; Save again replaces.
  last = h.click(at("Save"), draw);
  EXPECT_FALSE(done);
  EXPECT_EQ(d.error, "\"take 2.wav\" already exists. Save again to replace it.");
  last = h.frame(draw);
  last = h.click(at("Replace"), draw);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, root() / "take 2.wav");
}

// In the project open a package is a thing to choose, as the open decides
// it (a folder holding project.json, whatever its name): Enter and a double
// click open it as Open does; any other folder is gone into.
TEST_F(ChooserDialogTest, InTheProjectOpenEnterAndADoubleClickChooseAPackage) {
  for (const char* package : {"Quick tip.clipwright", "Plain package"}) {
    fs::create_directories(root() / package / "media");
    std::ofstream(root() / package / "project.json") << "{}";
  }
  // The shell's own question, as the chooser gets it where no portal answers.
  cw::testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp.path() / "no-bus").string());
  std::optional<platform::ChooserAsk> asked;
  (void)pick_project_folder(0, {}, [&](const platform::ChooserAsk& a, std::stop_token) {
    asked = a;
    return platform::Result<std::optional<fs::path>>(std::nullopt);
  });
  ASSERT_TRUE(asked);

  open(*asked);
  EXPECT_EQ(rows(), (std::vector<std::string>{"Alpha", "beta", "Plain package", "Quick tip.clipwright"}));
  tap(Key::End);
  EXPECT_EQ(d.selected, 3u);
  tap(Key::Enter);
  settle();
  ASSERT_TRUE(done) << "Enter went into the package: " << d.folder;
  EXPECT_EQ(*done, root() / "Quick tip.clipwright");

  done.reset();
  open(*asked);
  last = h.double_click(at("Plain package"), draw);
  settle();
  ASSERT_TRUE(done) << "the double click went into the package: " << d.folder;
  EXPECT_EQ(*done, root() / "Plain package");

  done.reset();
  open(*asked);
  last = h.double_click(at("Alpha"), draw);
  settle();
  EXPECT_FALSE(done);
  EXPECT_EQ(d.folder, root() / "Alpha");
}

}  // namespace
}  // namespace cw::studio
