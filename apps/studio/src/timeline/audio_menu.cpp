// The audio lanes' context menus: the section's (voice-over, detach or
// relink), a detached clip's, a voice-over take's and a music clip's, and the
// two rows that move a take or music clip between lanes. Each body runs every
// frame while its menu is open and reads the project afresh.
#include <fmt/format.h>

#include <algorithm>

#include "cw/media/ffmpeg.hpp"
#include "cw/ui/context_menu.hpp"
#include "cw/ui/widgets.hpp"
#include "timeline/audio_items.hpp"
#include "timeline/menu_commit.hpp"

namespace cw::studio {
namespace {

using project::ProjectResult;

// Changes the stored detached clips; a scene no longer detached changes nothing.
template <class Change>
void edit_audio_clip(TimelineHost& host, Change&& change) {
  // The commit hands the change a project to edit, and the stored list is written back whole
  // through set_audio_clips.
  host.apply(edits::commit(host.document(), [&](project::Project& p) -> ProjectResult<void> {
    project::Scene& scene = p.scenes.front();
    std::optional<std::vector<project::AudioClip>> clips = scene.audio_clips();
    // Only an absent list ends here. An empty list still means detached sound and goes on to the
    // change.
    if (!clips) return {};
    change(*clips);
    // `clips` is a local list, so whatever `change` did to it is lost without this call. Its
    // result is returned so that a failure reaches the commit.
    return scene.set_audio_clips(std::move(clips));
  }));
}

// The span is half-open: from 1000 to 2000, a playhead at 1000 is inside and one at 2000 is not.
// Where two pieces meet, only the later one holds the playhead.
bool holds_playhead(double start, double end, double playhead) {
  return start <= playhead && playhead < end;
}

}  // namespace

// Expects the full lane key, prefix included, because the items are searched by that key. The
// items are laid out afresh here, so the rows follow a move made while the menu stays open.
void move_clip_layer_menu(ui::Ui& menu, TimelineHost& host, std::string_view key, LaneCommands& out) {
  const engine::Timeline timeline = host_timeline(host);
  const std::vector<project::AudioClip> items = host_lane_items(host, timeline);
  const project::AudioClip* item = find_lane_item(items, key);
  // Layer 0 is the top lane, so an item there cannot go up. A key that matches no item gives null
  // and turns the row off as well.
  if (ui::menu_entry(menu, "Move to layer above", item && item->layer != 0, "Alt+↑").clicked) {
    // The command takes its own copy of the key: the callers pass a temporary string that is gone
    // after this call, while `out` is read later.
    out.push_back(MoveToLayer{std::string(key), -1});
    ui::close_menu(menu);
  }
  // Always on, with no lowest lane checked here; the number of lanes in use does not limit a move
  // down.
  if (ui::menu_entry(menu, "Move to layer below", true, "Alt+↓").clicked) {
    out.push_back(MoveToLayer{std::string(key), +1});
    ui::close_menu(menu);
  }
}

void audio_section_menu(ui::Ui& menu, TimelineHost& host, const RecordedAudio& channels, bool detached,
                        LaneCommands& out) {
  if (ui::menu_entry(menu, "Record voice-over at playhead…").clicked) {
    out.push_back(RecordVoiceOver{});
    ui::close_menu(menu);
  }
  // Without a recorded channel there is nothing to detach or relink, so the menu ends after the
  // voice-over row.
  if (!channels.any()) return;
  // One of the two rows shows, by the caller's `detached`. Both act on the host at once, while the
  // voice-over row above only queues a command.
  if (detached) {
    if (ui::menu_entry(menu, "Relink audio to video").clicked) {
      relink_recorded_audio(host);
      ui::close_menu(menu);
    }
  } else if (ui::menu_entry(menu, "Detach audio from video").clicked) {
    detach_recorded_audio(host, channels, "Audio detached — split, move and trim it independently");
    ui::close_menu(menu);
  }
}

void audio_lane_menu(ui::Ui& menu, TimelineHost& host, std::string_view clip_id, double menu_time_ms,
                     LaneCommands& out) {
  const std::optional<std::vector<project::AudioClip>> clips = host.project().scenes.front().audio_clips();
  // A scene without a stored list and a list without this id both give null. The menu then closes
  // instead of offering rows for a clip that is gone.
  const project::AudioClip* found = clips ? find_lane_item(*clips, clip_id) : nullptr;
  if (!found) {
    ui::close_menu(menu);
    return;
  }
  // The labels of this frame read the clip as it was at its start.
  const project::AudioClip clip = *found;
  const std::string id(clip_id);
  if (ui::menu_entry(menu, "Split audio here").clicked) {
    // The last field tells the two splits apart: false here, true for the next row, which also
    // sends the right-hand part a lane down.
    out.push_back(SplitAudioClip{id, menu_time_ms, false});
    ui::close_menu(menu);
  }
  if (ui::menu_entry(menu, "Split here to new layer", true,
                     "Cut the clip and move the right-hand part one lane down, so the two parts can overlap")
          .clicked) {
    out.push_back(SplitAudioClip{id, menu_time_ms, true});
    ui::close_menu(menu);
  }
  if (ui::menu_entry(menu, "Move to layer below", true, "Also: drag the clip down, or Alt+↓").clicked) {
    // A detached clip's key is its bare id; takes and music carry a prefix in the same command.
    out.push_back(MoveToLayer{id, +1});
    ui::close_menu(menu);
  }
  if (ui::menu_entry(menu, "Move to layer above", clip.layer != 0, "Also: drag the clip up, or Alt+↑")
          .clicked) {
    out.push_back(MoveToLayer{id, -1});
    ui::close_menu(menu);
  }
  ui::menu_separator(menu);
  ui::submenu(menu, fmt::format("Speed ({}×)", media::shortest_decimal(clip.speed)),
              [&](ui::Ui& sub) { audio_clip_speed_menu(sub, clip.speed, host, id); });
  if (ui::menu_entry(menu, clip.muted ? "Unmute" : "Mute").clicked) {
    // The clip is looked up again by id because the edit works on its own list and `clip` is only
    // this frame's copy. The flag is flipped from the stored value, and an id no longer found
    // leaves the list as it was.
    edit_audio_clip(host, [&](std::vector<project::AudioClip>& list) {
      auto it =
          std::find_if(list.begin(), list.end(), [&](const project::AudioClip& c) { return c.id == id; });
      if (it != list.end()) it->muted = !it->muted;
    });
    ui::close_menu(menu);
  }
  ui::submenu(menu, "Volume", [&](ui::Ui& sub) { audio_clip_volume_menu(sub, clip.volume, host, id); });
  if (ui::menu_entry(menu, "Delete audio clip").clicked) {
    // An emptied list stays stored: the sound stays detached.
    edit_audio_clip(host, [&](std::vector<project::AudioClip>& list) {
      auto it =
          std::find_if(list.begin(), list.end(), [&](const project::AudioClip& c) { return c.id == id; });
      if (it != list.end()) list.erase(it);
    });
    ui::close_menu(menu);
  }
  ui::menu_separator(menu);
  // Takes no clip id: it relinks the recorded sound as a whole, not just the clip whose menu is
  // open.
  if (ui::menu_entry(menu, "Relink audio to video").clicked) {
    relink_recorded_audio(host);
    ui::close_menu(menu);
  }
}

void voice_over_lane_menu(ui::Ui& menu, TimelineHost& host, std::string_view take_id, double menu_time_ms,
                          LaneCommands& out) {
  const project::Scene& scene = host.project().scenes.front();
  auto found = std::find_if(scene.voice_overs.begin(), scene.voice_overs.end(),
                            [&](const project::VoiceOver& v) { return v.id == take_id; });
  if (found == scene.voice_overs.end()) {
    ui::close_menu(menu);
    return;
  }
  // Copied because `found` points into the host's project, which the edits below may change while
  // later rows still read the take's mute state and volume.
  const project::VoiceOver take = *found;
  const std::string id(take_id);
  const engine::Timeline timeline = host_timeline(host);
  // Stays false when the take has no placement on the timeline, which turns off the split at the
  // playhead.
  bool at_playhead = false;
  for (const engine::PlacedVoiceOver& placed : engine::placed_voice_overs(scene, timeline))
    if (placed.id == id)
      at_playhead = holds_playhead(placed.timeline_start_ms, placed.timeline_end_ms, host.playhead_ms());

  if (ui::menu_entry(menu, "Split here").clicked) {
    // Carries the menu's time, while the row below carries the playhead and is offered only when
    // the playhead lies within the take.
    out.push_back(SplitVoiceOverTake{id, menu_time_ms});
    ui::close_menu(menu);
  }
  if (ui::menu_entry(menu, "Split at playhead", at_playhead, "S").clicked) {
    out.push_back(SplitVoiceOverTake{id, host.playhead_ms()});
    ui::close_menu(menu);
  }
  // The lane items know a take by its prefixed key, so the bare id would find no item and keep the
  // row up turned off.
  move_clip_layer_menu(menu, host, std::string(kVoicePrefix) + id, out);
  ui::menu_separator(menu);
  // Takes are changed in place in the project, so no list has to be stored back as for the
  // detached clips. A take that is gone changes nothing and still counts as success.
  auto edit_take = [&](auto&& change) {
    host.apply(edits::commit(host.document(), [&](project::Project& p) -> ProjectResult<void> {
      auto& takes = p.scenes.front().voice_overs;
      auto it =
          std::find_if(takes.begin(), takes.end(), [&](const project::VoiceOver& v) { return v.id == id; });
      if (it != takes.end()) change(*it);
      return {};
    }));
  };
  if (ui::menu_entry(menu, take.is_disabled ? "Unmute voice-over" : "Mute voice-over").clicked) {
    edit_take([](project::VoiceOver& v) { v.is_disabled = !v.is_disabled; });
    ui::close_menu(menu);
  }
  ui::submenu(menu, "Volume", [&](ui::Ui& sub) { voice_over_volume_menu(sub, take.volume, host, id); });
  if (ui::menu_entry(menu, "Move to playhead").clicked) {
    // The playhead is timeline time but a take keeps its start in source time, hence the
    // conversion. A playhead without a source time gives 0.
    const double source = timeline.to_source(host.playhead_ms()).value_or(0.0);
    edit_take([&](project::VoiceOver& v) { v.source_start_ms = source; });
    ui::close_menu(menu);
  }
  ui::menu_separator(menu);
  if (ui::menu_entry(menu, "Delete voice-over").clicked) {
    // A fresh selection naming only this take, so that the delete does not depend on what is
    // selected in the editor.
    Selection take_only;
    take_only.voice_over = id;
    out.push_back(DeleteItem{std::move(take_only)});
    ui::close_menu(menu);
  }
}

void music_lane_menu(ui::Ui& menu, TimelineHost& host, std::string_view clip_id, double menu_time_ms,
                     LaneCommands& out) {
  const project::Project& p = host.project();
  const project::AudioConfig audio = p.config.audio;
  const engine::Timeline timeline = host_timeline(host);
  const std::vector<project::MusicClip> music = engine::music_clips(p.scenes.front(), audio, timeline);
  const auto found =
      std::find_if(music.begin(), music.end(), [&](const project::MusicClip& m) { return m.id == clip_id; });
  // Empty when the id is not among the placed clips. This menu then stays open, unlike those of
  // takes and detached clips: the split at the playhead is off and the fades are left out, but the
  // rows for the whole music still work.
  const std::optional<project::MusicClip> clip =
      found == music.end() ? std::nullopt : std::optional<project::MusicClip>(*found);
  const std::string id(clip_id);

  if (ui::menu_entry(menu, "Split here").clicked) {
    out.push_back(SplitMusicClip{id, menu_time_ms});
    ui::close_menu(menu);
  }
  // The test for a clip must come first, since the span is read through it. A clip starting at
  // 3000 with a duration of 2000 holds the playhead from 3000 up to, but not at, 5000.
  const bool at_playhead =
      clip &&
      holds_playhead(clip->output_start_ms, clip->output_start_ms + clip->duration_ms, host.playhead_ms());
  if (ui::menu_entry(menu, "Split at playhead", at_playhead, "S").clicked) {
    out.push_back(SplitMusicClip{id, host.playhead_ms()});
    ui::close_menu(menu);
  }
  move_clip_layer_menu(menu, host, std::string(kMusicPrefix) + id, out);
  ui::menu_separator(menu);
  if (clip) {
    // The last argument picks the edge: 0 is the fade in, 1 the fade out.
    ui::submenu(menu, "Fade in", [&](ui::Ui& sub) { music_fade_menu(sub, clip->fade_in_ms, host, id, 0); });
    ui::submenu(menu, "Fade out", [&](ui::Ui& sub) { music_fade_menu(sub, clip->fade_out_ms, host, id, 1); });
    ui::hint_label(menu, "Edges that touch another music clip do not fade.");
    ui::menu_separator(menu);
  }
  // The flag is in the project's audio settings. The preview audio is reloaded only when
  // host.apply reports success.
  if (ui::menu_entry(menu, audio.mute_background_audio ? "Unmute music" : "Mute music").clicked) {
    // The whole music, every clip of it.
    if (host.apply(edits::commit(host.document(), [](project::Project& next) -> ProjectResult<void> {
          next.config.audio.mute_background_audio = !next.config.audio.mute_background_audio;
          return {};
        })))
      host.reload_preview_audio();
    ui::close_menu(menu);
  }
  // No clip id is passed: the volume, like the mute, belongs to the background music as a whole.
  ui::submenu(menu, "Volume",
              [&](ui::Ui& sub) { music_volume_menu(sub, audio.background_audio_volume, host); });
  ui::menu_separator(menu);
  // Deletes the one clip named by its id, through a selection holding nothing else; the row below
  // carries no id and concerns the whole music.
  if (ui::menu_entry(menu, "Delete this part").clicked) {
    Selection part_only;
    part_only.music_clip = id;
    out.push_back(DeleteItem{std::move(part_only)});
    ui::close_menu(menu);
  }
  if (ui::menu_entry(menu, "Remove music").clicked) {
    out.push_back(RemoveMusic{});
    ui::close_menu(menu);
  }
}

}  // namespace cw::studio
