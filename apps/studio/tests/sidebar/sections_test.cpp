// The table of sidebar sections: its rows name every section once, and the
// tabs, their icons and hover texts and the card's content come from it
// (the start section's name: editor_test).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"
#include "look_fixture.hpp"
#include "sidebar/sections.hpp"
#include "sidebar/sidebar_frame.hpp"

namespace cw::studio {
namespace {

using testing::LookTest;
using ui::testing::FrameRecord;

TEST(SidebarSections, EverySectionHasOneRowAndItsName) {
  std::set<SidebarSection> ids;
  std::set<std::string_view> names;
  for (const SidebarSectionRow& row : sidebar_sections()) {
    EXPECT_TRUE(ids.insert(row.id).second) << row.name;
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_EQ(&sidebar_section(row.id), &row) << row.name;
    EXPECT_EQ(sidebar_section_named(row.name), row.id) << row.name;
    EXPECT_NE(row.draw, nullptr) << row.name;
  }
  for (auto v = std::uint8_t{0}; v <= static_cast<std::uint8_t>(SidebarSection::chapters); ++v)
    EXPECT_TRUE(ids.contains(static_cast<SidebarSection>(v))) << int(v);
  // Names are exact: no other case, no other word.
  for (const char* name : {"Captions", "assistant", "", "camera_style"})
    EXPECT_EQ(sidebar_section_named(name), std::nullopt) << name;
}

class SectionsTest : public LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with({}, "sections");
  }
  // Draws `add` in a strip of the window at `rect`.
  static std::function<void(ui::Ui&)> in(ui::Rect rect, ui::Layout layout, std::function<void(ui::Ui&)> add) {
    return [rect, layout, add](ui::Ui& root) { root.child(rect, layout, [&](ui::Ui& u) { add(u); }); };
  }
  // The line work in colour `c` painted between y0 and y1, relative to its
  // first point (so two icons compare wherever they were painted).
  static std::vector<ui::Vec2> outline(const FrameRecord& f, ui::Color c, float y0, float y1) {
    std::vector<ui::Vec2> out;
    for (const ui::Shape& s : f.shapes) {
      if (s.color != c || s.kind == ui::ShapeKind::Text || s.points.empty()) continue;
      if (s.points[0].y < y0 || s.points[0].y >= y1) continue;
      for (const ui::Vec2 p : s.points) out.push_back(p);
    }
    for (std::size_t i = out.size(); i-- > 0;) out[i] = out[i] - out[0];
    return out;
  }
};

TEST_F(SectionsTest, TheTabsShowEachRowsIconAndTipInTheTablesOrder) {
  const auto rows = sidebar_sections();
  const ui::Color muted = ui::active_palette()[ui::Role::text_muted];
  SidebarSection chosen = rows.front().id;
  const auto tabs =
      in(ui::Rect{{0, 0}, {40, 800}}, ui::Layout::top_down(), [&](ui::Ui& u) { sidebar_tabs(chosen, u); });
  // Each tab's icon, drawn once with the first and once with the last
  // section chosen, so that every tab is seen unchosen.
  harness.leave();
  const FrameRecord first = harness.frame(tabs);
  chosen = rows.back().id;
  const FrameRecord last = harness.frame(tabs);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(std::string(rows[i].name));
    // 8 points down, then 40-point buttons 6 apart.
    const float top = 8 + 46 * static_cast<float>(i);
    const FrameRecord& f = i == 0 ? last : first;
    const auto lone = in(ui::Rect{{0, top}, {40, top + 40}}, ui::Layout::top_down(),
                         [&](ui::Ui& u) { ui::tool_toggle_button(u, rows[i].icon, false, ""); });
    const FrameRecord alone = harness.frame(lone);
    const std::vector<ui::Vec2> want = outline(alone, muted, top, top + 40);
    ASSERT_FALSE(want.empty());
    const std::vector<ui::Vec2> got = outline(f, muted, top, top + 40);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k].x, want[k].x, 0.01f);
      EXPECT_NEAR(got[k].y, want[k].y, 0.01f);
    }
    // The tab's hover text, and a click chooses its section.
    harness.move_to({20, top + 20});
    harness.frame(tabs);
    const FrameRecord hovered = harness.frame(tabs);
    ASSERT_EQ(hovered.output.tooltips.size(), 1u);
    EXPECT_EQ(hovered.output.tooltips[0], with_platform_keys(rows[i].tip));
    harness.click({20, top + 20}, tabs);
    EXPECT_EQ(chosen, rows[i].id);
    harness.leave();
  }
}

TEST_F(SectionsTest, EveryRowDrawsItsOwnContentInTheCard) {
  const auto column =
      in(ui::Rect{{0, 0}, {400, 800}}, ui::Layout::top_down(), [&](ui::Ui& u) { sidebar_column(*e, u); });
  std::set<std::vector<std::string>> contents;
  for (const SidebarSectionRow& row : sidebar_sections()) {
    SCOPED_TRACE(std::string(row.name));
    e->section = row.id;
    harness.frame(column);
    const FrameRecord f = harness.frame(column);
    // The card starts right of the 40-point tabs and their 8-point gap.
    std::vector<std::string> texts;
    for (const ui::Shape* t : f.texts())
      if (t->points[0].x >= 48) texts.push_back(t->text);
    EXPECT_FALSE(texts.empty());
    EXPECT_TRUE(contents.insert(texts).second) << "the same content as another section";
  }
}

}  // namespace
}  // namespace cw::studio
