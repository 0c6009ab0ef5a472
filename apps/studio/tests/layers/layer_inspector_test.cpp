// The layer inspector, the animation box and the layer clip menu in the
// harness over real sessions: their tables, what they show and the one
// undo step each change takes.
#include <gtest/gtest.h>

#include "cw/ui/context_menu.hpp"
#include "cw/ui/palette.hpp"
#include "editor/layers.hpp"
#include "editor_screen/preview.hpp"
#include "layer_fixture.hpp"
#include "sidebar/layer_inspector.hpp"
#include "sidebar/layer_menu.hpp"
#include "sidebar/text_animations.hpp"

namespace cw::studio {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Draws the sidebar's layer controls in a simulated window and works them as a user would, by
// finding painted text and clicking or dragging near it. A test selects an item, draws the
// inspector, acts on a position taken from that frame, then reads the clip back from the project
// and counts the undo steps. Since positions belong to the frame they were read from, a test draws
// again after a change before looking for the next control. A second fixture drives the animation
// box without an editor and looks at the choice it returns.
class LayerInspectorTest : public LayerTest {
 protected:
  // The inspector in a tall column, so every row lies on screen.
  std::function<void(ui::Ui&)> inspector(Editor& e) {
    // The returned function refers to the editor rather than copying it, so the editor has to
    // outlive it. It is run again for every frame, which is how a changed clip reaches the screen.
    return [&](ui::Ui& root) {
      root.child(ui::Rect{{0, 0}, {400, 2400}}, ui::Layout::top_down(),
                 [&](ui::Ui& c) { layer_inspector(e, c); });
    };
  }
  ui::testing::FrameRecord show(Editor& e) {
    // Two frames are drawn and the second is returned, so whatever the first one alters, such as
    // letting go of a stale selection, is already reflected in the record.
    tall.frame(inspector(e));
    return tall.frame(inspector(e));
  }
  // The button labelled `text` at its centre.
  ui::Vec2 at(const ui::testing::FrameRecord& f, std::string_view text, std::size_t nth = 0) {
    std::size_t n = 0;
    // Labels are compared whole, so "Corner" does not find "Rounded corners"; nth picks among
    // equal labels, counted from 0. The small offset moves the point from the text's corner onto
    // its letters. A missing label fails the test but still returns a point, so the test runs on.
    for (const ui::Shape* t : f.texts())
      if (t->text == text && n++ == nth) return {t->points[0].x + 4, t->points[0].y + 6};
    ADD_FAILURE() << "no text " << text;
    return {};
  }
  // Whether the segmented option labelled `text` is drawn highlighted.
  static bool lit(const ui::testing::FrameRecord& f, std::string_view text) {
    const ui::Shape* t = f.text(text);
    // A label that is not painted counts as not lit, so a false result does not by itself prove
    // that the option is on screen.
    if (!t) return false;
    const ui::Color on = ui::active_palette()[ui::Role::surface_hover];
    // An option is highlighted when a filled rectangle in the hover colour encloses the point
    // where its text starts; the colour is read from the active palette, so a theme change does
    // not break the test.
    for (const ui::Shape* r : f.of_kind(ui::ShapeKind::RectFilled))
      if (r->color == on && r->points[0].x <= t->points[0].x && r->points[1].x >= t->points[0].x &&
          r->points[0].y <= t->points[0].y && r->points[1].y >= t->points[0].y)
        return true;
    return false;
  }
  // Returns a copy, because the track list it is looked up in ends with this call. The id must
  // belong to an existing clip, as the result of the search is used without a check.
  const project::Clip clip(const Editor& e, std::string_view id) {
    const auto tracks = tracks_of(e);
    return *project::find_track_clip(tracks, id);
  }

