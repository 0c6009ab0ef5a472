/*
 * Maps a transition's name to its kind, compared exactly; unknown names become a crossfade.
 */
#include "cw/render/frame.hpp"

namespace cw::render {

TransitionKind transition_kind_from_text(std::string_view text) {
  if (text == "fade-black") return TransitionKind::FadeBlack;
  if (text == "blur") return TransitionKind::Blur;
  return TransitionKind::Crossfade;
}

}  // namespace cw::render
