/*
 * Builds the menu of saved style presets and the modal dialog that names, renames or deletes one.
 * The menu reads the presets folder each time it is drawn and turns a click into either an
 * immediate edit or a dialog state stored in the editor, then tells its caller that it is done.
 * The dialog state outlives the menu: it stays in `preset_dialog` from frame to frame, and the
 * modal is drawn from it until its body asks to close. Nothing on disk is renamed or deleted from
 * a row itself; that waits for the dialog's confirmation.
 */
#include "editor_screen/presets_menu.hpp"

#include <filesystem>
#include <system_error>

#include "cw/core/unicode.hpp"
#include "cw/platform/shell.hpp"
#include "cw/ui/focus.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"
#include "editor/presets.hpp"
#include "editor/template_job.hpp"
#include "pieces/card.hpp"
#include "pieces/os_helpers.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::Role;

namespace {

constexpr float row_width = 232;
constexpr float row_height = 26;
constexpr float icon_area = 22;
constexpr float icon_side = 14;
// Counted in Unicode scalars rather than bytes, so the cut cannot fall inside a UTF-8 sequence.
constexpr std::size_t short_name_chars = 28;
constexpr float dialog_width = 360;

enum class RowAction { none, apply, rename, remove };

// Adds the ellipsis whatever the length, so callers must first find that the whole name does not
// fit.
std::string shortened_name(std::string_view name) {
  return std::string(unicode::first_scalars(name, short_name_chars)) + "\u2026";
}

// The label as preset_row_label gives it, laid out once when the name fits.
ui::Galley preset_row_galley(ui::Context& ctx, std::string_view name, float width) {
  // Wrapping into a second row is the sign that the name is too wide. The shortened text wraps by
  // words too, so in a very narrow width it may still take more than one row.
  ui::Galley g = ctx.layout(name, 14, ui::FontKind::Proportional, width, ui::Wrap::Words);
  if (g.rows.size() < 2) return g;
  return ctx.layout(shortened_name(name), 14, ui::FontKind::Proportional, width, ui::Wrap::Words);
}

// Draws one row and gives what was clicked in it. The index is part of the widget ids, so two
// presets with the same name do not share hover or click state.
RowAction preset_row(ui::Ui& menu, const project::StylePreset& preset, std::size_t index) {
  const ui::Palette p = ui::active_palette();
  // The icons claim the pointer before the row under them.
  const ui::Rect r = menu.allocate_exact_size({row_width, row_height}, ui::Sense::Hover).rect;
  const float cy = r.center().y;
  // The icon centres lie 14 and 40 points from the right edge. At 22 points wide, delete spans 25
  // to 3 points from the edge and rename 51 to 29, which leaves a gap of 4 so that their click
  // areas do not overlap.
  const ui::Rect del = ui::Rect::from_center_size({r.max.x - 14, cy}, {icon_area, icon_area});
  const ui::Rect ren = ui::Rect::from_center_size({r.max.x - 14 - 26, cy}, {icon_area, icon_area});
  const std::string n = std::to_string(index);
  const ui::Response del_r = menu.interact(del, menu.make_id("preset-del-" + n), ui::Sense::Click);
  const ui::Response ren_r = menu.interact(ren, menu.make_id("preset-ren-" + n), ui::Sense::Click);
  const ui::Response row = menu.interact(r, menu.make_id("preset-row-" + n), ui::Sense::Click);
  // The icons count as part of the row; otherwise they could vanish as soon as the pointer reached
  // them.
  const bool hovered = row.hovered || del_r.hovered || ren_r.hovered;
  ui::Painter painter = menu.painter();
  if (hovered) painter.rect_filled(r, 4, p[Role::surface_hover]);
  const float right = hovered ? ren.min.x : r.max.x;
  // The text gives way to the icons on hover: a 232 point row leaves 232 - 16 = 216 for the name,
  // but 181 - 16 = 165 once the rename icon starts at 181. A name can therefore be whole at rest
  // and shortened under the pointer.
  const float width = std::max(20.0f, right - r.min.x - 16);
  const ui::Galley g = preset_row_galley(menu.ctx(), project::preset_display_name(preset), width);
  painter.text({r.min.x + 8, cy - g.size.y / 2}, g, p[Role::text_muted]);
  if (hovered) {
    ui::paint_icon(painter, ui::Rect::from_center_size(ren.center(), {icon_side, icon_side}),
                   ui::icon_number(33), ren_r.hovered ? p[Role::text_muted] : p[Role::text_faint]);
    ui::paint_icon(painter, ui::Rect::from_center_size(del.center(), {icon_side, icon_side}),
                   ui::icon_number(32), del_r.hovered ? p[Role::text_muted] : p[Role::text_faint]);
  }
  menu.hover_text(ren_r, "Rename this preset");
  menu.hover_text(del_r, "Delete this preset");
  // The icons are tested before the row, so a click on one of them does not apply the preset.
  if (del_r.clicked) return RowAction::remove;
  if (ren_r.clicked) return RowAction::rename;
  if (row.clicked) return RowAction::apply;
  return RowAction::none;
}

void open_presets_folder(Editor& e) {
  const auto folder = project::presets_dir();
  if (!folder) return;
  // The folder may not exist before the first preset is saved. With an error code a file system
  // failure does not throw, and opening is still tried.
  std::error_code ec;
  fs::create_directories(*folder, ec);
  // When set, this hook replaces the system shell.
  if (e.open_folder) {
    e.open_folder(*folder);
    return;
  }
  static platform::LinkOpener opener;
  open_with_shell(opener, folder->string());
}

}  // namespace

