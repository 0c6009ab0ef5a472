// The undo history and the bookkeeping after every edit.
#include <algorithm>
#include <cmath>

#include "cw/engine/lanes.hpp"
#include "cw/project/store.hpp"
#include "editor/editor.hpp"
#include "spdlog/spdlog.h"

namespace cw::studio {

namespace {

// Commands, gestures and drags keep this many steps.
constexpr std::size_t undo_limit = 100;

// What a snapshot holds, roughly: one per slice, zoom, layout, mask and
// voice-over (about 200 bytes each).
std::size_t snapshot_items(const project::Project& p) {
  std::size_t n = 1;
  for (const auto& s : p.scenes)
    n += s.slices.size() + s.zooms.size() + s.layouts.size() + s.masks.size() + s.voice_overs.size();
  return n;
}

// Every step is a whole copy of the project: beyond undo_item_budget items
// over all steps the oldest go (the newest always stays), so a project of
// 100,000 slices keeps 10 steps of some 20 MB, not 100 of 2 GB.
void trim_to_budget(std::vector<project::Project>& stack) {
  std::size_t items = 0;
  std::size_t keep = 0;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it, ++keep) {
    items += snapshot_items(*it);
    if (keep > 0 && items > undo_item_budget) break;
  }
  stack.erase(stack.begin(), stack.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

void Editor::set_status(std::string text, EditorTime now) {
  status = StatusLine{std::move(text), now};
}

void Editor::push_undo(project::Project snapshot) {
  undo_stack.push_back(std::move(snapshot));
  redo_stack.clear();
  if (undo_stack.size() > undo_limit) undo_stack.erase(undo_stack.begin());
  trim_to_budget(undo_stack);
}

void Editor::record_undo(project::Project before, EditorTime now) {
  if (before == project()) return;
  push_undo(std::move(before));
  after_edit(now);
}

void Editor::push_undo_snapshot() {
  undo_stack.push_back(project());
  redo_stack.clear();
  trim_to_budget(undo_stack);
}

void Editor::undo(EditorTime now) {
  if (undo_stack.empty()) return;
  redo_stack.push_back(std::exchange(project(), std::move(undo_stack.back())));
  undo_stack.pop_back();
  after_edit(now);
}

void Editor::redo(EditorTime now) {
  if (redo_stack.empty()) return;
  undo_stack.push_back(std::exchange(project(), std::move(redo_stack.back())));
  redo_stack.pop_back();
  after_edit(now);
}

void Editor::after_edit(EditorTime now) {
  session->refresh();
  project::Project& p = project();
  if (!p.scenes.empty()) {
    if (auto packed = engine::pack_audio_lanes(p.scenes.front(), p.config.audio, session->timeline); !packed)
      spdlog::warn("audio lanes not packed: {}", project::to_string(packed.error()));
  }
  const auto& canvas = session->canvas.geometry.canvas;
  preview_size = {preview_width_for(canvas.width, canvas.height, 1080), 1080};
  dirty = true;
  last_edit_at = now;
  rendered_at.reset();
  const double end = timeline_end_ms();
  if (!std::isnan(end)) playhead_ms = std::min(playhead_ms, end);
  if (preview_audio) preview_audio->sync_with_project(PreviewProject{p, *session, session->folder()});
}

}  // namespace cw::studio
