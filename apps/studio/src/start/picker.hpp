// The start screen's recording options: the camera, microphone and
// system-audio choosers of the bar (the microphone's with its live level),
// the menus they open, and the popups' common look.
//
// Threads: UI thread only.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cw/ui/body_style.hpp"
#include "cw/ui/popup.hpp"
#include "pieces/menu_style.hpp"
#include "start/start_screen.hpp"

namespace cw::studio {

// A device's name as a menu row: one row, cut with "…" past kMenuRowLimit
// points (names come from the system and may be of any length).
inline constexpr float kMenuRowLimit = 420;
std::string menu_row_label(ui::Context& ctx, std::string_view label);

// The popups' frame on the start screen (fill 27, outline 28, radius 6, margin 10).
ui::PopupFrame start_popup_frame();
// What a popup of a control in the bar opens from: the control stretched up
// to the bar's top edge, so that the popup stands above the bar, not over it.
ui::Response bar_anchor(ui::Response control, const ui::Rect& bar);

void camera_menu(ui::Ui& ui, std::span<const SourceEntry> cameras, std::optional<std::string>& camera);
void microphone_choice_menu(ui::Ui& ui, std::span<const SourceEntry> microphones,
                            std::optional<std::string>& microphone);
void system_audio_menu(ui::Ui& ui, bool available, bool& system_audio);
ui::Response system_audio_all_apps_item(ui::Ui& ui, bool available, bool checked);
// The look of the editor's microphone menu: `body` at least as wide as the
// anchor and 260 points.
void microphone_menu_popup(ui::Ui& ui, float anchor_width, ui::AddFn body);

// The label of the entry whose id is `id`, if listed.
std::optional<std::string_view> entry_label(std::span<const SourceEntry> entries,
                                            const std::optional<std::string>& id);
// The first microphone whose label contains `wanted` (valid UTF-8 only).
std::optional<std::string> test_microphone_pick(std::span<const SourceEntry> microphones, const char* wanted);
// The rectangle the level's fill is clipped to, for a 16-point icon at
// `icon_centre` and a fill share `fill`; the capsule itself is `capsule`.
ui::Rect meter_capsule(ui::Vec2 icon_centre);
ui::Rect meter_clip(ui::Vec2 icon_centre, float fill);

// What the choosers left for the rest of the frame.
struct ChoosersOutcome {
  bool hovered = false;  // the pointer is over one of them
};
// The three choosers, in the bar's row: keeps CW_TEST_MIC's pick and the
// meter up to date, draws the buttons and their popups.
ChoosersOutcome draw_choosers(ui::Ui& row, StartScreenState& state);

}  // namespace cw::studio
