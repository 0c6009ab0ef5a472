/*
 * Draws the editor's top bar and carries out a project rename. project_title_field draws the
 * centred title, or its edit box, first, because the buttons laid over the same area afterwards
 * need the title's right edge to keep the status line clear of it. A finished edit goes through
 * commit_title, which moves the package folder before it points the session and the editor at the
 * new path. Leaving, trashing and opening the export settings are only recorded in flags here, for
 * other code to act on.
 */
#include "editor_screen/top_bar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/platform/shell.hpp"
#include "cw/session/project_from_recording.hpp"
#include "cw/ui/drop_down.hpp"
#include "cw/ui/focus.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"
#include "editor_screen/presets_menu.hpp"
#include "export/export_window.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::Icon;
using ui::Role;

namespace {

constexpr float title_size = 15;

const char* const shortcut_help =
    "Shortcuts: Space play \u00b7 S split \u00b7 R record voice-over \u00b7 T title \u00b7 I image or video "
    "\u00b7 M mask \u00b7 \u2325\u2191\u2193 audio layer \u00b7 \u232b delete \u00b7 \u2318Z undo \u00b7 "
    "\u2318S save \u00b7 \u2318\u21e7E export \u00b7 [ ] jump cuts \u00b7 \u23181\u2026\u23180 sidebar "
    "\u00b7 \u2318L agent \u00b7 \u2318\\ toggle sidebar";

// Drawn here rather than with a shared widget: a fixed 36 × 32 filled square.
void export_button(ui::Ui& ui, Editor& e) {
  const ui::Palette p = ui::active_palette();
  const ui::Response r = ui.allocate_exact_size({36, 32}, ui::Sense::Click);
  const bool enabled = ui.is_enabled();
  if (r.hovered) ui.ctx().set_cursor(ui::CursorIcon::PointingHand);
  // Needs the pointer over the button as well as the mouse button down, so a press that slides off
  // loses its colour. It is tested before plain hover below, since a pressed button is also
  // hovered.
  const bool pressed = enabled && r.hovered && ui.ctx().input().buttons[0];
  ui::Color fill = p[Role::surface], glyph = p[Role::text];
  if (!enabled) {
    fill = p[Role::surface_hover];
    glyph = p[Role::text_muted];
  } else if (pressed) {
    fill = p[Role::accent_hover];
    glyph = p[Role::on_accent];
  } else if (r.hovered) {
    fill = p[Role::accent];
    glyph = p[Role::on_accent];
  }
  ui::Painter painter = ui.painter();
  painter.rect_filled(r.rect, 4, fill);
  ui::paint_icon(painter, ui::Rect::from_center_size(r.rect.center(), {16, 16}), ui::icon_number(38), glyph);
  ui.hover_text(r, with_platform_keys("Export (\u2318E)"));
  if (enabled && r.clicked) e.export_dialog.settings_open = true;
}

// Shows nothing without a state hook or when the state has no notice to give. A click either
// installs a ready update or opens the page that an Available or Failed state carries; in other
// states the page stays null and the click does nothing.
void update_notice(ui::Ui& ui, Editor& e, const UpdateHooks& updates) {
  if (!updates.state) return;
  const UpdateStatus state = updates.state();
  const auto notice = top_bar_update_notice(state);
  if (!notice) return;
  const bool ready = std::holds_alternative<update_state::Ready>(state);
  // While the export window shows, a ready update has no button, so an install cannot be started
  // from here.
  if (ready && export_window_shown(e.export_dialog)) return;
  const ui::Response r = ui::accent_pill_button(ui, notice->label);
  ui.hover_text(r, notice->hover);
  if (!r.clicked) return;
  if (ready) {
    // The save is started before the install hook is called, so the order of these two lines
    // matters.
    if (e.dirty || e.preview_stale) start_full_save(e, ui.ctx().input_time(), {}, IfFolderGone::Skip);
    if (updates.install) updates.install();
    return;
  }
  // Points into the local `state`, which outlives its use below.
  const std::string* page = nullptr;
  if (auto* a = std::get_if<update_state::Available>(&state)) page = &a->page;
  if (auto* f = std::get_if<update_state::Failed>(&state)) page = &f->page;
  // Only a web address goes to the opener, whatever the manifest held.
  if (page != nullptr && platform::is_web_link(*page)) ui.ctx().open_link(*page);
}

}  // namespace

// The program's real hooks. The bar takes them as a parameter and tests each before calling it, so
// a caller may pass others or leave them empty.
UpdateHooks program_update_hooks() {
  return {[] { return update_status(); }, [] { install_update(); }};
}

// A line set at 10 shows at 13.9 and is gone at 14. One stamped later than `now` counts as fresh.
bool status_fresh(const StatusLine& status, EditorTime now) {
  return now < status.at || now - status.at < 4.0;
}

