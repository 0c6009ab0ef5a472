// Showing a file selected in the desktop's file manager: the file manager's
// D-Bus interface (org.freedesktop.FileManager1.ShowItems), else the
// file's folder opened with the desktop's opener.
//
// Blocks its caller for the D-Bus call (at most two seconds); any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cw/platform/error.hpp"
#include "cw/platform/shell.hpp"

namespace cw::platform {

// "file://" and the absolute path percent-encoded (RFC 8089).
std::string file_uri(const std::filesystem::path& absolute_path);

// Asks the file manager on the session bus (or the bus at `bus_address`)
// to show `file`; when none answers, opens the file's folder with `opener`.
Result<void> show_in_file_manager(const std::filesystem::path& file, LinkOpener& opener,
                                  const std::optional<std::string>& bus_address = std::nullopt);

}  // namespace cw::platform
