/*
 * Builds the context menu of one layer item and runs the command behind the row that was clicked.
 * layer_clip_menu looks the item up in the session's cached tracks and picks the rows from its
 * link and its group keys. The commands defined here hand edit_layer_tracks a function that
 * changes the track list, while ungrouping, regrouping and deleting a single item go to the
 * editor. A click is acted on while the rows are being drawn, and the menu closes after the last
 * one.
 */
#include "sidebar/layer_menu.hpp"

#include "sidebar/layer_inspector.hpp"

#include <optional>
#include <string>
#include <vector>

#include "cw/ui/context_menu.hpp"
#include "editor/layers.hpp"

namespace cw::studio {

namespace {

constexpr std::string_view pin_hint = "A pinned clip moves with its moment when earlier footage is cut";

}  // namespace

void split_layer_at(Editor& e, std::string_view id, double at_ms, EditorTime now) {
  edit_layer_tracks(
      e, now, [&](std::vector<project::Track>& tracks) { project::split_track_clip(tracks, id, at_ms); });
}

void pin_layer(Editor& e, std::string_view id, EditorTime now) {
  const auto segments = e.session->segments();
  edit_layer_tracks(e, now, [&](std::vector<project::Track>& tracks) {
    project::Clip* c = project::find_track_clip(tracks, id);
    if (!c) return;
    // The link stores the source moment under the clip's start. When no source moment matches that
    // start, the clip stays unpinned.
    if (const std::optional<double> source = engine::timeline_to_source(segments, c->output_start_ms))
      c->link = project::Link{*source};
  });
}

void unpin_layer(Editor& e, std::string_view id, EditorTime now) {
  const auto segments = e.session->segments();
  edit_layer_tracks(e, now, [&](std::vector<project::Track>& tracks) {
    project::Clip* c = project::find_track_clip(tracks, id);
    if (!c) return;
    // Where it shows now; a moment cut away keeps the stored start.
    c->output_start_ms = effective_start_ms(*c, segments);
    // Cleared last, because effective_start_ms above is given the clip with its link still in
    // place.
    c->link.reset();
  });
}

void delete_layer_group(Editor& e, std::string_view id, EditorTime now) {
  std::optional<project::SceneLists> lists = readable_layer_lists(e, now);
  if (!lists) return;
  // The ids are collected before the edit, since each removal changes the tracks in which the
  // group is looked up.
  const std::vector<std::string> ids = project::clips_in_group(lists->tracks, id);
  e.selection.layer_item.reset();
  if (edit_layer_tracks(e, now, [&](std::vector<project::Track>& tracks) {
        for (const std::string& member : ids) project::remove_track_clip(tracks, member);
      }))
    e.set_status("Removed the group", now);
}

void layer_clip_menu(ui::Ui& menu, Editor& e, std::string_view id, double menu_time_ms) {
  if (!e.session) return;
  const project::Clip* found = project::find_track_clip(e.session->media_cache.tracks, id);
  if (!found) return;
  // A copy, because a clicked row can change the tracks while later rows still read this clip's id
  // and link.
  const project::Clip clip = *found;
  const EditorTime now = menu.ctx().input_time();
  const std::optional<std::string> group = clip_extra_text(clip, "cwGroup");
  // The former group counts only for an item in no group now, so "Ungroup" and "Group again" never
  // show together.
  const std::optional<std::string> was = group ? std::nullopt : clip_extra_text(clip, "cwWasGroup");
  bool done = false;
  auto row = [&](std::string_view label, std::string_view hover) {
    const bool clicked = ui::menu_entry(menu, label, true, hover).clicked;
    done = done || clicked;
    return clicked;
  };
  if (row("Split here", {})) split_layer_at(e, clip.id, menu_time_ms, now);
  if (!clip.link) {
    if (row("Pin to the recording", pin_hint)) pin_layer(e, clip.id, now);
  } else if (row("Unpin from the recording", pin_hint)) {
    unpin_layer(e, clip.id, now);
  }
  if (group) {
    if (row("Ungroup", "Move and delete each part on its own")) e.set_layer_group(*group, false, now);
  } else if (was) {
    if (row("Group again", "Move the parts together as before")) e.set_layer_group(*was, true, now);
  }
  ui::menu_separator(menu);
  if (row("Delete", {})) e.delete_layer(clip.id, now);
  if (group && row("Delete the group", {})) delete_layer_group(e, clip.id, now);
  if (done) ui::close_menu(menu);
}

}  // namespace cw::studio
