/*
 * Opens popups, menus and tooltips in a simulated window and checks where they land, which input
 * they take and when they close. Each test draws its controls from a callback that writes
 * responses and open flags into captured locals, so after a frame those locals describe that frame
 * alone. A popup is measured before it is shown, so the tests run extra frames between the click
 * that opens it and the first look at its position. Screen rectangles then come from popup_areas
 * and tooltip_areas, or from the recorded shapes.
 */
#include "cw/ui/popup.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cw/ui/body_style.hpp"
#include "cw/ui/context_menu.hpp"
#include "cw/ui/drop_down.hpp"
#include "cw/ui/frame_areas.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

using testing::Harness;

// The fill is a colour of its own so that the popup's rectangle can be recognised. Gap and margin
// keep their defaults, and the tests read them from here instead of repeating numbers.
const PopupFrame kFrame{.fill = Color{10, 20, 30, 255}, .outline = {1, Color{40, 50, 60, 255}}};

// An anchor button at a fixed place near the bottom, a popup above it with
// one check row, and a note of whether the row was clicked.
struct Scene {
  PopupAlign align = PopupAlign::Left;
  Response anchor;
  Response row;
  bool open = false;
  bool any_open = false;
  void operator()(Ui& ui) {
    // The anchor has to be sensed first because popup_above takes its response, and any_popup_open
    // is asked last so that it reflects this frame's popup.
    anchor = ui.interact(Rect::from_min_size({300, 500}, {100, 30}), ui.make_id("anchor"), Sense::Click);
    open = popup_above(ui, "menu", anchor, align, kFrame,
                       [&](Ui& body) { row = menu_check_item(body, false, "A row of the menu"); });
    any_open = any_popup_open(ui.ctx());
  }
};

TEST(Popups, AnchoredAboveLeftOrRightAndToggledByTheAnchor) {
  for (PopupAlign align : {PopupAlign::Left, PopupAlign::Right}) {
    // A new harness per alignment keeps the open state of one round out of the next.
    Harness h;
    Scene s;
    s.align = align;
    auto draw = [&](Ui& ui) { s(ui); };
    h.frame(draw);
    EXPECT_FALSE(s.open);
    EXPECT_FALSE(s.any_open);
    h.click({350, 515}, draw);
    auto f = h.frame(draw);  // the first open frame measures out of sight
    f = h.frame(draw);
    ASSERT_TRUE(s.open);
    EXPECT_TRUE(s.any_open);
    // The frame: our fill and outline, its bottom `gap` above the anchor.
    auto fills = f.of_kind(ShapeKind::RectFilled);
    ASSERT_FALSE(fills.empty());
    // The popup's background is the first filled rectangle of the frame, and its two points are
    // the minimum and maximum corners.
    const Rect outer{fills[0]->points[0], fills[0]->points[1]};
    EXPECT_EQ(fills[0]->color, kFrame.fill);
    EXPECT_FLOAT_EQ(outer.max.y, 500 - kFrame.gap);
    // The anchor spans x from 300 to 400, so left alignment shares the edge at 300 and right
    // alignment the edge at 400.
    if (align == PopupAlign::Left)
      EXPECT_FLOAT_EQ(outer.min.x, 300);
    else
      EXPECT_FLOAT_EQ(outer.max.x, 400);
    EXPECT_FLOAT_EQ(outer.width(), s.row.rect.width() + 2 * kFrame.margin);
    EXPECT_FLOAT_EQ(s.row.rect.min.x, outer.min.x + kFrame.margin);
    EXPECT_EQ(popup_areas(h.ctx()), std::vector<Rect>{outer});
    // A click on the anchor while open closes it, and it stays closed.
    h.click({350, 515}, draw);
    h.frame(draw);
    EXPECT_FALSE(s.open);
    EXPECT_TRUE(popup_areas(h.ctx()).empty());
  }
}

