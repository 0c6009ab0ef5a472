// The Presets menu with its dialog over a real session; presets live under a test HOME.
#include <gtest/gtest.h>

#include <fstream>

#include "cw/engine/cards.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/session/preview.hpp"
#include "cw/testing/env.hpp"
#include "editor/presets.hpp"
#include "editor_fixture.hpp"
#include "editor_screen/presets_menu.hpp"

namespace cw::studio {
namespace {

using testing::EditorTest;
using testing::slices_of;
namespace fs = std::filesystem;

class FormatPresetsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    folder = package("looks", [](project::Project& p) { p.scenes.front().slices = slices_of({{0, 2000}}); });
    editor = open_editor(folder);
    ASSERT_TRUE(editor);
    base = editor->project();
    home = temp / "home";
    fs::create_directories(home);
    home_env.emplace("HOME", home.string());
    presets = home / "Documents" / "Clipwright Presets";
  }

  // Full saves start preview writers: they end before the package goes.
  void TearDown() override {
    session::join_preview_writers();
    EditorTest::TearDown();
  }

  Editor& reset(const std::function<void(project::Project&)>& edit = {}) {
    Editor& e = *editor;
    e.project() = base;
    if (edit) edit(e.project());
    e.after_edit(0);
    e.doc.history.undo.clear();
    e.status.reset();
    e.preset_dialog.reset();
    return e;
  }

  fs::path preset(const std::string& name) {
    auto saved = project::save_preset(presets, base.config, folder, name);
    EXPECT_TRUE(saved);
    return saved ? saved->path : fs::path();
  }

  // The menu drawn at the window's top left, as its drop-down would.
  ui::testing::FrameRecord menu_frame(Editor& e, bool* done = nullptr) {
    return harness.frame([&](ui::Ui& root) {
      root.child({{20, 20}, {320, 600}}, ui::Layout::top_down(), [&](ui::Ui& menu) {
        const bool d = presets_menu(e, menu);
        if (done) *done = d;
      });
    });
  }

  fs::path folder, home, presets;
  std::unique_ptr<Editor> editor;
  project::Project base;
  std::optional<cw::testing::ScopedEnv> xdg_env{std::in_place, "XDG_DOCUMENTS_DIR", std::nullopt};
  std::optional<cw::testing::ScopedEnv> home_env;
};

