// The timeline widget in the real editor's bottom panel, driven by harness
// frames: a trim drag is one undo step of the editor with its autosave,
// clicks reach the editor's playhead, sound, selection and sidebar, and
// the title-card and audio-clip commands keep one undo step each.
#include <gtest/gtest.h>

#include <mutex>

#include "cw/engine/cards.hpp"
#include "cw/project/store.hpp"
#include "cw/testing/records.hpp"
#include "cw/ui/palette.hpp"
#include "editor_fixture.hpp"
#include "editor_screen/timeline_host.hpp"

namespace cw::studio {
namespace {

using testing::EditorTest;
using testing::slices_of;
namespace fs = std::filesystem;

class EditorTimelineTest : public EditorTest {
 protected:
  // The editor's widget as the first frame laid it out.
  void open_at_zero(const fs::path& folder) {
    e = open_editor(folder);
    frame_at(*e, 0);
    ASSERT_TRUE(e->timeline);
    widget = timeline_widget_rect({1440, 900});
    pps = e->timeline->px_per_second;
  }
  // Screen x of a time on an unscrolled axis of speed-1 clips and cards.
  [[nodiscard]] float x_at(double ms) const {
    return widget.min.x + 12 + static_cast<float>(ms / 1000) * pps;
  }
  // The x of every cut marker drawn in the frame.
  std::vector<float> cut_markers(const ui::testing::FrameRecord& f) const {
    const ui::Color badge = ui::active_palette()[ui::Role::badge];
    std::vector<float> xs;
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::CircleFilled))
      if (s->color == badge && s->radius == 11) xs.push_back(s->points[0].x);
    return xs;
  }
  std::function<void(ui::Ui&)> draw() {
    return [this](ui::Ui& root) { leave = e->update(root, window); };
  }

  std::unique_ptr<Editor> e;
  ui::Rect widget;
  float pps = 0;
};

TEST_F(EditorTimelineTest, ATrimDragIsOneUndoStepThatUndoRevertsAndTheAutosaveFollows) {
  const fs::path folder = package("trim", [](project::Project& p) {
    p.scenes.front().slices = slices_of({{0, 1000}, {1000, 2000}});
  });
  open_at_zero(folder);
  // The widget fills the panel: two seconds fitted into its width, at most 400 points each.
  EXPECT_FLOAT_EQ(pps, std::min((widget.width() - 24) / 2, 400.0f));
  EXPECT_EQ(cut_markers(frame_at(*e, 0.01)), std::vector<float>{x_at(1000)});

  // Clip 1's end handle half a second to the left, over several frames.
  const float y = widget.min.y + 90;
  harness.move_to({x_at(1000) - 3, y});
  frame(*e);
  harness.press();
  frame(*e);
  for (int i = 1; i <= 5; ++i) {
    harness.move_to({x_at(1000) - 3 - pps * 0.1f * static_cast<float>(i), y});
    frame(*e);
  }
  // Live while held: shown and unsaved, no undo step yet, no save while the button is down.
  EXPECT_EQ(e->project().scenes.front().slices[0].source_end_ms, 500);
  EXPECT_TRUE(e->dirty);
  EXPECT_TRUE(e->doc.history.undo.empty());
  frame_at(*e, 3);
  EXPECT_TRUE(e->dirty);
  harness.release();
  auto f = frame_at(*e, 3.05);
  ASSERT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_EQ(e->doc.history.undo.back().scenes.front().slices[0].source_end_ms, 1000);
  EXPECT_EQ(cut_markers(f), std::vector<float>{x_at(500)});
  EXPECT_EQ(e->selection.clip, std::optional<std::size_t>{0});

  // The autosave writes it 1.5 s after the drag's last edit.
  frame_at(*e, 5);
  EXPECT_FALSE(e->dirty);
  finish_save_writes(*e, 5);
  EXPECT_EQ(project::load_project_folder(folder)->project.scenes.front().slices[0].source_end_ms, 500);

  // Undo brings the clip back, the widget redraws it, and the autosave writes that too.
  e->undo(5.1);
  EXPECT_TRUE(e->dirty);
  EXPECT_EQ(e->project().scenes.front().slices[0].source_end_ms, 1000);
  EXPECT_EQ(cut_markers(frame_at(*e, 5.2)), std::vector<float>{x_at(1000)});
  frame_at(*e, 7);
  EXPECT_FALSE(e->dirty);
  finish_save_writes(*e, 7);
  EXPECT_EQ(project::load_project_folder(folder)->project.scenes.front().slices[0].source_end_ms, 1000);

  // A drag that changes nothing leaves no step.
  harness.drag({x_at(1000) - 3, y}, {x_at(1000) - 3, y + 4}, 3, draw());
  EXPECT_TRUE(e->doc.history.undo.empty());
}

