// Manifests shared by the metadata tests, the crash child and the benchmark.
#pragma once

#include <string>

#include "cw/recording/metadata.hpp"

namespace cw::recording::testing {

// Input tracking, a microphone, the system's sound, a camera on channel 4,
// a crop, two bounds moves and two sessions (the golden metadata_full.json).
inline RecordingManifest full_manifest() {
  RecordingManifest m;
  m.crop_rect = project::Rect{10, 20, 1280, 720};
  m.excluded_window_ids = {4194310, 77};
  m.bounds_moves = {{0, 10, 20}, {1500.5, 110, 40}};
  m.quality = 0.85;
  m.bounds = {10, 20, 1280, 720};
  m.display_refresh_rate = 59.94;
  m.recording_scale = 1280.0 / 1920.0;
  m.display_id = 1;
  m.version = "clipwright-0.1.70";
  m.audio_channels = {{"Micrófono USB", AudioKind::Microphone, 2}, {std::nullopt, AudioKind::SystemAudio, 3}};
  m.sessions = {{0, 1000.25, 3000.25, 1714550400000.0, 1714550402000.0},
                {1, 5000.0, 8500.5, 1714550406000.0, 1714550409500.5}};
  m.camera = CameraEntry{"Integrated Camera", 4};
  m.capture_keystrokes = true;
  return m;
}

// A manifest whose documents tell their generation by `version`, with
// `sessions` sessions, so that a write takes a while.
inline RecordingManifest generation_manifest(long long generation, int sessions) {
  RecordingManifest m = full_manifest();
  m.version = "generation-" + std::to_string(generation);
  m.sessions.clear();
  for (int i = 0; i < sessions; ++i) {
    const double start = 1000.0 * i + 0.25;
    m.sessions.push_back({static_cast<std::uint64_t>(i), start, start + 900.5, 1714550400000.0 + start,
                          1714550400000.0 + start + 900.5});
  }
  return m;
}

}  // namespace cw::recording::testing
