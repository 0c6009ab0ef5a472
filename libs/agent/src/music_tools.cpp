// set_music chooses, changes or removes the background music; add_music
// adds a part of it over a timeline range.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "cw/engine/timeline.hpp"
#include "cw/project/ids.hpp"
#include "item_tools.hpp"

namespace cw::agent::items {
namespace {

// A quiet background track is raised so a newly chosen one can be heard.
void raise_quiet_volume(project::AudioConfig& audio) {
  // A volume of 0.1 becomes 0.3, while exactly 0.2 is left alone.
  if (audio.background_audio_volume < 0.2) audio.background_audio_volume = 0.3;
}

// "calm/rain.mp3" gives "rain.mp3"; a name without a slash comes back whole.
std::string after_last_slash(const std::string& track) {
  const auto slash = track.rfind('/');
  return slash == std::string::npos ? track : track.substr(slash + 1);
}

}  // namespace

// Every argument is read, and the part list checked, before the first change.
ToolResult set_music(ToolContext& context, const json::Value& input) {
  auto& project = context.project;
  auto& audio = project.config.audio;
  auto& scene = project.scenes.front();
  const auto* track = input.get("track");
  // An explicit null removes the music, which differs from leaving `track` out. This branch
  // returns early, so a `volume` or `muted` sent along with it has no effect.
  if (track && track->is_null()) {
    // The stored parts are read first only to learn whether they can be read: if not, the call
    // fails before the track is cleared.
    auto lists = read_scene_lists(scene, project::SceneLists::music_clips_list);
    if (!lists) return std::unexpected(std::move(lists.error()));
    audio.background_audio_file_name.reset();
    (void)scene.set_music_clips(std::nullopt);
    return ToolOutcome::changed(json::Object{{"ok", true}}, "Removed the music");
  }
  // A track that is neither null nor a string counts as not given.
  const bool new_track = track && track->is_string();
  auto volume = arg_number(input, "volume");
  if (!volume) return std::unexpected(std::move(volume.error()));
  const auto* muted = input.get("muted");
  const bool set_muted = muted && muted->is_bool();
  if (!new_track && !*volume && !set_muted) {
    return std::unexpected(std::string("give a track, volume or muted"));
  }
  // Stays empty when no new track is chosen or no part list is stored; the part list is then not
  // written at all.
  std::optional<std::vector<project::MusicClip>> parts;
  if (new_track) {
    auto lists = read_scene_lists(scene, project::SceneLists::music_clips_list);
    if (!lists) return std::unexpected(std::move(lists.error()));
    parts = std::move(lists->music_clips);
  }

  // Changes start here, and no error is returned past this point. The messages gather in the order
  // the settings are applied.
  std::vector<std::string> messages;
  if (new_track) {
    audio.background_audio_file_name = track->as_string();
    // A new track also unmutes the music, but a `muted` in the same call is applied later and
    // wins.
    audio.mute_background_audio = false;
    // The volume is raised only when the caller named none, so a deliberately low one is kept.
    if (!input.get("volume")) raise_quiet_volume(audio);
    messages.push_back("Music: " + after_last_slash(track->as_string()));
  }
  // The percentage is taken after clamping, so it shows what was stored: 1.4 is kept as 1 and
  // reported as 100%, and 0.456 is reported as 46%.
  if (*volume) {
    audio.background_audio_volume = std::clamp(**volume, 0.0, 1.0);
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.0f", audio.background_audio_volume * 100);
    messages.push_back("music volume " + std::string(percent) + "%");
  }
  if (set_muted) {
    audio.mute_background_audio = muted->as_bool();
    messages.emplace_back(muted->as_bool() ? "music muted" : "music on");
  }
  if (parts) {
    // Every stored part plays the new track.
    for (auto& part : *parts) part.file_name.reset();
    (void)scene.set_music_clips(std::move(parts));
  }
  std::string summary;
  // Gives for example "Music: rain.mp3, music volume 50%, music on".
  for (const auto& m : messages) summary += (summary.empty() ? "" : ", ") + m;
  return ToolOutcome::changed(json::Object{{"ok", true}}, std::move(summary));
}

ToolResult add_music(ToolContext& context, const json::Value& input) {
  auto& project = context.project;
  auto& audio = project.config.audio;
  auto& scene = project.scenes.front();
  auto start = arg_required_number(input, "start_ms");
  if (!start) return std::unexpected(std::move(start.error()));
  auto end = arg_required_number(input, "end_ms");
  if (!end) return std::unexpected(std::move(end.error()));
  const double length = engine::timeline_length_ms(engine::build_timeline_segments(scene.slices));
  // Both ends are pulled onto the timeline before the length check. With a 6000 ms video, 5000 to
  // 9000 becomes 5000 to 6000, while 5900 to 9000 leaves 100 ms and is refused.
  const double from = std::clamp(*start, 0.0, length);
  const double to = std::clamp(*end, 0.0, length);
  // Written as a negated comparison so that a NaN difference is refused too. Exactly 200 ms is
  // accepted.
  if (!(to - from >= 200)) return std::unexpected(std::string("the range is too short for music"));
  std::optional<std::string> track;
  if (const auto* t = input.get("track"); t && t->is_string()) track = t->as_string();
  const bool has_music = audio.background_audio_file_name.has_value();
  if (!has_music && !track) {
    return std::unexpected(std::string("there is no music yet: give a track (get_options music)"));
  }
  // Read before either branch below, so an unreadable list stops the call while the audio settings
  // are still unchanged.
  auto lists = read_scene_lists(scene, project::SceneLists::music_clips_list);
  if (!lists) return std::unexpected(std::move(lists.error()));

  project::MusicClip part;
  part.id = project::new_id();
  part.output_start_ms = from;
  part.duration_ms = to - from;
  part.fade_in_ms = 1000;
  part.fade_out_ms = 1000;
  std::vector<project::MusicClip> parts;
  // With music present, the parts from `playing_music` are kept and the new one joins them; a
  // track given here belongs to this part alone, and without one its file name stays empty.
  if (has_music) {
    parts = playing_music(project, *lists);
    part.file_name = track;
  } else {
    // The first track becomes the project's background music, so the part needs no file name of
    // its own. `parts` starts empty here, which means any stored list is replaced by this single
    // part.
    audio.background_audio_file_name = *track;
    raise_quiet_volume(audio);
  }
  const std::string id = part.id;
  parts.push_back(std::move(part));
  (void)scene.set_music_clips(std::move(parts), project::UnreadableList::Replace);
  return ToolOutcome::changed(json::Object{{"id", id}},
                              "Music " + format_time_ms(from) + " – " + format_time_ms(to));
}

}  // namespace cw::agent::items
