// Files: whole-file reads, crash-safe replacement, copies, folder walks, and a
// journal that undoes a series of file changes.
//
// Replacement: the bytes go to a new temporary file beside the target
// (created O_EXCL | O_NOFOLLOW under a name of its own, so nothing planted at
// a temporary name is ever followed or overwritten), are flushed to the disk
// (fdatasync), the file is renamed over the target and the folder is synced.
// A reader, or the disk after a crash or a power cut at any moment, sees the
// old or the new content, never a mix.
//
// Links: every function says whether it follows a symbolic link at the last
// component of a path (`Links`). Folders reached through `Folder` are opened
// without following links, and names given to a `Folder` are single path
// components, so a package can reach nothing outside itself.
//
// Packages: a folder whose name ends in ".clipwright" is a project package.
// A folder opened by its path (Folder::open, and so write_file_atomic() and
// copy_file_atomic()) is reached following links only until the way enters
// a package, by a folder's name or by where a link leads; below that no
// link is followed (FileErrc::symbolic_link, naming the link), wherever it
// would lead, and ".." is refused. A package's folders are its own, so what
// is written into one never lands outside it.
//
// Every function may be called from any thread and keeps no state, except
// that the file trace (cw/core/file_trace.hpp) sees every durable step.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/core/sys_error.hpp"

namespace cw {

template <typename T>
using FileResult = std::expected<T, SysError>;

enum class Links { Follow, NoFollow };

inline constexpr std::string_view package_folder_suffix = ".clipwright";
// Whether a folder of this name is a package (see Packages above).
bool is_package_folder_name(std::string_view name);

// What is at a path. `None` also stands for a query that failed (a link loop,
// a name too long, no permission on the way).
enum class EntryKind { None, File, Folder, Link, Other };

EntryKind entry_kind(const std::filesystem::path& path, Links links);

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; the errno of a failed close, else 0.
  int close();
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Writes all bytes to an open file, going on after short writes and
// interruptions; false with errno set on failure. Not traced: for streams
// that are not replaced whole (event logs).
bool write_all(int fd, std::string_view bytes);
// Reads `size` bytes at `offset` into `buffer`, going on after short reads
// and interruptions: the bytes read (fewer only where the file ends), or -1
// with errno set. The file's position is left as it was.
ssize_t read_all_at(int fd, void* buffer, std::size_t size, std::uint64_t offset);

// Opens a regular file for reading. A named pipe, device or socket is refused
// (never waited on) with FileErrc::not_regular_file, a folder with EISDIR,
// and with Links::NoFollow a symbolic link with FileErrc::symbolic_link.
FileResult<UniqueFd> open_regular_file(const std::filesystem::path& path, Links links);

// The whole regular file (as open_regular_file()).
FileResult<std::string> read_file(const std::filesystem::path& path, Links links = Links::Follow);

// Replaces (or creates) the file at `path` with `bytes`, as described at the
// top. The folder must exist; it is reached following links (none below a
// package), the last component is replaced, never followed. A replacement keeps the permission
// bits of the file it replaces. On failure the temporary file is removed and
// the target is as it was.
FileResult<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// What a copy asks and tells its caller, on the copying thread.
class CopyHooks {
 public:
  virtual ~CopyHooks() = default;
  // Asked before every read; true stops the copy (FileErrc-free ECANCELED).
  virtual bool stop_requested() { return false; }
  // Told after every chunk is written.
  virtual void chunk_written(std::span<const unsigned char> /*chunk*/) {}
};

// Replaces (or creates) `dest` with a copy of the regular file `source`
// (opened as open_regular_file() with `source_links`), through a temporary
// file as write_file_atomic() does; the copy takes the source's permission
// bits. Sparse files stay sparse. A stopped copy fails with ECANCELED.
// Errors name `source` for opening and reading, `dest` otherwise.
FileResult<void> copy_file_atomic(const std::filesystem::path& source, const std::filesystem::path& dest,
                                  Links source_links, CopyHooks* hooks = nullptr);

// Makes the entries of a folder durable (fsync of the folder). File systems
// that cannot sync a folder are taken as synced.
FileResult<void> sync_folder(const std::filesystem::path& folder);

// Renames the entry `from` to `to`, failing with EEXIST when anything is at
// `to` (never replacing, never merging into a folder there).
FileResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// One entry of a folder, as the folder holds it (links not followed).
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::None;
};

// The entries of a folder (without "." and ".."), sorted by their bytes. The
// folder itself is opened with `links`.
FileResult<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder, Links links);

// Walks the tree under `folder` depth first, parents before children, never
// following a link: `visit` gets each entry's path relative to `folder` and
// its kind; returning false from it for a folder skips that folder's
// contents. Stops at the first folder that cannot be listed.
FileResult<void> walk_folder(const std::filesystem::path& folder,
                             const std::function<bool(const std::filesystem::path&, EntryKind)>& visit);

// Removes the entry at `path` (a folder with everything in it), never
// following links, through folder descriptors: no depth or path length
// limit applies below `path`. Nothing there is no failure.
FileResult<void> remove_tree(const std::filesystem::path& path);

// An open folder, reached without following links at any level below the
// path it was opened at. Names given to its functions are single components.
// Closing it (the destructor) releases its lock.
class Folder {
 public:
  // Opens `path` (Links::NoFollow: a link at its last component is refused
  // with FileErrc::symbolic_link; a file with ENOTDIR). Below a package no
  // link is followed at all (see Packages above).
  static FileResult<Folder> open(const std::filesystem::path& path, Links links = Links::NoFollow);

