// Delete, Split and the audio item commands over a real session: what each
// removes or cuts, what it refuses, and the undo step it leaves.
#include <gtest/gtest.h>

#include "cw/engine/cards.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/project/chapters.hpp"
#include "cw/testing/records.hpp"
#include "editor_fixture.hpp"

namespace cw::studio {
namespace {

using cw::testing::audio_clip_from;
using cw::testing::chapter;
using cw::testing::music_clip;
using testing::EditorTest;
using testing::slices_of;
namespace fs = std::filesystem;

// A selection of the given fields.
Selection selecting(const std::function<void(Selection&)>& set) {
  Selection s;
  set(s);
  return s;
}

// The project is written to disk and opened once per test. Table cases then share that one editor
// and go through reset between runs, so a case never sees what the one before it changed.
class DeleteSplitTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    folder = package("cmds", [](project::Project& p) {
      // Two clips that meet at 1000 on a 2000 ms timeline: enough for one clip to be deleted while
      // another remains, and for a playhead to rest exactly on a cut.
      p.scenes.front().slices = slices_of({{0, 1000}, {1000, 2000}});
    });
    editor = open_editor(folder);
    // A fatal failure in SetUp keeps the test body from running, so reset can dereference the
    // editor without a check.
    ASSERT_TRUE(editor);
    base = editor->project();
  }

  // The opened project changed by `edit`, with no history, selection or status.
  Editor& reset(const std::function<void(project::Project&, project::Scene&)>& edit = {}) {
    Editor& e = *editor;
    e.project() = base;
    // An empty function is allowed: a case that gives {} runs on the opened project as it is.
    if (edit) edit(e.project(), e.project().scenes.front());
    e.after_edit(0);
    // Cleared after the edit and after_edit, so that nothing the setup left behind is counted. The
    // undo sizes, statuses and dirty flags the tests check then come from the command alone.
    e.doc.history.undo.clear();
    e.doc.history.redo.clear();
    e.selection = {};
    e.status.reset();
    e.dirty = false;
    return e;
  }

  static std::string status(const Editor& e) { return e.status ? e.status->text : std::string("(none)"); }
  static project::Scene& scene(Editor& e) { return e.project().scenes.front(); }
  static std::vector<project::AudioClip> audio(Editor& e) {
    // No readable list counts as an empty one, so a caller's size check fails instead of a missing
    // value being read.
    return scene(e).audio_clips().value_or(std::vector<project::AudioClip>{});
  }
  static void set_audio(project::Scene& s, std::vector<project::AudioClip> clips) {
    // A fatal assertion in a helper returns from the helper only. The failure is recorded, but the
    // calling case still runs on.
    ASSERT_TRUE(s.set_audio_clips(std::move(clips)));
  }
  static void set_music(project::Project& p, std::optional<std::vector<project::MusicClip>> clips) {
    // The music needs its file name as well as its clips. With nullopt for the clips no list is
    // given and the scene has just the default clip, which the split test selects as "music".
    p.config.audio.background_audio_file_name = "music.m4a";
    ASSERT_TRUE(p.scenes.front().set_music_clips(std::move(clips)));
  }

  fs::path folder;
  std::unique_ptr<Editor> editor;
  project::Project base;
};

