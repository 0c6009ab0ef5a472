// The add tools: each kind either hands over to its own command or places
// a new layer clip by the rule below. A picked file goes into the package
// by content hash before anything refers to it.
#include "edits/add_at_playhead.hpp"

#include <algorithm>
#include <cmath>

#include "cw/edits/clips.hpp"
#include "cw/edits/effects.hpp"
#include "cw/engine/auto_zooms.hpp"
#include "cw/project/ids.hpp"
#include "editor/editor.hpp"
#include "editor/file_import.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

constexpr double title_ms = 3000;
// Length of a layer clip whose media has no duration of its own.
constexpr double still_ms = 4000;
constexpr double auto_zoom_level = 2.0;

// Selects the cut nearest the playhead and shows it in the sidebar, whether or not a transition is
// then added. Without segments nothing changes, not even the selection.
void add_transition(Editor& e, EditorTime now) {
  const auto segments = e.session->segments();
  if (segments.empty()) return;
  // The nearest cut; on a tie the earlier one.
  std::size_t best = 0;
  // The strict comparison keeps the earlier cut: with cuts at 2000 and 4000 and the playhead at
  // 3000, the one at 2000 stays. Only segment starts count, so with starts at 0 and 10000 a
  // playhead at 6000 picks the later one.
  for (std::size_t i = 1; i < segments.size(); ++i)
    if (std::abs(segments[i].timeline_start_ms - e.playhead_ms) <
        std::abs(segments[best].timeline_start_ms - e.playhead_ms))
      best = i;
  // Transitions and the clip selection go by slice index, which need not be the position in
  // `segments`.
  const auto index = static_cast<std::size_t>(segments[best].slice_index);
  // The chapter selection outlives the reset; everything else selected is dropped.
  const auto chapter = e.selection.chapter;
  e.selection = Selection{};
  e.selection.chapter = chapter;
  e.selection.clip = index;
  if (e.section == SidebarSection::agent) e.section = SidebarSection::general;
  e.sidebar_visible = true;
  const auto& slices = e.project().scenes.front().slices;
  if (index < slices.size() && slices[index].cw_transition) {
    e.set_status("This cut has a transition: change it in the sidebar", now);
    return;
  }
  // Slice 0 has no slice before it to blend with, so it fades in from black.
  if (index != 0) {
    e.apply(edits::set_cut_transition(e.doc, "crossfade", index), now);
    e.set_status("Added a crossfade at the cut", now);
  } else {
    e.apply(edits::set_cut_transition(e.doc, "fade-black", index), now);
    e.set_status("The video now fades in from black", now);
  }
}

// The chooser, then the probe and the copy into the package, run off the
// frame; the edit follows on the UI thread.
void add_image_or_video(Editor& e) {
  FilePick pick = e.pick_media ? hook_file_pick(e.pick_media) : portal_file_pick(media_chooser_request());
  // The first function works on a copy of the folder path and does not touch the editor, because
  // it runs off the frame. The function it returns gets the editor again and reads the playhead
  // only then, so the clip lands where the playhead is when the import ends.
  start_file_import(e, std::move(pick), [folder = e.folder](const fs::path& chosen) -> FileUse {
    auto media = media_item_for_file(folder, chosen);
    if (!media) return status_use(std::move(media.error()));
    return [media = std::move(*media)](Editor& ed, EditorTime now) { add_media_at_playhead(ed, media, now); };
  });
}

}  // namespace

void add_media_at_playhead(Editor& e, project::MediaItem media, EditorTime now) {
  const double wanted = media.duration_ms.value_or(still_ms);
  project::Clip clip = project::new_overlay_clip(media, 0, wanted);
  // The clip is built at 0 and gets its real place here, from the segments and the playhead.
  place_new_clip(clip, e.session->segments(), e.playhead_ms, wanted);
  e.insert_layer_item(std::move(clip), std::move(media), now);
  e.set_status("Added over the recording: place it in the sidebar or drag it on the preview", now);
}

void add_at_playhead(Editor& e, AddKind kind, EditorTime now) {
  switch (kind) {
    case AddKind::TitleCard: {
      // With no segment under the playhead the card goes to slice 0.
      const auto under = segment_under(e.session->segments(), e.playhead_ms);
      e.add_title_card(under ? static_cast<std::size_t>(e.session->segments()[*under].slice_index) : 0, now);
      return;
    }
    case AddKind::AutoZooms: {
      // An unset typing option counts as on.
      const project::Project& p = e.project();
      const auto typing = p.config.zooms.cw_zoom_on_typing.value_or(true) ? engine::TypingZooms::on
                                                                          : engine::TypingZooms::off;
      // Worked out from the input log over the whole recording; the playhead plays no part.
      e.apply(
          edits::set_automatic_zooms(e.doc, engine::auto_zooms(e.session->input_log, e.recording_length_ms(),
                                                               auto_zoom_level, typing)),
          now);
      return;
    }
    case AddKind::BlurMask:
      add_blur_mask(e, now);
      return;
    case AddKind::Title: {
      project::Clip clip = project::new_title_clip(0, title_ms, "Your *title* here");
      place_new_clip(clip, e.session->segments(), e.playhead_ms, title_ms);
      e.insert_layer_item(std::move(clip), std::nullopt, now);
      e.set_status("Added a title: write it in the sidebar, drag it on the preview", now);
      return;
    }
    case AddKind::ImageOrVideo:
      add_image_or_video(e);
      return;
    case AddKind::Transition:
      add_transition(e, now);
      return;
    case AddKind::VoiceOver:
      if (e.voice_recording) {
        e.add_voice_over_take(now);
      } else if (e.voice_bar_open) {
        e.voice_bar_open = false;
      } else {
        e.refresh_microphones();
      }
      return;
  }
}

}  // namespace cw::studio