  // The subfolder `name`, opened without following a link; `create` makes it
  // first when it is missing.
  [[nodiscard]] FileResult<Folder> subfolder(std::string_view name, bool create = false) const;

  // Advisory lock on the folder (flock). Waits. Best effort: a file system
  // without locks is used unlocked.
  void lock_exclusive() const;
  void lock_shared() const;

  [[nodiscard]] EntryKind entry_kind(std::string_view name) const;  // never follows
  [[nodiscard]] FileResult<UniqueFd> open_regular_file(std::string_view name) const;
  [[nodiscard]] FileResult<std::string> read_file(std::string_view name) const;
  // write_file_atomic() into this folder; the caller syncs the folder.
  [[nodiscard]] FileResult<void> write_file_atomic(std::string_view name, std::string_view bytes) const;
  // The same without the flush, for a cache that checks what it reads: a
  // reader still sees the old file or the whole new one, but after a crash
  // or a power cut the file may be empty or cut short.
  [[nodiscard]] FileResult<void> write_cache_file(std::string_view name, std::string_view bytes) const;
  // write_file_atomic() of many files of this folder at once: every
  // temporary file is written and its write-back started before each is
  // flushed and renamed, so that one journal commit serves many files. One
  // result per file, in order; a failed file leaves no temporary file. The
  // caller syncs the folder.
  struct FileBytes {
    std::string_view name;
    std::string_view bytes;
  };
  [[nodiscard]] std::vector<FileResult<void>> write_files_atomic(std::span<const FileBytes> files) const;
  // copy_file_atomic() of `source` into this folder as `name`; the caller syncs the folder.
  [[nodiscard]] FileResult<void> copy_file_atomic(const std::filesystem::path& source, Links source_links,
                                                  std::string_view name, CopyHooks* hooks = nullptr) const;
  // The same, from the regular file `source_name` of the folder `from` (not
  // followed through a link), so no path longer than a name is used.
  [[nodiscard]] FileResult<void> copy_file_from(const Folder& from, std::string_view source_name,
                                                std::string_view name, CopyHooks* hooks = nullptr) const;
  // A hard link `to` of the file `from` of this folder (EEXIST when `to` exists).
  [[nodiscard]] FileResult<void> link(std::string_view from, std::string_view to) const;
  // Renames within this folder, replacing a file at `to`. When `to` already
  // is the same file as `from` (two hard links), `from` is removed.
  [[nodiscard]] FileResult<void> rename(std::string_view from, std::string_view to) const;
  // Removes a file (not a folder); nothing there is no failure.
  [[nodiscard]] FileResult<void> remove(std::string_view name) const;
  [[nodiscard]] FileResult<std::vector<FolderEntry>> list() const;
  [[nodiscard]] FileResult<void> sync() const;

  [[nodiscard]] int fd() const { return fd_.get(); }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  Folder(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  [[nodiscard]] FileResult<void> copy_open_file(UniqueFd in, const std::filesystem::path& source,
                                                std::string_view name, CopyHooks* hooks) const;
  UniqueFd fd_;
  std::filesystem::path path_;
};

// A new hidden name for a temporary file: ".cw-<random>.tmp". Unique per call.
std::string temporary_file_name();
// Whether a name is one that temporary_file_name() gives.
bool is_temporary_file_name(std::string_view name);

// How long a temporary must have been left alone before a sweep takes it.
inline constexpr std::chrono::seconds stale_temporary_age{300};
// Removes what killed runs of the program left in `folder`: files named as
// temporary_file_name() gives, alone or with an extension after it
// (".cw-<hex>.tmp.mp4"), and folders of the plain name, when nothing in them
// changed for `min_age` and no live process holds them open (a descriptor or
// working folder at or under them, as /proc shows). Links are never
// followed; nothing else is touched. Best effort; gives how many went.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                     std::chrono::seconds min_age = stale_temporary_age);

// The name a path goes by: its last non-empty part ("b" for "/a/b" and for
// "/a/b/"), empty for "/" and "". Every text that names a file or folder
// after its path takes its name from here.
std::filesystem::path path_name(const std::filesystem::path& path);

// A file name that outside input may give for a file in a known folder: one
// plain name, not empty, "." or "..", without "/", "\" or NUL.
bool is_plain_file_name(std::string_view name);

// Undoes a series of file changes: each change is told to the journal just
// after it is made; rollback() undoes them in reverse order, and commit()
// keeps them (and removes the journal's own copies of replaced files).
// Destroying a journal that was neither committed nor rolled back rolls back.
// One thread at a time.
class FileJournal {
 public:
  FileJournal() = default;
  FileJournal(const FileJournal&) = delete;
  FileJournal& operator=(const FileJournal&) = delete;
  ~FileJournal();

  // `path` (a file or a whole folder) was created: rollback removes it.
  void created(std::filesystem::path path);
  // `from` was renamed to `to`: rollback renames it back.
  void moved(std::filesystem::path from, std::filesystem::path to);
  // Call before replacing or removing the file at `path`: keeps its current
  // content (a hard link, else a copy, beside it) for rollback. A missing
  // file is remembered as missing (rollback removes what is there then).
  [[nodiscard]] FileResult<void> replacing(const std::filesystem::path& path);

  // Undoes every change, newest first; goes on past failures and gives the first.
  FileResult<void> rollback();
  void commit();

  [[nodiscard]] bool empty() const { return steps_.empty(); }

 private:
  struct Step {
    enum class Kind { Created, Moved, Replaced } kind;
    std::filesystem::path path;   // created, moved's `to`, replaced
    std::filesystem::path other;  // moved's `from`, the kept copy (empty: the file was missing)
  };
  std::vector<Step> steps_;
};

}  // namespace cw
