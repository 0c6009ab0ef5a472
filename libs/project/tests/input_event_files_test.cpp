#include "cw/project/input_event_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "store_test_support.hpp"

namespace cw::project {
namespace {

using store_testing::read_bytes;
using store_testing::TempFolder;
using store_testing::write_bytes;

InputEvent key_down() {
  InputEvent e;
  e.active_modifiers = {"shift"};
  e.character = "A";
  e.is_a_repeat = false;
  e.process_time_ms = 1500.25;
  e.type = "keyDown";
  e.unix_time_ms = 1700000000123.5;
  return e;
}

InputEvent mouse_moved() {
  InputEvent e;
  e.cursor_id = "arrow";
  e.process_time_ms = 1600;
  e.type = "mouseMoved";
  e.unix_time_ms = 1700000000200;
  e.x = 640;
  e.y = 360.5;
  return e;
}

std::string write_events(const std::filesystem::path& path, const std::vector<InputEvent>& events) {
  auto file = open_event_file(path);
  EXPECT_TRUE(file);
  for (const auto& e : events) EXPECT_TRUE(write_input_event(*file, e));
  EXPECT_EQ(file->events_written(), events.size());
  EXPECT_TRUE(close_event_file(std::move(*file)));
  return read_bytes(path);
}

TEST(EventFiles, NamesOfASession) {
  auto names = input_event_file_names(12);
  EXPECT_EQ(names.keystrokes, "keystrokes-12.json");
  EXPECT_EQ(names.mouse_clicks, "mouseclicks-12.json");
  EXPECT_EQ(names.mouse_moves, "mousemoves-12.json");
  EXPECT_EQ(input_event_file_names(0).mouse_moves, "mousemoves-0.json");
}

TEST(EventFiles, ExactBytesOfZeroOneAndTwoEvents) {
  TempFolder dir;
  auto path = dir / "keystrokes-0.json";
  EXPECT_EQ(write_events(path, {}), "[\n]");
  EXPECT_EQ(write_events(path, {key_down()}),
            "[\n"
            R"({"activeModifiers":["shift"],"character":"A","isARepeat":false,"processTimeMs":1500.25,)"
            R"("type":"keyDown","unixTimeMs":1700000000123.5})"
            "\n]");

  InputEvent release;
  release.character = "\r";
  release.caret_x = 12;
  release.caret_y = std::numeric_limits<double>::infinity();
  release.key_code = 4294967295u;
  release.process_time_ms = 1700;
  release.type = "keyUp";
  release.unix_time_ms = 1700000000300;
  EXPECT_EQ(write_events(path, {mouse_moved(), release}),
            "[\n"
            R"({"activeModifiers":[],"cursorId":"arrow","processTimeMs":1600.0,"type":"mouseMoved",)"
            R"("unixTimeMs":1700000000200.0,"x":640.0,"y":360.5},)"
            "\n"
            R"({"activeModifiers":[],"caretX":12.0,"caretY":null,"character":"\r","keyCode":4294967295,)"
            R"("processTimeMs":1700.0,"type":"keyUp","unixTimeMs":1700000000300.0})"
            "\n]");
}

// An event the reader could not take back is refused, and the events
// around it stay readable.
TEST(EventFiles, AnUnwritableEventIsRefusedAndTheFileStaysReadable) {
  TempFolder dir;
  auto path = dir / "keystrokes-0.json";
  struct Case {
    const char* what;
    void (*spoil)(InputEvent&);
    const char* error;
  } cases[] = {
      {"time NaN", [](InputEvent& e) { e.process_time_ms = std::numeric_limits<double>::quiet_NaN(); },
       "the input event holds a time that is not finite"},
      {"unix time infinite", [](InputEvent& e) { e.unix_time_ms = -std::numeric_limits<double>::infinity(); },
       "the input event holds a time that is not finite"},
      {"character", [](InputEvent& e) { e.character = "\xff"; },
       "the input event holds text that is not valid UTF-8"},
      {"modifier", [](InputEvent& e) { e.active_modifiers.push_back("\xc3"); },
       "the input event holds text that is not valid UTF-8"},
      {"extra", [](InputEvent& e) { e.extras.insert("note", json::Value(std::string("\xed\xa0\x80"))); },
       "the input event holds text that is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto file = open_event_file(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(write_input_event(*file, key_down()));
    InputEvent bad = key_down();
    c.spoil(bad);
    auto refused = write_input_event(*file, bad);
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(to_string(refused.error()), "I/O error at " + path.string() + ": " + c.error) << c.what;
    ASSERT_TRUE(write_input_event(*file, key_down()));
    ASSERT_TRUE(close_event_file(std::move(*file)));
    auto read = parse_input_events(path);
    ASSERT_TRUE(read) << c.what << ": " << to_string(read.error());
    EXPECT_EQ(read->size(), 2u) << c.what;
  }
}

TEST(EventFiles, ManyEventsReadBackInOrder) {
  TempFolder dir;
  auto path = dir / "mousemoves-0.json";
  std::vector<InputEvent> events;
  for (int i = 0; i < 3000; ++i) {
    InputEvent e = mouse_moved();
    e.process_time_ms = 1000 + i * 16.5;
    e.x = i;
    if (i % 7 == 0) e.button = "left";
    events.push_back(e);
  }
  write_events(path, events);
  auto read = parse_input_events(path);
  ASSERT_TRUE(read) << to_string(read.error());
  EXPECT_EQ(*read, events);
}

TEST(EventFiles, ReadingErrors) {
  TempFolder dir;
  auto path = dir / "mouseclicks-0.json";
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"type": "mouseDown"})", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"([1])", "invalid type: integer `1`, expected struct InputEvent at line 1 column 2"},
      {R"([{"Type": "keyDown", "processTimeMs": 1, "unixTimeMs": 2}])",
       "missing field `type` at line 1 column 57"},
      {R"([{"type": "mouseDown", "x": 1, "x": 2, "processTimeMs": 1, "unixTimeMs": 2}])",
       "duplicate field `x` at line 1 column 34"},
      {R"([{"type": "keyDown"}])", "missing field `processTimeMs` at line 1 column 20"},
      {R"([{"unixTimeMs": 2}])", "missing field `type` at line 1 column 18"},
      {R"([{"type": "keyDown", "processTimeMs": 1, "unixTimeMs": 2, "keyCode": -1}])",
       "invalid value: integer `-1`, expected u32 at line 1 column 71"},
      {R"([{"type": "keyDown", "processTimeMs": 1, "unixTimeMs": 2, "keyCode": 1.5}])",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 72"},
      {R"([{"type": "keyDown", "processTimeMs": 1, "unixTimeMs": 2, "activeModifiers": null}])",
       "invalid type: null, expected a sequence at line 1 column 81"},
      {R"([{"type": "keyDown", "processTimeMs": 1, "unixTimeMs": 2, "activeModifiers": [1]}])",
       "invalid type: integer `1`, expected a string at line 1 column 79"},
      {R"([{"type": null, "processTimeMs": 1, "unixTimeMs": 2}])",
       "invalid type: null, expected a string at line 1 column 14"},
      {R"([{"type": "keyDown", "processTimeMs": "1", "unixTimeMs": 2}])",
       "invalid type: string \"1\", expected f64 at line 1 column 41"},
      {R"([{"type": "keyDown", "processTimeMs": 1, "unixTimeMs": 2, "isARepeat": 1}])",
       "invalid type: integer `1`, expected a boolean at line 1 column 72"},
      {"[]\n[]", "trailing characters at line 2 column 1"},
      // Broken in the middle, not cut off at the end: the whole file is refused.
      {"[\n{\"type\": \"keyDown\", \"processTimeMs\": 1, \"unixTimeMs\": 2},\nxyz,\n]",
       "expected value at line 3 column 1"},
  };
  for (const auto& c : cases) {
    write_bytes(path, c.text);
    auto read = parse_input_events(path);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(to_string(read.error()), "JSON error in " + path.string() + ": " + c.message) << c.text;
  }

