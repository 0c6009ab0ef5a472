/*
 * Draws the sound settings block by block and commits changes as edits to the open project.
 * Background music has two modes: with a music part selected, the track choice, level and mute
 * apply to that part; otherwise they change the project-wide values and clear the matching value
 * on the stored parts. A chosen track goes through apply_track, which commits the edit, reloads
 * the preview audio and then starts playback where music is heard. Messages and the built-in list
 * outlive a frame in MusicPanelState.
 */
#include "sidebar/sound/audio_panel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "cw/core/files.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/project/asset_keys.hpp"
#include "cw/session/assets.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/section.hpp"
#include "cw/ui/widgets.hpp"
#include "fmt/format.h"
#include "sidebar/asset_import.hpp"
#include "sidebar/edit_patterns.hpp"
#include "sidebar/panel_edits.hpp"
#include "sidebar/panel_tiles.hpp"
#include "sidebar/time_forms.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using project::MusicClip;
using ui::Role;

namespace {

// Indexed by the microphone mode's option, so the order must match both `modes` in
// microphone_block and microphone_mode_index: option 2 stores "podcast", which reads back as 2.
constexpr std::array<std::string_view, 3> mic_presets{"voice", "noise-reduction", "podcast"};

PreviewProject preview_view(Editor& e) {
  return PreviewProject{e.project(), *e.session, e.session->folder()};
}

// Stores the first scene's parts again after `change`, when parts are stored.
void change_stored_parts(project::Project& p, ui::FunctionRef<void(std::vector<MusicClip>&)> change) {
  // Needs at least one scene; audio_panel returns early for a project without any.
  project::Scene& scene = p.scenes.front();
  auto parts = scene.music_clips();
  // With no stored list nothing is written, so a project-wide change does not create one.
  if (!parts) return;
  change(*parts);
  (void)scene.set_music_clips(std::move(parts));
}

// The parts as the engine works them out from the first scene, the audio settings and the
// timeline, as opposed to the stored list that change_stored_parts edits. Callers get their own
// copy and must store it to change anything.
std::vector<MusicClip> effective_parts(Editor& e) {
  const project::Project& p = e.project();
  return engine::music_clips(p.scenes.front(), p.config.audio, e.session->timeline);
}

void audio_track_block(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "Audio track");
  const auto& sources = e.session->sources;
  if (sources.microphone_paths.empty() && sources.system_audio_paths.empty()) {
    ui::hint_label(ui, "This recording has no microphone or system audio. Add background music below.");
    return;
  }
  // No separate audio clips means that the audio follows the video; the re-link button below gets
  // back to this state by storing nullopt.
  if (!e.project().scenes.front().audio_clips()) {
    ui::hint_label(
        ui,
        "Audio follows the video clips. Click or drag a clip on the audio track to edit it separately: "
        "split, move, trim or mute.");
    return;
  }
  ui::hint_label(
      ui,
      "The audio track is edited separately from the video: select a clip to split (S), move, trim or "
      "mute it.");
  const ui::Response relink = ui::secondary_button(ui, "Re-link audio to video");
  ui.hover_text(relink, "Discard separate audio edits; audio follows the video clips again");
  if (relink.clicked) {
    // Cleared before the edit, since the selected audio clip is among those about to be discarded.
    e.selection.audio_clip.reset();
    e.apply(edits::commit(e.doc,
                          [](project::Project& p) {
                            (void)p.scenes.front().set_audio_clips(std::nullopt,
                                                                   project::UnreadableList::Replace);
                          }),
            frame_time(ui));
  }
}

void microphone_block(Editor& e, ui::Ui& ui) {
  const project::AudioConfig& audio = e.project().config.audio;
  ui::field_heading(ui, "Microphone");
  if (e.session->sources.microphone_paths.empty()) ui::hint_label(ui, "No microphone recorded");
  // The toggle works on this local copy; the project changes only through the commit, when the row
  // reports a change.
  bool mute = audio.mute_microphone;
  if (ui::toggle_row(ui, "Mute microphone", "", mute))
    e.apply(edits::commit(
                e.doc, [&](project::Project& p) { p.config.audio.mute_microphone = mute; },
                edits::Refresh::sound),
            frame_time(ui));
  slider_setting(e, ui, "Microphone volume", e.project().config.audio.volume, 0, 2, 1, "", 1,
                 [](project::Project& p, double v) { p.config.audio.volume = v; });
  ui::field_heading(ui, "Microphone audio mode");
  static const std::array<std::string, 3> modes{"Standard", "Noise reduction", "Podcast"};
  // An unknown stored preset shows as "Standard", and its text stays in the project until an
  // option is chosen.
  if (auto chosen = ui::segmented_choice(
          ui, microphone_mode_index(e.project().config.audio.microphone_audio_preset), modes))
    e.apply(edits::commit(
                e.doc,
                [&](project::Project& p) {
                  p.config.audio.microphone_audio_preset = std::string(mic_presets[*chosen]);
                },
                edits::Refresh::sound),
            frame_time(ui));
  ui::hint_label(
      ui,
      "Noise reduction removes steady background hiss and hum. Podcast also evens out and boosts your "
      "voice. Applied in preview and export.");
  ui::hint_label(
      ui, "Too quiet? Select a clip or voice-over on the timeline and use Boost: it raises that clip only.");
}

