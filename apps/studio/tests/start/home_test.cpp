// The recent strip's contents in the headless harness: the header, the
// project cards and their rules, the template chooser and the thumbnails
// loaded from real package folders.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cw/image/image.hpp"
#include "cw/session/builtin_templates.hpp"
#include "cw/session/preview.hpp"
#include "cw/ui/harness.hpp"
#include "start/home_header.hpp"
#include "start/project_cards.hpp"
#include "start/recent_strip.hpp"
#include "start/template_chooser.hpp"
#include "start/thumbnails.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using ui::Rect;
using ui::Vec2;
using ui::testing::FrameRecord;
using ui::testing::Harness;

// Checks the home strip's rules as plain functions, and its widgets by drawing them in a harness,
// clicking at computed points and reading back the recorded shapes and texts. Each fixture keeps a
// harness with the state its widget needs between frames, and its draw() returns a callback that
// captures `this`, so the fixture must stay in place while the callback is in use. Start actions
// are cleared as each frame begins, so a test reads them straight after the click. The disk tests
// build packages in a TempDir, and the thumbnail tests draw frames until the loader threads have
// delivered.
const ui::Palette& dark() {
  return ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
}

// A folder of its own for each test, named from the process id and the clock and removed with its
// contents. Declare it before a fixture whose threads read from it: locals are destroyed in
// reverse, so the threads are joined before the files go.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() /
           ("cw-home-" + std::to_string(::getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(path);
  }
  ~TempDir() {
    // The overload with an error code is used so that a failed removal does not throw from the
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::vector<std::uint8_t> solid_png(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  image::Image img{w, h, {}};
  // Four bytes per pixel: a 4 by 4 picture fills `rgba` with 64 bytes.
  for (std::uint32_t i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), rgba.begin(), rgba.end());
  return *image::encode_png(img);
}

void write_file(const fs::path& p, std::span<const std::uint8_t> bytes) {
  // Lets a preview be written into a package that has no QuickLook folder yet.
  fs::create_directories(p.parent_path());
  // The stream is a temporary, closed at the end of the statement, so the file is complete when
  // this returns.
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A package: project.json, and a solid preview when a colour is given.
fs::path make_package(const fs::path& dir, std::string_view name,
                      std::optional<std::array<std::uint8_t, 4>> preview = std::nullopt,
                      std::uint32_t w = 960, std::uint32_t h = 540) {
  const fs::path folder = dir / name;
  fs::create_directories(folder);
  std::ofstream(folder / "project.json") << "{}";
  // Without a colour no preview file exists, which is the "No preview" case of the cards.
  if (preview) write_file(package_preview_path(folder), solid_png(w, h, *preview));
  return folder;
}

// Frames until `done` holds; bounded so that a hang fails.
template <class F, class D>
void frames_until(Harness& h, F draw, D done) {
  // ASSERT_LT leaves only this function, and needs it to return void; after a timeout the caller
  // carries on with its next line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Tested before drawing, so no frame is drawn when the condition already holds.
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    // Moves the harness's clock, not real time, by the same 0.05 s that a waiting thumbnail asks
    // for as its repaint delay.
    h.advance(0.05);
    h.frame(draw);
    std::this_thread::yield();
  }
}

TEST(HomeRules, RelativeAge) {
  // One `now` for both the file time and the comparison, so the ages are exact at the borders.
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    std::int64_t seconds_ago;
    std::string text;
  };
  // Units round down: 3599 s is 59 whole minutes and 86399 s is 23 whole hours. A file time in the
  // future counts as age zero.
  for (const Case& c : {Case{0, "0 min ago"}, Case{3599, "59 min ago"}, Case{3600, "1 h ago"},
                        Case{86399, "23 h ago"}, Case{86400, "1 d ago"}, Case{-500, "0 min ago"}})
    EXPECT_EQ(relative_age(now - std::chrono::seconds(c.seconds_ago), now), c.text) << c.seconds_ago;
}

