// An editor on a package made at test time, one section (or the sidebar's
// whole body) drawn in the harness, and helpers that find texts and slider
// rails where they are painted.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cw/ui/palette.hpp"
#include "editor_fixture.hpp"

namespace cw::studio::testing {

class LookTest : public EditorTest {
 protected:
  using FrameRecord = ui::testing::FrameRecord;

  void open_with(const std::function<void(project::Project&)>& edit = {}, const std::string& name = "look",
                 double duration_ms = 2000) {
    e = open_editor(package(name, edit, duration_ms));
    ASSERT_TRUE(e);
  }

  FrameRecord draw() { return harness.frame(body); }
  FrameRecord click_at(ui::Vec2 p) {
    harness.click(p, body);
    return draw();
  }
  // Clicks the `nth` painted `s`; fails the test when it is not painted.
  FrameRecord click_text(std::string_view s, int nth = 0) {
    const FrameRecord f = draw();
    const ui::Shape* t = nth_text(f, s, nth);
    EXPECT_TRUE(t) << s;
    if (t == nullptr) return f;
    return click_at({t->points[0].x + 3, t->points[0].y + 5});
  }
  // Clicks the switch of the toggle row labelled `label` (at the row's right end).
  FrameRecord click_toggle(std::string_view label) {
    const FrameRecord f = draw();
    const ui::Shape* l = f.text(label);
    EXPECT_TRUE(l) << label;
    if (l == nullptr) return f;
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled))
      if (s->points[0].x > l->points[0].x + 200 && s->points[0].y < l->points[0].y + 20 &&
          s->points[1].y > l->points[0].y)
        return click_at({(s->points[0].x + s->points[1].x) / 2, (s->points[0].y + s->points[1].y) / 2});
    ADD_FAILURE() << "no switch for " << label;
    return f;
  }
  static const ui::Shape* nth_text(const FrameRecord& f, std::string_view s, int nth = 0) {
    for (const ui::Shape* t : f.texts())
      if (t->text == s && nth-- == 0) return t;
    return nullptr;
  }
  struct Rail {
    float left = 0, right = 0, y = 0;
    [[nodiscard]] ui::Vec2 at(double t) const { return {left + static_cast<float>(t) * (right - left), y}; }
  };
  // The slider rail under the label `label`.
  Rail rail_below(const FrameRecord& f, std::string_view label) {
    const ui::Shape* l = f.text(label);
    EXPECT_TRUE(l) << label;
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled))
      if (l && s->points[1].y - s->points[0].y <= 4.1f && s->points[0].y > l->points[0].y - 4 &&
          s->color == harness.ctx().style().inactive_fill)
        return {s->points[0].x, s->points[1].x, (s->points[0].y + s->points[1].y) / 2};
    ADD_FAILURE() << "no slider under " << label;
    return {};
  }
  // Clicks the "Reset" link nearest below `label`.
  FrameRecord click_reset_below(std::string_view label) {
    const FrameRecord f = draw();
    const ui::Shape* l = f.text(label);
    EXPECT_TRUE(l) << label;
    for (const ui::Shape* t : f.texts())
      if (l && t->text == "Reset" && t->points[0].y >= l->points[0].y - 2)
        return click_at({t->points[0].x + 3, t->points[0].y + 5});
    ADD_FAILURE() << "no Reset for " << label;
    return f;
  }
  // Whether a painted text reads `s` once its wrapped rows are joined again.
  static bool shows(const FrameRecord& f, std::string_view s) {
    for (const ui::Shape* t : f.texts()) {
      std::string joined = t->text;
      std::replace(joined.begin(), joined.end(), '\n', ' ');
      if (joined == s) return true;
    }
    return false;
  }
  const project::Config& config() { return e->project().config; }

  std::unique_ptr<Editor> e;
  std::function<void(ui::Ui&)> section = [](ui::Ui&) {};
  std::function<void(ui::Ui&)> body = [this](ui::Ui& root) {
    root.child(ui::Rect{{0, -scroll}, {420, 1800 - scroll}}, ui::Layout::top_down(),
               [&](ui::Ui& u) { section(u); });
  };
  float scroll = 0;  // points of the section above the screen's top
};

}  // namespace cw::studio::testing
