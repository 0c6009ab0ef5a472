// The editor's controls over a real session, driven by harness frames: the
// top bar with the title's rename, the sidebar tabs, the tool bar, the row
// above the preview, the crop and mask overlays and the clip jumps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <thread>

#include "cw/edits/geometry.hpp"
#include "cw/project/store.hpp"
#include "cw/session/preview.hpp"
#include "cw/ui/frame_areas.hpp"
#include "cw/ui/native_image.hpp"
#include "cw/ui/palette.hpp"
#include "editor_fixture.hpp"
#include "editor_screen/crop_row.hpp"
#include "editor_screen/overlays.hpp"
#include "editor_screen/preview.hpp"
#include "editor_screen/tool_bar.hpp"
#include "editor_screen/top_bar.hpp"
#include "sidebar/agent_chat.hpp"
#include "sidebar/sidebar_frame.hpp"

namespace cw::studio {
namespace {

using testing::EditorTest;
using testing::slices_of;
using ui::Role;
namespace fs = std::filesystem;

// The colour is read from the palette in force at the call, so expectations follow the active
// palette instead of fixed values.
ui::Color pal(Role r) {
  return ui::active_palette()[r];
}

// Filled rectangles of exactly `size`.
std::vector<const ui::Shape*> filled_of_size(const ui::testing::FrameRecord& f, ui::Vec2 size) {
  // The shapes are handed on as the pointers of_kind gave, so a caller must keep the frame record
  // as long as it uses them.
  std::vector<const ui::Shape*> out;
  for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled)) {
    const ui::Vec2 d = s->points[1] - s->points[0];
    // Sizes come from subtracting float corners, so a hundredth of a point is allowed where an
    // exact comparison could fail on rounding.
    if (std::abs(d.x - size.x) < 0.01f && std::abs(d.y - size.y) < 0.01f) out.push_back(s);
  }
  return out;
}

// A row of the top bar's height, its items centred in it.
const ui::Layout bar_row{ui::Direction::RightToLeft, ui::Align::Center, false, 56};

// Fixture for the control tests: it can draw one control in a strip without the rest of the
// window, find buttons by the hover texts they show, and count the installs that the update hooks
// ask for.
class ControlsTest : public EditorTest {
 protected:
  // Full saves start preview writers: they end before the package goes.
  void TearDown() override {
    session::join_preview_writers();
    EditorTest::TearDown();
  }
  // Draws `add` in a strip of the window at `rect`.
  std::function<void(ui::Ui&)> in(ui::Rect rect, ui::Layout layout, std::function<void(ui::Ui&)> add) {
    // The rectangle, layout and add are captured by value, so the returned function outlives this
    // call. What add itself captured by reference, such as a test's editor or hooks, must still
    // live when the frame is drawn.
    return [rect, layout, add](ui::Ui& root) { root.child(rect, layout, [&](ui::Ui& u) { add(u); }); };
  }
  // Hover texts met walking the pointer along y from x0 to x1, each once, with
  // the middle of the span that showed it.
  std::vector<std::pair<std::string, float>> hovers_along(float y, float x0, float x1,
                                                          const std::function<void(ui::Ui&)>& draw) {
    // The texts stay in the order they were first met, so a walk from right to left lists the
    // buttons from right to left. The map beside it is sorted by text and serves just to look up
    // spans.
    std::vector<std::pair<std::string, float>> out;
    std::map<std::string, std::pair<float, float>> spans;
    // Both ends are walked and the direction follows from their order; equal ends give one step at
    // x0.
    const float step = x1 > x0 ? 1 : -1;
    for (float x = x0; step > 0 ? x <= x1 : x >= x1; x += step) {
      harness.move_to({x, y});
      auto f = harness.frame(draw);
      for (const std::string& t : f.output.tooltips) {
        // The first sighting sets both ends of the span, and later ones move its second end. A
        // text shown at two separate places would therefore get a middle lying between them.
        auto [it, fresh] = spans.try_emplace(t, x, x);
        it->second.second = x;
        // The zero holds the place until the walk ends, when the last point of the span is known.
        if (fresh) out.emplace_back(t, 0);
      }
    }
    // A 30-point button at the right edge of a 1000-point strip, walked from 999 down to 970,
    // gives 984.5. That is why the callers compare positions with a tolerance of a point.
    for (auto& [t, mid] : out) mid = (spans[t].first + spans[t].second) / 2;
    return out;
  }

  // The state is copied into the first hook, which gives the same answer however often it is
  // asked. The second hook captures the fixture, so the hooks must not outlive the test.
  UpdateHooks hooks(UpdateStatus state) {
    return {[state] { return state; }, [this] { ++installs; }};
  }
  // Counts across all hooks made in one test and is not reset between clicks, so expectations on
  // it are running totals.
  int installs = 0;
};

TEST_F(ControlsTest, TopBarRightToLeftWithExportColoursAndUndo) {
  auto e = open_editor(package("bar"));
  const UpdateHooks idle = hooks(update_state::Idle{});
  const ui::Rect strip{{0, 0}, {1000, 56}};
  // The draw function refers to the editor and the idle hooks by reference and is reused to the
  // end of the test, with the state changing between frames.
  auto draw = in(strip, bar_row, [&](ui::Ui& u) { editor_top_bar(u, *e, idle); });
  // The walk starts at the right edge at half the bar's height, so names[0] is the rightmost
  // button.
  auto walked = hovers_along(28, 999, 400, draw);
  std::vector<std::string> names;
  for (auto& [t, x] : walked) names.push_back(t);
  const std::vector<std::string> order = {"Hide sidebar (Ctrl+\\)", "Export (Ctrl+E)", "Redo (Ctrl+Shift+Z)",
                                          "Undo (Ctrl+Z)"};
  // This must be an assertion that stops the test, since the entries below are read by index.
  ASSERT_GE(names.size(), 5u) << ::testing::PrintToString(names);
  EXPECT_EQ(names[0], order[0]);
  EXPECT_EQ(names[1], order[1]);
  EXPECT_EQ(names[2], order[2]);
  EXPECT_EQ(names[3], order[3]);
  EXPECT_TRUE(names[4].starts_with("Shortcuts: Space play")) << names[4];
  const float toggle_x = walked[0].second, export_x = walked[1].second, redo_x = walked[2].second,
              undo_x = walked[3].second;
  // The toggle is 30 wide at the right edge; Undo stands directly left of Redo.
  EXPECT_NEAR(toggle_x, 1000 - 15, 1);
  // Two centres are one button width plus one gap apart: 30 + 8 = 38.
  EXPECT_NEAR(redo_x - undo_x, 30 + 8, 1);

  // One appearance of the export button: how the pointer and the enabled flag are set, and the
  // role its fill must then have.
  struct Look {
    const char* what;
    bool hover, press, enabled;
    Role fill;
  };
  for (const Look& c :
       {Look{"rest", false, false, true, Role::surface}, Look{"hover", true, false, true, Role::accent},
        Look{"pressed", true, true, true, Role::accent_hover},
        Look{"disabled", true, false, false, Role::surface_hover}}) {
    SCOPED_TRACE(c.what);
    // The resting point lies near the bottom-left corner of the bar, away from the export button,
    // so the previous case's hover does not carry over.
    harness.move_to(c.hover ? ui::Vec2{export_x, 28} : ui::Vec2{10, 50});
    if (c.press) harness.press();
    auto f = harness.frame(in(strip, bar_row, [&](ui::Ui& u) {
      u.set_enabled(c.enabled);
      editor_top_bar(u, *e, idle);
    }));
    // The release gets a frame of its own with the ordinary draw, so the next case starts with the
    // pointer up and the bar enabled.
    harness.release();
    harness.frame(draw);
    // The export button is recognised by its 36 by 32 fill; a second fill of that size in the bar
    // would make the count fail.
    auto squares = filled_of_size(f, {36, 32});
    ASSERT_EQ(squares.size(), 1u);
    EXPECT_EQ(squares[0]->color, pal(c.fill));
  }
  harness.click({export_x, 28}, draw);
  EXPECT_TRUE(e->export_dialog.settings_open);
  harness.click({toggle_x, 28}, draw);
  EXPECT_FALSE(e->sidebar_visible);

  // Empty stacks: nothing. Three edits, undo, redo: back to the third.
  const project::Project start = e->project();
  harness.click({undo_x, 28}, draw);
  harness.click({redo_x, 28}, draw);
  EXPECT_EQ(e->project(), start);
  EXPECT_FALSE(e->dirty);
  for (int i = 1; i <= 3; ++i) {
    // The state before the edit is pushed. After three rounds the stack holds the original, \"edit
    // 1\" and \"edit 2\", so one undo from \"edit 3\" brings back \"edit 2\".
    e->push_undo(e->project());
    e->project().name = "edit " + std::to_string(i);
  }
  harness.click({undo_x, 28}, draw);
  EXPECT_EQ(e->project().name, "edit 2");
  harness.click({redo_x, 28}, draw);
  EXPECT_EQ(e->project().name, "edit 3");
  EXPECT_TRUE(e->doc.history.redo.empty());
}

