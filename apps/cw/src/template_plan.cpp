/*
 * Turns a catalogue record into a list of cards by matching its key against a fixed chain of
 * cases. Each case appends to one plan in timeline order, so the order of the pushes is the order
 * on screen. The wording lives here, while the beat labels come from the record and are paired
 * with beats by position. The functions keep no state between calls, and the plan holds its own
 * copies of the texts.
 */
#include "template_plan.hpp"

#include <string_view>
#include <utility>
#include <variant>

namespace cw::tool {

namespace {

using Kind = CardPlan::Kind;

constexpr std::string_view address = "yourwebsite.com";

CardPlan hook(std::string headline, std::string detail = {}) {
  // The fields are filled by position (kind, label, headline, detail, button, address), all
  // strings after the kind, so reordering them in CardPlan would still compile but put texts in
  // the wrong places.
  return {Kind::Hook, {}, std::move(headline), std::move(detail), {}, {}};
}

// The address is filled in even when the button is empty, so a card without a button still shows
// one.
CardPlan end_card(std::string name, std::string detail, std::string button) {
  return {Kind::End, {}, std::move(name), std::move(detail), std::move(button), std::string(address)};
}

struct Beat {
  std::string headline;
  std::string detail{};
};

// The beats in order, labelled by the record.
void add_beats(TemplatePlan& plan, const session::BuiltinTemplate& record, std::vector<Beat> beats) {
  for (std::size_t i = 0; i < beats.size(); ++i)
    plan.cards.push_back({Kind::Beat,
                          beat_label(record.beat_labels, i),
                          std::move(beats[i].headline),
                          std::move(beats[i].detail),
                          {},
                          {}});
}

}  // namespace

std::string beat_label(const session::BeatLabels& labels, std::size_t index) {
  return std::visit(
      [&](const auto& l) -> std::string {
        using T = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<T, session::NoBeatLabels>) {
          return {};
        } else if constexpr (std::is_same_v<T, session::NumberedBeatLabels>) {
          return std::string(l.word) + " " + std::to_string(index + 1);
        } else {
          // With more beats than labels, the extra beats go unlabelled instead of reading past the
          // end of the list.
          return index < l.labels.size() ? std::string(l.labels[index]) : std::string();
        }
      },
      labels);
}

// The radius follows the height alone: on 1920 × 1080, fractions 0.5, 0.25 and 0.5 give a centre
// of (960, 270) and a radius of 540.
GlowCircle glow_circle(const session::Glow& glow, double width, double height) {
  return {glow.a * width, glow.b * height, glow.c * height};
}

// Each template holds what its description says, in that order.
TemplatePlan template_plan(const session::BuiltinTemplate& record) {
  TemplatePlan plan;
  const std::string_view key = record.key;
  if (key == "feature-short") {
    plan.cards.push_back(hook("Your headline\n*in two lines*"));
    add_beats(plan, record, {{"Your *first* feature"}, {"Your *second* feature"}, {"Your *third* feature"}});
    plan.cards.push_back(end_card("Your product", "Your tagline", "Try it free"));
  } else if (key == "how-to-steps") {
    plan.cards.push_back(hook("How to get\n*your result*"));
    add_beats(
        plan, record,
        {{"Step one", "What to do first"}, {"Step two", "What to do next"}, {"Step three", "How to finish"}});
    plan.cards.push_back(end_card("Your product", "Your tagline", {}));
  } else if (key == "announcement") {
    plan.cards.push_back(hook("Your *big* news"));
    add_beats(plan, record, {{"Your first statement"}, {"Your second statement"}, {"Your third statement"}});
    plan.cards.push_back(end_card("Your product", {}, {}));
  } else if (key == "top-three") {
    plan.cards.push_back(hook("Your top three\n*of your topic*"));
    // The picks count down, so index 0, and with it the record's first label, belongs to the third
    // pick.
    add_beats(plan, record, {{"Your third pick"}, {"Your second pick"}, {"Your *top* pick"}});
    plan.cards.push_back(end_card("Your product", "Your tagline", {}));
  } else if (key == "quick-tip") {
    // Cards share the length equally: three beats in 15,000 ms get 5,000 ms each, where five cards
    // in the default 20,000 ms get 4,000 ms.
    plan.length_ms = 15'000;
    add_beats(plan, record,
              {{"Your problem", "What gets in the way"},
               {"Your *fix*", "The one thing to change"},
               {"Your result", "What it gives you"}});
  } else if (key == "did-you-know") {
    add_beats(plan, record,
              {{"*9 in 10*", "Your surprising fact"},
               {"Why it is so", "The reason in one line"},
               {"What to do with it", "Your advice"}});
  } else if (key == "before-after") {
    add_beats(
        plan, record,
        {{"How it was", "Your old way"}, {"How it is now", "Your new way"}, {"*2× faster*", "Your figure"}});
  } else if (key == "testimonial") {
    add_beats(plan, record,
              {{"“Your customer's words\nin their own voice”", "Customer name, Company"},
               {"*3× more*", "The result they got"}});
    plan.cards.push_back(end_card("Your product", "Your tagline", {}));
  } else if (key == "sale") {
    add_beats(plan, record,
              {{"*$29*", "Was $49"},
               {"What you get", "Everything in one line"},
               {"Ends Sunday", "Your offer's end"}});
    plan.cards.push_back(end_card("Your offer", {}, "Shop now"));
  } else {
    // A record without a plan of its own: a hook, its beats, an end card.
    plan.cards.push_back(hook("Your headline"));
    // A key that matches no case above, even through a misspelling, ends here without an error.
    add_beats(plan, record, {{"Your first point"}, {"Your second point"}, {"Your third point"}});
    plan.cards.push_back(end_card("Your product", {}, {}));
  }
  return plan;
}

}  // namespace cw::tool