// Has to use the same font size, wrapping and row test as preset_row_galley, or the label given
// here would differ from the one drawn.
std::string preset_row_label(ui::Context& ctx, std::string_view name, float width) {
  const ui::Galley g = ctx.layout(name, 14, ui::FontKind::Proportional, width, ui::Wrap::Words);
  if (g.rows.size() < 2) return std::string(name);
  return shortened_name(name);
}

bool presets_menu(Editor& e, ui::Ui& menu) {
  const ui::Palette p = ui::active_palette();
  const EditorTime now = menu.ctx().input_time();
  // A strip without height that reserves the row width even when no preset is listed.
  menu.allocate_exact_size({row_width, 0}, ui::Sense::Hover);
  const auto folder = project::presets_dir();
  // Having no presets folder looks the same as having an empty one: the list is empty. The presets
  // are held in a local vector, so acting on one does not disturb the loop.
  const auto presets = folder ? project::list_presets(*folder) : std::vector<project::StylePreset>{};
  bool done = false;
  if (presets.empty()) menu.label("No presets yet", 13, p[Role::text_faint], ui::Wrap::None);
  for (std::size_t i = 0; i < presets.size(); ++i) {
    switch (preset_row(menu, presets[i], i)) {
      case RowAction::remove:
        e.preset_dialog = preset_row_dialog(PresetDialogMode::Delete, presets[i]);
        done = true;
        break;
      case RowAction::rename:
        e.preset_dialog = preset_row_dialog(PresetDialogMode::Rename, presets[i]);
        done = true;
        break;
      case RowAction::apply:
        apply_preset_in_editor(e, presets[i], now);
        done = true;
        break;
      case RowAction::none:
        break;
    }
  }
  const ui::Rect line = menu.allocate_exact_size({row_width, 9}, ui::Sense::Hover).rect;
  menu.painter().line({line.min.x, line.center().y}, {line.max.x, line.center().y},
                      ui::Stroke{1, p[Role::border]});
  const ui::Response tmpl = ui::secondary_button(menu, "Save project as template");
  menu.hover_text(
      tmpl,
      "Keep this whole project (titles, cards, narration, music) to start new ones from: it shows "
      "under Templates on the start panel");
  if (tmpl.clicked) {
    start_template_save(e, now);
    done = true;
  }
  if (ui::secondary_button(menu, "Save preset as\u2026").clicked) {
    e.preset_dialog = save_as_dialog();
    done = true;
  }
  if (ui::secondary_button(menu, "Open presets folder").clicked) {
    open_presets_folder(e);
    done = true;
  }
  return done;
}

void save_preset_dialog(PresetDialog& d, ui::Color title_color, ui::Color error_color, Editor& e, bool& close,
                        ui::Ui& ui) {
  ui.allocate_exact_size({dialog_width, 0}, ui::Sense::Hover);
  ui.label(preset_dialog_title(d.mode), 17, title_color, ui::Wrap::None);
  ui.add_space(10);
  ui::Context& ctx = ui.ctx();
  // Both keys are read before the text field is drawn, so the field cannot use up the press first.
  const bool enter = ctx.key_pressed(ui::Key::Enter);
  const bool escape = ctx.key_pressed(ui::Key::Escape);
  if (d.mode == PresetDialogMode::Delete) {
    ui::hint_label(ui, "Delete \u201c" + file_stem_text(d.path) +
                           "\u201d? The preset is removed from the presets folder; this cannot be undone.");
  } else {
    ui::hint_label(
        ui,
        "Presets keep every setting except the crop and are listed in the Presets menu of every project.");
    ui.add_space(6);
    // Focus is asked for once per dialog; doing so every frame would keep pulling it back to the
    // field. The id is that of the next text field, so no other field may be drawn in between.
    if (!d.focus_requested) {
      ui::request_focus(ui, ui::next_text_field_id(ui));
      d.focus_requested = true;
    }
    ui::text_field(ui, d.name, "Preset name");
  }
  if (d.error) {
    ui.add_space(4);
    ui.label(*d.error, 13, error_color, ui::Wrap::Words);
  }
  ui.add_space(14);
  // Laid out from the right: the confirm button comes first in code and stands rightmost.
  ui.scope(ui::Layout::right_to_left(), [&](ui::Ui& row) {
    const bool confirm = ui::primary_button(row, preset_dialog_confirm(d.mode)).clicked || enter;
    const bool cancel = ui::secondary_button(row, "Cancel").clicked || escape;
    // Confirming wins if Enter and Escape arrive in the same frame. When the action returns false
    // the dialog stays open with what was typed.
    if (confirm) {
      if (save_preset_action(e, d, ctx.input_time())) close = true;
    } else if (cancel) {
      close = true;
    }
  });
}

void show_preset_dialog(ui::Ui& root, Editor& e) {
  if (!e.preset_dialog) return;
  const ui::Palette p = ui::active_palette();
  bool close = false;
  root.modal("preset-dialog", [&](ui::Ui& layer) {
    layer.painter().rect_filled(layer.clip_rect(), 0, p[Role::scrim]);
    card(layer, [&](ui::Ui& ui) {
      save_preset_dialog(*e.preset_dialog, p[Role::text], p[Role::danger], e, close, ui);
    });
  });
  // The body works on a reference into this optional, so the state is destroyed only after the
  // modal has been drawn.
  if (close) e.preset_dialog.reset();
}

}  // namespace cw::studio
