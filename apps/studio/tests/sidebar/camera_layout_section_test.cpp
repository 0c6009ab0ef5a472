// The camera layout section over an editor on a real package without a
// camera: shown choices, each control's field and one undo step.
#include <gtest/gtest.h>

#include "look_fixture.hpp"
#include "sidebar/camera_layout_section.hpp"
#include "sidebar/sidebar_body.hpp"

namespace cw::studio {
namespace {

using testing::LookTest;

TEST(CameraLayoutChoices, ShownOptions) {
  struct Layout {
    const char* type;
    std::size_t shown;
  };
  // An empty type shows option 1, the same as the overlay layout.
  for (const Layout& c : std::vector<Layout>{
           {"screen-only", 0}, {"Camera-Overlay", 1}, {"", 1}, {"split-screen", 2}, {"cutout-camera", 4}})
    EXPECT_EQ(shown_layout(c.type), c.shown) << c.type;
  struct Ratio {
    double ratio;
    std::size_t shown;
  };
  // 1.7778 is about 0.00002 away from 16/9 and still counts as option 0. 1.7 is too far off and
  // shows option 2, as does a ratio of 0.
  for (const Ratio& c :
       std::vector<Ratio>{{1.7, 2}, {1.7778, 0}, {4.0 / 3.0, 1}, {0.75, 3}, {0.5625, 4}, {0, 2}})
    EXPECT_EQ(shown_camera_ratio(c.ratio), c.shown) << c.ratio;
}

// The starting values are chosen so that each control has something to change: a ratio of 1.7 is
// not shown as 16:9, and a size of 0.5 is not the 0.35 that a reset writes.
class CameraLayoutSectionTest : public LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with([](project::Project& p) {
      p.config.default_layout.type = "Camera-Overlay";
      p.config.default_layout.camera_overlay.overlay_camera_aspect_ratio = 1.7;
      p.config.default_layout.camera_overlay.overlay_camera_size_ratio01 = 0.5;
    });
    section = [this](ui::Ui& u) { sidebar_body(*e, SidebarSection::camera_layout, u); };
  }
};

TEST_F(CameraLayoutSectionTest, EachControlWritesItsFieldInOneStep) {
  const FrameRecord f = draw();
  const ui::Shape* hint = f.text("No camera recorded");
  const ui::Shape* hide = f.text("Hide camera");
  // Both texts must have been painted before their positions are compared; the hint belongs above
  // the toggles.
  ASSERT_TRUE(hint && hide);
  EXPECT_LT(hint->points[0].y, hide->points[0].y);

  click_text("Split screen");
  EXPECT_EQ(config().default_layout.type, "split-screen");
  click_toggle("Hide camera");
  EXPECT_TRUE(config().camera.hide) << "the toggles work without a camera";
  click_toggle("Avoid empty area");
  EXPECT_TRUE(config().output.avoid_empty_zoom_area);
  click_text("16:9");
  // One click writes the ratio to both the overlay layout and the camera, and the two writes share
  // a step. With the layout and the two toggles that makes four.
  EXPECT_EQ(config().default_layout.camera_overlay.overlay_camera_aspect_ratio, 1.7777777777777777);
  EXPECT_EQ(config().camera.aspect_ratio, 1.7777777777777777);
  EXPECT_EQ(e->doc.history.undo.size(), 4u);
  click_text("16:9");
  EXPECT_EQ(e->doc.history.undo.size(), 4u) << "the shown option is no choice";

  // The size slider is reached by scrolling, which changes the view and adds no step.
  scroll = 300;
  click_reset_below("Camera Size");
  EXPECT_EQ(config().default_layout.camera_overlay.overlay_camera_size_ratio01, 0.35);
  ASSERT_EQ(e->doc.history.undo.size(), 5u);
  // An undo entry holds the configuration from before its change, hence the old 0.5.
  EXPECT_EQ(e->doc.history.undo.back().config.default_layout.camera_overlay.overlay_camera_size_ratio01, 0.5);
}

}  // namespace
}  // namespace cw::studio
