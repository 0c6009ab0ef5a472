/*
 * Holds the built-in palettes and decides which one is in use. A chosen appearance gives a rule:
 * one palette for the dark slot, one for the light slot, and a theme preference. The context's
 * effective theme then picks a slot, whose palette is copied to the active slot and turned into
 * the toolkit's style. The slots must therefore be filled before refresh_palette or apply_palette
 * looks at them. They are process-wide, and each has its own lock.
 */
#include "cw/ui/palette.hpp"

#include <mutex>
#include <shared_mutex>

#include "cw/ui/context.hpp"
#include "cw/ui/style.hpp"

namespace cw::ui {
namespace {

constexpr Color C(std::uint32_t v) {
  return Color::from_rgba_hex(v);
}

// Colours are given by position and read back by Role, so an entry inserted or moved here gives
// wrong colours to the roles after it. The closing flag is what style_from reads as p.dark, to
// choose the shadows and the slider rail.
constexpr Palette kClipwrightDark{
    {{C(0x15161eff), C(0x1e1f29ff), C(0x282a36ff), C(0x363847ff), C(0x2b2d3aff), C(0xe6e7f0ff), C(0x8e90a6ff),
      C(0x5f6175ff), C(0xff8a5cff), C(0xffa27dff), C(0xffb86cff), C(0xffc98dff), C(0x1e1f29ff), C(0x00000028),
      C(0xf1fa8cff), C(0xe0507aff), C(0xe86c91ff), C(0x8be9fdff), C(0xa8effdff), C(0xa78bfaff), C(0xfb923cff),
      C(0x1a1b24ff), C(0xf8f8f2ff), C(0x8e90a6ff), C(0xff5555ff), C(0x50fa7bff), C(0x101117be), C(0x121319d8),
      C(0x22222222), C(0xf8f8f2ff), C(0xf8f8f2ff), C(0x1e1f29ff), C(0x282a36ff)}},
    true};

constexpr Palette kClipwrightLight{
    {{C(0xececf1ff), C(0xffffffff), C(0xececf2ff), C(0xdddde6ff), C(0xd6d6dfff), C(0x1a1b24ff), C(0x5f6175ff),
      C(0x9395a7ff), C(0xd4442aff), C(0xe05b40ff), C(0xb8631aff), C(0xc9752aff), C(0xffffffff), C(0x00000028),
      C(0xc48a00ff), C(0xb8325fff), C(0xc94874ff), C(0x1f8aa3ff), C(0x2b9eb8ff), C(0x6d28d9ff), C(0xc2410cff),
      C(0xe3e3eaff), C(0x1a1b24ff), C(0x5f6175ff), C(0xd23b3bff), C(0x2e9e4fff), C(0xafafb3be), C(0xd4d4d9e6),
      C(0x0102061e), C(0x1a1b24ff), C(0x1a1b24ff), C(0xffffffff), C(0xe3e3eaff)}},
    false};

constexpr Palette kCatppuccinMocha{
    {{C(0x181825ff), C(0x1e1e2eff), C(0x313244ff), C(0x45475aff), C(0x313244ff), C(0xcdd6f4ff), C(0xa6adc8ff),
      C(0x6c7086ff), C(0xcba6f7ff), C(0xd6bbf9ff), C(0xfab387ff), C(0xfcc6a3ff), C(0x1e1e2eff), C(0x00000028),
      C(0xf9e2afff), C(0xf5c2e7ff), C(0xf8d4eeff), C(0x89dcebff), C(0xa6e5f0ff), C(0xcba6f7ff), C(0xfab387ff),
      C(0x1b1b29ff), C(0xcdd6f4ff), C(0x7f849cff), C(0xf38ba8ff), C(0xa6e3a1ff), C(0x12121cbe), C(0x1a1a27d8),
      C(0x22222222), C(0xcdd6f4ff), C(0xcdd6f4ff), C(0x1e1e2eff), C(0x313244ff)}},
    true};

constexpr Palette kSolarizedLight{
    {{C(0xeee8d5ff), C(0xfdf6e3ff), C(0xe4ddc8ff), C(0xd8d1bbff), C(0xd6cfb8ff), C(0x073642ff), C(0x657b83ff),
      C(0x93a1a1ff), C(0x6c71c4ff), C(0x5a5fb8ff), C(0xb58900ff), C(0xcb9a00ff), C(0xfdf6e3ff), C(0x00000028),
      C(0xcb4b16ff), C(0xd33682ff), C(0xe04a95ff), C(0x2aa198ff), C(0x35b5abff), C(0x6c71c4ff), C(0xcb4b16ff),
      C(0xe4ddc8ff), C(0x073642ff), C(0x839496ff), C(0xdc322fff), C(0x2e9e4fff), C(0xbdb7aabe), C(0xe4decde6),
      C(0x0106081e), C(0x073642ff), C(0x073642ff), C(0xfdf6e3ff), C(0xe4ddc8ff)}},
    false};

constexpr Palette kOsakaJade{
    {{C(0x111c18ff), C(0x172620ff), C(0x1f332aff), C(0x2a4236ff), C(0x23372bff), C(0xf6f5ddff), C(0xc1c497ff),
      C(0x6b8372ff), C(0x3a937eff), C(0x4ba891ff), C(0x549e6aff), C(0x63b07aff), C(0x111c18ff), C(0x00000028),
      C(0xe5c736ff), C(0xd2689cff), C(0xdb7faeff), C(0x5f9ec9ff), C(0x76aed4ff), C(0x9d8cd6ff), C(0xe09e5aff),
      C(0x14211bff), C(0xf6f5ddff), C(0x6b8372ff), C(0xff5345ff), C(0x63b07aff), C(0x080e0c70), C(0x121e19d8),
      C(0x22222222), C(0xf6f5ddff), C(0xf6f5ddff), C(0x111c18ff), C(0x1f332aff)}},
    true};
// One process-wide palette record behind its own read-write lock. Readers
// copy the whole record, so they see one palette or the other, never a mix.
class Slot {
 public:
  explicit Slot(const Palette& initial) : value_(initial) {}
  Palette read() const {
    std::shared_lock lock(mutex_);
    return value_;
  }
  void write(const Palette& p) {
    std::unique_lock lock(mutex_);
    value_ = p;
  }

