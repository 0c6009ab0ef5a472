// The start screen in the headless harness: clicks at the bar's places,
// with the actions, the state, the texts and a few shapes checked.
#include "start/start_screen.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio/microphones.hpp"
#include "cw/ui/frame_areas.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/popup.hpp"
#include "start/picker.hpp"
#include "start/recent_strip.hpp"
#include "start/start_bar.hpp"

namespace cw::studio {
namespace {

using ui::Rect;
using ui::Vec2;
using ui::testing::FrameRecord;
using ui::testing::Harness;

// The colour checks below read their expected values from this palette, so they hold while the
// harness draws with the same one.
const ui::Palette& dark() {
  return ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
}

// A meter opener that never reaches a sound server: it opens at once with
// the level the test sets.
struct StandInMeter {
  // The level is a float kept as its bit pattern in an atomic 32-bit integer, so the test can set
  // it while the screen reads it. A pattern of 0 is the level 0.0.
  std::shared_ptr<MicLevel> level = std::make_shared<MicLevel>(0);
  std::shared_ptr<std::atomic<int>> opened = std::make_shared<std::atomic<int>>(0);
  MicMeterKeeper::Opener opener() {
    return [level = level, opened = opened](const std::string& device, const Progress&) {
      ++*opened;
      return std::optional<MicMeter>(MicMeter{nullptr, device, level});
    };
  }
  void set(float v) { level->store(std::bit_cast<std::uint32_t>(v)); }
};

// A start screen with its harness, state and preferences. The places below are worked out from
// s.bar_rect, which drawing fills in, so at least one frame must have run before they mean
// anything; settle() also brings the bar to its final width.
struct Screen {
  Harness h;
  StartScreenState s;
  Prefs prefs;
  StandInMeter meter;
  // Overwritten by each frame drawn through draw(), also with nothing, so it tells whether the
  // latest frame asked for something.
  std::optional<StartAction> last;   // the last frame's
  // Grows over plain frames too; click() empties it first. A test that drives the pointer by hand
  // has to clear it itself.
  std::vector<StartAction> actions;  // every frame's, in order
  // No settings body and no badge; the settings test builds its own view for those.
  StartView view() { return StartView{prefs, {}, false}; }

