// How overlay clips look while they enter and leave (fade, blur, rise, zoom,
// slide, word reveal), and the caption animation settings. Pure functions;
// any thread.
#pragma once

#include <optional>
#include <string_view>

#include "cw/project/tracks.hpp"

namespace cw::engine {

// The look of a clip at one moment; the defaults are the clip at rest.
struct TextAnimState {
  bool word_reveal = false;
  float reveal_progress = 0;  // share of the words shown, when word_reveal
  float opacity = 1;          // multiplies the clip's opacity
  float blur = 0;             // 0 to 1
  float offset_x = 0;         // in frame composition's units, positive to the right
  float offset_y = 0;         // positive downwards
  float scale = 1;

  friend bool operator==(const TextAnimState&, const TextAnimState&) = default;
};

enum class AnimPhase { entering, leaving };

// The clip's state at timeline time t when it starts at `start_ms` (its
// outputStartMs, or for a linked clip the timeline time of its link); none
// while it is not showing. Entrance and exit each last at most half the
// clip, so they never overlap. `at_rest` shows it whole all the while (a
// title being edited on a paused preview).
std::optional<TextAnimState> text_animation_at(const project::Clip& clip, double start_ms, double t_ms,
                                               bool at_rest = false);

// Applies one animation kind at `visibility` (0 hidden, 1 in place). A kind
// that is not known changes nothing.
void apply_clip_anim(TextAnimState& state, std::string_view kind, float visibility, AnimPhase phase);

enum class CaptionEntrance { none = 0, fade = 1, slide = 2 };
enum class CaptionGrowth { entire_line = 0, left_anchored = 1, centred = 2 };

struct CaptionAnimation {
  bool word_by_word = false;
  CaptionEntrance entrance = CaptionEntrance::none;
  CaptionGrowth growth = CaptionGrowth::left_anchored;

  friend bool operator==(const CaptionAnimation&, const CaptionAnimation&) = default;
};

// Reads the captions configuration's wordsReveal, wordEntrance and
// lineGrowth; unknown texts give the defaults.
CaptionAnimation caption_animation(std::string_view words_reveal, std::string_view word_entrance,
                                   std::string_view line_growth);

}  // namespace cw::engine
