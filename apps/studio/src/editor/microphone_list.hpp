// The editor's list of microphones, taken from the sound server on a task
// (the frame never waits for it). UI thread.
#pragma once

#include <optional>
#include <span>

#include "editor/editor.hpp"

namespace cw::studio {

// The microphones as last listed (none yet: empty); the first call starts
// the listing.
std::span<const AudioDeviceInfo> microphones(Editor& e);
// Asks the sound server for the list again (unless a listing runs).
void list_microphones_again(Editor& e);
// Takes a finished listing into `mic_list`; the delay until the next look
// while one runs.
std::optional<double> poll_microphone_listing(Editor& e);

}  // namespace cw::studio