  // The window has the same size as the column drawn by inspector(), so no row is cut off or needs
  // scrolling.
  ui::testing::Harness tall{{400, 2400}};
};

// A painted row beginning with `prefix` (hints wrap into rows).
bool starts_with_text(const ui::testing::FrameRecord& f, std::string_view prefix) {
  for (const ui::Shape* t : f.texts())
    if (t->text.starts_with(prefix)) return true;
  return false;
}

// Turns the options into plain string pairs, so one comparison covers values, labels and their
// order.
std::vector<std::pair<std::string, std::string>> pairs(std::span<const LayerOption> options) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const LayerOption& o : options) out.emplace_back(o.value, o.label);
  return out;
}
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(LayerChoices, TablesInDisplayOrder) {
  EXPECT_EQ(pairs(font_options()),
            (Pairs{{"sans-serif", "Sans"}, {"heavy", "Bold"}, {"serif", "Serif"}, {"mono", "Mono"}}));
  EXPECT_EQ(pairs(text_colour_options()), (Pairs{{"#ffffff", "White"}, {"#0f0f14", "Black"}}));
  EXPECT_EQ(pairs(accent_colour_options()), (Pairs{{"#8ea2ff", "Blue"},
                                                   {"#c084fc", "Purple"},
                                                   {"#fa4a32", "Red"},
                                                   {"#ffd60a", "Yellow"},
                                                   {"#32d74b", "Green"}}));
  EXPECT_EQ(pairs(align_options()), (Pairs{{"left", "Left"}, {"center", "Center"}, {"right", "Right"}}));
  EXPECT_EQ(pairs(placement_options()),
            (Pairs{{"full", "Full"}, {"center", "Center"}, {"pip-br", "Corner"}, {"custom", "Free"}}));
  EXPECT_EQ(pairs(corner_options()), (Pairs{{"pip-tl", "Top left"},
                                            {"pip-tr", "Top right"},
                                            {"pip-bl", "Bottom left"},
                                            {"pip-br", "Bottom right"}}));
  // Position: strictly within 0.02, Top first.
  struct Case {
    // The choices sit at 0.15, 0.5 and 0.83. 0.169 is 0.019 from the first and lights it, 0.17 is
    // a full 0.02 away and lights none, and 0.7 is 0.13 from its nearest. An empty result means
    // that no option is lit.
    double y;
    std::optional<std::size_t> lit;
  } cases[] = {{0.15, 0},           {0.169, 0}, {0.17, std::nullopt}, {0.5, 1}, {0.83, 2},
               {0.7, std::nullopt}, {0.82, 2}};
  for (const Case& c : cases) EXPECT_EQ(title_position_choice(c.y), c.lit) << c.y;
}

