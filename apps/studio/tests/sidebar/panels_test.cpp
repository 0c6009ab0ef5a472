// The look panels in the harness over an editor on a real package: the two
// edit functions, the Speed chips, the backdrop kinds and their editors,
// the wallpaper chooser, colour rows, tiles and the ring, and imports into
// the package's assets. Texts are clicked where they are painted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "cw/agent/turn.hpp"
#include "cw/image/image.hpp"
#include "cw/net/test_server.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/services/backend.hpp"
#include "cw/services/share.hpp"
#include "cw/services/unsplash.hpp"
#include "cw/studio/panels.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/log_capture.hpp"
#include "cw/testing/records.hpp"
#include "image/tests/huge_png.hpp"
#include "cw/ui/palette.hpp"
#include "editor/assistant_answers.hpp"
#include "editor/file_import.hpp"
#include "editor/services.hpp"
#include "editor_screen/preview.hpp"
#include "look_fixture.hpp"
#include "sidebar/agent_chat.hpp"
#include "sidebar/asset_import.hpp"
#include "sidebar/background_panel.hpp"
#include "sidebar/camera_panel.hpp"
#include "sidebar/color_row.hpp"
#include "sidebar/panel_tiles.hpp"
#include "sidebar/photo_search.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using testing::slices_of;
using ui::Vec2;
using ui::testing::FrameRecord;

// The one slice of the fixture's recording runs from 0 to this length, 12 s of source. At 1× a
// source moment and its timeline moment are the same number, which the speed test relies on when
// it sets the playhead to 10000.
constexpr double length_ms = 12000;

// The parent folders come first because an ofstream does not create them. Opening it this way
// empties an existing file, so a second call with the same path replaces the bytes. Binary mode
// keeps picture bytes as they are.
void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// bytes also proves that the file exists.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A value that is no object, an absent key and a value that is no string give the same empty
// string. Comparing with a non-empty text therefore checks presence, type and content in one
// expectation.
std::string text_of(const json::Value& v, std::string_view key) {
  const json::Value* f = v.is_object() ? v.as_object().find(key) : nullptr;
  return f && f->is_string() ? f->as_string() : std::string();
}

// Opens an editor on a 12 s recording with one slice and a plain colour backdrop, and draws the
// background panel as the section under test. The camera tests assign `body` instead to draw their
// own panel. Tests that write to project() directly leave no undo step, so the history counts only
// what the panel did.
class PanelsTest : public testing::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    // The backdrop kind is set here so that the tests start from the colour editor. The setup
    // leaves the undo history empty and the editor not dirty, which the first test checks after a
    // click that changes nothing.
    open_with(
        [](project::Project& p) {
          p.scenes.front().slices = slices_of({{0, length_ms}});
          p.config.styles.background.type = "color";
        },
        "panels", length_ms);
    // A fatal assertion inside a helper returns from that helper only. Without this check SetUp
    // would go on to use `e` even when no editor was opened.
    if (HasFatalFailure()) return;
    e->section = SidebarSection::general;
    // The lambda captures the fixture and looks `e` up at every draw, so a test may close the
    // editor and put another in its place, and the same section draws the new one.
    section = [this](ui::Ui& u) { background_panel(*e, u); };
  }

  // Records a failure but still returns null, because gtest's fatal assertions cannot be used in a
  // function that returns a value. A caller that reads the shape has to assert on the pointer
  // first.
  const ui::Shape* find_text(const FrameRecord& f, std::string_view s) {
    const ui::Shape* t = f.text(s);
    EXPECT_TRUE(t) << s;
    return t;
  }
  // Goes through the editor at every call, so the tests read the project as it is after an undo, a
  // redo or a reopened editor.
  project::Project& project() { return e->project(); }
  project::Scene& scene() { return project().scenes.front(); }
  const project::Background& background() { return project().config.styles.background; }
};

TEST_F(PanelsTest, OneShotEditsAreOneStepAndGesturesOneStepEach) {
  // The chip already chosen adds nothing.
  click_text("1\u00d7");
  EXPECT_TRUE(e->doc.history.undo.empty());
  EXPECT_FALSE(e->dirty);

  // A toggle at 100 steps stays at 100.
  e->doc.history.undo.assign(100, project());
  // The history now holds 100 copies of the project as it is, so one more step can show only in
  // the last entry and not in the size.
  FrameRecord f = draw();
  const ui::Shape* inset = find_text(f, "Inset");
  ASSERT_TRUE(inset);
  // The click goes to the right end of the row, at x = 400, and 10 below the top of its label.
  // Switching the inset on stores size 8, and the newest undo entry must hold the size 0 from
  // before the click.
  harness.click({400, inset->points[0].y + 10}, body);
  EXPECT_EQ(project().config.styles.screen_inset.size, 8);
  EXPECT_EQ(e->doc.history.undo.size(), 100u);
  EXPECT_EQ(e->doc.history.undo.back().config.styles.screen_inset.size, 0);

  // One way of moving the Padding slider. The gesture gets the rail and the frame it was found in,
  // since Reset has to be located among that frame's texts.
  struct Case {
    const char* name;
    std::function<void(const Rail&, const FrameRecord&)> gesture;
    double expect_ratio;  // padding after it; negative: only checked to move
  };
  // The rail is linear from 0 to 0.4: its middle gives 0.2 and three quarters give 0.3. The order
  // matters, because each case ends with a redo and hands its value on. Reset thus starts from
  // about 0.3 and has something to put back to 0.1.
  const std::vector<Case> cases = {
      {"10-frame drag",
       [&](const Rail& r, const FrameRecord&) { harness.drag(r.at(0.1), r.at(0.5), 10, body); }, 0.2},
      {"click on the track", [&](const Rail& r, const FrameRecord&) { harness.click(r.at(0.75), body); },
       0.3},
      {"Reset",
       [&](const Rail& r, const FrameRecord& shown) {
         // Other rows may carry a "Reset" too. The one wanted has its text centre, about 6 below
         // its top, within 12 of the rail's height.
         for (const ui::Shape* t : shown.texts())
           if (t->text == "Reset" && std::abs(t->points[0].y + 6 - r.y) < 12)
             harness.click({t->points[0].x + 3, t->points[0].y + 5}, body);
       },
       0.1},
  };
  // Each gesture's step on a full history drops the oldest, as every step does.
  for (const Case& c : cases) {
    // Fills the history with copies of the present project and marks the oldest by a padding of
    // 0.25. When that mark is gone from the front, a step was added and the oldest one dropped,
    // which the unchanged size of 100 cannot show.
    e->doc.history.undo.assign(100, project());
    e->doc.history.undo.front().config.output.padding_ratio01 = 0.25;
    const double before = project().config.output.padding_ratio01;
    f = draw();
    const Rail rail = rail_below(f, "Padding");
    c.gesture(rail, f);
    draw();
    EXPECT_NEAR(project().config.output.padding_ratio01, c.expect_ratio, 0.02) << c.name;
    ASSERT_EQ(e->doc.history.undo.size(), 100u) << c.name;
    EXPECT_NE(e->doc.history.undo.front().config.output.padding_ratio01, 0.25)
        << c.name << ": the oldest goes";
    // This is what tells one step from several. Had the drag stored a step per frame, the size
    // would still be 100, but a single undo would return to the padding of the frame before the
    // last and not to `before`.
    e->undo(harness.time());
    EXPECT_DOUBLE_EQ(project().config.output.padding_ratio01, before) << c.name << ": undo restores it";
    e->redo(harness.time());
  }
}

TEST_F(PanelsTest, SpeedChipsKeepTheMomentAndRescaleDetachedAudio) {
  // The last argument is the clip's speed. a1 plays at 1× and has to follow the first chip, while
  // a2 is at 2× already, so the 2× chip leaves its start at 3000.
  ASSERT_TRUE(scene().set_audio_clips(std::vector{cw::testing::audio_clip_from("a1", 1000, 0, 1000, 0, 1),
                                                  cw::testing::audio_clip_from("a2", 3000, 0, 1000, 0, 2)}));
  // The clips were put into the scene directly, past the panel, so the editor is told of the
  // change before the chips are used. This adds no undo step: the count at the end is two, one for
  // each of the first two chips.
  e->after_edit(harness.time());
  e->playhead_ms = 10000;
  click_text("2\u00d7");
  EXPECT_NEAR(e->playhead_ms, 5000, 1) << "source 10 s at 2× is timeline 5 s";
  // A slice's time scale is the inverse of the speed on the chip: 2× stores 1 ÷ 2 = 0.5, and the
  // source moment 10000 lands at 10000 × 0.5 = 5000 on the timeline.
  EXPECT_NEAR(scene().slices[0].time_scale, 0.5, 1e-9);
  ASSERT_TRUE(e->status);
  EXPECT_EQ(e->status->text, "Speed 2\u00d7 for the whole recording");

  click_text("4\u00d7");
  EXPECT_EQ(e->status->text, "Speed 4\u00d7 for the whole recording");
  const auto clips = scene().audio_clips();
  ASSERT_TRUE(clips);
  // a1 was at 1000 × (2 ÷ 4) after the 2× chip gave it 1000 × (1 ÷ 2) = 500.
  EXPECT_NEAR((*clips)[0].output_start_ms, 250, 1e-9);
  EXPECT_NEAR((*clips)[1].output_start_ms, 1500, 1e-9) << "a2 kept 3000 at 2×, then × 2 ÷ 4";
  EXPECT_EQ((*clips)[1].speed, 4);
  EXPECT_EQ(e->doc.history.undo.size(), 2u);

  // A selected clip: its own chip, its own status; past the last slice the
  // chips are the whole recording's again.
  e->selection.clip = 0;
  // The selection counts clips from 0 and the status line from 1, so clip 0 reads "Clip 1". The
  // scene has a single slice, which puts the later index 5 past its end.
  click_text("1.5\u00d7");
  EXPECT_EQ(e->status->text, "Clip 1 speed 1.5\u00d7");
  e->selection.clip = 5;
  click_text("8\u00d7");
  EXPECT_EQ(e->status->text, "Speed 8\u00d7 for the whole recording");
}