void system_audio_block(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "System audio");
  if (e.session->sources.system_audio_paths.empty()) ui::hint_label(ui, "No system audio recorded");
  bool mute = e.project().config.audio.mute_system_audio;
  if (ui::toggle_row(ui, "Mute system audio", "", mute))
    e.apply(edits::commit(
                e.doc, [&](project::Project& p) { p.config.audio.mute_system_audio = mute; },
                edits::Refresh::sound),
            frame_time(ui));
}

// The folder name with its first character in upper case.
std::string folder_title(std::string_view folder) {
  std::string out(folder);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// Names are compared by asset key on both sides, so two spellings with the same key count as one
// track. background_audio_section uses this to tell whether the current track needs the credit and
// favourite block.
bool is_builtin(std::span<const std::string> builtin, std::string_view name) {
  const std::string key = project::asset_key(name);
  return std::any_of(builtin.begin(), builtin.end(),
                     [&](const std::string& b) { return project::asset_key(b) == key; });
}

void credit_and_favorite(Editor& e, ui::Ui& ui, MusicPanelState& s, const std::string& current,
                         const fs::path& assets) {
  const ui::Palette p = ui::active_palette();
  // A track with a readable credit gets its licence notes and a copy button; one without is
  // presented as the user's own file.
  if (auto credit = s.source->read_track_credit(assets, current)) {
    music_credit_row(ui, *credit, *s.links);
    if (is_noncommercial(credit->license_url))
      ui.label(
          "Non-commercial licence: only for a video that earns nothing. No ads, sponsors, paid courses, or "
          "promoting a product or business.",
          13, p[Role::danger]);
    ui::hint_label(
        ui, "Creative Commons music: put this credit in the video's description wherever you publish it.");
    const std::string line = credit_line(*credit);
    const ui::Response copy = ui::secondary_button(ui, "Copy credit");
    ui.hover_text(copy, line);
    if (copy.clicked) ui.ctx().copy_text(line);
  } else {
    ui::hint_label(ui, fmt::format("Playing your track \"{}\".", project::asset_title(current)));
  }
  const bool favorite = find_favorite(s.library, current) != nullptr;
  const ui::Response fav = ui::secondary_button(ui, favorite ? "In favorites" : "Add to favorites");
  ui.hover_text(
      fav, favorite ? "Remove it from your favorites" : "Keep this track in Favorites, for every project");
  if (fav.clicked) {
    // Search results and recent tracks together are handed over as the known tracks, results
    // first. It is a copy, so the panel's own lists stay as they are.
    std::vector<MusicTrack> known = s.results;
    known.insert(known.end(), s.library.recent.begin(), s.library.recent.end());
    if (auto done = s.source->add_favorite_track(s.library, assets, current, known, !favorite)) {
      // Success removes an earlier failure's text; a failure is shown in the panel and in the
      // status line.
      s.music_message.reset();
    } else {
      s.music_message = done.error();
      e.set_status(done.error(), frame_time(ui));
    }
  }
  ui.add_space(4);
}

// Makes sure music is heard after a new track: into the next part when the
// playhead lies outside every part, then playing from there.
std::optional<double> play_the_music(Editor& e) {
  const std::vector<MusicClip> parts = effective_parts(e);
  std::optional<double> moved_to;
  const double at = e.playhead_ms;
  // A part includes its start but not its end: one at 8000 ms lasting 4000 ms holds 8000 but not
  // 12000.
  const bool inside = std::any_of(parts.begin(), parts.end(), [&](const MusicClip& c) {
    return c.output_start_ms <= at && at < c.output_start_ms + c.duration_ms;
  });
  if (!parts.empty() && !inside) {
    // `next` is the earliest start at or after the playhead and `first` the earliest of them all,
    // whatever order the parts come in. With parts at 0–5000 and 8000–12000, a playhead at 6000
    // goes to 8000, while one at 13000 has no next part and goes back to 0.
    std::optional<double> next, first;
    for (const MusicClip& c : parts) {
      if (c.output_start_ms >= at && (!next || c.output_start_ms < *next)) next = c.output_start_ms;
      if (!first || c.output_start_ms < *first) first = c.output_start_ms;
    }
    // Dereferencing `first` is fine here: the list is not empty, so the loop has set it.
    const double target = next.value_or(*first);
    e.stop_playback();
    // Kept within the timeline; the inner max stops a negative end from giving clamp an upper
    // bound below its lower one.
    e.playhead_ms = std::clamp(target, 0.0, std::max(e.timeline_end_ms(), 0.0));
    if (e.preview_audio) {
      // The position and the last callback time are changed together under the shared mutex, so
      // other holders of the lock never see the new position with the old time.
      std::lock_guard lock(e.preview_audio->shared().mutex);
      e.preview_audio->shared().position_ms = e.playhead_ms;
      e.preview_audio->shared().last_callback.reset();
    }
    moved_to = target;
  }
  // When playback is already on, toggling would stop it, so the shared state is set to play from
  // the playhead instead.
  if (e.playing) {
    if (e.preview_audio) {
      PreviewShared& shared = e.preview_audio->shared();
      std::lock_guard lock(shared.mutex);
      shared.position_ms = e.playhead_ms;
      shared.last_callback.reset();
      shared.playing = true;
    }
  } else {
    e.toggle_playback();
  }
  return moved_to;
}

// Sets the track for one part when `part_id` is given, otherwise for all the music. The order
// matters: the edit is applied first, the preview then reloads from the edited project, and only
// after that does playback start.
void apply_track(Editor& e, const std::string& name, const std::optional<std::string>& part_id,
                 EditorTime now) {
  if (!part_id) {
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) {
                            project::AudioConfig& audio = p.config.audio;
                            audio.background_audio_file_name = name;
                            audio.mute_background_audio = false;
                            // A level under 0.2 is raised so that the new track can be heard: 0.1
                            // becomes 0.3, while 0.2 stays.
                            if (audio.background_audio_volume < 0.2) audio.background_audio_volume = 0.3;
                            change_stored_parts(p, [](std::vector<MusicClip>& parts) {
                              // A part without its own file name uses the project-wide track, so
                              // clearing the names moves every stored part to the new one.
                              for (MusicClip& c : parts) c.file_name.reset();
                            });
                          }),
            now);
  } else {
    // The whole list is written back with one part changed, so the other parts are stored as the
    // engine gives them now.
    std::vector<MusicClip> parts = effective_parts(e);
    auto it = std::find_if(parts.begin(), parts.end(), [&](const MusicClip& c) { return c.id == *part_id; });
    // The part may be gone by the time an import finishes; then nothing is applied, and neither
    // playback nor the status changes.
    if (it == parts.end()) return;
    it->file_name = name;
    it->muted = false;
    e.apply(
        edits::commit(
            e.doc, [&](project::Project& p) { return p.scenes.front().set_music_clips(std::move(parts)); }),
        now);
  }
  music_state_of(e).own_file_message.reset();
  if (e.preview_audio) e.preview_audio->reload(preview_view(e));
  const std::optional<double> moved = play_the_music(e);
  // The track just applied, also when it went to one part only.
  const std::string title = project::asset_title(name);
  e.set_status(
      moved ? fmt::format("Background music: {} (its clip starts at {})", title, format_short_time(*moved))
            : fmt::format("Background music: {}", title),
      now);
}

