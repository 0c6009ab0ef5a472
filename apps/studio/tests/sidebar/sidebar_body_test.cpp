// The sidebar's body in the harness over an editor on a real package: the
// inspector blocks above the section, the edit patterns, the inspectors,
// cut transitions, audio clip rows, the chapters section and the framed
// text field's body. Texts are clicked where they are painted.
#include <gtest/gtest.h>

#include <cmath>

#include "cw/testing/records.hpp"
#include "cw/ui/palette.hpp"
#include "look_fixture.hpp"
#include "sidebar/chapters.hpp"
#include "sidebar/framed_text_field.hpp"
#include "sidebar/inspector.hpp"
#include "sidebar/sidebar_body.hpp"
#include "sidebar/transitions.hpp"

namespace cw::studio {
namespace {

using testing::slices_of;
using ui::Role;
using ui::Vec2;
using ui::testing::FrameRecord;

// Looks the colour up at each call, so an expected colour comes from the palette that is active at
// the moment of the check.
ui::Color pal(Role r) {
  return ui::active_palette()[r];
}

// What the fixture's package holds: a 1 s title card, then the recording
// cut at 1 s; a zoom, a blur mask of one area, two audio clips, a
// microphone voice-over take and chapters.
void fill_project(project::Project& p) {
  // The order of the slices decides the numbers used below. The card goes in front, so slice 0 is
  // the card, slice 1 is source 0 to 1000 ms and slice 2 is source 1000 to 2000 ms. Timeline times
  // are source times plus the card's 1000 ms: the zoom at source 200 to 700 ms lies at 1200 to
  // 1700 ms.
  project::Scene& scene = p.scenes.front();
  scene.slices = slices_of({{0, 1000}, {1000, 2000}});
  project::Slice card;
  card.id = "card";
  card.cw_card = project::Card{1000, std::nullopt};
  scene.slices.insert(scene.slices.begin(), card);
  project::Zoom zoom;
  zoom.id = "z1";
  zoom.zoom = 2;
  zoom.type = "follow-click-groups";
  zoom.source_start_ms = 200;
  zoom.source_end_ms = 700;
  scene.zooms = {zoom};
  project::Mask mask;
  mask.id = "m1";
  mask.type = "sensitive-data";
  mask.source_end_ms = 1000;
  mask.bounds = {{10, 10, 100, 50}};
  scene.masks = {mask};
  // A failed ASSERT returns from this function only, which is why SetUp asks for fatal failures
  // before going on. Clip a1 plays 1300 ms of sound at speed 1.3, so it takes 1000 ms of the
  // timeline, from 250 to 1250 ms. Clip a2 runs from 250 to 1550 ms one layer further down.
  ASSERT_TRUE(scene.set_audio_clips(
      std::vector{cw::testing::audio_clip_from("a1", 250, 0, 1300, 0, 1.3),
                  cw::testing::audio_clip("a2", 250, 1300, 1, project::AudioClipTrack::SystemAudio)}));
  project::VoiceOver take;
  take.id = "v1";
  take.file_name = "v1.wav";
  take.source_start_ms = 100;
  take.voiceover_duration_ms = 500;
  take.source = json::Value(json::Object{{"type", json::Value("microphone")}});
  scene.voice_overs = {take};
  ASSERT_TRUE(
      scene.set_chapters({{"c1", "Intro", 100, std::nullopt, {}}, {"c2", "Demo", 1500, std::nullopt, {}}}));
}

// Opens the filled project and replaces the body that draw() paints. With the general section
// chosen, the panel is one marker text, so positions above it belong to the inspector blocks. A
// test that sets another section gets that section's own panel.
class SidebarTest : public testing::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with(fill_project, "sidebar");
    if (HasFatalFailure()) return;
    e->section = SidebarSection::general;
    section = [this](ui::Ui& u) {
      // Measured inside a frame, because the row height is asked of the Ui. The value is there for
      // a test only after its first draw.
      row13 = u.text_row_height(13);
      // A marker in place of the section's panel shows where the section starts.
      SidebarSectionRow row = sidebar_section(e->section);
      // Changes the local row, and only for general: the chapters tests need the real panel and
      // its texts.
      if (row.id == SidebarSection::general)
        row.draw = [](Editor&, ui::Ui& marked) { marked.label("SECTION", 14, pal(Role::text)); };
      sidebar_body(*e, row, u);
    };
  }