  auto folder = parse_input_events(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().is<ProjectError::Io>());
}

TEST(EventFiles, AcceptedValues) {
  TempFolder dir;
  auto path = dir / "keystrokes-0.json";
  write_bytes(
      path,
      R"([{"type": "keyDown", "processTimeMs": -3, "unixTimeMs": 2e3, "keyCode": 4294967295, "Type": "x",)"
      R"( "x": null, "button": null}, {"type": "keyUp", "processTimeMs": 1, "unixTimeMs": 2, "keyCode": null}])"
      "\n");
  auto read = parse_input_events(path);
  ASSERT_TRUE(read) << to_string(read.error());
  ASSERT_EQ(read->size(), 2u);
  const InputEvent& first = (*read)[0];
  EXPECT_EQ(first.process_time_ms, -3);
  EXPECT_EQ(first.unix_time_ms, 2000);
  EXPECT_EQ(first.key_code, 4294967295u);
  EXPECT_TRUE(first.active_modifiers.empty());
  EXPECT_FALSE(first.x);
  EXPECT_FALSE(first.button);
  EXPECT_EQ(first.extras, (json::Object{{"Type", json::Value("x")}}));
  EXPECT_FALSE((*read)[1].key_code);
}

// The recorder died: its file has no closing bracket and may stop anywhere,
// even inside an event or a character. Every cut keeps the events that are
// complete before it.
TEST(EventFiles, AFileCutAnywhereKeepsItsCompleteEvents) {
  TempFolder dir;
  auto path = dir / "keystrokes-0.json";
  InputEvent euro = key_down();
  euro.character = "\xE2\x82\xAC";  // €, three bytes
  const std::vector<InputEvent> events = {key_down(), euro, mouse_moved()};
  const std::string whole = write_events(path, events);

  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    std::string head = whole.substr(0, cut);
    write_bytes(path, head);
    auto read = parse_input_events(path);
    ASSERT_TRUE(read) << "cut at " << cut << ": " << to_string(read.error());
    // Each event is one flat object: it is complete once its brace is in.
    auto complete = static_cast<std::size_t>(std::count(head.begin(), head.end(), '}'));
    ASSERT_EQ(read->size(), complete) << "cut at " << cut;
    EXPECT_TRUE(std::equal(read->begin(), read->end(), events.begin())) << "cut at " << cut;
  }
}

// A writer that is dropped without closing still leaves its buffered events.
TEST(EventFiles, AnUnclosedFileHoldsItsEvents) {
  TempFolder dir;
  auto path = dir / "mousemoves-0.json";
  {
    auto file = open_event_file(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(write_input_event(*file, mouse_moved()));
    ASSERT_TRUE(write_input_event(*file, mouse_moved()));
  }
  EXPECT_EQ(read_bytes(path).back(), '}');
  auto read = parse_input_events(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 2u);
}

TEST(EventFiles, OpeningAFileInAMissingFolderFails) {
  TempFolder dir;
  auto file = open_event_file(dir / "gone" / "keystrokes-0.json");
  ASSERT_FALSE(file);
  EXPECT_EQ(to_string(file.error()), "I/O error at " + (dir / "gone" / "keystrokes-0.json").string() +
                                         ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace cw::project