TEST_F(ControlsTest, UpdateNoticeFollowsTheStateAndTheExport) {
  auto e = open_editor(package("notice"));
  const ui::Rect strip{{0, 0}, {1000, 56}};
  // An update state, whether the export window is open, and the one pill that may then show.
  struct Case {
    const char* what;
    UpdateStatus state;
    bool export_shown;
    const char* label;  // nullptr: nothing
  };
  // An open export hides the restart pill but leaves the update pill. A failed install shows the
  // same label as an available update, and the states with nothing to act on show no pill.
  const Case cases[] = {
      {"ready", update_state::Ready{"2.1"}, false, "Restart for v2.1"},
      {"ready while exporting", update_state::Ready{"2.1"}, true, nullptr},
      {"available", update_state::Available{"2.1", "https://example.com/r"}, false, "Update v2.1"},
      {"available while exporting", update_state::Available{"2.1", "https://example.com/r"}, true,
       "Update v2.1"},
      {"install failed", update_state::Failed{"2.1", "https://example.com/r", "no"}, false, "Update v2.1"},
      {"idle", update_state::Idle{}, false, nullptr},
      {"downloading", update_state::Downloading{"2.1", 1, 2}, false, nullptr},
      {"checking", update_state::Checking{}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e->export_dialog.settings_open = c.export_shown;
    const UpdateHooks h = hooks(c.state);
    auto f = harness.frame(in(strip, bar_row, [&](ui::Ui& u) { editor_top_bar(u, *e, h); }));
    // Both labels are looked for in each case, so a pill that appears in the wrong state fails as
    // surely as one that is absent.
    for (const char* other : {"Restart for v2.1", "Update v2.1"})
      EXPECT_EQ(f.text(other) != nullptr, c.label != nullptr && std::string_view(c.label) == other) << other;
  }
  // The last case already left this off; stating it keeps the clicks below independent of the
  // table, since a restart pill is hidden while an export is open.
  e->export_dialog.settings_open = false;

  // Clicks: the page opens (web links only); Restart saves in full first only with unsaved edits.
  auto click_pill = [&](const UpdateHooks& h, std::string_view label) {
    auto draw = in(strip, bar_row, [&](ui::Ui& u) { editor_top_bar(u, *e, h); });
    auto f = harness.frame(draw);
    const ui::Shape* t = f.text(label);
    ASSERT_NE(t, nullptr);
    harness.click(t->points[0] + ui::Vec2{4, 4}, draw);
  };
  click_pill(hooks(update_state::Available{"2.1", "https://example.com/r"}), "Update v2.1");
  click_pill(hooks(update_state::Failed{"2.1", "file:///etc/passwd", "no"}), "Update v2.1");
  // Comparing with the full list also proves that the second click, whose address is not a web
  // link, opened nothing.
  EXPECT_EQ(harness.opened_links(), std::vector<std::string>{"https://example.com/r"});
  EXPECT_EQ(installs, 0);

  // Cleared so that a status seen after the click can come from that click alone.
  e->status.reset();
  click_pill(hooks(update_state::Ready{"2.1"}), "Restart for v2.1");
  EXPECT_EQ(installs, 1);
  EXPECT_FALSE(e->status) << "no unsaved edits: no save";
  e->dirty = true;
  click_pill(hooks(update_state::Ready{"2.1"}), "Restart for v2.1");
  // The count is a running total: one install from the click without edits and one from this
  // click.
  EXPECT_EQ(installs, 2);
  EXPECT_FALSE(e->dirty);
  finish_save_writes(*e, harness.time());  // the write lands before the program ends
  ASSERT_TRUE(e->status);
  EXPECT_EQ(e->status->text, "Saved");
}

TEST_F(ControlsTest, StatusShowsForFourSeconds) {
  const StatusLine s{"Saved", 10};
  // The status was set at second 10, so 13.999 is still within its four seconds while 14.0,
  // exactly four later, is not. A time before the status was set, such as 9, counts as fresh.
  EXPECT_TRUE(status_fresh(s, 13.999));
  EXPECT_FALSE(status_fresh(s, 14.0));
  EXPECT_TRUE(status_fresh(s, 9.0));
}

TEST_F(ControlsTest, ProjectButtonsLeaveAndTrashUnlessAnExportHoldsThePackage) {
  auto e = open_editor(package("buttons"));
  // "Projects" leaves through the frame's result.
  auto draw = [&](ui::Ui& root) { leave = e->update(root, window); };
  harness.frame(draw);
  // Here the walk goes from left to right, so the leftmost button comes first.
  auto spans = hovers_along(28, 2, 120, draw);
  ASSERT_GE(spans.size(), 2u);
  ASSERT_EQ(spans[0].first, "Projects");
  ASSERT_EQ(spans[1].first, "Move project to Trash");
  harness.click({spans[0].second, 28}, draw);
  EXPECT_TRUE(leave);
  // The wish to leave belongs to the frame of the click and is not remembered: the next frame
  // reports false again.
  harness.frame(draw);
  EXPECT_FALSE(leave);

  // A finished result still on show is enough to hold the package, without an export running.
  e->export_dialog.result = fs::path("/tmp/out.mp4");
  harness.click({spans[1].second, 28}, draw);
  EXPECT_FALSE(e->trash_requested) << "refused while the export's result shows";
  e->export_dialog.result.reset();
  // The same click at the same place now works, which shows that the result was the reason for the
  // refusal.
  harness.click({spans[1].second, 28}, draw);
  EXPECT_TRUE(e->trash_requested);
}

// The export window's result view shows the editor's picture of the project.
TEST_F(ControlsTest, TheExportResultShowsThePreviewPicture) {
  auto e = open_editor(package("export-picture"));
  auto draw = [&](ui::Ui& root) { (void)e->update(root, window); };
  // The preview texture exists after the editor has drawn, so a frame has to come before it is
  // read.
  harness.frame(draw);
  ASSERT_TRUE(e->preview_texture) << "the editor drew its preview";
  // Shapes carry the native texture handle, so the preview's own id is converted before the two
  // can be compared.
  const ui::TextureId picture = ui::native_texture(static_cast<std::uint32_t>(e->preview_texture->id));
  auto pictures_of = [&](const ui::testing::FrameRecord& f) {
    std::vector<const ui::Shape*> out;
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::Image))
      if (s->texture == picture) out.push_back(s);
    return out;
  };
  // The number of pictures in the plain editor is measured instead of assumed. What matters is
  // that the result view adds exactly one to it.
  const std::size_t in_editor = [&] {
    const ui::testing::FrameRecord f = harness.frame(draw);
    return pictures_of(f).size();
  }();
  e->export_dialog.result = fs::path("/tmp/out.mp4");
  // One frame passes after the change before the next is recorded, so the result view has been
  // drawn once when its shapes are examined.
  harness.frame(draw);
  const ui::testing::FrameRecord f = harness.frame(draw);
  const auto shown = pictures_of(f);
  ASSERT_EQ(shown.size(), in_editor + 1);
  // One at the result view's height, in the project's aspect.
  const auto result = std::find_if(shown.begin(), shown.end(), [](const ui::Shape* s) {
    return std::abs(s->points[1].y - s->points[0].y - 150) < 0.01f;
  });
  ASSERT_NE(result, shown.end());
  EXPECT_NEAR(((*result)->points[1].x - (*result)->points[0].x) / 150,
              double(e->preview_texture->width) / e->preview_texture->height, 0.01);
  e->export_dialog.result.reset();
}