  // Separator lines: 1-point lines in the border colour.
  static std::vector<float> separators(const FrameRecord& f) {
    // Equal y at both ends keeps horizontal lines only, so the strokes of icons and check marks in
    // the same colour are left out unless they are level. The result holds one y per separator, in
    // painting order.
    std::vector<float> ys;
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::Line))
      if (s->color == pal(Role::border) && s->points[0].y == s->points[1].y) ys.push_back(s->points[0].y);
    return ys;
  }
  // The painted texts from the hidden chapters' line on, without spaces
  // (a wrapped hint paints one text per line).
  static std::string painted_words(const FrameRecord& f) {
    // Once a text starting with "1 more" is found, `out` is no longer empty and all later texts
    // are added too. A caller therefore compares the start of the result, not the whole. Dropping
    // the spaces makes the comparison independent of where the hint wraps.
    std::string out;
    for (const ui::Shape* t : f.texts())
      if (!out.empty() || t->text.starts_with("1 more")) out += t->text;
    std::erase_if(out, [](char c) { return c == ' ' || c == '\n'; });
    return out;
  }
  // Read-only view of the first scene for checks. Tests that set up a state write through
  // e->project() instead, which adds no undo step.
  const project::Scene& scene() { return e->project().scenes.front(); }

  float row13 = 0;
};