// Expects a right-to-left layout, as project_buttons gives it: the sidebar toggle comes first and
// lands at the far right, and Redo is drawn before Undo so that Undo stands to its left.
void editor_top_bar(ui::Ui& ui, Editor& e, const UpdateHooks& updates, float title_right) {
  const ui::Palette p = ui::active_palette();
  const EditorTime now = ui.ctx().input_time();
  const ui::Response toggle = ui::icon_button(
      ui, ui::icon_number(39), 18,
      with_platform_keys(e.sidebar_visible ? "Hide sidebar (\u2318\\)" : "Show sidebar (\u2318\\)"),
      p[Role::text]);
  if (toggle.clicked) e.sidebar_visible = !e.sidebar_visible;
  ui.add_space(6);
  export_button(ui, e);
  ui.add_space(6);
  const ui::Response presets = ui::toolbar_button(ui, ui::icon_number(19), "Presets", true);
  bool presets_done = false;
  ui::drop_down(ui, "presets", presets, [&](ui::Ui& menu) { presets_done = presets_menu(e, menu); });
  if (presets_done) ui::close_popup(ui, "presets");
  ui.add_space(6);
  const ui::Response redo =
      ui::icon_button(ui, ui::icon_number(7), 18, with_platform_keys("Redo (\u2318\u21e7Z)"), p[Role::text]);
  if (redo.clicked) e.redo(now);
  const ui::Response undo =
      ui::icon_button(ui, ui::icon_number(6), 18, with_platform_keys("Undo (\u2318Z)"), p[Role::text]);
  if (undo.clicked) e.undo(now);
  update_notice(ui, e, updates);
  ui.add_space(6);
  // The click is ignored; the button exists for its hover text.
  ui::icon_button(ui, ui::icon_number(35), 16, with_platform_keys(shortcut_help), p[Role::text]);
  // The template copy's share shows in the status line, with its Cancel beside it.
  const bool copying = poll_template_job(e, now);
  // Between the buttons and the title, elided there, never over the title.
  if (e.status && status_fresh(*e.status, now)) {
    // In this layout the cursor is the right end of the free space. With the cursor at 900 and the
    // title ending at 700, the line gets at most 900 - 712 = 188 points; below 24 it is left out.
    const float room = std::min(ui.available_size().x, ui.cursor().x - (title_right + 12));
    if (room >= 24) {
      const ui::Layout row{ui::Direction::RightToLeft, ui::Align::Center, false, ui.available_size().y};
      ui.scope(
          row,
          [&](ui::Ui& s) {
            const ui::Response r = s.label(e.status->text, 14, p[Role::text_muted], ui::Wrap::OneRowElided);
            s.hover_text(r, e.status->text);
          },
          room);
    }
  }
  if (copying) {
    // Keeps frames coming without any input, so the copy goes on being polled and its progress
    // moves.
    ui.ctx().request_repaint_after(0.1);
    if (ui::secondary_button(ui, "Cancel").clicked) cancel_template_job(e, now);
  }
}

// Sets `leave` but never clears it, so the caller must start it as false.
void project_buttons(bool& leave, Editor& e, ui::Ui& ui, const UpdateHooks& updates, float title_right) {
  const ui::Palette p = ui::active_palette();
  if (ui::icon_button(ui, ui::icon_number(31), 18, "Projects", p[Role::accent]).clicked) leave = true;
  const bool trash =
      ui::icon_button(ui, ui::icon_number(32), 18, "Move project to Trash", p[Role::danger]).clicked;
  // An export reads the package: its folder must stay until the export and its result are done.
  if (trash && !e.export_dialog.job && !e.export_dialog.result) e.trash_requested = true;
  // The two buttons above take the left end; this group fills what remains, starting from the
  // right edge.
  const ui::Layout rest{ui::Direction::RightToLeft, ui::Align::Center, false, ui.available_size().y};
  ui.scope(rest, [&](ui::Ui& group) { editor_top_bar(group, e, updates, title_right); });
}

// The rename refuses an existing target instead of replacing it. Both error codes that mean an
// occupied target give the text rename_package uses; other errors keep their cause.
std::expected<void, std::string> move_package(const fs::path& from, const fs::path& to) {
  if (auto moved = rename_no_replace(from, to); !moved) {
    if (moved.error().code == std::errc::file_exists || moved.error().code == std::errc::directory_not_empty)
      return std::unexpected(std::string("A project with that name already exists"));
    return std::unexpected("Rename failed: " + moved.error().cause_text());
  }
  return {};
}

std::expected<void, std::string> rename_package(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link at the target counts as taken too. If
  // the target cannot be examined, the test reads false and the move decides.
  if (fs::exists(fs::symlink_status(to, ec)))
    return std::unexpected(std::string("A project with that name already exists"));
  // The test above and the move are two steps: the move itself refuses
  // whatever appeared at the target in between, with the same answer.
  return move_package(from, to);
}