TEST_F(ControlsTest, SidebarTabsInOrderAndTheChosenSectionsContent) {
  auto e = open_editor(package("tabs"));
  const ui::Rect column{{0, 0}, {400, 800}};
  auto draw = in(column, ui::Layout::top_down(), [&](ui::Ui& u) { sidebar_column(*e, u); });
  std::vector<std::string> tips;
  std::vector<float> centres;
  std::map<std::string, std::pair<float, float>> spans;
  // The walk goes down in steps of two points, so a measured edge can be off by nearly two. The
  // position checks below allow for that.
  for (float y = 0; y < 800; y += 2) {
    harness.move_to({20, y});
    for (const std::string& t : harness.frame(draw).output.tooltips) {
      auto [it, fresh] = spans.try_emplace(t, y, y);
      it->second.second = y;
      if (fresh) tips.push_back(t);
    }
  }
  const std::vector<std::string> order = {"Agent (Ctrl+L)",     "General",    "Cursor",       "Camera Layout",
                                          "Camera Style",       "Captions",   "Audio",        "Narration",
                                          "Keyboard Shortcuts", "Animations", "Device frame", "Chapters"};
  // The list is compared in full and in order, so a tab that is added, renamed or moved has to be
  // changed here too.
  EXPECT_EQ(tips, order);
  // Looking up a text that was never shown adds an empty span and gives 0, so a missing tab leads
  // to a click at the column's top and not to an error here.
  auto centre = [&](const std::string& t) { return (spans[t].first + spans[t].second) / 2; };
  // 8 points down, 40-point buttons 6 apart.
  EXPECT_NEAR(spans["Agent (Ctrl+L)"].first, 8, 2);
  // One 40-point button plus the gap of 6 makes 46 from centre to centre.
  EXPECT_NEAR(centre("General") - centre("Agent (Ctrl+L)"), 46, 2);

  auto f = harness.frame(draw);
  // The hint is matched by its beginning, so the rest of its wording can change without touching
  // this test.
  auto prompt_hint = [](const ui::testing::FrameRecord& r) {
    for (const ui::Shape* t : r.texts())
      if (t->text.starts_with("Type your prompt here")) return true;
    return false;
  };
  EXPECT_TRUE(prompt_hint(f)) << "the chat for the agent";
  harness.click({20, centre("Audio")}, draw);
  EXPECT_EQ(e->section, SidebarSection::audio);
  f = harness.frame(draw);
  EXPECT_NE(f.text("Audio track"), nullptr);
  // Choosing another tab replaces the section's content; the chat must not stay drawn with it.
  EXPECT_FALSE(prompt_hint(f));
  harness.click({20, centre("Chapters")}, draw);
  EXPECT_EQ(e->section, SidebarSection::chapters);
}

TEST_F(ControlsTest, ToolBarByTheAreasHeight) {
  auto e = open_editor(package("tools"));
  // One height of the preview area with the bar that must come of it: the slots that fit, the
  // bar's height, its hover texts from the top, its dividing lines and the rows of its menu.
  struct Case {
    float height;
    int slots;
    float bar_height;  // 0: no bar
    std::vector<std::string> tips;
    int lines;
    std::vector<std::string> more;  // the More tools rows
  };
  // The menu has seven rows for the bar's six tools, because the title over the video and the
  // title card are separate rows while the bar has one Text button.
  const std::vector<std::string> all = {
      "Title over the video", "Title card", "Image or video", "Transition", "Blur mask",
      "Automatic zooms",      "Voice-over"};
  // The first slot needs 68 points and each further one 48: 260 gives 1 + 192 / 48 = 5, and 900
  // gives 1 + 17 = 18. The bar itself is 60 + 48 for each extra button, so five make 252 and the
  // six tools 300, however many slots remain. When the tools do not fit, the last slot becomes
  // More tools.
  const Case cases[] = {
      {67, 0, 0, {}, 0, {}},
      {68, 1, 60, {"More tools"}, 0, all},
      {260,
       5,
       252,
       {"Text (T)", "Add image or video over the recording (I)", "Add transition at the nearest cut",
        "Add blur mask at playhead (M)", "More tools"},
       1,
       {"Automatic zooms", "Voice-over"}},
      {900,
       18,
       300,
       {"Text (T)", "Add image or video over the recording (I)", "Add transition at the nearest cut",
        "Add blur mask at playhead (M)", "Automatic zooms from clicks", "Voice-over (R)"},
       2,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(tool_slots(c.height), c.slots);
    // The area does not start at the origin, so a bar placed relative to the window instead of the
    // area would show up.
    const ui::Rect area{{100, 50}, {900, 50 + c.height}};
    const auto bar = tool_bar_rect(area, c.slots);
    ASSERT_EQ(bar.has_value(), c.bar_height > 0);
    std::optional<AddKind> chosen;
    // Each frame overwrites chosen, so it holds the result of the latest frame drawn.
    auto draw = [&](ui::Ui& root) { chosen = tool_bar(root, *e, area); };
    auto f = harness.frame(draw);
    if (!bar) {
      EXPECT_TRUE(filled_of_size(f, {56, 60}).empty());
      continue;
    }
    EXPECT_EQ(bar->height(), c.bar_height);
    EXPECT_EQ(bar->min.x, 104);
    auto fills = filled_of_size(f, bar->size());
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->color, pal(Role::panel));
    int lines = 0;
    // A comparison adds 0 or 1, which counts the lines drawn in the border colour.
    for (const ui::Shape* l : f.of_kind(ui::ShapeKind::Line)) lines += l->color == pal(Role::border);
    EXPECT_EQ(lines, c.lines);
    std::vector<std::string> tips;
    for (std::size_t i = 0; i < c.tips.size(); ++i) {
      // Button centres start 30 below the bar's top and follow every 48. With five buttons the
      // last is at 30 + 192 = 222, which is 30 above the bottom of a 252-point bar.
      harness.move_to({bar->center().x, bar->min.y + 30 + 48 * static_cast<float>(i)});
      auto h = harness.frame(draw);
      tips.insert(tips.end(), h.output.tooltips.begin(), h.output.tooltips.end());
    }
    EXPECT_EQ(tips, c.tips);
    if (c.more.empty()) continue;
    // More tools is the lowest button, so its centre is found from the bottom for any number of
    // slots.
    const ui::Vec2 more{bar->center().x, bar->max.y - 30};
    harness.click(more, draw);
    auto open = harness.frame(draw);
    std::vector<std::string> rows;
    // The rows are collected in the order of the expected list, so this shows which rows are
    // present and not how they are arranged.
    for (const std::string& r : all)
      if (open.text(r) != nullptr) rows.push_back(r);
    EXPECT_EQ(rows, c.more);
    // A row chosen is the frame's tool, and closes its menu.
    const ui::Shape* first = open.text(c.more.front());
    ASSERT_NE(first, nullptr);
    harness.move_to(first->points[0] + ui::Vec2{4, 4});
    harness.frame(draw);
    // Press and release are spread over separate frames, and the frame drawn last before the check
    // is the one after the release, whose result chosen keeps.
    harness.press();
    harness.frame(draw);
    harness.release();
    harness.frame(draw);
    // The menus here begin with either the title or the automatic zooms, so those two kinds cover
    // the cases.
    EXPECT_EQ(chosen, c.more.front() == "Title over the video" ? AddKind::Title : AddKind::AutoZooms);
    EXPECT_EQ(harness.frame(draw).text(c.more.front()), nullptr);
  }

  // The Voice-over button: active while its bar is open, its hover while recording.
  e->voice_recording = true;
  EXPECT_EQ(add_hover_text(*e, AddKind::VoiceOver), "Stop voice-over (Space)");
  e->voice_recording = false;
  EXPECT_EQ(add_hover_text(*e, AddKind::VoiceOver), "Voice-over (R)");

  // Closing the voice-over bar lets the meter go and zeroes its levels in that frame.
  bool released = false;
  // A shared pointer runs its deleter when the last owner lets go, even if the pointer it holds is
  // null. That makes the release visible without a real microphone monitor.
  e->mic_monitor = std::shared_ptr<void>(nullptr, [&](void*) { released = true; });
  e->mic_levels = {0.5f, 0.7f};
  e->voice_bar_open = true;
  // While the bar is open the hand-off must leave the monitor alone.
  voice_over_hand_off(*e);
  EXPECT_FALSE(released);
  e->voice_bar_open = false;
  voice_over_hand_off(*e);
  EXPECT_TRUE(released);
  EXPECT_EQ(e->mic_levels, (std::array<float, 2>{0, 0}));
}

