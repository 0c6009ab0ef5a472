// The packed assets of an installed Screen Studio: its "app.asar" archive
// holds background images and background audio under "assets/". The table
// of contents is read once per archive object; a member is extracted on
// request into a cache folder and reused from there while its length still
// matches. Nothing is ever written into or beside the archive.
//
// The archive is outside input: the header's length, every member's offset
// and size are checked against the file's length before anything is
// allocated, members whose path is absolute or has an empty, "." or ".."
// part are never extracted, and an extracted file is written through a
// temporary file and renamed into place, so a reader never sees it half
// written (two openings may extract one member at once).
//
// Threads: extract() and list_under() may be called from any thread at
// once; the lock of the extracted map is held only for lookups and records,
// never while files are read or written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cw::session {

struct ArchiveMember {
  std::uint64_t offset = 0;  // from the start of the archive file
  std::uint64_t size = 0;

  friend bool operator==(const ArchiveMember&, const ArchiveMember&) = default;
};

class PackedAssetArchive {
 public:
  // Reads the archive's table of contents; none when the file cannot be
  // opened or its header does not read. A header without "files" gives an
  // archive without members. `cache_dir` is made only when a member is
  // extracted.
  static std::shared_ptr<PackedAssetArchive> open(const std::filesystem::path& archive,
                                                  const std::filesystem::path& cache_dir);

  // The installed program's archive, with the cache in
  // $XDG_CACHE_HOME/Clipwright/assets; none without either.
  static std::shared_ptr<PackedAssetArchive> open_installed();

  // The archive candidates, in order ($HOME, "/" without it, for the second).
  static std::vector<std::filesystem::path> installed_archive_paths();

  // The extracted file of the member ("assets/backgrounds/Neon/a.jpg"), or
  // none when there is no such member or it cannot be extracted.
  std::optional<std::filesystem::path> extract(std::string_view member) const;

  // The member paths that begin with `prefix`, prefix removed, in byte order.
  std::vector<std::string> list_under(std::string_view prefix) const;

  [[nodiscard]] const std::filesystem::path& archive_path() const { return archive_path_; }
  [[nodiscard]] const std::filesystem::path& cache_dir() const { return cache_dir_; }
  [[nodiscard]] const std::map<std::string, ArchiveMember>& members() const { return members_; }

  PackedAssetArchive(std::filesystem::path archive_path, std::filesystem::path cache_dir,
                     std::map<std::string, ArchiveMember> members)
      : archive_path_(std::move(archive_path)),
        cache_dir_(std::move(cache_dir)),
        members_(std::move(members)) {}

 private:
  std::filesystem::path archive_path_;
  std::filesystem::path cache_dir_;
  std::map<std::string, ArchiveMember> members_;  // fixed once built
  mutable std::mutex extracted_lock_;
  mutable std::map<std::string, std::filesystem::path> extracted_;
};

}  // namespace cw::session
