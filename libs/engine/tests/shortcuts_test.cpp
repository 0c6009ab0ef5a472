/*
 * Checks which key presses become shortcut labels, which caps a label holds and in what order. One
 * helper reduces a single press to a string of caps; another writes each label as its time and
 * caps, the form in which the golden files are compared. Every press in the table is tried with
 * single keys hidden and shown, because a key without a shortcut modifier gets a label only when
 * they are shown.
 */
#include "cw/engine/shortcuts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorded_session.hpp"

namespace cw::engine {
namespace {

// The code comes before the character here, while KeyPress stores the character first, so the
// return statement swaps them.
KeyPress press(std::vector<std::string> modifiers, std::optional<std::uint32_t> code,
               std::optional<std::string> character, double t = 0, bool repeat = false) {
  return {std::move(modifiers), std::move(character), code, t, repeat};
}

// "⌘ C": the caps joined by spaces; "" for no label.
std::string caps(const KeyPress& p, SingleKeys single) {
  // The span views the one press in place, so the function under test gets a list of one without a
  // vector being built.
  const auto labels = shortcut_labels(std::span(&p, 1), single);
  if (labels.empty()) return "";
  std::string out;
  for (const auto& k : labels[0].keys) out += (out.empty() ? "" : " ") + k;
  return out;
}

std::vector<std::string> lines(const std::vector<ShortcutLabel>& labels) {
  std::vector<std::string> out;
  for (const auto& l : labels) {
    // A whole number of milliseconds prints without decimals, so 100.0 becomes "100", as the
    // expected lines need.
    std::string line = fmt::format("{}", l.time_ms);
    for (const auto& k : l.keys) line += " " + k;
    out.push_back(line);
  }
  return out;
}

TEST(ShortcutLabels, RecordedSessionMatchesGolden) {
  // If an event file cannot be parsed, recorded_session reports a failure and leaves that list
  // empty. A golden mismatch after such a report is only its consequence.
  const InputLog log = testing::recorded_session().log();
  EXPECT_EQ(lines(shortcut_labels(log.key_presses, SingleKeys::hide)),
            testing::golden_lines("shortcut_labels_golden.txt"));
  EXPECT_EQ(lines(shortcut_labels(log.key_presses, SingleKeys::show)),
            testing::golden_lines("shortcut_labels_single_golden.txt"));
}

TEST(ShortcutLabels, KeyNamesAndModifiers) {
  struct Case {
    const char* name;
    KeyPress press;
    std::string shortcut;  // with single keys hidden
    std::string single;    // with single keys shown
  };
  // Several rows settle which of code and character wins. Option changes the character of the A
  // key, so the cap comes from code 0. Character 3 with control and no code means the third
  // letter, C, but with code 76 it is enter. Character 8 is backspace and not the eighth letter.
  // Where the code has no name the character is upper-cased, which may lengthen it, as in "SS".
  // Shift alone does not make a letter a shortcut, though it does so for tab.
  const std::vector<Case> cases = {
      {"command C", press({"command"}, 8, "c"), "\u2318 C", "\u2318 C"},
      {"modifiers in symbol order", press({"command", "shift", "option", "control"}, 6, "z"),
       "\u2303 \u2325 \u21E7 \u2318 Z", "\u2303 \u2325 \u21E7 \u2318 Z"},
      {"unknown modifier words are ignored", press({"function", "capsLock"}, 0, "a"), "", "A"},
      {"option takes the key's cap, not its character", press({"option"}, 0, "\xC3\xA5"), "\u2325 A",
       "\u2325 A"},
      {"control with character 3 and no code", press({"control"}, std::nullopt, "\x03"), "\u2303 C",
       "\u2303 C"},
      {"control with backspace", press({"control"}, std::nullopt, "\x08"), "\u2303 \u232B", "\u2303 \u232B"},
      {"shift with tab", press({"shift"}, 48, "\t"), "\u21E7 \u21E5", "\u21E7 \u21E5"},
      {"shift with a letter is no shortcut", press({"shift"}, 0, "A"), "", "A"},
      {"return alone", press({}, 36, "\r"), "", "\u23CE"},
      {"keypad enter", press({}, 76, "\x03"), "", "\u23CE"},
      {"escape alone", press({}, 53, "\x1b"), "", "\u238B"},
      {"an arrow alone", press({}, 126, "\xEF\x9C\x80"), "", "\u2191"},
      {"an arrow by its character", press({"command"}, std::nullopt, "\xEF\x9C\x83"), "\u2318 \u2192",
       "\u2318 \u2192"},
      {"space", press({"control"}, 49, " "), "\u2303 Space", "\u2303 Space"},
      {"a function key", press({"command"}, 111, "\xEF\x9C\x8F"), "\u2318 F12", "\u2318 F12"},
      {"no code name: the character upper-cased", press({}, 105, "\xC3\xA9"), "", "\xC3\x89"},
      {"full upper-case mapping", press({"command"}, std::nullopt, "\xC3\x9F"), "\u2318 SS", "\u2318 SS"},
      {"a CJK character stays", press({"command"}, std::nullopt, "\xE4\xB8\xAD"), "\u2318 \xE4\xB8\xAD",
       "\u2318 \xE4\xB8\xAD"},
      {"code 10 without a character", press({"command"}, 10, std::nullopt), "", ""},
      {"an unnamed code with a control character", press({}, 105, "\x10"), "", ""},
      {"a control character falls back to the code's cap", press({"command"}, 2, "\x04"), "\u2318 D",
       "\u2318 D"},
      {"a C1 control character", press({"command"}, std::nullopt, "\xC2\x85"), "", ""},
      {"an empty character uses the code", press({"command"}, 9, ""), "\u2318 V", "\u2318 V"},
      {"other private-use characters stay", press({"command"}, std::nullopt, "\xEF\x9C\x84"),
       "\u2318 \xEF\x9C\x84", "\u2318 \xEF\x9C\x84"},
      {"auto-repeat", press({"command"}, 8, "c", 0, true), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(caps(c.press, SingleKeys::hide), c.shortcut);
    EXPECT_EQ(caps(c.press, SingleKeys::show), c.single);
  }
}

TEST(ShortcutLabels, OrderedByTimeWhateverTheLogOrder) {
  // Two presses share the time 300, and C must stay before A as in the log, so the ordering has to
  // be stable.
  const std::vector<KeyPress> presses = {press({"command"}, 8, "c", 300), press({"command"}, 9, "v", 100),
                                         press({"command"}, 0, "a", 300), press({"command"}, 1, "s", 200)};
  EXPECT_EQ(lines(shortcut_labels(presses, SingleKeys::hide)),
            (std::vector<std::string>{"100 \u2318 V", "200 \u2318 S", "300 \u2318 C", "300 \u2318 A"}));
}

}  // namespace
}  // namespace cw::engine
