#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"

namespace cw::ui {
namespace {

using testing::Harness;

TEST(StrongText, BoldFaceBakedOnFirstUse) {
  const FontFiles files = default_font_files();
  ASSERT_NE(files.strong.find("DejaVuSans-Bold"), std::string::npos)
      << "DejaVu Sans Bold is not installed (scripts/setup installs fonts-dejavu-core): " << files.strong;
  Harness h;
  Context& ctx = h.ctx();
  auto widths = [&](FontKind kind) {
    return std::pair{ctx.layout("iiii", 16, kind).size.x, ctx.layout("WWWW", 16, kind).size.x};
  };
  // The regular face is Hack: every character is as wide as the next.
  const auto regular = widths(FontKind::Proportional);
  EXPECT_FLOAT_EQ(regular.first, regular.second);

  auto draw = [&](Ui& ui) {
    ui.label("Something went wrong", 16, Color{255, 255, 255, 255}, Wrap::None, FontKind::Strong);
  };
  // The first frame asks for the face and stands the regular one in.
  auto first = h.frame(draw);
  const Shape* title = first.text("Something went wrong");
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->strong);
  EXPECT_EQ(title->font_size, 16);
  const float stand_in = title->points[1].x - title->points[0].x;
  EXPECT_FLOAT_EQ(stand_in, ctx.layout("Something went wrong", 16).size.x);
  // The frame that stood the face in asks for the one that bakes it.
  EXPECT_EQ(first.output.repaint_after, 0.0);

  // From the next frame on the text is set in the bold face, proportional.
  auto second = h.frame(draw);
  title = second.text("Something went wrong");
  ASSERT_NE(title, nullptr);
  EXPECT_NE(title->points[1].x - title->points[0].x, stand_in);
  auto strong = widths(FontKind::Strong);
  EXPECT_LT(strong.first * 2, strong.second);
  // Regular labels stay regular.
  auto plain = h.frame([&](Ui& ui) { ui.label("Plain", 16, Color{255, 255, 255, 255}); });
  EXPECT_FALSE(plain.text("Plain")->strong);
}

}  // namespace
}  // namespace cw::ui