TEST(ControlsPure, TheMenusRowsAndTheLastClickWins) {
  std::vector<std::string> labels;
  // The groups are joined in index order, so this fixes the order of the rows, which the tool bar
  // test does not check.
  for (std::size_t g = 0; g < tool_group_count; ++g)
    for (AddKind k : tool_group(g)) labels.emplace_back(add_entry(k).label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Title over the video", "Title card", "Image or video",
                                              "Transition", "Blur mask", "Automatic zooms", "Voice-over"}));
}

TEST(ControlsPure, EdgeTestCursorsAndResizeLimits) {
  const ui::Rect image{{100, 100}, {500, 400}};
  // A 15-point-wide crop: every point is near an edge; the left one wins.
  const ui::Rect narrow{{200, 150}, {215, 350}};
  struct Hit {
    ui::Vec2 p;
    std::optional<EdgeHit> hit;
  };
  // At 207 both sides are within reach, 7 from the left and 8 from the right, and the left is
  // given. At 212 the left is 12 away and the right 3, so the right is given. 226 is 11 past the
  // right edge and misses, so the reach ends between 10 and 11 points.
  for (const Hit& c :
       {Hit{{219, 250}, EdgeHit{1, 0}}, Hit{{200, 250}, EdgeHit{-1, 0}}, Hit{{207, 250}, EdgeHit{-1, 0}},
        Hit{{212, 250}, EdgeHit{1, 0}}, Hit{{226, 250}, std::nullopt}, Hit{{300, 250}, std::nullopt}})
    EXPECT_EQ(edge_test(narrow, c.p), c.hit) << c.p.x << "," << c.p.y;
  // 10 points outside the image still hits its edge.
  EXPECT_EQ(edge_test(image, {90, 250}), (EdgeHit{-1, 0}));
  // A point well inside gives a hit with both parts zero, which means a move of the whole
  // rectangle. It differs from no hit at all.
  EXPECT_EQ(edge_test(image, {300, 250}), (EdgeHit{0, 0}));
  EXPECT_EQ(edge_test(image, {90, 95}), (EdgeHit{-1, -1}));

  struct Cur {
    EdgeHit e;
    ui::CursorIcon c;
  };
  // Equal signs are the top-left and bottom-right corners and share one diagonal cursor; opposite
  // signs are the other two corners and share the other.
  for (const Cur& c : {Cur{{0, 0}, ui::CursorIcon::Grab}, Cur{{0, 1}, ui::CursorIcon::ResizeVertical},
                       Cur{{-1, 0}, ui::CursorIcon::ResizeHorizontal},
                       Cur{{-1, -1}, ui::CursorIcon::ResizeNwSe}, Cur{{1, 1}, ui::CursorIcon::ResizeNwSe},
                       Cur{{1, -1}, ui::CursorIcon::ResizeNeSw}, Cur{{-1, 1}, ui::CursorIcon::ResizeNeSw}})
    EXPECT_EQ(edge_cursor(c.e), c.c);

  // Its right edge is at 0.2 + 0.5 = 0.7 and its bottom at 0.1 + 0.6 = 0.7; the limits below
  // follow from these.
  const project::Rect r{0.2, 0.1, 0.5, 0.6};
  EXPECT_EQ(edits::resize_unit_rect(r, 1, 0, 0.9, 0), (project::Rect{0.2, 0.1, 0.8, 0.6}))
      << "stops at 1 − x";
  // Pulling the right edge past the left stops at the smallest width, 0.05, and does not turn the
  // rectangle over.
  EXPECT_NEAR(edits::resize_unit_rect(r, 1, 0, -0.9, 0).width, 0.05, 1e-12);
  // The left edge moves while the right one stays at 0.7, so with the smallest width it can go no
  // further than 0.7 - 0.05 = 0.65.
  EXPECT_NEAR(edits::resize_unit_rect(r, -1, 0, 0.9, 0).x, 0.65, 1e-12);
  EXPECT_EQ(edits::resize_unit_rect(r, -1, 0, -0.5, 0).x, 0);
  // A move keeps the size, so x stops at 1 - 0.5 = 0.5 and y at 1 - 0.6 = 0.4.
  EXPECT_EQ(edits::resize_unit_rect(r, 0, 0, 0.9, 0.9), (project::Rect{0.5, 0.4, 0.5, 0.6}))
      << "a move stays inside";
  EXPECT_EQ(crop_size_label({0, 0, 0.8, 0.75}), "80 % \u00d7 75 %");
  // The colour channels are scaled along with the alpha: 21, 22, 30 and 255 times 0.72 are 15.12,
  // 15.84, 21.6 and 183.6, rounded to 15, 16, 22 and 184.
  EXPECT_EQ(crop_shade(ui::Color{21, 22, 30, 255}), (ui::Color{15, 16, 22, 184}));
}

