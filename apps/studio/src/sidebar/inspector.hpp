// The inspector of the item selected on the timeline, drawn by the sidebar
// above its section: a zoom, a mask, a clip's title card and transition, or
// a detached audio clip. Each finds its item anew every frame in the first
// scene and shows a copy taken at the start of the frame; its edits go
// through the sidebar's edit patterns. UI thread only.
#pragma once

#include <string>
#include <string_view>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// Minutes and seconds of `ms` with two decimals, rounded to hundredths
// first: "01:05.25" (zoom, minutes padded) and "1:05.25" (audio clip).
// Negative and non-finite times count as 0.
std::string zoom_time_text(double ms);
std::string clip_time_text(double ms);

// A label at the left and the toolkit's slider in the rest of the row.
ui::Response inline_slider_row(ui::Ui& ui, std::string_view label, double& value, double min, double max,
                               std::string_view suffix);
// "Type": "Auto" / "Manual" as selectable buttons.
void zoom_type_row(ui::Ui& ui, const project::Zoom& zoom, const std::string& id, Editor& e);
// "Start", the start in ms, "End", the end in ms.
void zoom_range_row(ui::Ui& ui, double start_ms, double end_ms);
// The areas' count, "Add area" and, with more than one, "Remove last".
void mask_areas_row(ui::Ui& ui, const project::Mask& mask, Editor& e, const std::string& id);

// The inspector blocks (Part of the body): each drawn when its selection is
// set, each ending in 12 points of space and a separator.
void selection_inspector(Editor& e, ui::Ui& ui);

// The single inspectors.
void zoom_inspector(Editor& e, ui::Ui& ui, const std::string& id);
void mask_inspector(Editor& e, ui::Ui& ui, const std::string& id);
void clip_inspector(Editor& e, ui::Ui& ui, std::size_t index);
void audio_clip_inspector(Editor& e, ui::Ui& ui, const std::string& id);

// The boost an audio clip hands to the boost control: its own, else for a
// microphone clip the project's finite microphone boost clamped to 0…24,
// else 0.
double audio_clip_boost_db(const project::AudioClip& clip, const project::AudioConfig& audio);

// The fills of a title card: labels, the colour each writes (none: the
// project's background) and the option a stored colour shows.
std::size_t card_fill_shown(const std::optional<std::string>& background);

}  // namespace cw::studio