TEST(Popups, ARowTakesItsClickAndAClickOutsideCloses) {
  Harness h;
  Scene s;
  auto draw = [&](Ui& ui) { s(ui); };
  h.frame(draw);
  h.click({350, 515}, draw);
  h.frame(draw);
  h.frame(draw);
  ASSERT_TRUE(s.open);
  // The click is spelled out so that the last frame is the release. One more frame would overwrite
  // s.row and lose clicked.
  h.move_to(s.row.rect.center());
  h.frame(draw);
  h.press();
  h.frame(draw);
  h.release();
  h.frame(draw);
  EXPECT_TRUE(s.row.clicked);
  // A check row leaves its popup open after a click, unlike the entries drawn with menu_entry
  // further down.
  EXPECT_TRUE(s.open);
  h.click({50, 50}, draw);
  h.frame(draw);
  EXPECT_FALSE(s.open);
  EXPECT_FALSE(s.any_open);
}

TEST(Popups, AContextMenuOpensAtItsPoint) {
  Harness h;
  bool open = false;
  Response row;
  bool want_open = true;
  auto draw = [&](Ui& ui) {
    // The request to open is made in the first frame alone, while popup_at runs each frame to draw
    // the menu and report whether it is still open.
    if (want_open) open_popup_at(ui, "ctx", {120, 80});
    want_open = false;
    open = popup_at(ui, "ctx", kFrame, [&](Ui& body) { row = menu_check_item(body, true, "Split"); });
  };
  h.frame(draw);
  h.frame(draw);
  h.frame(draw);
  ASSERT_TRUE(open);
  // The row starts 10 points right of and below the requested point (120, 80), inset by the
  // popup's frame.
  EXPECT_EQ(row.rect.min, (Vec2{130, 90}));
}

// Anchors at the window's edges: each popup stays inside the 800 x 600
// window and off its anchor, flipping to the anchor's other side or moving
// along it.
TEST(Popups, StayInsideTheWindowAndOffTheirAnchor) {
  // Each anchor leaves too little room on the popup's usual side: 4 points above the first, 6
  // below the last (570 + 24 = 594 of 600), and for the two at the right edge a popup wider than
  // its anchor would run past 800.
  struct Case {
    const char* what;
    Rect anchor;
    bool drop_down;
  } cases[] = {
      {"a popup above an anchor at the top", Rect::from_min_size({20, 4}, {100, 30}), false},
      {"a popup above an anchor at the right edge", Rect::from_min_size({760, 500}, {40, 30}), false},
      {"a drop-down under an anchor at the right edge", Rect::from_min_size({740, 100}, {60, 24}), true},
      {"a drop-down under an anchor at the bottom", Rect::from_min_size({300, 570}, {100, 24}), true},
  };
  for (const Case& c : cases) {
    Harness h;
    Response anchor;
    auto draw = [&](Ui& ui) {
      anchor = ui.interact(c.anchor, ui.make_id("anchor"), Sense::Click);
      auto body = [&](Ui& b) {
        for (int i = 0; i < 3; ++i)
          menu_check_item(b, false, "A wide row of the menu, wider than its anchor");
      };
      if (c.drop_down)
        drop_down(ui, "menu", anchor, body);
      else
        popup_above(ui, "menu", anchor, PopupAlign::Left, kFrame, body);
    };
    h.frame(draw);
    h.click(c.anchor.center(), draw);
    h.frame(draw);
    h.frame(draw);
    const std::vector<Rect> areas = popup_areas(h.ctx());
    ASSERT_EQ(areas.size(), 1u) << c.what;
    const Rect r = areas[0];
    EXPECT_TRUE(r.min.x >= 0 && r.min.y >= 0 && r.max.x <= 800 && r.max.y <= 600)
        << c.what << ": " << r.min.x << "," << r.min.y << " " << r.max.x << "," << r.max.y;
    // Sharing an edge is allowed: the popup covers its anchor only if the common part has both
    // width and height.
    const Rect common = r.intersect(c.anchor);
    EXPECT_FALSE(common.width() > 0 && common.height() > 0) << c.what << " covers its anchor";
  }
}

