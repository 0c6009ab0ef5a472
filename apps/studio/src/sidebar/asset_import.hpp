// A file the user chose, brought into the project's "assets" folder for the
// look (a backdrop image, a colour table). A file already kept there under
// the name is never replaced: layers and the look may use it, and undo
// cannot bring files back.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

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
// The editor's file dialog (the desktop portal's when it has none) for one
// existing file named by `filter` with `extensions` ("png"), then
// import_asset, both off the frame (editor/file_import.hpp); `use` gets the
// name on the UI thread. A failure goes to the status line, nothing else
// changes.
void choose_and_import_asset(Editor& e, std::string_view filter, std::span<const std::string> extensions,
                             AssetUse use);

}  // namespace cw::studio
