// The cursor section over an editor on a real package: each control's
// field and undo step, the shown choices, and the style tiles' images.
#include <gtest/gtest.h>

#include <fstream>

#include "cw/image/image.hpp"
#include "cw/project/store.hpp"
#include "look_fixture.hpp"
#include "sidebar/cursor_section.hpp"
#include "sidebar/sidebar_body.hpp"

namespace cw::studio {
namespace {

using testing::LookTest;
using ui::Shape;
using ui::ShapeKind;

// Opens the editor with values the controls do not offer: a size past the slider's range, an
// unknown click sound and an unknown cursor set. The tests can then tell a control that merely
// shows a fallback from one that writes it back.
class CursorSectionTest : public LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with([](project::Project& p) {
      p.config.cursor.size = 200;  // out of the slider's range: drawing keeps it
      p.config.audio.click_sound_effect = "old-clicker";
      p.config.cursor.set.id = "someone-elses";
    });
    section = [this](ui::Ui& u) { sidebar_body(*e, SidebarSection::cursor, u); };
  }
  // The tile whose label is `label`: its filled rectangle.
  const Shape* tile(const FrameRecord& f, std::string_view label) {
    // Finds the tile by geometry: the first filled rectangle exactly 72 wide that contains the
    // label's anchor point. Null means the label is not painted or no such rectangle surrounds it.
    // The pointer belongs to the frame, which must be kept while it is used.
    const Shape* t = f.text(label);
    if (t == nullptr) return nullptr;
    for (const Shape* s : f.of_kind(ShapeKind::RectFilled))
      if (s->points[1].x - s->points[0].x == 72 && s->points[0].x <= t->points[0].x &&
          s->points[1].x >= t->points[0].x && s->points[0].y <= t->points[0].y &&
          s->points[1].y >= t->points[0].y)
        return s;
    return nullptr;
  }
};

TEST_F(CursorSectionTest, DrawingWritesNothingAndShowsTheFallbacks) {
  // The whole configuration is compared after two frames, so a fallback written back by either one
  // would show.
  const project::Config before = config();
  FrameRecord f = draw();
  draw();
  EXPECT_EQ(config(), before);
  EXPECT_TRUE(e->doc.history.undo.empty());
  const Shape* regular = tile(f, "Regular");
  ASSERT_TRUE(regular);
  EXPECT_EQ(regular->color, ui::active_palette()[ui::Role::surface_hover]) << "an unknown set shows Regular";
  for (const char* text :
       {"Cursor", "Hide cursor", "Cursor size", "Cursor style", "Always use pointer cursor",
        "Don't change cursor, even if selecting text, etc.", "Hide cursor if not moving", "Click effect",
        "Click sound", "Magic Mouse™", "MX Master™", "Click sound volume", "Rotation", "Rotate cursor",
        "Tilt", "Follow", "Tilt amount", "Advanced"})
    EXPECT_TRUE(f.text(text)) << text;
  EXPECT_FALSE(f.text("Remove cursor shakes")) << "Advanced starts closed";
  EXPECT_FALSE(f.text("Hide not moving cursor after"));

  // The tiles: five drawn set images; no recorded arrow → the icon on Regular only.
  EXPECT_EQ(f.of_kind(ShapeKind::Image).size(), 5u);
  // Counts what is painted strictly inside the Regular tile apart from rectangles and text. Shapes
  // without points are passed over first, since the test reads their first point.
  const std::size_t icons_in_regular = std::ranges::count_if(f.shapes, [&](const Shape& s) {
    return s.kind != ShapeKind::RectFilled && s.kind != ShapeKind::RectStroke && s.kind != ShapeKind::Text &&
           !s.points.empty() && regular->points[0].x < s.points[0].x &&
           s.points[0].x < regular->points[1].x && regular->points[0].y < s.points[0].y &&
           s.points[0].y < regular->points[1].y;
  });
  EXPECT_GT(icons_in_regular, 0u);
}

