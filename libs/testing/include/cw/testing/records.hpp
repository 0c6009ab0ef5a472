// Builders of the project records tests make by the dozen: slices, cards,
// audio clips, voice-over takes, overlay clips and tracks, media items,
// zooms, masks and chapters, each with the fields a test names and the
// defaults for the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/project/overlay_tracks.hpp"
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

// An audio clip playing its source from `source_start` to `source_end`,
// placed at `output_start`.
inline project::AudioClip audio_clip_from(std::string id, double output_start, double source_start,
                                          double source_end, std::uint32_t layer = 0, double speed = 1) {
  project::AudioClip c;
  c.id = std::move(id);
  c.output_start_ms = output_start;
  c.source_start_ms = source_start;
  c.source_end_ms = source_end;
  c.layer = layer;
  c.speed = speed;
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

// A take with its source record ({"type": "microphone"}, a reading's, …).
inline project::VoiceOver take(std::string id, double anchor, double duration, std::string file,
                               json::Object source) {
  project::VoiceOver v = take(std::move(id), anchor, duration, std::move(file));
  v.source = json::Value(std::move(source));
  return v;
}

// The source record of a take read aloud by `voice`: its type, text and voice.
inline json::Object reading_source(std::string text, std::string voice) {
  return json::Object{{"type", json::Value("kokoro")},
                      {"text", json::Value(std::move(text))},
                      {"voiceId", json::Value(std::move(voice))}};
}

// A 1.5 s take in `{id}.wav`, recorded with the microphone, or read by
// `voice` (with its script when `text` is given).
inline project::VoiceOver voice_over_take(std::string id, std::optional<std::string> voice,
                                          std::optional<std::string> text = std::nullopt) {
  project::VoiceOver t;
  t.id = std::move(id);
  t.file_name = t.id + ".wav";
  t.voiceover_duration_ms = 1500;
  json::Object source{{"type", json::Value(voice ? "kokoro" : "microphone")}};
  if (voice) source.push_back("voiceId", json::Value(*voice));
  if (text) source.push_back("text", json::Value(*text));
  t.source = json::Value(std::move(source));
  return t;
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

// A title showing its id, in the group `group` when given.
inline project::Clip title_clip(std::string id, double start_ms, double length_ms,
                                std::optional<std::string> group = {}) {
  project::Clip c;
  c.id = std::move(id);
  c.output_start_ms = start_ms;
  c.source_end_ms = length_ms;
  c.text = project::TextStyle{};
  c.text->content = c.id;
  if (group) c.extras.insert("cwGroup", json::Value(*group));
  return c;
}

// A picture or video clip of the media item `media`.
inline project::Clip overlay_clip(std::string id, std::string media, double start_ms, double length_ms) {
  project::Clip c;
  c.id = std::move(id);
  c.media = std::move(media);
  c.output_start_ms = start_ms;
  c.source_end_ms = length_ms;
  return c;
}

inline project::Track text_track(std::string id, std::vector<project::Clip> clips) {
  project::Track t;
  t.id = std::move(id);
  t.kind = project::TrackKind::Text;
  t.clips = std::move(clips);
  return t;
}

// An overlay video track (the program's new one), or a plain track.
inline project::Track video_track(std::string id, std::vector<project::Clip> clips, bool overlay = true) {
  project::Track t = overlay ? project::new_overlay_track() : project::Track{};
  t.id = std::move(id);
  t.clips = std::move(clips);
  return t;
}

inline project::MediaItem media_item(std::string id, project::MediaKind kind, std::string path,
                                     std::optional<double> duration_ms = {}) {
  project::MediaItem m;
  m.id = std::move(id);
  m.kind = kind;
  m.path = std::move(path);
  m.duration_ms = duration_ms;
  return m;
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

// A chapter titled `title`, else with its id.
inline project::Chapter chapter(std::string id, double source_ms, std::optional<std::string> title = {}) {
  project::Chapter c;
  c.id = std::move(id);
  c.title = title ? std::move(*title) : c.id;
  c.source_ms = source_ms;
  return c;
}

}  // namespace cw::testing
