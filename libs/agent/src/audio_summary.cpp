#include "cw/agent/audio_summary.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cw/engine/lanes.hpp"

namespace cw::agent {

namespace {

// The model reads every number as a float; one that is not finite (an end
// computed with a speed of 0) is null.
json::Value number(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value();
}

// Tenths, halves away from zero.
json::Value tenths(double ms) {
  return number(std::round(ms * 10) / 10);
}

json::Value optional_number(const std::optional<double>& v) {
  return v ? number(*v) : json::Value();
}

json::Value optional_text(const std::optional<std::string>& v) {
  return v ? json::Value(*v) : json::Value();
}

std::string_view track_name(bool system_audio) {
  return system_audio ? "systemAudio" : "microphone";
}

json::Object clip_value(const project::AudioClip& c) {
  json::Object o;
  o.reserve(8);
  o.push_back("id", c.id);
  o.push_back("track", track_name(c.track == project::AudioClipTrack::SystemAudio));
  o.push_back("startMs", tenths(c.output_start_ms));
  o.push_back("endMs",
              tenths(c.output_start_ms + std::max(c.source_end_ms - c.source_start_ms, 0.0) / c.speed));
  o.push_back("volume", number(c.volume));
  o.push_back("muted", c.muted);
  o.push_back("speed", number(c.speed));
  o.push_back("boostDb", optional_number(c.cw_boost_db));
  return o;
}

json::Object part_value(const project::MusicClip& m) {
  json::Object o;
  o.reserve(8);
  o.push_back("id", m.id);
  o.push_back("startMs", tenths(m.output_start_ms));
  o.push_back("endMs", tenths(m.output_start_ms + m.duration_ms));
  o.push_back("track", optional_text(m.file_name));
  o.push_back("volume", optional_number(m.volume));
  o.push_back("muted", m.muted);
  o.push_back("fadeInMs", number(m.fade_in_ms));
  o.push_back("fadeOutMs", number(m.fade_out_ms));
  return o;
}

// The first take of each id: takes that share an id all read its voice and script.
using FirstTakes = std::unordered_map<std::string_view, const project::VoiceOver*>;

FirstTakes first_takes(const project::Scene& scene) {
  FirstTakes first;
  first.reserve(scene.voice_overs.size());
  for (const project::VoiceOver& v : scene.voice_overs) first.try_emplace(v.id, &v);
  return first;
}

json::Object voice_over_value(const engine::PlacedVoiceOver& p, const FirstTakes& takes) {
  json::Object o;
  o.reserve(8);
  o.push_back("id", p.id);
  o.push_back("startMs", tenths(p.timeline_start_ms));
  o.push_back("endMs", tenths(p.timeline_end_ms));
  o.push_back("volume", number(p.volume));
  o.push_back("boostDb", number(p.boost_db));
  o.push_back("disabled", p.disabled);
  if (auto take = takes.find(p.id); take != takes.end()) {
    if (std::optional<std::string> voice = take->second->kokoro_voice()) {
      o.push_back("aiVoice", std::move(*voice));
      const json::Value* text = take->second->source.get("text");
      o.push_back("text", text ? *text : json::Value());
    }
  }
  return o;
}

}  // namespace

json::Object summarize_audio(const ToolContext& context, const engine::Timeline& timeline) {
  const project::Scene& scene = context.project.scenes.front();
  const project::AudioConfig& audio = context.project.config.audio;

  json::Array recorded;
  recorded.reserve(context.recorded_audio.size());
  for (RecordedAudioKind kind : context.recorded_audio)
    recorded.emplace_back(track_name(kind == RecordedAudioKind::SystemAudio));

  const std::optional<std::vector<project::AudioClip>> clips = scene.audio_clips();
  json::Array clip_values;
  if (clips) {
    clip_values.reserve(clips->size());
    for (const project::AudioClip& c : *clips) clip_values.emplace_back(clip_value(c));
  }

  const std::vector<project::MusicClip> parts = engine::music_clips(scene, audio, timeline);
  json::Array part_values;
  part_values.reserve(parts.size());
  for (const project::MusicClip& m : parts) part_values.emplace_back(part_value(m));
  json::Object music;
  music.push_back("track", optional_text(audio.background_audio_file_name));
  music.push_back("volume", number(audio.background_audio_volume));
  music.push_back("muted", audio.mute_background_audio);
  music.push_back("parts", std::move(part_values));

  const std::vector<engine::PlacedVoiceOver> placed = engine::placed_voice_overs(scene, timeline);
  json::Array take_values;
  take_values.reserve(placed.size());
  const FirstTakes takes = first_takes(scene);
  for (const engine::PlacedVoiceOver& p : placed) take_values.emplace_back(voice_over_value(p, takes));

  json::Object out;
  out.push_back("recordedTracks", std::move(recorded));
  out.push_back("detached", clips.has_value());
  out.push_back("audioClips", std::move(clip_values));
  out.push_back("music", std::move(music));
  out.push_back("voiceOvers", std::move(take_values));
  return out;
}

}  // namespace cw::agent
