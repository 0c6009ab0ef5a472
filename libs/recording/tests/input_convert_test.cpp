// The hook callback's conversion of raw hook events into recorded events.
#include <gtest/gtest.h>

#include "cw/recording/capture/input_recorder.hpp"

namespace cw::recording {
namespace {

using Kind = platform::InputHookEvent::Kind;

platform::InputHookEvent key(Kind kind, std::uint32_t code, std::string name, std::string text = {}) {
  platform::InputHookEvent e;
  e.kind = kind;
  e.keycode = code;
  e.key_name = std::move(name);
  e.text = std::move(text);
  return e;
}
platform::InputHookEvent button(Kind kind, std::uint32_t b) {
  platform::InputHookEvent e;
  e.kind = kind;
  e.button = b;
  return e;
}
platform::InputHookEvent motion(int x, int y) {
  platform::InputHookEvent e;
  e.kind = Kind::Motion;
  e.root_x = x;
  e.root_y = y;
  return e;
}

std::optional<InputEvent> convert(HookState& state, const platform::InputHookEvent& e) {
  return convert_hook_event(state, e, 10, 20);
}

TEST(InputConvert, AutorepeatGivesOneFirstPressThenRepeatsThenOneRelease) {
  HookState state;
  state.capture_keystrokes = true;
  std::vector<std::pair<std::string, bool>> seen;
  for (auto e : {key(Kind::KeyDown, 38, "a", "a"), key(Kind::KeyDown, 38, "a", "a"),
                 key(Kind::KeyDown, 38, "a", "a"), key(Kind::KeyUp, 38, "a")}) {
    auto out = convert(state, e);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->x);
    EXPECT_FALSE(out->cursor_id);
    EXPECT_EQ(out->process_time_ms, 10);
    EXPECT_EQ(out->unix_time_ms, 20);
    seen.emplace_back(out->type, *out->is_a_repeat);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"keyDown", false}, {"keyDown", true}, {"keyDown", true}, {"keyUp", false}}));
  // Released: the next press is a first press again.
  EXPECT_FALSE(*convert(state, key(Kind::KeyDown, 38, "a", "a"))->is_a_repeat);
}

TEST(InputConvert, ModifiersFollowKeysAndLeftRightAreToldApart) {
  HookState state;
  state.capture_keystrokes = true;
  // The Shift key's own press lists "shift"; its release no longer does.
  auto down = convert(state, key(Kind::KeyDown, 50, "Shift_L"));
  EXPECT_EQ(down->active_modifiers, std::vector<std::string>{"shift"});
  EXPECT_FALSE(*down->is_a_repeat);
  // Right Shift is another key (not a repeat of the left one).
  EXPECT_FALSE(*convert(state, key(Kind::KeyDown, 62, "Shift_R"))->is_a_repeat);
  EXPECT_TRUE(convert(state, key(Kind::KeyUp, 62, "Shift_R"))->active_modifiers.empty());
  // A typed key with the shifted keysym is released under its plain keysym.
  auto h = convert(state, key(Kind::KeyDown, 43, "H", "H"));
  EXPECT_EQ(h->character, "H");
  (void)convert(state, key(Kind::KeyUp, 50, "Shift_L"));
  (void)convert(state, key(Kind::KeyUp, 43, "h"));
  EXPECT_FALSE(*convert(state, key(Kind::KeyDown, 43, "h", "h"))->is_a_repeat);

  struct Row {
    std::string name;
    std::vector<std::string> expected;
  };
  for (const Row& row : std::vector<Row>{{"Control_R", {"control"}},
                                         {"Alt_L", {"option"}},
                                         {"ISO_Level3_Shift", {"option"}},
                                         {"Super_L", {"command"}},
                                         {"Meta_L", {}}}) {
    HookState s;
    s.capture_keystrokes = true;
    EXPECT_EQ(convert(s, key(Kind::KeyDown, 1, row.name))->active_modifiers, row.expected) << row.name;
  }
  // Order is shift, control, option, command whatever the press order.
  HookState s;
  s.capture_keystrokes = true;
  (void)convert(s, key(Kind::KeyDown, 133, "Super_L"));
  (void)convert(s, key(Kind::KeyDown, 37, "Control_L"));
  EXPECT_EQ(convert(s, key(Kind::KeyDown, 50, "Shift_L"))->active_modifiers,
            (std::vector<std::string>{"shift", "control", "command"}));
}

TEST(InputConvert, MouseButtonsDragsAndClicksBeforeAnyMove) {
  HookState state;
  // No position yet: the click is dropped, the held button still follows it.
  EXPECT_FALSE(convert(state, button(Kind::ButtonDown, 1)));
  EXPECT_FALSE(convert(state, button(Kind::ButtonUp, 1)));
  auto moved = convert(state, motion(5, 6));
  EXPECT_EQ(moved->type, "mouseMoved");
  EXPECT_FALSE(moved->button);
  EXPECT_FALSE(moved->character);
  EXPECT_FALSE(moved->is_a_repeat);

  auto pressed = convert(state, button(Kind::ButtonDown, 1));
  EXPECT_EQ(pressed->type, "mouseDown");
  EXPECT_EQ(pressed->button, "left");
  EXPECT_EQ(pressed->x, 5);
  auto dragged = convert(state, motion(7, 8));
  EXPECT_EQ(dragged->type, "mouseDragged");
  EXPECT_EQ(dragged->button, "left");
  EXPECT_EQ(convert(state, button(Kind::ButtonUp, 1))->type, "mouseUp");
  auto after = convert(state, motion(9, 9));
  EXPECT_EQ(after->type, "mouseMoved");
  EXPECT_FALSE(after->button);

  EXPECT_EQ(convert(state, button(Kind::ButtonDown, 2))->button, "other");
  EXPECT_EQ(convert(state, button(Kind::ButtonUp, 2))->button, "other");
  EXPECT_EQ(convert(state, button(Kind::ButtonDown, 3))->button, "right");
  EXPECT_EQ(convert(state, button(Kind::ButtonDown, 8))->button, "other");
  // The wheel is not recorded.
  EXPECT_FALSE(convert(state, button(Kind::ButtonDown, 4)));
  EXPECT_FALSE(convert(state, button(Kind::ButtonUp, 5)));
}

TEST(InputConvert, KeystrokesOffDropsKeysButModifiersStillFollow) {
  HookState state;
  state.capture_keystrokes = false;
  EXPECT_FALSE(convert(state, key(Kind::KeyDown, 50, "Shift_L")));
  EXPECT_FALSE(convert(state, key(Kind::KeyDown, 38, "A", "A")));
  auto moved = convert(state, motion(1, 1));
  EXPECT_EQ(moved->active_modifiers, std::vector<std::string>{"shift"});
  EXPECT_FALSE(moved->character);
}

TEST(InputConvert, PositionsAreDividedByTheScaleTakenAtStart) {
  HookState state;
  state.scale = 1.5;
  auto moved = convert(state, motion(300, 150));
  EXPECT_EQ(moved->x, 200);
  EXPECT_EQ(moved->y, 100);
  EXPECT_EQ(convert(state, button(Kind::ButtonDown, 1))->x, 200);
}

TEST(InputConvert, NamesAndClocks) {
  EXPECT_EQ(button_name(1), "left");
  EXPECT_EQ(button_name(3), "right");
  EXPECT_EQ(button_name(2), "other");
  EXPECT_FALSE(caret_position());
  const double now = unix_clock_ms();
  EXPECT_GT(now, 1.6e12);
  EXPECT_LT(now, 1e13);
}

}  // namespace
}  // namespace cw::recording
