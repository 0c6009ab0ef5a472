/*
 * Checks how a text clip looks at a given time and how caption settings are read.
 * text_animation_at returns nothing outside the clip's time; inside it, the entrance and exit
 * determine opacity, blur and word reveal. apply_clip_anim is tested by itself at half visibility,
 * where each kind's effect on the state can be seen. caption_animation turns setting texts into
 * values and falls back to a default for texts it does not know.
 */
#include "cw/engine/text_animation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace cw::engine {
namespace {

// The length is in source time, so on the timeline the clip lasts length / speed. Its own output
// start of 5000 does not decide the result: tests that pass 0 as the start measure from 0.
project::Clip title(double length, std::optional<project::ClipAnim> in, std::optional<project::ClipAnim> out,
                    double speed = 1) {
  project::Clip c;
  c.output_start_ms = 5000;
  c.source_start_ms = 0;
  c.source_end_ms = length;
  c.speed = speed;
  c.anim_in = std::move(in);
  c.anim_out = std::move(out);
  return c;
}

project::ClipAnim anim(std::string kind, double ms) {
  return {std::move(kind), ms};
}

TEST(TextAnimation, FadeInAndBlurOutOverTheirLengths) {
  // The exit covers the last 450 ms and so begins at 550. At 775 half of it is left, which gives
  // the same 0.875 opacity as half of the entrance, and the blur is the remaining 0.125.
  const auto clip = title(1000, anim("fade", 450), anim("blur", 450));
  struct Case {
    double u;
    float opacity;
    float blur;
  };
  // Ease-out cubic: 225 ms into a 450 ms fade is 1 - 0.5^3.
  const std::vector<Case> cases = {
      {0, 0, 0},   {225, 0.875f, 0},      {450, 1, 0},
      {550, 1, 0}, {775, 0.875f, 0.125f}, {999, 1 - 0.9933f, 0.9933f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.u);
    const auto state = text_animation_at(clip, 5000, 5000 + c.u);
    ASSERT_TRUE(state);
    EXPECT_NEAR(state->opacity, c.opacity, 1e-3);
    EXPECT_NEAR(state->blur, c.blur, 1e-3);
    EXPECT_FALSE(state->word_reveal);
  }
  EXPECT_FALSE(text_animation_at(clip, 5000, 4999.9));
  EXPECT_FALSE(text_animation_at(clip, 5000, 6000));  // the clip's end
  // At double speed the clip lasts 500 ms.
  EXPECT_FALSE(text_animation_at(title(1000, std::nullopt, std::nullopt, 2), 0, 500));
  EXPECT_TRUE(text_animation_at(title(1000, std::nullopt, std::nullopt, 2), 0, 499));
}

TEST(TextAnimation, EntranceAndExitShareAShortClip) {
  // 600 ms with 450 ms each way: both are cut to 300 ms.
  const auto clip = title(600, anim("fade", 450), anim("fade", 450));
  EXPECT_NEAR(text_animation_at(clip, 0, 150)->opacity, 0.875f, 1e-6);
  // At 300 ms the entrance has just ended and the exit is just starting, so the clip is fully
  // visible for this one moment.
  EXPECT_NEAR(text_animation_at(clip, 0, 300)->opacity, 1, 1e-6);
  EXPECT_NEAR(text_animation_at(clip, 0, 450)->opacity, 0.875f, 1e-6);
  // Shorter than 2 ms: half the clip, never a division by zero.
  const auto blip = text_animation_at(title(1, anim("fade", 450), std::nullopt), 0, 0.25);
  // Half of the 1 ms clip is 0.5 ms, so 0.25 ms is again the middle of the entrance and gives
  // 0.875.
  ASSERT_TRUE(blip);
  EXPECT_TRUE(std::isfinite(blip->opacity));
  EXPECT_NEAR(blip->opacity, 0.875f, 1e-6);
}

TEST(TextAnimation, AClipAtRestIsWholeForItsWholeTimeAndOnlyThen) {
  const auto clip = title(1000, anim("words", 450), anim("blur", 450));
  for (const double u : {0.0, 100.0, 999.0}) {
    SCOPED_TRACE(u);
    // The last argument asks for the clip at rest: the default state, even at 0 where the entrance
    // would still hide it. The time limits still apply.
    const auto state = text_animation_at(clip, 0, u, true);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, TextAnimState{});
  }
  EXPECT_FALSE(text_animation_at(clip, 0, -1, true));
  EXPECT_FALSE(text_animation_at(clip, 0, 1000, true));
}