  explicit Screen(Vec2 size = {1200, 720}) : h(size) {
    // The eighth value, 1, is the id that a recording request carries as the text "1".
    s.displays = {{"Display 1", 0, 0, 1920, 1080, 1, 60, 1, false}};
    s.system_audio_available = true;
    s.mic_meter.emplace(std::function<void()>{}, meter.opener());
  }
  std::function<void(ui::Ui&)> draw() {
    // Captures `this`, so the function must not be used after its Screen is gone.
    return [this](ui::Ui& ui) {
      last = draw_start(ui, s, view());
      if (last) actions.push_back(*last);
    };
  }
  FrameRecord frame() { return h.frame(draw()); }
  // Frames until the bar has taken its contents' width.
  void settle() {
    // The bar's width is measured while drawing and used by the following frame, so a single frame
    // would leave places taken from the old width.
    for (int i = 0; i < 3; ++i) frame();
  }
  FrameRecord click(Vec2 at) {
    // Cleared before the click, so what the list holds afterwards comes from this click alone. It
    // also ends the life of pointers got from last_of().
    actions.clear();
    return h.click(at, draw());
  }
  Vec2 tile(int i) const {
    // 14 of margin, the 30 wide close button and 21 more lead to the first tile; tiles are 66 wide
    // and 76 apart, and 33 reaches the middle. With the bar's left edge at 125, tile(0) is at x =
    // 223 and tile(3) at 451.
    return {s.bar_rect.min.x + 14 + 30 + 10 + 1 + 10 + 76.0f * static_cast<float>(i) + 33,
            s.bar_rect.center().y};
  }
  // The button is 64 wide and ends 14 before the bar's right edge, so its middle lies 46 from that
  // edge.
  Vec2 settings_button() const { return {s.bar_rect.max.x - 14 - 32, s.bar_rect.center().y}; }
  // Left of the settings button by a gap of 10; 15 is half of this button's width. With the bar's
  // right edge at 1075 the middle is at 972.
  Vec2 recent_button() const { return {s.bar_rect.max.x - 14 - 64 - 10 - 15, s.bar_rect.center().y}; }
  // A chooser's place, from its painted label.
  Vec2 chooser(const FrameRecord& f, std::string_view label) const {
    // The label must be the exact text painted in frame `f`, so a test has to pass what the
    // chooser reads at that moment, such as "System audio" once that is chosen.
    const ui::Shape* t = f.text(label);
    EXPECT_NE(t, nullptr) << label;
    // 20 left of the text is still inside the chooser. A missing label fails the test but returns
    // the window's corner, so the steps after it run on without dereferencing null.
    return t ? Vec2{t->points[0].x - 20, s.bar_rect.center().y} : Vec2{};
  }
};

template <class T>
const T* last_of(const std::vector<StartAction>& actions) {
  // Searched from the back, so the latest action of the type is found. The pointer goes into the
  // vector: the next click or recorded action can leave it dangling, so read it before going on.
  for (auto it = actions.rbegin(); it != actions.rend(); ++it)
    if (auto* a = std::get_if<T>(&*it)) return a;
  return nullptr;
}

TEST(StartBar, GeometryFollowsTheWindow) {
  struct Case {
    Vec2 window;
    float bar_width;
    Rect bar;
  };
  // The bar is 62 high and ends 10 above the window's bottom: for a height of 400 that is 400 - 10
  // = 390 and 390 - 62 = 328. Across, (1200 - 950) / 2 = 125 and (1200 - 700) / 2 = 250.
  const std::vector<Case> cases = {
      {{900, 400}, 950, {{10, 328}, {890, 390}}},     // 20 narrower than the window, centred
      {{1200, 720}, 950, {{125, 648}, {1075, 710}}},  // its own width
      {{1200, 720}, 700, {{250, 648}, {950, 710}}},
  };
  for (const auto& c : cases) EXPECT_EQ(bar_place(Rect{{0, 0}, c.window}, c.bar_width), c.bar) << c.window.x;

  Screen sc({900, 400});
  auto f = sc.frame();
  // The first frame has no measured contents yet; the width is the window's 900 less 20.
  EXPECT_FLOAT_EQ(sc.s.bar_rect.width(), 880);
  // The bar: radius 10 in palette 27 with a 1-point outline of 28.
  auto fills = f.of_kind(ui::ShapeKind::RectFilled);
  ASSERT_FALSE(fills.empty());
  // The bar's background is the first filled rectangle painted, under everything else, hence index
  // 0.
  EXPECT_EQ(fills[0]->color, dark().colors[27]);
  EXPECT_EQ(fills[0]->radius, 10);
  // Then the bar takes its contents' width on the next frame.
  sc.frame();
  EXPECT_GT(sc.s.wanted_size.x, 700);
  EXPECT_LT(sc.s.wanted_size.x, 1100);
}

TEST(StartBar, TileFillsWhenHoveredOrSelected) {
  Screen sc;
  sc.settle();
  struct Case {
    bool hovered;
    SourceKind selected;
    std::optional<std::uint8_t> alpha;
  };
  // No fill at all when idle, 24 for hover and 44 for the selected tile. The last case shows that
  // selection wins over hover rather than adding to it.
  const std::vector<Case> cases = {{false, SourceKind::None, std::nullopt},
                                   {true, SourceKind::None, 24},
                                   {false, SourceKind::Display, 44},
                                   {true, SourceKind::Display, 44}};
  for (const auto& c : cases) {
    // The state is set directly, without a click, so that no recording action or hover comes along
    // with the selection.
    sc.s.source = c.selected;
    if (c.hovered)
      sc.h.move_to(sc.tile(0));
    else
      sc.h.move_to({5, 5});
    // The pointer's new place gets one frame to take effect; the next one is examined.
    sc.frame();
    auto f = sc.frame();
    // The fill is recognised by its exact rectangle, 66 by 46 around the tile's middle. If none
    // matches, alpha stays empty, which is what the idle case expects.
    const Rect tile = Rect::from_center_size(sc.tile(0), {66, 46});
    std::optional<std::uint8_t> alpha;
    for (const auto* shape : f.of_kind(ui::ShapeKind::RectFilled))
      if (Rect{shape->points[0], shape->points[1]} == tile) alpha = shape->color.a;
    EXPECT_EQ(alpha, c.alpha) << c.hovered << static_cast<int>(c.selected);
  }
}

TEST(StartBar, TilesAskForTheirRecording) {
  Screen sc;
  sc.s.camera = "/dev/video0";
  sc.s.microphone = "default";
  // The chosen id is in the list as well, so the request is made from a microphone the screen
  // knows.
  sc.s.microphones = {{"default", "System default"}};
  sc.s.system_audio = true;
  sc.settle();
  sc.click(sc.tile(0));
  const auto* record = last_of<start_action::Record>(sc.actions);
  ASSERT_NE(record, nullptr);
  // The whole request is compared, so fields not set here are checked to be at their defaults. The
  // countdown of 5000 ms and the input capture were not set by this test: they are the state's own
  // starting values.
  RecordingRequest want;
  want.display = "1";
  want.camera = "/dev/video0";
  want.microphone = "default";
  want.countdown_ms = 5000;
  want.system_audio = true;
  want.capture_input = true;
  want.kind = SourceKind::Display;
  EXPECT_EQ(record->request, want);
  EXPECT_EQ(sc.s.source, SourceKind::Display);

  // The window and area tiles ask for a pick instead of a recording, with the kind already in the
  // request, and the screen's selection follows the click.
  sc.click(sc.tile(1));
  ASSERT_NE(last_of<start_action::PickWindow>(sc.actions), nullptr);
  EXPECT_EQ(last_of<start_action::PickWindow>(sc.actions)->request.kind, SourceKind::Window);
  sc.click(sc.tile(2));
  ASSERT_NE(last_of<start_action::PickArea>(sc.actions), nullptr);
  EXPECT_EQ(sc.s.source, SourceKind::Area);
  sc.frame();
  EXPECT_FALSE(sc.last);  // a frame with no click asks nothing
}

TEST(StartBar, TheDisplayChosenForARequest) {
  StartScreenState s;
  // With no display listed, the request names none instead of inventing an id.
  EXPECT_EQ(build_recording_request(s, SourceKind::Display).display, std::nullopt);
  s.displays = {{"Display 1", 0, 0, 1920, 1080, 1, 60, 1, false},
                {"Display 2", 1920, 0, 1280, 1024, 1, 60, 2, true}};
  // The primary display is taken although it is second in the list.
  EXPECT_EQ(build_recording_request(s, SourceKind::Display).display, "2");
  // For an area its position decides: the region at 100, 100 lies on display 1, which spans x from
  // 0 to 1920, so the primary display 2 is passed over.
  EXPECT_EQ(build_recording_request(s, SourceKind::Area, RequestRegion{100, 100, 200, 200}).display, "1");
  s.displays[1].is_primary = false;
  // With no primary display left, the first in the list is used.
  EXPECT_EQ(build_recording_request(s, SourceKind::Display).display, "1");
}

// The device tile has three outcomes: with no device it shows a notice and starts a scan, with one
// it records at once, and with two it opens a menu and records after the choice. Each block has a
// fresh Screen, so nothing carries over.
TEST(StartBar, DeviceWithNoneOneOrTwoDevices) {
  {
    Screen sc;
    sc.settle();
    sc.click(sc.tile(3));
    EXPECT_TRUE(sc.actions.empty());
    EXPECT_EQ(sc.s.notice, std::string(kDeviceNotice));
    EXPECT_TRUE(sc.s.scan_rx.has_value());  // a scan looks again
    const auto* first_scan = &*sc.s.scan_rx;
    sc.click(sc.tile(3));  // a second click while it runs starts none
    EXPECT_TRUE(sc.s.scan_rx.has_value());
    EXPECT_EQ(first_scan, &*sc.s.scan_rx);
    // The scan runs on tasks of its own; they are waited for while the state they belong to still
    // exists.
    sc.s.tasks->join_all();
  }
  {
    Screen sc;
    sc.s.devices = {{"ipad-1", "Ann's iPad"}};
    sc.settle();
    sc.click(sc.tile(3));
    const auto* record = last_of<start_action::Record>(sc.actions);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->request.device, "ipad-1");
    EXPECT_EQ(record->request.kind, SourceKind::Device);
  }
  {
    Screen sc;
    sc.s.devices = {{"ipad-1", "Ann's iPad"}, {"iphone-2", "Bob's iPhone"}};
    sc.settle();
    sc.click(sc.tile(3));
    // With two devices the first click must not pick one by itself.
    EXPECT_TRUE(sc.actions.empty());
    sc.frame();
    auto f = sc.frame();
    // A text shape's first two points are opposite corners of its box, so the rectangle made of
    // them gives a place to click.
    const ui::Shape* row = f.text("Bob's iPhone");
    ASSERT_NE(row, nullptr);
    sc.click(Rect{row->points[0], row->points[1]}.center());
    const auto* record = last_of<start_action::Record>(sc.actions);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->request.device, "iphone-2");
  }
}

