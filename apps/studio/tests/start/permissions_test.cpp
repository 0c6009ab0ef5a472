// The permissions window in the headless harness: the statuses from the
// switch's value, the rows and buttons, the accessibility button's second
// click, and the host's place and height.
#include "start/permissions.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "cw/ui/harness.hpp"

namespace cw::studio {
namespace {

using platform::Permission;
using ui::Vec2;
using ui::testing::FrameRecord;
using ui::testing::Harness;
using enum PermissionStatus;

TEST(PermissionsOverride, OnlyDeniedExactlyDenies) {
  const PermissionStatuses denied = {OpenSettings, OpenSettings, Allow, Allow, Allow};
  const PermissionStatuses granted = {Granted, Granted, Granted, Granted, Granted};
  EXPECT_EQ(permissions_override("denied"), denied);
  for (std::optional<std::string_view> v :
       {std::optional<std::string_view>("Denied"), std::optional<std::string_view>(""),
        std::optional<std::string_view>("denied\xff"), std::optional<std::string_view>()})
    EXPECT_EQ(permissions_override(v), granted) << v.value_or("(unset)");
}

struct Window {
  Harness h{{480, 700}};
  PermissionsWindow state;
  std::vector<Permission> opened;
  int reads = 0;
  PermissionsHostFrame last;
  bool close = false;
  explicit Window(PermissionStatuses s) {
    state.statuses = s;
    state.open_settings = [this](Permission p) { opened.push_back(p); };
    state.read_statuses = [this, s] {
      ++reads;
      return s;
    };
  }
  std::function<void(ui::Ui&)> draw() {
    return [this](ui::Ui& ui) {
      last = permissions_host_frame(ui, {{0, 0}, {480, 700}}, state, Vec2{2560, 1440}, close);
    };
  }
  // A frame once the fonts of every size drawn are baked (their first
  // frame lays them out in a stand-in face).
  FrameRecord settled() {
    h.frame(draw());
    return h.frame(draw());
  }
  // The centre of the button whose label is `text`.
  static Vec2 at(const FrameRecord& f, std::string_view text) {
    const ui::Shape* s = f.text(text);
    EXPECT_NE(s, nullptr) << text;
    return s ? s->points[0] + Vec2{6, 6} : Vec2{};
  }
  static std::size_t count(const FrameRecord& f, std::string_view text) {
    std::size_t n = 0;
    for (const auto* t : f.texts()) n += t->text == text;
    return n;
  }
};

TEST(PermissionsWindow, DeniedShowsItsRowsAndBothButtons) {
  Window w(permissions_override("denied"));
  auto f = w.settled();
  EXPECT_EQ(Window::count(f, "Open Settings"), 2u);
  EXPECT_EQ(Window::count(f, "Allow"), 3u);
  // Input Monitoring's note, wrapped at 436 − 48 − 108 − 24 = 256 points.
  bool note_row = false;
  for (const auto* t : f.texts()) note_row |= t->text.starts_with("Click + in System Settings,");
  EXPECT_TRUE(note_row);
  EXPECT_NE(f.text("Continue anyway"), nullptr);
  EXPECT_NE(f.text("Quit and reopen"), nullptr);
  EXPECT_EQ(f.text("Continue"), nullptr);
  bool note = false;
  for (const auto* t : f.texts()) note |= t->text.starts_with("Already allowed in System Settings?");
  EXPECT_TRUE(note);
  // The content is 436 wide: the Open Settings buttons end 12 points in from its right.
  for (const auto* t : f.texts()) {
    if (t->text == "Open Settings") {
      EXPECT_GT(t->points[0].x, 22 + 436 - 12 - 108);
    }
  }

  w.h.click(Window::at(f, "Quit and reopen"), w.draw());
  EXPECT_TRUE(w.last.quit_and_reopen);
  EXPECT_FALSE(w.last.done);
  f = w.h.frame(w.draw());
  w.h.click(Window::at(f, "Continue anyway"), w.draw());
  EXPECT_TRUE(w.last.done);
}

TEST(PermissionsWindow, GrantedShowsContinueOnly) {
  Window w(permissions_override(std::nullopt));
  auto f = w.settled();
  EXPECT_EQ(Window::count(f, "Granted"), 5u);
  std::size_t dots = 0;
  for (const auto* c : f.of_kind(ui::ShapeKind::CircleFilled))
    dots += c->color == ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark).colors[25];
  EXPECT_EQ(dots, 5u);  // the green dots
  EXPECT_NE(f.text("Continue"), nullptr);
  EXPECT_EQ(f.text("Continue anyway"), nullptr);
  EXPECT_EQ(f.text("Quit and reopen"), nullptr);
  for (const auto* t : f.texts()) EXPECT_FALSE(t->text.starts_with("Already allowed")) << t->text;
  w.h.click(Window::at(f, "Continue"), w.draw());
  EXPECT_TRUE(w.last.done);
  // Closing the OS window continues too.
  Window closing(permissions_override(std::nullopt));
  closing.close = true;
  closing.h.frame(closing.draw());
  EXPECT_TRUE(closing.last.done);
}

TEST(PermissionsWindow, ButtonsOpenSettingsAsTheirRowsSay) {
  Window w(permissions_override("denied"));
  auto f = w.settled();
  std::vector<Vec2> allow;
  std::vector<Vec2> settings;
  for (const auto* t : f.texts()) {
    if (t->text == "Allow") allow.push_back(t->points[0] + Vec2{6, 6});
    if (t->text == "Open Settings") settings.push_back(t->points[0] + Vec2{6, 6});
  }
  ASSERT_EQ(allow.size(), 3u);
  ASSERT_EQ(settings.size(), 2u);
  const int reads = w.reads;
  w.h.click(allow[0], w.draw());  // microphone: nothing opens, the statuses are read again
  EXPECT_TRUE(w.opened.empty());
  EXPECT_EQ(w.reads, reads + 1);
  w.h.click(allow[2], w.draw());  // accessibility, first click: nothing
  EXPECT_TRUE(w.opened.empty());
  EXPECT_TRUE(w.state.accessibility_asked);
  w.h.click(allow[2], w.draw());  // second click opens its page
  EXPECT_EQ(w.opened, std::vector<Permission>{Permission::Accessibility});
  w.h.click(settings[0], w.draw());
  EXPECT_EQ(w.opened.back(), Permission::ScreenRecording);
  EXPECT_FALSE(w.last.done);
}

TEST(PermissionsHost, PlaceHeightAndStatusRefresh) {
  EXPECT_EQ(permissions_window_position(Vec2{2560, 1440}), (Vec2{1040, 430}));
  EXPECT_EQ(permissions_window_position(Vec2{300, 200}), (Vec2{0, 0}));
  EXPECT_EQ(permissions_window_position(std::nullopt), (Vec2{720, 250}));
  EXPECT_EQ(permissions_window_height(451.3f, 0), 474);
  EXPECT_EQ(permissions_window_height(452.1f, 474), std::nullopt);
  EXPECT_EQ(permissions_window_height(454.f, 474), 476);

  Window w(permissions_override(std::nullopt));
  w.h.advance(1);
  w.h.frame(w.draw());
  EXPECT_EQ(w.last.position, (Vec2{1040, 430}));
  ASSERT_TRUE(w.last.resize);
  EXPECT_EQ(w.state.last_height, *w.last.resize);
  EXPECT_EQ(w.reads, 1);
  w.h.frame(w.draw());  // the fonts baked, the height may change once more
  w.h.advance(0.5);
  auto f = w.h.frame(w.draw());
  EXPECT_FALSE(w.last.resize);  // the same content: nothing sent
  EXPECT_EQ(w.reads, 1);        // not yet 0.7 s
  EXPECT_EQ(f.output.repaint_after, 0.5);
  w.h.advance(0.3);
  w.h.frame(w.draw());
  EXPECT_EQ(w.reads, 2);
}

TEST(PermissionsHost, ReopeningStartsTheProgramWithoutAShell) {
  EXPECT_TRUE(start_detached("/bin/true"));
  const auto missing = start_detached("/nonexistent/clipwright; touch /tmp/x");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace cw::studio