// A popup taller than the room above and below its anchor: as tall as the
// larger room, inside the window, its rows scrolled by the wheel.
TEST(Popups, ATallPopupFitsItsRoomAndScrolls) {
  Harness h;
  Response anchor;
  std::vector<Response> rows(40);
  auto draw = [&](Ui& ui) {
    // The anchor spans y from 400 to 430 in a window 600 high, which leaves 400 points above and
    // 170 below, so the popup belongs above.
    anchor = ui.interact(Rect::from_min_size({300, 400}, {100, 30}), ui.make_id("anchor"), Sense::Click);
    popup_above(ui, "menu", anchor, PopupAlign::Left, kFrame, [&](Ui& b) {
      for (auto& r : rows) r = menu_check_item(b, false, "A row");
    });
  };
  h.frame(draw);
  h.click(anchor.rect.center(), draw);
  h.frame(draw);
  h.frame(draw);
  std::vector<Rect> areas = popup_areas(h.ctx());
  ASSERT_EQ(areas.size(), 1u);
  const Rect r = areas[0];
  EXPECT_GE(r.min.y, 0);
  EXPECT_LE(r.max.y, 400 - kFrame.gap) << "over its anchor";
  // Together with the two checks before, this pins the popup to the whole room above, from the
  // window's top to the gap over the anchor, give or take one point.
  EXPECT_GE(r.height(), 400 - kFrame.gap - 1);
  const float first = rows[0].rect.min.y;
  h.move_to(r.center());
  // The pointer is brought over the popup and a frame is run before the wheel turns, so that the
  // scroll has a hovered target.
  h.frame(draw);
  h.scroll({0, -3});
  h.frame(draw);
  // Negative notches move the content up, so the first row's top must end at a smaller y than
  // before.
  EXPECT_LT(rows[0].rect.min.y, first) << "the wheel does not scroll the rows";
}