// Draws the body once for each kind of selection and compares heights: the block's text, then one
// separator, then the marker. With nothing selected there is no separator at all.
TEST_F(SidebarTest, EachBlockEndsInASeparatorAboveTheSection) {
  struct Case {
    const char* name;
    Selection selection;
    const char* shows;  // a text of the block, or none
    bool found = true;  // the item is in the project
  };
  // Clip numbers count the card, so 2 is the second piece of the recording. Clip 9 is past the
  // three slices: it shows no text but still counts as found, since its selection stays. The
  // unknown layer item loses its selection, yet the separator is painted in that same frame.
  const std::vector<Case> cases = {
      {"nothing", {}, nullptr},
      {"zoom", {.zoom = "z1"}, "Zoom"},
      {"mask", {.mask = "m1"}, "Mask"},
      {"layer item not in the project", {.layer_item = "t1"}, nullptr, false},
      {"title card", {.clip = 0}, "Title card"},
      {"later clip", {.clip = 2}, "Transition into this clip"},
      {"clip past the slices", {.clip = 9}, nullptr},
      {"audio clip", {.audio_clip = "a1"}, "Audio clip"},
      {"voice-over take", {.voice_over = "v1"}, "Voice-over"},
  };
  for (const Case& c : cases) {
    e->selection = c.selection;
    const FrameRecord f = draw();
    const ui::Shape* marker = f.text("SECTION");
    ASSERT_TRUE(marker) << c.name;
    const std::vector<float> lines = separators(f);
    if (c.selection == Selection{}) {
      EXPECT_TRUE(lines.empty()) << c.name;
      EXPECT_NEAR(marker->points[0].y, 8, 1) << "8 points above the section";
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_LT(lines[0], marker->points[0].y) << c.name;
    if (c.shows) {
      const ui::Shape* t = f.text(c.shows);
      ASSERT_TRUE(t) << c.name;
      EXPECT_LT(t->points[0].y, lines[0]) << c.name;
    }
    EXPECT_EQ(e->selection, c.found ? c.selection : Selection{})
        << c.name << ": found items keep their selection, missing ones lose it";
  }

  // Agent: nothing of the body, even with a zoom selected.
  e->section = SidebarSection::agent;
  // The zoom is in the project and would show its inspector in another section, so an empty frame
  // proves that the agent section leaves out the blocks as well as the panel.
  e->selection = {.zoom = "z1"};
  EXPECT_TRUE(draw().texts().empty());
}

TEST_F(SidebarTest, AZoomRemovedByUndoClearsItsSelectionNextFrame) {
  // The step before the zoom was added.
  project::Project without = e->project();
  // The undo step is made by hand from a copy without zooms. Undoing it removes the zoom while the
  // selection still names z1, and the next draw has to notice that.
  without.scenes.front().zooms.clear();
  e->push_undo(std::move(without));
  e->selection.zoom = "z1";
  draw();
  e->undo(harness.time());
  FrameRecord f = draw();
  EXPECT_FALSE(e->selection.zoom);
  EXPECT_EQ(separators(f).size(), 1u) << "the gap and the separator stay for that frame";
  f = draw();
  EXPECT_TRUE(separators(f).empty());
}

// Entries of the undo list hold the project as it was before each edit, oldest first. The checks
// therefore look for the old value in the newest entry and the new value in the scene.
TEST_F(SidebarTest, SettingEditsAreOneStepAndSlidersOneStepPerGesture) {
  e->selection.zoom = "z1";
  click_text("Disabled");
  EXPECT_TRUE(scene().zooms[0].is_disabled);
  ASSERT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_FALSE(e->doc.history.undo[0].scenes[0].zooms[0].is_disabled);

  // The playhead beyond the end stays: a slider edit does not clamp it.
  e->playhead_ms = 1e9;
  // Drops the step of the "Disabled" click so that the slider's steps are counted from zero.
  e->doc.history.undo.clear();
  FrameRecord f = draw();
  Rail level = rail_below(f, "Level");
  // The rail runs from 1 to 4, so a place is worth 1 + 3 × fraction: one third is 2, the present
  // zoom, and two thirds is 3. Starting on the present value means that the press alone moves
  // nothing.
  harness.drag(level.at(1.0 / 3), level.at(2.0 / 3), 5, body);
  draw();
  EXPECT_NEAR(scene().zooms[0].zoom, 3, 0.05);
  ASSERT_EQ(e->doc.history.undo.size(), 1u) << "one step for the whole drag";
  EXPECT_EQ(e->doc.history.undo[0].scenes[0].zooms[0].zoom, 2);
  EXPECT_EQ(e->playhead_ms, 1e9);

  harness.click(level.at(0), body);
  draw();
  EXPECT_NEAR(scene().zooms[0].zoom, 1, 0.05);
  ASSERT_EQ(e->doc.history.undo.size(), 2u) << "a click on the track is one step";
  EXPECT_NEAR(e->doc.history.undo[1].scenes[0].zooms[0].zoom, 3, 0.05);

  // "Reset" of a slider row: the blur mask's amount.
  e->selection = {.mask = "m1"};
  f = draw();
  Rail blur = rail_below(f, "Blur amount");
  // The click moves the blur well away from 32, the value that "Reset" writes. Without it, the
  // reset would have nothing to change and its own undo step could not be told apart.
  harness.click(blur.at(0.9), body);
  draw();
  ASSERT_EQ(e->doc.history.undo.size(), 3u);
  click_text("Reset");
  EXPECT_EQ(scene().masks[0].blur, 32);
  ASSERT_EQ(e->doc.history.undo.size(), 4u);
  EXPECT_GT(e->doc.history.undo[3].scenes[0].masks[0].blur, 80);
}

TEST_F(SidebarTest, DrawingWritesNothing) {
  // Half a second is below the slider's lowest length of 1 s. A slider that wrote its clamped
  // value back while drawing would change the project here without any input.
  e->project().scenes.front().slices[0].cw_card->duration_ms = 500;
  e->selection.clip = 0;
  const project::Project before = e->project();
  for (int i = 0; i < 3; ++i) draw();
  EXPECT_EQ(e->project(), before);
  EXPECT_TRUE(e->doc.history.undo.empty());
  EXPECT_TRUE(draw().text("1.00 s")) << "the slider shows its floor, the card keeps 0.5 s";
}

TEST_F(SidebarTest, ZoomAndMaskRows) {
  // The order matters: the last case leaves three areas in the project, and the "Remove last"
  // click after the loop must bring them down to two. "Remove last" is offered only from two areas
  // up.
  const std::vector<std::pair<std::vector<project::Rect>, std::string>> areas = {
      {{{0, 0, 1, 1}}, "1 area"}, {{}, "0 areas"}, {{{0, 0, 1, 1}, {1, 1, 1, 1}, {2, 2, 1, 1}}, "3 areas"}};
  e->selection.mask = "m1";
  for (const auto& [bounds, label] : areas) {
    e->project().scenes.front().masks[0].bounds = bounds;
    const FrameRecord f = draw();
    EXPECT_TRUE(f.text(label)) << label;
    EXPECT_EQ(f.text("Remove last") != nullptr, bounds.size() > 1) << label;
  }
  click_text("Remove last");
  EXPECT_EQ(scene().masks[0].bounds.size(), 2u);
  e->project().scenes.front().masks[0].bounds.clear();
  click_text("Add area");
  // A new area is centred and sized by the recording at the playhead, rounded to whole pixels. For
  // a 1000 × 500 recording it would be x 350, y 200, 300 wide and 100 high.
  const auto [w, h] = session::recording_size_at(*e->session, e->playhead_ms);
  ASSERT_EQ(scene().masks[0].bounds.size(), 1u);
  EXPECT_EQ(scene().masks[0].bounds[0], (project::Rect{std::round(0.35 * w), std::round(0.4 * h),
                                                       std::round(0.3 * w), std::round(0.2 * h)}));
  click_text("Highlight");
  EXPECT_EQ(scene().masks[0].type, "highlight");
  EXPECT_TRUE(draw().text("Dim surroundings"));

  // The zoom: times, the timeline place, and the switch to Manual.
  e->selection = {.zoom = "z1"};
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Source 00:00.20 \u2013 00:00.70 (0.50s)"));
  EXPECT_TRUE(f.text("Timeline 00:01.20 \u2013 00:01.70")) << "after the 1 s card";
  EXPECT_TRUE(f.text("200 ms"));
  EXPECT_FALSE(f.text("Target X"));
  f = click_text("Manual");
  EXPECT_EQ(scene().zooms[0].type, "manual");
  // The first switch to Manual sets the target to the middle of the picture. Going back to Auto
  // changes the type but keeps the point, as the check after the "Auto" click shows.
  EXPECT_EQ(scene().zooms[0].manual_target_point, (project::Point{0.5, 0.5}));
  EXPECT_TRUE(f.text("Target X"));
  EXPECT_TRUE(f.text("Target Y"));
  // Counted here rather than cleared, since the clicks on the mask and the zoom have already added
  // steps.
  const std::size_t steps = e->doc.history.undo.size();
  click_text("Manual");
  EXPECT_EQ(e->doc.history.undo.size(), steps) << "the shown option is no choice";
  click_text("Auto");
  EXPECT_EQ(scene().zooms[0].type, "follow-click-groups");
  EXPECT_EQ(scene().zooms[0].manual_target_point, (project::Point{0.5, 0.5}));

  // A zoom whose end lies in the cut between the two clips.
  e->project().scenes.front().slices[1].source_end_ms = 600;
  e->after_edit(0);
  EXPECT_TRUE(draw().text("Partly inside a cut region"));
}

// A card's length moves everything after it on the timeline, so it is held back during the drag
// and written at release. This test steps through the gesture by hand, because it has to look at
// the project between the moves.
TEST_F(SidebarTest, TitleCardLengthCommitsOnceAtDragStop) {
  project::Project& p = e->project();
  p.scenes.front().slices[0].cw_card->duration_ms = 3000;
  p.scenes.front().zooms[0].source_start_ms = 1200;  // on the second clip
  p.scenes.front().zooms[0].source_end_ms = 1500;
  e->after_edit(0);
  e->doc.history.undo.clear();
  e->selection.clip = 0;
  // This is the start of the third segment, the piece of recording that now holds the zoom, not
  // the zoom's own start. It goes from 3000 + 1000 = 4000 ms to 7000 + 1000 = 8000 ms, the 4000 ms
  // checked at the end.
  const double zoom_timeline_before = e->session->segments()[2].timeline_start_ms;
  FrameRecord f = draw();
  Rail length = rail_below(f, "Length");
  // The rail runs from 1 to 10 s, so two ninths is the present 3 s and the press changes nothing
  // by itself.
  harness.move_to(length.at(2.0 / 9));
  harness.frame(body);
  harness.press();
  harness.frame(body);
  for (int i = 1; i <= 5; ++i) {
    // Five equal moves from 2/9 to 6/9: the first reaches 2.8/9, which is 3.8 s, and the last 6/9,
    // which is 7 s.
    harness.move_to(length.at((2.0 + 4.0 * i / 5) / 9));
    harness.frame(body);
    EXPECT_EQ(scene().slices[0].cw_card->duration_ms, 3000) << "nothing written while dragging";
  }
  harness.release();
  harness.frame(body);
  draw();
  EXPECT_NEAR(scene().slices[0].cw_card->duration_ms, 7000, 60);
  ASSERT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_EQ(e->doc.history.undo[0].scenes[0].slices[0].cw_card->duration_ms, 3000);
  EXPECT_NEAR(e->session->segments()[2].timeline_start_ms - zoom_timeline_before, 4000, 60);
}

TEST_F(SidebarTest, TitleCardFills) {
  e->selection.clip = 0;
  const ui::Color shown = pal(Role::surface_hover);
  // Finds the chosen option by its fill: the first label whose text starts inside a rectangle of
  // the hover colour. Labels that aren't painted are skipped, and an empty result means that no
  // option shows chosen.
  auto shown_fill = [&](const FrameRecord& f) -> std::string {
    for (const char* label : {"Night", "Black", "White", "Wallpaper"}) {
      const ui::Shape* t = f.text(label);
      if (!t) continue;
      for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled))
        if (s->color == shown && s->points[0].x <= t->points[0].x && s->points[1].x >= t->points[0].x &&
            s->points[0].y <= t->points[0].y && s->points[1].y >= t->points[0].y)
          return label;
    }
    return "";
  };
  // Colours are compared as written, capitals included: "#FFFFFF" isn't the White option's
  // "#ffffff" and falls to Night like any other unlisted colour. A card without a background shows
  // Wallpaper.
  const std::vector<std::pair<std::optional<std::string>, std::string>> table = {
      {std::nullopt, "Wallpaper"}, {"#000000", "Black"}, {"#ffffff", "White"},
      {"#0f1220", "Night"},        {"#FFFFFF", "Night"}, {"#123456", "Night"}};
  for (const auto& [bg, label] : table) {
    e->project().scenes.front().slices[0].cw_card->background = bg;
    EXPECT_EQ(shown_fill(draw()), label) << bg.value_or("none");
  }
  // #123456 shows Night: a click on it is no choice; White writes #ffffff.
  click_text("Night");
  EXPECT_TRUE(e->doc.history.undo.empty());
  click_text("White");
  EXPECT_EQ(scene().slices[0].cw_card->background, "#ffffff");
  FrameRecord f = click_text("Use behind the whole video");
  EXPECT_EQ(e->project().config.styles.background.type, "color");
  EXPECT_EQ(e->project().config.styles.background.color, "#ffffff");
  EXPECT_EQ(e->status->text, "The video's background now matches the title card");
  // One step for White and one for the video's background. The click on Night before them added
  // none.
  EXPECT_EQ(e->doc.history.undo.size(), 2u);
  EXPECT_TRUE(f.text("The video uses this fill behind the recording too."));
  EXPECT_FALSE(f.text("Use behind the whole video"));
}

