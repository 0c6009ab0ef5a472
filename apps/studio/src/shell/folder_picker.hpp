// The folder dialog that opens a project: the desktop portal's chooser in
// its folder form (the program's own where no portal answers), and the walk
// from the chosen folder to the package it belongs to.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "cw/platform/file_chooser.hpp"

namespace cw::studio {

inline constexpr const char* kOpenProjectTitle = "Open a Clipwright or Screen Studio project";

// A chosen path, none when the user cancelled, or why there is no dialog.
using FolderChoice = std::expected<std::optional<std::filesystem::path>, std::string>;
using FolderChooser = std::function<FolderChoice()>;

// The nearest of `chosen` and its ancestors whose extension is exactly
// "clipwright" or "screenstudio" (letter case included), else `chosen`.
std::filesystem::path project_folder_of(const std::filesystem::path& chosen);

// Runs the folder dialog (starting in the projects folder when it exists;
// `own` where no portal answers) on the calling thread, which it holds
// until the answer or the stop, and gives the package folder of the
// choice. Any thread but the UI thread.
FolderChoice pick_project_folder(std::uint64_t x11_window, std::stop_token stop = {},
                                 const platform::ChooserFallback& own = {});

}  // namespace cw::studio
