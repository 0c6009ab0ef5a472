/*
 * Holds the fixed catalogue of built-in templates and gives access to it as a whole or by key.
 * Each entry joins a rule for labelling beats with a key, a name, a description, colours and a
 * title animation. The catalogue is constant and lives as long as the program, so the span and the
 * pointers handed out stay valid and callers own nothing.
 */
#include "cw/session/builtin_templates.hpp"

#include <array>
#include <string>

#include "cw/core/unicode.hpp"

namespace cw::session {
namespace {

// Labels stand in the order of the beats, which is why the countdown begins with number 3. The
// arrays have static lifetime, so catalogue entries may refer to them without a copy.
constexpr std::array<std::string_view, 3> top_three_labels{"NUMBER 3", "NUMBER 2", "NUMBER 1"};
constexpr std::array<std::string_view, 3> quick_tip_labels{"THE PROBLEM", "THE FIX", "THE RESULT"};
constexpr std::array<std::string_view, 3> before_after_labels{"BEFORE", "AFTER", "THE DIFFERENCE"};

using A = TitleAnimation;

// Entries are filled by position, so a change to the order of BuiltinTemplate's fields must be
// repeated in each of them; two neighbouring colour strings in the wrong order would still
// compile. The size is written out and must grow with a new entry. Keys must be lower case and
// unique: builtin_template() lowers the text it is given before comparing, and returns the first
// match.
const std::array<BuiltinTemplate, 9> catalogue{{
    {NoBeatLabels{},
     "feature-short",
     "Feature short",
     "One product feature in about 20 seconds: a two-line hook, three to five beats (a headline over a "
     "card), "
     "and an end card with the name, a tagline, a button and the web address. Dark plum with warm glows.",
     "#14131f",
     {"#ff7a45", 0.22, 0.3, 0.42},
     {"#d0367f", 0.88, 0.74, 0.46},
     "#ff8a4c",
     "#1d1c2b",
     A::zoom},
    {NumberedBeatLabels{"STEP"},
     "how-to-steps",
     "How-to in steps",
     "A numbered how-to: a hook that names the result, then one beat per step (STEP 1, STEP 2 \u2026 over a "
     "headline and a card that shows the step), and an end card. Deep blue with cool glows.",
     "#0d1524",
     {"#2f6df0", 0.15, 0.22, 0.44},
     {"#22c7dd", 0.9, 0.8, 0.4},
     "#5cc8ff",
     "#152238",
     A::rise},
    {NoBeatLabels{},
     "announcement",
     "Announcement",
     "A launch or one piece of news: a big hook, two or three short statements with a card each, and an end "
     "card with the web address. Near-black with an amber glow.",
     "#150f12",
     {"#ff5a36", 0.5, 0.18, 0.5},
     {"#ffb347", 0.5, 0.95, 0.42},
     "#ffb14a",
     "#221a1c",
     A::fade},
    {FixedBeatLabels{top_three_labels},
     "top-three",
     "Top three",
     "A countdown list: a hook that names the list, then number three, two and one, each a headline over a "
     "card, and an end card. Charcoal with gold.",
     "#101418",
     {"#f59e0b", 0.2, 0.25, 0.4},
     {"#ef4444", 0.86, 0.8, 0.42},
     "#fbbf24",
     "#1b2027",
     A::zoom},
    {FixedBeatLabels{quick_tip_labels},
     "quick-tip",
     "Quick tip",
     "One tip in fifteen seconds: the problem, the fix, and what it gives you. Dark green with fresh glows.",
     "#0c1a17",
     {"#10b981", 0.2, 0.2, 0.45},
     {"#84cc16", 0.86, 0.85, 0.4},
     "#34d399",
     "#132621",
     A::rise},
    {NoBeatLabels{},
     "did-you-know",
     "Did you know",
     "A surprising fact: the fact as a big figure, why it is so, and what to do with it. Deep violet with "
     "pink.",
     "#170f24",
     {"#8b5cf6", 0.25, 0.25, 0.45},
     {"#ec4899", 0.86, 0.8, 0.42},
     "#c4b5fd",
     "#22183a",
     A::zoom},
    {FixedBeatLabels{before_after_labels},
     "before-after",
     "Before and after",
     "A comparison: how it was, how it is now, and the difference in one figure. Graphite, from red to "
     "green.",
     "#121316",
     {"#ef4444", 0.12, 0.3, 0.4},
     {"#22c55e", 0.9, 0.7, 0.42},
     "#4ade80",
     "#1c1e24",
     A::fade},
    {NoBeatLabels{},
     "testimonial",
     "Testimonial",
     "What a customer said: their words as a quote, the result they got as a figure, and an end card. Warm "
     "brown with orange.",
     "#17120e",
     {"#f97316", 0.2, 0.2, 0.4},
     {"#eab308", 0.86, 0.85, 0.38},
     "#fdba74",
     "#241c16",
     A::fade},
    {NoBeatLabels{},
     "sale",
     "Sale",
     "An offer: the price and what it was, what you get, and when it ends, closing on a button. Dark red "
     "with coral.",
     "#1a0b10",
     {"#f43f5e", 0.5, 0.2, 0.5},
     {"#fb923c", 0.5, 0.92, 0.4},
     "#ff6b81",
     "#2a1219",
     A::zoom},
}};

}  // namespace

// The names are string literals, so the returned view stays valid.
std::string_view title_animation_name(TitleAnimation animation) {
  // There is no default case, so that a compiler with switch warnings on can point here when an
  // animation is added.
  switch (animation) {
    case TitleAnimation::zoom:
      return "zoom";
    case TitleAnimation::rise:
      return "rise";
    case TitleAnimation::fade:
      return "fade";
  }
  // Reached only by a value outside the enumerators, which is treated as zoom.
  return "zoom";
}

// A view of the catalogue itself, in the order listed there.
std::span<const BuiltinTemplate> builtin_templates() {
  return catalogue;
}

// Looks up by key, not by display name, ignoring case and white space around the text. " Top-Three
// " finds "top-three", but "Top three" finds nothing because of its inner space; the result is
// then null.
const BuiltinTemplate* builtin_template(std::string_view text) {
  std::string key = unicode::to_lower(unicode::trim_white_space(text));
  for (const auto& entry : catalogue)
    if (entry.key == key) return &entry;
  return nullptr;
}

}  // namespace cw::session