// Trims and sanitizes the typed title, and does nothing when the result equals the current name.
// The folder moves first: if that fails, name and paths stay as they were and only the status line
// changes.
void commit_title(Editor& e, std::string text, EditorTime now) {
  const std::string trimmed = [&] {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
  }();
  const std::string name = session::sanitize_file_name(trimmed);
  if (!e.session || name == e.project().name) return;
  // A copy, taken while the session still holds the old folder.
  const fs::path from = e.session->folder();
  const fs::path target = from.parent_path() / (name + std::string(package_suffix));
  if (auto moved = rename_package(from, target); !moved) {
    e.set_status(moved.error(), now);
    return;
  }
  // From here on the package lies at the target, so the editor's paths follow it even if reopening
  // fails. The name and the file time are set before the save starts.
  auto reopened = e.session->set_folder(target);
  e.folder = target;
  e.project().name = name;
  e.project_mtime = project_json_mtime(target);
  start_full_save(e, now);
  // Set after the save has been started, so this is the last status written here.
  if (!reopened) e.set_status("Renamed, but reopening failed: " + reopened.error().to_string(), now);
  e.new_folder = target;
}

void project_title_field(Editor& e, ui::Ui& ui, bool& leave, const UpdateHooks& updates) {
  const ui::Palette p = ui::active_palette();
  ui::Context& ctx = ui.ctx();
  const ui::Rect area{ui.cursor(), ui.cursor() + ui.available_size()};
  const ui::Vec2 c = area.center();
  const ui::Galley suffix = ctx.layout(package_suffix, title_size);
  ui::Painter painter = ui.painter();
  float title_right = c.x;
  if (!e.title_edit) {
    // The conditional yields a temporary string, a copy of the name, which this reference keeps
    // alive to the end of the block.
    const std::string& name = e.session ? e.project().name : std::string();
    const ui::Galley shown = ctx.layout(name, title_size);
    const float w = shown.size.x + suffix.size.x;
    // Name and suffix are centred as one piece.
    const float x0 = c.x - w / 2;
    ui::Rect hit{{x0 - 8, c.y - 14}, {x0 + w + 8, c.y + 14}};
    hit = hit.intersect(ui.clip_rect());
    const ui::Response r = ui.interact(hit, ui.make_id("project-title"), ui::Sense::Click);
    if (r.hovered) {
      ctx.set_cursor(ui::CursorIcon::Text);
      painter.rect_filled(hit, 6, p[Role::surface]);
    }
    ui.hover_text(r, "Click to rename the project");
    painter.text({x0, c.y - shown.size.y / 2}, shown, p[Role::text]);
    painter.text({x0 + shown.size.x, c.y - suffix.size.y / 2}, suffix, p[Role::text_faint]);
    if (e.dirty) painter.circle_filled({x0 + w + 10, c.y}, 3, p[Role::accent_hover]);
    // The unsaved dot ends at 10 + 3 = 13 past the text, so 14 clears it. The space is kept when
    // there is no dot, so the status line does not shift as edits are saved.
    title_right = x0 + w + 14;
    if (r.clicked && e.session) {
      e.title_edit = name;
      ctx.request_repaint();  // the box shows, and takes the keys, at once
    }
  } else {
    // Text 100 wide gives the minimum of 160, 200 gives 224, and 500 is held at 420. It is
    // measured before this frame's typing, so the box grows one frame later.
    const float k = std::min(420.0f, std::max(160.0f, ctx.layout(*e.title_edit, title_size).size.x + 24));
    const float x1 = c.x - (k + 4 + suffix.size.x) / 2;
    const ui::Rect box{{x1, c.y - 15}, {x1 + k, c.y + 15}};
    const ui::Id id = ui.make_id("project-title-edit");
    // Asked again in every frame of the edit, so the box takes the keys from its first frame on.
    ui::request_focus(ui, id);
    painter.rect_filled(box, 6, p[Role::surface]);
    painter.rect_stroke(box, 6, ui::Stroke{1, p[Role::accent]});
    const ui::Rect inner{{box.min.x + 8, box.min.y}, {box.max.x - 8, box.max.y}};
    const ui::Response r = ui.text_edit_line(
        id, inner, *e.title_edit,
        {.hint = {}, .hint_color = {}, .text_color = p[Role::text], .text_size = title_size});
    painter.text({x1 + k + 4, c.y - suffix.size.y / 2}, suffix, p[Role::text_faint]);
    title_right = x1 + k + 4 + suffix.size.x;
    // Escape is tested before the lost focus, so it discards the text even if the same key press
    // also takes the focus away.
    if (ui.key_pressed(ui::Key::Escape)) {
      e.title_edit.reset();
    } else if (ui.key_pressed(ui::Key::Enter) || r.lost_focus) {
      // The exchange empties title_edit before the commit runs, so the box closes even when the
      // rename is refused.
      commit_title(e, *std::exchange(e.title_edit, std::nullopt), ctx.input_time());
    }
  }
  // Must come last: only now is title_right final for either form of the title.
  const ui::Layout row{ui::Direction::LeftToRight, ui::Align::Center, false, area.height()};
  ui.child(area, row, [&](ui::Ui& r) { project_buttons(leave, e, r, updates, title_right); });
}

}  // namespace cw::studio
