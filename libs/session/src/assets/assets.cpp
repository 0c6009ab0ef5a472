/*
 * Looks up and lists assets in an ordered set of root folders and an optional packed archive. A
 * lookup takes the first root that has the file and asks the archive last. Listings merge the
 * names of the roots, then sort them without repeats. When the roots carry an AssetListings, it is
 * handed the disk read as a callback and runs it only if the names kept for that kind are out of
 * date. The reader returns every folder it looked at along with the names, because the stamps of
 * those folders decide whether the names may be used again.
 */
#include "cw/session/assets.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "assets/asset_names.hpp"
#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"
#include "cw/project/asset_keys.hpp"
#include "cw/session/wallpapers.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view archive_prefix = "assets/";

// Names in listing order, without repeats.
class NameList {
 public:
  // The set takes a copy, so the name can still be moved into the vector. A name that a later root
  // gives again is dropped.
  void add(std::string name) {
    if (seen_.insert(name).second) names_.push_back(std::move(name));
  }
  // Moves the names out, so it can be called only on an object that is given up. The order is by
  // bytes: "B" comes before "a".
  std::vector<std::string> sorted() && {
    std::ranges::sort(names_);
    return std::move(names_);
  }

 private:
  std::set<std::string> seen_;
  std::vector<std::string> names_;
};