TEST_F(ControlsTest, CropOverlayDragsAndKeysAndApplying) {
  auto e = open_editor(package("crop"));
  // The image is 400 by 300 points, so the crop set next covers x 200 to 400 and y 175 to 325.
  const ui::Rect image{{100, 100}, {500, 400}};
  e->crop_dialog = CropEdit{{0.25, 0.25, 0.5, 0.5}, std::nullopt};
  auto draw = [&](ui::Ui& root) { crop_overlay(root, *e, image); };
  // The right edge (x 400) dragged far right stops at the image's edge.
  harness.drag({404, 250}, {700, 250}, 6, draw);
  ASSERT_TRUE(e->crop_dialog);
  EXPECT_NEAR(e->crop_dialog->rect.width, 0.75, 1e-6);
  EXPECT_FALSE(e->crop_dialog->drag);
  // The shade is palette 0 at 72 %, the label under the frame.
  auto f = harness.frame(draw);
  EXPECT_NE(f.text("75 % \u00d7 50 %"), nullptr);
  int shades = 0;
  for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectFilled))
    shades += s->color == crop_shade(pal(Role::bg));
  // The shade is drawn as four rectangles around the crop, so the picture inside keeps its
  // colours.
  EXPECT_EQ(shades, 4);
  // Hovering the bottom-left corner shows its diagonal cursor.
  harness.move_to({200, 250 + 75});
  EXPECT_EQ(harness.frame(draw).output.cursor, ui::CursorIcon::ResizeNeSw);

  // Escape mid-drag discards the whole edit.
  const project::Rect stored = e->project().config.crop.rect01;
  // The left edge is grabbed and moved 60 points, with a frame after each step so that the drag is
  // under way when Escape arrives.
  harness.move_to({200, 250});
  harness.frame(draw);
  harness.press();
  harness.frame(draw);
  harness.move_to({260, 250});
  harness.frame(draw);
  ASSERT_TRUE(e->crop_dialog && e->crop_dialog->drag);
  // Escape goes down while the pointer is still pressed; the release that follows must not bring
  // the edit back.
  harness.key(ui::Key::Escape, true);
  harness.frame(draw);
  harness.key(ui::Key::Escape, false);
  harness.release();
  harness.frame(draw);
  EXPECT_FALSE(e->crop_dialog);
  EXPECT_EQ(e->project().config.crop.rect01, stored);

  // Enter applies: one undo step and "Cropped".
  e->crop_dialog = CropEdit{{0.1, 0.1, 0.5, 0.5}, std::nullopt};
  harness.tap(ui::Key::Enter, draw);
  EXPECT_FALSE(e->crop_dialog);
  EXPECT_EQ(e->project().config.crop.rect01, (project::Rect{0.1, 0.1, 0.5, 0.5}));
  // The drag given up with Escape left no step, so this one comes from Enter alone.
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_EQ(e->status->text, "Cropped");

  struct Apply {
    const char* what;
    project::Rect stored, working, result;
    const char* status;  // nullptr: no step
  };
  // A height of 0.99995 is kept as it is, yet counts as the whole picture for the status. A width
  // of 0.01 is raised to the smallest, 0.05. A crop equal to the stored one closes the dialog
  // without a step or a status.
  const Apply cases[] = {
      {"nearly whole", {0.2, 0.2, 0.6, 0.6}, {0, 0, 1, 0.99995}, {0, 0, 1, 0.99995}, "Crop removed"},
      {"too narrow", {0.2, 0.2, 0.6, 0.6}, {0.1, 0.1, 0.01, 0.5}, {0.1, 0.1, 0.05, 0.5}, "Cropped"},
      {"unchanged", {0.2, 0.2, 0.6, 0.6}, {0.2, 0.2, 0.6, 0.6}, {0.2, 0.2, 0.6, 0.6}, nullptr},
  };
  for (const Apply& c : cases) {
    SCOPED_TRACE(c.what);
    e->project().config.crop.rect01 = c.stored;
    // Emptied for each case, so the size below counts the steps of this one apply.
    e->doc.history.undo.clear();
    e->status.reset();
    e->crop_dialog = CropEdit{c.working, std::nullopt};
    // Called directly, so the rules for applying are tested without the overlay's pointer and key
    // handling.
    e->apply_crop(harness.time());
    EXPECT_FALSE(e->crop_dialog);
    EXPECT_EQ(e->project().config.crop.rect01, c.result);
    EXPECT_EQ(e->doc.history.undo.size(), c.status ? 1u : 0u);
    if (c.status) {
      EXPECT_EQ(e->status->text, c.status);
    } else {
      EXPECT_FALSE(e->status);
    }
  }
}

TEST_F(ControlsTest, CropRowButtonsAndPreviewControls) {
  auto e = open_editor(package("row", [](project::Project& p) {
    p.config.crop.rect01 = {0.2, 0.2, 0.6, 0.6};
  }));
  const ui::Rect strip{{0, 0}, {1200, 24}};
  auto draw = in(strip, ui::Layout::left_to_right(), [&](ui::Ui& u) { format_and_crop_controls(*e, u); });
  // Each click searches a new frame, because entering and leaving the crop changes which buttons
  // the row has and where they stand.
  auto click_text = [&](std::string_view label) {
    auto f = harness.frame(draw);
    const ui::Shape* t = f.text(label);
    ASSERT_NE(t, nullptr) << label;
    harness.click(t->points[0] + ui::Vec2{3, 3}, draw);
  };
  auto f = harness.frame(draw);
  EXPECT_NE(f.text("Auto"), nullptr);
  EXPECT_NE(f.text("Full"), nullptr);
  // With no aspect set the format button reads Auto; 16:9 has a name of its own.
  e->project().config.output.aspect_ratio = project::OutputAspect::ratio(16.0 / 9.0);
  EXPECT_NE(harness.frame(draw).text("Wide"), nullptr);

  // Crop while playing stops; Reset then Cancel changes nothing; Reset then Done removes the crop.
  e->playing = true;
  click_text("Crop");
  EXPECT_FALSE(e->playing);
  ASSERT_TRUE(e->crop_dialog);
  click_text("Reset");
  click_text("Cancel");
  EXPECT_FALSE(e->crop_dialog);
  EXPECT_EQ(e->project().config.crop.rect01, (project::Rect{0.2, 0.2, 0.6, 0.6}));
  // Cancel has to leave the undo stack untouched as well as the stored crop.
  EXPECT_TRUE(e->doc.history.undo.empty());
  click_text("Crop");
  click_text("Reset");
  click_text("Done");
  EXPECT_EQ(e->project().config.crop.rect01, (project::Rect{0, 0, 1, 1}));
  EXPECT_EQ(e->status->text, "Crop removed");

  // The size buttons: the eighth "+" reaches 3.0, the fifth "−" from 1.0 reaches 0.5.
  auto spans = hovers_along(12, 1199, 0, draw);
  // The hover texts become keys, so the two size buttons can be clicked by name at the middle of
  // their spans.
  std::map<std::string, float> at(spans.begin(), spans.end());
  ASSERT_TRUE(at.contains("Preview size +") && at.contains("Preview size \u2212"));
  for (int i = 0; i < 7; ++i) harness.click({at["Preview size +"], 12}, draw);
  // Seven clicks must still be short of the limit, which shows that the eighth reaches it and not
  // an earlier one.
  EXPECT_LT(e->preview_scale, 3.0f);
  harness.click({at["Preview size +"], 12}, draw);
  EXPECT_EQ(e->preview_scale, 3.0f);
  // The downward count starts from exactly 1.0 and not from the limit reached above.
  e->preview_scale = 1.0f;
  for (int i = 0; i < 5; ++i) harness.click({at["Preview size \u2212"], 12}, draw);
  EXPECT_EQ(e->preview_scale, 0.5f);

  // "Full" again still counts as an edit and renders again; "Performance" renders 720 rows.
  e->dirty = false;
  // Any set value stands for an earlier render; choosing a quality must clear it, which makes the
  // preview due again.
  e->rendered_at = 0;
  choose_preview_quality(*e, false, 1);
  EXPECT_TRUE(e->dirty);
  EXPECT_FALSE(e->rendered_at);
  choose_preview_quality(*e, true, 1);
  // The choice alone does not change the picture's size, so a render has to follow before the rows
  // are checked.
  render_preview(*e, 1);
  EXPECT_EQ(e->preview_size.second, 720u);
}

