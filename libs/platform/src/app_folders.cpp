/*
 * Picks the folders that recordings and voice takes go to. The recordings folder sits under the
 * user's data home, and under a checked temporary folder when there is no data home; voice takes
 * have no such fallback.
 */
#include "cw/platform/app_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "cw/platform/folders.hpp"

namespace cw::platform {
namespace {

namespace fs = std::filesystem;

Result<fs::path> private_temp_folder(const fs::path& path) {
  auto refuse = [&](const std::string& why) {
    return std::unexpected(Error::unavailable("the recordings folder " + path.string() + " " + why));
  };
  // A folder left by an earlier run is fine, so EEXIST goes on to the checks below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(Error::system(sys_error("create folder", path)));
  struct stat st {};
  // lstat looks at the link itself; stat would follow it, and the link test below could not match.
  if (::lstat(path.c_str(), &st) != 0)
    return std::unexpected(Error::system(sys_error("inspect folder", path)));
  if (S_ISLNK(st.st_mode)) return refuse("is a link");
  if (!S_ISDIR(st.st_mode)) return refuse("is not a folder");
  if (st.st_uid != ::getuid()) return refuse("belongs to another user");
  // Refuses a folder with group or other bits: 0750 leaves 050, 0700 leaves 0.
  if ((st.st_mode & 077) != 0) return refuse("is open to other users");
  return path;
}

}  // namespace

Result<fs::path> recordings_folder() {
  // This path is returned without being created, unlike the temporary one.
  if (auto data = data_home()) return *data / "Clipwright" / "Recordings";
  return temporary_recordings_folder();
}

Result<fs::path> temporary_recordings_folder() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec || temp.empty()) temp = "/tmp";
  return private_temp_folder(temp / ("clipwright-recordings-" + std::to_string(::getuid())));
}

std::optional<fs::path> my_voice_folder() {
  if (auto cache = cache_home()) return *cache / "Clipwright" / "my-voice-recordings";
  return std::nullopt;
}

}  // namespace cw::platform
