// The document's history, its one write and its gestures, on plain projects.
#include "cw/edits/document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cw::edits {
namespace {

project::Project named(std::string name, std::size_t slices = 1) {
  project::Project p;
  p.name = std::move(name);
  p.scenes.emplace_back().slices.resize(slices);
  return p;
}

TEST(History, KeepsAHundredStepsFewerForALargeProjectAndNeverNone) {
  struct Case {
    const char* what;
    std::size_t slices;
    int steps;
    std::size_t kept;
  } cases[] = {
      {"a small project keeps a hundred", 20, 120, 100},
      // 1,000,000 items over the steps: six of 150,001 each.
      {"a large one keeps what the budget holds", 150'000, 30, undo_item_budget / 150'001},
      {"one step stays however large", undo_item_budget + 1, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc(named("now"));
    for (int i = 0; i < c.steps; ++i) doc.push_step(named("step " + std::to_string(i), c.slices));
    EXPECT_EQ(doc.history.undo.size(), c.kept);
    EXPECT_EQ(doc.history.undo.back().name, "step " + std::to_string(c.steps - 1)) << "the newest stays";
  }
}

TEST(History, UndoRedoAndANewStepEmptiesTheRedoList) {
  Document doc(named("a"));
  EXPECT_FALSE(doc.undo());
  EXPECT_FALSE(doc.redo());
  doc.push_step();
  doc.project().name = "b";
  ASSERT_TRUE(doc.undo());
  EXPECT_EQ(doc.project().name, "a");
  ASSERT_TRUE(doc.redo());
  EXPECT_EQ(doc.project().name, "b");
  ASSERT_TRUE(doc.undo());
  ASSERT_EQ(doc.history.redo.size(), 1u);
  doc.push_step();
  EXPECT_TRUE(doc.history.redo.empty());
}

TEST(History, ADocumentOverAProjectChangesThatProject) {
  project::Project kept = named("kept");
  Document doc = Document::over(kept);
  Document moved = std::move(doc);
  moved.push_step();
  moved.project().name = "changed";
  EXPECT_EQ(kept.name, "changed");
  moved.undo();
  EXPECT_EQ(kept.name, "kept");
}

TEST(Commit, WritesOnACopyAndTakesOneStepOrNone) {
  // A write that holds: one step, the project changed.
  Document doc(named("a"));
  Result r = commit(doc, [](project::Project& p) { p.name = "b"; });
  EXPECT_TRUE(r.stepped);
  EXPECT_EQ(r.refresh, Refresh::edit);
  EXPECT_EQ(doc.project().name, "b");
  ASSERT_EQ(doc.history.undo.size(), 1u);
  EXPECT_EQ(doc.history.undo.back().name, "a");

  // A refused write: nothing written, no step, its reason as the status.
  r = commit(doc, [](project::Project& p) -> project::ProjectResult<void> {
    p.name = "half written";
    return std::unexpected(project::ProjectError::super_json("not a list"));
  });
  EXPECT_FALSE(r.stepped);
  EXPECT_FALSE(r.changed());
  EXPECT_FALSE(r.status.empty());
  EXPECT_EQ(doc.project().name, "b");
  EXPECT_EQ(doc.history.undo.size(), 1u);

  // A refresh asked for is passed on.
  r = commit(
      doc, [](project::Project& p) { p.config.audio.mute_microphone = true; }, Refresh::sound);
  EXPECT_EQ(r.refresh, Refresh::sound);

  // A project without a scene is left alone.
  Document empty;
  r = commit(empty, [](project::Project& p) { p.name = "x"; });
  EXPECT_FALSE(r.changed());
  EXPECT_TRUE(empty.project().name.empty());
  EXPECT_TRUE(empty.history.undo.empty());
}

TEST(Gesture, PressToReleaseIsOneStepAndNoneWhenItEndsWhereItBegan) {
  Document doc(named("a"));
  doc.history.redo.push_back(named("redo"));
  Gesture g;
  EXPECT_FALSE(g.release(doc).changed()) << "no press, no step";

  // Frames that end where they began leave no step and keep the redo list.
  g.press(doc);
  doc.project().name = "dragging";
  doc.project().name = "a";
  EXPECT_FALSE(g.release(doc).changed());
  EXPECT_TRUE(doc.history.undo.empty());
  EXPECT_EQ(doc.history.redo.size(), 1u);

  // Many frames: one step back to the press.
  g.press(doc);
  for (int i = 0; i < 5; ++i) {
    g.press_once(doc);
    doc.project().name = "frame " + std::to_string(i);
  }
  const Result r = g.release(doc);
  EXPECT_TRUE(r.stepped);
  EXPECT_FALSE(g.active());
  ASSERT_EQ(doc.history.undo.size(), 1u);
  EXPECT_EQ(doc.history.undo.back().name, "a");
  EXPECT_TRUE(doc.history.redo.empty());

  // A cancelled gesture puts the project back with no step.
  g.press(doc);
  doc.project().name = "gone";
  g.cancel(doc);
  EXPECT_EQ(doc.project().name, "frame 4");
  EXPECT_EQ(doc.history.undo.size(), 1u);
}

}  // namespace
}  // namespace cw::edits