TEST(HomeRules, ThumbnailSize) {
  struct Case {
    std::uint32_t w, h;
    PixelSize out;
  };
  // The box is 352 by 220 and the smaller scale wins: 960 x 540 is scaled by 352 / 960 to 352 x
  // 198. For 540 x 960 the width is 123.75, rounded to 124. Small pictures are enlarged, and a
  // side that would round to 0 is kept at 1.
  for (const Case& c : {Case{960, 540, {352, 198}}, Case{1080, 1080, {220, 220}}, Case{540, 960, {124, 220}},
                        Case{200, 100, {352, 176}}, Case{1, 10000, {1, 220}}})
    EXPECT_EQ(fit_inside(c.w, c.h, kThumbWidth, kThumbHeight), c.out) << c.w << "x" << c.h;
}

TEST(HomeRules, CardCrop) {
  // 176 by 110 points, a ratio of 1.6, which the numbers below are measured against.
  const Rect t{{10, 20}, {186, 130}};
  const CardPicture wide = card_picture(t, 960, 540);
  EXPECT_EQ(wide.rect, t);
  // A 16:9 picture is wider than the card: 1.6 / 1.778 = 0.9 of its width is shown, so 0.05 is cut
  // from each side.
  EXPECT_NEAR(wide.uv.min.x, 0.05, 1e-3);
  EXPECT_NEAR(wide.uv.max.x, 0.95, 1e-3);
  EXPECT_EQ(wide.uv.min.y, 0);
  const CardPicture square = card_picture(t, 500, 500);
  // For a square, 1 / 1.6 = 0.625 of the height is shown, which cuts 0.1875 from the top and from
  // the bottom.
  EXPECT_NEAR(square.uv.min.y, 0.1875, 1e-6);
  EXPECT_NEAR(square.uv.max.y, 0.8125, 1e-6);
  const CardPicture portrait = card_picture(t, 400, 500);
  // A portrait is fitted whole instead of cropped: 110 high and 110 x 400 / 500 = 88 wide,
  // centred.
  EXPECT_NEAR(portrait.rect.width(), 88, 1e-4);
  EXPECT_FLOAT_EQ(portrait.rect.height(), 110);
  EXPECT_FLOAT_EQ(portrait.rect.center().x, t.center().x);
}

TEST(HomeRules, HexColor) {
  struct Case {
    std::string_view text;
    std::uint8_t alpha;
    ui::Color out;
  };
  // Leading # signs are dropped and a single + is accepted; text that does not parse, or is too
  // large as "#1ffffffff" is, gives black at the asked alpha. The channels are multiplied by
  // alpha: at 14, 122 becomes 122 x 14 / 255 = 6.7, rounded to 7.
  for (const Case& c : {Case{"#ff7a45", 255, {255, 122, 69, 255}}, Case{"", 255, {0, 0, 0, 255}},
                        Case{"#zz", 255, {0, 0, 0, 255}}, Case{"#1ffffffff", 255, {0, 0, 0, 255}},
                        Case{"#ffffff", 0, {0, 0, 0, 0}}, Case{"##ff0000", 255, {255, 0, 0, 255}},
                        Case{"+00ff00", 255, {0, 255, 0, 255}}, Case{"+", 255, {0, 0, 0, 255}},
                        Case{"++1", 255, {0, 0, 0, 255}}, Case{"-1", 255, {0, 0, 0, 255}},
                        Case{"#ffffff", 128, {128, 128, 128, 128}}, Case{"#ff7a45", 14, {14, 7, 4, 14}}})
    EXPECT_EQ(hex_color(c.text, c.alpha), c.out) << c.text << " at " << int(c.alpha);
}

TEST(HomeRules, CardTitle) {
  EXPECT_EQ(card_title("/a/Demo.clipwright"), "Demo");
  // Only the last extension goes, so a dot inside the name survives; a name that merely begins
  // with a dot has no extension to drop.
  EXPECT_EQ(card_title("/a/v1.2.clipwright"), "v1.2");
  EXPECT_EQ(card_title("/a/.hidden"), ".hidden");
  EXPECT_EQ(card_title("/a/.."), "..");
  EXPECT_EQ(card_title("/a/Demo.clipwright/"), "Demo");  // named by its last part
  EXPECT_EQ(card_title("/"), "");
  // The byte 0xff is not valid UTF-8 and becomes the replacement character, EF BF BD. The literals
  // are split because a following "c" would be read as another hex digit of the escape.
  EXPECT_EQ(card_title(fs::path("/a/b\xff"
                                "c.x")),
            "b\xEF\xBF\xBD"
            "c");
}