TEST_F(PanelsTest, KindChoiceAndTheEditorOfTheStoredKind) {
  // A stored backdrop kind and the text by which its editor is recognised. A null text stands for
  // a kind that no editor belongs to.
  struct Case {
    const char* stored;
    const char* shows;  // a text of its editor, or none
  };
  const std::vector<Case> cases = {
      {"color", "Randomize background color"},
      {"gradient", "Randomize gradient colors"},
      {"image", "Choose image\u2026"},
      {"system", "Pick random wallpaper"},
      {"somebody-else's", nullptr},
  };
  const std::vector<std::string> editors = {"Randomize background color", "Randomize gradient colors",
                                            "Choose image\u2026", "Pick random wallpaper"};
  // The kind is written straight into the project, so the next draw has to choose the editor from
  // the stored value alone. Every marker text is looked for in every case, which also proves that
  // the editors of the other kinds are gone.
  for (const Case& c : cases) {
    project().config.styles.background.type = c.stored;
    const FrameRecord f = draw();
    // `c.shows` is tested before the comparison because comparing a std::string with a null
    // pointer is undefined.
    for (const std::string& t : editors)
      EXPECT_EQ(f.text(t) != nullptr, c.shows && t == c.shows) << c.stored << ": " << t;
  }
  // The unknown kind highlights "Wallpaper": clicking it commits nothing
  // different from "system".
  e->doc.history.undo.clear();
  click_text("Wallpaper");
  EXPECT_EQ(background().type, "somebody-else's") << "the highlighted option is no click";
  click_text("Color");
  EXPECT_EQ(background().type, "color");
  click_text("Wallpaper");
  EXPECT_EQ(background().type, "system");
  // Two steps for three clicks: "Color" and the second "Wallpaper" changed the kind, while the
  // first "Wallpaper" hit the option already highlighted.
  EXPECT_EQ(e->doc.history.undo.size(), 2u);
}

TEST_F(PanelsTest, RandomBackgroundColourIsOneStepAndGradientRandomizesTwoStops) {
  click_text("Randomize background color");
  EXPECT_NE(background().color, "#4776e6");
  // A '#' and six hex digits.
  EXPECT_EQ(background().color.size(), 7u);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);

  project().config.styles.background.type = "gradient";
  struct Case {
    std::size_t stops;
    std::size_t steps;
  };
  // With three stops the click is one step and recolours from the front. With a single stop there
  // are not two to randomize, so nothing changes and no step is stored.
  for (const Case c : {Case{3, 1}, Case{1, 0}}) {
    e->doc.history.undo.clear();
    project::Gradient& g = project().config.styles.background.gradient;
    // All stops get the same known colour, so a stop that still reads "#010203" after the click
    // was not touched.
    g.stops.assign(c.stops, project::GradientStop{"#010203", 0});
    click_text("Randomize gradient colors");
    const auto& stops = background().gradient.stops;
    EXPECT_EQ(e->doc.history.undo.size(), c.steps) << c.stops;
    // Both cases expect the last stop unchanged: it is the third of three, or the only one there
    // is.
    EXPECT_EQ(stops.back().color == "#010203", c.stops != 2) << "the third stop keeps its colour";
    if (c.stops == 3) {
      EXPECT_NE(stops[0].color, "#010203");
    }
  }
}

// A drag of a picker slider writes live and leaves one undo step, for every
// colour row of the panel; on a full history it drops the oldest step.
TEST_F(PanelsTest, AColourPickerDragIsOneUndoStep) {
  // One colour row: its label, the change that makes the panel show it, and where its colour is
  // stored.
  struct Case {
    const char* row;
    std::function<void(project::Project&)> show;
    std::function<std::string(const project::Project&)> stored;
  };
  // The cases share one project. The "Inset color" row therefore appears while the backdrop is
  // still the gradient of the case before; it needs only size 8, the size the Inset switch stores.
  const std::vector<Case> cases = {
      {"Background color", [](project::Project& p) { p.config.styles.background.type = "color"; },
       [](const project::Project& p) { return p.config.styles.background.color; }},
      {"Stop 1",
       [](project::Project& p) {
         p.config.styles.background.type = "gradient";
         p.config.styles.background.gradient.stops.assign(2, project::GradientStop{"#102030", 0});
       },
       [](const project::Project& p) { return p.config.styles.background.gradient.stops[0].color; }},
      {"Inset color", [](project::Project& p) { p.config.styles.screen_inset.size = 8; },
       [](const project::Project& p) { return p.config.styles.screen_inset.color; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // The row is made visible before the history is filled, so the copies hold the same state and
    // an undo changes nothing but the colour.
    c.show(project());
    e->doc.history.undo.assign(100, project());
    e->doc.history.undo.front().config.output.padding_ratio01 = 0.25;
    const std::string before = c.stored(project());
    // The row in the screen's upper half, so that the picker opens above it.
    scroll = 0;
    // This frame is drawn unscrolled to measure where the row lies in the panel. The scroll below
    // is computed from that position.
    FrameRecord f = draw();
    const ui::Shape* label = find_text(f, c.row);
    ASSERT_TRUE(label);
    // Brings the label to y = 300: one found at 700 gives a scroll of 400. A row that is already
    // above 300 would give a negative scroll, which is cut to 0, so it stays where it is.
    scroll = std::max(0.0f, label->points[0].y - 300);
    f = draw();
    // Looked up again, because the label was painted elsewhere after the scroll and the first
    // frame's record has been replaced.
    label = find_text(f, c.row);
    ASSERT_TRUE(label);
    // The swatch has no text to find it by. It is recognised as a filled rectangle of 40 × 20
    // whose height overlaps the label's line; should several match, the last one painted is taken.
    const ui::Shape* swatch = nullptr;
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled))
      if (std::abs(s->points[1].x - s->points[0].x - 40) < 0.5f &&
          std::abs(s->points[1].y - s->points[0].y - 20) < 0.5f && s->points[0].y < label->points[0].y + 16 &&
          s->points[1].y > label->points[0].y)
        swatch = s;
    ASSERT_TRUE(swatch);
    f = click_at(
        {(swatch->points[0].x + swatch->points[1].x) / 2, (swatch->points[0].y + swatch->points[1].y) / 2});
    // The picker's "R" rail: on the label's line, right of it.
    const ui::Shape* r_label = f.text("R");
    ASSERT_TRUE(r_label);
    Rail red;
    // The rail is a bar at most 4 high in the style's inactive fill, to the right of the "R" and
    // with its top within 8 of the point 6 below the top of that letter. The colour test sets it
    // apart from other thin bars on the same line.
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled))
      if (s->points[1].y - s->points[0].y <= 4.1f && s->points[0].x > r_label->points[0].x &&
          std::abs(s->points[0].y - r_label->points[0].y - 6) < 8 &&
          s->color == harness.ctx().style().inactive_fill)
        red = {s->points[0].x, s->points[1].x, (s->points[0].y + s->points[1].y) / 2};
    // A rail without width would make the two ends of the drag the same point, and the colour
    // would not change.
    ASSERT_GT(red.right, red.left);
    harness.drag(red.at(0.1), red.at(0.9), 20, body);
    draw();
    EXPECT_NE(c.stored(project()), before);
    ASSERT_EQ(e->doc.history.undo.size(), 100u) << "one step for the whole drag";
    EXPECT_NE(e->doc.history.undo.front().config.output.padding_ratio01, 0.25) << "the oldest goes";
    // As with the padding slider, one undo that brings back the colour from before the drag shows
    // that its 20 frames were not stored one by one.
    e->undo(harness.time());
    EXPECT_EQ(c.stored(project()), before);
    // Closes the picker, so that it does not lie over the panel when the next row is looked for.
    harness.tap(ui::Key::Escape, body);
    draw();
  }
  scroll = 0;
}