// Every kind of popup, open over a screen that acts on Escape itself (as
// the editor drops its selection, a dialog cancels): Escape closes the
// top-most popup alone (a submenu before its menu, though the pointer still
// rests on the submenu's row), and the screen under it sees that press of
// Escape neither in this frame nor later; once none is open, the next
// Escape is the screen's again.
TEST(Popups, EscapeClosesTheTopPopupAndOnlyThat) {
  enum class Kind : std::uint8_t { Above, DropDown, ContextMenu, Submenu, InModal, InPopup };
  struct Case {
    const char* what;
    Kind kind;
  } cases[] = {
      {"a popup above its anchor", Kind::Above}, {"a drop-down", Kind::DropDown},
      {"a context menu", Kind::ContextMenu},     {"a context menu with its submenu open", Kind::Submenu},
      {"a drop-down on a modal", Kind::InModal}, {"a drop-down in a popup", Kind::InPopup},
  };
  const Rect anchor_rect = Rect::from_min_size({300, 300}, {100, 30});
  for (const Case& c : cases) {
    Harness h;
    int screen_escapes = 0;  // the screen's (or the modal's) own Escape
    bool outer = false, inner = false;
    Rect sub_row;
    auto body = [&](Ui& ui) {
      // The screen asks for Escape before any popup of this frame is drawn. A popup that claimed
      // the key only while being drawn would be too late, so this order is the hard case.
      if (ui.key_pressed(Key::Escape)) ++screen_escapes;
      // The callbacks that set inner do not run once the outer popup has closed, and without this
      // reset the checks at the end would read an old true.
      inner = false;  // set while the inner one is drawn
      const bool menu = c.kind == Kind::ContextMenu || c.kind == Kind::Submenu;
      // The two menu kinds sense the anchor's area through sense_pointer below, so they get an
      // empty response and no second control is placed over the same area.
      const Response anchor =
          menu ? Response{} : ui.interact(anchor_rect, ui.make_id("anchor"), Sense::Click);
      switch (c.kind) {
        case Kind::Above:
          outer = popup_above(ui, "menu", anchor, PopupAlign::Left, kFrame,
                              [&](Ui& b) { menu_check_item(b, false, "A row"); });
          break;
        case Kind::DropDown:
        case Kind::InModal:
          outer = drop_down(ui, "menu", anchor, [&](Ui& b) { menu_check_item(b, false, "A row"); });
          break;
        case Kind::ContextMenu:
        case Kind::Submenu:
          outer = context_menu(ui, sense_pointer(ui, anchor_rect, 7), 160, [&](Ui& m) {
            menu_entry(m, "A row");
            inner = submenu(m, "More", [&](Ui& sub) { menu_entry(sub, "Another row"); });
            // Taken after both entries are drawn, min_rect covers them both. The submenu's entry
            // is the last, so the bottom strip of one row height is its row.
            sub_row = m.min_rect();
            sub_row.min.y = sub_row.max.y - kMenuRowHeight;
          });
          break;
        case Kind::InPopup:
          outer = popup_above(ui, "menu", anchor, PopupAlign::Left, kFrame, [&](Ui& b) {
            // This button is the first thing in the popup, so it starts at the popup's corner plus
            // the margin. The click further down aims 10 points inside that, well within 80 by 24.
            const Response more = b.allocate_exact_size({80, 24}, Sense::Click);
            inner = drop_down(b, "inner", more, [&](Ui& d) { menu_check_item(d, false, "Inner row"); });
          });
          break;
      }
    };
    auto draw = [&](Ui& ui) {
      // In the modal case the body, including its Escape check, is drawn in the modal's layer, so
      // screen_escapes then counts presses that reach the dialog.
      if (c.kind == Kind::InModal)
        ui.modal("dialog", [&](Ui& layer) { body(layer); });
      else
        body(ui);
    };
    h.frame(draw);
    h.frame(draw);
    const bool menu = c.kind == Kind::ContextMenu || c.kind == Kind::Submenu;
    // Context menus open on the secondary button, the other kinds on the primary.
    h.click(anchor_rect.center(), draw, menu ? 1 : 0);
    h.frame(draw);
    h.frame(draw);
    ASSERT_TRUE(outer) << c.what;
    if (c.kind == Kind::Submenu) {
      // Resting the pointer on the row is enough to open the submenu; no click is made.
      h.move_to(sub_row.center());
      h.frame(draw);
      h.frame(draw);
      ASSERT_TRUE(inner) << c.what;
    }
    if (c.kind == Kind::InPopup) {
      const std::vector<Rect> areas = popup_areas(h.ctx());
      // The inner drop-down is still closed here, so the single area is the outer popup, and the
      // click can be placed from its corner.
      ASSERT_EQ(areas.size(), 1u);
      h.click(areas[0].min + Vec2{kFrame.margin + 10, kFrame.margin + 10}, draw);
      h.frame(draw);
      h.frame(draw);
      ASSERT_TRUE(inner) << c.what;
    }
    h.tap(Key::Escape, draw);
    // The pointer stays where it was (on the submenu's row) a while.
    for (int i = 0; i < 4; ++i) h.frame(draw);
    EXPECT_EQ(screen_escapes, 0) << c.what << ": the Escape that closed a popup also reached the screen";
    // With two levels open, one Escape takes the inner and a second the outer, and the screen must
    // see neither press.
    if (c.kind == Kind::InPopup || c.kind == Kind::Submenu) {
      EXPECT_FALSE(inner) << c.what;
      EXPECT_TRUE(outer) << c.what << ": the popup under the closed one closed too";
      h.tap(Key::Escape, draw);
      h.frame(draw);
      EXPECT_EQ(screen_escapes, 0) << c.what;
    }
    EXPECT_FALSE(outer) << c.what << " stayed open";
    EXPECT_FALSE(inner) << c.what;
    EXPECT_FALSE(any_popup_open(h.ctx())) << c.what;
    // The count has been zero so far, so exactly 1 means that this press arrived and none of the
    // earlier ones was delivered with it.
    h.tap(Key::Escape, draw);
    EXPECT_EQ(screen_escapes, 1) << c.what << ": with no popup open, Escape is the screen's";
  }
}

