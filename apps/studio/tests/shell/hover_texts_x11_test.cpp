// Hover texts in the program's window on the tests' X server: the pointer
// rests on a control on a fresh start and the tip is found on the screen as
// what changed beside the control. Where things are comes from the same
// editor laid out headless with the program's fonts in a window of the
// program's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cw/ui/frame_areas.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/window.hpp"
#include "editor/editor.hpp"
#include "program_window.hpp"
#include "shell/fonts.hpp"
#include "sidebar/sections.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;

bool overlap(const ui::Rect& a, const ui::Rect& b) {
  return std::min(a.max.x, b.max.x) > std::max(a.min.x, b.min.x) &&
         std::min(a.max.y, b.max.y) > std::max(a.min.y, b.min.y);
}

std::string rect_text(const ui::Rect& r) {
  return fmt::format("({},{})-({},{})", r.min.x, r.min.y, r.max.x, r.max.y);
}

class HoverTextProgramTest : public testing::ProgramWindowTest {
 protected:
  // The editor headless after a few frames, with the program's fonts.
  std::unique_ptr<Editor> laid_out(const fs::path& folder, ui::testing::FrameRecord& f) {
    harness.ctx().set_fonts(shell_start_font_files());
    harness.ctx().set_fonts_lazily(shell_font_files);
    EditorOptions options;
    options.audio.open_output = false;
    auto e = Editor::open(folder, open(folder), gpu.device, gpu.queue, options);
    open_start_section(*e);
    for (int i = 0; i < 4; ++i) f = frame(*e);
    return e;
  }
  ui::testing::FrameRecord frame(Editor& e) {
    return harness.frame([&](ui::Ui& root) { e.update(root, window_frame); });
  }
  // The points of the segment `from`-`to` (steps of 1) where the headless
  // pointer shows `tip`: their first and last; none when no point does.
  std::optional<std::pair<ui::Vec2, ui::Vec2>> tip_run(Editor& e, const std::string& tip, ui::Vec2 from,
                                                       ui::Vec2 to) {
    const int steps = static_cast<int>(std::max(std::abs(to.x - from.x), std::abs(to.y - from.y)));
    std::optional<ui::Vec2> first, last;
    for (int i = 0; i <= steps; ++i) {
      const float t = steps == 0 ? 0 : static_cast<float>(i) / static_cast<float>(steps);
      const ui::Vec2 p{std::round(from.x + (to.x - from.x) * t), std::round(from.y + (to.y - from.y) * t)};
      harness.move_to(p);
      const auto f = frame(e);
      const auto& tips = f.output.tooltips;
      if (std::find(tips.begin(), tips.end(), tip) != tips.end()) {
        if (!first) first = p;
        last = p;
      } else if (first) {
        break;
      }
    }
    harness.leave();
    frame(e);
    if (!first) return std::nullopt;
    return std::pair{*first, *last};
  }
  // The control that shows `tip`, found headless on a line through it
  // across (`from` to `to`), then up and down through the middle of that.
  std::optional<ui::Rect> control_with_tip(Editor& e, const std::string& tip, ui::Vec2 from, ui::Vec2 to) {
    const auto across = tip_run(e, tip, from, to);
    if (!across) return std::nullopt;
    const ui::Vec2 mid = (across->first + across->second) * 0.5f;
    const bool horizontal = std::abs(to.x - from.x) >= std::abs(to.y - from.y);
    const ui::Vec2 d = horizontal ? ui::Vec2{0, 60} : ui::Vec2{60, 0};
    const auto other = tip_run(e, tip, mid - d, mid + d);
    if (!other) return std::nullopt;
    const ui::Rect a{across->first, across->second};
    const ui::Rect b{other->first, other->second};
    return horizontal ? ui::Rect{{a.min.x, b.min.y}, {a.max.x + 1, b.max.y + 1}}
                      : ui::Rect{{b.min.x, a.min.y}, {b.max.x + 1, a.max.y + 1}};
  }