TEST_F(LayerInspectorTest, SlidersShowReadAndWriteTheirFields) {
  project::Clip t = title_clip("t", 0, 3000);
  t.text->size_ratio = 0.08;
  t.backdrop_blur = 0.25;
  t.anim_out = project::ClipAnim{"fade", 800};  // an exit only
  t.speed = 2;
  // At double speed 6000 ms of source last 3000 ms on screen, so "Shows for" has to read 3.0 s. A
  // slider that ignored the speed would show 6.0 s.
  t.source_end_ms = 6000;
  project::Clip o = overlay_clip("o", "pic", 0, 1000);
  o.corner_ratio = 0.05;
  o.shadow = 0.2;
  o.backdrop_dim = 0.4;
  auto e = editor_with({text_track("tt", {t}), video_track("v", {o})},
                       {media_item("pic", project::MediaKind::Image, "media/p.png")});
  struct Row {
    const char* item;
    const char* label;
    const char* shown;  // value text as painted
    // These are in the slider's units, not the stored ones: size and corners in percent of the
    // ratio, lengths in seconds. A size reset of 6 therefore means a stored ratio of 0.06; the
    // field function converts the stored value the same way.
    double min, max, reset;
    std::function<double(const project::Clip&)> field;
  } rows[] = {
      {"t", "Size", "8.0", 2, 20, 6, [](const project::Clip& c) { return c.text->size_ratio * 100; }},
      {"t", "Blur the recording", "0.25", 0, 1, 0, [](const project::Clip& c) { return c.backdrop_blur; }},
      {"t", "Animation length", "0.80 s", 0.1, 2, 0.45,
       [](const project::Clip& c) { return c.anim_out->duration_ms / 1000; }},
      {"t", "Shows for", "3.0 s", 0.5, 30, 3,
       [](const project::Clip& c) { return (c.source_end_ms - c.source_start_ms) / c.speed / 1000; }},
      {"o", "Rounded corners", "5.0", 0, 20, 3, [](const project::Clip& c) { return c.corner_ratio * 100; }},
      {"o", "Shadow", "0.20", 0, 1, 0.5, [](const project::Clip& c) { return c.shadow; }},
      {"o", "Darken the recording", "0.40", 0, 1, 0, [](const project::Clip& c) { return c.backdrop_dim; }},
      {"o", "Shows for", "1.0 s", 0.5, 30, 3,
       [](const project::Clip& c) { return (c.source_end_ms - c.source_start_ms) / c.speed / 1000; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.item) + " " + row.label);
    e->select_layer(row.item);
    // Emptied for each row, so the counts below start from zero whatever selecting and earlier
    // rows left behind.
    e->doc.history.undo.clear();
    auto f = show(*e);
    const ui::Shape* label = f.text(row.label);
    ASSERT_TRUE(label);
    // The value on the row under the label.
    const ui::Shape* value = nullptr;
    // The same value text may appear on other rows, so the search is limited to the 50 pixels
    // under this row's label.
    for (const ui::Shape* s : f.texts())
      if (s->points[0].y > label->points[0].y && s->points[0].y < label->points[0].y + 50 &&
          s->text == row.shown)
        value = s;
    ASSERT_TRUE(value) << "shown " << row.shown;
    const float value_y = value->points[0].y;
    const float y = value_y + 8;
    // Far left and far right: the range's ends, one step each.
    tall.drag({60, y}, {0, y}, 3, inspector(*e));
    tall.frame(inspector(*e));
    EXPECT_NEAR(row.field(clip(*e, row.item)), row.min, 1e-9);
    tall.drag({10, y}, {399, y}, 3, inspector(*e));
    tall.frame(inspector(*e));
    EXPECT_NEAR(row.field(clip(*e, row.item)), row.max, 1e-9);
    // Each drag passes through several frames yet adds one step, so two drags make two.
    EXPECT_EQ(e->doc.history.undo.size(), 2u);
    f = tall.frame(inspector(*e));
    const ui::Shape* reset = nullptr;
    // Several rows can offer a Reset, so the one level with this row's value is taken, from a
    // frame drawn after the drags.
    for (const ui::Shape* s : f.texts())
      if (s->text == "Reset" && std::abs(s->points[0].y - value_y) < 8) reset = s;
    ASSERT_TRUE(reset);
    tall.click({reset->points[0].x + 4, reset->points[0].y + 6}, inspector(*e));
    tall.frame(inspector(*e));
    EXPECT_NEAR(row.field(clip(*e, row.item)), row.reset, 1e-9);
    EXPECT_EQ(e->doc.history.undo.size(), 3u);
    // Undoes both drags and the reset, so the next row finds the clip with the values it was built
    // with.
    e->undo(1);
    e->undo(1);
    e->undo(1);
  }
}

