// The document commands and the undo history over a real session.
#include <gtest/gtest.h>

#include "cw/edits/clips.hpp"
#include "cw/edits/effects.hpp"
#include "editor_fixture.hpp"

namespace cw::studio {
namespace {

using testing::EditorTest;
using testing::slices_of;
namespace fs = std::filesystem;

// All zooms share one time span, so only the id tells them apart.
project::Zoom zoom_with_id(std::string id) {
  project::Zoom z;
  z.id = std::move(id);
  z.source_start_ms = 100;
  z.source_end_ms = 900;
  return z;
}

class EditsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // The project is edited inside the package before open_editor reads it, so the editor starts
    // with these slices, zooms and masks and an undo history that holds none of this setup.
    folder = package("edits", [](project::Project& p) {
      auto& scene = p.scenes.front();
      scene.slices = slices_of({{0, 1000}, {1000, 2000}});
      // Two zooms share an id on purpose: a removal that stopped at the first match would leave
      // two zooms where the first case below expects one.
      scene.zooms = {zoom_with_id("z"), zoom_with_id("twin"), zoom_with_id("twin")};
      project::Mask m;
      m.id = "m";
      scene.masks = {m};
      scene.slices[1].cw_transition = project::Transition{"blur", 1200};
    });
    editor = open_editor(folder);
    // A fatal failure in SetUp makes googletest skip the test body, so the tests may dereference
    // the editor without checking it again.
    ASSERT_TRUE(editor);
  }
  fs::path folder;
  std::unique_ptr<Editor> editor;
};

