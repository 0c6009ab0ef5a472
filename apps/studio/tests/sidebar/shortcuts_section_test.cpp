// The keyboard shortcuts section over editors on packages whose recordings
// hold key presses made at test time: the summary counts the session's
// labels, each control writes its captions field in one undo step, and a
// recording without key presses greys the controls out.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "look_fixture.hpp"
#include "sidebar/shortcuts_section.hpp"
#include "sidebar/sidebar_body.hpp"

namespace cw::studio {
namespace {

using testing::LookTest;

// Key-down events of the input recorder, 300 ms apart from 0.5 s into the
// recording; `command` holds ⌘ on each.
std::string key_events(std::string_view letters, bool command) {
  std::string out = "[";
  double t = 600;  // the session starts at process time 100
  for (char c : letters) {
    if (out.size() > 1) out += ",";
    out += fmt::format(
        R"({{"activeModifiers": [{}], "processTimeMs": {}, "type": "keyDown", "unixTimeMs": {}, "character": "{}"}})",
        command ? R"("command")" : "", t, 1'800'000'000'000 + t, c);
    t += 300;
  }
  return out + "]";
}

class ShortcutsSectionTest : public LookTest {
 protected:
  void open_keys(std::optional<std::string> keystrokes) {
    session::testing::RecordingPlan plan;
    plan.keystrokes = std::move(keystrokes);
    e = open_editor(SessionTest::package("keys", session::testing::red_then_blue(1, 1), 2000, {}, plan));
    ASSERT_TRUE(e);
    section = [this](ui::Ui& u) { sidebar_body(*e, SidebarSection::shortcuts, u); };
  }
};

TEST_F(ShortcutsSectionTest, SummaryCountsTheSessionsLabels) {
  struct Case {
    std::optional<std::string> keys;
    std::string_view summary;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "No keyboard shortcuts during recording"},
      {key_events("ab", false), "No shortcuts to show: turn on single keys to show plain key presses."},
      {key_events("c", true), "1 shortcut in this recording."},
      {key_events("cv", true), "2 shortcuts in this recording."},
  };
  for (const Case& c : cases) {
    open_keys(c.keys);
    EXPECT_TRUE(shows(draw(), c.summary)) << c.summary;
  }
  EXPECT_EQ(shortcuts_summary(12), "12 shortcuts in this recording.");

  // Single letters only: turning single keys on counts them from the next frame.
  open_keys(key_events("abc", false));
  click_toggle("Show single key shortcuts");
  EXPECT_TRUE(config().captions.show_shortcuts_with_single_letters);
  EXPECT_TRUE(draw().text("3 shortcuts in this recording."));
}

TEST_F(ShortcutsSectionTest, EachControlIsOneStepAndNoKeysGreysThemOut) {
  open_keys(key_events("c", true));
  e->project().config.captions.shortcuts_size_ratio = 0.18;
  FrameRecord f = draw();
  for (const char* t : {"Keyboard Shortcuts", "Show shortcuts", "Show pressed shortcut labels in the video.",
                        "Shortcut labels size", "Show single key shortcuts"})
    EXPECT_TRUE(f.text(t)) << t;

  click_toggle("Show shortcuts");
  EXPECT_TRUE(config().captions.enable_shortcuts);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  click_reset_below("Shortcut labels size");
  EXPECT_DOUBLE_EQ(config().captions.shortcuts_size_ratio, 0.1);
  EXPECT_EQ(e->doc.history.undo.size(), 2u);
  EXPECT_DOUBLE_EQ(e->doc.history.undo.back().config.captions.shortcuts_size_ratio, 0.18);
  const Rail rail = rail_below(draw(), "Shortcut labels size");
  harness.drag(rail.at(0.3), rail.at(0.9), 6, body);
  EXPECT_GT(config().captions.shortcuts_size_ratio, 0.15);
  EXPECT_EQ(e->doc.history.undo.size(), 3u) << "one drag, one step";

  // Without key presses nothing reacts.
  open_keys(std::nullopt);
  e->project().config.captions.shortcuts_size_ratio = 0.18;
  const project::Config before = config();
  click_toggle("Show shortcuts");
  click_toggle("Show single key shortcuts");
  click_reset_below("Shortcut labels size");
  // The same place as above: the summary is one line in both.
  harness.drag(rail.at(0.2), rail.at(0.9), 6, body);
  EXPECT_EQ(config(), before);
  EXPECT_TRUE(e->doc.history.undo.empty());
}

}  // namespace
}  // namespace cw::studio