// The three colours share cc as their largest channel and 33 as their smallest, so the time
// changes the hue alone. No time at all has a colour of its own, which is not the one for time 0.
TEST(RandomColour, HueFromTheClock) {
  struct Case {
    std::optional<std::uint64_t> ns;
    const char* color;
  };
  for (const Case& c : {Case{std::nullopt, "#cc5633"}, Case{0, "#aa33cc"}, Case{1'000'000'000, "#cc7c33"}})
    EXPECT_EQ(random_color_at(c.ns), c.color);
  // 0.999 × 255 is 254.7, which is cut to 254 = fe and not rounded up to ff. In the next line the
  // channels are first held to 0..1: 2 becomes ff, -1 becomes 00, and 0.2 × 255 = 51 is 33.
  EXPECT_EQ(hex_of(0.999f, 1, 0), "#feff00") << "bytes are truncated";
  EXPECT_EQ(hex_of(2, -1, 0.2f), "#ff0033");
  // A clock set before 1970 has no unsigned count of nanoseconds, so it gives no value;
  // random_color_at takes that and still has a colour.
  EXPECT_FALSE(unix_nanoseconds(std::chrono::system_clock::time_point{} - std::chrono::seconds(1)));
}

// A category is the folder part of a wallpaper's name, so "loose.jpg" adds none. The preferred
// names come first in a fixed order, which is why "Studio" stands before "Custom"; the rest follow
// by their bytes.
TEST(WallpaperCategories, PreferredOrderThenBytes) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> chips;
  };
  const std::vector<Case> cases = {
      {{"Windows/bloom.jpg", "Neon/dracula.jpg", "Zebra/a.png", "Aurora/x.jpg", "loose.jpg"},
       {"Windows", "Aurora", "Neon", "Zebra"}},
      {{"Studio/a.jpg", "Custom/b.jpg", "macOS/c.jpg"}, {"macOS", "Studio", "Custom"}},
      {{"loose.jpg"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(wallpaper_categories(c.names), c.chips);
}

TEST_F(PanelsTest, WallpaperChooserOpensOnTheStoredCategoryThenKeepsItsIndex) {
  const fs::path root = temp / "assets";
  // The files hold no picture on purpose: the tiles then paint the start of their names, which the
  // test can read. "Neonx" is there to show that a category matches the whole folder name and not
  // just its beginning.
  for (const char* n : {"Windows/bloom.jpg", "Neon/dracula.jpg", "Neonx/a.jpg", "loose.jpg"})
    write_file(root / "backgrounds" / n, "not an image");
  // Replaces the asset roots, so the chooser lists these four files and no wallpapers from
  // elsewhere.
  e->session->asset_roots.roots = {root};
  project().config.styles.background.type = "system";
  project().config.styles.background.system_name = "Neon/dracula.jpg";
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("dracula.")) << "the Neon tile with its placeholder";
  EXPECT_FALSE(f.text("bloom.jp"));
  // The chips are Windows, Neon and Neonx, so the stored "Neon/dracula.jpg" opens the chooser on
  // index 1. From then on the index in the interface's memory decides and not the stored
  // wallpaper.
  EXPECT_EQ(*harness.ctx().memory_get<std::size_t>("wp-cat"), 1u);

  // Past the end: the last chip.
  harness.ctx().memory_put<std::size_t>("wp-cat", 9);
  // Index 9 is beyond the three chips. It is brought down to 2 and written back, so the memory
  // holds a valid index after the draw.
  f = draw();
  EXPECT_TRUE(f.text("a.jpg")) << "Neonx's tile";
  EXPECT_EQ(*harness.ctx().memory_get<std::size_t>("wp-cat"), 2u);

  click_text("Windows");
  f = draw();
  EXPECT_TRUE(f.text("bloom.jp"));
  const ui::Shape* tile = find_text(f, "bloom.jp");
  ASSERT_TRUE(tile);
  // Cleared so that the count below covers the tile click alone. Choosing a category is only a
  // view of the chooser; the wallpaper itself changes with the click on the tile.
  e->doc.history.undo.clear();
  harness.click({tile->points[0].x, tile->points[0].y}, body);
  EXPECT_EQ(background().system_name, "Windows/bloom.jpg");
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  click_text("Pick random wallpaper");
  EXPECT_EQ(e->doc.history.undo.size(), 2u) << "each pick is its own step";
}

// The placeholder is the first eight characters of the name after the slash, with its extension.
// The hover text drops picture extensions, repeatedly if need be, so "a.png.jpg" becomes "a", and
// turns dashes into spaces.
TEST(PanelTiles, PlaceholdersHoverTextsAndTheImagesSquare) {
  struct Case {
    const char* label;
    const char* placeholder;
    const char* hover;
  };
  const std::vector<Case> cases = {
      {"Neon/dracula.jpg", "dracula.", "dracula"},
      {"Downloading\u2026", "Download", "Downloading\u2026"},
      {"Photo by Jean-Luc", "Photo by", "Photo by Jean Luc"},
      {"x/\u00e9t\u00e9-\u00e0-Z\u00fcrich.png", "\u00e9t\u00e9-\u00e0-Z\u00fc",
       "\u00e9t\u00e9 \u00e0 Z\u00fcrich"},
      {"a.png.jpg", "a.png.jp", "a"},
  };
  // The accented name shows that characters are counted and not bytes: its eight characters take
  // twelve bytes in UTF-8, and a cut after eight bytes would show fewer of them.
  for (const Case& c : cases) {
    EXPECT_EQ(tile_placeholder(c.label), c.placeholder) << c.label;
    EXPECT_EQ(tile_hover_text(c.label), c.hover) << c.label;
  }
  // From a 400 × 200 picture the square is 200 wide. It begins 100 from the left, so it runs from
  // 0.25 to 0.75 across and over the whole height. The tall picture is the same with the axes
  // exchanged.
  const ui::Rect wide = centred_square_uv(400, 200);
  EXPECT_FLOAT_EQ(wide.min.x, 0.25f);
  EXPECT_FLOAT_EQ(wide.max.x, 0.75f);
  EXPECT_FLOAT_EQ(wide.max.y, 1);
  const ui::Rect tall = centred_square_uv(200, 400);
  EXPECT_FLOAT_EQ(tall.min.y, 0.25f);
  EXPECT_FLOAT_EQ(tall.max.x, 1);
}

// The radius is 18 % of the side, held between 10 and 22: a side of 60 gives 10.8, 123 would give
// 22.14 and is cut to 22, and 40 would give 7.2 and is raised to 10.
TEST(ProgressRing, RadiusAndArc) {
  const auto square = [](float side) { return ui::Rect{{0, 0}, {side, side}}; };
  EXPECT_NEAR(ring_radius(square(60)), 10.8f, 1e-5);
  EXPECT_EQ(ring_radius(square(123)), 22);
  EXPECT_EQ(ring_radius(square(40)), 10);
  struct Case {
    bool determinate;
    float fraction;
    std::size_t points;
  };
  // A full ring has 48 segments and so 49 points, and half of it has 24 segments and 25 points. At
  // 0 there are still three points, so the arc does not vanish.
  for (const Case c : {Case{true, 0, 3}, Case{true, 0.5f, 25}, Case{true, 1, 49}, Case{false, 0, 13}})
    EXPECT_EQ(ring_arc({0, 0}, 10, c.determinate, c.fraction, 1).size(), c.points) << c.fraction;
  // y grows downwards, so -10 is the top of the circle. Point 12 is the middle one of the 25 and
  // tells the way round: clockwise passes the right side, where x is near 10.
  const auto half = ring_arc({0, 0}, 10, true, 0.5f, 0);
  EXPECT_NEAR(half.front().y, -10, 1e-4) << "from the top";
  EXPECT_NEAR(half.back().y, 10, 1e-4) << "clockwise to the bottom";
  EXPECT_GT(half[12].x, 9.9f) << "through the right";
}

TEST_F(PanelsTest, ImportsNeverReplaceAKeptFileAndSayWhyTheyFail) {
  const fs::path folder = e->session->folder();
  const fs::path assets = folder / "assets";
  // The file the package already has. Its bytes differ from the picked picture of the same name,
  // so any overwriting shows in the text "kept".
  write_file(assets / "photo.png", "kept");
  const fs::path outside = temp / "pick";
  // The picked picture is a real one: the panel brings in only pictures that decode.
  const image::Image red{4, 3, std::vector<std::uint8_t>(4 * 3 * 4, 200)};
  const auto png = image::encode_png(red);
  ASSERT_TRUE(png);
  const std::string new_bytes(png->begin(), png->end());
  write_file(outside / "photo.png", new_bytes);
  write_file(outside / "same.png", "same");
  write_file(assets / "same.png", "same");

  struct Case {
    fs::path chosen;
    std::string name;
  };
  const std::vector<Case> cases = {
      {outside / "photo.png", "photo 2.png"},  // another file under the name keeps it
      {outside / "same.png", "same.png"},      // identical bytes: reused
      {assets / "photo.png", "photo.png"},     // already is the target
  };
  // The order counts for what follows: the first import leaves "photo 2.png" in the assets, and
  // the import through the panel at the end of the test has to find the next free number.
  for (const Case& c : cases) {
    auto name = import_asset(folder, c.chosen);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, c.name);
  }
  EXPECT_EQ(read_all(assets / "photo.png"), "kept");
  EXPECT_EQ(read_all(assets / "photo 2.png"), new_bytes);

  // Through the panel: a failure is said under the button, the look stays.
  project().config.styles.background.type = "image";
  // The painted line (read with its wraps as spaces) under "Choose image…".
  const auto said_under_button = [&](const std::string& want) {
    // Draws a new frame at each call, so the answer is about the panel as it is now. Without the
    // button there is no place under it, and the result is false.
    const auto f = draw();
    const ui::Shape* button = f.text("Choose image\u2026");
    if (button == nullptr) return false;
    for (const ui::Shape* t : f.texts()) {
      std::string text = t->text;
      std::ranges::replace(text, '\n', ' ');
      if (text == want && t->points[0].y > button->points[0].y) return true;
    }
    return false;
  };
  // Stands in for the file dialog and answers at once with a path that does not exist. The
  // expectations inside check what the panel asks for: the filter name and three extensions.
  e->pick_file = [&](std::string_view filter, std::span<const std::string> exts) {
    EXPECT_EQ(filter, "Image");
    EXPECT_EQ(exts.size(), 3u);
    return MediaChoice(std::optional<fs::path>(outside / "missing.png"));
  };
  click_text("Choose image\u2026");
  // The click starts the import and this call brings it to its end. Without it the checks below
  // could run before the import has an outcome.
  settle_file_import(*e, harness.time());
  EXPECT_TRUE(said_under_button("\"missing.png\" could not be read: No such file or directory"));
  EXPECT_FALSE(background().image);
  EXPECT_TRUE(e->doc.history.undo.empty());

  // A picture of more pixels than the frames draw would be a background that never shows.
  write_file(outside / "huge.png", image::testing::huge_png(16384, 16384));
  e->pick_file = [&](std::string_view, std::span<const std::string>) {
    return MediaChoice(std::optional<fs::path>(outside / "huge.png"));
  };
  click_text("Choose image\u2026");
  settle_file_import(*e, harness.time());
  EXPECT_TRUE(
      said_under_button("\"huge.png\" is 16384 x 16384 pixels, more than the 8192 x 8192 (67108864 pixels) a "
                        "project can show"));
  EXPECT_FALSE(fs::exists(assets / "huge.png"));
  EXPECT_FALSE(background().image);
  EXPECT_TRUE(e->doc.history.undo.empty());

  // Text under a picture's name is no picture: refused by name, never copied.
  write_file(outside / "notes.png", "Shopping list: eggs, milk\n");
  e->pick_file = [&](std::string_view, std::span<const std::string>) {
    return MediaChoice(std::optional<fs::path>(outside / "notes.png"));
  };
  click_text("Choose image\u2026");
  settle_file_import(*e, harness.time());
  EXPECT_TRUE(said_under_button("\"notes.png\" is not a picture the program can show"));
  EXPECT_FALSE(fs::exists(assets / "notes.png"));
  EXPECT_FALSE(background().image);
  EXPECT_TRUE(e->doc.history.undo.empty());

  e->pick_file = [&](std::string_view, std::span<const std::string>) {
    return MediaChoice(std::optional<fs::path>(outside / "photo.png"));
  };
  click_text("Choose image\u2026");
  settle_file_import(*e, harness.time());
  // The bytes equal those of "photo 2.png", yet a third name is taken: reuse compares the file
  // under the picked name itself, here the different "photo.png", and not the numbered ones after
  // it.
  EXPECT_EQ(background().image, json::Value("photo 3.png"));
  // The three refused picks before this one added no step, so the accepted pick is the first
  // entry.
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_FALSE(said_under_button("\"notes.png\" is not a picture the program can show"))
      << "taken: the line goes";
}

// The package's assets folder replaced by a link to a folder outside: the
// program's import is refused naming the folder, and nothing lands outside.
TEST_F(PanelsTest, AnImportIntoALinkedAssetsFolderIsRefused) {
  const fs::path folder = e->session->folder();
  const fs::path outside = temp / "outside";
  fs::create_directories(outside);
  // The real folder has to go first, because a link cannot be created under a name that exists.
  fs::remove_all(folder / "assets");
  fs::create_directory_symlink(outside, folder / "assets");
  write_file(temp / "pick" / "photo.png", "bytes");
  auto name = import_asset(folder, temp / "pick" / "photo.png");
  ASSERT_FALSE(name);
  // The error names the link inside the package and not the picked file's path, since the folder
  // is what has to be put right.
  EXPECT_EQ(name.error(), "Could not import photo.png: I/O error at " + (folder / "assets").string() +
                              ": is a symbolic link");
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST(CameraGrade, TheRuleCreatesAndRemovesTheGrade) {
  using project::ColorGrade;
  project::CameraConfig camera;
  // write_grade applies the change to the stored grade, or to a neutral one where none is stored,
  // and keeps the result only if it differs from neutral. A camera without a grade and one with a
  // neutral grade are thus the same in the file.
  write_grade(camera, [](ColorGrade& g) { g.temperature = 10; });
  ASSERT_TRUE(camera.cw_color_grade);
  EXPECT_EQ(camera.cw_color_grade->temperature, 10);
  EXPECT_EQ(camera.cw_color_grade->offset[3], 25) << "the rest neutral";
  write_grade(camera, [](ColorGrade& g) { g.temperature = 0; });
  EXPECT_FALSE(camera.cw_color_grade) << "back at neutral: removed";

  // Unknown keys never count as neutral.
  ColorGrade odd;
  // A key the program does not know is kept among the extras. Setting the tint to 0 changes
  // nothing, and the grade would be removed as neutral if the extras were not counted; removing it
  // would lose that key.
  odd.extras.insert("fromElsewhere", json::Value(true));
  camera.cw_color_grade = odd;
  write_grade(camera, [](ColorGrade& g) { g.tint = 0; });
  EXPECT_TRUE(camera.cw_color_grade);

  const auto specs = grade_wheel_specs();
  ColorGrade neutral;
  // The fourth component of each wheel is its master, and its neutral value differs between
  // wheels; the offset's is 25, for instance. Reading it through the table proves that a wheel's
  // label, accessor and neutral value belong together.
  for (const GradeWheelSpec& s : specs) EXPECT_EQ(s.read(neutral)[3], s.neutral) << s.label;
  // `write` returns a reference into the grade it is given, so the assignment changes that grade.
  // The third wheel of the table is the gain.
  specs[2].write(neutral)[3] = 2;
  EXPECT_EQ(neutral.gain[3], 2);

  struct Size {
    float width, cell, wheel;
  };
  // Four cells with 18 of gaps between them share the width: (378 − 18) ÷ 4 = 90. The cell is held
  // between 56 and 112, so 200 gives the same as 242, and 900 the same as 466. The wheel stops
  // growing at 72.
  for (const Size c :
       {Size{200, 56, 38}, Size{242, 56, 38}, Size{378, 90, 72}, Size{466, 112, 72}, Size{900, 112, 72}}) {
    EXPECT_EQ(grade_cell_size(c.width).cell, c.cell) << c.width;
    EXPECT_EQ(grade_cell_size(c.width).wheel, c.wheel) << c.width;
  }
}

// The chip drops the extension only when it is written in lower case. A stored look that the
// library lacks is added at the end, so that its chip can be shown; one that is in the library is
// not listed twice.
TEST(CameraLooks, ChipsAndTheStoredLook) {
  EXPECT_EQ(look_chip_label("Film.cube"), "Film");
  EXPECT_EQ(look_chip_label("Film.CUBE"), "Film.CUBE");
  const std::vector<std::string> library{"A.cube", "B.cube"};
  EXPECT_EQ(offered_looks(library, std::string("mine.cube")),
            (std::vector<std::string>{"A.cube", "B.cube", "mine.cube"}));
  EXPECT_EQ(offered_looks(library, std::string("B.cube")), library);
  EXPECT_EQ(offered_looks(library, std::nullopt), library);
}

TEST_F(PanelsTest, CameraPanelGradeSlidersLooksAndImport) {
  // The panel is taller than the harness's screen: its lower half is
  // shown by drawing it higher up.
  float top = 0;
  // `top` is captured by reference, so changing it between two draws moves the whole panel without
  // touching its state.
  body = [this, &top](ui::Ui& root) {
    root.child(ui::Rect{{0, top}, {420, top + 1600}}, ui::Layout::top_down(),
               [&](ui::Ui& u) { camera_panel(*e, u); });
  };
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("No camera recorded"));
  EXPECT_FALSE(f.text("Look intensity")) << "no look stored";

  // Temperature off neutral stores a grade; its Reset removes it again.
  const Rail temperature = rail_below(f, "Temperature");
  // The rail runs from -100 to 100, so three quarters of the way is 50. The tolerance of 2 allows
  // for the click falling on a whole pixel.
  harness.click(temperature.at(0.75), body);
  ASSERT_TRUE(project().config.camera.cw_color_grade);
  EXPECT_NEAR(project().config.camera.cw_color_grade->temperature, 50, 2);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  // Brings the lower part of the panel onto the screen, where "Reset grade" can be clicked.
  top = -700;
  click_text("Reset grade");
  EXPECT_FALSE(project().config.camera.cw_color_grade);
  EXPECT_EQ(e->doc.history.undo.size(), 2u);
  // Takes back the reset and not the slider click, so the grade has to return with its
  // temperature.
  e->undo(harness.time());
  ASSERT_TRUE(project().config.camera.cw_color_grade) << "undo brings the grade back";

  // An imported look: copied under a free name, stored and selected.
  const fs::path outside = temp / "luts";
  write_file(outside / "warm.cube", "LUT_3D_SIZE 2");
  // A different look under the same name in the package: the import must give way to it and become
  // "warm 2.cube".
  write_file(e->session->folder() / "assets" / "warm.cube", "another look");
  e->pick_file = [&](std::string_view filter, std::span<const std::string>) {
    EXPECT_EQ(filter, "3D LUT");
    return MediaChoice(std::optional<fs::path>(outside / "warm.cube"));
  };
  top = 0;
  click_text("Import .cube\u2026");
  settle_file_import(*e, harness.time());
  EXPECT_EQ(project().config.camera.lut, "warm 2.cube");
  EXPECT_EQ(read_all(e->session->folder() / "assets" / "warm.cube"), "another look");
  f = draw();
  // The chip shows the name without its extension. The intensity slider comes with a stored look
  // and was absent at the start of the test.
  EXPECT_TRUE(f.text("warm 2")) << "its chip";
  EXPECT_TRUE(f.text("Look intensity"));
  click_text("None");
  EXPECT_FALSE(project().config.camera.lut);
}

TEST_F(PanelsTest, WithoutAFaceDetectorTheStoredSwitchShowsGreyedWithItsHoverText) {
  // Takes the detector away before the first draw, as on a machine where its model did not load.
  e->session->face_tracker.detector.reset();
  body = [this](ui::Ui& root) {
    root.child(ui::Rect{{0, 0}, {420, 1600}}, ui::Layout::top_down(),
               [&](ui::Ui& u) { camera_panel(*e, u); });
  };
  // The switch's knob sits at its right end when on, at its left when off.
  const auto knob_x = [&](const FrameRecord& f) {
    // The knob is the filled circle of radius 10 whose centre is within 30 of the label's height.
    // The 0 returned after a failure is there because the lambda has to return a number.
    const ui::Shape* label = f.text("Follow my face");
    EXPECT_TRUE(label);
    for (const ui::Shape* c : f.of_kind(ui::ShapeKind::CircleFilled))
      if (label && c->radius == 10 && std::abs(c->points[0].y - label->points[0].y) < 30)
        return c->points[0].x;
    ADD_FAILURE() << "no switch";
    return 0.0f;
  };
  std::vector<float> knobs;
  // Both stored values are tried, because greyed must not mean "shown as off": a project that was
  // saved with the switch on has to show it on here too.
  for (const bool stored : {false, true}) {
    project().config.camera.enable_face_tracking = stored;
    FrameRecord f = draw();
    // The draw before this one gives the switch its new value, and the slide begins with it. The
    // knob's place is compared only after a second has passed and another frame was drawn.
    harness.advance(1);  // the switch's slide settles
    f = draw();
    EXPECT_TRUE(f.text("The face detector failed to load."));
    EXPECT_FALSE(f.text("Framing"));
    knobs.push_back(knob_x(f));
    const ui::Shape* label = find_text(f, "Follow my face");
    ASSERT_TRUE(label);
    harness.move_to({label->points[0].x + 3, label->points[0].y + 5});
    EXPECT_EQ(draw().output.tooltips,
              std::vector<std::string>{"Not available yet \u00b7 on the product roadmap"})
        << "stored " << stored;
    // The click hits the knob itself, where a working switch would turn over. The stored value and
    // the empty history show that it was ignored.
    harness.click({knobs.back(), label->points[0].y + 10}, body);
    EXPECT_EQ(project().config.camera.enable_face_tracking, stored) << "nothing switches it here";
    EXPECT_TRUE(e->doc.history.undo.empty());
  }
  EXPECT_GT(knobs[1], knobs[0] + 10) << "the stored value shows";
}

TEST_F(PanelsTest, CameraPanelWheelsSitInCellsOfItsWidthAndEditTheGrade) {
  float width = 420;
  float top = 0;
  // Width and top are captured by reference, so one body serves the three widths and the later
  // shift of the panel.
  body = [&](ui::Ui& root) {
    root.child(ui::Rect{{0, top}, {width, top + 2000}}, ui::Layout::top_down(),
               [&](ui::Ui& u) { camera_panel(*e, u); });
  };
  const auto cells = [&](const FrameRecord& f, float side) {
    int n = 0;
    // A cell is a filled rectangle with corner radius 2, as wide as `side` and 34 higher than
    // wide. Adding the condition counts the matches, since true adds 1.
    for (const ui::Shape* r : f.of_kind(ui::ShapeKind::RectFilled))
      n += r->radius == 2 && std::abs(r->points[1].x - r->points[0].x - side) < 0.01f &&
           std::abs(r->points[1].y - r->points[0].y - side - 34) < 0.01f;
    return n;
  };
  // A wheel's colour disc is recognised by its number of points. Point 0 is the centre and point 1
  // the rim straight above it, which the checks below use to get the radius.
  const auto discs = [](const FrameRecord& f) {
    std::vector<const ui::Shape*> out;
    for (const ui::Shape* m : f.of_kind(ui::ShapeKind::Mesh))
      if (m->points.size() == 50) out.push_back(m);  // the centre and 49 rim points
    return out;
  };
  struct Case {
    float width, cell, wheel;
  };
  for (const Case c : {Case{242, 56, 38}, Case{378, 90, 72}, Case{466, 112, 72}}) {
    width = c.width;
    const FrameRecord f = draw();
    EXPECT_EQ(cells(f, c.cell), 4) << c.width;
    const auto d = discs(f);
    ASSERT_EQ(d.size(), 4u) << c.width;
    // The rim lies 1 inside the wheel's edge, so a wheel of 72 has a radius of 72 ÷ 2 − 1 = 35.
    // The sign is negative because y grows downwards.
    EXPECT_NEAR(d[0]->points[1].y - d[0]->points[0].y, -(c.wheel / 2 - 1), 0.01) << "rim at the top";
  }

  // The Lift wheel's puck pushed to the rim straight up: red, one step.
  width = 420;
  FrameRecord f = draw();
  // `top` is 0 in this frame, so the shift puts the centre of the first wheel at y = 300, well
  // inside the screen. The next draw paints it there, and the positions for the click are read
  // from that frame.
  top = 300 - discs(f)[0]->points[0].y;
  f = draw();
  const ui::Shape* lift = discs(f)[0];
  const Vec2 centre = lift->points[0];
  const float r = centre.y - lift->points[1].y;
  harness.click({centre.x, centre.y - r}, body);
  const auto& grade = project().config.camera.cw_color_grade;
  ASSERT_TRUE(grade);
  // Red points straight up on the wheel: a puck at the rim raises red by 0.5 and lowers green by
  // 0.25, so the colour shifts without simply getting brighter.
  EXPECT_NEAR(grade->lift[0], 0.5, 0.02);
  EXPECT_NEAR(grade->lift[1], -0.25, 0.02);
  EXPECT_EQ(grade->lift[3], 0) << "the master kept";
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  e->undo(harness.time());
  EXPECT_FALSE(project().config.camera.cw_color_grade);
}

// A photo service whose calls wait until the test answers them, one by one.
class HeldPhotoSource final : public services::UnavailablePhotoSource {
 public:
  using Reply = std::expected<SearchReply, std::string>;
  using Download = std::expected<std::string, std::string>;

  // Runs on the job's thread while the test goes on drawing. A call notes itself under the lock
  // and takes its position as its number, and reply() answers by that number. The wait also ends
  // on a stop request; otherwise closing the editor would wait for an answer that nobody gives.
  Reply search(std::string query, std::uint32_t page, const Progress& progress) override {
    std::unique_lock lock(mutex_);
    searches.emplace_back(std::move(query), page);
    const std::size_t mine = searches.size() - 1;
    cv_.notify_all();
    if (!cv_.wait(lock, progress.stop_token(), [&] { return replies_.size() > mine && replies_[mine]; }))
      return std::unexpected(std::string("stopped"));
    // Hands out a copy, so the answer stays in its slot.
    return *replies_[mine];
  }
  // Without a folder there are no thumbnails, so the tiles paint their placeholder texts, by which
  // the tests find them.
  std::optional<fs::path> thumbnail_folder() const override { return std::nullopt; }
  // Waits twice, first for a progress figure and then for the outcome. The test can therefore look
  // at the panel before any progress is known, again at a chosen percentage, and once more when
  // the download is done.
  Download download(const Photo& photo, const fs::path& folder, const Progress& progress) override {
    std::unique_lock lock(mutex_);
    downloads.push_back(photo.id);
    cv_.notify_all();
    if (!cv_.wait(lock, progress.stop_token(), [&] { return progress_.has_value(); }))
      return std::unexpected(std::string("stopped"));
    progress.report(progress_->first, progress_->second);
    if (!cv_.wait(lock, progress.stop_token(), [&] { return download_.has_value(); }))
      return std::unexpected(std::string("stopped"));
    // Takes the outcome out and clears the progress as well, so that the next download waits for
    // answers of its own instead of ending with these.
    Download d = *std::exchange(download_, std::nullopt);
    progress_.reset();
    // The name is joined to the folder as it is, even one with "..", so refusing such a name is
    // left to the code that receives it.
    if (d) write_file(folder / *d, "jpeg bytes");
    return d;
  }

  void reply(std::size_t search, Reply r) {
    std::lock_guard lock(mutex_);
    // Grows the list as needed, so searches can be answered in any order, even before the call has
    // arrived.
    if (replies_.size() <= search) replies_.resize(search + 1);
    replies_[search] = std::move(r);
    cv_.notify_all();
  }
  void set_progress(std::uint64_t done, std::uint64_t total) {
    std::lock_guard lock(mutex_);
    progress_ = {done, total};
    cv_.notify_all();
  }
  void finish_download(Download d) {
    std::lock_guard lock(mutex_);
    // A test that set no progress still gets past the first wait of download(); 1 of 1 stands in
    // for the figure.
    if (!progress_) progress_ = {1, 1};
    download_ = std::move(d);
    cv_.notify_all();
  }
  std::size_t search_count() {
    // The job's thread appends to the list while the test polls, so the size is read under the
    // lock too.
    std::lock_guard lock(mutex_);
    return searches.size();
  }
  std::size_t download_count() {
    std::lock_guard lock(mutex_);
    return downloads.size();
  }

  std::vector<std::pair<std::string, std::uint32_t>> searches;  // under mutex_
  std::vector<std::string> downloads;

 private:
  std::mutex mutex_;
  // The plain std::condition_variable has no wait that takes a stop token; the `_any` version has.
  std::condition_variable_any cv_;
  // The outer optional tells a search that is not answered yet from one that was answered with an
  // error.
  std::vector<std::optional<Reply>> replies_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> progress_;  // bytes done, of
  std::optional<Download> download_;
};

// The photo's page address is built from the id and the author's is fixed. The credit text in the
// download test is put together from these values.
Photo photo(std::string id, std::optional<std::string> author = "Ann Lee") {
  Photo p;
  p.id = std::move(id);
  p.author = std::move(author);
  p.author_url = "https://unsplash.com/@ann";
  p.photo_url = "https://unsplash.com/photos/" + p.id;
  return p;
}

SearchReply page_of(std::vector<std::string> ids, std::uint32_t total) {
  SearchReply r;
  for (std::string& id : ids) r.results.push_back(photo(std::move(id)));
  r.total_pages = total;
  return r;
}

class PhotoPickerTest : public PanelsTest {
 protected:
  // The source goes in before the first frame is drawn, because a frame with the "unsplash" kind
  // starts a search by itself, and that search has to reach this source.
  void SetUp() override {
    PanelsTest::SetUp();
    e->services.photos = source;
    project().config.styles.background.type = "unsplash";
  }
  // Frames until `done` holds; a hang fails after a generous limit.
  FrameRecord frames_until(const std::function<bool(const FrameRecord&)>& done) {
    // Frames have to be drawn while waiting, since it is the drawing that takes in what the jobs
    // have finished. Yielding lets their threads run in between.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    FrameRecord f = draw();
    while (!done(f) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::yield();
      f = draw();
    }
    EXPECT_TRUE(done(f)) << "not reached in time";
    return f;
  }
  PhotoSearch& search() { return photo_search_of(*e); }
  // Shared with the editor's services, so the test can answer calls and count them while the
  // editor uses the same object.
  std::shared_ptr<HeldPhotoSource> source = std::make_shared<HeldPhotoSource>();
};

TEST_F(PhotoPickerTest, ANewerSearchWinsAndLoadMoreFollowsThePages) {
  FrameRecord f = frames_until([&](const FrameRecord&) { return source->search_count() == 1; });
  EXPECT_TRUE(draw().text("Loading photos\u2026"));
  search().query = "  ";
  // Started while the first search is still unanswered, so two calls are open at once. The older
  // one is answered first below, the order in which a stale result could slip in.
  start_photo_search(search(), 1);
  frames_until([&](const FrameRecord&) { return source->search_count() == 2; });
  EXPECT_EQ(source->searches[1].first, "") << "spaces search like the empty query";
  source->reply(0, page_of({"old"}, 1));
  source->reply(1, page_of({"a", "b"}, 3));
  // One page of three is loaded, so there is more to fetch and the button appears.
  f = frames_until([&](const FrameRecord& r) { return r.text("Load more") != nullptr; });
  ASSERT_EQ(search().results.size(), 2u) << "the older answer is never applied";
  EXPECT_EQ(search().results[0].id, "a");

  struct Step {
    std::uint32_t total;
    bool load_more_after;
  };
  // The first click loads page 2 of 3 and the button comes back; the second loads page 3 of 3 and
  // it stays away. The total is the same both times, so the page that was reached makes the
  // difference.
  for (const Step step : {Step{3, true}, Step{3, false}}) {
    // Read before the click, so it is the number under which the new search will be answered.
    const std::size_t call = source->search_count();
    click_text("Load more");
    EXPECT_FALSE(draw().text("Load more")) << "hidden while the page loads";
    frames_until([&](const FrameRecord&) { return source->search_count() == call + 1; });
    source->reply(call, page_of({"a"}, step.total));
    f = frames_until([&](const FrameRecord&) { return !search().search_job; });
    EXPECT_EQ(draw().text("Load more") != nullptr, step.load_more_after) << search().loaded_page;
  }
  // Two photos from the first page and one from each of the next two: 2 + 1 + 1 = 4, with "a"
  // among them three times.
  EXPECT_EQ(search().results.size(), 4u) << "a repeated photo shows twice";

  // 1 of 1: no "Load more"; a failure keeps the results.
  start_photo_search(search(), 1);
  const std::size_t last = source->search_count();
  frames_until([&](const FrameRecord&) { return source->search_count() == last + 1; });
  source->reply(last, std::unexpected(std::string("backend unreachable")));
  f = frames_until([&](const FrameRecord& r) { return r.text("Unsplash: backend unreachable") != nullptr; });
  // The search for page 1 has failed, so the four photos found earlier stay, and the panel does
  // not claim that there are none.
  EXPECT_EQ(search().results.size(), 4u);
  EXPECT_FALSE(f.text("No photos found."));
}

TEST_F(PhotoPickerTest, ADownloadIsOneUndoStepAndPicksDuringItAreDropped) {
  frames_until([&](const FrameRecord&) { return source->search_count() == 1; });
  source->reply(0, page_of({"p1", "p2"}, 1));
  FrameRecord f = frames_until([&](const FrameRecord&) { return search().results.size() == 2; });
  // Both texts are eight-character placeholders, cut from the photo's credit and from
  // "Downloading…". Looking for both keeps the tile in the list while its download runs.
  const auto tiles = [&](const FrameRecord& r) {
    std::vector<const ui::Shape*> out;
    for (const ui::Shape* t : r.texts())
      if (t->text == "Photo by" || t->text == "Download") out.push_back(t);
    return out;
  };
  auto shown = tiles(f);
  ASSERT_EQ(shown.size(), 2u);
  // Copied as a plain position, because `f` and its shapes are replaced before the second tile is
  // clicked.
  const Vec2 second{shown[1]->points[0].x, shown[1]->points[0].y};
  harness.click({shown[0]->points[0].x, shown[0]->points[0].y}, body);
  f = frames_until([&](const FrameRecord&) { return source->download_count() == 1; });
  // The download may have begun after the last frame was painted, so another one is drawn before
  // its texts are read.
  f = draw();
  EXPECT_TRUE(f.text("Download")) << "the downloading tile's placeholder";
  // Until a progress figure is known the ring shows no percentage. Slider values end in "%" as
  // well but have a decimal point, so a whole number with "%" would be the ring's.
  for (const ui::Shape* t : f.texts())  // the sliders' values have a decimal point
    EXPECT_FALSE(t->text.ends_with("%") && t->text.find('.') == std::string::npos)
        << "indeterminate: " << t->text;
  harness.click(second, body);  // dropped: a download runs
  // 512 of 1024 bytes is shown as 50%.
  source->set_progress(512, 1024);
  f = frames_until([&](const FrameRecord& r) { return r.text("50%") != nullptr; });
  EXPECT_EQ(source->download_count(), 1u);

  const std::string before = background().type;
  // Cleared while the download is still running, so the one step counted below is the one that
  // applying the photo adds.
  e->doc.history.undo.clear();
  source->finish_download(std::string("unsplash-p1.jpg"));
  f = frames_until([&](const FrameRecord& r) { return r.text("Copy credit") != nullptr; });
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  ASSERT_TRUE(background().unsplash);
  EXPECT_EQ(text_of(*background().unsplash, "image"), "unsplash-p1.jpg");
  EXPECT_EQ(source->download_count(), 1u) << "the pick during the download started nothing";

  // "Copy credit" copies its hover text.
  const ui::Shape* copy = find_text(f, "Copy credit");
  ASSERT_TRUE(copy);
  harness.move_to({copy->points[0].x + 3, copy->points[0].y + 5});
  const std::vector<std::string> tips = draw().output.tooltips;
  ASSERT_EQ(tips.size(), 1u);
  // The tooltip's text is copied before the click, and the clipboard is compared with it. The user
  // thus gets exactly the credit that the hover text announced.
  const std::string hover = tips[0];
  harness.click({copy->points[0].x + 3, copy->points[0].y + 5}, body);
  EXPECT_EQ(hover,
            "Photo by Ann Lee (https://unsplash.com/@ann?utm_source=clipwright&utm_medium=referral) on "
            "Unsplash (https://unsplash.com/photos/p1?utm_source=clipwright&utm_medium=referral)");
  EXPECT_EQ(harness.clipboard(), hover);

  e->undo(harness.time());
  EXPECT_EQ(background().type, before);
  EXPECT_FALSE(background().unsplash);

  // A name that is not a plain file in assets is never applied.
  project().config.styles.background.type = "unsplash";
  e->doc.history.undo.clear();
  f = draw();
  shown = tiles(f);
  ASSERT_FALSE(shown.empty());
  harness.click({shown[1]->points[0].x, shown[1]->points[0].y}, body);
  frames_until([&](const FrameRecord&) { return source->download_count() == 2; });
  // The service reports success, but with a name that leads out of the assets folder. The panel
  // then has to store nothing and say why.
  source->finish_download(std::string("../escape.jpg"));
  frames_until([&](const FrameRecord&) { return !search().download_job; });
  EXPECT_TRUE(e->doc.history.undo.empty());
  EXPECT_FALSE(background().unsplash);
  EXPECT_TRUE(search().error && search().error->starts_with("the download gave no usable file"));
}

// The services record the editor opens with is what its panels and its
// assistant call: the picker searches the record's photo service and the
// chat is answered by the record's assistant.
TEST_F(PhotoPickerTest, ThePickerAndTheChatCallTheRecordTheEditorOpensWith) {
  struct Named final : agent::Assistant {
    // Answers at once with a text that repeats the prompt and then returns the history unchanged.
    // The prefix in that text proves which assistant was called.
    void answer(agent::AssistantRequest r, Sender<agent::AgentEvent> events, const Progress&) override {
      (void)events.send(agent::AssistantText{"from the record: " + r.prompt});
      (void)events.send(agent::Final{std::move(r.history)});
    }
  };
  // Copied out first, because the path belongs to the editor that the next line closes.
  const fs::path folder = e->folder;
  e.reset();
  // A new source starts with no calls on its list, so the search counted below can only come from
  // the reopened editor.
  source = std::make_shared<HeldPhotoSource>();
  EditorOptions options = silent();
  options.services.photos = source;
  options.services.assistant = std::make_shared<Named>();
  e = open_editor(folder, std::move(options));
  ASSERT_TRUE(e);
  project().config.styles.background.type = "unsplash";

  frames_until([&](const FrameRecord&) { return source->search_count() == 1; });
  source->reply(0, page_of({"r1"}, 1));
  frames_until([&](const FrameRecord&) { return search().results.size() == 1; });
  // The wait above only records a failure and goes on. This assertion keeps the next line from
  // reading an element of an empty list.
  ASSERT_EQ(search().results.size(), 1u);
  EXPECT_EQ(search().results[0].id, "r1");

  ASSERT_TRUE(send_assistant_prompt(*e, "Add a title"));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // No frames are drawn here, so the test itself takes in the assistant's events until the job is
  // gone or the time is up.
  while (e->assistant.job && std::chrono::steady_clock::now() < limit) {
    std::this_thread::yield();
    drain_assistant_events(*e, harness.time());
  }
  // The user's prompt and the answer, in this order.
  ASSERT_EQ(e->assistant.lines.size(), 2u);
  EXPECT_EQ(e->assistant.lines[1],
            (ChatLine{ChatLine::Kind::AssistantText, "from the record: Add a title", false}));

  // An assistant that cannot answer says why before anything is shown: no
  // User line, no thread, and the caller keeps the prompt.
  e->services.assistant =
      agent::hosted_assistant(std::unexpected(std::string(agent::kNoDeviceIdentifier)), {});
  EXPECT_FALSE(send_assistant_prompt(*e, "Zoom in"));
  ASSERT_EQ(e->assistant.lines.size(), 3u);
  EXPECT_EQ(e->assistant.lines[2],
            (ChatLine{ChatLine::Kind::Error, std::string(agent::kNoDeviceIdentifier), false}));
  EXPECT_FALSE(e->assistant.job);
}

// The program's record in this build: the on-device voice model is there
// (one speech side for every editor), share links, stock photos (one photo
// service for every editor), music, the cloud voices and the hosted assistant; every
// other service is its stand-in, which says why it cannot run.
TEST(EditorServices, TheProgramsRecordHoldsTheStandIns) {
  // Builds the record twice in several checks: equal pointers show that the service is shared
  // between editors and not made anew for each.
  const EditorServices s = program_services();
  const std::string why = "not available in this build yet";
  EXPECT_EQ(s.photos, program_services().photos);
  // What is expected without a backend holds only where the build has none, so these checks depend
  // on the settings the build was made with.
  if (!services::backend_configured(services::build_service_settings())) {
    EXPECT_EQ(s.photos->search("", 1, {}).error(), services::backend_not_configured_message);
  }
  // One music source for every editor; without a backend it cannot search, and says so first.
  EXPECT_EQ(s.music, program_services().music);
  if (!services::backend_configured(services::build_service_settings())) {
    EXPECT_EQ(s.music->search_jamendo("", 1, true, false, {}).error(),
              services::backend_not_configured_message);
    EXPECT_EQ(s.music->unavailable_reason(), why);
  }
  EXPECT_EQ(s.speech->unavailable_reason(), std::nullopt);
  EXPECT_EQ(s.speech->kokoro_download_size(), 334'765'658u);
  EXPECT_EQ(s.speech, program_services().speech);
  // The cloud voices are the program's own; this build names no backend.
  EXPECT_EQ(s.voices->unavailable_reason(), std::string(services::backend_not_configured_message));
  EXPECT_EQ(s.voices, program_services().voices);
  // A build without the backend makes up no share page.
  if (!services::backend_configured(services::build_service_settings())) {
    EXPECT_EQ(s.share.unavailable, std::string(services::backend_not_configured_message));
    EXPECT_EQ(s.share.share_page_url("abc"), "");
  } else {
    EXPECT_EQ(s.share.share_page_url("abc"),
              services::share_page_url(services::build_service_settings(), "abc"));
  }
  // A record filled with defaults still has a callable device_id, which gives no identifier. Code
  // that holds such a record can call it without testing it first.
  EXPECT_FALSE(EditorServices{}.share.device_id());

  // This build names no backend: the assistant refuses at once, sending nothing.
  const std::string refusal = s.share.device_id() ? std::string(services::backend_not_configured_message)
                                                  : std::string(agent::kNoDeviceIdentifier);
  EXPECT_EQ(s.assistant->unavailable_reason(), refusal);
  auto [tx, rx] = make_channel<agent::AgentEvent>();
  const std::vector<agent::ModelMessage> history{{"user", json::Value(std::string("earlier"))}};
  agent::AssistantRequest request;
  request.prompt = "Zoom in";
  request.history = history;
  // The refusal is sent before the call returns, so the two events can be read below without
  // waiting.
  s.assistant->answer(std::move(request), std::move(tx), Progress{});
  auto first = rx.try_recv();
  const agent::AgentEvent* error = received(first);
  ASSERT_TRUE(error && std::holds_alternative<agent::Error>(*error));
  EXPECT_EQ(std::get<agent::Error>(*error).text, refusal);
  // A Final follows the error, so the receiver learns that the turn is over and gets back the
  // conversation it passed in.
  auto second = rx.try_recv();
  const agent::AgentEvent* last = received(second);
  ASSERT_TRUE(last && std::holds_alternative<agent::Final>(*last));
  EXPECT_EQ(std::get<agent::Final>(*last).conversation, history) << "the conversation stays as it was";
}

TEST(PhotoSearch, ThumbnailsNeededAndTheStandIn) {
  // "b" has a thumbnail already and is left out. "a" occurs twice and is listed twice, so taking
  // out repeats is up to whoever uses the list.
  std::map<std::string, fs::path, std::less<>> have{{"b", "/t/b.jpg"}};
  const std::vector<Photo> photos{photo("a"), photo("b"), photo("a")};
  const auto need = photos_needing_thumbnails(photos, have);
  ASSERT_EQ(need.size(), 2u) << "repeats are both yielded";
  EXPECT_EQ(need[0].first, "a");

  services::UnavailablePhotoSource none;
  EXPECT_EQ(none.search("", 1, {}).error(), "not available in this build yet");
  // A credit that is no object names neither author nor page, so the text falls back to a general
  // wording that still links to the service.
  EXPECT_EQ(none.credit_text(json::Value("odd")),
            "Photo by an Unsplash photographer on Unsplash "
            "(https://unsplash.com?utm_source=clipwright&utm_medium=referral)");
}

// The picker over the program's photo service, against the loopback
// backend and image host: the first frame searches, tiles take their
// thumbnails from the cache, and a click makes the downloaded photo the
// background in one undo step.
class RealPhotoPickerTest : public PhotoPickerTest {
 protected:
  void SetUp() override {
    PhotoPickerTest::SetUp();
    if (HasFatalFailure()) return;
    // One loopback server plays both the backend and the image host. Its certificate is not known
    // to the system, so the client is given the file to check it against.
    services::ServiceSettings settings;
    settings.backend_url = server.url("");
    settings.api_key = "key";
    settings.ca_file = server.ca_file();
    const std::string origin = server.url("");
    // One address serves both kinds of request, told apart by the word "download" in the body. A
    // download request is answered with the address of the photo, and anything else with a result
    // page of one photo.
    server.server().Post("/functions/v1/unsplash", [origin](const httplib::Request& req,
                                                            httplib::Response& res) {
      if (req.body.find("\"download\"") != std::string::npos)
        return res.set_content(R"({"url":")" + origin + R"(/photo/p1"})", "application/json");
      res.set_content(R"({"results":[{"id":"p1","thumb":")" + origin +
                          R"(/thumb/p1","full":"f",)"
                          R"("downloadLocation":"d1","author":"Ann Lee","color":"#336699"}],"totalPages":1})",
                      "application/json");
    });
    // The bytes are read when the request comes, so a test can change `photo_bytes` and the next
    // download delivers the new content.
    server.server().Get("/photo/p1", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(photo_bytes, "image/jpeg");
    });
    fs::create_directories(cache.path() / "Clipwright" / "unsplash");
    // The cache keeps only whole pictures: a thumbnail of the photo.
    write_file(cache.path() / "Clipwright" / "unsplash" / "p1.jpg", photo_bytes);
    // Takes the place of the held source before the first frame, so the first search already goes
    // to the loopback server.
    e->services.photos = services::unsplash_photo_source(settings, origin);
    project().config.styles.background.type = "unsplash";
  }
  // The photo: a real JPEG of the reply's flat colour, #336699.
  static std::string flat_photo() {
    // A single flat colour survives JPEG compression almost unchanged, which makes the backdrop's
    // pixel predictable within a small tolerance.
    image::Image picture{64, 36, {}};
    for (std::size_t i = 0; i < std::size_t{64} * 36; ++i)
      picture.rgba.insert(picture.rgba.end(), {0x33, 0x66, 0x99, 0xff});
    auto jpeg = image::encode_jpeg({picture.width, picture.height, picture.rgba}, 95);
    EXPECT_TRUE(jpeg);
    return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
  }
  // The composed preview's top-left pixel, which is backdrop.
  std::array<int, 3> backdrop_pixel() {
    // Composes the frame first and then reads it back, so the pixel shows the project as it is
    // now. On failure it returns -1 three times, which no real pixel can equal.
    render_preview(*e, harness.time());
    auto frame = render::read_back_frame(*e->compositor);
    EXPECT_TRUE(frame) << frame.error().to_string();
    if (!frame || frame->pixels.size() < 4) return {-1, -1, -1};
    return {frame->pixels[0], frame->pixels[1], frame->pixels[2]};
  }
  net::testing::TestHttpsServer server;
  cw::testing::TempFolder cache;
  // Declared after `cache`, whose path it uses. Members are destroyed in reverse order, so the
  // variable is restored before the folder goes.
  cw::testing::ScopedEnv cache_home{"XDG_CACHE_HOME", cache.path().string()};
  std::string photo_bytes = flat_photo();
};