// Without a part this edits the project-wide mute and volume; with one, only the part with that
// id.
void level_and_mute(Editor& e, ui::Ui& ui, const std::optional<MusicClip>& part) {
  const project::AudioConfig& audio = e.project().config.audio;
  if (!part) {
    bool mute = audio.mute_background_audio;
    if (ui::toggle_row(ui, "Mute background audio", "", mute))
      e.apply(edits::commit(e.doc,
                            [&](project::Project& p) {
                              p.config.audio.mute_background_audio = mute;
                              change_stored_parts(p, [](std::vector<MusicClip>& parts) {
                                // The parts' own mute flags are dropped whichever way the toggle
                                // went, leaving the project-wide flag to decide.
                                for (MusicClip& c : parts) c.muted = false;
                              });
                            }),
              frame_time(ui));
    slider_setting(e, ui, "Background audio volume", audio.background_audio_volume, 0, 1, 0.05, "", 1,
                   [](project::Project& p, double v) {
                     p.config.audio.background_audio_volume = v;
                     change_stored_parts(p, [](std::vector<MusicClip>& parts) {
                       // With its own volume cleared, a part falls back to the background volume,
                       // as the part's slider below also shows.
                       for (MusicClip& c : parts) c.volume.reset();
                     });
                   });
    return;
  }
  bool mute = part->muted;
  if (ui::toggle_row(ui, "Mute this part", "", mute)) {
    std::vector<MusicClip> parts = effective_parts(e);
    auto it = std::find_if(parts.begin(), parts.end(), [&](const MusicClip& c) { return c.id == part->id; });
    if (it != parts.end()) {
      it->muted = mute;
      e.apply(
          edits::commit(
              e.doc, [&](project::Project& p) { return p.scenes.front().set_music_clips(std::move(parts)); }),
          frame_time(ui));
    }
  }
  double shown = 0;
  // Read from the stored list, where the volume is optional: a part with none shows the background
  // volume, say 0.3, until the slider gives it one of its own.
  if (auto stored = e.project().scenes.front().music_clips()) {
    auto it =
        std::find_if(stored->begin(), stored->end(), [&](const MusicClip& c) { return c.id == part->id; });
    if (it != stored->end()) shown = it->volume.value_or(audio.background_audio_volume);
  }
  const ui::SliderRowResult r = ui::slider_row(ui, "Volume of this part", shown, 0, 1, std::nullopt, "");
  slider_edit(e, ui, r.response, r.reset, true, [&](project::Project& p) {
    change_stored_parts(p, [&](std::vector<MusicClip>& parts) {
      for (MusicClip& c : parts)
        if (c.id == part->id) c.volume = shown;
    });
  });
}

