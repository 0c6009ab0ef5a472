// The editor's work for one frame: the disk watch, the autosave, the
// playback clock, and the panels around the preview. UI thread.
#pragma once

#include "cw/ui/ui.hpp"
#include "cw/ui/window.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// Panel ids, kept with their sizes in the window memory.
inline constexpr std::string_view top_bar_id = "editor-top-bar";
inline constexpr std::string_view sidebar_id = "editor-sidebar";
inline constexpr std::string_view timeline_panel_id = "editor-timeline";

// Reloads project.json when it changed outside and nothing is unsaved: once
// a second a task looks at it (and reads it when it changed), a later
// frame compares and reloads.
void watch_disk(Editor& e, ui::Context& ctx, EditorTime now);
// Waits for the look under way and takes it (tests).
void settle_disk_watch(Editor& e, EditorTime now);
// Saves 1.5 s after the last edit, no button held, the folder there.
void autosave(Editor& e, ui::Context& ctx, EditorTime now);
// Asks for the frame at which the autosave is due, for the edits made
// after it in the frame (the panels, the jobs' answers).
void wake_for_autosave(const Editor& e, ui::Context& ctx, EditorTime now);

}  // namespace cw::studio