TEST(StartBar, APressOnAControlNeverDragsTheWindow) {
  Screen sc;
  sc.s.microphones = {{"default", "System default"}};
  sc.settle();
  auto f = sc.frame();
  // The places are worked out once, before the loop, so the bar must keep its width from one
  // control to the next. That is why each round undoes what it opened.
  const std::vector<Vec2> controls = {{sc.s.bar_rect.min.x + 14 + 15, sc.s.bar_rect.center().y},  // close
                                      sc.tile(0),
                                      sc.tile(3),
                                      sc.chooser(f, "No camera"),
                                      sc.chooser(f, "No microphone"),
                                      sc.chooser(f, "No system audio"),
                                      sc.recent_button(),
                                      sc.settings_button()};
  for (Vec2 at : controls) {
    // frame() adds to the list without clearing it, so an action of the previous control would
    // otherwise count for this one.
    sc.actions.clear();
    // Outside the bar, so each control starts without the pointer over it.
    sc.h.move_to({5, 5});
    sc.frame();
    sc.h.move_to(at);
    sc.frame();
    // Press, move and release each get a frame of their own, so the screen sees them as separate
    // steps of one drag.
    sc.h.press();
    sc.frame();
    // 20 points each way, the kind of movement that does drag the window from the bar's background
    // below.
    sc.h.move_to({at.x + 20, at.y - 20});
    sc.frame();
    sc.frame();
    sc.h.release();
    sc.frame();
    EXPECT_EQ(last_of<start_action::MoveWindow>(sc.actions), nullptr) << at.x;
    // Whatever opened is closed again before the next control.
    sc.h.key(ui::Key::Escape, true);
    sc.frame();
    sc.h.key(ui::Key::Escape, false);
    sc.click({5, 5});
    // The strip of recent projects is closed through the state, whichever way the round left it.
    sc.s.panel_open = false;
  }
  // The background itself drags.
  sc.actions.clear();
  // 3 below the bar's top edge, while the 46 high tiles start 8 below it, and 27 to the right of
  // the last tile: no control lies there.
  sc.h.move_to({sc.tile(3).x + 60, sc.s.bar_rect.min.y + 3});
  sc.frame();
  sc.h.press();
  sc.frame();
  sc.h.move_to({sc.tile(3).x + 80, sc.s.bar_rect.min.y - 20});
  sc.frame();
  sc.h.release();
  sc.frame();
  // Without this the loop above would also pass on a bar that can't be dragged at all.
  EXPECT_NE(last_of<start_action::MoveWindow>(sc.actions), nullptr);
}