TEST_F(CursorSectionTest, EachControlWritesItsFieldInOneStep) {
  struct Case {
    const char* click;
    bool is_toggle;
    std::function<bool(const project::Config&)> holds;
  };
  // The rows run in order on one editor, each starting from what the last one left: Follow first,
  // so that Tilt is a change again. The second Classic row clicks the set already chosen and still
  // expects a step, unlike the option rows, where clicking the shown choice writes nothing.
  const std::vector<Case> cases = {
      {"Hide cursor", true, [](const project::Config& c) { return c.cursor.hide; }},
      {"Always use pointer cursor", true,
       [](const project::Config& c) { return c.cursor.always_use_default; }},
      {"Hide cursor if not moving", true,
       [](const project::Config& c) { return c.cursor.hide_not_moving_after_ms == 2000; }},
      {"Circle", false,
       [](const project::Config& c) {
         return c.cursor.click_effect == project::ClickEffect{project::ClickEffect::Circle{}};
       }},
      {"Magic Mouse™", false,
       [](const project::Config& c) { return c.audio.click_sound_effect == "apple-magic-mouse"; }},
      {"MX Master™", false,
       [](const project::Config& c) { return c.audio.click_sound_effect == "logitech-mx-master"; }},
      {"Follow", false, [](const project::Config& c) { return c.cursor.rotation_mode == "directional"; }},
      {"Tilt", false, [](const project::Config& c) { return c.cursor.rotation_mode == "velocity"; }},
      {"Classic", false, [](const project::Config& c) { return c.cursor.set.id == "macos"; }},
      {"Classic", false,
       [](const project::Config& c) { return c.cursor.set.id == "macos"; }},  // current: a step
      {"Hand", false, [](const project::Config& c) { return c.cursor.set.id == "touch"; }},
  };
  for (const Case& c : cases) {
    // Counted afresh for each row, so the check is for exactly one more step whatever came before.
    const std::size_t steps = e->doc.history.undo.size();
    const project::Config before = config();
    if (c.is_toggle)
      click_toggle(c.click);
    else
      click_text(c.click);
    EXPECT_TRUE(c.holds(config())) << c.click;
    // Stops here on a wrong count, because the next line reads the last step and needs one to
    // exist. A step holds the configuration as it was before the click.
    ASSERT_EQ(e->doc.history.undo.size(), steps + 1) << c.click;
    EXPECT_EQ(e->doc.history.undo.back().config, before) << c.click;
  }
  EXPECT_EQ(config().cursor.size, 200) << "the size slider was never used";

  // Clicking the option shown is no choice.
  const std::size_t steps = e->doc.history.undo.size();
  // Circle was chosen in the loop and no later row touched the click effect, so it is still the
  // option shown.
  click_text("Circle");
  EXPECT_EQ(e->doc.history.undo.size(), steps);
}