// A chosen entry closes the menu or the popup it is drawn in: it has acted.
TEST(Popups, AChosenEntryClosesItsMenu) {
  for (const bool context : {true, false}) {
    Harness h;
    const Rect anchor_rect = Rect::from_min_size({300, 300}, {100, 30});
    bool open = false;
    int chosen = 0;
    Response row;
    auto draw = [&](Ui& ui) {
      auto rows = [&](Ui& m) {
        row = menu_entry(m, "Add zoom here");
        // Choosing is counted, not just flagged, so an entry that reported its click in two frames
        // would fail the check for 1.
        if (row.clicked) ++chosen;
      };
      if (context) {
        open = context_menu(ui, sense_pointer(ui, anchor_rect, 7), 160, rows);
      } else {
        const Response anchor = ui.interact(anchor_rect, ui.make_id("anchor"), Sense::Click);
        open = drop_down(ui, "menu", anchor, rows);
      }
    };
    h.frame(draw);
    h.click(anchor_rect.center(), draw, context ? 1 : 0);
    h.frame(draw);
    h.frame(draw);
    ASSERT_TRUE(open);
    h.click(row.rect.center(), draw);
    // The entry closes its menu while being drawn, so open is read after one more frame.
    h.frame(draw);
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(open) << (context ? "the context menu" : "the drop-down") << " stayed open after it acted";
  }
}

TEST(BodyStyle, SpacingAndMinimumWidthHoldInsideAndTheStyleComesBack) {
  Harness h;
  Rect used;
  Response a, b;
  // Saved before the body runs and compared after the frame, to show that the spacing set for the
  // body does not leak into the context's style.
  const float spacing_before = h.ctx().style().item_spacing.y;
  h.frame([&](Ui& ui) {
    used = with_body_style(ui, BodyStyle{.item_spacing_y = 2, .min_width = 260}, [&](Ui& body) {
      a = menu_check_item(body, false, "One");
      b = menu_check_item(body, false, "Two");
    });
  });
  EXPECT_FLOAT_EQ(b.rect.min.y - a.rect.max.y, 2);
  // The two labels are short, so the minimum width decides the result and the width must be
  // exactly 260.
  EXPECT_FLOAT_EQ(used.width(), 260);
  EXPECT_FLOAT_EQ(h.ctx().style().item_spacing.y, spacing_before);
}

}  // namespace
}  // namespace cw::ui