// The header in a row of the strip's width.
struct Header {
  Harness h{{900, 200}};
  // Lives across frames: false shows the recent projects, true the templates.
  bool tab = false;
  std::optional<StartAction> action;
  std::function<void(ui::Ui&)> draw() {
    return [this](ui::Ui& ui) {
      // Cleared in each frame, so what a test reads belongs to the last frame drawn.
      action.reset();
      ui.child({{14, 14}, {886, 60}}, ui::Layout::top_down(),
               [&](ui::Ui& body) { body.horizontal([&](ui::Ui& row) { home_header(row, tab, action); }); });
    };
  }
};

TEST(HomeHeader, ReadsNewOpenTemplatesAndSwitchesTabs) {
  Header hd;
  auto f = hd.h.frame(hd.draw());
  const auto* label = f.text("RECENT PROJECTS");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->color, dark().colors[6]);
  const auto* n = f.text("New");
  const auto* o = f.text("Open");
  const auto* t = f.text("Templates");
  ASSERT_TRUE(n && o && t);
  EXPECT_LT(n->points[0].x, o->points[0].x);
  EXPECT_LT(o->points[0].x, t->points[0].x);
  EXPECT_GT(t->points[0].x, 700);  // at the right end

  // points[0] is the text's corner; 4 points in from it is within the button.
  f = hd.h.click(t->points[0] + Vec2{4, 4}, hd.draw());
  EXPECT_TRUE(hd.tab);
  // A further frame is drawn so that the label is read after the tab has changed.
  f = hd.h.frame(hd.draw());
  ASSERT_NE(f.text("TEMPLATES"), nullptr);
  // The same place at the right end now offers the way back, so the button's label depends on the
  // open tab.
  const auto* r = f.text("Recent");
  ASSERT_NE(r, nullptr);
  hd.h.click(r->points[0] + Vec2{4, 4}, hd.draw());
  EXPECT_FALSE(hd.tab);

  // The buttons are looked up again in the newest frame instead of through pointers taken from an
  // earlier one.
  f = hd.h.frame(hd.draw());
  hd.h.click(f.text("Open")->points[0] + Vec2{4, 4}, hd.draw());
  EXPECT_TRUE(hd.action && std::holds_alternative<start_action::OpenProject>(*hd.action));
  f = hd.h.frame(hd.draw());
  hd.h.click(f.text("New")->points[0] + Vec2{4, 4}, hd.draw());
  EXPECT_TRUE(hd.action && std::holds_alternative<start_action::NewProject>(*hd.action));
}

// One card at (20, 20).
struct OneCard {
  Harness h{{400, 300}};
  fs::path folder;
  // Empty means the card has no picture to draw, and shows a text in its place.
  std::optional<SizedTexture> texture;
  bool loading = false;
  // Overwritten by every frame; read it before drawing another.
  CardResponse out;
  std::function<void(ui::Ui&)> draw() {
    return [this](ui::Ui& ui) {
      ui.child({{20, 20}, {380, 280}}, ui::Layout::left_to_right(ui::Align::Min),
               [&](ui::Ui& row) { out = project_card(row, folder, texture, loading); });
    };
  }
  // Looks for the exact colour anywhere in the frame, whatever the position, so it suits only
  // colours that nothing else in the frame fills with.
  static bool has_fill(const FrameRecord& f, ui::Color c) {
    for (const auto* s : f.of_kind(ui::ShapeKind::RectFilled))
      if (s->color == c) return true;
    return false;
  }
};