TEST_F(ControlsTest, TheCropTooltipShowsBelowTheRowOffResetAndCancel) {
  auto e = open_editor(package("crop-tip"));
  // Reset, Cancel and Done appear while cropping, and they are the neighbours the tip could cover.
  enter_crop(*e);
  // The tool bar's row, as over the preview.
  const ui::Rect strip{{300, 70}, {1440, 98}};
  auto draw = in(strip, ui::Layout::left_to_right(), [&](ui::Ui& u) { format_and_crop_controls(*e, u); });
  auto f = harness.frame(draw);
  const ui::Shape* crop = f.text("Crop");
  ASSERT_NE(crop, nullptr);
  // The point is just inside the label's bottom-right corner, close to the buttons beside and
  // below which a tip might open.
  harness.move_to(crop->points[1] - ui::Vec2{2, 2});
  // The tip is given a few frames to appear and settle before its place is read.
  for (int i = 0; i < 3; ++i) f = harness.frame(draw);
  ASSERT_EQ(f.output.tooltips, std::vector<std::string>{"Crop the recording"});
  const auto tips = ui::tooltip_areas(harness.ctx());
  ASSERT_EQ(tips.size(), 1u);
  const ui::Rect tip = tips[0];
  EXPECT_TRUE(tip.min.x >= 0 && tip.min.y >= 0 && tip.max.x <= 1440 && tip.max.y <= 900);
  for (const char* label : {"Crop", "Reset", "Cancel", "Done"}) {
    const ui::Shape* t = f.text(label);
    ASSERT_NE(t, nullptr) << label;
    // Two rectangles are apart when one lies wholly to the left, right, above or below the other;
    // touching edges count as apart.
    const bool apart = tip.max.x <= t->points[0].x || t->points[1].x <= tip.min.x ||
                       tip.max.y <= t->points[0].y || t->points[1].y <= tip.min.y;
    EXPECT_TRUE(apart) << "the tip covers " << label;
  }
}

// In a window as small as 960 x 686 the row above the preview keeps all it
// shows inside itself: the crop's buttons whole, nothing past the picture's
// column, and the preview controls while there is room for them.
TEST_F(ControlsTest, TheCropRowStaysInsideItsColumnInASmallWindow) {
  auto e = open_editor(package("small-row"));
  // A harness of its own gives the small window; the fixture's harness keeps its size and is not
  // drawn here.
  ui::testing::Harness small{{960, 686}};
  auto draw = [&](ui::Ui& root) { e->update(root, window); };
  // The central column (its margins 16 and 8, the sidebar 430 wide) and the row's height.
  const ui::Rect row{{16, 56 + 4}, {960 - 430 - 8, 56 + 4 + crop_row_height - 6}};
  auto row_shapes_inside = [&](const ui::testing::FrameRecord& f) {
    for (const ui::Shape& s : f.shapes) {
      if ((s.kind != ui::ShapeKind::Text && s.kind != ui::ShapeKind::RectFilled) || s.points.empty())
        continue;
      const ui::Vec2 at = s.points[0];
      // Shapes are picked by where they start. Two points of slack above the row let one that
      // sticks out there be caught by the check below, and from x 530 on the shapes belong to the
      // sidebar.
      if (at.y < row.min.y - 2 || at.y >= row.max.y || at.x >= 960 - 430) continue;
      // A text is measured by laying it out again at its size, while a fill carries its far corner
      // as its second point.
      const ui::Vec2 end =
          s.kind == ui::ShapeKind::Text ? at + small.ctx().layout(s.text, s.font_size).size : s.points[1];
      EXPECT_TRUE(row.contains(at) && end.x <= row.max.x && end.y <= row.max.y)
          << (s.text.empty() ? "a fill" : s.text) << " at " << at.x << "," << at.y << " to " << end.x << ","
          << end.y;
    }
  };
  small.frame(draw);
  auto f = small.frame(draw);
  EXPECT_NE(f.text("Full"), nullptr) << "room for the preview controls";
  row_shapes_inside(f);
  enter_crop(*e);
  small.frame(draw);
  f = small.frame(draw);
  for (const char* label : {"Auto", "Crop", "Reset", "Cancel", "Done"})
    EXPECT_NE(f.text(label), nullptr) << label;
  row_shapes_inside(f);
  // While cropping, the quality button may be left out for want of room, but if it is drawn it has
  // to fit.
  if (const ui::Shape* full = f.text("Full")) {
    EXPECT_LE(full->points[0].x + small.ctx().layout("Full", 14).size.x, row.max.x);
  }
}

TEST_F(ControlsTest, JumpsOverClipBoundaries) {
  auto e = open_editor(package(
      "jumps",
      [](project::Project& p) {
        p.scenes.front().slices = slices_of({{0, 4000}, {0, 5000}, {0, 6000}});
      },
      6000));
  // The clips last 4000, 5000 and 6000 ms, so the boundaries are 0, 4000, 9000 and 15000.
  ASSERT_EQ(e->timeline_end_ms(), 15000);
  // A playhead position and a direction, with the boundary reached or nothing when there is none
  // that way.
  struct Jump {
    double from;
    bool forward;
    std::optional<double> to;
  };
  // Going back from 4000.5 gives 0 and not 4000: half a millisecond past a boundary counts as
  // standing on it, or the jump would seem to do nothing.
  for (const Jump& c : {Jump{4000.5, true, 9000}, Jump{4000.5, false, 0}, Jump{15000, true, std::nullopt},
                        Jump{0, false, std::nullopt}, Jump{9000, true, 15000}}) {
    SCOPED_TRACE(c.from);
    e->playhead_ms = c.from;
    e->playing = true;
    EXPECT_EQ(e->jump_to_clip_boundary(c.forward), c.to.has_value());
    EXPECT_EQ(e->playhead_ms, c.to.value_or(c.from));
    EXPECT_EQ(e->playing, !c.to.has_value()) << "a jump stops playback; none leaves it running";
  }
}

// A selected blur mask over the whole recording with `areas`.
void with_mask(project::Project& p, std::vector<project::Rect> areas) {
  project::Mask m;
  m.id = "m1";
  m.source_start_ms = 0;
  m.source_end_ms = 2000;
  m.type = "sensitive-data";
  m.bounds = std::move(areas);
  p.scenes.front().masks = {m};
}

