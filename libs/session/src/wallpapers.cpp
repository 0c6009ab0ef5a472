/*
 * Keeps a wallpaper folder in the user's data home and picks a default image from it.
 * default_system_wallpaper goes through system_wallpapers_dir, which creates the folders, so a
 * first run finds an empty listing and gives none. The name returned is relative to the
 * backgrounds folder, with the collection in front.
 */
#include "cw/session/wallpapers.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "cw/core/unicode.hpp"
#include "user_folders.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;

fs::path target_folder(const fs::path& wallpapers_dir) {
  return wallpapers_dir / "backgrounds" / std::string(system_wallpaper_collection);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::optional<fs::path> system_wallpapers_dir() {
  auto data = detail::data_home();
  if (!data) return std::nullopt;
  fs::path dir = *data / "Clipwright" / "system-wallpapers";
  std::error_code ec;
  fs::create_directories(target_folder(dir), ec);
  if (ec) return std::nullopt;
  return dir;
}

std::optional<std::string> default_system_wallpaper() {
  auto dir = system_wallpapers_dir();
  if (!dir) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator listing(target_folder(*dir), ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    // Hidden files and names that are not valid UTF-8 are never offered.
    if (name.empty() || name.front() == '.' || !unicode::is_valid_utf8(name)) continue;
    names.push_back(std::move(name));
  }
  if (names.empty()) return std::nullopt;
  // Directory order is arbitrary; sorting makes the pick repeatable. Of "b.png", "img0.png" and
  // "a.png" the pick is "img0.png", without it "a.png".
  std::ranges::sort(names);
  auto picked = std::ranges::find_if(names, [](const std::string& n) { return n.starts_with("img0"); });
  const std::string& name = picked != names.end() ? *picked : names.front();
  return std::string(system_wallpaper_collection) + "/" + name;
}

bool is_wallpaper_image(const fs::path& path) {
  std::string name = path.filename().string();
  std::size_t dot = name.rfind('.');
  // A dot in front marks a hidden file: ".png" has no extension, while "a.b.PNG" counts as png.
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  for (std::string_view known : {"jpg", "jpeg", "png", "webp"})
    if (ext.size() == known.size() && equals_ascii_nocase(ext, known)) return true;
  return false;
}

}  // namespace cw::session
