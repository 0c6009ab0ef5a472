// The editor's top bar: "Projects" and "Move project to Trash", the
// project's title (a click renames the project and its package folder), and
// the right-hand group with the status, the shortcut help, the update
// notice, Undo, Redo, Presets, Export and the sidebar toggle. The bar keeps
// no state of its own between frames. UI thread.
#pragma once

#include <limits>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "settings/update/self_update.hpp"

namespace cw::studio {

// The update state and its install as the bar reaches them (the program's
// own by default; tests give their own).
struct UpdateHooks {
  std::function<UpdateStatus()> state;
  std::function<void()> install;
};
UpdateHooks program_update_hooks();

// A status text shows for 4 s after it was set (and when set "later").
bool status_fresh(const StatusLine& status, EditorTime now);

// The right-hand group, laid out right to left in `ui`; its status text
// stays right of `title_right` (the centred title's right edge).
void editor_top_bar(ui::Ui& ui, Editor& e, const UpdateHooks& updates,
                    float title_right = -std::numeric_limits<float>::infinity());
// "Projects" (sets `leave`), "Move project to Trash", then the group.
void project_buttons(bool& leave, Editor& e, ui::Ui& ui, const UpdateHooks& updates,
                     float title_right = -std::numeric_limits<float>::infinity());
// The whole bar: the title in the middle, the buttons and the group in a row.
void project_title_field(Editor& e, ui::Ui& ui, bool& leave, const UpdateHooks& updates);

// Ends the title edit with `text`: renames the package folder to the
// cleaned name beside it, reopens the session on it and saves in full.
void commit_title(Editor& e, std::string text, EditorTime now);
// Moves `from` to `to` unless anything is at `to` (also something made
// between a check and the move): "A project with that name already
// exists", or "Rename failed: …".
std::expected<void, std::string> rename_package(const std::filesystem::path& from,
                                                const std::filesystem::path& to);
// The move alone: refuses anything at `to`, an empty folder too.
std::expected<void, std::string> move_package(const std::filesystem::path& from,
                                              const std::filesystem::path& to);

inline constexpr std::string_view package_suffix = ".clipwright";

}  // namespace cw::studio