TEST_F(SidebarTest, AFailingCardLengthChangesNothingAndSaysWhy) {
  project::Project& p = e->project();
  // A cwTracks value that isn't a list makes the length edit fail. It goes in before the copy is
  // taken, so the comparison shows that the failed edit left the rest of the project as it was,
  // too.
  p.scenes.front().extras.insert("cwTracks", json::Value("not a list"));
  e->doc.history.undo.clear();
  const project::Project before = p;
  e->selection.clip = 0;
  const FrameRecord f = draw();
  harness.click(rail_below(f, "Length").at(0.5), body);
  draw();
  EXPECT_EQ(e->project(), before);
  EXPECT_TRUE(e->doc.history.undo.empty());
  ASSERT_TRUE(e->status);
  EXPECT_TRUE(e->status->text.starts_with("the scene's cwTracks cannot be read: ")) << e->status->text;
}

TEST_F(SidebarTest, TransitionChoicesAndMenu) {
  auto labels = [](std::size_t i) {
    std::vector<std::string> out;
    // "-" stands for a choice without a kind, the one that removes the transition. The first clip
    // has no clip before it and gets its own shorter list.
    for (const TransitionChoice& c : cut_transition_kinds(i))
      out.push_back(c.label + "=" + c.kind.value_or("-"));
    return out;
  };
  EXPECT_EQ(labels(0), (std::vector<std::string>{"None=-", "From black=fade-black"}));
  EXPECT_EQ(labels(3), (std::vector<std::string>{"Cut=-", "Crossfade=crossfade", "Dip to black=fade-black",
                                                 "Blur=blur"}));

  auto menu_frame = [&](std::size_t index, std::optional<project::Transition> current) {
    // The index and transition are captured by value, because the returned function is called
    // after menu_frame has ended. The transition is thus fixed when the function is made and
    // doesn't follow later edits.
    return [this, index, current](ui::Ui& root) { transition_kind_menu(index, current, *e, root); };
  };
  auto checked = [&](const FrameRecord& f) {
    std::vector<std::string> out;
    // Holds the labels of both lists, so one helper serves the first clip and the later ones.
    for (const char* label : {"Cut", "Crossfade", "Dip to black", "Blur", "None", "From black"}) {
      const ui::Shape* t = f.text(label);
      if (!t) continue;
      for (const ui::Shape* s : f.of_kind(ui::ShapeKind::Line))
        if (s->color == pal(Role::accent) && std::abs(s->points[0].y - t->points[0].y) < 20) {
          out.push_back(label);
          break;
        }
    }
    return out;
  };
  EXPECT_EQ(checked(harness.frame(menu_frame(1, std::nullopt))), std::vector<std::string>{"Cut"});
  EXPECT_EQ(checked(harness.frame(menu_frame(1, project::Transition{"blur", 500}))),
            std::vector<std::string>{"Blur"});
  EXPECT_TRUE(checked(harness.frame(menu_frame(0, project::Transition{"blur", 500}))).empty())
      << "blur is no choice of the first clip";
  // A stored kind "none" isn't the same as no transition: it matches no choice, so not even "Cut"
  // is checked.
  EXPECT_TRUE(checked(harness.frame(menu_frame(1, project::Transition{"none", 500}))).empty());

  // Each click one step at 500 ms, also the kind already set.
  e->project().scenes.front().slices[1].cw_transition = project::Transition{"crossfade", 600};
  for (const char* label : {"Crossfade", "Blur", "Cut"}) {
    // Made anew on each pass so that the menu gets the transition set by the click before. The
    // steps hold crossfade at 600 ms, crossfade at 500 ms and blur at 500 ms, and the slice ends
    // with none.
    const auto draw_menu = menu_frame(1, scene().slices[1].cw_transition);
    const FrameRecord f = harness.frame(draw_menu);
    const ui::Shape* t = f.text(label);
    ASSERT_TRUE(t) << label;
    harness.click({t->points[0].x + 2, t->points[0].y + 6}, draw_menu);
  }
  EXPECT_EQ(e->doc.history.undo.size(), 3u);
  EXPECT_FALSE(scene().slices[1].cw_transition);
  EXPECT_EQ(e->doc.history.undo[1].scenes[0].slices[1].cw_transition,
            (project::Transition{"crossfade", 500}));
  EXPECT_EQ(e->doc.history.undo[2].scenes[0].slices[1].cw_transition, (project::Transition{"blur", 500}));

  // A menu left open on a slice that went: its click is ignored.
  const auto stale = menu_frame(7, std::nullopt);
  const FrameRecord f = harness.frame(stale);
  const ui::Shape* t = f.text("Crossfade");
  ASSERT_TRUE(t);
  harness.click({t->points[0].x + 2, t->points[0].y + 6}, stale);
  EXPECT_EQ(e->doc.history.undo.size(), 3u);

  // The inspector: Duration shows only with a transition, from the next frame.
  e->selection.clip = 2;
  EXPECT_FALSE(draw().text("Duration"));
  FrameRecord g = click_text("Dip to black");
  EXPECT_EQ(scene().slices[2].cw_transition, (project::Transition{"fade-black", 500}));
  EXPECT_TRUE(g.text("Duration"));
  e->selection.clip = 0;
  EXPECT_TRUE(draw().text("Fade in"));
}