  // The screen's pixels of `area` (window points) once two looks in a row agree.
  std::string settled_pixels(const x11_look::Geometry& area) {
    std::string last, now;
    x11_look::eventually([&] {
      last = std::exchange(now, testing::screen_rgb(area));
      return !now.empty() && now == last;
    });
    return now;
  }
  // Rests the real pointer on `at` (window points), coming from outside the
  // window, and gives the box (window points) of what changed on the screen
  // around it, the control `anchor` itself left out: its hover text.
  std::optional<ui::Rect> rest_and_find_tip(ui::Vec2 at, const ui::Rect& anchor) {
    const x11_look::Geometry g = window_geometry();
    x11_look::tool("xdotool", {"mousemove", "0", "0"});
    const int x0 = std::max(0, static_cast<int>(at.x) - 520);
    const int y0 = std::max(0, static_cast<int>(at.y) - 320);
    const x11_look::Geometry area{g.x + x0, g.y + y0, std::min(g.w - x0, 1040), std::min(g.h - y0, 640)};
    const std::string before = settled_pixels(area);
    x11_look::tool("xdotool", {"mousemove", std::to_string(g.x + static_cast<int>(at.x)),
                               std::to_string(g.y + static_cast<int>(at.y))});
    std::optional<ui::Rect> box, last;
    const bool found = x11_look::eventually([&] {
      last = std::exchange(box, changed_box(area, before, settled_pixels(area), anchor, {x0, y0}));
      return box && last && box->min == last->min && box->max == last->max;
    });
    return found ? box : std::nullopt;
  }
  // The box (window points) of the largest connected patch of pixels that
  // differ between two looks at `area` (whose corner is `corner` in window
  // points), those of `skip` and a point around it left out. A hover text
  // is one patch; a sprite drawn again elsewhere differs in a few pixels.
  static std::optional<ui::Rect> changed_box(const x11_look::Geometry& area, const std::string& a,
                                             const std::string& b, const ui::Rect& skip,
                                             std::pair<int, int> corner) {
    if (a.size() != b.size() || a.empty()) return std::nullopt;
    const auto w = static_cast<std::size_t>(area.w);
    std::vector<char> changed(w * static_cast<std::size_t>(area.h), 0);
    for (int y = 0; y < area.h; ++y)
      for (int x = 0; x < area.w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        const float wx = static_cast<float>(x + corner.first), wy = static_cast<float>(y + corner.second);
        const bool skipped =
            wx >= skip.min.x - 1 && wx < skip.max.x + 1 && wy >= skip.min.y - 1 && wy < skip.max.y + 1;
        changed[i] = !skipped && a.compare(i * 3, 3, b, i * 3, 3) != 0;
      }
    std::optional<ui::Rect> best;
    std::size_t best_size = 0;
    std::vector<std::size_t> todo;
    for (std::size_t start = 0; start < changed.size(); ++start) {
      if (changed[start] != 1) continue;
      changed[start] = 2;
      todo.assign(1, start);
      std::size_t size = 0;
      std::size_t x_min = w, y_min = changed.size(), x_max = 0, y_max = 0;
      while (!todo.empty()) {
        const std::size_t i = todo.back();
        todo.pop_back();
        ++size;
        const std::size_t x = i % w, y = i / w;
        x_min = std::min(x_min, x);
        x_max = std::max(x_max, x);
        y_min = std::min(y_min, y);
        y_max = std::max(y_max, y);
        const auto visit = [&](std::size_t j) {
          if (changed[j] == 1) {
            changed[j] = 2;
            todo.push_back(j);
          }
        };
        if (x > 0) visit(i - 1);
        if (x + 1 < w) visit(i + 1);
        if (y > 0) visit(i - w);
        if (i + w < changed.size()) visit(i + w);
      }
      if (size <= best_size) continue;
      best_size = size;
      best = ui::Rect{{static_cast<float>(x_min) + static_cast<float>(corner.first),
                       static_cast<float>(y_min) + static_cast<float>(corner.second)},
                      {static_cast<float>(x_max + 1) + static_cast<float>(corner.first),
                       static_cast<float>(y_max + 1) + static_cast<float>(corner.second)}};
    }
    return best;
  }
  // The screen around `r` (window points) into the screenshots' folder.
  void shoot_area(const std::string& name, const ui::Rect& r) {
    const x11_look::Geometry g = window_geometry();
    const char* dir = std::getenv("CW_HOVER_SCREENSHOTS");
    const fs::path file = (dir != nullptr ? fs::path(dir) : temp.path()) / (name + ".png");
    x11_look::tool("convert",
                   {fmt::format("x:root[{}x{}+{}+{}]", static_cast<int>(r.width()) + 24,
                                static_cast<int>(r.height()) + 24, g.x + static_cast<int>(r.min.x) - 12,
                                g.y + static_cast<int>(r.min.y) - 12),
                    file.string()});
  }
  void shoot(const std::string& name) {
    const char* dir = std::getenv("CW_HOVER_SCREENSHOTS");
    testing::grab_screen((dir != nullptr ? fs::path(dir) : temp.path()) / (name + ".png"));
  }