// The commands' own rules are the document's (libs/edits); here the editor
// applies their results.
TEST_F(EditsTest, AppliedCommandsTakeOneStepAndMarkTheEditorUnsaved) {
  Editor& e = *editor;
  // This must be a copy: the commands change the project behind e.project(), and every case starts
  // from this state and is compared with it.
  const project::Project before = e.project();
  struct Case {
    const char* what;
    // The command is built when the case runs, not when the table is made, so it reads the
    // document after the loop has restored it.
    std::function<void()> run;
    std::function<bool(const project::Scene&, const project::Config&)> holds;
  } cases[] = {
      {"both zooms sharing an id go", [&] { e.apply(edits::remove_zoom(e.doc, "twin"), 1); },
       [](const auto& s, const auto&) { return s.zooms.size() == 1 && s.zooms[0].id == "z"; }},
      {"the background image is a name", [&] { e.set_background_image("sky.png", 1); },
       [](const auto&, const auto& c) { return c.styles.background.image == json::Value("sky.png"); }},
      {"a clip goes", [&] { e.apply(edits::delete_clip(e.doc, 0), 1); },
       [](const auto& s, const auto&) { return s.slices.size() == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e.project() = before;
    e.doc.history.undo.clear();
    // Redo starts with one entry so that finding it empty afterwards proves the command cleared
    // it.
    e.doc.history.redo = {before};
    e.dirty = false;
    c.run();
    EXPECT_TRUE(c.holds(e.project().scenes.front(), e.project().config));
    // One snapshot of the project as it was, redo emptied, unsaved.
    ASSERT_EQ(e.doc.history.undo.size(), 1u);
    EXPECT_EQ(e.doc.history.undo.back(), before);
    EXPECT_TRUE(e.doc.history.redo.empty());
    EXPECT_TRUE(e.dirty);
    EXPECT_FALSE(e.rendered_at);
  }
}

TEST_F(EditsTest, UndoKeepsAHundredStepsAndRedoIsExact) {
  Editor& e = *editor;
  const project::Project first = e.project();
  // Each step stores the project as it was before its command. With 101 commands the snapshot from
  // before image-0 falls off, and the oldest one left shows image-0.
  for (int i = 0; i < 101; ++i) e.set_background_image("image-" + std::to_string(i), i);
  ASSERT_EQ(e.doc.history.undo.size(), 100u);
  // The state before the first command is gone; the newest is just before the last.
  EXPECT_NE(e.doc.history.undo.front(), first);
  // The last command sets image-100 and its snapshot was taken first, so the newest entry shows
  // image-99.
  EXPECT_EQ(e.doc.history.undo.back().config.styles.background.image, json::Value("image-99"));

  const project::Project last = e.project();
  e.undo(200);
  EXPECT_EQ(e.project().config.styles.background.image, json::Value("image-99"));
  // Lowered by hand after the undo, so the flag checked below can only have been raised by the
  // redo.
  e.dirty = false;
  e.redo(201);
  EXPECT_EQ(e.project(), last);
  EXPECT_TRUE(e.dirty);
  // One undo and one redo cancel out: the stack is full again, not one step short.
  EXPECT_EQ(e.doc.history.undo.size(), 100u);

  // Undo, then a new command: nothing to redo.
  e.undo(202);
  // The undo just before gave redo an entry, so this command has something to clear.
  e.apply(edits::remove_mask(e.doc, "m"), 203);
  EXPECT_TRUE(e.doc.history.redo.empty());

  // An empty stack: nothing changes.
  e.doc.history.undo.clear();
  e.dirty = false;
  e.status.reset();
  const project::Project now = e.project();
  e.undo(204);
  EXPECT_EQ(e.project(), now);
  EXPECT_FALSE(e.dirty);
  EXPECT_FALSE(e.status);
}

TEST_F(EditsTest, AGestureThatEndsWhereItBeganLeavesNoStep) {
  Editor& e = *editor;
  // The redo entry must survive a recording that changed nothing; a gesture without effect may not
  // cost the user their redo.
  e.doc.history.redo = {e.project()};
  // The first argument is the state at the gesture's start. Here it equals the current project, so
  // no step is stored.
  e.record_undo(e.project(), 1);
  EXPECT_TRUE(e.doc.history.undo.empty());
  EXPECT_EQ(e.doc.history.redo.size(), 1u);
  EXPECT_FALSE(e.dirty);

  project::Project before = e.project();
  // A direct change to the project records nothing by itself; the record_undo call that follows
  // turns it into a step, using the copy taken before.
  e.project().scenes.front().masks.clear();
  e.record_undo(before, 2);
  ASSERT_EQ(e.doc.history.undo.size(), 1u);
  EXPECT_EQ(e.doc.history.undo.back(), before);
  EXPECT_TRUE(e.doc.history.redo.empty());
  EXPECT_TRUE(e.dirty);
  EXPECT_EQ(e.last_edit_at, 2);
}

TEST_F(EditsTest, AShorterTimelinePullsThePlayheadBack) {
  Editor& e = *editor;
  // Deleting the second clip shortens the timeline from 6000 to 3000 ms: a playhead at 5000 is
  // pulled back to 3000, one at 1000 stays.
  for (auto [playhead, after] : {std::pair{5000.0, 3000.0}, std::pair{1000.0, 1000.0}}) {
    e.project().scenes.front().slices = slices_of({{0, 3000}, {3000, 6000}});
    // The slices were replaced directly, so the editor has to catch up with the 6000 ms timeline
    // before the playhead is put at 5000.
    e.after_edit(0);
    e.playhead_ms = playhead;
    e.apply(edits::delete_clip(e.doc, 1), 1);
    EXPECT_EQ(e.playhead_ms, after);
  }
  // No clip left: the playhead is 0.
  e.apply(edits::delete_clip(e.doc, 0), 2);
  EXPECT_EQ(e.timeline_end_ms(), 0);
  EXPECT_EQ(e.playhead_ms, 0);
}

TEST(VoiceOverTake, IsBuiltWholeWithAFreshId) {
  const project::VoiceOver a = new_voice_over_take(1200, 3400, "voiceover-1.wav");
  project::VoiceOver b = new_voice_over_take(1200, 3400, "voiceover-1.wav");
  EXPECT_EQ(a.id.size(), 10u);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.file_name, "voiceover-1.wav");
  EXPECT_EQ(a.source_start_ms, 1200);
  EXPECT_EQ(a.voiceover_duration_ms, 3400);
  EXPECT_EQ(a.source.as_object().find("type")->as_string(), "microphone");
  EXPECT_EQ(a.source.as_object().size(), 1u);
  EXPECT_FALSE(a.hide_recording);
  EXPECT_EQ(a.attach_mode, "first-frame");
  // With the ids made equal, comparing the whole structs shows that no other field differs between
  // two takes built from the same arguments.
  b.id = a.id;
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace cw::studio