TEST(TextAnimation, WordsRevealLinearlyAndBrokenNumbersStayFinite) {
  const auto words = text_animation_at(title(2000, anim("words", 400), std::nullopt), 0, 100);
  ASSERT_TRUE(words);
  EXPECT_TRUE(words->word_reveal);
  // 100 of 400 ms gives 0.25; with the ease-out of the fades it would be about 0.58. The opacity
  // stays 1 because the words themselves carry the entrance.
  EXPECT_FLOAT_EQ(words->reveal_progress, 0.25f);
  EXPECT_EQ(words->opacity, 1);

  // A length that is no number gives the clip no valid end, so it is not shown even at its start.
  EXPECT_FALSE(text_animation_at(title(NAN, anim("fade", 450), std::nullopt), 0, 0));
  const auto any_speed = text_animation_at(title(1000, anim("fade", NAN), std::nullopt, NAN), 0, 5);
  ASSERT_TRUE(any_speed);  // a speed that is no number counts as the 0.01 floor
  // At speed 0.01 the clip lasts 100,000 ms, so 5 ms is inside it. The NaN entrance length counts
  // as no entrance and does not reach the opacity.
  EXPECT_EQ(any_speed->opacity, 1);
}

TEST(ApplyClipAnim, EachKindEnteringAndLeaving) {
  struct Case {
    std::string kind;
    AnimPhase phase;
    TextAnimState expected;
  };
  // Visibility 0.5: r = 0.5.
  const auto state = [](float opacity, float blur, float dx, float dy, float scale) {
    TextAnimState s;
    s.opacity = opacity;
    s.blur = blur;
    s.offset_x = dx;
    s.offset_y = dy;
    s.scale = scale;
    return s;
  };
  // Entering and leaving move in opposite directions, so a clip that rises or slides passes
  // through and does not turn back. That is why slide-left entering and slide-right leaving share
  // an offset. The slides keep full opacity, words leave like a blur, and an unknown kind such as
  // "spin" changes nothing.
  const std::vector<Case> cases = {
      {"fade", AnimPhase::entering, state(0.5f, 0, 0, 0, 1)},
      {"blur", AnimPhase::leaving, state(0.5f, 0.5f, 0, 0, 1)},
      {"words", AnimPhase::leaving, state(0.5f, 0.5f, 0, 0, 1)},
      {"rise", AnimPhase::entering, state(0.5f, 0, 0, 0.02f, 1)},
      {"rise", AnimPhase::leaving, state(0.5f, 0, 0, -0.02f, 1)},
      {"zoom", AnimPhase::entering, state(0.5f, 0, 0, 0, 0.96f)},
      {"slide-up", AnimPhase::entering, state(1, 0, 0, 0.15f, 1)},
      {"slide-up", AnimPhase::leaving, state(1, 0, 0, -0.15f, 1)},
      {"slide-down", AnimPhase::entering, state(1, 0, 0, -0.15f, 1)},
      {"slide-left", AnimPhase::entering, state(1, 0, 0.15f, 0, 1)},
      {"slide-right", AnimPhase::leaving, state(1, 0, 0.15f, 0, 1)},
      {"spin", AnimPhase::entering, state(1, 0, 0, 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each case starts from a default state, because apply_clip_anim changes the state it is given
    // and earlier effects would show in the result.
    TextAnimState s;
    apply_clip_anim(s, c.kind, 0.5f, c.phase);
    EXPECT_FLOAT_EQ(s.opacity, c.expected.opacity);
    EXPECT_FLOAT_EQ(s.blur, c.expected.blur);
    EXPECT_FLOAT_EQ(s.offset_x, c.expected.offset_x);
    EXPECT_FLOAT_EQ(s.offset_y, c.expected.offset_y);
    EXPECT_FLOAT_EQ(s.scale, c.expected.scale);
  }
}

TEST(CaptionAnimationSettings, ReadExactTexts) {
  EXPECT_EQ(caption_animation("word-by-word", "slide-in", "centered"),
            (CaptionAnimation{true, CaptionEntrance::slide, CaptionGrowth::centred}));
  EXPECT_EQ(caption_animation("", "bounce", "grow"),
            (CaptionAnimation{false, CaptionEntrance::none, CaptionGrowth::left_anchored}));
  EXPECT_EQ(caption_animation("line-by-line", "fade", "entire-line"),
            (CaptionAnimation{false, CaptionEntrance::fade, CaptionGrowth::entire_line}));
  // Upper and lower case matter: "Word-by-word" and "Centered" are not recognised and give the
  // defaults, no word-by-word reveal and growth anchored on the left. The entrance accepts both
  // the short and the "-in" forms of fade and slide.
  EXPECT_EQ(caption_animation("Word-by-word", "fade-in", "Centered"),
            (CaptionAnimation{false, CaptionEntrance::fade, CaptionGrowth::left_anchored}));
  EXPECT_EQ(caption_animation("x", "slide", "x").entrance, CaptionEntrance::slide);
}

}  // namespace
}  // namespace cw::engine
