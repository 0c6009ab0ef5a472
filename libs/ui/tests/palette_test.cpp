/*
 * Checks the built-in palettes, the rules that turn an appearance into a dark slot, a light slot
 * and a theme preference, and what the context's style and the sliders make of the result.
 * set_theme_palette fills both slots and sets the preference on a context; the preference, with
 * the desktop's answer where it follows the system, decides which slot active_palette returns. The
 * slots are shared by the whole process and outlive a test's harness, so tests that change them
 * end with reset_palette_slots. The last test stands apart and compares unmultiplied with a
 * formula in doubles.
 */
#include "cw/ui/palette.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "cw/ui/harness.hpp"
#include "cw/ui/layout.hpp"
#include "cw/ui/log_slider.hpp"

namespace cw::ui {
namespace {

using B = BuiltinPalette;

// Colours are compared as one packed number, so a wrong alpha fails just as a wrong channel does.
TEST(Palette, BuiltInColoursByRole) {
  struct Case {
    B palette;
    Role role;
    std::uint32_t rgba;
  };
  const Case cases[] = {
      {B::ClipwrightDark, Role::bg, 0x15161eff},
      {B::ClipwrightDark, Role::accent, 0xff8a5cff},
      {B::ClipwrightDark, Role::overlay_border, 0x22222222},
      {B::ClipwrightDark, Role::thumb_bg, 0x282a36ff},
      {B::ClipwrightLight, Role::panel, 0xffffffff},
      {B::ClipwrightLight, Role::scrim, 0xafafb3be},
      {B::ClipwrightLight, Role::overlay_border, 0x0102061e},
      {B::ClipwrightLight, Role::accent, 0xd4442aff},
      {B::CatppuccinMocha, Role::text, 0xcdd6f4ff},
      {B::CatppuccinMocha, Role::ruler, 0x7f849cff},
      {B::SolarizedLight, Role::accent_hover, 0x5a5fb8ff},
      {B::SolarizedLight, Role::overlay, 0xe4decde6},
      {B::OsakaJade, Role::danger, 0xff5345ff},
      {B::OsakaJade, Role::scrim, 0x080e0c70},
      {B::OsakaJade, Role::overlay_hover_text, 0x111c18ff},
  };
  for (const auto& c : cases)
    EXPECT_EQ(builtin_palette(c.palette)[c.role].to_u32(), c.rgba)
        << static_cast<int>(c.palette) << " role " << static_cast<int>(c.role);
  for (B p : {B::ClipwrightDark, B::ClipwrightLight, B::CatppuccinMocha, B::SolarizedLight, B::OsakaJade})
    EXPECT_EQ(builtin_palette(p)[Role::shadow].to_u32(), 0x00000028u);
  EXPECT_TRUE(builtin_palette(B::ClipwrightDark).dark);
  EXPECT_FALSE(builtin_palette(B::ClipwrightLight).dark);
  EXPECT_TRUE(builtin_palette(B::CatppuccinMocha).dark);
  EXPECT_FALSE(builtin_palette(B::SolarizedLight).dark);
  EXPECT_TRUE(builtin_palette(B::OsakaJade).dark);
}

TEST(Palette, AppearanceRules) {
  // Both slots are listed even where one is shown, since changing the appearance replaces the
  // pair.
  struct Case {
    Appearance a;
    const char* stored;
    const char* label;
    int menu_row;
    B dark_slot;
    B light_slot;
    ThemePreference pref;
    B shown_on_light_desktop;
  };
  using P = ThemePreference;
  const Case cases[] = {
      {Appearance::Clipwright, "clipwright", "Clipwright Dark", 1, B::ClipwrightDark, B::ClipwrightLight,
       P::Dark, B::ClipwrightDark},
      {Appearance::ClipwrightLight, "clipwright-light", "Clipwright Light", 2, B::ClipwrightDark,
       B::ClipwrightLight, P::Light, B::ClipwrightLight},
      {Appearance::System, "system", "Match system", 3, B::ClipwrightDark, B::ClipwrightLight,
       P::FollowSystem, B::ClipwrightLight},
      {Appearance::Light, "light", "Solarized Light", 5, B::CatppuccinMocha, B::SolarizedLight, P::Light,
       B::SolarizedLight},
      {Appearance::Dark, "dark", "Catppuccin Mocha", 4, B::CatppuccinMocha, B::SolarizedLight, P::Dark,
       B::CatppuccinMocha},
      {Appearance::OsakaJade, "osaka-jade", "Osaka Jade", 6, B::OsakaJade, B::SolarizedLight, P::Dark,
       B::OsakaJade},
  };
  testing::Harness h;
  // A light desktop separates following the system from a fixed preference: Match system shows its
  // light slot, while Osaka Jade prefers dark and keeps its dark slot although the desktop says
  // light.
  h.ctx().set_system_theme_source([] { return std::optional<Theme>(Theme::Light); });
  for (const auto& c : cases) {
    const auto& info = appearance_info(c.a);
    EXPECT_EQ(info.stored, c.stored);
    EXPECT_EQ(info.label, c.label);
    EXPECT_EQ(info.menu_row, c.menu_row);
    EXPECT_EQ(appearance_from_stored(c.stored), c.a);
    set_theme_palette(c.a, h.ctx());
    EXPECT_EQ(dark_slot_palette(), builtin_palette(c.dark_slot)) << c.stored;
    EXPECT_EQ(light_slot_palette(), builtin_palette(c.light_slot)) << c.stored;
    EXPECT_EQ(h.ctx().theme_preference(), c.pref) << c.stored;
    EXPECT_EQ(active_palette(), builtin_palette(c.shown_on_light_desktop)) << c.stored;
  }
  // Stored names are matched with their case, so "Dark" is not "dark". An unknown name gives
  // nullopt and not a default, which leaves the fallback to the caller.
  EXPECT_EQ(appearance_from_stored("Dark"), std::nullopt);
  EXPECT_EQ(appearance_from_stored(""), std::nullopt);
  // The order must agree with the menu_row numbers in the table above, where Dark is row 4 and
  // Light row 5. Moving an entry means changing both.
  const std::array<Appearance, 6> menu{Appearance::Clipwright, Appearance::ClipwrightLight,
                                       Appearance::System,     Appearance::Dark,
                                       Appearance::Light,      Appearance::OsakaJade};
  EXPECT_EQ(appearance_menu_order(), menu);
  // The loop ended on Osaka Jade, and without this the slots would still hold it for the next test
  // in the process.
  reset_palette_slots();
}

// Covers two ways of having no answer: no source set by the test, and a source that returns an
// empty optional. Both show the dark slot.
TEST(Palette, SystemWithoutAnAnswerIsDark) {
  testing::Harness h;
  set_theme_palette(Appearance::System, h.ctx());
  EXPECT_EQ(active_palette(), builtin_palette(B::ClipwrightDark));
  h.ctx().set_system_theme_source([] { return std::optional<Theme>(); });
  // The source changed but the appearance did not, so the palette is brought up to date by a
  // refresh and not by choosing System again.
  refresh_palette(h.ctx());
  EXPECT_EQ(active_palette(), builtin_palette(B::ClipwrightDark));
  reset_palette_slots();
}

TEST(Palette, StyleIsRebuiltOnlyOnAChange) {
  testing::Harness h;
  set_theme_palette(Appearance::Clipwright, h.ctx());
  // Taken after the first choice, so a rebuild caused by that one is not counted. The repeated
  // choice and the three refreshes must then leave the number alone.
  const auto rev = h.ctx().style_revision();
  set_theme_palette(Appearance::Clipwright, h.ctx());
  for (int i = 0; i < 3; ++i) refresh_palette(h.ctx());
  EXPECT_EQ(h.ctx().style_revision(), rev);
  // "light" and "dark" share their slots; only the preference differs, and
  // the palette changes at once.
  set_theme_palette(Appearance::Light, h.ctx());
  // Going from Clipwright to Light replaces both slots and turns the preference from dark to
  // light, yet it must count as one rebuild and not as three.
  EXPECT_EQ(h.ctx().style_revision(), rev + 1);
  EXPECT_EQ(active_palette(), builtin_palette(B::SolarizedLight));
  EXPECT_FALSE(h.ctx().style().dark);
  set_theme_palette(Appearance::Dark, h.ctx());
  EXPECT_EQ(h.ctx().style_revision(), rev + 2);
  EXPECT_EQ(active_palette(), builtin_palette(B::CatppuccinMocha));
  // The style carries the palette's roles and the program's metrics.
  const Style& s = h.ctx().style();
  EXPECT_EQ(s.window_fill, builtin_palette(B::CatppuccinMocha)[Role::overlay]);
  EXPECT_EQ(s.window_stroke.color, builtin_palette(B::CatppuccinMocha)[Role::overlay_border]);
  // This alpha is a metric of the style and not the palette's shadow role, whose alpha is 0x28, or
  // 40.
  EXPECT_EQ(s.window_shadow.a, 120);
  EXPECT_EQ(s.button_padding, (Vec2{12, 6}));
  EXPECT_EQ(s.interact_size, (Vec2{36, 24}));
  EXPECT_EQ(s.text_heading, 18);
  reset_palette_slots();
}

// Both sliders' rails read on the window's and the panels' colours in every
// built-in palette: each differs from them by at least 12 in some channel.
TEST(Palette, SliderRailsShowOnWindowAndPanel) {
  testing::Harness h({400, 100});
  // Match system is left out because its two slots are the Clipwright palettes already in the
  // list.
  for (const Appearance a : {Appearance::Clipwright, Appearance::ClipwrightLight, Appearance::Light,
                             Appearance::Dark, Appearance::OsakaJade}) {
    SCOPED_TRACE(appearance_info(a).label);
    set_theme_palette(a, h.ctx());
    const Palette p = active_palette();
    // Both handles sit mid-rail, so there is rail on either side of them: 5 is half of 0 to 10,
    // and 100 is half way from 10 to 1000 on a logarithmic scale.
    double value = 5;
    float zoom = 100;
    const auto f = h.frame([&](Ui& ui) {
      ui.slider(value, {.min = 0, .max = 10, .width = 300});
      log_slider(ui, zoom, 10, 1000, 90);
    });
    // The rails: 3 points high, the filled part left of each handle first.
    std::vector<Color> rails;
    // Rails are recognised by their height of 3 points. Parts in the accent colour are skipped, as
    // they are the filled side and not the bare rail.
    for (const Shape* r : f.of_kind(ShapeKind::RectFilled))
      if (std::abs(r->points[1].y - r->points[0].y - 3) < 0.01f && r->color != p[Role::accent])
        rails.push_back(r->color);
    // One bare rail per slider. Without this check, a change of rail height would leave the list
    // empty and the loop below would pass unseen.
    ASSERT_EQ(rails.size(), 2u);
    // The channels are subtracted as int, so 20 - 40 is -20 and counts as 20 instead of wrapping
    // round. Alpha is not compared.
    auto apart = [](Color x, Color y) {
      return std::max({std::abs(x.r - y.r), std::abs(x.g - y.g), std::abs(x.b - y.b)}) >= 12;
    };
    for (const Color rail : rails) {
      EXPECT_TRUE(apart(rail, p[Role::bg])) << "on the window";
      EXPECT_TRUE(apart(rail, p[Role::panel])) << "on a panel";
    }
  }
  reset_palette_slots();
}

// One thread switches between two palettes while another copies the active one; a copy equal to
// neither was read half written. The palette active at the start must already be one of the two,
// because the reader may run before the first switch. That holds as long as earlier tests reset
// the slots.
TEST(Palette, ReadersOnOtherThreadsNeverSeeAMix) {
  testing::Harness h;
  const Palette a = builtin_palette(B::ClipwrightDark);
  const Palette b = builtin_palette(B::ClipwrightLight);
  std::atomic<bool> stop{false};
  std::atomic<long> mixed{0};
  // Lets the writer see that the reader is really running, so a late start cannot end the test
  // with nothing read.
  std::atomic<long> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      Palette p = active_palette();
      if (p != a && p != b) mixed.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  // At least 20000 switches, and more until 1000 reads have been made, so the two threads overlap
  // even on a busy machine.
  for (int i = 0; i < 20000 || reads.load() < 1000; ++i)
    set_theme_palette(i % 2 == 0 ? Appearance::ClipwrightLight : Appearance::Clipwright, h.ctx());
  stop = true;
  // Joined before the count is checked, so the last read is included, and before the locals the
  // reader uses go out of scope.
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
  reset_palette_slots();
}

// The straight colour against the formula in doubles, for every channel
// value at every alpha.
TEST(Palette, UnmultipliedMatchesTheExactFormulaEverywhere) {
  int wrong = 0;
  for (int a = 0; a < 256; ++a) {
    for (int v = 0; v < 256; ++v) {
      const auto ch = static_cast<std::uint8_t>(v);
      const auto al = static_cast<std::uint8_t>(a);
      // Alpha 0 has nothing to divide by and alpha 255 changes nothing, so both expect the value
      // back as it is. Otherwise the result is rounded and clamped: value 64 at alpha 128 gives
      // 127.5 + 0.5 = 128, while value 100 at alpha 50 gives 510.5 and is held at 255.
      std::uint8_t want = ch;
      if (a != 0 && a != 255)
        want = static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, v * 255.0 / a + 0.5)));
      const Color got = unmultiplied({ch, ch, ch, al});
      if (got != Color{want, want, want, al}) {
        // Counts all mismatches but prints the first five, since one wrong rounding could fail
        // thousands of the 65536 pairs.
        if (++wrong <= 5) ADD_FAILURE() << "value " << v << " alpha " << a << ": " << to_hex(got);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace cw::ui
