// Paths inside a package that outside input names ("media/clip.mp4" in a
// document): reached without following any link on the way, so a crafted
// package can name nothing outside itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "cw/core/files.hpp"
#include "cw/project/errors.hpp"

namespace cw::project::detail {

// The regular file that the package-relative path `relative` names inside
// `folder`, when every folder on the way is a real folder and the file a
// regular file (no link followed anywhere); none otherwise.
std::optional<std::filesystem::path> real_file_inside(const std::filesystem::path& folder,
                                                      std::string_view relative);

// Makes the folders of the package-relative folder path `relative` inside
// `folder` (each missing one is told to `journal` as created) and gives the
// whole path. `Io` with the first folder that is a link, not a folder, or
// cannot be made.
ProjectResult<std::filesystem::path> folders_inside(const std::filesystem::path& folder,
                                                    const std::filesystem::path& relative,
                                                    FileJournal* journal);

}  // namespace cw::project::detail
