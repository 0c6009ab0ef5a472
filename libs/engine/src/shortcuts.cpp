/*
 * Turns recorded key presses into time-ordered labels, each a list of modifier symbols followed by
 * one key name. shortcut_labels filters the presses and asks key_name for the key, which tries the
 * key code first and then the typed character, with the US cap as a fallback. Whether a key is
 * named or plain then decides if Shift alone makes a shortcut of it.
 */
#include "cw/engine/shortcuts.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "cw/core/float_order.hpp"
#include "cw/core/unicode.hpp"

namespace cw::engine {
namespace {

// A named key (a symbol or a function key) or a plain one (what is printed
// on the cap of a letter, digit or punctuation key).
struct KeyName {
  std::string text;
  // Shift with a named key is shown as a shortcut; Shift with a plain key counts as ordinary
  // typing.
  bool named = false;
};

constexpr std::string_view return_symbol = "\u23CE";
constexpr std::string_view tab_symbol = "\u21E5";
constexpr std::string_view delete_symbol = "\u232B";
constexpr std::string_view escape_symbol = "\u238B";

// The function key codes follow no order (122 is F1, 96 is F5), so each needs its own case.
std::optional<std::string_view> named_by_code(std::uint32_t code) {
  switch (code) {
    case 36:
    case 76:
      return return_symbol;
    case 48:
      return tab_symbol;
    case 49:
      return "Space";
    case 51:
      return delete_symbol;
    case 53:
      return escape_symbol;
    case 115:
      return "\u2196";  // Home
    case 116:
      return "\u21DE";  // Page Up
    case 117:
      return "\u2326";  // Forward Delete
    case 119:
      return "\u2198";  // End
    case 121:
      return "\u21DF";  // Page Down
    case 123:
      return "\u2190";
    case 124:
      return "\u2192";
    case 125:
      return "\u2193";
    case 126:
      return "\u2191";
    case 122:
      return "F1";
    case 120:
      return "F2";
    case 99:
      return "F3";
    case 118:
      return "F4";
    case 96:
      return "F5";
    case 97:
      return "F6";
    case 98:
      return "F7";
    case 100:
      return "F8";
    case 101:
      return "F9";
    case 109:
      return "F10";
    case 103:
      return "F11";
    case 111:
      return "F12";
    default:
      return std::nullopt;
  }
}

// The US layout's caps of key codes 0 to 50; empty where a code has none.
constexpr std::array<std::string_view, 51> plain_caps = {
    "A", "S", "D", "F", "H", "G", "Z", "X", "C",  "V", "",  "B", "Q", "W", "E", "R", "Y",
    "T", "1", "2", "3", "4", "6", "5", "=", "9",  "7", "-", "8", "0", "]", "O", "U", "[",
    "I", "P", "",  "L", "J", "'", "K", ";", "\\", ",", "/", "N", "M", ".", "",  "",  "`",
};

std::optional<std::string_view> plain_by_code(std::optional<std::uint32_t> code) {
  // The range check must come before the lookups. Code 10 has an empty cap and gives nothing.
  if (!code || *code >= plain_caps.size() || plain_caps[*code].empty()) return std::nullopt;
  return plain_caps[*code];
}

std::optional<std::string_view> named_by_character(char32_t c) {
  switch (c) {
    // The values from 0xF700 lie in Unicode's private use area, where AppKit puts arrow and
    // navigation keys.
    case 0xF700:
      return "\u2191";
    case 0xF701:
      return "\u2193";
    case 0xF702:
      return "\u2190";
    case 0xF703:
      return "\u2192";
    case 0xF728:
      return "\u2326";
    case 0xF729:
      return "\u2196";
    case 0xF72B:
      return "\u2198";
    case 0xF72C:
      return "\u21DE";
    case 0xF72D:
      return "\u21DF";
    case 3:
    case 10:
    case 13:
      return return_symbol;
    case 8:
    case 127:
      return delete_symbol;
    case 9:
    case 25:
      return tab_symbol;
    case 27:
      return escape_symbol;
    case 32:
      return "Space";
    default:
      return std::nullopt;
  }
}

std::optional<KeyName> plain(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return KeyName{std::string(*text), false};
}

// Gives nothing when neither the code nor the character yields a name; the caller then drops the
// press.
std::optional<KeyName> key_name(const KeyPress& press, bool control_or_option) {
  if (press.key_code)
    if (auto named = named_by_code(*press.key_code)) return KeyName{std::string(*named), true};
  const auto code_cap = plain_by_code(press.key_code);
  // Such a combination types some other character than the key's own.
  if (control_or_option && code_cap) return plain(code_cap);
  // From here on the typed character is preferred to the US cap, so other layouts show their own
  // letter: code 0 with character "q" gives "Q", not "A".
  if (!press.character || press.character->empty()) return plain(code_cap);

  const char32_t c = unicode::decode_first(*press.character).scalar;
  if (control_or_option) {
    if (c == 8) return KeyName{std::string(delete_symbol), true};
    if (c == 9) return KeyName{std::string(tab_symbol), true};
    if (c == 13) return KeyName{std::string(return_symbol), true};
    // Control turns letters into characters 1 to 26, so 3 becomes "C". This has to precede
    // named_by_character, which would read 3 as Return.
    if (c >= 1 && c <= 26) return KeyName{std::string(1, static_cast<char>('A' + c - 1)), false};
  }
  if (auto named = named_by_character(c)) return KeyName{std::string(*named), true};
  // The remaining control characters have nothing to print, so the cap stands in if the code has
  // one.
  if (c < 32 || (c >= 128 && c <= 159)) return plain(code_cap);
  std::string one;
  unicode::append_utf8(one, c);
  return KeyName{unicode::to_upper(one), false};
}

}  // namespace

std::vector<ShortcutLabel> shortcut_labels(std::span<const KeyPress> presses, SingleKeys single_keys) {
  std::vector<ShortcutLabel> labels;
  for (const KeyPress& press : presses) {
    if (press.is_repeat) continue;
    const auto held = [&](std::string_view word) {
      return std::find(press.modifiers.begin(), press.modifiers.end(), word) != press.modifiers.end();
    };
    const bool command = held("command");
    const bool control = held("control");
    const bool option = held("option");
    const bool shift = held("shift");

    // Command is left out on purpose of this flag's meaning: a press with Command alone is named
    // by its character, like plain typing.
    auto key = key_name(press, control || option);
    if (!key) continue;
    ShortcutLabel label;
    label.time_ms = press.t_ms;
    // Command+Shift+S gives Shift, Command, "S", in this fixed order whatever the order of
    // press.modifiers. Shift+A without other modifiers gets no Shift symbol and is treated as a
    // single key, which the hide setting drops.
    if (command || control || option || (shift && key->named)) {
      if (control) label.keys.emplace_back("\u2303");
      if (option) label.keys.emplace_back("\u2325");
      if (shift) label.keys.emplace_back("\u21E7");
      if (command) label.keys.emplace_back("\u2318");
    } else if (single_keys == SingleKeys::hide) {
      continue;
    }
    label.keys.push_back(std::move(key->text));
    labels.push_back(std::move(label));
  }
  // The stable sort keeps presses with equal times in their input order.
  std::stable_sort(labels.begin(), labels.end(), [](const ShortcutLabel& a, const ShortcutLabel& b) {
    return total_less(a.time_ms, b.time_ms);
  });
  return labels;
}

}  // namespace cw::engine
