// The editor's bottom panel: the control row (split and delete, the
// transport with the playhead and the length, the zoom) over the timeline
// widget. It keeps nothing between frames. UI thread.
#pragma once

#include <string>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

inline constexpr float timeline_row_height = 40;
// The row and the space under it, above the widget.
inline constexpr float timeline_row_space = timeline_row_height + 4;

// "m:ss.cc": minutes, then seconds rounded to hundredths (halves away from
// zero) before the minutes are split off, so the seconds never read 60.00;
// negative times read 0:00.00.
std::string timeline_time_text(double ms);

// Whether the delete button deletes: a zoom, mask, audio clip, music clip
// or take is selected, or a clip while the first scene has two or more.
bool timeline_delete_allowed(const Editor& e);

// Draws the row and the widget below it (declared in timeline_host.hpp).
void timeline_panel(ui::Ui& ui, Editor& e);

}  // namespace cw::studio
