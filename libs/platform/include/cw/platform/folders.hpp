// The user's folders, resolved in this one place by the XDG rules: an
// environment value counts only when it is an absolute path, so nothing ends
// up relative to the working folder.
//
// Reads the environment (and the password database); any thread, as long as
// nobody changes the environment meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace cw::platform {

// $HOME when it is absolute; none otherwise.
std::optional<std::filesystem::path> home_from_env();
// home_from_env(), else the home folder of the password database.
std::optional<std::filesystem::path> home_folder();
// $XDG_CONFIG_HOME, else $HOME/.config (the environment only: without
// either there is no folder for settings).
std::optional<std::filesystem::path> config_home();
// $XDG_DATA_HOME, else home_folder()/.local/share.
std::optional<std::filesystem::path> data_home();
// $XDG_CACHE_HOME, else home_folder()/.cache.
std::optional<std::filesystem::path> cache_home();
// $XDG_DATA_DIRS split at ":" (relative parts left out), else
// /usr/local/share and /usr/share.
std::vector<std::filesystem::path> data_dirs();

}  // namespace cw::platform
