#include "cw/platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace cw::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> under_home(const char* name, const char* fallback) {
  if (auto value = absolute_env(name)) return value;
  if (auto home = home_folder()) return *home / fallback;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> home_from_env() {
  return absolute_env("HOME");
}

std::optional<fs::path> config_home() {
  if (auto value = absolute_env("XDG_CONFIG_HOME")) return value;
  if (auto home = home_from_env()) return *home / ".config";
  return std::nullopt;
}

std::optional<fs::path> home_folder() {
  if (auto home = home_from_env()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return fs::path(found->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> data_home() {
  return under_home("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> cache_home() {
  return under_home("XDG_CACHE_HOME", ".cache");
}

std::vector<fs::path> data_dirs() {
  std::vector<fs::path> dirs;
  const char* value = std::getenv("XDG_DATA_DIRS");
  std::string_view text = value && *value ? value : "/usr/local/share:/usr/share";
  while (!text.empty()) {
    std::size_t colon = text.find(':');
    std::string_view part = text.substr(0, colon);
    if (!part.empty() && part.front() == '/') dirs.emplace_back(part);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return dirs;
}

}  // namespace cw::platform
