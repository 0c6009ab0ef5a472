// The recording's sound: detaching it into clips or relinking it, changing
// one audio clip, take or music part, and splitting one in two.
#include <algorithm>
#include <utility>

#include "cw/engine/lanes.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/audio_lanes.hpp"
#include "cw/project/voice_overs.hpp"
#include "item_tools.hpp"

namespace cw::agent::items {
namespace {

// A missing key and a value that is not a boolean look the same to the caller. set_audio_detached
// makes that an error; update_audio treats it as not given.
std::optional<bool> input_bool(const json::Value& input, std::string_view key) {
  const auto* v = input.get(key);
  if (!v || !v->is_bool()) return std::nullopt;
  return v->as_bool();
}

// The number keys one kind of item reads, all read before anything changes.
struct NumberArgs {
  // Empty means the key was not asked for or the input did not give it, so the stored value is
  // kept.
  std::optional<double> speed, boost_db, duration_ms, fade_in_ms, fade_out_ms;
};

// Stops at the first key arg_number rejects. Keys outside the list are not looked at, so a bad
// `speed` sent for a music part does not fail the call.
ArgResult<NumberArgs> read_numbers(const json::Value& input, std::initializer_list<std::string_view> keys) {
  NumberArgs out;
  for (const auto key : keys) {
    auto v = arg_number(input, key);
    if (!v) return std::unexpected(std::move(v.error()));
    if (key == "speed") out.speed = *v;
    if (key == "boost_db") out.boost_db = *v;
    if (key == "duration_ms") out.duration_ms = *v;
    if (key == "fade_in_ms") out.fade_in_ms = *v;
    if (key == "fade_out_ms") out.fade_out_ms = *v;
  }
  return out;
}

std::string no_audio_item(std::string_view id) {
  return "no audio clip, voice-over or music part " + std::string(id);
}

}  // namespace

// Relinking drops the clips; detaching makes them afresh from the slices and
// replaces whatever unreadable entry was stored.
ToolResult set_audio_detached(ToolContext& context, const json::Value& input) {
  const auto detached = input_bool(input, "detached");
  if (!detached) return std::unexpected(std::string("`detached` must be true or false"));
  auto& scene = context.project.scenes.front();
  // A clip list that can be read is what makes the audio detached, even when it holds no clips.
  const bool now = scene.audio_clips().has_value();
  // Asking for the present state returns early, so detaching twice does not remake the clips and
  // lose edits made to them.
  if (now == *detached) {
    return ToolOutcome::unchanged(
        json::Object{{"ok", true}, {"note", "already so"}},
        *detached ? "Audio is already detached" : "Audio already follows the video");
  }
  if (!*detached) {
    (void)scene.set_audio_clips(std::nullopt);
    return ToolOutcome::changed(json::Object{{"ok", true}}, "Relinked the audio to the video");
  }
  // Tested before anything is written, so the error leaves the scene as it was.
  if (context.recorded_audio.empty()) {
    return std::unexpected(std::string("this recording has no microphone or system audio"));
  }
  std::vector<project::AudioClipTrack> tracks;
  for (const auto kind : context.recorded_audio) {
    tracks.push_back(kind == RecordedAudioKind::Microphone ? project::AudioClipTrack::Microphone
                                                           : project::AudioClipTrack::SystemAudio);
  }
  (void)scene.set_audio_clips(project::detach_audio_clips(scene, tracks), project::UnreadableList::Replace);
  return ToolOutcome::changed(json::Object{{"ok", true}, {"note", "call get_project for the audio clip ids"}},
                              "Detached the audio");
}

// Looks for the id among audio clips, then voice-overs, then music parts, and the first match
// wins. In each branch every step that can return an error comes before the first write to the
// project; keep that order when adding an argument, or a failing call could leave half a change.
ToolResult update_audio(ToolContext& context, const json::Value& input) {
  auto& project = context.project;
  auto& scene = project.scenes.front();
  auto id = read_id(input, "`id` is required");
  if (!id) return std::unexpected(std::move(id.error()));
  auto start = arg_number(input, "start_ms");
  if (!start) return std::unexpected(std::move(start.error()));
  auto volume = arg_number(input, "volume");
  if (!volume) return std::unexpected(std::move(volume.error()));
  // The shared range for clips and takes; music is capped again at 1 below. A volume of 3 becomes
  // 2 on a clip and 1 on a music part.
  if (*volume) *volume = std::clamp(**volume, 0.0, 2.0);
  const auto muted = input_bool(input, "muted");

  // `clips` is a local value: edits to it reach the scene only through set_audio_clips.
  if (auto clips = scene.audio_clips()) {
    const auto clip = std::ranges::find(*clips, *id, &project::AudioClip::id);
    if (clip != clips->end()) {
      auto n = read_numbers(input, {"speed", "boost_db"});
      if (!n) return std::unexpected(std::move(n.error()));
      if (*start) clip->output_start_ms = std::max(**start, 0.0);
      if (*volume) clip->volume = **volume;
      if (muted) clip->muted = *muted;
      if (n->speed) clip->speed = std::clamp(*n->speed, 0.25, 16.0);
      if (n->boost_db) clip->cw_boost_db = std::clamp(*n->boost_db, 0.0, 24.0);
      (void)scene.set_audio_clips(std::move(clips));
      return ToolOutcome::changed(json::Object{{"ok", true}}, "Changed an audio clip");
    }
  }

  // Unlike the clips, `take` points into the scene itself, so each assignment to it takes effect
  // at once.
  const auto take = std::ranges::find(scene.voice_overs, *id, &project::VoiceOver::id);
  if (take != scene.voice_overs.end()) {
    auto n = read_numbers(input, {"boost_db"});
    if (!n) return std::unexpected(std::move(n.error()));
    std::optional<double> source_start;
    if (*start) {
      // A take is anchored to recording time while start_ms is timeline time, so the start is
      // mapped back through the slices. It is first held to the timeline: on one of 10000 ms,
      // 12000 is looked up as 10000.
      const auto segments = engine::build_timeline_segments(scene.slices);
      const double at = std::clamp(**start, 0.0, engine::timeline_length_ms(segments));
      source_start = engine::timeline_to_source(segments, at);
      if (!source_start) return std::unexpected(std::string("start is outside the video"));
    }
    if (source_start) take->source_start_ms = *source_start;
    if (*volume) take->volume = **volume;
    // `disabled` wins over `muted` when both are given: disabled false with muted true leaves the
    // take enabled. `muted` alone sets the same flag.
    if (const auto disabled = input_bool(input, "disabled")) {
      take->is_disabled = *disabled;
    } else if (muted) {
      take->is_disabled = *muted;
    }
    if (n->boost_db) take->cw_boost_db = std::clamp(*n->boost_db, 0.0, 24.0);
    return ToolOutcome::changed(json::Object{{"ok", true}}, "Changed a voice-over");
  }

  // An error from reading the list ends the call here, before store_music can write a new one.
  auto lists = read_scene_lists(scene, project::SceneLists::music_clips_list);
  if (!lists) return std::unexpected(std::move(lists.error()));
  auto music = playing_music(project, *lists);
  const auto part = std::ranges::find(music, *id, &project::MusicClip::id);
  if (part == music.end()) return std::unexpected(no_audio_item(*id));
  auto n = read_numbers(input, {"duration_ms", "fade_in_ms", "fade_out_ms"});
  if (!n) return std::unexpected(std::move(n.error()));
  if (*start) part->output_start_ms = std::max(**start, 0.0);
  // A part cannot be made shorter than 200 ms; no upper limit is applied here.
  if (n->duration_ms) part->duration_ms = std::max(*n->duration_ms, 200.0);
  if (n->fade_in_ms) part->fade_in_ms = std::max(*n->fade_in_ms, 0.0);
  if (n->fade_out_ms) part->fade_out_ms = std::max(*n->fade_out_ms, 0.0);
  if (*volume) part->volume = std::min(**volume, 1.0);
  if (muted) part->muted = *muted;
  // Naming a track also unmutes the part. This runs after `muted` is applied, so a call with both
  // a track and muted true ends unmuted.
  if (const auto* track = input.get("track"); track && track->is_string()) {
    part->file_name = track->as_string();
    part->muted = false;
  }
  store_music(project, std::move(music));
  return ToolOutcome::changed(json::Object{{"ok", true}}, "Changed the music");
}

}  // namespace cw::agent::items