TEST_F(FormatPresetsTest, TheMenuListsAppliesAndOpensTheDialog) {
  for (const char* name : {"beta", "Alpha", "alpha 2"}) preset(name);
  Editor& e = reset();
  harness.move_to({5, 5});
  auto f = menu_frame(e);
  std::vector<std::string> shown;
  for (const char* name : {"Alpha", "alpha 2", "beta"}) {
    const ui::Shape* t = f.text(name);
    ASSERT_TRUE(t) << name;
    shown.push_back(name);
    if (shown.size() > 1) {
      EXPECT_GT(t->points[0].y, f.text(shown[shown.size() - 2])->points[0].y);
    }
  }

  // The delete icon of the first row opens the dialog and applies nothing.
  const float row_y = f.text("Alpha")->points[0].y + 6;
  const ui::Vec2 del{20 + 232 - 14, row_y};
  harness.move_to(del);
  menu_frame(e);
  bool done = false;
  harness.press();
  menu_frame(e, &done);
  harness.release();
  menu_frame(e, &done);
  ASSERT_TRUE(e.preset_dialog);
  EXPECT_EQ(e.preset_dialog->mode, PresetDialogMode::Delete);
  EXPECT_EQ(e.preset_dialog->name, "Alpha");
  EXPECT_TRUE(e.doc.history.undo.empty());

  // A click on the name applies it: one step and the status.
  e.preset_dialog.reset();
  harness.click({60, row_y}, [&](ui::Ui& root) {
    root.child({{20, 20}, {320, 600}}, ui::Layout::top_down(), [&](ui::Ui& menu) { presets_menu(e, menu); });
  });
  // Its assets are copied off the frame; the edit comes once they are in.
  EXPECT_TRUE(e.file_import);
  settle_file_import(e, harness.time());
  EXPECT_EQ(e.doc.history.undo.size(), 1u);
  ASSERT_TRUE(e.status);
  EXPECT_EQ(e.status->text, "Applied preset Alpha");

  // Long names are cut; the proposed name follows the clock.
  const std::string long_name(40, 'n');
  EXPECT_EQ(preset_row_label(harness.ctx(), long_name, 200), std::string(28, 'n') + "\u2026");
  EXPECT_EQ(preset_row_label(harness.ctx(), "Warm", 200), "Warm");
  EXPECT_EQ(proposed_preset_name(1'700'038'471), "Preset 38471");
  EXPECT_EQ(proposed_preset_name(-5), "Preset 0");
}

TEST_F(FormatPresetsTest, TheDialogFocusesItsFieldAndEnterSaves) {
  Editor& e = reset();
  e.preset_dialog = save_as_dialog();
  e.preset_dialog->name = "Warm";
  frame(e);
  harness.type(U"er");
  frame(e);
  ASSERT_TRUE(e.preset_dialog);
  EXPECT_EQ(e.preset_dialog->name, "Warmer");
  harness.tap(ui::Key::Enter, [&](ui::Ui& root) { leave = e.update(root, window); });
  EXPECT_FALSE(e.preset_dialog);
  ASSERT_TRUE(e.status);
  EXPECT_EQ(e.status->text, "Saved preset Warmer");
  EXPECT_TRUE(fs::is_directory(presets / "Warmer.clipwrightpreset"));
}

TEST_F(FormatPresetsTest, TheDialogsActionsRefuseWithTheirReasons) {
  const fs::path alpha = preset("Alpha");
  const fs::path broken = presets / "Broken.clipwrightpreset";
  fs::create_directories(broken);
  std::ofstream(broken / "meta.json") << "{ not json";
  // A package outside the presets folder is never the dialog's to delete.
  const fs::path elsewhere = home / "Elsewhere.clipwrightpreset";
  fs::copy(alpha, elsewhere, fs::copy_options::recursive);

  struct Case {
    const char* what;
    PresetDialogMode mode;
    fs::path path;
    std::string name;
    std::string error_start;
  } cases[] = {
      {"a name of dropped characters", PresetDialogMode::SaveAs, {}, "???", "Give the preset a name."},
      {"a name differing in case only",
       PresetDialogMode::SaveAs,
       {},
       "ALPHA",
       "A preset called \u201cALPHA\u201d already exists."},
      {"an unreadable package", PresetDialogMode::Delete, broken, "Broken", ""},
      {"a package outside the folder", PresetDialogMode::Delete, elsewhere, "Alpha", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor& e = reset();
    PresetDialog d;
    d.mode = c.mode;
    d.path = c.path;
    d.name = c.name;
    EXPECT_FALSE(save_preset_action(e, d, 1));
    ASSERT_TRUE(d.error);
    EXPECT_TRUE(d.error->starts_with(c.error_start)) << *d.error;
    EXPECT_FALSE(e.status);
  }
  EXPECT_TRUE(fs::exists(broken / "meta.json"));
  EXPECT_TRUE(fs::exists(elsewhere / "meta.json"));

  // A listed preset goes; without a home folder nothing does.
  Editor& e = reset();
  PresetDialog d = preset_row_dialog(PresetDialogMode::Delete, *project::read_preset_package(alpha));
  {
    cw::testing::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_FALSE(save_preset_action(e, d, 1));
    EXPECT_EQ(d.error, "no home folder");
  }
  EXPECT_TRUE(save_preset_action(e, d, 2));
  EXPECT_FALSE(fs::exists(alpha));
  EXPECT_EQ(e.status->text, "Deleted preset Alpha");
}

}  // namespace
}  // namespace cw::studio

namespace cw::studio {
namespace {

class TemplateJobTest : public FormatPresetsTest {
 protected:
  // Everything the templates folder holds, hidden copies included.
  std::vector<std::string> template_entries() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home / "Documents" / "Clipwright Templates", ec))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(TemplateJobTest, TheCopyRunsAsAJobAndReportsItsEnd) {
  Editor& e = reset([](project::Project& p) { p.name = "Looks"; });
  e.project().config.styles.background.color = "#123456";  // an unsaved edit
  e.dirty = true;
  // The copy waits for the save's write, asked twice or not.
  start_template_save(e, 1);
  start_template_save(e, 1);
  EXPECT_FALSE(e.template_job);
  EXPECT_FALSE(e.dirty);
  finish_save_writes(e, 1);
  ASSERT_TRUE(e.template_job);
  EXPECT_TRUE(e.status->text.starts_with("Saving as template\u2026"));
  e.template_job->job.join();
  EXPECT_FALSE(poll_template_job(e, 2));
  EXPECT_FALSE(e.template_job);
  EXPECT_EQ(e.status->text, "Saved as template \u201cLooks\u201d: it is under Templates on the start panel");
  EXPECT_EQ(template_entries(), std::vector<std::string>{"Looks.clipwrighttemplate"});
  // The unsaved edit went to disk first, and so into the template.
  EXPECT_FALSE(e.dirty);
  const auto copied =
      project::load_project_folder(home / "Documents" / "Clipwright Templates" / "Looks.clipwrighttemplate");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->project.config.styles.background.color, "#123456");
}

TEST_F(TemplateJobTest, ACancelledCopyLeavesNoPartialTemplate) {
  Editor& e = reset([](project::Project& p) { p.name = "Looks"; });
  start_template_save(e, 1);
  finish_save_writes(e, 1);
  ASSERT_TRUE(e.template_job);
  cancel_template_job(e, 2);
  EXPECT_FALSE(e.template_job);
  // Either the copy was stopped and nothing is there, or it had finished
  // and is reported as saved: never half a template, never a wrong word.
  const auto entries = template_entries();
  if (entries.empty()) {
    EXPECT_EQ(e.status->text, "Template not saved");
  } else {
    EXPECT_EQ(entries, std::vector<std::string>{"Looks.clipwrighttemplate"});
    EXPECT_TRUE(e.status->text.starts_with("Saved as template"));
  }
}

TEST_F(TemplateJobTest, WithoutADocumentsFolderNothingStarts) {
  Editor& e = reset();
  cw::testing::ScopedEnv no_home("HOME", std::nullopt);
  start_template_save(e, 1);
  finish_save_writes(e, 1);
  EXPECT_FALSE(e.template_job);
  EXPECT_EQ(e.status->text, "Could not save the template: there is no Documents folder to keep templates in");
}

}  // namespace
}  // namespace cw::studio