// The user's own file, checked to be sound and brought into assets off the
// frame, then applied as the track (of the part selected at the click); a
// refusal or failure is said under the button and the track stays. Never
// over a kept file of the same name: parts and other projects' undo steps
// may name it.
void add_own_file(Editor& e, std::optional<std::string> part_id) {
  static const std::array<std::string, 5> extensions{"mp3", "m4a", "wav", "aac", "mp4"};
  // The callbacks may run in a later frame, so they own the part's id and use the editor passed to
  // them rather than capturing `e`. Selecting another part meanwhile does not redirect the import.
  choose_and_import_asset(
      e, "Audio", extensions, session::MediaUse::Sound,
      [part_id = std::move(part_id)](Editor& ed, const std::string& name, EditorTime now) {
        apply_track(ed, name, part_id, now);
      },
      [](Editor& ed, const std::string& why, EditorTime) { music_state_of(ed).own_file_message = why; });
}

}  // namespace

// The result is a position in `modes` and mic_presets; text that matches neither named preset
// gives 0.
std::size_t microphone_mode_index(std::string_view preset) {
  if (preset == "noise-reduction") return 1;
  if (preset == "podcast") return 2;
  return 0;
}

void music_credit_row(ui::Ui& ui, const Credit& credit, platform::LinkOpener& links) {
  const ui::Palette p = ui::active_palette();
  ui.horizontal_wrapped([&](ui::Ui& row) {
    row.set_item_spacing_x(4);
    row.label(fmt::format("\"{}\" by {}", credit.title, credit.artist), 13, p[Role::text], ui::Wrap::None);
    // A licence that has no label is left out of the row; the Jamendo link is always there and
    // falls back to the service's home when the track has no address.
    if (auto label = license_label(credit.license_url)) {
      if (credit.license_url) {
        link_label(row, *label, *credit.license_url, links);
      } else {
        row.label(*label, 13, p[Role::text_muted], ui::Wrap::None);
      }
    }
    link_label(row, "on Jamendo", credit.url.value_or(music_service_home()), links);
  });
}

// Keeps the order of `names`. The "/" must follow the folder directly, so "calm" takes
// "calm/rain.mp3" but not "calmer/rain.mp3"; the size test comes first to keep that index in
// range.
std::vector<std::string> names_in_folder(std::span<const std::string> names, std::string_view folder) {
  std::vector<std::string> out;
  for (const std::string& n : names)
    if (n.size() > folder.size() && n.starts_with(folder) && n[folder.size()] == '/') out.push_back(n);
  return out;
}