namespace cw::ui {
namespace {

TEST(FrameAreas, ATooltipShownThisFrameIsListed) {
  testing::Harness h;
  auto draw = [&](Ui& ui) {
    auto r = ui.interact(Rect::from_min_size({100, 100}, {50, 20}), ui.make_id("tip"), Sense::Click);
    ui.hover_text(r, "Record an iPhone");
  };
  // The point lies inside the control, which spans (100, 100) to (150, 120). The tip needs some
  // frames of hovering to appear, but is gone from the list in the first frame after the pointer
  // leaves.
  h.move_to({120, 110});
  h.frame(draw);
  h.frame(draw);
  h.frame(draw);
  auto areas = tooltip_areas(h.ctx());
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_GT(areas[0].width(), 20);
  h.move_to({500, 500});
  h.frame(draw);
  EXPECT_TRUE(tooltip_areas(h.ctx()).empty());
}

// The comparisons are strict, so rectangles that merely touch do not overlap: one ending at x =
// 366 and one starting there are apart.
bool overlaps(const Rect& a, const Rect& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

TEST(FrameAreas, ATooltipStaysInItsWindowAndOffTheControlsBesideItsOwn) {
  struct Case {
    const char* name;
    Vec2 screen;
    Rect control;              // the hovered control
    std::vector<Rect> beside;  // controls the tip must not cover
  };
  // The second case is the tight one: the button ends at y = 92 in a window 110 high, which leaves
  // 18 points below it, and a neighbour starts 6 points to its right. In the third, the button
  // ends 2 points from the right edge.
  const std::vector<Case> cases = {
      {"a tool bar's button and the two right of it",
       {800, 600},
       Rect::from_min_size({300, 10}, {60, 28}),
       {Rect::from_min_size({366, 10}, {56, 28}), Rect::from_min_size({428, 10}, {60, 28})}},
      {"a button of a pill at a short window's bottom edge",
       {520, 110},
       Rect::from_min_size({400, 64}, {28, 28}),
       {Rect::from_min_size({434, 64}, {28, 28})}},
      {"a button at the window's right edge", {400, 300}, Rect::from_min_size({370, 100}, {28, 28}), {}},
  };
  for (const Case& c : cases) {
    // The window takes the case's own size, since the room around the control is what differs
    // between cases.
    testing::Harness h(c.screen);
    auto draw = [&](Ui& ui) {
      auto r = ui.interact(c.control, ui.make_id("tip"), Sense::Click);
      ui.hover_text(r, "Crop the recording to a part of the screen");
    };
    h.move_to(c.control.center());
    for (int i = 0; i < 3; ++i) h.frame(draw);
    const auto areas = tooltip_areas(h.ctx());
    ASSERT_EQ(areas.size(), 1u) << c.name;
    const Rect tip = areas[0];
    EXPECT_TRUE(tip.min.x >= 0 && tip.min.y >= 0 && tip.max.x <= c.screen.x && tip.max.y <= c.screen.y)
        << c.name << ": the tip leaves its window";
    EXPECT_FALSE(overlaps(tip, c.control)) << c.name << ": the tip covers its control";
    for (const Rect& b : c.beside) EXPECT_FALSE(overlaps(tip, b)) << c.name << ": the tip covers a neighbour";
  }
}

// A hover text opens below its control unless it would hide another one
// there; then above, or beside it (a column of tool buttons).
TEST(Popups, AHoverTextHidesNoOtherControl) {
  // The control spans y from 300 to 340. The neighbours used below start at 348 or end at 292, so
  // a tip placed on such a side would have just 8 points to fit in.
  const Rect hovered = Rect::from_min_size({100, 300}, {40, 40});
  struct Case {
    const char* name;
    std::vector<Rect> others;
    // The flags are compared for equality with where the tip is, so a false one also demands that
    // the tip is not wholly on that side.
    bool below, above, right;  // where the tip may be
  };
  const std::vector<Case> cases{
      {"alone", {}, true, false, false},
      {"a button below", {Rect::from_min_size({100, 348}, {40, 40})}, false, true, false},
      {"a column",
       {Rect::from_min_size({100, 348}, {40, 40}), Rect::from_min_size({100, 252}, {40, 40})},
       false,
       false,
       true},
  };
  for (const Case& c : cases) {
    Harness h;
    auto draw = [&](Ui& ui) {
      const Response r = ui.interact(hovered, ui.make_id("hovered"), Sense::Click);
      ui.hover_text(r, "Automatic zooms from clicks");
      for (std::size_t i = 0; i < c.others.size(); ++i) {
        // The others are drawn after the hovered control has asked for its tip, so the placement
        // has to take account of controls that come later in the frame. The index in the id keeps
        // them distinct.
        const Response o = ui.interact(c.others[i], ui.make_id(fmt::format("other {}", i)), Sense::Click);
        ui.hover_text(o, "Another control");
      }
    };
    h.move_to(hovered.center());
    for (int i = 0; i < 3; ++i) h.frame(draw);
    const std::vector<Rect> tips = tooltip_areas(h.ctx());
    ASSERT_EQ(tips.size(), 1u) << c.name;
    const Rect tip = tips[0];
    for (const Rect& other : c.others)
      EXPECT_FALSE(tip.max.x > other.min.x && other.max.x > tip.min.x && tip.max.y > other.min.y &&
                   other.max.y > tip.min.y)
          << c.name << ": the tip covers a control";
    EXPECT_EQ(tip.min.y >= hovered.max.y, c.below) << c.name;
    EXPECT_EQ(tip.max.y <= hovered.min.y, c.above) << c.name;
    EXPECT_EQ(tip.min.x >= hovered.max.x, c.right) << c.name;
  }
}

}  // namespace
}  // namespace cw::ui