namespace cw::agent {

// Searches in the same order as update_audio and answers the new right-hand part's id as "right".
// at_ms is a timeline time, also used in the summary and in the errors for a bad split point.
ToolResult split_audio_item(ToolContext& context, std::string_view id, double at_ms) {
  auto& project = context.project;
  auto& scene = project.scenes.front();
  const std::string time = format_time_ms(at_ms);
  auto right = [](const std::string& new_id, std::string summary) {
    return ToolOutcome::changed(json::Object{{"right", new_id}}, std::move(summary));
  };
  // The split is made on a local list, so a refused split is dropped with it and the scene keeps
  // its clips.
  if (auto clips = scene.audio_clips();
      clips && std::ranges::find(*clips, id, &project::AudioClip::id) != clips->end()) {
    auto new_id = project::split_audio_clip_by_id(*clips, id, at_ms, false);
    if (!new_id) return std::unexpected(time + " is not inside that audio clip, or too close to its edge");
    (void)scene.set_audio_clips(std::move(clips));
    return right(*new_id, "Split audio at " + time);
  }
  const engine::Timeline timeline(scene.slices);
  if (std::ranges::find(scene.voice_overs, id, &project::VoiceOver::id) != scene.voice_overs.end()) {
    // This split works on the scene directly, so nothing is stored afterwards.
    auto new_id = engine::split_voice_over_at(scene, timeline, id, at_ms);
    if (!new_id) return std::unexpected(time + " is not inside that voice-over");
    return right(*new_id, "Split voice-over at " + time);
  }
  auto lists = items::read_scene_lists(scene, project::SceneLists::music_clips_list);
  if (!lists) return std::unexpected(std::move(lists.error()));
  auto music = items::playing_music(project, *lists);
  const auto part = std::ranges::find(music, id, &project::MusicClip::id);
  if (part == music.end())
    return std::unexpected("no audio clip, voice-over or music part " + std::string(id));
  auto second = project::split_music_clip(*part, at_ms);
  if (!second) return std::unexpected(time + " is not inside that music part, or too close to its edge");
  // The id is copied out first because the next line moves the second half into the list.
  const std::string new_id = second->id;
  // Placed right after its first half. The insert can invalidate `part`, so it must not be used
  // past this line.
  music.insert(std::next(part), std::move(*second));
  items::store_music(project, std::move(music));
  return right(new_id, "Split music at " + time);
}

}  // namespace cw::agent