TEST(ProjectCard, HighlightAndTrashOnlyWhileHoveredAndTrashNeverOpens) {
  TempDir dir;
  OneCard c;
  c.folder = make_package(dir.path, "Demo.clipwright");
  // Well outside the card, so that the first frame shows it unhovered.
  c.h.move_to({390, 290});
  auto f = c.h.frame(c.draw());
  const ui::Color wash = ui::contrast_wash(dark(), 14);
  EXPECT_FALSE(OneCard::has_fill(f, wash));
  // Slot 24 fills the trash button when the pointer is on it, slot 27 when only the card is
  // hovered.
  EXPECT_FALSE(OneCard::has_fill(f, dark().colors[24]));
  ASSERT_NE(f.text("Demo"), nullptr);
  ASSERT_NE(f.text("0 min ago"), nullptr);
  EXPECT_NE(f.text("No preview"), nullptr);

  c.h.move_to({60, 60});
  f = c.h.frame(c.draw());
  EXPECT_TRUE(OneCard::has_fill(f, wash));
  EXPECT_TRUE(OneCard::has_fill(f, dark().colors[27]));  // the trash button, not itself hovered
  EXPECT_EQ(f.output.cursor, ui::CursorIcon::PointingHand);

  // The trash button: at (146, 6) of the card.
  f = c.h.click({20 + 158, 20 + 18}, c.draw());
  EXPECT_TRUE(c.out.trash_clicked);
  // The button lies on top of the card, so its click must not reach the card as well, or the
  // project would be opened and trashed together.
  EXPECT_FALSE(c.out.response.clicked);
  // The pointer still rests on the button, so this frame shows its hovered fill and its tooltip.
  f = c.h.frame(c.draw());
  EXPECT_TRUE(OneCard::has_fill(f, dark().colors[24]));
  EXPECT_EQ(f.output.tooltips, std::vector<std::string>{"Move to Trash"});

  f = c.h.click({60, 60}, c.draw());
  EXPECT_TRUE(c.out.response.clicked);
  EXPECT_FALSE(c.out.trash_clicked);
}

TEST(ProjectCard, LoadingTextOnlyForARegularPreviewAndTheBadgeOnlyOverATexture) {
  TempDir dir;
  OneCard c;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"file",
       [](const fs::path& f) {
         write_file(package_preview_path(f), solid_png(4, 4, {1, 2, 3, 255}));
       },
       "Loading…"},
      {"folder", [](const fs::path& f) { fs::create_directories(package_preview_path(f)); }, "No preview"},
      {"link",
       [&](const fs::path& f) {
         write_file(dir.path / "elsewhere.png", solid_png(4, 4, {1, 2, 3, 255}));
         // Made by hand here, because creating a symlink does not create the folders above it.
         fs::create_directories(f / "QuickLook");
         // The target is a valid PNG, so only the link itself can be the reason for "No preview".
         fs::create_symlink(dir.path / "elsewhere.png", package_preview_path(f));
       },
       "No preview"},
      {"missing", [](const fs::path&) {}, "No preview"},
  };
  for (const auto& k : cases) {
    c.folder = make_package(dir.path, k.name + ".clipwright");
    k.make(c.folder);
    // Set for all four cases, so the text differs only by what lies at the preview's path.
    c.loading = true;  // no texture: the text, never the badge
    auto f = c.h.frame(c.draw());
    EXPECT_NE(f.text(k.text), nullptr) << k.name;
    EXPECT_TRUE(f.of_kind(ui::ShapeKind::Polyline).empty()) << k.name;
  }
  // The folder is still the "missing" one: a texture is drawn whether or not a preview file
  // exists. The id 77 only has to come back in the Image shape.
  c.texture = SizedTexture{77, 352, 198};
  auto f = c.h.frame(c.draw());
  EXPECT_EQ(f.text("Loading…"), nullptr);
  ASSERT_EQ(f.of_kind(ui::ShapeKind::Image).size(), 1u);
  EXPECT_EQ(f.of_kind(ui::ShapeKind::Image)[0]->texture, 77u);
  // 24 points square, 6 in from the left and bottom edges of the thumbnail, which spans (20, 20)
  // to (196, 130).
  const Rect badge{{26, 100}, {50, 124}};
  bool badge_seen = false;
  // Position and colour are both compared, since slot 27 is also the fill of the trash button at
  // rest.
  for (const auto* s : f.of_kind(ui::ShapeKind::RectFilled))
    badge_seen |= Rect{s->points[0], s->points[1]} == badge && s->color == dark().colors[27];
  EXPECT_TRUE(badge_seen);
  EXPECT_FALSE(f.of_kind(ui::ShapeKind::Polyline).empty());  // the spinner
  c.loading = false;
  f = c.h.frame(c.draw());
  EXPECT_TRUE(f.of_kind(ui::ShapeKind::Polyline).empty());
}