TEST(Choosers, LabelsAreCutAt170Points) {
  Screen sc;
  // 80 wide letters, far more than 170 points hold, so the label has to be shortened.
  const std::string long_label(80, 'W');
  sc.s.cameras = {{"cam", long_label}};
  sc.s.camera = "cam";
  sc.settle();
  auto f = sc.frame();
  const ui::Shape* label = nullptr;
  for (const auto* t : f.texts())
    if (t->text.starts_with("WWW")) label = t;
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text.ends_with("\u2026"));
  EXPECT_LE(label->points[1].x - label->points[0].x, 170);
  // The chooser adds 36 and 26 around its label, so the limit of 170 gives at most 170 + 62 = 232.
  const float chooser_width = (label->points[1].x - label->points[0].x) + 36 + 26;
  EXPECT_LE(chooser_width, 232);
  // Its menu row is cut too, so the popup stays within the screen.
  sc.click(sc.chooser(f, label->text));
  sc.frame();
  f = sc.frame();
  // The chooser still shows the same cut label, so the menu's row is told apart by its height: the
  // popup opens above the bar.
  const ui::Shape* row = nullptr;
  for (const auto* t : f.texts())
    if (t->text.starts_with("WWW") && t->points[1].y < sc.s.bar_rect.min.y) row = t;
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->text.ends_with("\u2026"));
  EXPECT_LE(row->points[1].x - row->points[0].x, kMenuRowLimit);
  sc.click({5, 5});
  // The chosen camera's icon is in palette 9; a camera gone from the list
  // reads "No camera" while the choice stays.
  sc.s.cameras.clear();
  f = sc.frame();
  EXPECT_NE(f.text("No camera"), nullptr);
  EXPECT_EQ(sc.s.camera, "cam");
}

TEST(Choosers, MenuChecksFollowIdsAndTheDefaultStoresNoDevice) {
  Screen sc;
  // Two microphones share a name and differ in id, so a menu that compared names would check both
  // or the wrong one.
  sc.s.microphones = {{"default", "System default"}, {"a", "USB Mic"}, {"b", "USB Mic"}};
  sc.s.microphone = "b";
  sc.settle();
  auto f = sc.frame();
  sc.click(sc.chooser(f, "USB Mic"));
  sc.frame();
  f = sc.frame();
  ASSERT_TRUE(ui::any_popup_open(sc.h.ctx()));
  // Rows in order; a check mark (two lines) beside the checked one only.
  std::vector<const ui::Shape*> rows;
  for (const auto* t : f.texts())
    if (t->text == "USB Mic" && t->points[0].y < sc.s.bar_rect.min.y) rows.push_back(t);
  ASSERT_EQ(rows.size(), 2u);
  // Looks for a line that starts left of the row's text and within 4 points of its height; the row
  // itself carries no mark to ask for.
  auto checked = [&](const ui::Shape* row) {
    int marks = 0;
    for (const auto* l : f.of_kind(ui::ShapeKind::Line))
      if (l->points[0].y > row->points[0].y - 4 && l->points[0].y < row->points[1].y + 4 &&
          l->points[0].x < row->points[0].x)
        ++marks;
    return marks > 0;
  };
  EXPECT_FALSE(checked(rows[0]));
  EXPECT_TRUE(checked(rows[1]));
  // The system default: the screen keeps "default", the process keeps none.
  store_microphone_choice(AudioDeviceInfo{"a", "USB Mic", false});
  // The chooser reads "USB Mic" here, so this text can only be the menu's row.
  const ui::Shape* def = f.text("System default");
  ASSERT_NE(def, nullptr);
  sc.click(Rect{def->points[0], def->points[1]}.center());
  EXPECT_EQ(sc.s.microphone, "default");
  // The process held "a" just before the click; it would still be there if the choice had changed
  // nothing but the screen's state.
  EXPECT_EQ(chosen_microphone(), std::nullopt);
}

TEST(Choosers, SystemAudioFromAllAppsOnlyWhenItCanBeCaptured) {
  for (bool available : {false, true}) {
    Screen sc;
    // Replaces the `true` that Screen sets, before the first frame is drawn.
    sc.s.system_audio_available = available;
    sc.settle();
    auto f = sc.frame();
    sc.click(sc.chooser(f, "No system audio"));
    sc.frame();
    f = sc.frame();
    const ui::Shape* row = f.text("Record system audio from all apps");
    ASSERT_NE(row, nullptr);
    // Greyed when it cannot be chosen.
    EXPECT_EQ(row->color == dark()[ui::Role::text_faint], !available);
    sc.click(Rect{row->points[0], row->points[1]}.center());
    // A click on the greyed row is ignored, so the setting ends up equal to `available` in both
    // rounds, and the chooser's label follows it.
    EXPECT_EQ(sc.s.system_audio, available);
    sc.frame();
    f = sc.frame();
    EXPECT_NE(f.text(available ? "System audio" : "No system audio"), nullptr);
  }
}