  ui::testing::Harness harness{{1440, 900}};
  ui::WindowFrame window_frame;
};

// The delete button's hover text names its key, "⌫", on a fresh start,
// before any other text has drawn it: the tip is as wide as its text with
// that glyph (a stand-in "?" is narrower), and its screenshot shows it.
TEST_F(HoverTextProgramTest, TheDeleteButtonsTipShowsItsKeyOnAFreshStart) {
  const fs::path folder = package("Delete tip", session::testing::red_then_blue(1, 1), 2000);
  const std::string split_tip = "Split at playhead (S)";
  const std::string tip = "Delete selection (\u232b)";
  ui::Rect button;
  float tip_width = 0;
  float stand_in_width = 0;
  {
    ui::testing::FrameRecord f;
    auto e = laid_out(folder, f);
    const ui::Shape* time = f.text("0:00.00");
    ASSERT_TRUE(time);
    const float row_y = std::round((time->points[0].y + time->points[1].y) / 2);
    const auto split = control_with_tip(*e, split_tip, {0, row_y}, {time->points[0].x, row_y});
    const auto remove = control_with_tip(*e, tip, {0, row_y}, {time->points[0].x, row_y});
    ASSERT_TRUE(split && remove);
    button = *remove;
    // A tip's frame around its text: from the split button's, whose text
    // is plain ASCII.
    harness.move_to(split->center());
    frame(*e);
    frame(*e);  // a tip is measured in its first frame and placed in the next
    const auto areas = ui::tooltip_areas(harness.ctx());
    ASSERT_EQ(areas.size(), 1u);
    const float frame_width = areas[0].width() - harness.ctx().layout(split_tip, 14).size.x;
    harness.ctx().layout(tip, 14);  // the glyph joins the atlas before the next frame
    frame(*e);
    tip_width = harness.ctx().layout(tip, 14).size.x + frame_width;
    stand_in_width = harness.ctx().layout("Delete selection (?)", 14).size.x + frame_width;
    ASSERT_GT(tip_width - stand_in_width, 4);
  }

  start({folder.string()}, 1440, 900);
  ASSERT_TRUE(editor_shows_red());
  const auto box = rest_and_find_tip(button.center(), button);
  shoot("delete_tip");
  ASSERT_TRUE(box) << "no hover text beside the delete button at " << rect_text(button);
  shoot_area("delete_tip_close", *box);
  EXPECT_NEAR(box->width(), tip_width, 2) << "the tip at " << rect_text(*box) << " is " << box->width()
                                          << " wide; with a stand-in \"?\" it would be " << stand_in_width;
  proc->kill();
}

