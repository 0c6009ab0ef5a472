// The editor's keyboard shortcuts through whole editor frames: the gate,
// the recording's two keys, the matching rule and the clamps.
#include <gtest/gtest.h>

#include <initializer_list>

#include "cw/ui/focus.hpp"
#include "editor_fixture.hpp"
#include "editor_screen/shortcuts.hpp"
#include "editor_screen/timeline_host.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {
namespace {

using testing::EditorTest;
using testing::slices_of;
using ui::Key;
namespace fs = std::filesystem;

// The modifiers held during one `press`. It stays an aggregate so the tables can write `{.ctrl =
// true, .shift = true}`, and designated initializers must follow the order of declaration here.
struct Mods {
  bool ctrl = false, shift = false, alt = false;
};

// Each test opens one editor on a small two-clip project. The tests that run a table keep that
// editor for every row and call `reset` between rows, so state that one row changes has to be put
// back there or set by the next row itself.
class ShortcutsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // Two clips of 1000 ms each, end to end, give the 2000 ms timeline that the checks for End and
    // for Right at the end count on. One split takes the clip count from 2 to 3.
    folder = package("keys", [](project::Project& p) {
      p.scenes.front().slices = slices_of({{0, 1000}, {1000, 2000}});
    });
    editor = open_editor(folder);
    // A fatal failure in SetUp keeps the test body from running, so the tests use `editor` without
    // checking it again.
    ASSERT_TRUE(editor);
    base = editor->project();
    frame(*editor);
  }

  // Puts the project and the listed editor state back to a known start, then lets `set` change
  // what the case needs. `set` must come last or the defaults would overwrite it. State not
  // listed, such as the timeline's `px_per_second`, is not put back here, so a row that depends on
  // it sets it itself.
  Editor& reset(const std::function<void(Editor&)>& set = {}) {
    Editor& e = *editor;
    e.project() = base;
    e.after_edit(0);
    // Cleared after the project is assigned and `after_edit` has run, so a check on the size of
    // the undo list counts only what the case itself put there.
    e.doc.history.undo.clear();
    e.doc.history.redo.clear();
    e.selection = {};
    e.status.reset();
    e.playhead_ms = 0;
    e.playing = false;
    e.export_dialog.settings_open = false;
    e.export_dialog.result.reset();
    e.title_edit.reset();
    e.voice_recording = false;
    e.voice_bar_open = false;
    e.crop_dialog.reset();
    e.section = SidebarSection::agent;
    // Rows with nothing to prepare pass `{}`, an empty function, and calling one would throw.
    if (set) set(e);
    // The editor draws the prepared state before a key goes down, so a field or dialog that `set`
    // opened has already been through a frame.
    frame(e);
    frame(e);
    return e;
  }

  // The keys go down together in one frame, the modifiers a frame before
  // them as a person's; then the keys go up, then the modifiers.
  void press(Editor& e, std::initializer_list<Key> keys, Mods mods = {}) {
    // A press without modifiers takes two frames, down and up. With a modifier it takes four,
    // because the modifiers get a frame of their own before and after the keys.
    const bool any = mods.ctrl || mods.shift || mods.alt;
    auto next = [&] {
      harness.advance(ui::testing::Harness::kFrameSeconds);
      frame(e);
    };
    harness.set_ctrl(mods.ctrl);
    harness.set_shift(mods.shift);
    harness.set_alt(mods.alt);
    if (any) next();
    for (Key k : keys) harness.key(k, true);
    next();
    for (Key k : keys) harness.key(k, false);
    next();
    harness.set_ctrl(false);
    harness.set_shift(false);
    harness.set_alt(false);
    if (any) next();
  }

  static std::size_t slices(Editor& e) { return e.project().scenes.front().slices.size(); }

  fs::path folder;
  std::unique_ptr<Editor> editor;
  // The project as opened, held by value so that edits in the editor do not reach it. `reset`
  // copies it back, and it also serves as a ready-made undo entry.
  project::Project base;
};