TEST(Choosers, AChoiceClosesItsMenuAndAClickOutsideActsWhereItLands) {
  Screen sc;
  sc.settle();
  auto f = sc.frame();
  sc.click(sc.chooser(f, "No system audio"));
  sc.frame();
  f = sc.frame();
  // Checked first, since "no popup open" further down would also hold if the menu had never
  // opened.
  ASSERT_TRUE(ui::any_popup_open(sc.h.ctx()));
  const ui::Shape* row = f.text("Record system audio from all apps");
  ASSERT_NE(row, nullptr);
  sc.click(Rect{row->points[0], row->points[1]}.center());
  EXPECT_TRUE(sc.s.system_audio);
  sc.frame();
  EXPECT_FALSE(ui::any_popup_open(sc.h.ctx())) << "the choice left its menu open";

  // Open again: one click on the Display tile closes the menu and records.
  f = sc.frame();
  // The chooser's label changed with the choice, so it is looked up under its new text.
  sc.click(sc.chooser(f, "System audio"));
  sc.frame();
  ASSERT_TRUE(ui::any_popup_open(sc.h.ctx()));
  sc.click(sc.tile(0));
  EXPECT_FALSE(ui::any_popup_open(sc.h.ctx()));
  EXPECT_NE(last_of<start_action::Record>(sc.actions), nullptr) << "the click only closed the menu";

  // A click on the chooser of an open menu closes it and leaves it closed.
  f = sc.frame();
  // One place for both clicks. If the second click closed the menu as a click outside and then
  // opened it again as a click on the chooser, the menu would end up open; the extra frame after
  // it would show that.
  const Vec2 chooser = sc.chooser(f, "System audio");
  sc.click(chooser);
  sc.frame();
  ASSERT_TRUE(ui::any_popup_open(sc.h.ctx()));
  sc.click(chooser);
  sc.frame();
  EXPECT_FALSE(ui::any_popup_open(sc.h.ctx()));
}

TEST(Choosers, TestMicPicksByLabelOnTheFirstFrame) {
  const std::vector<SourceEntry> mics = {{"default", "System default"}, {"usb", "Microphone (USB Audio)"}};
  // The text is looked for inside the label, not the id: "USB" is in "Microphone (USB Audio)",
  // while "usb" matches no label even though it is that entry's id.
  EXPECT_EQ(test_microphone_pick(mics, "USB"), "usb");
  EXPECT_EQ(test_microphone_pick(mics, ""), "default");
  EXPECT_EQ(test_microphone_pick(mics, "usb"), std::nullopt);   // case counts
  EXPECT_EQ(test_microphone_pick(mics, "\xff"), std::nullopt);  // not UTF-8
  EXPECT_EQ(test_microphone_pick(mics, nullptr), std::nullopt);

  ::setenv("CW_TEST_MIC", "USB", 1);
  // The variable belongs to the whole process, so it has to be unset at the end or later tests
  // would get this microphone. The checks up to there are all EXPECTs, which let the test run on
  // to that line after a failure.
  Screen sc;
  sc.s.microphones = mics;
  sc.frame();
  EXPECT_EQ(sc.s.microphone, "usb");
  // "Don't record microphone" is undone on the next frame by the same rule.
  sc.s.microphone.reset();
  sc.frame();
  EXPECT_EQ(sc.s.microphone, "usb");
  ::unsetenv("CW_TEST_MIC");
}

TEST(Choosers, TheLevelFillsTheCapsuleUnderItsClip) {
  // The capsule is 4.8 wide and 8.8 high, with its middle 2.8 above the given point.
  EXPECT_EQ(meter_capsule({100, 50}), (Rect{{97.6f, 42.8f}, {102.4f, 51.6f}}));
  // The clip's lower edge lies 2 below the capsule, and its upper edge rises with the level: 0.6
  // of 8.8 is 5.28, so it starts at 51.6 - 5.28 = 46.32.
  const Rect clip = meter_clip({100, 50}, 0.6f);
  EXPECT_NEAR(clip.max.y - 2 - clip.min.y, 0.6f * 8.8f, 1e-4);

  Screen sc;
  sc.s.microphones = {{"default", "System default"}};
  sc.s.microphone = "default";
  // A level of 0.1 is to fill 60 % of the capsule, so the shown share is not the raw level.
  sc.meter.set(0.1f);
  sc.settle();
  // The opener runs on its thread: frames until its meter is in.
  FrameRecord f;
  // Bounded, so a meter that does not arrive fails the checks below instead of hanging the test.
  for (int i = 0; i < 2000 && !(sc.s.mic_meter->meter()); ++i) f = sc.frame();
  // Drawn with the meter in place. It also fills `f` when settle() had already brought the meter
  // and the loop made no frame.
  f = sc.frame();
  const ui::Shape* capsule = nullptr;
  for (const auto* shape : f.of_kind(ui::ShapeKind::RectFilled))
    if (shape->color == dark().colors[25]) capsule = shape;
  ASSERT_NE(capsule, nullptr);
  // The shape keeps its full height at any level; the clip alone shows the level.
  EXPECT_NEAR(capsule->points[1].y - capsule->points[0].y, 8.8f, 1e-4);
  // The draw list cuts it at 60 % of its height, within a point.
  bool clipped = false;
  for (const auto& list : f.draw_lists)
    for (const auto& cmd : list.commands)
      if (std::abs(cmd.clip.max.y - (capsule->points[1].y + 2)) < 0.01f &&
          std::abs((capsule->points[1].y - cmd.clip.min.y) - 0.6f * 8.8f) < 1.0f)
        clipped = true;
  EXPECT_TRUE(clipped);
  // The meter has to ask for its next frame within 50 ms, or it would stand still without input.
  // No request counts as 1 second and fails.
  EXPECT_LE(f.output.repaint_after.value_or(1), 0.05);
  // No microphone: no meter.
  sc.s.microphone.reset();
  sc.frame();
  EXPECT_EQ(sc.s.mic_meter->meter(), nullptr);
}