TEST_F(LayerInspectorTest, ChoicesShowTheStoredValueAndWriteOneStepEach) {
  project::Clip corner = overlay_clip("corner", "pic", 0, 1000);
  corner.placement = "pip-tl";
  project::Clip full = overlay_clip("full", "pic", 0, 1000);
  full.placement = "full";
  project::Clip t = title_clip("t", 0, 1000);
  t.text->position01 = {0.06, 0.83};
  t.text->font = "fantasy";  // no option: the first one lit
  auto e = editor_with({video_track("v", {corner}), video_track("w", {full}), text_track("tt", {t})},
                       {media_item("pic", project::MediaKind::Image, "media/p.png")});
  e->select_layer("corner");
  auto f = show(*e);
  EXPECT_TRUE(f.text("Over the recording"));
  // The stored "pip-tl" lights "Corner" although that option's own value is "pip-br": any corner
  // placement belongs to it. That is why clicking it while lit must do nothing, or the picture
  // would jump to the bottom right.
  EXPECT_TRUE(lit(f, "Corner"));
  EXPECT_TRUE(lit(f, "Top left"));
  EXPECT_FALSE(lit(f, "Bottom right"));
  EXPECT_TRUE(f.text("Rounded corners"));
  tall.click(at(f, "Corner"), inspector(*e));  // lit already: nothing
  EXPECT_TRUE(e->doc.history.undo.empty());
  f = show(*e);
  tall.click(at(f, "Bottom right"), inspector(*e));
  EXPECT_EQ(clip(*e, "corner").placement, "pip-br");
  EXPECT_EQ(e->doc.history.undo.size(), 1u);

  e->select_layer("full");
  f = show(*e);
  // A picture that fills the frame has no use for corners, a shadow or a corner choice, so those
  // rows are left out, while the rows for what lies behind it and for its length remain.
  EXPECT_FALSE(f.text("Rounded corners"));
  EXPECT_FALSE(f.text("Shadow"));
  EXPECT_FALSE(f.text("Top left"));
  EXPECT_TRUE(f.text("Behind it"));
  EXPECT_TRUE(f.text("Shows for"));

  e->select_layer("t");
  f = show(*e);
  EXPECT_TRUE(f.text("Title"));
  EXPECT_TRUE(lit(f, "Bottom"));
  EXPECT_TRUE(lit(f, "Sans"));
  EXPECT_TRUE(lit(f, "White"));
  tall.click(at(f, "Right"), inspector(*e));
  EXPECT_EQ(clip(*e, "t").text->align, "right");
  // Aligning right also moves the anchor from x 0.06 to 0.94, the mirrored margin, and leaves y
  // alone. Choosing "Top" next changes y to 0.15 and leaves x.
  EXPECT_EQ(clip(*e, "t").text->position01, (project::Point{0.94, 0.83}));
  f = show(*e);
  tall.click(at(f, "Top"), inspector(*e));
  EXPECT_EQ(clip(*e, "t").text->position01, (project::Point{0.94, 0.15}));
  f = show(*e);
  tall.click(at(f, "Purple"), inspector(*e));
  EXPECT_EQ(clip(*e, "t").text->accent_color, "#c084fc");
  // The history still holds the corner change from the first item, so the four steps are that one
  // plus align, position and accent.
  EXPECT_EQ(e->doc.history.undo.size(), 4u);
  {
    project::Project p = e->project();
    auto tracks = p.scenes.front().tracks();
    // tracks() hands out a copy, so the moved title has to be stored with set_tracks and the
    // project put back into the editor. At 0.7 it is near none of the three positions.
    project::find_track_clip(tracks, "t")->text->position01.y = 0.7;
    ASSERT_TRUE(p.scenes.front().set_tracks(tracks));
    e->project() = p;
    e->after_edit(0);
  }
  f = show(*e);
  EXPECT_FALSE(lit(f, "Top") || lit(f, "Middle") || lit(f, "Bottom"));
  EXPECT_FALSE(f.text("Animation length"));  // neither animation
}

TEST_F(LayerInspectorTest, FreeTakesTheDrawnRectangleUnlessOneIsStored) {
  project::Clip a = overlay_clip("a", "red", 0, 2000);
  project::Clip b = overlay_clip("b", "red", 0, 2000);
  b.rect01 = project::Rect{0.1, 0.2, 0.3, 0.4};
  const fs::path folder = package("free", [&](project::Project& p) {
    session::testing::plain_full_frame(p);
    p.scenes.front().slices = slices_of({{0, 2000}});
    set_tracks(p, {video_track("v", {a}), video_track("w", {b})});
    ASSERT_TRUE(p.scenes.front().set_media({media_item("red", project::MediaKind::Image, "media/red.png")}));
  });
  write_red_png(folder);
  auto e = open_editor(folder);
  // The preview must be rendered before "Free" is clicked, as this is what records where each
  // layer is drawn. The picture file is written before the editor opens for the same reason: it
  // has to be there to be drawn.
  render_preview(*e, 0);
  const project::Rect drawn = e->session->media_cache.layer_bounds.at("a");
  const auto [w, h] = e->preview_size;
  for (const char* id : {"a", "b"}) {
    e->select_layer(id);
    auto f = show(*e);
    tall.click(at(f, "Free"), inspector(*e));
  }
  EXPECT_EQ(clip(*e, "a").placement, "custom");
  // The drawn rectangle is in preview pixels and the stored one in fractions of the frame, so it
  // is divided by the preview's size: 160 pixels of a 640 wide preview would be stored as 0.25.
  EXPECT_EQ(clip(*e, "a").rect01,
            (project::Rect{drawn.x / w, drawn.y / h, drawn.width / w, drawn.height / h}));
  EXPECT_EQ(clip(*e, "b").rect01, b.rect01);
  EXPECT_EQ(e->doc.history.undo.size(), 2u);
}

