// Builders of the project records tests make by the dozen: slices, cards,
// audio clips, voice-over takes, overlay clips, zooms, masks and chapters,
// each with the fields a test names and the defaults for the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cw/project/scene.hpp"

namespace cw::testing {

inline project::Scene scene_of(std::vector<project::Slice> slices) {
  project::Scene s;
  s.id = "scene";
  s.slices = std::move(slices);
  return s;
}

inline project::Slice recording(std::string id, double start, double end, double time_scale = 1) {
  project::Slice s;
  s.id = std::move(id);
  s.source_start_ms = start;
  s.source_end_ms = end;
  s.time_scale = time_scale;
  return s;
}

inline project::Slice card(std::string id, double at_source, double duration) {
  project::Slice s;
  s.id = std::move(id);
  s.source_start_ms = at_source;
  s.source_end_ms = at_source;
  s.cw_card = project::Card{duration, std::nullopt};
  return s;
}

inline project::AudioClip audio_clip(std::string id, double output_start, double length,
                                     std::uint32_t layer = 0,
                                     project::AudioClipTrack track = project::AudioClipTrack::Microphone) {
  project::AudioClip c;
  c.id = std::move(id);
  c.track = track;
  c.output_start_ms = output_start;
  c.source_start_ms = 0;
  c.source_end_ms = length;
  c.layer = layer;
  return c;
}

inline project::MusicClip music_clip(std::string id, double output_start, double duration,
                                     std::uint32_t layer = 0) {
  project::MusicClip m;
  m.id = std::move(id);
  m.output_start_ms = output_start;
  m.duration_ms = duration;
  m.layer = layer;
  return m;
}

inline project::VoiceOver take(std::string id, double anchor, double duration,
                               std::string file = "take.m4a") {
  project::VoiceOver v;
  v.id = std::move(id);
  v.source_start_ms = anchor;
  v.voiceover_duration_ms = duration;
  v.file_name = std::move(file);
  return v;
}

inline project::Clip overlay(std::string id, double output_start, double length) {
  project::Clip c;
  c.id = std::move(id);
  c.media = "m1";
  c.output_start_ms = output_start;
  c.source_start_ms = 0;
  c.source_end_ms = length;
  return c;
}

inline project::Zoom zoom_with_id(std::string id, double start_ms = 100, double end_ms = 900) {
  project::Zoom z;
  z.id = std::move(id);
  z.source_start_ms = start_ms;
  z.source_end_ms = end_ms;
  return z;
}

inline project::Mask mask_at(std::string id, double start_ms, double end_ms) {
  project::Mask m;
  m.id = std::move(id);
  m.source_start_ms = start_ms;
  m.source_end_ms = end_ms;
  return m;
}

// A chapter titled with its id.
inline project::Chapter chapter(std::string id, double source_ms) {
  project::Chapter c;
  c.id = std::move(id);
  c.title = c.id;
  c.source_ms = source_ms;
  return c;
}

}  // namespace cw::testing