TEST_F(SidebarTest, AudioClipInspector) {
  // Clip a1 has no boost of its own yet, so it takes the project's. 30 dB is over the limit of 24
  // dB, which lies above the highest chip, +18 dB.
  e->project().config.audio.cw_microphone_boost_db = 30;
  e->selection.audio_clip = "a1";
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Microphone \u00b7 0:00.25 \u2013 0:01.25 on the timeline"));
  EXPECT_EQ(audio_clip_boost_db(scene().audio_clips()->at(0), e->project().config.audio), 24)
      << "the project's 30 dB clamped";
  // No step of the boost is 24 dB: no chip shows chosen.
  for (const char* chip : {"Off", "+6 dB", "+12 dB", "+18 dB"}) {
    ASSERT_TRUE(f.text(chip)) << chip;
    EXPECT_EQ(f.text(chip)->color, pal(Role::text_muted)) << chip;
  }
  EXPECT_TRUE(f.text("Layer 1"));
  // 1.3 is no chip: 1× shows selected.
  ASSERT_TRUE(f.text("1\u00d7") && f.text("2\u00d7"));
  EXPECT_EQ(f.text("1\u00d7")->color, pal(Role::text));
  EXPECT_EQ(f.text("2\u00d7")->color, pal(Role::text_muted));

  // "Move up" on layer 0 does nothing.
  click_text("Move up");
  EXPECT_EQ(scene().audio_clips()->at(0).layer, 0u);
  EXPECT_TRUE(e->doc.history.undo.empty());

  // The clip gets its own boost, which from then on counts in place of the project's value.
  click_text("+6 dB");
  EXPECT_EQ(scene().audio_clips()->at(0).cw_boost_db, 6);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);

  click_text("2\u00d7");
  EXPECT_EQ(scene().audio_clips()->at(0).speed, 2);

  // The split refusal with the playhead outside the clip.
  e->playhead_ms = 1900;
  click_text("Split to new layer");
  EXPECT_EQ(e->status->text, "Too close to the clip edge to split");

  e->selection.audio_clip = "a2";
  f = draw();
  EXPECT_EQ(f.text("Off")->color, pal(Role::text)) << "system audio takes no microphone boost";
  EXPECT_TRUE(f.text("Layer 2"));
  EXPECT_TRUE(f.text("System audio \u00b7 0:00.25 \u2013 0:01.55 on the timeline"));
}