TEST_F(LayerInspectorTest, TypingIsOneStepAndPinningKeepsTheItemWhereItShows) {
  project::Clip t = title_clip("t", 4000, 1000);
  auto e = editor_with({text_track("tt", {t})}, {}, slices_of({{10000, 20000}}));
  e->select_layer("t");
  auto f = show(*e);
  const ui::Shape* words = f.text("t");  // the field shows the words
  ASSERT_TRUE(words);
  tall.click({words->points[0].x + 2, words->points[0].y + 4}, inspector(*e));
  // Each character gets a frame of its own, so the ten frames would leave ten steps if typing were
  // recorded per change.
  for (char32_t c : std::u32string(U"0123456789")) {
    tall.type(std::u32string(1, c));
    tall.frame(inspector(*e));
  }
  // The ten digits join the original "t", which makes 11 characters. The words are already in the
  // project at this point, while the undo step waits until the field loses focus.
  EXPECT_EQ(clip(*e, "t").text->content.size(), 11u);
  EXPECT_TRUE(e->doc.history.undo.empty());
  // A click in the empty bottom corner takes the focus from the field, which ends the edit and
  // records it as a single step.
  tall.click({390, 2390}, inspector(*e));
  tall.frame(inspector(*e));
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_FALSE(e->title_text.active());

  // Pinned at 4000 ms over a clip from 10,000 ms: the recording's 14,000.
  // The switch at the row's right end.
  auto pin = [&] {
    const auto shown = show(*e);
    const ui::Shape* label = shown.text("Pinned to the recording");
    ASSERT_TRUE(label);
    tall.click({380, label->points[0].y + 16}, inspector(*e));
  };
  pin();
  ASSERT_TRUE(clip(*e, "t").link);
  EXPECT_EQ(clip(*e, "t").link->source_ms, 14000);
  EXPECT_EQ(clip(*e, "t").output_start_ms, 4000);
  pin();
  EXPECT_FALSE(clip(*e, "t").link);
  // Unpinning writes the place where the item shows back as its start, so it does not jump when
  // the link goes.
  EXPECT_EQ(clip(*e, "t").output_start_ms, 4000);

  f = show(*e);
  tall.click(at(f, "Delete"), inspector(*e));
  // The title was alone on its track, and the emptied track is removed along with it.
  EXPECT_TRUE(tracks_of(*e).empty());
  EXPECT_FALSE(e->selection.layer_item);
  EXPECT_EQ(e->status->text, "Removed");
}

TEST_F(LayerInspectorTest, TheGroupLineOffersUngroupAndGroupAgain) {
  project::Clip plain = title_clip("plain", 0, 500);
  project::Clip blank = title_clip("blank", 600, 500, "");
  auto e = editor_with({text_track("tt", {title_clip("a", 0, 500, "g"), title_clip("b", 600, 500, "g")}),
                        text_track("uu", {plain, blank})});
  e->select_layer("a");
  auto f = show(*e);
  EXPECT_TRUE(starts_with_text(f, "Part of a group: dragging it moves the whole group."));
  tall.click(at(f, "Ungroup"), inspector(*e));
  EXPECT_EQ(e->status->text, "Ungrouped: each part moves on its own");
  f = show(*e);
  EXPECT_TRUE(starts_with_text(f, "Drag it on the preview to move it. It was part"));
  tall.click(at(f, "Group again"), inspector(*e));
  // "b" was not the selected clip, so this shows that grouping again restores the whole former
  // group, not just the item whose button was clicked.
  EXPECT_EQ(clip(*e, "b").group(), "g");
  // An empty group name counts as no group: "blank" gets the same short hint as "plain", matched
  // here as a whole row.
  for (const char* id : {"plain", "blank"}) {
    e->select_layer(id);
    f = show(*e);
    EXPECT_TRUE(f.text("Drag it on the preview to move it.")) << id;
  }
  // A selected id no clip has is let go.
  e->selection.layer_item = "gone";
  show(*e);
  EXPECT_FALSE(e->selection.layer_item);
}

TEST_F(LayerInspectorTest, NothingIsWrittenOverTracksThatDoNotRead) {
  auto e = editor_with({text_track("tt", {title_clip("a", 0, 500)})});
  e->select_layer("a");
  e->project().scenes.front().extras.insert("cwTracks", json::Array{json::Value(42)});
  // Taken after the list was broken, so the comparison shows that drawing the inspector neither
  // repairs nor replaces it.
  const project::Project stored = e->project();
  auto f = show(*e);
  EXPECT_FALSE(f.text("Title"));
  // The selection is kept here, unlike for an id that no clip has in a list that reads.
  EXPECT_EQ(e->selection.layer_item, "a");
  EXPECT_EQ(e->project(), stored);
}