TEST(TextWarmUp, ADeviceLabelFirstShownInAPopupGrowsNoAtlas) {
  // The chooser reads "No microphone", so the second label is not painted before the menu opens;
  // its glyphs must come from preparing the device list.
  Screen sc;
  sc.s.microphones = {{"default", "System default"}, {"jp", "\u30de\u30a4\u30af \u5916\u90e8"}};
  sc.settle();
  // Marks the glyphs so far as uploaded. The check two lines on makes sure that an ordinary frame
  // adds none, so a later change can only come from the popup.
  sc.h.ctx().fonts_uploaded();
  sc.frame();
  ASSERT_FALSE(sc.h.ctx().fonts_changed());
  auto f = sc.frame();
  sc.click(sc.chooser(f, "No microphone"));
  sc.frame();
  f = sc.frame();
  ASSERT_NE(f.text("\u30de\u30a4\u30af \u5916\u90e8"), nullptr);
  EXPECT_FALSE(sc.h.ctx().fonts_changed());
}

TEST(RecentStrip, HeightsAndPageDots) {
  EXPECT_EQ(strip_height(3, 8, 950), 220);
  EXPECT_EQ(strip_height(10, 8, 950), 249);
  struct Case {
    std::size_t cards;
    float content, visible, offset;
    PageDots dots;
  };
  // Cards sit 184 apart with a gap of 8 included, and the last card has no gap after it: 1840 - 8
  // = 1832.
  const float ten = 10 * 184 - 8;
  // The dots are cards per page, pages and current page. (900 + 8) / 184 gives 4 whole cards, and
  // ten cards make 3 pages. Offset 736 is card 4, so page 1. The end, 932, is card 5 by division
  // but counts as the last page; 931.5 is still near enough, 930 is not.
  const std::vector<Case> cases = {
      {3, 544, 922, 0, {1, 0, 0}},
      {10, ten, 900, 0, {4, 3, 0}},
      {10, ten, 900, 4 * 184, {4, 3, 1}},
      {10, ten, 900, ten - 900, {4, 3, 2}},  // at the end: the last
      {10, ten, 900, ten - 900.5f, {4, 3, 2}},
      {10, ten, 900, ten - 902, {4, 3, 1}},
  };
  for (const auto& c : cases) {
    const PageDots d = page_dots(c.cards, 8, c.content, c.visible, c.offset);
    EXPECT_EQ(d.pages, c.dots.pages) << c.offset;
    // Cards that fit get no dots, so the other two values mean nothing there and the table's are
    // placeholders.
    if (d.pages == 0) continue;
    EXPECT_EQ(d.per_page, c.dots.per_page) << c.offset;
    EXPECT_EQ(d.current, c.dots.current) << c.offset;
  }
}

struct RecentFolders {
  std::filesystem::path root;
  // The folder's name holds the process id, so test processes running side by side keep apart.
  // Within one process two objects would share it: the first to go would delete the other's
  // folders.
  explicit RecentFolders(int n) {
    root = std::filesystem::temp_directory_path() / ("cw-recent-" + std::to_string(::getpid()));
    for (int i = 0; i < n; ++i)
      std::filesystem::create_directories(root / ("p" + std::to_string(i) + ".clipwright"));
  }
  ~RecentFolders() { std::filesystem::remove_all(root); }
  // `n` must not exceed the number given to the constructor, or the list names folders that don't
  // exist.
  std::vector<std::filesystem::path> paths(int n) const {
    std::vector<std::filesystem::path> out;
    for (int i = 0; i < n; ++i) out.push_back(root / ("p" + std::to_string(i) + ".clipwright"));
    return out;
  }
};

// The strip opened over the first `n` of `folders`; its frame.
FrameRecord open_strip(Screen& sc, const RecentFolders& folders, int n) {
  // Set before the first frames, as draw() builds its view from these preferences each time.
  sc.prefs.recent = folders.paths(n);
  sc.settle();
  sc.click(sc.recent_button());
  sc.frame();
  return sc.frame();
}

TEST(RecentStrip, OpensWithTheEmptyTextAndClosesWithGrace) {
  Screen sc;
  sc.settle();
  sc.click(sc.recent_button());
  sc.frame();
  EXPECT_EQ(sc.s.wanted_size.y, 720);  // over the button: room for a popup
  sc.h.move_to({5, 5});
  auto f = sc.frame();
  ASSERT_TRUE(sc.s.panel_open);
  EXPECT_NE(f.text("No projects yet. Record something or open a project."), nullptr);
  EXPECT_FLOAT_EQ(sc.s.panel_rect.height(), 220);
  EXPECT_FLOAT_EQ(sc.s.panel_rect.max.y, sc.s.bar_rect.min.y - 8);
  EXPECT_EQ(sc.s.wanted_size.y, 333);
  // Escape closes it; the window keeps its room for 450 ms off the bar.
  sc.h.move_to({5, 5});
  sc.h.key(ui::Key::Escape, true);
  sc.frame();
  sc.h.key(ui::Key::Escape, false);
  EXPECT_FALSE(sc.s.panel_open);
  EXPECT_EQ(sc.s.wanted_size.y, 333);
  sc.h.advance(0.3);
  sc.frame();
  EXPECT_EQ(sc.s.wanted_size.y, 333);
  // Held over the bar it stays; off it, it lapses.
  sc.h.move_to(sc.tile(0));
  // 0.6 s after the closing, past the 450 ms, so it is the pointer over the bar that holds the
  // room now.
  sc.h.advance(0.3);
  sc.frame();
  EXPECT_EQ(sc.s.wanted_size.y, 333);
  // The grace has already run out, so leaving the bar shrinks the window on the next frame. 82 is
  // the bar's 62 and 20 more.
  sc.h.move_to({5, 5});
  sc.frame();
  EXPECT_EQ(sc.s.wanted_size.y, 82);
}