// The sidebar's hover texts, for the section icons and for a control in
// the panel, cover none of the panel's texts and controls, nor another icon.
TEST_F(HoverTextProgramTest, SidebarTipsLeaveThePanelsTextsAndControlsShowing) {
  cw::testing::ScopedEnv section{"CW_START_SECTION", "general"};
  // A gradient backdrop: the panel shows its preset swatches.
  const fs::path folder = package("Sidebar tips", session::testing::red_then_blue(1, 1), 2000,
                                  [](project::Project& p) { p.config.styles.background.type = "gradient"; });
  struct Target {
    std::string tip;
    ui::Rect control;
  };
  std::vector<Target> targets;
  std::vector<ui::Rect> shown;  // the panel's texts and controls, the icons
  {
    ui::testing::FrameRecord f;
    auto e = laid_out(folder, f);
    ui::Rect card;
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled))
      if (s->radius == 14 && s->color == ui::active_palette()[ui::Role::panel] &&
          s->points[1].y - s->points[0].y > 400)
        card = {s->points[0], s->points[1]};
    ASSERT_GT(card.width(), 0);
    const ui::Rect inside{card.min + ui::Vec2{1, 1}, card.max - ui::Vec2{1, 1}};
    for (const ui::Shape& s : f.shapes) {
      if (s.points.empty()) continue;
      ui::Rect r{s.points[0], s.points[0]};
      switch (s.kind) {
        case ui::ShapeKind::Text:
        case ui::ShapeKind::RectFilled:
        case ui::ShapeKind::RectStroke:
        case ui::ShapeKind::Image:
          r = {s.points[0], s.points[1]};
          break;
        case ui::ShapeKind::Mesh:
          for (const ui::Vec2 p : s.points)
            r = {{std::min(r.min.x, p.x), std::min(r.min.y, p.y)},
                 {std::max(r.max.x, p.x), std::max(r.max.y, p.y)}};
          break;
        default:
          continue;
      }
      if (inside.contains(r.min) && inside.contains(r.max) && r.width() > 0 && r.height() > 0)
        shown.push_back(r);
    }
    const float rail_x = card.min.x - 8 - 20;
    for (const SidebarSectionRow& row : sidebar_sections()) {
      const std::string tip = with_platform_keys(row.tip);
      const auto icon = control_with_tip(*e, tip, {rail_x, card.min.y}, {rail_x, card.max.y});
      ASSERT_TRUE(icon) << tip;
      shown.push_back(*icon);
      if (row.id == SidebarSection::general || row.id == SidebarSection::cursor ||
          row.id == SidebarSection::audio)
        targets.push_back({tip, *icon});
    }
    // A backdrop swatch of the panel, with its name as its tip.
    const ui::Shape* swatch = nullptr;
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::Mesh))
      if (inside.contains(s->points.front()) && s->points.size() == 81) swatch = s;
    ASSERT_TRUE(swatch) << "no backdrop swatch";
    const ui::Rect swatch_rect{swatch->points.front(), swatch->points.back()};
    harness.move_to(swatch_rect.center());
    const auto hovered = frame(*e);
    ASSERT_EQ(hovered.output.tooltips.size(), 1u);
    targets.push_back({hovered.output.tooltips.front(), swatch_rect});
    harness.leave();
    frame(*e);
  }

  start({folder.string()}, 1440, 900);
  ASSERT_TRUE(editor_shows_red());
  shoot("sidebar_general");
  for (const Target& t : targets) {
    const auto box = rest_and_find_tip(t.control.center(), t.control);
    std::string name = "sidebar_tip_" + t.tip;
    std::replace(name.begin(), name.end(), ' ', '_');
    shoot(name);
    ASSERT_TRUE(box) << "no hover text for " << t.tip;
    for (const ui::Rect& r : shown) {
      if (overlap(r, t.control)) continue;  // the control itself, the area it sits in
      EXPECT_FALSE(overlap(*box, r)) << "\"" << t.tip << "\" at " << rect_text(*box) << " covers "
                                     << rect_text(r);
    }
  }
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