TEST(SidebarTexts, TimesRoundToHundredthsBeforeSplittingMinutes) {
  // 119997 ms is 119.997 s and rounds to 120.00 s, giving 2:00.00. Splitting off the minutes first
  // would give 1:60.00. Negative and NaN times show as zero.
  const std::vector<std::tuple<double, std::string, std::string>> cases = {
      {65250, "01:05.25", "1:05.25"}, {119997, "02:00.00", "2:00.00"}, {59999, "01:00.00", "1:00.00"},
      {-5, "00:00.00", "0:00.00"},    {NAN, "00:00.00", "0:00.00"},    {725000, "12:05.00", "12:05.00"},
  };
  for (const auto& [ms, zoom, clip] : cases) {
    EXPECT_EQ(zoom_time_text(ms), zoom) << ms;
    EXPECT_EQ(clip_time_text(ms), clip) << ms;
  }
  // Chapter times drop the fraction instead of rounding: 303999 ms shows 5:03. The second number
  // is the timeline's end, and from one hour up it adds the hours to the times of early chapters
  // as well.
  const std::vector<std::tuple<double, double, std::string>> chapters = {{303'000, 600'000, "05:03"},
                                                                         {3'903'000, 4'000'000, "1:05:03"},
                                                                         {303'999, 3'600'000, "0:05:03"},
                                                                         {-10, 1000, "00:00"}};
  for (const auto& [t, end, text] : chapters) EXPECT_EQ(chapter_time_text(t, end), text) << t;
  project::AudioConfig audio;
  // An infinite boost counts as none and isn't clamped to the 24 dB limit.
  audio.cw_microphone_boost_db = INFINITY;
  EXPECT_EQ(audio_clip_boost_db(cw::testing::audio_clip("x", 250, 1300), audio), 0);
}

TEST_F(SidebarTest, ChaptersSection) {
  e->section = SidebarSection::chapters;
  FrameRecord f = draw();
  ASSERT_TRUE(f.text("00:01")) << "Intro after the 1 s card";
  ASSERT_TRUE(f.text("00:02"));
  // Taken before any click, from the same engine functions that lay the chapters on the timeline,
  // so the clipboard is compared with a text that doesn't come from the sidebar.
  const std::string expected_text =
      engine::chapters_text(engine::chapters_on_timeline(scene(), e->session->segments()),
                            e->session->segments().back().timeline_end_ms)
          .text;

  // Copy: exactly the box's text, and the status.
  FrameRecord copied;
  {
    const ui::Shape* b = f.text("Copy YouTube chapters");
    ASSERT_TRUE(b);
    copied = harness.click({b->points[0].x + 3, b->points[0].y + 5}, body);
  }
  ASSERT_EQ(copied.output.copied.size(), 1u);
  EXPECT_EQ(copied.output.copied[0], expected_text);
  EXPECT_EQ(e->status->text, "Copied the chapters for YouTube");

  // A time click while playing stops and seeks.
  e->toggle_playback();
  ASSERT_TRUE(e->playing);
  click_text("00:02");
  EXPECT_FALSE(e->playing);
  EXPECT_EQ(e->selection.chapter, "c2");
  // The seek goes to the chapter's exact place, source 1500 ms plus the 1000 ms card, not to the
  // whole second shown in its label.
  EXPECT_NEAR(e->playhead_ms, 2500, 1);

  // Typing a title letter by letter, then a click elsewhere: one step.
  f = draw();
  const ui::Shape* intro = f.text("Intro");
  ASSERT_TRUE(intro);
  harness.click({intro->points[0].x + 40, intro->points[0].y + 5}, body);
  EXPECT_EQ(e->selection.chapter, "c1") << "focusing a title selects its chapter";
  // The click puts the caret somewhere in the title. End moves it behind the last letter, so that
  // " one" is appended.
  harness.key(ui::Key::End, true);
  draw();
  harness.key(ui::Key::End, false);
  for (char32_t c : std::u32string(U" one")) {
    // One letter per frame, so that a step pushed for every changed frame would show up in the
    // undo list.
    harness.type(std::u32string(1, c));
    draw();
  }
  EXPECT_EQ(scene().chapters()[0].title, "Intro one");
  EXPECT_TRUE(e->doc.history.undo.empty()) << "no step while typing";
  // A click away from the field ends the typing. Only then is the step added, holding the title
  // from before the first letter.
  harness.click({410, 1700}, body);
  draw();
  ASSERT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_EQ(e->doc.history.undo[0].scenes[0].chapters()[0].title, "Intro");

  // Adding at the playhead, and removing the selected chapter.
  e->playhead_ms = 2900;
  click_text("Add chapter at playhead");
  ASSERT_EQ(scene().chapters().size(), 3u);
  e->selection.chapter = "c2";
  f = draw();
  const ui::Shape* demo = f.text("Demo");
  ASSERT_TRUE(demo);
  // The remove control has no text to look for, so it is clicked by its place at the right of
  // Demo's row. Demo is selected beforehand to show that removing a chapter clears its selection.
  harness.click({412, demo->points[0].y + 6}, body);
  draw();
  EXPECT_EQ(scene().chapters().size(), 2u);
  EXPECT_FALSE(e->selection.chapter);
  ASSERT_TRUE(e->project().scenes.front().set_chapters({{"c1", "Intro", 100, std::nullopt, {}}}));

  // Hidden chapters: one inside a cut.
  std::vector<project::Chapter> chapters = scene().chapters();
  // The slices cover the source up to 2000 ms, so a chapter at 5000 ms has no place on the
  // timeline.
  chapters.push_back({"c3", "Cut away", 5000, std::nullopt, {}});
  ASSERT_TRUE(e->project().scenes.front().set_chapters(chapters));
  EXPECT_TRUE(
      painted_words(draw()).starts_with("1morechapterisinsideacutandleftoutuntilthatpartisrestored."));
}

TEST_F(SidebarTest, ChaptersBoxRowsAndProjectTextsDrawnAsIs) {
  e->section = SidebarSection::chapters;
  // Measures from the heading to the copy button. The parts around the box are the same at any
  // count, so a difference between two results is the change in the box's rows.
  auto box_height = [&](std::size_t n) {
    std::vector<project::Chapter> chapters;
    for (std::size_t i = 0; i < n; ++i)
      chapters.push_back(
          {"c" + std::to_string(i), "{} %s chapter", 10.0 * static_cast<double>(i), std::nullopt, {}});
    EXPECT_TRUE(e->project().scenes.front().set_chapters(chapters));
    const FrameRecord f = draw();
    EXPECT_TRUE(f.text("{} %s chapter")) << "drawn unformatted";
    const ui::Shape* heading = f.text("YouTube");
    const ui::Shape* copy = f.text("Copy YouTube chapters");
    EXPECT_TRUE(heading && copy);
    // EXPECT doesn't stop the function, and ASSERT can't be used in one that returns a value, so
    // missing texts give 0 here instead of a null access.
    return heading && copy ? copy->points[0].y - heading->points[0].y : 0.0f;
  };
  const float three = box_height(3);
  const float twelve = box_height(12);
  const float twenty = box_height(20);
  // From 3 to 12 chapters the box gains nine rows. With 20 it is as high as with 12, where its
  // growth stops.
  EXPECT_NEAR(twelve - three, 9 * row13, 1);
  EXPECT_EQ(twenty, twelve);
}

TEST(FramedTextField, FillsTheBoxAndGrowsWithItsText) {
  ui::testing::Harness h({400, 600});
  std::string text;
  std::string seen;
  float row_h = 0;
  ui::Rect used;
  // Each frame records what the body did: `seen` is the text right after the call and `used` the
  // room it took. The box is 300 points wide, from x 20 to 320.
  auto draw = [&](ui::Ui& root) {
    row_h = root.text_row_height(14);
    root.child(ui::Rect{{20, 20}, {320, 580}}, ui::Layout::top_down(), [&](ui::Ui& u) {
      framed_text_field_body(u, text, "What the voice says", pal(Role::text), pal(Role::text_faint));
      seen = text;
      used = u.min_rect();
    });
  };
  FrameRecord f = h.frame(draw);
  const ui::Shape* hint = f.text("What the voice says");
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->color, pal(Role::text_faint));
  EXPECT_NEAR(hint->points[0].x, 20, 1) << "the text starts right inside the box";
  EXPECT_NEAR(used.height(), 5 * row_h, 1);
  EXPECT_NEAR(used.width(), 300, 1);
  EXPECT_TRUE(f.of_kind(ui::ShapeKind::RectStroke).empty()) << "no frame";

  // Focused and typed into: no stroke of its own, the edit seen in the frame.
  h.click({100, 30}, draw);
  h.type(U"a");
  // Input given to the harness is handled in the next frame, and `seen` shows the letter in that
  // frame already.
  f = h.frame(draw);
  EXPECT_EQ(seen, "a");
  EXPECT_TRUE(f.of_kind(ui::ShapeKind::RectStroke).empty());
  // Five lines just fill the least height of five rows, so nothing grows. The sixth line adds one
  // row.
  text = "1\n2\n3\n4\n5";
  h.frame(draw);
  EXPECT_NEAR(used.height(), 5 * row_h, 1);
  text += "\n6";
  h.frame(draw);
  EXPECT_NEAR(used.height(), 6 * row_h, 1);
  // A single word without spaces, so it can be kept to the box's width only by breaking inside the
  // word.
  text = std::string(200, 'w');
  f = h.frame(draw);
  EXPECT_GT(used.height(), 5 * row_h - 1);
  EXPECT_NEAR(used.width(), 300, 1) << "a long line wraps at the box's width";
}

}  // namespace
}  // namespace cw::studio
