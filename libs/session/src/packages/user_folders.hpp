// The user's folders as this library needs them: the home folder and the
// XDG data, cache and shared-data folders. Environment values that are not
// absolute paths are ignored, as the XDG rules ask, so that nothing ends up
// relative to the working folder.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace cw::session::detail {

// $HOME, else the home folder of the password database; none without either.
std::optional<std::filesystem::path> home_folder();
// $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> data_home();
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> cache_home();
// $XDG_DATA_DIRS split at ":", else /usr/local/share and /usr/share.
std::vector<std::filesystem::path> data_dirs();

}  // namespace cw::session::detail