TEST(ProjectCard, TheCropIsDrawnCutToTheThumbnailArea) {
  TempDir dir;
  OneCard c;
  c.folder = make_package(dir.path, "Wide.clipwright");
  // The size given here decides the crop; no file is read for it.
  c.texture = SizedTexture{5, 960, 540};
  auto f = c.h.frame(c.draw());
  const auto images = f.of_kind(ui::ShapeKind::Image);
  ASSERT_EQ(images.size(), 1u);
  // The whole texture, drawn so that u 0.05 … 0.95 covers the 176 points.
  const float full = 176 / 0.9f;
  // 176 / 0.9 is about 195.6 points, so the picture starts some 9.8 points left of the card, and
  // as much hangs over on the right, where it is cut off.
  EXPECT_NEAR(images[0]->points[0].x, 20 - 0.05f * full, 1e-3);
  EXPECT_NEAR(images[0]->points[1].x - images[0]->points[0].x, full, 1e-3);
  // Portraits sit on the placeholder fill.
  c.texture = SizedTexture{5, 400, 500};
  f = c.h.frame(c.draw());
  EXPECT_TRUE(OneCard::has_fill(f, dark().colors[32]));
  // The portrait is 88 of 176 points wide, which leaves 44 on each side.
  EXPECT_NEAR(f.of_kind(ui::ShapeKind::Image)[0]->points[0].x, 20 + 44, 1e-3);
}

TEST(RecentCardRow, TexturesFromTheCacheAndTheActionsPerCard) {
  TempDir dir;
  Harness h({900, 300});
  std::vector<fs::path> folders = {make_package(dir.path, "A.clipwright"),
                                   make_package(dir.path, "B.clipwright")};
  std::optional<StartAction> action;
  const auto draw = [&](ui::Ui& ui) {
    action.reset();
    ui.child({{20, 20}, {880, 280}}, ui::Layout::left_to_right(ui::Align::Min), [&](ui::Ui& row) {
      // New in each frame, so no scroll offset carries over and the cards stay where the clicks
      // expect them.
      ui::ScrollView view;
      recent_card_row(row, view, folders, nullptr, std::nullopt, action);
    });
  };
  h.frame(draw);
  // The first card's left edge, its width and one gap give the second card's left edge.
  const float second = 20 + kCardWidth + h.ctx().style().item_spacing.x;
  h.click({second + 50, 60}, draw);
  ASSERT_TRUE(action);
  ASSERT_TRUE(std::holds_alternative<start_action::OpenRecent>(*action));
  EXPECT_EQ(std::get<start_action::OpenRecent>(*action).path, folders[1]);
  h.frame(draw);
  // The same spot as on the single card, 158 across and 18 down, here with the row's top at 20.
  h.click({second + 158, 38}, draw);
  ASSERT_TRUE(action);
  ASSERT_TRUE(std::holds_alternative<start_action::TrashRecent>(*action));
  EXPECT_EQ(std::get<start_action::TrashRecent>(*action).path, folders[1]);
}

struct Chooser {
  // Wide enough for twelve cards in one row, so the test finds all of them drawn without
  // scrolling.
  Harness h{{2400, 300}};
  // Left empty, it means there is no templates folder at all.
  std::optional<fs::path> folder;
  // Created by the chooser and kept here between frames, so previews are not read again. Declared
  // after the harness, it is destroyed before it.
  std::unique_ptr<TemplateTextures> textures;
  std::optional<StartAction> action;
  std::function<void(ui::Ui&)> draw() {
    return [this](ui::Ui& ui) {
      action.reset();
      ui.child({{20, 20}, {2380, 280}}, ui::Layout::left_to_right(ui::Align::Min),
               [&](ui::Ui& row) { template_chooser(row, folder, textures, action); });
    };
  }
};

