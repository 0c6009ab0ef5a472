/*
 * Fills the state of the preset dialog, carries out its confirm button, and applies a preset to
 * the open project. save_as_dialog and preset_row_dialog each make a PresetDialog, and
 * save_preset_action later switches on its mode to save, rename or delete a package in the presets
 * folder. A refusal lands in the dialog's error through fail, a success in the editor's status
 * line. Applying goes past the dialog: the editor's file import copies the assets on a task, and
 * the edit follows on the UI thread.
 */
#include "editor/presets.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"
#include "cw/edits/look.hpp"
#include "editor/editor.hpp"
#include "fmt/format.h"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t proposed_name_modulo = 100000;

// ASCII letters compared without regard to case, as the store does.
bool same_name_ascii(std::string_view a, std::string_view b) {
  // Bytes outside A to Z compare as they are, so "Intro" equals "intro" while "É" and "é" differ.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// Returns false so that a caller can set the error and leave in one statement.
bool fail(PresetDialog& d, std::string text) {
  d.error = std::move(text);
  return false;
}

// A preset the dialog names, read again: it must still be a listed package
// right inside the presets folder, so that nothing else is ever changed.
std::expected<project::StylePreset, std::string> listed_preset(const fs::path& folder, const fs::path& path) {
  auto preset = project::read_preset_package(path);
  if (!preset) return std::unexpected(project::to_string(preset.error()));
  // The parent is compared as written, without resolving links or "..", so the path must spell the
  // folder just as presets_dir() does. The folder is listed only once that holds.
  const bool listed = path.parent_path() == folder &&
                      std::ranges::any_of(project::list_presets(folder),
                                          [&](const project::StylePreset& p) { return p.path == path; });
  if (!listed) return std::unexpected(fmt::format("{} is not a preset in the presets folder", path.string()));
  return std::move(*preset);
}

}  // namespace

// 1700012345 gives "Preset 12345" and 1700000042 gives "Preset 42", without leading zeros. The
// numbers come round again after 100000 seconds, a little under 28 hours, so a proposal can be
// taken already; the confirm checks for that.
std::string proposed_preset_name(std::int64_t unix_seconds) {
  return fmt::format("Preset {}", unix_seconds < 0 ? 0 : unix_seconds % proposed_name_modulo);
}

PresetDialog save_as_dialog() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  PresetDialog d;
  d.mode = PresetDialogMode::SaveAs;
  d.name = proposed_preset_name(seconds.count());
  return d;
}

// The name starts as the preset's present one, so a rename confirmed unedited counts as its own
// name and is not refused as taken.
PresetDialog preset_row_dialog(PresetDialogMode mode, const project::StylePreset& preset) {
  PresetDialog d;
  d.mode = mode;
  d.path = preset.path;
  d.name = project::preset_display_name(preset);
  return d;
}

std::string_view preset_dialog_title(PresetDialogMode mode) {
  switch (mode) {
    case PresetDialogMode::Rename:
      return "Rename preset";
    case PresetDialogMode::Delete:
      return "Delete preset";
    case PresetDialogMode::SaveAs:
      // Leaves the switch for the return below it, which thus also serves a value outside the
      // enumerators.
      break;
  }
  return "Save preset as";
}

std::string_view preset_dialog_confirm(PresetDialogMode mode) {
  switch (mode) {
    case PresetDialogMode::Rename:
      return "Rename";
    case PresetDialogMode::Delete:
      return "Delete";
    case PresetDialogMode::SaveAs:
      break;
  }
  return "Save";
}

std::string file_stem_text(const fs::path& path) {
  const std::string name = unicode::to_valid_utf8(path.filename().string());
  // The last dot of ".." is at index 1, so the cut below would leave "." without this test.
  if (name == "..") return name;
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void apply_preset_in_editor(Editor& e, const project::StylePreset& preset, EditorTime /*now*/) {
  // The assets are copied on a task; the edit is made on the UI thread
  // once they are in.
  start_file_import(e, known_file_pick(preset.path),
                    [preset, folder = e.folder](const fs::path& /*preset_path*/) -> FileUse {
                      // Runs on the task. A failed copy ends in a status text and no edit is made.
                      if (auto copied = project::copy_preset_assets(preset, folder); !copied)
                        return status_use(copied.error().to_string());
                      // The edit is worked out from the document as it is when this runs, so
                      // changes made during the copy are kept. The preset is captured by value
                      // because the caller's reference may be gone by then.
                      return [preset](Editor& applied, EditorTime at) {
                        applied.apply(edits::apply_copied_preset(applied.doc, preset), at);
                      };
                    });
}

bool save_preset_action(Editor& e, PresetDialog& d, EditorTime now) {
  const auto folder = project::presets_dir();
  if (!folder) return fail(d, "no home folder");
  std::error_code ec;
  // A folder that already exists is no error here; a real failure comes back in ec instead of
  // being thrown.
  fs::create_directories(*folder, ec);
  if (ec) return fail(d, ec.message());

  switch (d.mode) {
    case PresetDialogMode::SaveAs: {
      // Cleaned first, so that the empty and taken checks judge the very name that is written.
      const std::string name = project::sanitize_preset_name(d.name);
      if (name.empty()) return fail(d, "Give the preset a name.");
      if (project::preset_name_taken(*folder, name))
        return fail(d, fmt::format("A preset called \u201c{}\u201d already exists.", name));
      auto saved = project::save_preset(*folder, e.project().config, e.folder, name);
      if (!saved) return fail(d, project::to_string(saved.error()));
      e.set_status("Saved preset " + name, now);
      return true;
    }
    case PresetDialogMode::Rename: {
      auto preset = listed_preset(*folder, d.path);
      if (!preset) return fail(d, preset.error());
      const std::string name = project::sanitize_preset_name(d.name);
      if (name.empty()) return fail(d, "Give the preset a name.");
      // The preset itself holds its present name, so a change of case alone, "Intro" to "intro",
      // must pass over the taken check.
      const bool own_name = same_name_ascii(name, project::preset_display_name(*preset));
      if (!own_name && project::preset_name_taken(*folder, name))
        return fail(d, fmt::format("A preset called \u201c{}\u201d already exists.", name));
      if (auto renamed = project::rename_preset(*preset, name); !renamed)
        return fail(d, project::to_string(renamed.error()));
      e.set_status("Renamed preset to " + name, now);
      return true;
    }
    case PresetDialogMode::Delete: {
      auto preset = listed_preset(*folder, d.path);
      if (!preset) return fail(d, preset.error());
      // Read before the delete, which is handed the preset by move; the status line still needs
      // the name.
      const std::string name = project::preset_display_name(*preset);
      if (auto removed = project::delete_preset(std::move(*preset)); !removed)
        return fail(d, project::to_string(removed.error()));
      e.set_status("Deleted preset " + name, now);
      return true;
    }
  }
  return false;
}

}  // namespace cw::studio