TEST(RecentStrip, AHeldButtonNeverShrinksTheWindow) {
  Screen sc;
  sc.settle();
  sc.click(sc.recent_button());
  sc.h.move_to({5, 5});
  sc.frame();
  ASSERT_EQ(sc.s.wanted_size.y, 333);
  sc.h.press();
  sc.frame();  // a press outside closes the strip
  EXPECT_FALSE(sc.s.panel_open);
  // Well past the 450 ms of grace and off the bar: the held button is the one thing left that
  // keeps the height.
  sc.h.advance(1);
  sc.frame();
  EXPECT_EQ(sc.s.wanted_size.y, 333);
  sc.h.release();
  sc.frame();
  EXPECT_EQ(sc.s.wanted_size.y, 82);
}

TEST(RecentStrip, TenCardsPageByFourAndTheSecondDotScrollsToCardFour) {
  RecentFolders folders(10);
  Screen sc;
  auto f = open_strip(sc, folders, 10);
  ASSERT_TRUE(sc.s.panel_open);
  EXPECT_FLOAT_EQ(sc.s.panel_rect.height(), 249);
  EXPECT_GE(sc.s.panel_rect.min.y, 0) << "the strip inside the window";
  // The strip has 14 of padding on each side.
  const float visible = sc.s.panel_rect.width() - 28;
  // The bar's width comes from its contents, so the cards per page are worked out here and not
  // fixed. The 8 makes up for the gap the last card lacks: 900 visible points give 4 cards, 922
  // give 5.
  const std::size_t k = static_cast<std::size_t>(std::floor((visible + 8) / 184));
  // Rounded up, so a page that is partly full counts: with 4 per page, (10 + 3) / 4 = 3.
  const std::size_t pages = (10 + k - 1) / k;
  std::vector<const ui::Shape*> dots;
  // Dots are filled circles of radius 3 centred 18 above the strip's lower edge; the height keeps
  // other small circles out.
  for (const auto* c : f.of_kind(ui::ShapeKind::CircleFilled))
    if (c->radius == 3 && std::abs(c->points[0].y - (sc.s.panel_rect.max.y - 18)) < 0.01f) dots.push_back(c);
  ASSERT_EQ(dots.size(), pages);
  // The cards' scroll handle (4 high, inside the strip) lies above the dots, apart from them.
  const ui::Shape* handle = nullptr;
  for (const auto* r : f.of_kind(ui::ShapeKind::RectFilled))
    if (std::abs(r->points[1].y - r->points[0].y - 4) < 0.01f && sc.s.panel_rect.contains(r->points[0]) &&
        r->points[1].x - r->points[0].x < visible)
      handle = r;
  ASSERT_NE(handle, nullptr);
  for (const auto* d : dots) EXPECT_GE(d->points[0].y - d->radius, handle->points[1].y + 2);
  EXPECT_EQ(dots[0]->color, dark().colors[29]);  // the current page
  sc.click(dots[1]->points[0]);
  EXPECT_TRUE(sc.s.panel_open);  // a click inside keeps it
  // The request may already have been carried out and cleared by the click's own frames, so an
  // empty value passes as well. The dot's colour below shows that the scroll took place.
  EXPECT_EQ(sc.s.scroll_to_card.value_or(k), k);
  sc.frame();
  f = sc.frame();
  // The old pointers belong to the previous frame's record and must not be read any more.
  dots.clear();
  for (const auto* c : f.of_kind(ui::ShapeKind::CircleFilled))
    if (c->radius == 3 && std::abs(c->points[0].y - (sc.s.panel_rect.max.y - 18)) < 0.01f) dots.push_back(c);
  ASSERT_EQ(dots.size(), pages);
  EXPECT_EQ(dots[1]->color, dark().colors[29]);
}

// The card lies under the bar's whole-window drag, which is sensed last:
// the card still lights under the pointer and opens on a click.
TEST(RecentStrip, ACardUnderThePointerLightsAndOpensOnOneClick) {
  RecentFolders folders(1);
  Screen sc;
  auto f = open_strip(sc, folders, 1);
  ASSERT_TRUE(sc.s.panel_open);
  const ui::Shape* title = f.text("p0");
  ASSERT_NE(title, nullptr);
  // 58 above the top of the title and 60 to the right of its start, so the click lands on the card
  // and not on its text.
  const Vec2 card{title->points[0].x + 60, title->points[0].y - 118 + 60};
  const ui::Color wash = ui::contrast_wash(dark(), 14);
  auto lit = [&](const FrameRecord& r) {
    for (const auto* s : r.of_kind(ui::ShapeKind::RectFilled))
      if (s->color == wash) return true;
    return false;
  };
  // The pointer still rests on the button that opened the strip, so the wash seen later comes from
  // hovering the card.
  EXPECT_FALSE(lit(f));
  sc.h.move_to(card);
  sc.frame();
  f = sc.frame();
  EXPECT_TRUE(lit(f));
  EXPECT_EQ(f.output.cursor, ui::CursorIcon::PointingHand);
  sc.click(card);
  const auto* open = last_of<start_action::OpenRecent>(sc.actions);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->path, folders.paths(1)[0]);
}

TEST(RecentStrip, APopupClosesTheStripAndAsksForTheTallWindow) {
  Screen sc;
  sc.settle();
  sc.click(sc.recent_button());
  auto f = sc.frame();
  ASSERT_TRUE(sc.s.panel_open);
  sc.click(sc.chooser(f, "No camera"));
  sc.frame();
  EXPECT_FALSE(sc.s.panel_open);
  EXPECT_EQ(sc.s.wanted_size.y, 720);
}