TEST(TemplateChooser, UserTemplatesByNameThenTheNineBuiltIns) {
  TempDir dir;
  Chooser c;
  c.folder = dir.path;
  // Not created in name order; a directory listing has no set order either, so the chooser has to
  // sort.
  for (std::string_view n : {"beta", "Alpha", "gamma"})
    make_package(dir.path, std::string(n) + ".clipwrighttemplate");
  // Twice 528 by 330 in both directions, so the fitted width shows that the scaling took place.
  write_file(dir.path / "beta.clipwrighttemplate" / "QuickLook" / "Preview.png",
             solid_png(1056, 660, {0, 0, 255, 255}));
  auto f = c.h.frame(c.draw());
  std::vector<std::string> titles;
  for (const auto* t : f.texts())
    if (t->font_size == 13) titles.push_back(t->text);
  const std::vector<std::string> expected = {
      "Alpha",     "beta",      "gamma",        "Feature short",    "How-to in steps", "Announcement",
      "Top three", "Quick tip", "Did you know", "Before and after", "Testimonial",     "Sale"};
  EXPECT_EQ(titles, expected);
  // Only beta's preview loads, scaled to fit 528 x 330; the others stay none.
  EXPECT_EQ(c.textures->size(), 3u);
  ASSERT_EQ(c.h.textures().all().size(), 1u);
  EXPECT_EQ(c.h.textures().all()[0].name, "user-template-beta");
  EXPECT_EQ(c.h.textures().all()[0].width, 528);
  c.h.frame(c.draw());
  EXPECT_EQ(c.h.textures().all().size(), 1u);  // read once

  // Built-in cards: "No recording needed", no age, no trash.
  std::size_t notes = 0;
  std::size_t ages = 0;
  for (const auto* t : f.texts()) {
    // A comparison adds 1 when true, so these are counts over all the texts.
    notes += t->text == "No recording needed";
    ages += t->text.ends_with("ago");
  }
  EXPECT_EQ(notes, 9u);
  // One for each of the three user templates.
  EXPECT_EQ(ages, 3u);

  const float step = kCardWidth + c.h.ctx().style().item_spacing.x;
  // The first built-in (4th card): a click at its trash corner still uses it.
  c.h.click({20 + 3 * step + 158, 38}, c.draw());
  ASSERT_TRUE(c.action && std::holds_alternative<start_action::UseTemplate>(*c.action));
  EXPECT_EQ(std::get<start_action::UseTemplate>(*c.action).key, "feature-short");
  c.h.frame(c.draw());
  // beta is the second card, hence one step; 158 and 38 hit its trash button.
  c.h.click({20 + step + 158, 38}, c.draw());  // beta's trash
  ASSERT_TRUE(c.action && std::holds_alternative<start_action::TrashTemplate>(*c.action));
  EXPECT_EQ(std::get<start_action::TrashTemplate>(*c.action).path, dir.path / "beta.clipwrighttemplate");
  c.h.frame(c.draw());
  c.h.click({20 + 50, 60}, c.draw());
  ASSERT_TRUE(c.action && std::holds_alternative<start_action::UseTemplateFile>(*c.action));
  EXPECT_EQ(std::get<start_action::UseTemplateFile>(*c.action).path, dir.path / "Alpha.clipwrighttemplate");

  // Without a templates folder: the nine only.
  Chooser none;
  // With no user templates in front, the first text drawn is the first built-in's title.
  f = none.h.frame(none.draw());
  EXPECT_EQ(f.texts()[0]->text, "Feature short");
}

TEST(TemplateChooser, FeatureShortMiniature) {
  Chooser c;
  auto f = c.h.frame(c.draw());
  // The first glow: six circles of radius k · 0.42 · 110 / 6 at (0.22, 0.30).
  std::vector<float> radii;
  // Picked out by colour and alpha together, so other circles of the miniature are not counted.
  for (const auto* s : f.of_kind(ui::ShapeKind::CircleFilled))
    if (s->color == hex_color("#ff7a45", 14)) radii.push_back(s->radius);
  ASSERT_EQ(radii.size(), 6u);
  // 0.42 x 110 / 6 is 7.7, so the radii run 7.7, 15.4 and on to 46.2, drawn from the smallest to
  // the largest.
  for (int k = 1; k <= 6; ++k) EXPECT_NEAR(radii[static_cast<std::size_t>(k - 1)], k * 0.42 * 110 / 6, 1e-4);
  const auto fills = f.of_kind(ui::ShapeKind::RectFilled);
  ASSERT_FALSE(fills.empty());
  // The background has to be the first fill, or it would cover what was drawn before it; it spans
  // the whole 176 by 110 thumbnail.
  EXPECT_EQ(fills[0]->color, hex_color("#14131f", 255));
  EXPECT_EQ(Rect(fills[0]->points[0], fills[0]->points[1]), Rect({20, 20}, {196, 130}));
}

