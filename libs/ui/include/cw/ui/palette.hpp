// The theme palette: 33 colours and a dark flag, five built-in palettes, the
// user's appearance choice and the three process-wide slots.
//
// Threads: only the UI thread writes the slots (set_theme_palette,
// apply_palette); any thread may read with active_palette(), which copies the
// whole record under the active slot's shared lock, so a reader sees either
// the old or the new palette, never a mix. No routine holds two slot locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "cw/ui/color.hpp"
#include "cw/ui/style.hpp"

namespace cw::ui {

class Context;

// Palette positions by role.
enum class Role : std::uint8_t {
  bg = 0,
  panel = 1,
  surface = 2,
  surface_hover = 3,
  border = 4,
  text = 5,
  text_muted = 6,
  text_faint = 7,
  accent = 8,
  accent_hover = 9,
  clip = 10,
  clip_selected = 11,
  on_accent = 12,
  shadow = 13,
  badge = 14,
  zoom = 15,
  zoom_selected = 16,
  mask = 17,
  mask_selected = 18,
  title_card = 19,
  layer = 20,
  lane_bg = 21,
  playhead = 22,
  ruler = 23,
  danger = 24,
  success = 25,
  scrim = 26,
  overlay = 27,
  overlay_border = 28,
  overlay_text = 29,
  overlay_hover = 30,
  overlay_hover_text = 31,
  thumb_bg = 32,
};

inline constexpr std::size_t kPaletteColors = 33;

struct Palette {
  std::array<Color, kPaletteColors> colors{};
  bool dark = true;

  [[nodiscard]] Color operator[](Role r) const { return colors[static_cast<std::size_t>(r)]; }
  friend bool operator==(const Palette&, const Palette&) = default;
};

// White at `alpha` of 255 on a dark palette, else black (premultiplied).
constexpr Color contrast_wash(const Palette& p, std::uint8_t alpha) {
  return p.dark ? Color{alpha, alpha, alpha, alpha} : Color{0, 0, 0, alpha};
}

enum class BuiltinPalette : std::uint8_t {
  ClipwrightDark,
  ClipwrightLight,
  CatppuccinMocha,
  SolarizedLight,
  OsakaJade
};
const Palette& builtin_palette(BuiltinPalette which);

// The user's colour theme, stored as one byte and as a string in prefs.json.
enum class Appearance : std::uint8_t {
  Clipwright = 0,
  ClipwrightLight = 1,
  System = 2,
  Light = 3,
  Dark = 4,
  OsakaJade = 5,
};
inline constexpr std::size_t kAppearanceCount = 6;

struct AppearanceInfo {
  Appearance value;
  std::string_view stored;  // "clipwright", …
  std::string_view label;   // "Clipwright Dark", …
  int menu_row;             // 1-based row in the settings window's menu
};
const AppearanceInfo& appearance_info(Appearance a);
// Exact match of the stored string (case matters).
std::optional<Appearance> appearance_from_stored(std::string_view s);
// The appearances in the menu's order, top to bottom.
std::array<Appearance, kAppearanceCount> appearance_menu_order();

struct AppearanceRule {
  BuiltinPalette dark_slot;
  BuiltinPalette light_slot;
  ThemePreference preference;
};
AppearanceRule appearance_rule(Appearance a);

// A copy of the active palette (shared lock held only for the copy).
Palette active_palette();
// Copies of the dark and light slots (for tests and the settings window).
Palette dark_slot_palette();
Palette light_slot_palette();

// Fills the two slots and sets the context's theme preference, then
// refresh_palette. UI thread only.
void set_theme_palette(Appearance appearance, Context& ctx);
// Makes the slot of the context's effective theme active when it differs
// from the active palette (then apply_palette). Runs once every frame.
void refresh_palette(Context& ctx);
// Makes the slot palette of the effective theme active and rebuilds the
// toolkit's style from it.
void apply_palette(Context& ctx);

// Restores the slots to their initial values (Clipwright Dark, Clipwright
// Dark, Clipwright Light). For tests that must not see each other's themes.
void reset_palette_slots();

}  // namespace cw::ui
