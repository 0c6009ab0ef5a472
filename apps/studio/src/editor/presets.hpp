// Style presets from the editor: applying one with its undo step, the
// preset dialog's state and its confirm action (save as, rename, delete).
// No GUI; UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cw/project/presets.hpp"

namespace cw::studio {

struct Editor;
using EditorTime = double;

enum class PresetDialogMode : std::uint8_t { SaveAs = 0, Rename = 1, Delete = 2 };

struct PresetDialog {
  PresetDialogMode mode = PresetDialogMode::SaveAs;
  std::filesystem::path path;  // the preset's package (Rename, Delete)
  std::string name;
  std::optional<std::string> error;
  bool focus_requested = false;
};

// "Preset {}" with the Unix seconds modulo 100000 (0 before 1970).
std::string proposed_preset_name(std::int64_t unix_seconds);
// The dialog "Save preset as…" opens now.
PresetDialog save_as_dialog();
// The dialog of a row's rename or delete icon.
PresetDialog preset_row_dialog(PresetDialogMode mode, const project::StylePreset& preset);

// The title and the confirm button of a mode.
std::string_view preset_dialog_title(PresetDialogMode mode);
std::string_view preset_dialog_confirm(PresetDialogMode mode);

// A path's file name without its last dot and what follows (".x", "..", a
// name without a dot stay whole).
std::string file_stem_text(const std::filesystem::path& path);

// The preset applied: its assets copied on a task (the editor's file
// import), then edits::apply_copied_preset: one undo step, "Applied preset
// {}"; or the copy's error, the project as it was.
void apply_preset_in_editor(Editor& e, const project::StylePreset& preset, EditorTime now);

// The dialog's confirm: true when done (the status line says so and the
// dialog closes), false with the dialog's error set.
bool save_preset_action(Editor& e, PresetDialog& dialog, EditorTime now);

}  // namespace cw::studio
