// The add tools: each kind hands over to its command in cw::edits, and the
// editor selects what it made. A picked file goes into the package by
// content hash before anything refers to it.
#include "editor/add_at_playhead.hpp"

#include "cw/edits/effects.hpp"
#include "cw/edits/placement.hpp"
#include "cw/engine/auto_zooms.hpp"
#include "editor/editor.hpp"
#include "editor/file_import.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

constexpr double auto_zoom_level = 2.0;

void add_transition(Editor& e, EditorTime now) {
  const auto index = edits::nearest_cut(e.session->segments(), e.playhead_ms);
  if (!index) return;
  const auto chapter = e.selection.chapter;
  e.selection = Selection{};
  e.selection.chapter = chapter;
  e.selection.clip = *index;
  if (e.section == SidebarSection::agent) e.section = SidebarSection::general;
  e.sidebar_visible = true;
  e.apply(edits::add_cut_transition(e.doc, *index), now);
}

// The chooser, then the probe and the copy into the package, run off the
// frame; the edit follows on the UI thread.
void add_image_or_video(Editor& e) {
  FilePick pick =
      e.pick_media ? hook_file_pick(e.pick_media) : portal_file_pick(media_chooser_request(), e.own_chooser);
  start_file_import(e, std::move(pick), [folder = e.folder](const fs::path& chosen) -> FileUse {
    auto media = media_item_for_file(folder, chosen);
    if (!media) return status_use(std::move(media.error()));
    return [media = std::move(*media)](Editor& ed, EditorTime now) { add_media_at_playhead(ed, media, now); };
  });
}

}  // namespace

void add_media_at_playhead(Editor& e, project::MediaItem media, EditorTime now) {
  e.select_added_layer(edits::add_media_clip(e.doc, e.session->segments(), e.playhead_ms, std::move(media)),
                       now);
}

void add_at_playhead(Editor& e, AddKind kind, EditorTime now) {
  switch (kind) {
    case AddKind::TitleCard: {
      const auto under = edits::segment_under(e.session->segments(), e.playhead_ms);
      e.add_title_card(under ? static_cast<std::size_t>(e.session->segments()[*under].slice_index) : 0, now);
      return;
    }
    case AddKind::AutoZooms: {
      const project::Project& p = e.project();
      const auto typing = p.config.zooms.cw_zoom_on_typing.value_or(true) ? engine::TypingZooms::on
                                                                          : engine::TypingZooms::off;
      e.apply(
          edits::set_automatic_zooms(e.doc, engine::auto_zooms(e.session->input_log, e.recording_length_ms(),
                                                               auto_zoom_level, typing)),
          now);
      return;
    }
    case AddKind::BlurMask:
      add_blur_mask(e, now);
      return;
    case AddKind::Title:
      e.select_added_layer(edits::add_title(e.doc, e.session->segments(), e.playhead_ms), now);
      return;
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