std::optional<std::string> library_folder_rows(ui::Ui& ui, std::span<const std::string> names,
                                               std::string_view folder,
                                               const std::optional<std::string>& current, MusicPanelState& s,
                                               std::optional<std::string>& chosen) {
  const ui::Palette p = ui::active_palette();
  std::optional<std::string> failure;
  const std::optional<std::string> current_key =
      current ? std::optional<std::string>(project::asset_key(*current)) : std::nullopt;
  for (const std::string& name : names_in_folder(names, folder)) {
    const std::string key = project::asset_key(name);
    const bool checked = current_key && *current_key == key;
    // Measured before the item is drawn, because drawing it moves the cursor.
    const float right = ui.cursor().x + ui.available_size().x;
    const ui::Response item = ui::menu_check_item(ui, checked, project::asset_title(name));
    // The row reaches the section's right edge, where its heart sits.
    const ui::Rect wide{item.rect.min, {std::max(right, item.rect.max.x), item.rect.max.y}};
    // Senses hover only, so that it covers the item and the heart without taking their clicks.
    const ui::Response row = ui.interact(wide, ui::hash_id(item.id, "row"), ui::Sense::Hover);
    // Must match the id form of favourites taken from the library, or the heart would not show as
    // filled.
    const std::string id = "library:" + key;
    const bool favorite = std::any_of(s.library.favorites.begin(), s.library.favorites.end(),
                                      [&](const MusicTrack& t) { return t.id == id; });
    const float cy = row.rect.center().y;
    // A 22 by 22 click area centred 14 in from the right edge, cut to the row: with the edge at
    // 300 it spans 275 to 297. The icon is inset by 5 on each side, leaving 12 by 12.
    const ui::Rect heart_rect = ui::Rect::from_center_size({wide.max.x - 14, cy}, {22, 22}).intersect(wide);
    const ui::Response heart = ui.interact(heart_rect, ui::hash_id(item.id, "heart"), ui::Sense::Click);
    ui.hover_text(heart, favorite ? "Remove from favorites" : "Add to favorites");
    const ui::Rect icon{{heart_rect.min.x + 5, heart_rect.min.y + 5},
                        {heart_rect.max.x - 5, heart_rect.max.y - 5}};
    ui::Painter paint = ui.painter();
    // Favourites keep their filled heart in view; the others show an outline only while the row or
    // the heart is hovered.
    if (favorite) {
      ui::paint_icon(paint, icon, ui::Icon::HeartFilled, p[Role::accent]);
    } else if (row.hovered || heart.hovered) {
      ui::paint_icon(paint, icon, ui::Icon::Heart, heart.hovered ? p[Role::text] : p[Role::text_faint]);
    }
    // The heart is tested first, so a click on it changes the favourite without also choosing the
    // track.
    if (heart.clicked) {
      if (auto failed = set_favorite(*s.source, s.library, from_library_asset(name), !favorite))
        failure = failed;
    } else if (item.clicked && !checked) {
      chosen = name;
    }
  }
  return failure;
}

