// Rules on a scene's audio items besides the recording's own sound.
//
// Voice-over takes: the enhancement and narration accessors are members of
// VoiceOver (scene.hpp): set_enhanced, revert_enhancement, original_file,
// enhancement, kokoro_voice.
//
// Music clips (the scene's `cwMusicClips`): splitting a clip, the fades that
// really apply where clips join, and the gain at a time. Pure functions on
// values the caller owns; any thread.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cw/project/music.hpp"
#include "cw/project/scene.hpp"

namespace cw::project {

// Splits `clip` at timeline time `t`, at least 200 ms from either end (a cut
// exactly 200 ms in is allowed). `clip` becomes the first part with a
// 1000 ms fade-out; the second part, returned with a new id, fades in over
// 1000 ms and keeps the old fade-out. None, with the clip unchanged, when refused.
std::optional<MusicClip> split_music_clip(MusicClip& clip, double t);

struct MusicFades {
  double fade_in_ms = 0;
  double fade_out_ms = 0;
  friend bool operator==(const MusicFades&, const MusicFades&) = default;
};

// The fades each clip plays, in list order: none where another clip (any
// lane, another id) meets it within 5 ms; negative fades count as none; two
// fades longer than their clip are scaled down to meet.
std::vector<MusicFades> music_clip_fades(std::span<const MusicClip> clips);

// The gain, 0 to 1, of `clip` at timeline time `t` with the given effective
// fades: linear ramps, the smaller of the two. 0 for a NaN time.
double music_fade_gain(const MusicClip& clip, double fade_in_ms, double fade_out_ms, double t);

}  // namespace cw::project
