/*
 * Copies the system's wallpapers as JPEGs into a collection of the program's own, on a background
 * thread. An import tidies the target folder, gathers the source pictures and converts those whose
 * result is not there yet, so running it again does only what is left. WallpaperImports queues the
 * folders for a single worker; its lock guards the queue, the thread handle and the running flag,
 * and waiters are woken once the worker has run out of work.
 */
#include "cw/session/wallpapers.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/image/image.hpp"
#include "cw/platform/folders.hpp"
#include "packages/package_files.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;

// The layout is root/backgrounds/collection, so the wallpapers folder can itself serve as an asset
// root.
fs::path target_folder(const fs::path& wallpapers_dir) {
  return wallpapers_dir / "backgrounds" / std::string(system_wallpaper_collection);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

constexpr std::uint32_t max_side = 2880;
constexpr int jpeg_quality = 88;

// Links left pointing at nothing, and temporary files of an import that
// never finished.
void clean_target(const fs::path& target) {
  // Links must not be followed here, or a link would not show up as one. The second lookup does
  // follow it, to tell whether its target is gone.
  auto entries = list_folder(target, Links::NoFollow);
  if (!entries) return;
  std::error_code ec;
  for (const auto& entry : *entries) {
    fs::path path = target / entry.name;
    bool dangling = entry.kind == EntryKind::Link && entry_kind(path, Links::Follow) == EntryKind::None;
    bool leftover = entry.kind == EntryKind::File && is_temporary_file_name(entry.name);
    if (dangling || leftover) fs::remove(path, ec);
  }
}

// Resolves each picture to its canonical path, so one reached through several links or folders is
// taken once.
std::vector<fs::path> candidates() {
  std::vector<fs::path> found;
  std::set<fs::path> seen;
  for (const auto& folder : wallpaper_source_folders()) {
    auto entries = list_folder(folder, Links::Follow);
    if (!entries) continue;
    for (const auto& entry : *entries) {
      fs::path path = folder / entry.name;
      if (entry_kind(path, Links::Follow) != EntryKind::File || !is_wallpaper_image(path)) continue;
      std::error_code ec;
      fs::path canonical = fs::canonical(path, ec);
      if (ec) canonical = path;
      // The resolved name is checked again, since a link called "a.jpg" may lead to a file of
      // another type.
      if (!is_wallpaper_image(canonical) || !seen.insert(canonical).second) continue;
      found.push_back(std::move(canonical));
    }
  }
  // Sorting makes the choice between sources with the same stem independent of the order in which
  // folders are read.
  std::ranges::sort(found);
  return found;
}

// Decodes, scales to fit 2880 x 2880 and writes the JPEG through a
// temporary file; false when any step fails (nothing is left behind then).
bool convert(const fs::path& source, const fs::path& destination) {
  // The system's folders are its own (their links included); their pictures
  // still decode within the budget of any outside picture.
  auto decoded = image::decode_image_file(source, Links::Follow,
                                          image::kProjectLimits);
  if (!decoded) {
    spdlog::debug("wallpaper {} skipped: {}", source.string(), decoded.error().to_string());
    return false;
  }
  image::Image picture = std::move(*decoded);
  if (std::max(picture.width, picture.height) > max_side) {
    // The tighter side decides: 5760 x 3600 gives min(0.5, 0.8) = 0.5 and becomes 2880 x 1800.
    // Smaller pictures are not enlarged.
    double factor = std::min(double{max_side} / picture.width, double{max_side} / picture.height);
    auto side = [&](std::uint32_t old) {
      // At least one pixel: 10000 x 1 has the factor 0.288, and its height would otherwise round
      // to 0.
      return static_cast<std::uint32_t>(std::max(1.0, std::round(old * factor)));
    };
    auto scaled = image::resize_triangle(picture, side(picture.width), side(picture.height));
    if (!scaled) return false;
    picture = std::move(*scaled);
  }
  auto encoded = image::encode_jpeg(picture, jpeg_quality);
  if (!encoded) return false;
  auto bytes = std::string_view(reinterpret_cast<const char*>(encoded->data()), encoded->size());
  // The destination must appear only when complete, because a later import takes its mere
  // existence as done.
  return write_file_atomic(destination, bytes).has_value();
}

}  // namespace

// Lists each data folder's "backgrounds" and then its direct subfolders in sorted order, no
// deeper. A folder that cannot be read is still returned; candidates() skips it.
std::vector<fs::path> wallpaper_source_folders() {
  std::vector<fs::path> folders;
  for (const auto& data : platform::data_dirs()) {
    fs::path backgrounds = data / "backgrounds";
    folders.push_back(backgrounds);
    auto entries = list_folder(backgrounds, Links::Follow);
    if (!entries) continue;
    std::vector<fs::path> subfolders;
    for (const auto& entry : *entries)
      if (entry_kind(backgrounds / entry.name, Links::Follow) == EntryKind::Folder)
        subfolders.push_back(backgrounds / entry.name);
    std::ranges::sort(subfolders);
    folders.insert(folders.end(), subfolders.begin(), subfolders.end());
  }
  return folders;
}