TEST_F(EditorTimelineTest, ClicksMoveTheEditorsPlayheadAndSoundAndACardShowsGeneral) {
  const fs::path folder = package("clicks", [](project::Project& p) {
    auto& slices = p.scenes.front().slices;
    slices = slices_of({{0, 2000}});
    ASSERT_TRUE(engine::insert_card_slice(p.scenes.front(), 1, 1000));
  });
  open_at_zero(folder);
  // Three seconds fitted into the widget's width: the layout the program test relies on.
  EXPECT_FLOAT_EQ(pps, (widget.width() - 24) / 3);
  ASSERT_EQ(e->section, SidebarSection::agent);
  e->toggle_playback();
  frame(*e);
  ASSERT_TRUE(e->playing);

  // The ruler: playback stops, the playhead and the sound go there.
  harness.click({x_at(1500), widget.min.y + 10}, draw());
  EXPECT_FALSE(e->playing);
  EXPECT_NEAR(e->playhead_ms, 1500, 1000 / pps);
  {
    PreviewShared& shared = e->preview_audio->shared();
    std::lock_guard lock(shared.mutex);
    EXPECT_FALSE(shared.playing);
    EXPECT_EQ(shared.position_ms, e->playhead_ms);
    EXPECT_FALSE(shared.last_callback);
  }

  // The card: selected as the editor's clip 1, the sidebar on General.
  e->sidebar_visible = false;
  harness.click({x_at(2500), widget.min.y + 90}, draw());
  EXPECT_EQ(e->selection.clip, std::optional<std::size_t>{1});
  EXPECT_EQ(e->section, SidebarSection::general);
  EXPECT_TRUE(e->sidebar_visible);
  EXPECT_NEAR(e->playhead_ms, 2500, 1000 / pps);
}

// A take clicked on its lane while the agent's chat fills the sidebar
// brings up the take's own panel, as a clicked title card does.
TEST_F(EditorTimelineTest, AClickedVoiceOverTakeShowsItsPanelOverTheAgent) {
  const fs::path folder = package("take", [](project::Project& p) {
    p.scenes.front().slices = slices_of({{0, 3000}});
    p.scenes.front().voice_overs = {cw::testing::take("t1", 500, 1500)};
  });
  open_at_zero(folder);
  ASSERT_EQ(e->section, SidebarSection::agent);
  e->sidebar_visible = false;
  auto f = frame_at(*e, 0.1);
  // The take's box on the audio lane, by its label.
  std::optional<ui::Vec2> box;
  for (const ui::Shape* t : f.texts())
    if (t->text.starts_with("Voice-over \u00b7")) box = t->points[0] + ui::Vec2{4, 5};
  ASSERT_TRUE(box) << "no take on the lane";
  EXPECT_FALSE(f.text("Voice-over"));
  harness.click(*box, draw());
  EXPECT_EQ(e->selection.voice_over, std::optional<std::string>("t1"));
  EXPECT_EQ(e->section, SidebarSection::general);
  EXPECT_TRUE(e->sidebar_visible);
  f = frame_at(*e, harness.time() + 0.05);
  EXPECT_TRUE(f.text("Voice-over")) << "the take's panel is not in the sidebar";
}

TEST_F(EditorTimelineTest, TitleCardAndAudioClipCommandsAreOneUndoStepEach) {
  const fs::path folder = package("cards", [](project::Project& p) {
    p.scenes.front().slices = slices_of({{0, 2000}});
  });
  e = open_editor(folder);
  EditorTimelineHost host(*e, 1);

  host.add_title_card(0);
  const auto& slices = e->project().scenes.front().slices;
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_TRUE(slices[0].cw_card);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_EQ(e->playhead_ms, 1200);
  EXPECT_EQ(e->preview_audio->shared().position_ms, 1200);
  ASSERT_TRUE(e->selection.layer_item);
  EXPECT_EQ(host.selection().layer_item, e->selection.layer_item);
  EXPECT_EQ(e->status->text, "Added a title card: write its words in the sidebar");
  ASSERT_EQ(e->project().scenes.front().tracks().size(), 1u);

  // A recording clip is no card: nothing happens.
  host.delete_title_card(1);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  host.selection().clip = 0;
  host.delete_title_card(0);
  EXPECT_EQ(e->project().scenes.front().slices.size(), 1u);
  EXPECT_TRUE(e->project().scenes.front().tracks().empty());  // its title went with it
  EXPECT_EQ(e->doc.history.undo.size(), 2u);
  EXPECT_FALSE(host.selection().clip);
  EXPECT_EQ(e->status->text, "Removed the title card");
  e->undo(2);
  EXPECT_EQ(e->project().scenes.front().slices.size(), 2u);
  EXPECT_EQ(e->project().scenes.front().tracks().size(), 1u);

  // An audio clip's speed, clamped, with its status.
  project::AudioClip clip;
  clip.id = "a1";
  clip.source_end_ms = 1000;
  ASSERT_TRUE(e->project().scenes.front().set_audio_clips(std::vector{clip}));
  host.set_clip_speed("a1", 32);
  EXPECT_EQ(e->project().scenes.front().audio_clips()->front().speed, 16);
  EXPECT_EQ(e->status->text, "Audio clip speed 16\u00d7");
  EXPECT_EQ(e->doc.history.undo.size(), 2u);
}

}  // namespace
}  // namespace cw::studio
