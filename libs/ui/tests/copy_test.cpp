#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"
#include "cw/ui/qr.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

using testing::FrameRecord;
using testing::Harness;

const Palette& dark() {
  return builtin_palette(BuiltinPalette::ClipwrightDark);
}

bool shows_check(const FrameRecord& f) {
  // The check mark is two accent lines; the copy icon has a box.
  return f.of_kind(ShapeKind::RectStroke).empty() && !f.of_kind(ShapeKind::Line).empty() &&
         f.of_kind(ShapeKind::Line)[0]->color == dark()[Role::accent];
}

TEST(Copy, ConfirmationLastsOneAndAHalfSecondsWithoutInput) {
  Harness h;
  Response r;
  auto draw = [&](Ui& ui) { r = copy_button(ui, "Title of the video", "Copy title"); };
  auto f = h.frame(draw);
  EXPECT_EQ(r.rect.size(), (Vec2{25, 21}));
  EXPECT_FALSE(shows_check(f));
  f = h.click(r.rect.center(), draw);
  EXPECT_TRUE(r.clicked);
  EXPECT_EQ(f.output.copied, std::vector<std::string>{"Title of the video"});
  EXPECT_FALSE(shows_check(f));  // the click frame still shows the copy icon
  f = h.frame(draw);
  EXPECT_TRUE(shows_check(f));
  EXPECT_EQ(f.output.tooltips, std::vector<std::string>{"Copied"});
  EXPECT_EQ(f.output.cursor, CursorIcon::Default);
  ASSERT_TRUE(f.output.repaint_after.has_value());
  EXPECT_DOUBLE_EQ(*f.output.repaint_after, 0.25);
  h.leave();
  h.advance(1.0);
  EXPECT_TRUE(shows_check(h.frame(draw)));
  // Clicking again copies again and restarts the time.
  f = h.click(r.rect.center(), draw);
  EXPECT_EQ(f.output.copied.size(), 1u);
  h.leave();
  h.advance(1.0);
  EXPECT_TRUE(shows_check(h.frame(draw)));
  h.advance(0.6);
  f = h.frame(draw);
  EXPECT_FALSE(shows_check(f));
  EXPECT_FALSE(f.output.repaint_after.has_value());
}

TEST(Copy, ConfirmationIsKeyedByText) {
  Harness h;
  Response a, b, c;
  auto draw = [&](Ui& ui) {
    ui.horizontal([&](Ui& row) {
      a = copy_button(row, "one", "Copy");
      b = copy_button(row, "one", "Copy");
      c = copy_button(row, "two", "Copy");
    });
  };
  h.frame(draw);
  h.click(a.rect.center(), draw);
  h.leave();
  auto f = h.frame(draw);
  std::size_t accent_lines = 0;
  for (const Shape* s : f.of_kind(ShapeKind::Line)) accent_lines += s->color == dark()[Role::accent] ? 1 : 0;
  EXPECT_EQ(accent_lines, 4u);  // two check marks: both buttons of "one"
}

TEST(Copy, DisplayTextOfCopyableValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"One line", "One line"},
      {"First\nSecond", "First \xE2\x80\xA6"},
      {"Only a trailing break\n", "Only a trailing break"},
      {"Windows\r\nline", "Windows \xE2\x80\xA6"},
      {"Windows\r\n", "Windows"},
  };
  for (auto [value, shown] : cases) EXPECT_EQ(copyable_display_text(value), shown) << value;
  Harness h;
  auto f = h.frame([&](Ui& ui) { copyable_text(ui, "First\nSecond", "Copy description"); });
  ASSERT_NE(f.text("First \xE2\x80\xA6"), nullptr);
  EXPECT_EQ(f.text("First \xE2\x80\xA6")->font_size, 13);
}

TEST(Copy, QrCodes) {
  auto code = encode_qr("https://cw.example/s/12345");
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(code->size, 25);
  // Finder patterns in three corners.
  EXPECT_TRUE(code->at(0, 0));
  EXPECT_TRUE(code->at(0, 24));
  EXPECT_TRUE(code->at(24, 0));
  EXPECT_FALSE(code->at(7, 7));
  EXPECT_FALSE(encode_qr(std::string(3000, 'x')).has_value());
  EXPECT_FALSE(encode_qr(std::string("https://cw.example/\0tail", 24)).has_value());
}