TEST_F(ShortcutsTest, NothingFiresBehindATextFieldOrTheExportWindow) {
  struct Case {
    const char* what;
    std::function<void(Editor&)> set;
  } cases[] = {
      {"a focused text field", [](Editor& e) { e.title_edit = "Name"; }},
      {"the export dialog open", [](Editor& e) { e.export_dialog.settings_open = true; }},
      {"an export's result waiting", [](Editor& e) { e.export_dialog.result = fs::path("/tmp/out.mp4"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor& e = reset(c.set);
    // A playhead at 500 lies inside the first clip, where S would otherwise split it, and the
    // entry in the undo list gives Ctrl+Z something to take. Without them the checks below would
    // pass even if the keys got through.
    e.playhead_ms = 500;
    e.doc.history.undo = {base};
    for (Key k : {Key::Space, Key::S, Key::T, Key::Delete, Key::Left, Key::Right}) press(e, {k});
    press(e, {Key::Z}, {.ctrl = true});
    EXPECT_FALSE(e.playing);
    EXPECT_EQ(slices(e), 2u);
    EXPECT_TRUE(e.project().scenes.front().tracks().empty());
    EXPECT_EQ(e.playhead_ms, 500);
    // Still exactly one entry: Ctrl+Z did not take it and no key added an edit.
    EXPECT_EQ(e.doc.history.undo.size(), 1u);
  }
}

// Each row prepares the editor, presses its keys in one go and checks the result. The clamp rows
// start close to a limit so that one press must land on it exactly: zoom 350 goes to 400 and 6
// goes to 5. Left from 500 ms goes to about 483.33, one frame of 1000/60 ms.
TEST_F(ShortcutsTest, KeysActByTheTable) {
  struct Case {
    const char* what;
    std::function<void(Editor&)> set;
    // The array behind an initializer_list lives here as long as `cases`, because the rows are
    // initialised in place. A copy of a row that outlives the table would point at keys that are
    // gone.
    std::initializer_list<Key> keys;
    Mods mods;
    std::function<void(Editor&)> check;
  } cases[] = {
      {"while a take records, S, Ctrl+Z and the arrows do nothing",
       [](Editor& e) {
         e.voice_recording = true;
         e.playhead_ms = 500;
         e.doc.history.undo = {e.project()};
       },
       {Key::S, Key::Left, Key::Z},
       {.ctrl = true},
       [](Editor& e) {
         EXPECT_EQ(slices(e), 2u);
         EXPECT_EQ(e.playhead_ms, 500);
         EXPECT_EQ(e.doc.history.undo.size(), 1u);
       }},
      {"Esc closes the voice-over bar and nothing else",
       [](Editor& e) {
         // Both a bar and a selection are there for Esc to act on. The one press must be used up
         // by the bar, so the zoom stays selected; the next row shows Esc reaching the selection
         // when no bar is open.
         e.voice_bar_open = true;
         e.selection.zoom = "z";
       },
       {Key::Escape},
       {},
       [](Editor& e) {
         EXPECT_FALSE(e.voice_bar_open);
         EXPECT_EQ(e.selection.zoom, "z");
       }},
      {"Esc drops the selection",
       [](Editor& e) {
         e.selection.zoom = "z";
         e.selection.clip = 1;
       },
       {Key::Escape},
       {},
       [](Editor& e) { EXPECT_EQ(e.selection, Selection{}); }},
      {"Esc while the crop frame is open keeps the selection",
       [](Editor& e) {
         e.selection.clip = 1;
         e.crop_dialog.emplace();
       },
       {Key::Escape},
       {},
       [](Editor& e) { EXPECT_EQ(e.selection.clip, 1u); }},
      {"Shift+Left at 500 stops at 0",
       [](Editor& e) { e.playhead_ms = 500; },
       {Key::Left},
       {.shift = true},
       [](Editor& e) { EXPECT_EQ(e.playhead_ms, 0); }},
      {"Right at the end stays",
       [](Editor& e) { e.playhead_ms = 2000; },
       {Key::Right},
       {},
       [](Editor& e) { EXPECT_EQ(e.playhead_ms, 2000); }},
      {"Left moves one frame at 60 per second",
       [](Editor& e) { e.playhead_ms = 500; },
       {Key::Left},
       {},
       [](Editor& e) { EXPECT_DOUBLE_EQ(e.playhead_ms, 500 - 1000.0 / 60); }},
      {"Ctrl+= stops at 400",
       [](Editor& e) { timeline_state(e).px_per_second = 350; },
       {Key::Equal},
       {.ctrl = true},
       [](Editor& e) { EXPECT_EQ(timeline_state(e).px_per_second, 400); }},
      {"Ctrl+- stops at 5",
       [](Editor& e) { timeline_state(e).px_per_second = 6; },
       {Key::Minus},
       {.ctrl = true},
       [](Editor& e) { EXPECT_EQ(timeline_state(e).px_per_second, 5); }},
      {"Ctrl+Shift+Z with nothing to redo does not undo",
       [](Editor& e) { e.doc.history.undo = {e.project()}; },
       {Key::Z},
       {.ctrl = true, .shift = true},
       [](Editor& e) { EXPECT_EQ(e.doc.history.undo.size(), 1u); }},
      {"S splits at the playhead",
       [](Editor& e) { e.playhead_ms = 500; },
       {Key::S},
       {},
       [](Editor& e) { EXPECT_EQ(slices(e), 3u); }},
      {"T and M together add only a mask",
       [](Editor& e) { e.playhead_ms = 500; },
       {Key::T, Key::M},
       {},
       [](Editor& e) {
         // When both keys arrive in the same frame M wins, and the empty track list shows that T
         // was not acted on as well.
         EXPECT_EQ(e.project().scenes.front().masks.size(), 1u);
         EXPECT_TRUE(e.project().scenes.front().tracks().empty());
       }},
      {"Alt+Down with nothing selected does nothing",
       {},
       {Key::Down},
       {.alt = true},
       [](Editor& e) { EXPECT_TRUE(e.doc.history.undo.empty()); }},
      {"Alt+Down moves the selected music clip",
       [](Editor& e) {
         e.project().config.audio.background_audio_file_name = "music.m4a";
         project::MusicClip a, b;
         a.id = "m1";
         a.duration_ms = 1000;
         b.id = "m2";
         b.output_start_ms = 1000;
         b.duration_ms = 1000;
         // A failed ASSERT inside a lambda leaves only the lambda, so the row would still go on to
         // its key press and its check.
         ASSERT_TRUE(e.project().scenes.front().set_music_clips(std::vector{a, b}));
         e.after_edit(0);
         // `reset` emptied the history before this setup ran, so it is emptied again here. The
         // single entry the check expects is then the move itself.
         e.doc.history.undo.clear();
         e.selection.music_clip = "m1";
       },
       {Key::Down},
       {.alt = true},
       [](Editor& e) {
         // Stops the check before an empty `status` is dereferenced; the following rows still run.
         ASSERT_TRUE(e.status);
         EXPECT_EQ(e.status->text, "Moved to layer 2");
         EXPECT_EQ(e.doc.history.undo.size(), 1u);
       }},
      {"Shift+Space plays", {}, {Key::Space}, {.shift = true}, [](Editor& e) { EXPECT_TRUE(e.playing); }},
      {"Ctrl+Space does not", {}, {Key::Space}, {.ctrl = true}, [](Editor& e) { EXPECT_FALSE(e.playing); }},
      {"Ctrl+1 opens the assistant, Ctrl+8 the audio",
       [](Editor& e) {
         // Starts on another section with the sidebar hidden, so that both the switch and the
         // showing of the sidebar are visible to the check.
         e.section = SidebarSection::general;
         e.sidebar_visible = false;
       },
       {Key::Num1, Key::Num8},
       {.ctrl = true},
       [](Editor& e) {
         // Both digits go down in the same frame, and the audio section is the one left open.
         EXPECT_EQ(e.section, SidebarSection::audio);
         EXPECT_TRUE(e.sidebar_visible);
       }},
      {"Ctrl+6 does nothing",
       [](Editor& e) { e.section = SidebarSection::general; },
       {Key::Num6},
       {.ctrl = true},
       [](Editor& e) { EXPECT_EQ(e.section, SidebarSection::general); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor& e = reset(c.set);
    press(e, c.keys, c.mods);
    c.check(e);
  }
}

TEST_F(ShortcutsTest, CtrlLGivesTheAssistantsPromptTheKeys) {
  // The chat panel's side of the request: its prompt field asks for the
  // focus while the flag is set, and clears it (the prompt is the only
  // text field the chat shows).
  Editor& e = reset([](Editor& ed) {
    ed.section = SidebarSection::general;
    ed.sidebar_visible = false;
  });
  const auto focused = [&] { return harness.ctx().wants_keyboard(); };
  press(e, {Key::Num1}, {.ctrl = true});
  EXPECT_EQ(e.section, SidebarSection::agent);
  EXPECT_FALSE(focused()) << "Ctrl+1 only opens the section";

  // Leaves the assistant again, so Ctrl+L has to switch the section itself and not find it already
  // open.
  e.section = SidebarSection::general;
  press(e, {Key::L}, {.ctrl = true});
  EXPECT_EQ(e.section, SidebarSection::agent);
  EXPECT_TRUE(e.sidebar_visible);
  // The flag is a one-time request: it is already cleared by the end of the press, while the focus
  // it asked for remains.
  EXPECT_FALSE(e.assistant.focus_prompt);
  EXPECT_TRUE(focused());
  // The keys now reach the prompt, not the shortcuts: S types, it does not split.
  e.playhead_ms = 500;
  // The character is queued without drawing the editor, so the prompt receives it in the frames
  // that `press` runs, together with the S key. At 500 ms a shortcut S would have made three
  // clips.
  harness.type(U"s");
  press(e, {Key::S});
  EXPECT_EQ(e.assistant.prompt, "s");
  EXPECT_EQ(slices(e), 2u);
  EXPECT_TRUE(focused()) << "the focus stays after the request";
}

TEST_F(ShortcutsTest, APausedMixerFollowsThePlayhead) {
  // 1500 is neither end of the timeline, so Home and End each have to move the playhead.
  Editor& e = reset([](Editor& ed) { ed.playhead_ms = 1500; });
  ASSERT_TRUE(e.preview_audio);
  press(e, {Key::Home});
  EXPECT_EQ(e.playhead_ms, 0);
  press(e, {Key::End});
  EXPECT_EQ(e.playhead_ms, 2000);
  PreviewShared& shared = e.preview_audio->shared();
  // The position is shared with the audio side, so it is read under its mutex. Playback was never
  // started here, so the 2000 comes from the jump to the end.
  std::lock_guard lock(shared.mutex);
  EXPECT_EQ(shared.position_ms, 2000);
  EXPECT_FALSE(shared.last_callback);
}

// Space and the arrows are the shortcuts' alone: no hidden keyboard focus
// moves with the arrows, and Space presses no control beside playing.
TEST_F(ShortcutsTest, SpaceAndTheArrowsDriveNoControl) {
  Editor& e = reset();
  const ui::Rect widget = timeline_widget_rect({1440, 900});
  const auto draw = [&](ui::Ui& root) { leave = e.update(root, window); };
  // The ruler's zero lies 12 points inside the widget, so this clicks 100 points along it. At 100
  // points per second that would be 1000 ms.
  harness.click({widget.min.x + 12 + 100, widget.min.y + 10}, draw);
  const double clicked_at = e.playhead_ms;
  ASSERT_GT(clicked_at, 0);
  for (int i = 0; i < 6; ++i) harness.tap(Key::Up, draw);
  for (int i = 0; i < 3; ++i) harness.tap(Key::Left, draw);
  harness.tap(Key::Right, draw);
  const double before_play = e.playhead_ms;
  // Up changes nothing, and three steps left and one right leave two frames back: from 1000 ms to
  // about 966.67. The tolerance only covers floating-point rounding.
  EXPECT_NEAR(before_play, std::max(clicked_at - 2 * 1000.0 / 60, 0.0), 1e-6);
  harness.tap(Key::Space, draw);
  EXPECT_TRUE(e.playing);
  // Not an equality, because the playhead may already have advanced in the frames of the tap.
  EXPECT_GE(e.playhead_ms, before_play) << "Space plays from the playhead, it does not seek";
  harness.tap(Key::Space, draw);
  EXPECT_FALSE(e.playing);
  EXPECT_TRUE(e.doc.history.undo.empty()) << "no tool bar button was pressed";
  EXPECT_FALSE(e.export_dialog.settings_open);
}

TEST(ShortcutMatch, ShiftRowsTakeTheirPressFirst) {
  // Ctrl+Shift+Z is read before Ctrl+Z: the press is gone when Ctrl+Z looks.
  ui::testing::Harness h({400, 300});
  bool redo = false, undo = false;
  h.set_ctrl(true);
  h.set_shift(true);
  h.key(Key::Z, true);
  h.frame([&](ui::Ui& root) {
    // A match consumes the press, so the order of these two calls decides the outcome. The row
    // with Shift asks first; the second row leaves Shift at its default of false.
    redo = take_shortcut(root.ctx(), {Key::Z, true, true});
    undo = take_shortcut(root.ctx(), {Key::Z, true});
    EXPECT_FALSE(root.ctx().key_pressed(Key::Z));
  });
  EXPECT_TRUE(redo);
  EXPECT_FALSE(undo);
}

}  // namespace
}  // namespace cw::studio
