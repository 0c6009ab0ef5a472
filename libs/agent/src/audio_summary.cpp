/*
 * Describes the project's sound as one compact JSON object, streamed through a CompactWriter in
 * the order of the calls. write_audio_summary takes the clips and voice-overs from the first scene
 * and the music settings from the project's config, and passes each item to a small function that
 * writes one object. summarize_audio runs the same code into a string of its own for callers that
 * want the text alone.
 */
#include "cw/agent/audio_summary.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio_summary_writer.hpp"
#include "cw/agent/tool_values.hpp"
#include "cw/engine/lanes.hpp"

namespace cw::agent {

namespace {

std::string_view track_name(bool system_audio) {
  return system_audio ? "systemAudio" : "microphone";
}

void clip_value(CompactWriter& out, const project::AudioClip& c) {
  out.begin_object();
  out.key("id").text(c.id);
  out.key("track").text(track_name(c.track == project::AudioClipTrack::SystemAudio));
  out.key("startMs").number(round_tenths(c.output_start_ms));
  // Speed shortens the time on the timeline: source 1000 to 5000 at speed 2, placed at 3000, ends
  // at 5000. A source end before its start counts as zero length, so the end never falls before
  // the start for a positive speed.
  out.key("endMs").number(
      round_tenths(c.output_start_ms + std::max(c.source_end_ms - c.source_start_ms, 0.0) / c.speed));
  out.key("volume").number(c.volume);
  out.key("muted").boolean(c.muted);
  out.key("speed").number(c.speed);
  out.key("boostDb").number(c.cw_boost_db);
  out.end_object();
}

void part_value(CompactWriter& out, const project::MusicClip& m) {
  out.begin_object();
  out.key("id").text(m.id);
  out.key("startMs").number(round_tenths(m.output_start_ms));
  out.key("endMs").number(round_tenths(m.output_start_ms + m.duration_ms));
  out.key("track").text_or_null(m.file_name);
  out.key("volume").number(m.volume);
  out.key("muted").boolean(m.muted);
  out.key("fadeInMs").number(m.fade_in_ms);
  out.key("fadeOutMs").number(m.fade_out_ms);
  out.end_object();
}

// The first take of each id: takes that share an id all read its voice and script.
using FirstTakes = std::unordered_map<std::string_view, const project::VoiceOver*>;

FirstTakes first_takes(const project::Scene& scene) {
  FirstTakes first;
  first.reserve(scene.voice_overs.size());
  // try_emplace keeps the entry already there, so a later take with the same id is ignored. The
  // map holds views and pointers into the scene's takes and is valid only while that list stays
  // unchanged.
  for (const project::VoiceOver& v : scene.voice_overs) first.try_emplace(v.id, &v);
  return first;
}

void voice_over_value(CompactWriter& out, const engine::PlacedVoiceOver& p, const FirstTakes& takes) {
  out.begin_object();
  out.key("id").text(p.id);
  out.key("startMs").number(round_tenths(p.timeline_start_ms));
  out.key("endMs").number(round_tenths(p.timeline_end_ms));
  out.key("volume").number(p.volume);
  out.key("boostDb").number(p.boost_db);
  out.key("disabled").boolean(p.disabled);
  // Placed items are matched back to their take by id. A take without a kokoro voice gets neither
  // "aiVoice" nor "text".
  if (auto take = takes.find(p.id); take != takes.end()) {
    if (std::optional<std::string> voice = take->second->kokoro_voice()) {
      out.key("aiVoice").text(*voice);
      const json::Value* text = take->second->source.get("text");
      // The key is already written here, so a missing text must still write a value, null, to keep
      // the JSON well formed.
      out.key("text");
      if (text)
        out.value(*text);
      else
        out.null();
    }
  }
  out.end_object();
}

}  // namespace

void write_audio_summary(CompactWriter& out, const ToolContext& context, const engine::Timeline& timeline) {
  // front() needs a project with at least one scene.
  const project::Scene& scene = context.project.scenes.front();
  const project::AudioConfig& audio = context.project.config.audio;

  out.begin_object();
  out.key("recordedTracks").begin_array();
  for (RecordedAudioKind kind : context.recorded_audio)
    out.text(track_name(kind == RecordedAudioKind::SystemAudio));
  out.end_array();

  const std::optional<std::vector<project::AudioClip>> clips = scene.audio_clips();
  // An empty clip list still counts as detached: it gives true with an empty "audioClips", while
  // no list gives false with the same empty array.
  out.key("detached").boolean(clips.has_value());
  out.key("audioClips").begin_array();
  if (clips)
    for (const project::AudioClip& c : *clips) clip_value(out, c);
  out.end_array();

  out.key("music").begin_object();
  out.key("track").text_or_null(audio.background_audio_file_name);
  out.key("volume").number(audio.background_audio_volume);
  out.key("muted").boolean(audio.mute_background_audio);
  out.key("parts").begin_array();
  for (const project::MusicClip& m : engine::music_clips(scene, audio, timeline)) part_value(out, m);
  out.end_array().end_object();

  out.key("voiceOvers").begin_array();
  const FirstTakes takes = first_takes(scene);
  for (const engine::PlacedVoiceOver& p : engine::placed_voice_overs(scene, timeline))
    voice_over_value(out, p, takes);
  out.end_array();
  out.end_object();
}

std::string summarize_audio(const ToolContext& context, const engine::Timeline& timeline) {
  std::string text;
  {
    CompactWriter out(text);  // trims `text` to what was written when it goes
    write_audio_summary(out, context, timeline);
  }
  return text;
}

}  // namespace cw::agent