TEST_F(CursorSectionTest, HideDelayAndRippleAndAdvanced) {
  click_toggle("Hide cursor if not moving");
  FrameRecord f = draw();
  ASSERT_TRUE(f.text("Hide not moving cursor after"));
  const Rail delay = rail_below(f, "Hide not moving cursor after");
  // Dragging from the middle of the rail to nine tenths moves the delay above 2000, so the value
  // differs from what switching on writes.
  harness.drag(delay.at(0.5), delay.at(0.9), 5, body);
  EXPECT_GT(*config().cursor.hide_not_moving_after_ms, 2000);
  // Switching off removes the delay altogether, and the dragged value with it; that is why
  // switching on again gives 2000 and not the dragged number.
  click_toggle("Hide cursor if not moving");
  EXPECT_FALSE(config().cursor.hide_not_moving_after_ms);
  EXPECT_FALSE(draw().text("Hide not moving cursor after"));
  click_toggle("Hide cursor if not moving");
  EXPECT_EQ(config().cursor.hide_not_moving_after_ms, 2000) << "off then on: 2000 ms again";

  // A stored ripple with a pull size shows Ripple and keeps it; None then Ripple drops it.
  e->project().config.cursor.click_effect = project::ClickEffect{project::ClickEffect::Ripple{0.3}};
  // Counted after the direct write above, which makes no step of its own.
  const std::size_t steps = e->doc.history.undo.size();
  click_text("Ripple");
  EXPECT_EQ(e->doc.history.undo.size(), steps) << "the shown option";
  EXPECT_EQ(config().cursor.click_effect, project::ClickEffect{project::ClickEffect::Ripple{0.3}});
  // None clears the effect, so the next Ripple is built new: the 0.3 is gone, and the stored form
  // holds only the type, with no entry for an unset size.
  click_text("None");
  EXPECT_FALSE(config().cursor.click_effect);
  click_text("Ripple");
  EXPECT_EQ(config().cursor.click_effect, project::ClickEffect{project::ClickEffect::Ripple{}});
  EXPECT_EQ(json::to_compact(project::ClickEffect::serialize(*config().cursor.click_effect)),
            R"({"type":"ripple"})");

  // "Velocity" is not "velocity": Follow.
  e->project().config.cursor.rotation_mode = "Velocity";
  // The comparison is case-sensitive. "Velocity" is shown as Follow, so clicking Follow picks the
  // option already shown and adds no step.
  const std::size_t before_follow = e->doc.history.undo.size();
  click_text("Follow");
  EXPECT_EQ(e->doc.history.undo.size(), before_follow);

  scroll = 400;  // the section is taller than the screen
  click_text("Advanced");
  f = draw();
  ASSERT_TRUE(f.text("Remove cursor shakes"));
  // Written directly so that the reset has something to undo: it puts 500 back as one step, and
  // that step remembers 900.
  e->project().config.cursor.remove_shake_treshold = 900;
  click_reset_below("Remove cursor shakes");
  EXPECT_EQ(config().cursor.remove_shake_treshold, 500);
  EXPECT_EQ(e->doc.history.undo.back().config.cursor.remove_shake_treshold, 900);
  click_toggle("Optimize cursor changes");
  EXPECT_FALSE(config().cursor.optimize_original_types);
}

TEST_F(CursorSectionTest, TheRecordingsArrowIsReadOnlyAsARegularFile) {
  const std::filesystem::path dir = project::recording_dir(e->session->package) / "cursors";
  std::filesystem::create_directories(dir);
  // Four bytes a pixel: 200 × 100 × 4 = 80,000 bytes, all 200. The sides are unequal so that the
  // fit can be seen to keep the proportions.
  image::Image big{200, 100, std::vector<std::uint8_t>(200 * 100 * 4, 200)};
  const auto png = image::encode_png(big);
  ASSERT_TRUE(png);
  // Kept outside the cursors folder. The link row points at this valid image, so it can be refused
  // only for being a link.
  const std::filesystem::path real = temp / "arrow-real.png";
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // a row links or copies it.
  std::ofstream(real, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));

  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool shown;
  };
  // Each row has its own file name, so none sees another's leftovers. "not an image" also ends in
  // .png, which shows that the content counts and not the name.
  const std::vector<Case> cases = {
      {"missing", [](const std::filesystem::path&) {}, false},
      {"a link", [&](const std::filesystem::path& p) { std::filesystem::create_symlink(real, p); }, false},
      {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, false},
      {"not an image", [](const std::filesystem::path& p) { std::ofstream(p) << "GIF89a?"; }, false},
      {"a png", [&](const std::filesystem::path& p) { std::filesystem::copy_file(real, p); }, true},
  };
  for (const Case& c : cases) {
    const std::filesystem::path p = dir / (std::string(c.name) + ".png");
    c.make(p);
    // Asked for directly, with the harness's context and a path, and not through a drawn section.
    // A refused file gives an empty result.
    const std::optional<TileImage> img = recording_arrow_texture(harness.ctx(), p);
    EXPECT_EQ(img.has_value(), c.shown) << c.name;
    if (img) {
      // The longer side sets the scale: 64 / 200 = 0.32, and 100 × 0.32 = 32.
      EXPECT_EQ(img->size, (ui::Vec2{64, 32})) << "fitted to 64 × 64";
    }
  }
}

}  // namespace
}  // namespace cw::studio
