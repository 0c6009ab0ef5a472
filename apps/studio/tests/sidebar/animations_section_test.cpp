// The animations section over an editor on a real package: presets, the
// sliders shown for each spring and the zooms' switches.
#include <gtest/gtest.h>

#include "look_fixture.hpp"
#include "sidebar/animations_section.hpp"
#include "sidebar/sidebar_body.hpp"

namespace cw::studio {
namespace {

using testing::LookTest;

// The cursor spring starts at 470/71, which matches no preset, so its sliders are on show at the
// start. The screen spring is left at its defaults. Each test draws the whole section through
// sidebar_body, so texts of both springs appear in one frame and are told apart by count or order.
class AnimationsSectionTest : public LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with([](project::Project& p) {
      p.config.animations.mouse_movement_spring = project::Spring{470, 71, 2, false, 0.5};
    });
    section = [this](ui::Ui& u) { sidebar_body(*e, SidebarSection::animations, u); };
  }
  // Asks for the text's first, second and further occurrence until none is left, so the index that
  // fails is the count. Only texts painted in that frame count, which makes the result depend on
  // the scroll.
  int count(const FrameRecord& f, std::string_view text) {
    int n = 0;
    while (nth_text(f, text, n)) ++n;
    return n;
  }
};

TEST(SpringPresets, MatchByStiffnessAndDamping) {
  // The mass takes no part in the match: 250/40 with mass 9 still shows preset 0. A difference of
  // 5e-7 in stiffness or damping is tolerated, one of 1e-5 is not.
  const std::array<SpringPreset, 2> presets = {{{"A", 250, 40, 2.25}, {"B", 170, 50, 3}}};
  struct Case {
    project::Spring s;
    std::optional<std::size_t> shown;
  };
  for (const Case& c : std::vector<Case>{{{250, 40, 9}, 0},
                                         {{170 + 5e-7, 50 - 5e-7, 1}, 1},
                                         {{170, 50.00001, 3}, std::nullopt},
                                         {{125, 12, 1.5}, std::nullopt}})
    EXPECT_EQ(matching_spring_preset(presets, c.s), c.shown) << c.s.stiffness << "/" << c.s.damping;
}

TEST_F(AnimationsSectionTest, PresetsAndSliders) {
  FrameRecord f = draw();
  EXPECT_EQ(count(f, "Rigidity"), 2) << "470/71 matches no preset and shows its sliders";
  EXPECT_EQ(count(f, "Reset"), 4) << "three on the screen sliders, one on motion blur; none on the cursor's";
  for (const char* text : {"Cursor animation style", "Screen animation style", "Focused", "Motion blur",
                           "Start zoom animation early", "Zoom while typing"})
    EXPECT_TRUE(f.text(text)) << text;
  scroll = 300;  // below the screen's bottom nothing is painted
  const FrameRecord lower = draw();
  scroll = 0;
  std::string hint;  // a wrapped hint paints a text per line
  for (const ui::Shape* t : lower.texts())
    if (!hint.empty() || t->text.starts_with("Automatic")) hint += t->text + " ";
  std::ranges::replace(hint, '\n', ' ');
  EXPECT_TRUE(hint.starts_with("Automatic zooms also follow keystrokes, not only clicks.")) << hint;

  // None is stored as an absent spring, not as one with zero values. The cursor's sliders go with
  // it, which leaves the screen's as the single "Rigidity".
  click_text("None");
  EXPECT_FALSE(config().animations.mouse_movement_spring);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_EQ(count(draw(), "Rigidity"), 1);
  click_text("None");
  EXPECT_EQ(e->doc.history.undo.size(), 1u) << "None is shown: no choice";

  click_text("Medium");
  // A preset replaces the whole spring: the 2, false and 0.5 the fixture set would show up here if
  // only stiffness and damping were written.
  EXPECT_EQ(config().animations.mouse_movement_spring, (project::Spring{340, 60, 3, true, 0.002}));
  EXPECT_EQ(e->doc.history.undo.size(), 2u);
  click_text("Medium");
  EXPECT_EQ(e->doc.history.undo.size(), 2u) << "the shown option is no choice";

  // The screen spring: a preset, then each Reset is one step to 125/12/1.5.
  click_text("Focused");
  EXPECT_EQ(config().animations.screen_movement_spring, (project::Spring{250, 40, 2.25, true, 0.002}));
  const std::size_t steps = e->doc.history.undo.size();
  scroll = 200;
  // The frame is drawn anew for each click, and the index moves on because a used link stays
  // painted. The first three links must be the screen's sliders; the one on motion blur comes
  // after them.
  for (int i = 0; i < 3; ++i) {
    const FrameRecord g = draw();
    const ui::Shape* reset = nth_text(g, "Reset", i);  // a link at its default stays painted
    ASSERT_TRUE(reset);
    click_at({reset->points[0].x + 3, reset->points[0].y + 5});
  }
  EXPECT_EQ(e->doc.history.undo.size(), steps + 3);
  const project::Spring& screen = config().animations.screen_movement_spring;
  EXPECT_EQ(screen.stiffness, 125);
  EXPECT_EQ(screen.damping, 12);
  EXPECT_EQ(screen.mass, 1.5);
  EXPECT_EQ(screen.precision, 0.002) << "sliders keep the preset's precision";
  scroll = 0;
  // The same click on a shown preset would add nothing, as with Medium above. Here it counts
  // because 125/12 no longer matches Focused.
  click_text("Focused");
  EXPECT_EQ(e->doc.history.undo.size(), steps + 4) << "no screen preset is shown after the resets";
}

TEST_F(AnimationsSectionTest, ZoomSwitches) {
  // This tests whether the optional holds a value, not the value itself. The first click must
  // therefore store an explicit false, which the next comparison tells apart from an absent
  // setting.
  EXPECT_FALSE(config().zooms.cw_zoom_on_typing) << "absent shows on";
  click_toggle("Zoom while typing");
  EXPECT_EQ(config().zooms.cw_zoom_on_typing, false);
  click_toggle("Start zoom animation early");
  EXPECT_TRUE(config().zooms.start_animation_early);
  EXPECT_EQ(e->doc.history.undo.size(), 2u);
}

}  // namespace
}  // namespace cw::studio