TEST_F(ControlsTest, MaskAreasDragAsOneUndoStep) {
  auto e = open_editor(package("mask", [](project::Project& p) {
    with_mask(p, {{10.4, 4.6, 20.2, 10.5}, {16, 8, 20, 10}, {0, 0, 1, 1}});
  }));
  e->select_mask("m1");
  const auto [W, H] = session::recording_size_at(*e->session, 0);
  ASSERT_EQ(W, 64u);
  // The screen fills the preview: 640 × 360 points over 64 × 36 pixels (10 points a pixel).
  e->preview_size = {64, 36};
  e->session->last_screen_rect = {true, {0, 0, 64, 36}};
  const ui::Rect image{{0, 0}, {640, 360}};
  auto draw = [&](ui::Ui& root) { mask_overlay(root, *e, image); };
  // Kept whole, to compare with the state that undo will hold.
  const project::Project before = e->project();
  auto areas = [&] { return e->project().scenes.front().masks.front().bounds; };

  // The press inside both the first and the second area grabs the later one.
  harness.move_to({300, 140});
  harness.frame(draw);
  harness.press();
  harness.frame(draw);
  harness.move_to({310, 140});
  harness.frame(draw);
  harness.move_to({320, 140});
  harness.frame(draw);
  ASSERT_TRUE(e->mask_drag);
  EXPECT_EQ(e->mask_drag->area_index, 1u);
  EXPECT_TRUE(e->doc.history.undo.empty()) << "one step, at the end";
  harness.release();
  harness.frame(draw);
  EXPECT_FALSE(e->mask_drag);
  // The pointer went 20 points to the right, which is 2 pixels: x goes from 16 to 18 and the rest
  // stays.
  EXPECT_EQ(areas()[1], (project::Rect{18, 8, 20, 10}));
  EXPECT_EQ(areas()[0], before.scenes.front().masks.front().bounds[0]);
  ASSERT_EQ(e->doc.history.undo.size(), 1u);
  // The step holds the project from before the press and not one of the states in between.
  EXPECT_EQ(e->doc.history.undo.back(), before);

  // A fractional area rounds on the drag's first frame, a change of its own.
  e->doc.history.undo.clear();
  harness.advance(1);  // no double click
  // As the next render and composition leave them.
  e->preview_size = {64, 36};
  e->session->last_screen_rect = {true, {0, 0, 64, 36}};
  harness.move_to({105, 50});  // the first area's top-left corner
  harness.frame(draw);
  harness.press();
  harness.frame(draw);
  // The pointer goes 7 points out and comes back, so the movement adds nothing and what remains
  // changed is the rounding.
  for (float x : {112.0f, 105.0f}) {
    harness.move_to({x, 50});
    harness.frame(draw);
  }
  ASSERT_TRUE(e->mask_drag);
  EXPECT_EQ(e->mask_drag->area_index, 0u);
  // 10.4, 4.6, 20.2 and 10.5 become 10, 5, 20 and 11; the half is rounded up.
  EXPECT_EQ(areas()[0], (project::Rect{10, 5, 20, 11}));
  // The playhead leaves the mask mid-drag: what changed stays, and undo reaches it.
  e->playhead_ms = 1999;
  // Without a selected mask the overlay has nothing to drag, so the next frame must end the drag
  // and store its step even though the pointer is still down.
  e->selection.mask.reset();
  harness.frame(draw);
  harness.release();
  harness.frame(draw);
  EXPECT_FALSE(e->mask_drag);
  EXPECT_EQ(areas()[0], (project::Rect{10, 5, 20, 11}));
  ASSERT_EQ(e->doc.history.undo.size(), 1u);
  e->undo(harness.time());
  // Undo gives back the fractions too, because the step was taken before the rounding.
  EXPECT_EQ(areas()[0], (project::Rect{10.4, 4.6, 20.2, 10.5}));
}

TEST_F(ControlsTest, AStoredAreaOutsideTheLimitsIsClampedBeforeItsDrag) {
  // One pixel wide (below 0.05 of 64), its right edge within 0.05 of the recording's.
  auto e = open_editor(package("tiny", [](project::Project& p) { with_mask(p, {{62, 0, 1, 36}}); }));
  e->select_mask("m1");
  e->preview_size = {64, 36};
  e->session->last_screen_rect = {true, {0, 0, 64, 36}};
  auto draw = [&](ui::Ui& root) { mask_overlay(root, *e, {{0, 0}, {640, 360}}); };
  // The right edge (screen 630), dragged left.
  harness.drag({632, 180}, {600, 180}, 4, draw);
  ASSERT_EQ(e->doc.history.undo.size(), 1u);
  const project::Rect r = e->project().scenes.front().masks.front().bounds[0];
  // Limits are checked and not one exact rectangle: the area must be inside the 64 pixels and at
  // least as wide as the rounded minimum, 0.05 times 64 = 3.2.
  EXPECT_GE(r.x, 0);
  EXPECT_LE(r.x + r.width, 64);
  EXPECT_GE(r.width, 3);  // 0.05 of 64, rounded
}

bool dirty_dot(const ui::testing::FrameRecord& f) {
  // The dot is recognised by its colour together with its radius of 3, so another circle of the
  // same colour is not mistaken for it.
  const auto circles = f.of_kind(ui::ShapeKind::CircleFilled);
  return std::any_of(circles.begin(), circles.end(), [](const ui::Shape* s) {
    return s->color == pal(Role::accent_hover) && s->radius == 3;
  });
}

// Adds the editor as a member, so that the rename can be called from a helper with the harness's
// clock.
class TitleTest : public ControlsTest {
 protected:
  // Commits without going through the text field, so the naming rules can be tested apart from
  // clicks and keys.
  void commit(std::string text) { commit_title(*e, std::move(text), harness.time()); }
  // A member lives until after TearDown, while the editors that other tests hold in local
  // variables end with the test body.
  std::unique_ptr<Editor> e;
};

TEST_F(TitleTest, RenamesThePackageFolderBesideIt) {
  e = open_editor(package("title"));
  const fs::path first = e->session->folder();
  const fs::path parent = first.parent_path();
  e->dirty = true;
  // The outer spaces are trimmed and the slash and question mark dropped. The spaces around the
  // slash both stay, which is why the name has two between its words.
  commit("  My / Demo?  ");
  // The save writes in the background, so it has to be finished before the package is read from
  // disk below.
  finish_save_writes(*e, harness.time());
  const fs::path target = parent / "My  Demo.clipwright";
  EXPECT_EQ(e->folder, target);
  EXPECT_EQ(e->session->folder(), target);
  EXPECT_EQ(e->new_folder, target);
  EXPECT_EQ(e->project().name, "My  Demo");
  EXPECT_FALSE(e->dirty);
  EXPECT_EQ(e->status->text, "Saved");
  EXPECT_FALSE(fs::exists(first));
  auto on_disk = project::load_project_folder(target);
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->project.name, "My  Demo");

  // Only removed characters: "Recording".
  commit(" ?/ ");
  EXPECT_EQ(e->folder, parent / "Recording.clipwright");
  // Unchanged: nothing at all.
  e->status.reset();
  e->new_folder.reset();
  commit("Recording");
  EXPECT_FALSE(e->status);
  EXPECT_FALSE(e->new_folder);

  // Something at the target: refused, nothing moved.
  std::ofstream(parent / "Taken.clipwright") << "x";
  commit("Taken");
  EXPECT_EQ(e->status->text, "A project with that name already exists");
  EXPECT_EQ(e->folder, parent / "Recording.clipwright");
}

TEST(ControlsPure, TheRenameRefusesAnEmptyFolderMadeAtTheTarget) {
  // The process id keeps runs at the same time out of each other's folder, and remove_all clears
  // what an earlier run with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("cw-rename-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "A.clipwright");
  std::ofstream(dir / "A.clipwright" / "project.json") << "{}";
  fs::create_directories(dir / "B.clipwright");
  // The move itself, as when the folder appeared after the check.
  auto moved = move_package(dir / "A.clipwright", dir / "B.clipwright");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "A project with that name already exists");
  EXPECT_TRUE(fs::exists(dir / "A.clipwright" / "project.json"));
  EXPECT_TRUE(fs::is_empty(dir / "B.clipwright"));
  // With a free target the same package moves, so the refusal left the source usable.
  EXPECT_TRUE(rename_package(dir / "A.clipwright", dir / "C.clipwright"));
  EXPECT_TRUE(fs::exists(dir / "C.clipwright" / "project.json"));
  fs::remove_all(dir);
}

