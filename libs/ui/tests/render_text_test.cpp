/*
 * Draws one label of digits followed by Arabic through the renderer that use_render_title_text
 * installs, and checks the texture and its place on screen. A second part builds a request
 * directly and checks which fields to_render_request carries over.
 */
#include "cw/ui/render_text.hpp"

#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"

namespace cw::ui {
namespace {

TEST(RenderText, ShapedLabelsDrawWithTheRenderersTitleText) {
  testing::Harness h({300, 200});
  use_render_title_text(h.ctx());
  const std::string arabic = "12 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";
  auto f = h.frame([&](Ui& ui) { shaped_label(ui, arabic, kWhite); });
  ASSERT_EQ(h.textures().all().size(), 1u);
  const auto& tex = h.textures().all()[0];
  EXPECT_EQ(tex.name, "shaped_text");
  EXPECT_LE(tex.width, 300);
  EXPECT_GT(tex.height, 10);
  EXPECT_EQ(tex.rgba.size(), static_cast<std::size_t>(tex.width) * tex.height * 4);
  std::size_t inked = 0;
  // Alpha is the fourth byte of each RGBA pixel, so the walk starts at 3 and steps by 4. More than
  // 20 inked pixels rules out a blank bitmap.
  for (std::size_t i = 3; i < tex.rgba.size(); i += 4) inked += tex.rgba[i] > 0 ? 1 : 0;
  EXPECT_GT(inked, 20u);
  auto images = f.of_kind(ShapeKind::Image);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_FLOAT_EQ(images[0]->points[1].x, 300);  // right-to-left, at the right edge

  const TitleTextRequest req = shaped_label_request(arabic, Color{100, 50, 0, 128}, 120, 1);
  const render::TitleTextRequest out = to_render_request(req);
  EXPECT_EQ(out.words.size(), req.words.size());
  EXPECT_EQ(out.align, render::TextAlign::Right);
  EXPECT_EQ(out.subtitle_opacity, 0);
  EXPECT_FLOAT_EQ(out.colors[0].r, req.colors[0][0]);
  EXPECT_FLOAT_EQ(out.max_width, 120);
}

}  // namespace
}  // namespace cw::ui