void import_system_wallpapers(const fs::path& folder, const Progress& progress) {
  fs::path target = target_folder(folder);
  clean_target(target);
  const std::vector<fs::path> sources = candidates();
  std::uint64_t looked_at = 0;
  for (const auto& source : sources) {
    progress.report(looked_at++, sources.size());
    // Checked between pictures, so a stop waits for the conversion under way.
    if (progress.cancelled()) return;
    std::string name = source.filename().string();
    std::string stem = source.stem().string();
    if (!unicode::is_valid_utf8(name) || !unicode::is_valid_utf8(stem)) continue;
    // "sea.png" and "sea.webp" both aim at "sea.jpg".
    fs::path destination = target / (stem + ".jpg");
    // Converted before; of several sources with one stem the first in path order wins.
    if (entry_kind(destination, Links::Follow) == EntryKind::File) continue;
    // The result is ignored on purpose: a failed picture leaves no file, so the next import tries
    // it again.
    convert(source, destination);
  }
  progress.report(sources.size(), sources.size());
}

// The worker needs the lock to finish, so its handle is moved out under the lock and the join
// happens after the lock is released.
WallpaperImports::~WallpaperImports() {
  std::jthread worker;
  {
    std::lock_guard guard(lock_);
    pending_.clear();
    worker = std::move(worker_);
  }
  worker.request_stop();
}  // joined here

// A folder already waiting is not queued twice, but one being imported has left the queue and can
// be queued again. At most one worker takes folders at a time.
void WallpaperImports::spawn(const fs::path& folder) {
  std::jthread finished;
  {
    std::lock_guard guard(lock_);
    if (std::ranges::find(pending_, folder) == pending_.end()) pending_.push_back(folder);
    // run() clears the flag under this same lock and only after checking the queue, so a folder
    // added while the flag is set is seen by the running worker.
    if (running_) return;
    running_ = true;
    finished = std::move(worker_);  // ended, or about to return: joined outside the lock
    // The new thread blocks on the lock in run() until worker_ has been set.
    auto started = start_thread("wallpapers", [this](std::stop_token stop) { run(stop); });
    if (started) {
      worker_ = std::move(*started);
      return;
    }
    spdlog::warn("system wallpapers: {}", started.error().to_string());
    // Without a worker nobody would empty the queue, and wait_idle() would never return.
    pending_.clear();
    running_ = false;
  }
  idle_.notify_all();
}

void WallpaperImports::wait_idle() {
  std::unique_lock guard(lock_);
  idle_.wait(guard, [&] { return !running_ && pending_.empty(); });
}

// Takes one folder at a time under the lock and imports it without the lock, so spawn() does not
// wait for an import.
void WallpaperImports::run(std::stop_token stop) {
  for (;;) {
    fs::path folder;
    {
      std::lock_guard guard(lock_);
      if (pending_.empty() || stop.stop_requested()) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      folder = std::move(pending_.front());
      pending_.pop_front();
    }
    // An exception leaving the thread would end the program; caught here, it costs only the
    // current folder.
    try {
      import_system_wallpapers(folder, Progress(stop));
    } catch (const std::exception& e) {
      spdlog::warn("system wallpapers: {}", e.what());
    }
  }
}

void spawn_wallpaper_import(const fs::path& folder) {
  // One queue for the whole process, made on the first call. Its destructor stops and joins the
  // worker at exit.
  static WallpaperImports imports;
  imports.spawn(folder);
}

// Creates the collection folder as well, so the returned folder already exists for callers that
// check it.
std::optional<fs::path> system_wallpapers_dir() {
  auto data = platform::data_home();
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
  // Stepping with an error code does not throw on a read error; the names gathered so far are then
  // used.
  for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.' || !unicode::is_valid_utf8(name)) continue;
    names.push_back(std::move(name));
  }
  if (names.empty()) return std::nullopt;
  std::ranges::sort(names);
  // Searches the sorted names, so among several that start with "img0" the first is taken; without
  // one, the first name of all.
  auto picked = std::ranges::find_if(names, [](const std::string& n) { return n.starts_with("img0"); });
  const std::string& name = picked != names.end() ? *picked : names.front();
  return std::string(system_wallpaper_collection) + "/" + name;
}

bool is_wallpaper_image(const fs::path& path) {
  std::string name = path.filename().string();
  std::size_t dot = name.rfind('.');
  // Refuses names without an ending and those with nothing before the dot, such as ".jpg". Only
  // the last dot counts: "a.b.PNG" is a PNG.
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  for (std::string_view known : {"jpg", "jpeg", "png", "webp"})
    if (ext.size() == known.size() && equals_ascii_nocase(ext, known)) return true;
  return false;
}

}  // namespace cw::session
