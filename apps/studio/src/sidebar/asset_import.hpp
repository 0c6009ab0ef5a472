// A file the user chose, brought into the project's "assets" folder for the
// look (a backdrop image, a colour table). A file already kept there under
// the name is never replaced: layers and the look may use it, and undo
// cannot bring files back.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "cw/session/media_check.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// The name under "assets" that now holds the chosen file's bytes: the
// chosen file itself when it already is that file (same device and inode),
// the kept file when its bytes are the same, else a fresh copy (made
// through a temporary file) under the name or its first free " 2" form.
// A picture (by its name) past image::kMaxProjectPixels is refused with
// image::too_large_text("the picture", …). The error text names the file
// and the cause.
std::expected<std::string, std::string> import_asset(const std::filesystem::path& project_folder,
                                                     const std::filesystem::path& chosen);

// What a panel does with an imported file's name under "assets".
using AssetUse = std::function<void(Editor& e, const std::string& name, EditorTime now)>;
// What a panel does with the text of a refused or failed import.
using AssetFailure = std::function<void(Editor& e, const std::string& why, EditorTime now)>;
// The editor's file dialog (the desktop portal's when it has none) for one
// existing file named by `filter` with `extensions` ("png"), then, for a
// file brought in as `kind`, session::check_media_file, then import_asset,
// all off the frame (editor/file_import.hpp); `use` gets the name on the UI
// thread. A file the check refuses is never copied. A refusal or failure
// goes to `failed` (the status line without one); nothing else changes.
void choose_and_import_asset(Editor& e, std::string_view filter, std::span<const std::string> extensions,
                             std::optional<session::MediaUse> kind, AssetUse use, AssetFailure failed = {});

}  // namespace cw::studio