// Folds A to Z only, whatever the locale: "X.CUBE" ends with ".cube", while bytes outside ASCII
// must match exactly.
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::ranges::equal(text.substr(text.size() - suffix.size()), suffix, [](char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

// Goes two levels deep, kind/collection/entry, and names each entry "collection/entry". The
// endings filter only what the archive gives; on disk, whatever lies in a collection folder is
// listed.
AssetListings::Read read_collections(const AssetRoots& roots, std::string_view kind,
                                     std::initializer_list<std::string_view> archive_endings) {
  NameList names;
  std::vector<fs::path> folders;
  for (const auto& root : roots.roots) {
    fs::path kind_folder = root / std::string(kind);
    // Recorded before the listing is tried. A kind folder that does not exist yet is then stamped
    // as absent, and its later appearance makes the kept names out of date.
    folders.push_back(kind_folder);
    auto collections = list_folder(kind_folder, Links::Follow);
    if (!collections) continue;
    for (const auto& collection : *collections) {
      fs::path folder = kind_folder / collection.name;
      if (entry_kind(folder, Links::Follow) != EntryKind::Folder) continue;
      folders.push_back(folder);
      auto entries = list_folder(folder, Links::Follow);
      if (!entries) continue;
      for (const auto& entry : *entries)
        names.add(unicode::to_valid_utf8(collection.name) + "/" + unicode::to_valid_utf8(entry.name));
    }
  }
  if (roots.archive) {
    for (auto& path : roots.archive->list_under(std::string(archive_prefix) + std::string(kind) + "/")) {
      bool wanted = path.size() > 3 && std::ranges::any_of(archive_endings, [&](std::string_view ending) {
                      return path.ends_with(ending);
                    });
      if (wanted) names.add(std::move(path));
    }
  }
  return {std::move(names).sorted(), std::move(folders)};
}

std::vector<std::string> list_collections(const AssetRoots& roots, std::string_view kind,
                                          std::initializer_list<std::string_view> archive_endings) {
  // Passed on uncalled, so a kept listing that still holds costs no folder reads beyond the
  // stamps.
  auto read = [&] { return read_collections(roots, kind, archive_endings); };
  return roots.listings ? roots.listings->list(roots, kind, read) : read().names;
}

// What tells a folder's entries changed: the folder itself (device, inode)
// and its times. A missing folder, or anything else at its path, is absent.
struct FolderStamp {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  friend bool operator==(const FolderStamp&, const FolderStamp&) = default;
};

// Widened to 64 bits before multiplying: 1 s and 500 ns become 1'000'000'500.
std::int64_t timespec_ns(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// stat follows links, as the listing does, so a linked folder is stamped by its target. Every
// failure gives the same absent stamp, and two absent stamps compare equal.
FolderStamp folder_stamp(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return {true, st.st_dev, st.st_ino, timespec_ns(st.st_mtim), timespec_ns(st.st_ctim)};
}

// A folder time this close to the listing's start may not yet show a change
// made after it (file times move by the clock's tick, or by whole seconds on
// some file systems).
constexpr std::int64_t unsettled_ns = 2'000'000'000;

// The kind and the name are joined first and checked as one path, so a name such as "../x" is
// refused by find_asset.
std::optional<fs::path> find_kind(const AssetRoots& roots, std::string_view kind, std::string_view name) {
  return find_asset(roots, std::string(kind) + "/" + std::string(name));
}

}  // namespace

// One entry is kept per kind, and the lock guards the map and the counter. A call with other roots
// or another archive does not match the entry and replaces it.
struct AssetListings::State {
  struct Kept {
    std::vector<fs::path> roots;
    // Holding a share keeps the archive alive, so comparing pointers cannot take a new archive at
    // a reused address for this one.
    std::shared_ptr<const PackedAssetArchive> archive;
    std::vector<std::pair<fs::path, FolderStamp>> folders;
    std::vector<std::string> names;
    bool settled = false;  // no folder changed just before it was read
  };
  std::mutex lock;
  // The transparent comparison lets a string_view be looked up without building a string.
  std::map<std::string, Kept, std::less<>> kept;
  std::uint64_t reads = 0;
};

AssetListings::AssetListings() : state_(std::make_unique<State>()) {}
// Defaulted below State's definition, since destroying the held State needs the complete type.
AssetListings::~AssetListings() = default;

std::uint64_t AssetListings::reads() const {
  std::lock_guard hold(state_->lock);
  return state_->reads;
}

// The lock is held during the read too, so callers that arrive together wait and share one read.
// The callback must therefore not call back into the same object, which would deadlock. If it
// throws, the old entry and the counter stay as they were.
std::vector<std::string> AssetListings::list(const AssetRoots& roots, std::string_view kind,
                                             const std::function<Read()>& read) {
  std::lock_guard hold(state_->lock);
  auto found = state_->kept.find(kind);
  if (found != state_->kept.end()) {
    const State::Kept& k = found->second;
    // The cheap comparisons come first; folders are stamped again only when all of them hold.
    const bool same =
        k.settled && k.roots == roots.roots && k.archive == roots.archive &&
        std::ranges::all_of(k.folders, [](const auto& f) { return folder_stamp(f.first) == f.second; });
    if (same) return k.names;
  }
  // Taken before the read, so that a change made while the folders are being read has a time near
  // or after it and leaves the entry unsettled.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t started_ns = timespec_ns(now);
  Read fresh = read();
  ++state_->reads;
  State::Kept k{roots.roots, roots.archive, {}, std::move(fresh.names), true};
  for (fs::path& folder : fresh.folders) {
    const FolderStamp stamp = folder_stamp(folder);
    // With a start at 100 s, a folder modified at 98.5 s lies within the two seconds and the next
    // call reads again; one modified at 97 s lets the names be kept.
    if (stamp.present && stamp.modified_ns >= started_ns - unsettled_ns) k.settled = false;
    k.folders.emplace_back(std::move(folder), stamp);
  }
  // Copied before the entry is moved into the map on the next line.
  std::vector<std::string> names = k.names;
  state_->kept.insert_or_assign(std::string(kind), std::move(k));
  return names;
}

// The order of the candidates is the order of precedence in lookups, with CW_ASSETS first.
// Candidates that are not existing folders are dropped at the end.
AssetRoots AssetRoots::discover() {
  std::vector<fs::path> candidates;
  if (const char* assets = std::getenv("CW_ASSETS"); assets && unicode::is_valid_utf8(assets))
    candidates.emplace_back(assets);
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // If resolving fails, the path read from the link is used as it is.
    fs::path canonical = fs::canonical(program, ec);
    if (!ec) program = canonical;
    if (program.has_parent_path()) {
      candidates.push_back(program.parent_path() / "../Resources/assets");
      candidates.push_back(program.parent_path() / "assets");
    }
  }
#ifdef CW_SESSION_SOURCE_DIR
  candidates.push_back(fs::path(CW_SESSION_SOURCE_DIR) / "../../assets");
#endif
  if (auto wallpapers = system_wallpapers_dir()) {
    // Runs in the background, so the collection may still be empty when this returns. Its folder
    // already exists by now, which lets it pass the check below.
    spawn_wallpaper_import(*wallpapers);
    candidates.push_back(*wallpapers);
  }

  AssetRoots result;
  for (auto& candidate : candidates)
    if (!candidate.empty() && entry_kind(candidate, Links::Follow) == EntryKind::Folder)
      result.roots.push_back(std::move(candidate));
  // The variable counts as soon as it is set, even to an empty value.
  if (!std::getenv("CW_NO_SCREEN_STUDIO")) result.archive = PackedAssetArchive::open_installed();
  return result;
}

std::optional<fs::path> find_asset(const AssetRoots& roots, std::string_view rel) {
  if (!detail::is_contained_path(rel)) return std::nullopt;
  for (const auto& root : roots.roots) {
    fs::path path = root / std::string(rel);
    if (entry_kind(path, Links::Follow) == EntryKind::File) return path;
  }
  if (roots.archive) return roots.archive->extract(std::string(archive_prefix) + std::string(rel));
  return std::nullopt;
}

std::optional<fs::path> background_image_path(const AssetRoots& roots, std::string_view name) {
  return find_kind(roots, "backgrounds", name);
}

// Tries the exact name first, then compares asset keys against the listing. If several entries
// share the key, the first in sorted order is taken.
std::optional<fs::path> find_background_audio(const AssetRoots& roots, std::string_view name) {
  if (auto found = find_kind(roots, "background-audio", name)) return found;
  std::string key = project::asset_key(name);
  for (const auto& entry : list_background_audio(roots))
    if (project::asset_key(entry) == key) return find_kind(roots, "background-audio", entry);
  return std::nullopt;
}

// "warm" is tried as luts/warm and then as luts/warm.cube, so a name works with or without its
// ending.
std::optional<fs::path> lut_path(const AssetRoots& roots, std::string_view name) {
  if (auto found = find_kind(roots, "luts", name)) return found;
  return find_kind(roots, "luts", std::string(name) + ".cube");
}

std::vector<std::string> list_backgrounds(const AssetRoots& roots) {
  return list_collections(roots, "backgrounds", {".jpg", ".png"});
}

std::vector<std::string> list_background_audio(const AssetRoots& roots) {
  return list_collections(roots, "background-audio", {".mp3", ".m4a", ".wav"});
}

// LUTs lie directly in the kind's folder, without collections, and this listing reads the root
// folders only.
std::vector<std::string> list_luts(const AssetRoots& roots) {
  auto read = [&] {
    NameList names;
    std::vector<fs::path> folders;
    for (const auto& root : roots.roots) {
      folders.push_back(root / "luts");
      auto entries = list_folder(folders.back(), Links::Follow);
      if (!entries) continue;
      for (const auto& entry : *entries) {
        std::string name = unicode::to_valid_utf8(entry.name);
        if (name.size() >= 5 && ends_with_ascii_nocase(name, ".cube")) names.add(std::move(name));
      }
    }
    return AssetListings::Read{std::move(names).sorted(), std::move(folders)};
  };
  return roots.listings ? roots.listings->list(roots, "luts", read) : read().names;
}

}  // namespace cw::session
