// The document's history, its one write and its gestures, on plain projects.
#include "cw/edits/document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cw::edits {
namespace {

// `slices` slices, each holding `text` bytes of stored JSON.
project::Project named(std::string name, std::size_t slices = 1, std::size_t text = 0) {
  project::Project p;
  p.name = std::move(name);
  p.scenes.emplace_back().slices.resize(slices);
  if (text > 0)
    for (auto& s : p.scenes.front().slices) s.extras.push_back("note", std::string(text, 'x'));
  return p;
}

TEST(History, KeepsAHundredStepsFewerForALargeProjectAndNeverNone) {
  const std::size_t slice = sizeof(project::Slice);
  struct Case {
    const char* what;
    std::size_t slices;
    std::size_t text;
    int steps;
    std::size_t kept;  // 0: as many as the budget holds
  } cases[] = {
      {"a small project keeps a hundred", 20, 0, 120, 100},
      {"a large one keeps what the budget holds", 150'000, 0, 30, 0},
      // Few records, but each with 2 KB of text: the bytes count, not the records.
      {"large records count by their bytes", 8'000, 2'000, 30, 0},
      {"one step stays however large", undo_byte_budget / slice + 1, 0, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t one = undo_step_bytes(named("step", c.slices, c.text));
    EXPECT_GE(one, c.slices * (slice + c.text)) << "every record and its text";
    EXPECT_LE(one, c.slices * (slice + c.text) * 2);
    Document doc(named("now"));
    for (int i = 0; i < c.steps; ++i) doc.push_step(named("step " + std::to_string(i), c.slices, c.text));
    EXPECT_EQ(doc.history.undo.size(), c.kept > 0 ? c.kept : undo_byte_budget / one);
    EXPECT_EQ(doc.history.undo.back().name, "step " + std::to_string(c.steps - 1)) << "the newest stays";
    std::size_t held = 0;
    for (const auto& step : doc.history.undo) held += undo_step_bytes(step);
    if (doc.history.undo.size() > 1) {
      EXPECT_LE(held, undo_byte_budget);
    }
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
