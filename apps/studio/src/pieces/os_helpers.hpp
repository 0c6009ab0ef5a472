// Small helpers over the desktop: a path as a file URI for the
// image loaders, moving to the Trash, opening with the desktop's programs,
// and a row that shows a file with a button to reveal it.
//
// Threads: display_path, move_to_recycle_bin and find_cli_tool on any thread; the opener
// as LinkOpener says; show_in_explorer_row on the UI thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cw/platform/shell.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

// "file://" and the absolute path percent-encoded (RFC 8089): "#", "%" and
// "?" in a name would otherwise end the path, and a backslash is part of a
// Linux name. A relative path gives "file:///" and the encoded path.
std::string display_path(const std::filesystem::path& path);

// Moves the file or folder to the Trash; the error text for the user.
std::expected<void, std::string> move_to_recycle_bin(const std::filesystem::path& path);

// Opens a web link, or an absolute path of a plain file or folder, with the
// desktop's program; anything else is refused (and logged), as is a
// failure to start the opener.
void open_with_shell(platform::LinkOpener& opener, std::string_view text);

// The companion tool `cw` in the folder of the running program (whose path
// is resolved to its canonical form first), when that names a regular file,
// links followed; none otherwise.
std::optional<std::filesystem::path> find_cli_tool();

// Shows the file selected in the file manager (or opens its folder); a
// failure is logged. Blocks for the file manager's answer (the D-Bus call).
void reveal_in_file_manager(platform::LinkOpener& opener, const std::filesystem::path& file);

// The file's name in 13-point `color` (the full path on hover) and a
// button "Show in file manager" that reveals it; the button's response.
ui::Response show_in_explorer_row(ui::Ui& ui, platform::LinkOpener& opener, const std::filesystem::path& file,
                                  ui::Color color);

}  // namespace cw::studio