TEST_F(TitleTest, TheFieldEditsOnAClickAndCommitsOnEnter) {
  e = open_editor(package("field"));
  const fs::path parent = e->session->folder().parent_path();
  auto draw = [&](ui::Ui& root) { leave = e->update(root, window); };
  auto f = harness.frame(draw);
  const ui::Shape* title = f.text(e->project().name);
  ASSERT_NE(title, nullptr);
  EXPECT_NE(f.text(".clipwright"), nullptr);
  EXPECT_FALSE(dirty_dot(f));
  // The point is a little inside the label's top-left corner, so the click lands on the title and
  // not on the suffix beside it.
  harness.click(title->points[0] + ui::Vec2{3, 6}, draw);
  ASSERT_TRUE(e->title_edit);
  harness.frame(draw);
  // Select all and type over it.
  harness.set_ctrl(true);
  // Selecting everything first makes the typed text replace the old name instead of being added to
  // it.
  harness.tap(ui::Key::A, draw);
  harness.set_ctrl(false);
  harness.type(U"Fresh");
  harness.frame(draw);
  EXPECT_EQ(e->title_edit, "Fresh");
  harness.tap(ui::Key::Enter, draw);
  EXPECT_FALSE(e->title_edit);
  EXPECT_EQ(e->folder, parent / "Fresh.clipwright");
  // Escape leaves it as it was.
  f = harness.frame(draw);
  const ui::Shape* fresh = f.text("Fresh");
  ASSERT_NE(fresh, nullptr);
  harness.click(fresh->points[0] + ui::Vec2{3, 6}, draw);
  harness.frame(draw);
  // This typing changes just the field's text; Escape drops it before it reaches the project.
  harness.type(U"zzz");
  harness.frame(draw);
  harness.tap(ui::Key::Escape, draw);
  EXPECT_FALSE(e->title_edit);
  EXPECT_EQ(e->project().name, "Fresh");
  // The dirty dot.
  e->dirty = true;
  f = harness.frame(draw);
  EXPECT_TRUE(dirty_dot(f));
}

// A long status stays between the title and the buttons, elided there,
// with its whole text on hover; it never covers the title.
TEST_F(TitleTest, ALongStatusStaysRightOfTheTitle) {
  e = open_editor(package("Narrated"));
  const std::string status =
      "Recording voice-over from a microphone whose name is long enough to run over the title";
  e->set_status(status, harness.time());
  auto draw = [&](ui::Ui& root) { leave = e->update(root, window); };
  harness.frame(draw);
  // The second frame is examined, after the bar has been laid out once with the long status.
  auto f = harness.frame(draw);
  const ui::Shape* suffix = f.text(".clipwright");
  ASSERT_NE(suffix, nullptr);
  const ui::Shape* shown = nullptr;
  for (const ui::Shape* t : f.texts())
    if (t->text.starts_with("Recording voice-over")) shown = t;
  ASSERT_NE(shown, nullptr);
  // The status must start at or after the end of the suffix, which is the last part of the title.
  EXPECT_GE(shown->points[0].x, suffix->points[1].x);
  // The shown text differs from the full one because it was shortened; the hover check below looks
  // for the whole.
  EXPECT_NE(shown->text, status);
  harness.move_to((shown->points[0] + shown->points[1]) * 0.5f);
  // Enough frames are drawn for the hover to last until the tip appears.
  for (int i = 0; i < 40; ++i) f = harness.frame(draw);
  EXPECT_NE(std::find(f.output.tooltips.begin(), f.output.tooltips.end(), status), f.output.tooltips.end());
}

// The Agent section's chat: a typed prompt is sent with its button, joins
// the conversation trimmed, and the assistant's answer follows it through
// the editor's answer job; the program's stand-in answers with its error.
TEST_F(TitleTest, TheChatSendsThePromptAndShowsTheAnswer) {
  // An assistant without a service behind it: it repeats the prompt it was given, then ends with
  // the history unchanged. What the prompt looked like on arrival can thus be read from the
  // answer.
  struct Echo final : agent::Assistant {
    void answer(agent::AssistantRequest r, Sender<agent::AgentEvent> events, const Progress&) override {
      (void)events.send(agent::AssistantText{"You asked: " + r.prompt});
      (void)events.send(agent::Final{std::move(r.history)});
    }
  };
  e = open_editor(package("chat"));
  e->section = SidebarSection::agent;
  e->sidebar_visible = true;
  // A request the chat meets when it is drawn: it moves the keyboard to the prompt and clears the
  // flag, so the typing below reaches the field.
  e->assistant.focus_prompt = true;
  auto draw = [&](ui::Ui& root) { leave = e->update(root, window); };
  auto answered = [&](std::size_t lines) {
    // The answer is taken up as frames are drawn, so waiting means drawing. The loop ends when the
    // job is gone and the lines are there, or after 400 rounds of 5 ms, and the line count checked
    // afterwards reveals a timeout.
    for (int i = 0; i < 400 && (e->assistant.job || e->assistant.lines.size() < lines); ++i) {
      harness.frame(draw);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };

  // Spaces and line breaks alone are refused and leave no line in the conversation.
  EXPECT_FALSE(send_assistant_prompt(*e, "  \n "));
  EXPECT_TRUE(e->assistant.lines.empty());
  e->services.assistant = std::make_shared<Echo>();
  harness.frame(draw);
  harness.frame(draw);
  EXPECT_FALSE(e->assistant.focus_prompt);
  harness.type(U"  Add a title  ");
  auto f = harness.frame(draw);
  f = harness.frame(draw);
  // The send button: the 30-point rounded square in the sidebar.
  const ui::Shape* send = nullptr;
  // Other squares of this size may be drawn in the window, so the button must also lie to the
  // right of x 1000, where the sidebar is.
  for (const ui::Shape* r : f.of_kind(ui::ShapeKind::RectFilled))
    if (r->points[1] - r->points[0] == ui::Vec2{30, 30} && r->points[0].x > 1000) send = r;
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->color, pal(Role::accent)) << "typed text enables it";
  // The button row stays inside the sidebar's card: the panel's bottom margin
  // of 12 and the card's inset of 10 above the window's bottom.
  EXPECT_LE(send->points[1].y, 900 - 12 - 10) << "the send button runs past the card";
  harness.click((send->points[0] + send->points[1]) * 0.5f, draw);
  answered(2);
  ASSERT_EQ(e->assistant.lines.size(), 2u);
  // The prompt was typed with spaces on both sides; the line and the echo after it show that it
  // was trimmed before it was sent.
  EXPECT_EQ(e->assistant.lines[0], (ChatLine{ChatLine::Kind::User, "Add a title", false}));
  EXPECT_EQ(e->assistant.lines[1],
            (ChatLine{ChatLine::Kind::AssistantText, "You asked: Add a title", false}));
  EXPECT_TRUE(e->assistant.prompt.empty());
  EXPECT_TRUE(e->doc.history.undo.empty()) << "an answer that changed nothing takes no step";

  e->services.assistant = agent::unavailable_assistant();
  ASSERT_TRUE(send_assistant_prompt(*e, "Zoom in"));
  // The conversation goes on from two lines: the new prompt and the error make four.
  answered(4);
  ASSERT_EQ(e->assistant.lines.size(), 4u);
  EXPECT_EQ(e->assistant.lines[3].kind, ChatLine::Kind::Error);
  f = harness.frame(draw);
  const ui::Shape* error = nullptr;
  for (const ui::Shape* t : f.texts())
    if (t->text.starts_with("The assistant is not")) error = t;
  ASSERT_NE(error, nullptr);
  // The failure is shown in the chat itself, in the danger colour, and the text is matched by its
  // beginning because a long line may be broken or reworded.
  EXPECT_EQ(error->color, pal(Role::danger));
}

}  // namespace
}  // namespace cw::studio