TEST_F(RealPhotoPickerTest, SearchesShowsCachedThumbnailsAndDownloadsOnAClick) {
  PhotoSearch& s = photo_search_of(*e);
  FrameRecord f = frames_until([&](const FrameRecord&) { return s.thumbnails.contains("p1"); });
  ASSERT_FALSE(s.error) << *s.error;
  ASSERT_EQ(s.results.size(), 1u);
  EXPECT_EQ(s.thumbnails.at("p1"), cache.path() / "Clipwright" / "unsplash" / "p1.jpg");
  // The thumbnail was put into the cache by SetUp, so fetching it from the server again would be a
  // wasted request.
  for (const auto& r : server.requests()) EXPECT_NE(r.path, "/thumb/p1") << "the cached thumbnail is used";
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests().front().body, R"({"query":"","page":1})");

  f = frames_until([&](const FrameRecord& r) { return !r.of_kind(ui::ShapeKind::Image).empty(); });
  const auto pictures = f.of_kind(ui::ShapeKind::Image);
  ASSERT_EQ(pictures.size(), 1u) << "the tile shows the cached thumbnail";
  const ui::Shape* tile = pictures.front();
  e->doc.history.undo.clear();
  harness.click({(tile->points[0].x + tile->points[1].x) / 2, (tile->points[0].y + tile->points[1].y) / 2},
                body);
  // The download and its checks run as a job; the background gets its photo in one of the frames
  // drawn meanwhile.
  frames_until([&](const FrameRecord&) { return background().unsplash.has_value(); });
  EXPECT_EQ(background().type, "unsplash");
  ASSERT_TRUE(background().unsplash);
  EXPECT_EQ(text_of(*background().unsplash, "image"), "unsplash-p1.jpg");
  EXPECT_EQ(text_of(*background().unsplash, "color"), "#336699");
  // The asset holds the downloaded bytes unchanged, not a picture encoded again.
  EXPECT_EQ(read_all(e->folder / "assets" / "unsplash-p1.jpg"), photo_bytes);
  // The composed frame's backdrop is the photo.
  const auto picked = backdrop_pixel();
  const std::array<int, 3> flat{0x33, 0x66, 0x99};
  // JPEG stores the colours with small errors, so each channel may be off by up to 6.
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(picked[c], flat[c], 6) << "channel " << c;
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  e->undo(harness.time());
  // The kind was "unsplash" before the pick as well, only without a photo, so the undo takes away
  // the photo and leaves the kind.
  EXPECT_EQ(background().type, "unsplash");
  EXPECT_FALSE(background().unsplash) << "the background before the pick";
  EXPECT_NE(backdrop_pixel(), picked) << "the photo leaves the backdrop with the undo";
}