TEST(Notice, ShowsFourSecondsAndJoinsTheWindowRegion) {
  Screen sc;
  sc.settle();
  sc.s.set_notice("Hello there", sc.h.time());
  auto f = sc.frame();
  ASSERT_NE(f.text("Hello there"), nullptr);
  EXPECT_GE(sc.s.wanted_size.y, 118);
  // The box spans 8 to 36 points above the bar. Those 36 on top of the bare window's 82 make the
  // 118 asked for above.
  const Rect box = Rect::from_center_size({sc.s.bar_rect.center().x, sc.s.bar_rect.min.y - 22}, {520, 28});
  const auto areas = start_overlay_areas(sc.h.ctx(), sc.s);
  EXPECT_NE(std::find(areas.begin(), areas.end(), box), areas.end());
  // 3.9 s is still inside the four seconds and the 0.1 s after it reaches the end, so both sides
  // of the limit are checked.
  sc.h.advance(3.9);
  sc.frame();
  EXPECT_TRUE(sc.s.notice);
  sc.h.advance(0.1);
  f = sc.frame();
  EXPECT_FALSE(sc.s.notice);
  EXPECT_EQ(f.text("Hello there"), nullptr);
  EXPECT_TRUE(start_overlay_areas(sc.h.ctx(), sc.s).empty());
}

TEST(Settings, TheBodyComesThroughItsSlotAndTheBadgeFromTheView) {
  Screen sc;
  bool drawn = false;
  // Built here because Screen's own view has no body and no badge. Frames go straight to the
  // harness with this view, so sc.frame(), sc.click() and sc.actions play no part in this test.
  StartView view{sc.prefs,
                 [&](ui::Ui& body, SettingsPopupSlots& slots) {
                   drawn = true;
                   // Differs from the starting 5000, so finding 3000 in the state afterwards
                   // proves that the slot is written back.
                   slots.countdown_ms = 3000;
                   body.label("Recording countdown", 13, ui::kWhite);
                 },
                 true};
  auto draw = [&](ui::Ui& ui) { (void)draw_start(ui, sc.s, view); };
  // Does the work of settle(), which would draw with the wrong view.
  for (int i = 0; i < 3; ++i) sc.h.frame(draw);
  auto f = sc.h.frame(draw);
  // The badge: radius 3 in palette 9 at (left + 20, top + 7) of the button.
  const Vec2 badge{sc.s.bar_rect.max.x - 14 - 64 + 20, sc.s.bar_rect.center().y - 16 + 7};
  bool found = false;
  for (const auto* c : f.of_kind(ui::ShapeKind::CircleFilled))
    if (c->radius == 3 && std::abs(c->points[0].x - badge.x) < 0.01f &&
        std::abs(c->points[0].y - badge.y) < 0.01f)
      found = c->color == dark().colors[9];
  EXPECT_TRUE(found);
  sc.h.click(sc.settings_button(), draw);
  sc.h.frame(draw);
  f = sc.h.frame(draw);
  EXPECT_TRUE(drawn);
  EXPECT_EQ(sc.s.countdown_ms, 3000u);
  ASSERT_NE(f.text("Recording countdown"), nullptr);
  // Right-aligned with the button.
  const auto areas = ui::popup_areas(sc.h.ctx());
  // A single popup, so the first area is the settings' own.
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_FLOAT_EQ(areas[0].max.x, sc.s.bar_rect.max.x - 14);
}

TEST(WindowFilter, WhatIsNotOffered) {
  struct Case {
    std::string name;
    double w, h;
    bool excluded;
  };
  // 64 is the smallest side offered. A width that is not a number fails every ordered comparison
  // and still has to be excluded. Some names match in any case, such as "searchhost"; others need
  // their capitals, so "dock" and "Useragent" are offered.
  const std::vector<Case> cases = {
      {"xterm", 63, 500, true},
      {"xterm", 64, 64, false},
      {"xterm", NAN, 100, true},
      {"", 400, 400, true},
      {"SearchHost", 400, 400, true},
      {"searchhost", 400, 400, true},
      {"SEARCHHOST", 400, 400, true},
      {"Dock", 400, 400, true},
      {"dock", 400, 400, false},
      {"TextInputMenuAgent", 400, 400, true},
      {"UpdateAgent", 400, 400, true},
      {"Useragent", 400, 400, false},
      {"com.apple.ControlCenter.x", 400, 400, true},
      {"com.apple.controlcenter", 400, 400, true},
      {"COM.APPLE.SPOTLIGHT", 400, 400, true},
      {"Clipwright", 400, 400, true},
      {"Open and Save Panel Service", 400, 400, true},
      {"My Panel Service 2", 400, 400, true},
  };
  for (const auto& c : cases) {
    platform::WindowInfo w;
    w.app_name = c.name;
    // The key is the name in lower case. "Dock" and "dock" get the same key here, so the different
    // results can only come from the name: the filter has to look at both.
    w.app_key = c.name;
    // The cast to unsigned char is needed because tolower() is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (auto& ch : w.app_key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    w.width = c.w;
    w.height = c.h;
    EXPECT_EQ(is_excluded_window(w), c.excluded) << c.name << " " << c.w;
  }
}

}  // namespace
}  // namespace cw::studio
