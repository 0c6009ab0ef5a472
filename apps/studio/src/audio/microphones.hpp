// The microphone menus' entries and the process-wide microphone choice that
// carries the start screen's pick into the editor.
//
// Threads: the choice is guarded by its own mutex, held only for the copy in
// or out; the list functions are pure.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cw/recording/capture/capture_sources.hpp"

namespace cw::studio {

using recording::AudioDeviceInfo;

// The id that stands for the system default wherever a choice is listed or stored.
inline constexpr std::string_view kDefaultMicrophoneId = "default";

// The name of the device identified "default"; else "System default (<name
// of the first device flagged default>)"; else "System default".
std::string default_microphone_label(std::span<const AudioDeviceInfo> devices);
// The system default entry first (id "default", flagged default), then every
// device whose id is not exactly "default", in the given order.
std::vector<AudioDeviceInfo> microphone_choices(std::span<const AudioDeviceInfo> devices);
// Replaces the process-wide choice; the entry "default" (and none) stores
// the system default, that is none.
void store_microphone_choice(std::optional<AudioDeviceInfo> choice);
// A copy of the process-wide choice; none is the system default.
std::optional<AudioDeviceInfo> chosen_microphone();

}  // namespace cw::studio