// Thumbnails from package folders on disk, through the loader threads.
struct Thumbs {
  Harness h{{400, 300}};
  // Null until the first frame creates it, which is why settle() tests the pointer first. Being
  // declared after the harness, it is destroyed while the harness's textures still exist.
  std::unique_ptr<ThumbnailCache> cache;
  std::vector<fs::path> recent;
  FrameRecord last;
  std::function<void(ui::Ui&)> draw() {
    return [this](ui::Ui& ui) { update_thumbnails(cache, recent, ui.ctx()); };
  }
  void settle() {
    // No loader in flight means the results have been sent, not that a frame has taken them up,
    // hence the extra frame below.
    frames_until(h, draw(), [&] { return cache && cache->in_flight() == 0; });
    last = h.frame(draw());  // what the last loader sent
  }
  std::array<std::uint8_t, 4> pixel(const fs::path& folder) {
    // Reads the first pixel of the folder's texture, which is enough for solid pictures; all zeros
    // when the folder has none.
    const auto* t = cache->texture(folder);
    for (const auto& r : h.textures().all())
      if (t && r.id == t->id) return {r.rgba[0], r.rgba[1], r.rgba[2], r.rgba[3]};
    return {};
  }
};

TEST(Thumbnails, LoadsExistingFoldersAndRestsWhenIdle) {
  TempDir dir;
  Thumbs t;
  const auto green = make_package(dir.path, "g.clipwright", std::array<std::uint8_t, 4>{0, 255, 0, 255});
  const auto bare = make_package(dir.path, "none.clipwright");
  // A package with a preview, a path that does not exist and a package without a preview: only the
  // first may produce a texture.
  t.recent = {green, dir.path / "gone.clipwright", bare};
  t.settle();
  ASSERT_EQ(t.cache->textures.size(), 1u);
  EXPECT_EQ(t.cache->texture(green)->width, 352);
  EXPECT_EQ(t.cache->texture(green)->height, 198);
  EXPECT_EQ((t.pixel(green)), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(t.h.textures().all()[0].name, "thumb:" + green.string());
  // Idle: nothing asked for.
  EXPECT_FALSE(t.h.frame(t.draw()).output.repaint_after.has_value());
}

TEST(Thumbnails, APendingPreviewKeepsItsPictureUntilTheWriterIsDone) {
  TempDir dir;
  Thumbs t;
  const auto folder = make_package(dir.path, "p.clipwright", std::array<std::uint8_t, 4>{255, 0, 0, 255});
  t.recent = {folder};
  // Marks a preview write as under way for this folder; the -1 further down must balance it, as
  // the mark is kept outside the cache.
  session::adjust_preview_pending(folder, 1);
  t.settle();
  // Waiting is separate from being in flight: settle() returns although the folder is still
  // marked.
  EXPECT_TRUE(t.cache->is_waiting(folder));
  EXPECT_EQ((t.pixel(folder)), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(t.last.output.repaint_after, 0.05);  // waiting: it looks again
  const auto old_id = t.cache->texture(folder)->id;

  // Differs from the old preview in colour and shape, so the pixel and the width both tell which
  // file was loaded.
  write_file(package_preview_path(folder), solid_png(64, 64, {0, 0, 255, 255}));
  t.h.frame(t.draw());
  EXPECT_EQ(t.cache->texture(folder)->id, old_id);  // still marked
  session::adjust_preview_pending(folder, -1);
  // Waits for a new id and not for an idle loader, because the loader may be idle before the
  // reload has begun. The old texture has to stay available until then, as the condition reads its
  // id.
  frames_until(t.h, t.draw(), [&] { return t.cache->texture(folder)->id != old_id; });
  EXPECT_FALSE(t.cache->is_waiting(folder));
  EXPECT_EQ((t.pixel(folder)), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  // A square is limited by the height, so 64 x 64 becomes 220 x 220.
  EXPECT_EQ(t.cache->texture(folder)->width, 220);
  // The harness still lists freed textures, so this proves that the old one was freed and no
  // other.
  for (const auto& r : t.h.textures().all()) EXPECT_EQ(r.freed, r.id == old_id) << r.name;
  t.cache.reset();  // joins and frees
  EXPECT_EQ(t.h.textures().live(), 0u);
}

// How many threads of this process carry `name`.
int threads_named(std::string_view name) {
  int n = 0;
  // Linux lists one folder per thread here, with the thread's name in `comm`.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    // Declared inside the loop: if a thread ends before its name is read, the string stays empty
    // and is not counted.
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    n += comm == name;
  }
  return n;
}

TEST(Thumbnails, TheCacheStopsAndJoinsItsLoaders) {
  TempDir dir;
  Thumbs t;
  for (int i = 0; i < 12; ++i)
    t.recent.push_back(make_package(dir.path, "n" + std::to_string(i),
                                    std::array<std::uint8_t, 4>{9, 9, 9, 255}, 1920, 1080));
  t.h.frame(t.draw());
  // Twelve folders are wanted, but no more than one load may be running after the first frame.
  EXPECT_LE(t.cache->in_flight(), 1u);
  // The loader has named itself: it is under way (12 large decodes).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Bounded, so a loader that never starts fails the check below instead of hanging the test.
  while (threads_named("cw-thumbs") == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(threads_named("cw-thumbs"), 1);
  t.cache.reset();
  // Joined: no loader thread is left once the cache has gone.
  EXPECT_EQ(threads_named("cw-thumbs"), 0);
}

// A PNG whose header declares w x h (the rest is never read).
std::vector<std::uint8_t> png_header_only(std::uint32_t w, std::uint32_t h) {
  // The PNG signature, then the length of the header's data, 13: four bytes each for width and
  // height, and five more.
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
  // Type and data are kept together because the checksum covers both, but not the length before
  // them.
  std::vector<std::uint8_t> chunk = {'I', 'H', 'D', 'R'};
  // Highest byte first: 4097 is written as 00 00 10 01.
  for (std::uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(v >> s));
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
  std::uint32_t crc = 0xffffffff;
  for (std::uint8_t b : chunk) {
    // CRC-32 one bit at a time: 0 minus the low bit is all ones or zero, so the polynomial is
    // applied only when that bit is set. A correct checksum keeps the header valid, so the size is
    // left as the reason for refusal.
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xffffffff;
  out.insert(out.end(), chunk.begin(), chunk.end());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
  return out;
}

TEST(Thumbnails, OversizedAndLinkedPreviewsAreRefused) {
  TempDir dir;
  // Refused from the header: the file holds no pixel data at all.
  write_file(dir.path / "big.png", png_header_only(4097, 4097));
  // 4097 x 4097 is 16,785,409 pixels; the error has to name the limit, which shows that the size
  // was judged and not the absent data.
  const auto big = load_fitted_preview(dir.path / "big.png", kThumbWidth, kThumbHeight);
  ASSERT_FALSE(big);
  const auto* too_large = big.error().get_if<image::ImageError::TooLarge>();
  ASSERT_NE(too_large, nullptr) << big.error().to_string();
  EXPECT_EQ(too_large->max_pixels, kMaxPreviewPixels);
  // The same loader accepts this small file by its own path, so the refusal below is due to the
  // link alone.
  write_file(dir.path / "ok.png", solid_png(8, 8, {1, 1, 1, 255}));
  EXPECT_TRUE(load_fitted_preview(dir.path / "ok.png", kThumbWidth, kThumbHeight));
  fs::create_symlink(dir.path / "ok.png", dir.path / "link.png");
  const auto linked = load_fitted_preview(dir.path / "link.png", kThumbWidth, kThumbHeight);
  ASSERT_FALSE(linked);
  // Reported as a file error, not as a picture that failed to decode.
  EXPECT_TRUE(linked.error().is<image::ImageError::Io>()) << linked.error().to_string();
}

}  // namespace
}  // namespace cw::studio
