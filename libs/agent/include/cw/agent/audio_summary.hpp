// The audio part of the assistant's project summary: the recorded tracks,
// whether the recording's sound is detached, its audio clips, the music
// with its parts and the voice-over takes on the timeline, narration takes
// with their voice and script.
#pragma once

#include <string>

#include "cw/agent/tool_context.hpp"
#include "cw/engine/timeline.hpp"

namespace cw::agent {

// {recordedTracks, detached, audioClips, music, voiceOvers}, built from the
// context's first scene and `timeline` (built from that scene's slices).
// Reads only; a damaged stored list reads as none and never fails the
// summary. Times are rounded to tenths; numbers that are not finite are
// null. As compact JSON text. Precondition: the project has a scene.
std::string summarize_audio(const ToolContext& context, const engine::Timeline& timeline);

}  // namespace cw::agent