TEST_F(DeleteSplitTest, DeleteRemovesTheFirstSelectedKind) {
  struct Case {
    const char* what;
    std::function<void(project::Project&, project::Scene&)> scene;
    Selection selection;
    std::string status;
    // Undo steps the command must leave: 1 when it changed something, 0 when it refused or had
    // nothing to do.
    std::size_t steps;
    std::function<void(Editor&)> check;
  } cases[] = {
      {"a chapter goes before a zoom",
       [](auto&, auto& s) {
         // Chapter and zoom are both selected below. One delete takes the chapter only, and the
         // zoom must survive it.
         ASSERT_TRUE(s.set_chapters({chapter("c", 500, "")}));
         project::Zoom z;
         z.id = "z";
         z.source_end_ms = 500;
         s.zooms = {z};
       },
       selecting([](Selection& s) {
         s.zoom = "z";
         s.chapter = "c";
       }),
       "Removed chapter", 1,
       [](Editor& e) {
         EXPECT_TRUE(scene(e).chapters().empty());
         EXPECT_EQ(scene(e).zooms.size(), 1u);
         EXPECT_FALSE(e.selection.chapter);
       }},
      {"the only music clip takes the music with it",
       [](auto& p, auto&) { set_music(p, std::vector{music_clip("m1", 0, 1500)}); },
       selecting([](Selection& s) { s.music_clip = "m1"; }), "Removed background music", 1,
       [](Editor& e) {
         EXPECT_FALSE(e.project().config.audio.background_audio_file_name);
         EXPECT_FALSE(scene(e).extras.contains("cwMusicClips"));
       }},
      {"one of two music clips",
       [](auto& p, auto&) {
         set_music(p, std::vector{music_clip("m1", 0, 900), music_clip("m2", 1000, 900)});
       },
       selecting([](Selection& s) { s.music_clip = "m1"; }), "Removed music clip", 1,
       [](Editor& e) {
         ASSERT_EQ(scene(e).music_clips()->size(), 1u);
         EXPECT_EQ(scene(e).music_clips()->front().id, "m2");
         EXPECT_TRUE(e.project().config.audio.background_audio_file_name);
       }},
      {"a detached audio clip, the lanes closed up",
       [](auto&, auto& s) {
         // The clips sit on layers 0 and 1. With "a" gone layer 0 would be empty, so "b" must come
         // down from 1 to 0.
         set_audio(s, {audio_clip_from("a", 0, 0, 500, 0), audio_clip_from("b", 0, 0, 500, 1)});
       },
       selecting([](Selection& s) { s.audio_clip = "a"; }), "Removed audio clip", 1,
       [](Editor& e) {
         ASSERT_EQ(audio(e).size(), 1u);
         EXPECT_EQ(audio(e)[0].id, "b");
         EXPECT_EQ(audio(e)[0].layer, 0u);
       }},
      {"a voice-over", [](auto&, auto& s) { s.voice_overs = {new_voice_over_take(200, 500, "vo.wav")}; },
       Selection{}, "Removed voice-over", 1, [](Editor& e) { EXPECT_TRUE(scene(e).voice_overs.empty()); }},
      {"one of two recording clips",
       {},
       selecting([](Selection& s) { s.clip = 0; }),
       "Deleted clip",
       1,
       [](Editor& e) { EXPECT_EQ(scene(e).slices.size(), 1u); }},
      {"the last recording clip stays", [](auto&, auto& s) { s.slices.resize(1); },
       selecting([](Selection& s) { s.clip = 0; }), "(none)", 0,
       [](Editor& e) { EXPECT_EQ(scene(e).slices.size(), 1u); }},
      {"a title card goes beside the last recording clip",
       [](auto&, auto& s) {
         // The card goes in at index 0, before the one recording clip, so clip 0 is now the card.
         // The case above selects the same index and is refused, because there clip 0 is the last
         // recording.
         s.slices.resize(1);
         ASSERT_TRUE(engine::insert_title_card(s, 0, "Hello", 1000));
       },
       selecting([](Selection& s) { s.clip = 0; }), "Removed the title card", 1,
       [](Editor& e) {
         ASSERT_EQ(scene(e).slices.size(), 1u);
         EXPECT_FALSE(scene(e).slices[0].cw_card);
       }},
      {"nothing selected", {}, Selection{}, "(none)", 0, [](Editor&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor& e = reset(c.scene);
    // Taken after the setup and before the command, so it is exactly the state the undo step has
    // to hold.
    const project::Project before = e.project();
    e.selection = c.selection;
    // The take's id is known only once reset has built the scene, so the table cannot name it in
    // its selection.
    if (std::string_view(c.what) == "a voice-over") e.selection.voice_over = scene(e).voice_overs[0].id;
    e.delete_selection(1);
    EXPECT_EQ(status(e), c.status);
    ASSERT_EQ(e.doc.history.undo.size(), c.steps);
    if (c.steps) {
      EXPECT_EQ(e.doc.history.undo.back(), before);
    }
    c.check(e);
  }
}

// The splits' own limits are the document's (libs/edits); here the editor
// selects the right part.
TEST_F(DeleteSplitTest, ASplitSelectsTheRightPart) {
  // The reference stays good over the second reset below, since reset returns the same editor each
  // time.
  Editor& e = reset();
  // The default music clip becomes two stored clips; the right one is selected.
  reset([](auto& p, auto&) { set_music(p, std::nullopt); });
  e.selection.music_clip = "music";
  e.playhead_ms = 700;
  e.split_at_playhead(1);
  EXPECT_EQ(status(e), "Split music");
  const auto stored = scene(e).music_clips();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[1].output_start_ms, 700);
  EXPECT_EQ(e.selection.music_clip, (*stored)[1].id);
}

TEST_F(DeleteSplitTest, SplitAtThePlayheadCutsTheRecordingOrSaysWhyNot) {
  struct Case {
    const char* what;
    double playhead;
    // Recording clips after the command, from two at the start. At 1190 the second one is cut into
    // 1000 to 1190 and 1190 to 2000, giving 3. At 1400 the playhead is inside the take, which runs
    // from 1200 to 1800, so the take is split and the recording keeps its 2.
    std::size_t slices;
    std::string status;
  } cases[] = {
      // The selected take starts at 1200: 10 ms before it the recording is cut.
      {"a selected take outside the playhead", 1190, 3, "Split"},
      {"inside the selected take", 1400, 2, "Split voice-over"},
      {"on a cut nothing is cut and no step is taken", 1000, 2,
       "Move the playhead inside a clip to split it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor& e = reset([](auto&, auto& s) { s.voice_overs = {new_voice_over_take(1200, 600, "vo.wav")}; });
    e.selection.voice_over = scene(e).voice_overs[0].id;
    e.playhead_ms = c.playhead;
    e.split_at_playhead(1);
    EXPECT_EQ(status(e), c.status);
    EXPECT_EQ(scene(e).slices.size(), c.slices);
    // The refusal is the one status that starts with "Move", so it also tells which cases must
    // leave no undo step and a project that is not dirty.
    EXPECT_EQ(e.doc.history.undo.size(), c.status.starts_with("Move") ? 0u : 1u);
    EXPECT_EQ(e.dirty, !c.status.starts_with("Move"));
  }
}

TEST_F(DeleteSplitTest, LayerMovesAndSpeedsShowTheirStatus) {
  Editor& e = reset([](auto&, auto& s) { set_audio(s, {audio_clip_from("a", 0, 0, 500)}); });
  // Layer -1 is asked for on a clip on the lowest layer. The status names layer 1, and the move
  // still takes an undo step of its own, the first of the two counted below.
  e.move_clip_to_layer("a", -1, 1);
  EXPECT_EQ(status(e), "Moved to layer 1");
  // A speed of 32 is over the limit: the status reports the 16 that was applied.
  e.set_clip_speed("a", 32, 2);
  EXPECT_EQ(status(e), "Audio clip speed 16×");
  EXPECT_EQ(e.doc.history.undo.size(), 2u);
  EXPECT_TRUE(e.dirty);
}

TEST_F(DeleteSplitTest, RemovingTheMusicTakesEveryClipInOneStep) {
  Editor& e = reset([](auto& p, auto&) {
    set_music(p,
              std::vector{music_clip("m1", 0, 600), music_clip("m2", 600, 600), music_clip("m3", 1200, 600)});
  });
  e.selection.music_clip = "m2";
  // Set beside the music clip to show that only the music's selection is dropped.
  e.selection.zoom = "z";
  const project::Project before = e.project();
  e.remove_background_audio(1);
  EXPECT_FALSE(e.project().config.audio.background_audio_file_name);
  EXPECT_FALSE(scene(e).extras.contains("cwMusicClips"));
  EXPECT_FALSE(e.selection.music_clip);
  EXPECT_EQ(e.selection.zoom, "z");
  EXPECT_FALSE(e.status);
  // A single undo must bring back the file name and all three clips together, which shows that the
  // removal was one step.
  e.undo(2);
  EXPECT_EQ(e.project(), before);
  EXPECT_EQ(scene(e).music_clips()->size(), 3u);
}

}  // namespace
}  // namespace cw::studio