 private:
  mutable std::shared_mutex mutex_;
  Palette value_;
};

// Built on the first call, which the language makes thread-safe, so no start-up order matters. It
// holds the dark built-in until an appearance is applied.
Slot& active_slot() {
  static Slot slot(kClipwrightDark);
  return slot;
}
Slot& dark_slot() {
  static Slot slot(kClipwrightDark);
  return slot;
}
Slot& light_slot() {
  static Slot slot(kClipwrightLight);
  return slot;
}

// appearance_info indexes this by the enum's value, so the rows must stay in the enum's order. The
// number is the one-based menu row and may differ from that order: Light stands before Dark here
// but has row 5, after Dark in row 4. The second column is what appearance_from_stored matches, so
// a word changed here is no longer recognised where it was saved.
constexpr std::array<AppearanceInfo, kAppearanceCount> kAppearances{{
    {Appearance::Clipwright, "clipwright", "Clipwright Dark", 1},
    {Appearance::ClipwrightLight, "clipwright-light", "Clipwright Light", 2},
    {Appearance::System, "system", "Match system", 3},
    {Appearance::Light, "light", "Solarized Light", 5},
    {Appearance::Dark, "dark", "Catppuccin Mocha", 4},
    {Appearance::OsakaJade, "osaka-jade", "Osaka Jade", 6},
}};

// Any theme other than Light reads the dark slot.
Palette slot_for(Theme theme) {
  return theme == Theme::Light ? light_slot().read() : dark_slot().read();
}

// Black at the given alpha, so not solid in use: a dark window's shadow passes 120 of 255, about
// 47%.
Color opaque_black(std::uint8_t alpha) {
  return {0, 0, 0, alpha};
}

// The toolkit's visuals from a palette; settings the program does not name
// keep the toolkit's stock values (see Context::install_style).
Style style_from(const Palette& p) {
  Style s;
  s.dark = p.dark;
  s.text = p[Role::text];
  s.noninteractive_fill = p[Role::panel];
  s.noninteractive_fg = p[Role::text_muted];
  s.inactive_fill = p[Role::surface];
  s.inactive_fg = p[Role::text];
  s.hovered_fill = p[Role::surface_hover];
  s.hovered_fg = p[Role::text];
  s.active_fill = p[Role::surface_hover];
  s.active_fg = p[Role::text];
  s.open_fill = p[Role::surface_hover];
  s.widget_rounding = 7;
  s.selection_fill = p[Role::accent];
  // A light palette's surface is about its window's colour: on it the rail
  // would not show, so light palettes draw it in their border colour.
  s.slider_rail = p.dark ? p[Role::surface] : p[Role::border];
  s.selection_stroke = {1, p[Role::accent_hover]};
  s.faint_bg = p[Role::panel];
  s.extreme_bg = p[Role::bg];
  s.panel_fill = p[Role::bg];
  s.window_fill = p[Role::overlay];
  s.window_stroke = {1, p[Role::overlay_border]};
  s.window_rounding = 14;
  s.menu_rounding = 8;
  s.window_shadow = opaque_black(p.dark ? 120 : 50);
  s.popup_shadow = opaque_black(p.dark ? 90 : 40);
  app_style_metrics(s);
  return s;
}

}  // namespace

// The references are to constants, so they stay valid for the whole run.
const Palette& builtin_palette(BuiltinPalette which) {
  switch (which) {
    case BuiltinPalette::ClipwrightDark:
      return kClipwrightDark;
    case BuiltinPalette::ClipwrightLight:
      return kClipwrightLight;
    case BuiltinPalette::CatppuccinMocha:
      return kCatppuccinMocha;
    case BuiltinPalette::SolarizedLight:
      return kSolarizedLight;
    case BuiltinPalette::OsakaJade:
      return kOsakaJade;
  }
  return kClipwrightDark;
}

const AppearanceInfo& appearance_info(Appearance a) {
  return kAppearances[static_cast<std::size_t>(a)];
}

// The match is exact and case-sensitive; an unknown or empty word gives nullopt, and the fallback
// is left to the caller.
std::optional<Appearance> appearance_from_stored(std::string_view s) {
  for (const auto& info : kAppearances)
    if (info.stored == s) return info.value;
  return std::nullopt;
}

std::array<Appearance, kAppearanceCount> appearance_menu_order() {
  std::array<Appearance, kAppearanceCount> order{};
  // Row 1 goes to index 0, so Dark with row 4 lands at index 3. The rows must run from 1 to
  // kAppearanceCount without a repeat: a repeated one would leave some place at its zero value.
  for (const auto& info : kAppearances) order[static_cast<std::size_t>(info.menu_row - 1)] = info.value;
  return order;
}

// Clipwright, ClipwrightLight and System share one pair of palettes and differ only in the
// preference. Both slots are named even when the preference fixes the theme: OsakaJade prefers
// dark, yet puts SolarizedLight in the light slot.
AppearanceRule appearance_rule(Appearance a) {
  using B = BuiltinPalette;
  using P = ThemePreference;
  switch (a) {
    case Appearance::Clipwright:
      return {B::ClipwrightDark, B::ClipwrightLight, P::Dark};
    case Appearance::ClipwrightLight:
      return {B::ClipwrightDark, B::ClipwrightLight, P::Light};
    case Appearance::System:
      return {B::ClipwrightDark, B::ClipwrightLight, P::FollowSystem};
    case Appearance::Light:
      return {B::CatppuccinMocha, B::SolarizedLight, P::Light};
    case Appearance::Dark:
      return {B::CatppuccinMocha, B::SolarizedLight, P::Dark};
    case Appearance::OsakaJade:
      return {B::OsakaJade, B::SolarizedLight, P::Dark};
  }
  return {B::ClipwrightDark, B::ClipwrightLight, P::Dark};
}

Palette active_palette() {
  return active_slot().read();
}
Palette dark_slot_palette() {
  return dark_slot().read();
}
Palette light_slot_palette() {
  return light_slot().read();
}

void set_theme_palette(Appearance appearance, Context& ctx) {
  AppearanceRule rule = appearance_rule(appearance);
  dark_slot().write(builtin_palette(rule.dark_slot));
  light_slot().write(builtin_palette(rule.light_slot));
  ctx.set_theme_preference(rule.preference);
  // Comes last, as it reads the slots and the effective theme, which the lines above may have
  // changed.
  refresh_palette(ctx);
}

void refresh_palette(Context& ctx) {
  Palette wanted = slot_for(ctx.effective_theme());
  // Saves rebuilding the style when nothing changed. With the slots at their starting values a
  // dark theme also stops here, since the active and dark slots are equal; apply_palette installs
  // the style regardless.
  if (wanted == active_slot().read()) return;
  apply_palette(ctx);
}

void apply_palette(Context& ctx) {
  Palette p = slot_for(ctx.effective_theme());
  active_slot().write(p);
  ctx.install_style(style_from(p));
}

// Puts back the slots' starting values only. It takes no context, so the theme preference and the
// installed style stay as they were.
void reset_palette_slots() {
  active_slot().write(kClipwrightDark);
  dark_slot().write(kClipwrightDark);
  light_slot().write(kClipwrightLight);
}

}  // namespace cw::ui