// The animation box alone, in a harness of its own.
class AnimationBoxTest : public ::testing::Test {
 protected:
  AnimationChoice open_and_pick(const std::optional<project::ClipAnim>& current, bool title, const char* id,
                                std::optional<std::string_view> pick,
                                std::vector<std::string>* rows = nullptr, std::size_t* checks = nullptr) {
    AnimationChoice got;
    auto draw = [&](ui::Ui& root) {
      const AnimationChoice c = text_animation_kinds(root, id, current, title);
      // The box is drawn in every frame and reports a choice in the frame of the click, so empty
      // results are skipped to keep a later frame from wiping it out.
      if (!std::holds_alternative<std::monostate>(c)) got = c;
    };
    ui::testing::Harness h{{500, 700}};
    auto f = h.frame(draw);
    face = f.texts().empty() ? "" : f.texts().front()->text;
    h.click({20, 14}, draw);
    f = h.frame(draw);
    const ui::Color accent = ui::active_palette()[ui::Role::accent];
    if (checks) {
      *checks = 0;
      // The check mark is recognised as a shape in the accent colour that is not text, so a result
      // of zero means no row is checked.
      for (const ui::Shape& s : f.shapes)
        if (s.color == accent && s.kind != ui::ShapeKind::Text) ++*checks;
    }
    if (rows) {
      rows->clear();
      for (const ui::Shape* t : f.texts())
        for (const AnimationKind& k : animation_kinds())
          if (t->text == k.label) rows->emplace_back(k.label);
    }
    // The frame drawn after opening supplies the position; the limit of 30 keeps the click below
    // the box's face, which may carry the same words. If nothing is picked, the result stays
    // empty.
    if (pick)
      for (const ui::Shape* t : f.texts())
        if (t->text == *pick && t->points[0].y > 30) {
          h.click({t->points[0].x + 4, t->points[0].y + 6}, draw);
          break;
        }
    return got;
  }
  std::string face;
};

TEST_F(AnimationBoxTest, RowsAndChoices) {
  std::vector<std::string> rows;
  std::size_t checks = 0;
  open_and_pick(std::nullopt, true, "t-in", std::nullopt, &rows, &checks);
  EXPECT_EQ(face, "None  \u25be");
  EXPECT_EQ(rows.size(), 10u);  // "None" on the face as well as a row is counted once per shape
  EXPECT_EQ(checks > 0, true);
  // The first pair differs from the call above in its id alone, so the ending "-out" is what marks
  // an exit. "Words" is offered for a title's entrance but not for its exit or for an overlay,
  // which leaves 9 of the 10 rows.
  for (auto [title, id] : {std::pair{true, "t-out"}, std::pair{false, "o-in"}}) {
    open_and_pick(std::nullopt, title, id, std::nullopt, &rows);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Words"), 0) << id;
    EXPECT_EQ(rows.size(), 9u) << id;
  }
  auto fade = open_and_pick(std::nullopt, true, "t-in", "Fade");
  ASSERT_TRUE(std::holds_alternative<project::ClipAnim>(fade));
  // With no animation stored, a new one starts at 450 ms. Changing the kind of an existing one
  // keeps its length, as the 800 ms below show.
  EXPECT_EQ(std::get<project::ClipAnim>(fade), (project::ClipAnim{"fade", 450}));
  auto zoom = open_and_pick(project::ClipAnim{"blur", 800}, false, "o-out", "Zoom");
  EXPECT_EQ(std::get<project::ClipAnim>(zoom), (project::ClipAnim{"zoom", 800}));
  auto none = open_and_pick(project::ClipAnim{"blur", 800}, false, "o-out", "None");
  // Removing has a result type of its own, so a caller can tell it from the empty one, which means
  // that nothing changed, as when the current kind is picked again.
  EXPECT_TRUE(std::holds_alternative<RemoveAnimation>(none));
  auto same = open_and_pick(project::ClipAnim{"blur", 800}, false, "o-out", "Blur");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(same));
  // A stored exit "words": shown, and no row is checked.
  open_and_pick(project::ClipAnim{"words", 450}, true, "t-out", std::nullopt, &rows, &checks);
  EXPECT_EQ(face, "Words  \u25be");
  EXPECT_EQ(checks, 0u);
}

}  // namespace
}  // namespace cw::studio
