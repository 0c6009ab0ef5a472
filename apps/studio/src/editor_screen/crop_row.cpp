/*
 * Draws the format, crop and preview controls and writes their clicks straight into the Editor.
 * Cropping works on a draft, e.crop_dialog, which enter_crop fills from the project; Done or a
 * second click on Crop hands it to apply_crop, and Cancel drops it. Changes that need a new
 * picture clear e.rendered_at. The preview controls come last and are drawn only when their
 * measured width still fits.
 */
#include "editor_screen/crop_row.hpp"

#include <algorithm>
#include <string_view>

#include "cw/edits/geometry.hpp"
#include "cw/ui/drop_down.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"
#include "editor_screen/format_menu.hpp"

namespace cw::studio {

namespace {

std::string_view quality_label(const Editor& e) {
  return e.performance_preview ? "Performance" : "Full";
}

// What preview_controls takes of a row: its space, the two size buttons and
// the quality button with its menu mark.
float preview_controls_width(const Editor& e, ui::Ui& ui) {
  // Must be kept in step with preview_controls, as nothing ties the two together. With a spacing
  // of 8 and a label 30 wide the sum is 8 + 32 + 8 + 32 + 8 + 30 + 46 + 18 = 182.
  const float spacing = ui.style().item_spacing.x;
  return 8 + 32 + spacing + 32 + spacing + ui.ctx().layout(quality_label(e), 14).size.x + 46 + 18;
}

}  // namespace

std::string format_button_label(const project::OutputAspect& aspect) {
  std::string label = project::aspect_ratio_label(aspect);
  // A label such as "Wide 16:9" has its first space at 4 and is cut to "Wide"; one without a space
  // stays whole.
  if (const auto space = label.find(' '); space != std::string::npos) label.resize(space);
  return label;
}

void enter_crop(Editor& e) {
  e.stop_playback();
  e.crop_dialog = CropEdit{edits::clamp_unit_rect(e.project().config.crop.rect01), std::nullopt};
  e.rendered_at.reset();
}

void choose_preview_quality(Editor& e, bool performance, EditorTime now) {
  e.performance_preview = performance;
  e.rendered_at.reset();
  // autosave needs both the flag and the time of the edit: it does nothing without last_edit_at,
  // and counts its delay from it.
  e.dirty = true;
  e.last_edit_at = now;
}

void preview_quality_menu(Editor& e, ui::Ui& ui) {
  ui.label("Preview quality", 13, ui::active_palette()[ui::Role::text_muted], ui::Wrap::None);
  const EditorTime now = ui.ctx().input_time();
  if (ui::menu_check_item(ui, !e.performance_preview, "Full").clicked) choose_preview_quality(e, false, now);
  if (ui::menu_check_item(ui, e.performance_preview, "Performance").clicked)
    choose_preview_quality(e, true, now);
}

void preview_controls(Editor& e, ui::Ui& ui) {
  ui.add_space(8);
  // Steps by a factor, held between 0.5 and 3: 2.8 would become 3.22 and stops at 3.
  if (ui::toolbar_icon_button(ui, ui::icon_number(17), "Preview size +").clicked)
    e.preview_scale = std::min(e.preview_scale * 1.15f, 3.0f);
  if (ui::toolbar_icon_button(ui, ui::icon_number(18), "Preview size \u2212").clicked)
    e.preview_scale = std::max(e.preview_scale / 1.15f, 0.5f);
  const ui::Response quality = ui::toolbar_button(ui, ui::icon_number(34), quality_label(e), true);
  ui.hover_text(quality, "Preview quality");
  ui::drop_down(ui, "preview-quality", quality, [&](ui::Ui& menu) { preview_quality_menu(e, menu); });
}

void format_and_crop_controls(Editor& e, ui::Ui& ui) {
  // The format and crop belong to an open project. Without a session the whole row stays empty,
  // the preview controls included.
  if (!e.session) return;
  const EditorTime now = ui.ctx().input_time();
  ui.add_space(8);
  const ui::Response format = ui::toolbar_button(
      ui, ui::icon_number(5), format_button_label(e.project().config.output.aspect_ratio), true);
  // A copy, so the menu compares against the format as it was when the row was drawn, even if a
  // choice changes the project meanwhile.
  const project::OutputAspect current = e.project().config.output.aspect_ratio;
  bool chosen = false;
  ui::drop_down(ui, "format", format, [&](ui::Ui& menu) { chosen = output_format_menu(menu, current, e); });
  // Closed only after drop_down has returned, because chosen is set by the menu drawn inside it.
  if (chosen) ui::close_popup(ui, "format");
  const ui::Response crop = ui::toolbar_button(ui, ui::icon_number(4), "Crop", false);
  ui.hover_text(crop, "Crop the recording");
  if (crop.clicked) {
    if (e.crop_dialog) {
      e.apply_crop(now);
    } else {
      enter_crop(e);
    }
  }
  // Looked up again, since the click handled just above may have opened or closed the crop.
  if (e.crop_dialog) {
    // Sets the draft to the whole picture only; the project's crop changes when the draft is
    // applied.
    if (ui::secondary_button(ui, "Reset").clicked && e.crop_dialog) e.crop_dialog->rect = {0, 0, 1, 1};
    const ui::Response cancel = ui::secondary_button(ui, "Cancel");
    ui.hover_text(cancel, "Esc");
    // exchange closes the draft and tells whether there was one, so the preview is rendered again
    // only if a crop was really dropped.
    if (cancel.clicked && std::exchange(e.crop_dialog, std::nullopt)) e.rendered_at.reset();
    const ui::Response done = ui::primary_button(ui, "Done");
    ui.hover_text(done, "Return");
    if (done.clicked) e.apply_crop(now);
  }
  // Only when the rest of the row holds them: in a narrow window the crop's
  // own buttons keep their place and nothing runs past the row's end.
  if (preview_controls_width(e, ui) <= ui.available_size().x) preview_controls(e, ui);
}

}  // namespace cw::studio