TEST(Copy, ShareLinkBoxWithQrToggle) {
  Harness h({500, 600});
  const std::string link = "https://cw.example/s/12345";
  bool qr = false;
  auto draw = [&](Ui& ui) { readonly_text_box(ui, link, &qr); };
  auto f = h.frame(draw);
  const Shape* box = f.of_kind(ShapeKind::RectStroke)[0];
  EXPECT_FLOAT_EQ(box->points[1].y - box->points[0].y, 32);
  EXPECT_EQ(box->color, dark()[Role::border]);
  // The row: the link, then copy, QR and open buttons of 25 points, 2 apart
  // (room of 27 points each).
  const float inner_left = box->points[0].x + 10;
  const float inner_w = box->points[1].x - 6 - inner_left;
  const float link_w = inner_w - 3 * 27;
  const float cy = (box->points[0].y + box->points[1].y) / 2;
  const Vec2 copy_at{inner_left + link_w + 2 + 12.5f, cy};
  const Vec2 qr_at{copy_at.x + 27, cy};
  const Vec2 open_at{qr_at.x + 27, cy};
  ASSERT_NE(f.text(link), nullptr);

  h.move_to(qr_at);
  f = h.frame(draw);
  EXPECT_EQ(f.output.tooltips, std::vector<std::string>{"Show a QR code to scan"});
  h.press();
  h.frame(draw);
  h.release();
  f = h.frame(draw);  // the click turns the code on in this very frame
  EXPECT_TRUE(qr);
  // The code: a white box of 168 points, and its modules as squares of
  // 168 / 33 points (4 modules of margin) in one nearest-filtered texture
  // over the box, one texel per pixel.
  const Shape* white = nullptr;
  for (const Shape* s : f.of_kind(ShapeKind::RectFilled))
    if (s->color == kWhite) white = s;
  ASSERT_NE(white, nullptr);
  EXPECT_FLOAT_EQ(white->points[1].x - white->points[0].x, 168);
  ASSERT_EQ(f.of_kind(ShapeKind::Image).size(), 1u);
  const Shape* image = f.of_kind(ShapeKind::Image)[0];
  EXPECT_EQ(image->points, white->points);
  ASSERT_EQ(h.textures().all().size(), 1u);
  const auto& tex = h.textures().all()[0];
  EXPECT_EQ(tex.id, image->texture);
  ASSERT_EQ(tex.width, 168);
  ASSERT_EQ(tex.height, 168);
  const auto code = encode_qr(link);
  ASSERT_TRUE(code.has_value());
  ASSERT_EQ(code->size, 25);
  auto alpha = [&](float x, float y) {
    return tex.rgba[(static_cast<std::size_t>(y) * 168 + static_cast<std::size_t>(x)) * 4 + 3];
  };
  const float m = 168.0f / 33;
  for (int row = 0; row < code->size; ++row)
    for (int c = 0; c < code->size; ++c)
      EXPECT_EQ(alpha(4 * m + (c + 0.5f) * m, 4 * m + (row + 0.5f) * m), code->at(row, c) ? 255 : 0)
          << row << "," << c;
  for (float at : {1.0f, 4 * m - 1, 168 - 4 * m + 1.5f, 166.0f}) {
    EXPECT_EQ(alpha(at, 84), 0) << "the margin is white at " << at;
    EXPECT_EQ(alpha(84, at), 0) << "the margin is white at " << at;
  }
  // The texture is made once per link.
  f = h.frame(draw);
  EXPECT_EQ(h.textures().all().size(), 1u);
  f = h.frame(draw);
  EXPECT_EQ(f.output.tooltips, std::vector<std::string>{"Hide the QR code"});

  f = h.click(copy_at, draw);
  EXPECT_EQ(f.output.copied, std::vector<std::string>{link});
  h.click(open_at, draw);
  EXPECT_EQ(h.opened_links(), std::vector<std::string>{link});

  // Without a flag there is no QR button and never a code.
  f = h.frame([&](Ui& ui) { readonly_text_box(ui, link, nullptr); });
  for (const Shape* s : f.of_kind(ShapeKind::RectFilled)) EXPECT_NE(s->color, kWhite);
  EXPECT_TRUE(f.of_kind(ShapeKind::Image).empty());
}

// Only the QR button's highlight follows the flag; an address that is not a
// web link is shown and copied but never handed to the opener.
TEST(Copy, ShareLinkRowRoomHighlightAndOpener) {
  Harness h({500, 300});
  const std::string link = "file:///etc/passwd";
  bool qr = true;
  Response row;
  auto draw = [&](Ui& ui) { readonly_text_box(ui, link, &qr); };
  auto f = h.frame(draw);
  const Shape* box = f.of_kind(ShapeKind::RectStroke)[0];
  const float inner_left = box->points[0].x + 10;
  const float cy = (box->points[0].y + box->points[1].y) / 2;
  const float inner_w = box->points[1].x - 6 - inner_left;
  const Vec2 qr_at{inner_left + inner_w - 3 * 27 + 2 + 27 + 12.5f, cy};
  const Vec2 open_at{qr_at.x + 27, cy};
  h.move_to(qr_at);
  f = h.frame(draw);
  EXPECT_FALSE(f.of_kind(ShapeKind::RectFilled).empty());
  bool accent = false;
  for (const Shape* s : f.of_kind(ShapeKind::RectStroke)) accent = accent || s->color == dark()[Role::accent];
  for (const Shape* s : f.of_kind(ShapeKind::Line)) accent = accent || s->color == dark()[Role::accent];
  EXPECT_TRUE(accent) << "the QR button shows the flag on in the accent colour";
  f = h.click(open_at, draw);
  EXPECT_TRUE(h.opened_links().empty());
  ASSERT_NE(f.text(link), nullptr);
  // Without a QR flag the field leaves room for two buttons (54 points).
  Harness h2({500, 300});
  f = h2.frame([&](Ui& ui) { readonly_text_box(ui, "https://cw.example/s/1", nullptr); });
  const Shape* box2 = f.of_kind(ShapeKind::RectStroke)[0];
  const float left2 = box2->points[0].x + 10;
  const float w2 = box2->points[1].x - 6 - left2;
  h2.click({left2 + w2 - 54 + 2 + 27 + 12.5f, cy},
           [&](Ui& ui) { readonly_text_box(ui, "https://cw.example/s/1", nullptr); });
  EXPECT_EQ(h2.opened_links(), std::vector<std::string>{"https://cw.example/s/1"});
}

}  // namespace
}  // namespace cw::ui
