// The clip's context menu and the value submenus, drawn as menu bodies in
// the harness and chosen by clicks on their rows.
#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "timeline/timeline.hpp"
#include "timeline_fixture.hpp"

namespace cw::studio {
namespace {

using testing::card;
using testing::clip;
using testing::TestHost;
using ui::ShapeKind;
using ui::testing::FrameRecord;
using ui::testing::Harness;

// A menu body with the host it acts on. Every query draws the body anew, so it sees what the last
// choice did to the host, and a test may swap the body to go on with another menu on the same
// host.
struct Menu {
  Harness h{ui::Vec2{800, 700}};
  TestHost host;
  std::function<void(ui::Ui&)> body;
  explicit Menu(std::vector<project::Slice> slices) : host(std::move(slices)) {}

  FrameRecord frame() { return h.frame(body); }
  // The frame is kept in "last" because the shape returned is looked up in it and checked()
  // searches it for more shapes. Use the result before the next query replaces that frame.
  const ui::Shape* row(std::string_view label) {
    last = frame();
    return last.text(label);
  }
  bool shown(std::string_view label) { return row(label) != nullptr; }
  // A disabled row is known only by its faint text colour. A missing row fails the test and counts
  // as disabled, so use shown() where a row may be absent.
  bool enabled(std::string_view label) {
    const ui::Shape* t = row(label);
    EXPECT_NE(t, nullptr) << label;
    return t != nullptr && t->color != ui::active_palette()[ui::Role::text_faint];
  }
  // A check row's mark: accent lines level with its label.
  bool checked(std::string_view label) {
    const ui::Shape* t = row(label);
    EXPECT_NE(t, nullptr) << label;
    if (t == nullptr) return false;
    const ui::Color accent = ui::active_palette()[ui::Role::accent];
    // The mark is matched by height, from 6 points above the label's top to 20 below it: for a
    // label at y 100, an accent line starting between 94 and 120. Ticks of rows further off are
    // left out that way.
    for (const ui::Shape* s : last.of_kind(ShapeKind::Line))
      if (s->color == accent && s->points[0].y > t->points[0].y - 6 && s->points[0].y < t->points[0].y + 20)
        return true;
    return false;
  }
  // Clicks the row whether or not it is enabled, so tests can also show that a disabled row does
  // nothing.
  void choose(std::string_view label) {
    const ui::Shape* t = row(label);
    ASSERT_NE(t, nullptr) << label;
    const ui::Vec2 at{t->points[0].x + 2, t->points[0].y + 6};
    h.click(at, body);
  }
  FrameRecord last;
};

// The body captures this object and reads its host, so a ClipMenu must stay where it was built: a
// copy's body would still act on the first one. The commands the menu puts out are applied to the
// host by applied_menu.
struct ClipMenu : Menu {
  explicit ClipMenu(std::vector<project::Slice> slices, std::size_t index = 0, double at_ms = 0)
      : Menu(std::move(slices)) {
    body = testing::applied_menu(host, [this, index, at_ms](ui::Ui& ui, LaneCommands& out) {
      clip_context_menu(ui, host, index, at_ms, out);
    });
  }
};

TEST(ClipMenu, DeleteNeedsTwoRecordingClips) {
  // The title card is a slice too but doesn't count as a recording clip, so the only clip can't be
  // deleted and both slices stay.
  ClipMenu one({clip(0, 5000), card(2000)});
  EXPECT_FALSE(one.enabled("Delete"));
  one.choose("Delete");
  EXPECT_EQ(one.host.scene().slices.size(), 2u);

  ClipMenu two({clip(0, 5000), clip(5000, 9000)});
  two.host.sel.clip = 0;
  EXPECT_TRUE(two.enabled("Delete"));
  two.choose("Delete");
  EXPECT_EQ(two.host.scene().slices.size(), 1u);
  EXPECT_EQ(two.host.status, "Deleted clip");
  EXPECT_EQ(two.host.undo.size(), 1u);
  EXPECT_FALSE(two.host.sel.clip);
  // One clip left: Delete is disabled again.
  EXPECT_FALSE(two.enabled("Delete"));
}

TEST(ClipMenu, DetachThenRelink) {
  ClipMenu none({clip(0, 5000)});
  EXPECT_FALSE(none.shown("Detach audio"));

  ClipMenu m({clip(0, 5000), clip(6000, 9000)});
  // Both tracks are present here, while the host above is left with its defaults and is offered no
  // detaching.
  m.host.audio = {true, true, project::AudioClipTrack::Microphone};
  m.choose("Detach audio");
  const auto clips = m.host.scene().audio_clips();
  ASSERT_TRUE(clips);
  EXPECT_EQ(clips->size(), 4u);  // two slices, two tracks
  EXPECT_EQ(m.host.status, "Audio detached: edit it on its own track");
  EXPECT_FALSE(m.shown("Detach audio"));
  m.host.sel.audio_clip = "a";
  m.choose("Relink audio to video");
  // Relinking takes the whole entry out of the scene instead of leaving an empty list behind.
  EXPECT_FALSE(m.host.scene().extras.contains("cwAudioClips"));
  EXPECT_FALSE(m.host.sel.audio_clip);
  EXPECT_EQ(m.host.undo.size(), 2u);
}

TEST(ClipMenu, MergeOnlyWithTheAdjacentNextPart) {
  // The two clips meet at source 2000, but the card stands between them; in the next case they are
  // neighbours and 1 ms of the recording is missing. Either is enough to disable the row.
  ClipMenu across({clip(0, 2000), card(1000), clip(2000, 4000)});
  EXPECT_FALSE(across.enabled("Merge with next"));
  ClipMenu gap({clip(0, 2000), clip(2001, 4000)});
  EXPECT_FALSE(gap.enabled("Merge with next"));
  ClipMenu next({clip(0, 2000), clip(2000, 4000)});
  next.choose("Merge with next");
  ASSERT_EQ(next.host.scene().slices.size(), 1u);
  EXPECT_DOUBLE_EQ(next.host.scene().slices[0].source_end_ms, 4000);
  EXPECT_EQ(next.host.status, "Merged clips");
}

TEST(ClipMenu, SplitThatChangesNothingRecordsNothing) {
  ClipMenu split({clip(0, 10000)}, 0, 5000);
  split.choose("Split here");
  EXPECT_EQ(split.host.scene().slices.size(), 2u);
  EXPECT_EQ(split.host.status, "Split");
  EXPECT_EQ(split.host.undo.size(), 1u);

  // Half a millisecond from the clip's start there is no room for a split. The row can be clicked,
  // but there is no status, no undo step and no work after an edit.
  ClipMenu edge({clip(0, 10000)}, 0, 0.5);
  edge.choose("Split here");
  EXPECT_EQ(edge.host.scene().slices.size(), 1u);
  EXPECT_EQ(edge.host.status, "");
  EXPECT_TRUE(edge.host.undo.empty());
  EXPECT_EQ(edge.host.after_edits, 0);
}

TEST(ClipMenu, ResetTrimAndCursorChecks) {
  ClipMenu m({clip(500, 2000), clip(3000, 5000)});
  m.choose("Reset trim");
  // The start goes back to 0 and the end runs up to 3000, where the next clip's source begins, not
  // over it. With nothing left to regain, the row is then disabled.
  EXPECT_DOUBLE_EQ(m.host.scene().slices[0].source_start_ms, 0);
  EXPECT_DOUBLE_EQ(m.host.scene().slices[0].source_end_ms, 3000);
  EXPECT_EQ(m.host.status, "Trim reset");
  EXPECT_FALSE(m.enabled("Reset trim"));

  const project::Project before = m.host.proj;
  m.choose("Hide cursor");
  EXPECT_TRUE(m.host.scene().slices[0].hide_cursor);
  m.choose("Hide cursor");
  // Hiding and showing again gives back an equal project, so the flag leaves no trace. The three
  // steps are the trim reset and the two toggles.
  EXPECT_EQ(m.host.proj, before);
  EXPECT_EQ(m.host.undo.size(), 3u);
}

TEST(ClipMenu, AnIndexPastTheEndDrawsNothing) {
  ClipMenu m({clip(0, 2000)}, 3);
  EXPECT_TRUE(m.frame().texts().empty());
}

TEST(ClipMenu, TitleCardRows) {
  ClipMenu m({clip(0, 2000), card(1000)}, 1);
  EXPECT_FALSE(m.shown("Split here"));
  m.choose("Delete title card");
  // The menu hands a card's removal to the host, named by its slice index; this host only notes
  // the call.
  EXPECT_EQ(m.host.calls, std::vector<std::string>{"delete_title_card 1"});
}

TEST(SpeedMenu, KeepsThePlayheadOnTheSameMomentAndPlaybackGoesOn) {
  Menu m({clip(0, 20000)});
  m.host.playhead = 10000;
  m.host.is_playing = true;
  m.body = [&](ui::Ui& ui) { clip_speed_menu(ui, 1, m.host, 0); };
  EXPECT_TRUE(m.checked("1×"));
  m.choose("2×");
  // The playhead is on source 10000. At 2× that moment comes after 5000 ms of timeline, so both
  // the host's playhead and the shared playback position must move there.
  EXPECT_DOUBLE_EQ(m.host.playhead, 5000);
  EXPECT_DOUBLE_EQ(m.host.shared.position_ms, 5000);
  EXPECT_TRUE(m.host.shared.playing);
  // The time scale is timeline time per source time, the inverse of the speed: 2× is stored as
  // 0.5.
  EXPECT_DOUBLE_EQ(m.host.scene().slices[0].time_scale, 0.5);
  EXPECT_EQ(m.host.undo.size(), 1u);
  EXPECT_EQ(m.host.status, "");

  // A 2× clip: its menu says so, and 2× again only closes.
  ClipMenu fast({clip(0, 20000, 2)});
  EXPECT_TRUE(fast.shown("Speed (2×)"));
  fast.body = [&](ui::Ui& ui) { clip_speed_menu(ui, 2, fast.host, 0); };
  EXPECT_TRUE(fast.checked("2×"));
  EXPECT_FALSE(fast.checked("1×"));
  fast.choose("2×");
  EXPECT_TRUE(fast.host.undo.empty());
  for (const char* label : {"0.5×", "0.75×", "1.2×", "1.4×", "1.6×", "1.8×", "3×", "4×", "8×"})
    EXPECT_TRUE(fast.shown(label)) << label;
}

TEST(ValueMenus, FadeToleranceVolumeStepsAndZoomLevel) {
  Menu m({clip(0, 20000)});
  m.host.proj.config.audio.background_audio_file_name = "music.mp3";
  project::MusicClip music;
  music.id = "mu1";
  music.duration_ms = 20000;
  ASSERT_TRUE(m.host.proj.scenes.front().set_music_clips(std::vector{music}));
  // The body holds this variable by reference, so a new value shows in the next frame. 999.5 is
  // half a millisecond from 1 s and is checked as 1 s; 1001 is a whole one off and checks no row.
  double fade = 999.5;
  m.body = [&](ui::Ui& ui) { music_fade_menu(ui, fade, m.host, "mu1", 0); };
  EXPECT_TRUE(m.checked("1 s"));
  fade = 1001;
  for (const char* label : {"Off", "0.5 s", "1 s", "2 s", "3 s"}) EXPECT_FALSE(m.checked(label)) << label;
  m.choose("2 s");
  EXPECT_DOUBLE_EQ((*m.host.scene().music_clips())[0].fade_in_ms, 2000);
  EXPECT_EQ(m.host.undo.size(), 1u);

  // The checked 100% of a clip's volume still records a step.
  project::AudioClip a;
  a.id = "a1";
  a.muted = true;
  ASSERT_TRUE(m.host.proj.scenes.front().set_audio_clips(std::vector{a}));
  m.body = [&](ui::Ui& ui) { audio_clip_volume_menu(ui, 1, m.host, "a1"); };
  EXPECT_TRUE(m.checked("100%"));
  m.choose("100%");
  EXPECT_EQ(m.host.undo.size(), 2u);
  // Changing the volume leaves the clip muted, unlike the background volume below, which also
  // unmutes.
  m.choose("50%");
  EXPECT_DOUBLE_EQ((*m.host.scene().audio_clips())[0].volume, 0.5);
  EXPECT_TRUE((*m.host.scene().audio_clips())[0].muted);

  // Background volume unmutes and reloads the preview's sound.
  m.host.proj.config.audio.mute_background_audio = true;
  m.body = [&](ui::Ui& ui) { music_volume_menu(ui, 0.05, m.host); };
  m.choose("30%");
  EXPECT_DOUBLE_EQ(m.host.proj.config.audio.background_audio_volume, 0.3);
  EXPECT_FALSE(m.host.proj.config.audio.mute_background_audio);
  EXPECT_EQ(m.host.calls, std::vector<std::string>{"reload_preview_audio"});

  // The checked zoom level records nothing; another does.
  project::Zoom z;
  z.zoom = 2;
  m.host.proj.scenes.front().zooms = {z};
  // The undo list already holds the steps of the parts above, so the zoom checks count from here.
  const std::size_t steps = m.host.undo.size();
  m.body = [&](ui::Ui& ui) { zoom_level_menu(ui, 2, m.host, 0); };
  m.choose("2×");
  EXPECT_EQ(m.host.undo.size(), steps);
  m.choose("2.5×");
  EXPECT_DOUBLE_EQ(m.host.scene().zooms[0].zoom, 2.5);
  EXPECT_EQ(m.host.undo.size(), steps + 1);
}

TEST(ValueMenus, AnUnreadableListIsNeverWrittenOverButRelinkReplacesIt) {
  ClipMenu m({clip(0, 5000)});
  m.host.audio = {true, false, project::AudioClipTrack::Microphone};
  // A string stands where the list of audio clips belongs. The volume menu must then leave the
  // project as it is, record no step and name the entry in the status.
  m.host.proj.scenes.front().extras.insert("cwAudioClips", json::Value("not a list"));
  const project::Project stored = m.host.proj;
  m.body = [&](ui::Ui& ui) { audio_clip_volume_menu(ui, 1, m.host, "a1"); };
  m.choose("50%");
  EXPECT_EQ(m.host.proj, stored);
  EXPECT_TRUE(m.host.undo.empty());
  EXPECT_NE(m.host.status.find("cwAudioClips"), std::string::npos) << m.host.status;

  m.body = testing::applied_menu(
      m.host, [&](ui::Ui& ui, LaneCommands& out) { clip_context_menu(ui, m.host, 0, 0, out); });
  m.choose("Relink audio to video");
  EXPECT_FALSE(m.host.scene().extras.contains("cwAudioClips"));
  ASSERT_EQ(m.host.undo.size(), 1u);
  // Relinking needs no reading of the old value, so it works here too. The undo step holds the
  // project with that value, so undoing can bring it back.
  EXPECT_EQ(m.host.undo[0], stored);
}

}  // namespace
}  // namespace cw::studio
