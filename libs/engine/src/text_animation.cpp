/*
 * Works out how a text clip looks at a moment of its life, and turns caption setting strings into
 * enums. The entrance and then the exit are applied to one shared state, each reduced to a
 * visibility from 0 to 1. Neither takes more than half the clip, so one is at rest while the other
 * moves.
 */
#include "cw/engine/text_animation.hpp"

#include <algorithm>
#include <cmath>

namespace cw::engine {
namespace {

// std::fmax passes over a NaN, so a broken number falls back to the floor.
double animation_length(const project::ClipAnim& anim, double half) {
  return std::min(half, std::fmax(anim.duration_ms, 1.0));
}

}  // namespace

std::optional<TextAnimState> text_animation_at(const project::Clip& clip, double start_ms, double t_ms,
                                               bool at_rest) {
  const double u = t_ms - start_ms;
  // Negated so that a NaN time also counts as outside the clip.
  if (!(u >= 0)) return std::nullopt;
  const double length =
      std::fmax(clip.source_end_ms - clip.source_start_ms, 0.0) / std::fmax(clip.speed, 0.01);
  // Past this test length is above 0, so the divisions below never divide by zero.
  if (!(u < length)) return std::nullopt;

  TextAnimState state;
  if (at_rest) return state;
  // Half the clip at most, so a clip shorter than 2 ms animates over half
  // its length rather than the 1 ms floor.
  const double half = length / 2;
  if (clip.anim_in) {
    const double p = std::clamp(u / animation_length(*clip.anim_in, half), 0.0, 1.0);
    if (clip.anim_in->kind == "words") {
      state.word_reveal = true;
      state.reveal_progress = static_cast<float>(p);
    } else {
      // Cubic ease-out: halfway through, the visibility is already 1 - 0.125 = 0.875.
      const double rest = 1 - p;
      apply_clip_anim(state, clip.anim_in->kind, static_cast<float>(1 - rest * rest * rest),
                      AnimPhase::entering);
    }
  }
  if (clip.anim_out) {
    // q stays 0 until the exit begins. With length 1000, an exit of 200 and u = 900, q is 0.5 and
    // the visibility 0.875.
    const double q = 1 - std::clamp((length - u) / animation_length(*clip.anim_out, half), 0.0, 1.0);
    apply_clip_anim(state, clip.anim_out->kind, static_cast<float>(1 - q * q * q), AnimPhase::leaving);
  }
  return state;
}

// Full visibility changes nothing, and neither does an unknown kind. The sign makes a leaving clip
// carry on in the direction it entered: "rise" goes from 0.04 to 0, later from 0 to -0.04.
void apply_clip_anim(TextAnimState& state, std::string_view kind, float visibility, AnimPhase phase) {
  const float r = 1 - visibility;
  const float sign = phase == AnimPhase::entering ? 1.0f : -1.0f;
  if (kind == "fade") {
    state.opacity *= visibility;
  } else if (kind == "blur" || kind == "words") {
    // "words" gets here as an exit, since the entrance reveals word by word instead.
    state.opacity *= visibility;
    state.blur = std::max(state.blur, r);
  } else if (kind == "rise") {
    state.opacity *= visibility;
    state.offset_y += 0.04f * r * sign;
  } else if (kind == "zoom") {
    state.opacity *= visibility;
    state.scale *= 1 - 0.08f * r;
  } else if (kind == "slide-up") {
    state.offset_y += 0.3f * r * sign;
  } else if (kind == "slide-down") {
    state.offset_y -= 0.3f * r * sign;
  } else if (kind == "slide-left") {
    state.offset_x += 0.3f * r * sign;
  } else if (kind == "slide-right") {
    state.offset_x -= 0.3f * r * sign;
  }
}

CaptionAnimation caption_animation(std::string_view words_reveal, std::string_view word_entrance,
                                   std::string_view line_growth) {
  // Strings that match nothing below leave the defaults of CaptionAnimation in place.
  CaptionAnimation a;
  a.word_by_word = words_reveal == "word-by-word";
  if (word_entrance == "fade" || word_entrance == "fade-in") {
    a.entrance = CaptionEntrance::fade;
  } else if (word_entrance == "slide" || word_entrance == "slide-in") {
    a.entrance = CaptionEntrance::slide;
  }
  if (line_growth == "centered") {
    a.growth = CaptionGrowth::centred;
  } else if (line_growth == "entire-line") {
    a.growth = CaptionGrowth::entire_line;
  }
  return a;
}

}  // namespace cw::engine