void background_audio_section(Editor& e, ui::Ui& ui) {
  MusicPanelState& s = music_state_of(e);
  const project::Project& p = e.project();
  std::optional<MusicClip> part;
  // The selection holds only an id. If no current part has it, `part` stays empty and the section
  // works on all the music.
  if (e.selection.music_clip) {
    for (const MusicClip& c : effective_parts(e))
      if (c.id == *e.selection.music_clip) {
        part = c;
        break;
      }
  }
  if (!part) {
    ui::field_heading(ui, "Background audio");
  } else {
    ui::field_heading(ui, "Background audio \u00b7 selected part");
    ui::hint_label(ui, fmt::format("Changes apply to the music part at {} \u2013 {} only.",
                                   format_precise_time(part->output_start_ms),
                                   format_precise_time(part->output_start_ms + part->duration_ms)));
    // `part` is a copy already taken, so the rest of this frame still draws for it; the next frame
    // shows the project-wide controls.
    if (ui::secondary_button(ui, "Change all the music instead").clicked) e.selection.music_clip.reset();
  }
  // A part's own track comes before the project-wide one.
  std::optional<std::string> current =
      part && part->file_name ? part->file_name : p.config.audio.background_audio_file_name;
  const double now = frame_time(ui);
  // Lists the library's files at most about once a second rather than every frame. Listed at 10.0,
  // it is kept at 10.9 and read again at 11.0; a time before 10.0 also reads it again, so a clock
  // that went back cannot freeze the list.
  if (!s.builtin_listed_at || now - *s.builtin_listed_at >= 1.0 || now < *s.builtin_listed_at) {
    s.builtin_tracks = session::list_background_audio(e.session->asset_roots);
    s.builtin_listed_at = now;
  }
  const std::vector<std::string>& builtin = s.builtin_tracks;
  const fs::path assets = e.session->folder() / "assets";
  refresh_music_library(s);
  if (current && !is_builtin(builtin, *current)) credit_and_favorite(e, ui, s, *current, assets);

  const std::size_t favorites = s.library.favorites.size();
  const std::array<std::string, 5> tabs{
      "Library", "Jamendo",
      favorites == 0 ? std::string("Favorites") : fmt::format("Favorites ({})", favorites), "Recent", "Link"};
  // The choice is cast both ways between index and MusicTab, so the labels must stand in the
  // enum's order.
  if (auto tab = ui::segmented_choice(ui, static_cast<std::size_t>(s.music_tab), tabs))
    s.music_tab = static_cast<MusicTab>(*tab);
  ui.add_space(8);
  std::optional<std::string> chosen = music_library_panel(e, ui, assets, current);

  if (s.music_tab == MusicTab::library) {
    if (builtin.empty())
      ui::hint_label(ui,
                     "No music library on this computer yet. Add your own track with \"Add background "
                     "audio\u2026\" below.");
    // "None" is checked when there is no track, and clicking it then does nothing. With a part
    // selected it deletes that part through the selection; otherwise it removes the background
    // audio.
    if (ui::menu_check_item(ui, !current, part ? "None (delete this part)" : "None").clicked && current) {
      if (part) {
        e.delete_selection(frame_time(ui));
      } else {
        e.remove_background_audio(frame_time(ui));
      }
      // Keeps the rows below from marking the removed track as current in this frame.
      current.reset();
    }
    std::vector<std::string> folders;
    for (const std::string& name : builtin) {
      const std::string folder = name.substr(0, name.find('/'));
      // Only the previous folder is compared, so this relies on names of one folder standing
      // together: "calm/a", "calm/b", "epic/c" give "calm" and "epic".
      if (folders.empty() || folders.back() != folder) folders.push_back(folder);
    }
    const std::optional<std::string> current_key =
        current ? std::optional<std::string>(project::asset_key(*current)) : std::nullopt;
    for (const std::string& folder : folders) {
      const std::vector<std::string> inside = names_in_folder(builtin, folder);
      // The folder that holds the current track is the one passed as open.
      const bool open = current_key && std::any_of(inside.begin(), inside.end(), [&](const std::string& n) {
                          return project::asset_key(n) == *current_key;
                        });
      ui::collapsible_section(
          ui, folder_title(folder),
          [&](ui::Ui& body) {
            if (auto failed = library_folder_rows(body, builtin, folder, current, s, chosen)) {
              s.music_message = *failed;
              e.set_status(*failed, frame_time(ui));
            }
          },
          open);
    }
    if (ui.button({.text = "Add background audio\u2026",
                   .text_size = 14,
                   .text_color = ui::active_palette()[Role::text],
                   .fill = ui::active_palette()[Role::surface],
                   .outline = ui::Stroke{1, ui::active_palette()[Role::border]},
                   .min_size = {0, 30}})
            .clicked) {
      add_own_file(e, part ? std::optional<std::string>(part->id) : std::nullopt);
    }
    if (s.own_file_message) ui.label(*s.own_file_message, 13, ui::active_palette()[Role::danger]);
  }
  // Applied once, after the tab's content is drawn; a library row clicked this frame overrides a
  // choice from the panel above.
  if (chosen)
    apply_track(e, *chosen, part ? std::optional<std::string>(part->id) : std::nullopt, frame_time(ui));
  if (!e.project().scenes.empty()) {
    // The part as it is now (the track may have changed it).
    std::optional<MusicClip> now_part;
    // Looked up again by id: after "None" has deleted the part it is not found, and the
    // project-wide controls are drawn instead.
    if (part)
      for (const MusicClip& c : effective_parts(e))
        if (c.id == part->id) now_part = c;
    level_and_mute(e, ui, now_part);
  }
}

void audio_panel(Editor& e, ui::Ui& ui) {
  // The blocks below take the first scene without checking for one.
  if (e.project().scenes.empty()) return;
  audio_track_block(e, ui);
  microphone_block(e, ui);
  system_audio_block(e, ui);
  background_audio_section(e, ui);
}

}  // namespace cw::studio
