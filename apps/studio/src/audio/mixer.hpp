// The data callback of the preview's output stream: mixes the items active
// at the play position into 2-channel float frames at 48 kHz and moves the
// position on. It is the preview's clock.
//
// Runs on the sound server loop's thread; takes PreviewShared::mutex for the
// whole buffer and nothing else, never logs and never allocates (the source
// list's capacity is kept by the lists' owners).
#pragma once

#include <span>

#include "audio/preview_audio.hpp"

namespace cw::studio {

// Writes every sample of `buffer` (left, right, …; an odd last sample gets
// the left value).
void mix_playback_output(PreviewShared& shared, std::span<float> buffer);

}  // namespace cw::studio