// A photo that cannot be the background (a page in its place, or more
// pixels than the frames draw) leaves the background, its frames and the
// assets as they were; the panel says why, naming the service once, and
// the log says what came.
TEST_F(RealPhotoPickerTest, APhotoThatCannotBeTheBackgroundSaysWhyAndKeepsTheOldOne) {
  struct Case {
    std::string body;
    std::string line;
  };
  // The first body is a web page sent where a picture should be. The second is a picture, but with
  // four times the pixels a project can show, so the message has to give both sizes.
  const std::vector<Case> cases = {
      {"<!doctype html><html><body>Sign in to continue</body></html>",
       "Unsplash: the photo's address did not give a picture"},
      {image::testing::huge_png(16384, 16384),
       "Unsplash: the photo is 16384 x 16384 pixels, more than the 8192 x 8192 (67108864 pixels) a project "
       "can show"},
  };
  FrameRecord f = frames_until([&](const FrameRecord& r) { return !r.of_kind(ui::ShapeKind::Image).empty(); });
  e->doc.history.undo.clear();
  // Taken before the first failed pick; both cases are compared with this same pixel.
  const auto old_backdrop = backdrop_pixel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    photo_bytes = c.body;
    // A capture of its own for each case, so the count of one below is not raised by the case
    // before.
    cw::testing::LogCapture log;
    // The tile where it is now: an error line above the grid moves it.
    f = draw();
    const ui::Shape* tile = f.of_kind(ui::ShapeKind::Image).front();
    harness.click({(tile->points[0].x + tile->points[1].x) / 2, (tile->points[0].y + tile->points[1].y) / 2},
                  body);
    // The line as it reads, its rows joined again.
    const auto shows_line = [&](const FrameRecord& r) {
      return std::ranges::any_of(r.texts(), [&](const ui::Shape* t) {
        std::string joined = t->text;
        std::ranges::replace(joined, '\n', ' ');
        return joined == c.line;
      });
    };
    // The error line of the first case may still be shown when the second begins, so the wait is
    // for this case's own text.
    f = frames_until(shows_line);
    for (const ui::Shape* t : f.texts()) EXPECT_FALSE(t->text.starts_with("Unsplash: Unsplash")) << t->text;
    // The server handed out the address without a query; the log names it with the size and format
    // the program asked for.
    EXPECT_EQ(log.count("unsplash: " + server.url("/photo/p1") + "?w=3840&fm=jpg&q=85 not kept: "), 1u)
        << log.text();
    EXPECT_FALSE(background().unsplash);
    EXPECT_FALSE(fs::exists(e->folder / "assets" / "unsplash-p1.jpg"));
    EXPECT_TRUE(e->doc.history.undo.empty());
    EXPECT_EQ(backdrop_pixel(), old_backdrop) << "the frames keep the old background";
  }
}

TEST_F(PanelsTest, TheStandInPickerSaysWhyAndClosesItsJobs) {
  project().config.styles.background.type = "unsplash";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  FrameRecord f = draw();
  // The refusal comes back through a job, so it may take a few frames before the panel shows it.
  while (!f.text("Unsplash: not available in this build yet") && std::chrono::steady_clock::now() < limit)
    f = draw();
  EXPECT_TRUE(f.text("Unsplash: not available in this build yet"));
  EXPECT_FALSE(f.text("Loading photos\u2026"));
  e.reset();  // joins the jobs
}

}  // namespace
}  // namespace cw::studio
