/*
 * Reads, writes, copies, lists and removes files and folders, mostly through open descriptors, so
 * that a name is resolved in the folder already held and not along a path that may change
 * meanwhile. A replacement is written to a temporary file in the target's folder, which
 * finish_temporary() then renames over the target. The free write and copy functions sync the
 * folder afterwards, while the Folder methods leave that to a later sync(). FileJournal keeps undo
 * steps for a series of changes and plays them back in reverse unless commit() comes first. Errors
 * are built from errno, so its value has to be taken before a cleanup call can overwrite it.
 */
#include "cw/core/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cw/core/file_trace.hpp"

namespace cw {
namespace fs = std::filesystem;

namespace {

// The steps a power cut can split are all traced from here.
using file_trace::Op;

// Tries again when a signal interrupts the open, and adds O_CLOEXEC so that programs started by
// this process do not inherit the descriptor. On failure errno is left as openat set it, for the
// caller to read.
int open_at(int dir, const char* name, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Named pipes, sockets and devices come out as Other. Link can appear only when the mode was read
// without following links.
EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// A name given to a Folder must stay in it.
bool is_component(std::string_view name) {
  return is_plain_file_name(name) && name.find('\\') == std::string_view::npos;
}

// A bare name such as "a.txt" has an empty parent_path(), and opening an empty path fails, so the
// working folder is given as "." instead.
fs::path folder_of(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// rename(2), except that when both names already are the same file (two
// hard links) the source name goes: rename(2) then does nothing and reports
// success, which would leave a kept copy or a temporary name behind.
bool rename_entry(int from_dir, const char* from, int to_dir, const char* to) {
  struct stat source {
  }, target{};
  // A target that does not exist yet makes the second fstatat fail, which leads to the plain
  // rename below. Device and inode are compared together, since inode numbers repeat across file
  // systems.
  if (::fstatat(from_dir, from, &source, AT_SYMLINK_NOFOLLOW) == 0 &&
      ::fstatat(to_dir, to, &target, AT_SYMLINK_NOFOLLOW) == 0 && source.st_dev == target.st_dev &&
      source.st_ino == target.st_ino)
    return ::unlinkat(from_dir, from, 0) == 0;
  return ::renameat(from_dir, from, to_dir, to) == 0;
}

// Recording comes before the write, so that nothing runs between a failed write_all() and the
// caller's look at errno.
bool write_traced(int fd, std::string_view bytes, const fs::path& traced) {
  if (file_trace::recording()) file_trace::record(Op::Write, traced, {}, bytes);
  return write_all(fd, bytes);
}

// Opens `name` in `dir` for reading when it is a regular file, without
// waiting on a named pipe.
FileResult<UniqueFd> open_regular_at(int dir, const char* name, const fs::path& shown, Links links) {
  // O_NONBLOCK lets the open of a named pipe return at once instead of waiting for a writer, and
  // O_NOCTTY keeps a terminal from becoming the controlling one. What was opened is checked
  // afterwards.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
  if (links == Links::NoFollow) flags |= O_NOFOLLOW;
  UniqueFd fd(open_at(dir, name, flags));
  if (!fd) {
    int err = errno;
    // ELOOP can also come from too many links among the folders on the way, so the entry itself is
    // looked at before the failure is reported as a refused link.
    if (err == ELOOP && links == Links::NoFollow) {
      struct stat st {};
      if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return std::unexpected(file_error("open", shown, FileErrc::symbolic_link));
    }
    return std::unexpected(sys_error("open", shown, err));
  }
  struct stat st {};
  // The kind is read from the open descriptor and not from the name, so the file judged here is
  // the one that will be read, even when the name is given to another file meanwhile.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(sys_error("open", shown));
  if (S_ISDIR(st.st_mode)) return std::unexpected(sys_error("open", shown, EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(file_error("open", shown, FileErrc::not_regular_file));
  // The flag was needed for the open alone; the descriptor handed out gets its blocking mode back.
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// Takes the descriptor over and closes it on return, whether the read succeeds or not.
FileResult<std::string> read_all(UniqueFd fd, const fs::path& shown) {
  std::string out;
  struct stat st {};
  // The size is a hint for the reservation and no limit: the loop below reads until read() gives
  // 0, so a file that grew, or one in /proc that reports size 0, is still read to its end.
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size) + 1);
  std::array<char, 65536> buf;
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys_error("read", shown));
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  return out;
}

// Used for folders: a file's own flush covers its bytes but not its name, so creations, renames
// and removals last through a power cut only once the folder is synced.
FileResult<void> sync_fd(int fd, const fs::path& shown) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a folder; their files are synced.
    if (errno == EINVAL || errno == ENOTSUP) break;
    return std::unexpected(sys_error("sync", shown));
  }
  if (file_trace::recording()) file_trace::record(Op::SyncFolder, shown);
  return {};
}

// A new temporary file in `dir`, for writing; its name in `name`.
FileResult<UniqueFd> create_temporary(int dir, const fs::path& dir_path, std::string& name) {
  // Up to ten names are tried, attempts 0 to 9, since the tenth failure is the first with attempt
  // > 8. An error other than EEXIST ends the loop at once.
  for (int attempt = 0;; ++attempt) {
    name = temporary_file_name();
    // O_EXCL makes the open fail when the name is taken in whatever way, even by a dangling link.
    // The umask narrows 0666, and the callers may set another mode afterwards.
    UniqueFd fd(open_at(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
    if (fd) {
      if (file_trace::recording()) file_trace::record(Op::Create, dir_path / name);
      return fd;
    }
    // A name already taken (planted, or a leftover) is never reused.
    if (errno != EEXIST || attempt > 8) return std::unexpected(sys_error("create", dir_path / name));
  }
}

// A rename puts a new inode under the name, so the permissions of the file being replaced would be
// lost unless they are carried over first. When the target is missing or not a regular file, the
// mode given at creation stays, unless a fallback is passed.
void copy_mode(int dir, const char* target, int fd, mode_t fallback_mode, bool have_fallback) {
  struct stat st {};
  if (::fstatat(dir, target, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    ::fchmod(fd, st.st_mode & 07777);
  else if (have_fallback)
    ::fchmod(fd, fallback_mode & 07777);
}

// Whether a replacement waits for its bytes to reach the disk before it
// takes the name (Durable), or only for them to be written (Cache).
enum class Flush { Durable, Cache };

// Flushes, closes and renames the temporary file over `target`; removes the
// temporary file on failure.
FileResult<void> finish_temporary(int dir, const fs::path& dir_path, UniqueFd fd, const std::string& tmp,
                                  const char* target, Flush flush = Flush::Durable) {
  fs::path tmp_path = dir_path / tmp;
  // The SysError argument is built before fail() runs, so the close and the unlink in here cannot
  // change the errno it reports.
  auto fail = [&](SysError e) -> FileResult<void> {
    fd.close();
    ::unlinkat(dir, tmp.c_str(), 0);
    return std::unexpected(std::move(e));
  };
  if (flush == Flush::Durable) {
    // Has to come before the rename: otherwise a power cut could leave the target's name on a file
    // whose bytes never reached the disk, with the old contents gone as well.
    if (::fdatasync(fd.get()) != 0) return fail(sys_error("flush", tmp_path));
    if (file_trace::recording()) file_trace::record(Op::Flush, tmp_path);
  }
  // close() can report a write error that was held back until then, as network file systems do, so
  // it is checked while the old file is still in place.
  if (int err = fd.close()) return fail(sys_error("write", tmp_path, err));
  // Both names are in one folder, so the target is exchanged in one step: whoever opens it gets
  // the old file or the new one, never a mixture.
  if (::renameat(dir, tmp.c_str(), dir, target) != 0) return fail(sys_error("rename", dir_path / target));
  if (file_trace::recording()) file_trace::record(Op::Rename, tmp_path, dir_path / target);
  return {};
}

// Writes the complete new file beside the target before touching the target's name, so a failure
// on the way leaves the old contents as they were. The folder is not synced here.
FileResult<void> write_atomic_at(int dir, const fs::path& dir_path, const char* target,
                                 std::string_view bytes, Flush flush = Flush::Durable) {
  std::string tmp;
  auto fd = create_temporary(dir, dir_path, tmp);
  if (!fd) return std::unexpected(std::move(fd.error()));
  // Done before a byte is written, so that the new contents of a file with mode 0600 do not lie
  // for a while under the wider creation mode.
  copy_mode(dir, target, fd->get(), 0, false);
  if (!write_traced(fd->get(), bytes, dir_path / tmp)) {
    // Built before the close and the unlink, either of which may change errno.
    SysError e = sys_error("write", dir_path / tmp);
    fd->close();
    ::unlinkat(dir, tmp.c_str(), 0);
    return std::unexpected(std::move(e));
  }
  return finish_temporary(dir, dir_path, std::move(*fd), tmp, target, flush);
}

// Gives true for an empty span as well; copy_stream() has left its loop at the end of the file
// before it could pass one.
bool all_zero(std::span<const unsigned char> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

// Copies `in` to `out` from their offsets until the end; holes for chunks of
// zeros. 0 or the errno; `read_failed` tells which side failed.
int copy_stream(int in, int out, CopyHooks* hooks, bool& read_failed, const fs::path& traced) {
  // 4 << 20 is 4194304 bytes. The chunk is also the unit for finding holes: a single byte that is
  // not zero makes the whole chunk be written.
  std::vector<unsigned char> buffer(std::size_t{4} << 20);
  // The length the copy must end up with. After 4194304 bytes of data and 1048576 zeros the last
  // real write ends at 4194304, and the ftruncate below extends the file to 5242880.
  std::uint64_t bytes = 0;
  bool hole_at_end = false;
  read_failed = false;
  for (;;) {
    // Asked before each chunk, so a stop takes effect after at most one more read and write.
    // ECANCELED then goes the way of any other error, and copy_open_file() removes the temporary
    // file.
    if (hooks && hooks->stop_requested()) return ECANCELED;
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      read_failed = true;
      return errno;
    }
    if (n == 0) break;
    std::span<const unsigned char> chunk(buffer.data(), static_cast<std::size_t>(n));
    if (all_zero(chunk)) {
      // Moving past the end writes nothing. A later write or the ftruncate turns the gap into a
      // hole, which reads as zeros and need not take up disk space.
      if (::lseek(out, n, SEEK_CUR) < 0) return errno;
      // The skipped zeros are recorded as bytes, so that the recorded writes add up to the full
      // contents of the file.
      if (file_trace::recording())
        file_trace::record(Op::Write, traced, {}, std::string(static_cast<std::size_t>(n), '\0'));
      hole_at_end = true;
    } else {
      if (!write_traced(out, {reinterpret_cast<const char*>(chunk.data()), chunk.size()}, traced))
        return errno;
      hole_at_end = false;
    }
    bytes += chunk.size();
    // Called for chunks of zeros too, so a count or checksum kept by the hook covers the whole
    // file, in file order.
    if (hooks) hooks->chunk_written(chunk);
  }
  // A hole at the end has no bytes to give the file its length.
  if (hole_at_end)
    while (::ftruncate(out, static_cast<off_t>(bytes)) != 0)
      if (errno != EINTR) return errno;
  return 0;
}

// Leaves out "." and ".." and sorts by the bytes of the names, so the result does not depend on
// the order the file system keeps. The caller's descriptor stays open.
FileResult<std::vector<FolderEntry>> list_fd(int fd, const fs::path& shown) {
  // fdopendir takes the descriptor; give it a copy of its own.
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return std::unexpected(sys_error("list", shown));
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    // fdopendir did not take the copy over, so it must be closed by hand, and errno has to be
    // saved from that close. After a success closedir() closes it.
    int err = errno;
    ::close(own);
    return std::unexpected(sys_error("list", shown, err));
  }
  ::rewinddir(dir);
  // The copy shares its read position with `fd`. The rewind just before this is what lets one
  // descriptor be listed more than once.
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error; errno tells the two apart only when it
    // was cleared before the call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      int err = errno;
      ::closedir(dir);
      if (err != 0) return std::unexpected(sys_error("list", shown, err));
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::None;
    switch (entry->d_type) {
      case DT_REG:
        kind = EntryKind::File;
        break;
      case DT_DIR:
        kind = EntryKind::Folder;
        break;
      case DT_LNK:
        kind = EntryKind::Link;
        break;
      // Some file systems do not fill in d_type, so the entry is looked up on its own. If that
      // fails, as when the entry has just gone, it is still listed, with kind None.
      case DT_UNKNOWN: {
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) kind = kind_of(st.st_mode);
        break;
      }
      default:
        kind = EntryKind::Other;
    }
    entries.push_back({std::string(name), kind});
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

FileResult<UniqueFd> open_folder_at(int dir, const char* name, const fs::path& shown, Links links,
                                    int access = O_RDONLY) {
  // O_DIRECTORY makes the open fail for anything but a folder. Passing O_PATH as `access` suits a
  // folder that is a mere step on the way: it needs no read permission there, but the descriptor
  // cannot be used for listing.
  int flags = access | O_DIRECTORY;
  if (links == Links::NoFollow) flags |= O_NOFOLLOW;
  UniqueFd fd(open_at(dir, name, flags));
  if (fd) return fd;
  int err = errno;
  // With O_DIRECTORY set, a link that is not followed can be reported as ENOTDIR as well as ELOOP,
  // and ENOTDIR may also mean a plain file. The fstatat tells which it was.
  if (links == Links::NoFollow && (err == ELOOP || err == ENOTDIR)) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      return std::unexpected(file_error("open", shown, FileErrc::symbolic_link));
  }
  return std::unexpected(sys_error("open", shown, err));
}

// The path up to its first package folder, none when no part names one.
std::optional<fs::path> first_package(const fs::path& path) {
  fs::path prefix;
  for (const fs::path& part : path) {
    // Appended before the test, so the result ends with the package folder itself. When one
    // package lies in another, the outer one is returned.
    prefix /= part;
    if (is_package_folder_name(part.native())) return prefix;
  }
  return std::nullopt;
}

bool names_a_package(const fs::path& path) {
  return first_package(path).has_value();
}

// Whether the folder open at `fd` really lies in a package, wherever the way
// to it led: its place as /proc tells it, else `shown` with its links resolved.
bool lies_in_package(int fd, const fs::path& shown) {
  std::array<char, 4096> place{};
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), place.data(), place.size());
  // readlink neither ends the text with a NUL nor reports that it was cut. A result that fills the
  // buffer may therefore be incomplete, and the resolved path is used instead.
  if (n > 0 && static_cast<std::size_t>(n) < place.size())
    return names_a_package(fs::path(std::string(place.data(), static_cast<std::size_t>(n))));
  std::error_code ec;
  const fs::path real = fs::canonical(shown, ec);
  return !ec && names_a_package(real);
}

// The folder at `path`, walked one folder at a time so that no link below a
// package is followed (see Folder::open()).
FileResult<UniqueFd> open_folder_path(const fs::path& path, Links links) {
  // Empty parts, such as a trailing slash leaves, and "." are dropped, so that `last` below marks
  // the last real name: "a/./b/" becomes a, b.
  std::vector<std::string> parts;
  for (const fs::path& part : path.relative_path())
    if (!part.empty() && part != ".") parts.push_back(part.native());
  // "/" and "." leave no name to walk and are opened directly, as is an empty path, which fails
  // there with the system's error.
  if (path.empty() || parts.empty()) return open_folder_at(AT_FDCWD, path.c_str(), path, links);
  const bool absolute = path.is_absolute();
  UniqueFd at(open_at(AT_FDCWD, absolute ? "/" : ".", O_PATH | O_DIRECTORY));
  if (!at) return std::unexpected(sys_error("open", path));
  // A relative path starts in the working folder, which may be in a package.
  bool inside = !absolute && lies_in_package(at.get(), ".");
  fs::path shown = path.root_path();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& name = parts[i];
    shown /= name;
    const bool last = i + 1 == parts.size();
    // `inside` is never set back to false. That holds because ".." is refused here, so the walk
    // cannot climb out of the package again.
    if (inside && name == "..") return std::unexpected(file_error("open", shown, FileErrc::outside_folder));
    bool link = false;
    if (!inside) {
      struct stat st {};
      // Noted before the open follows the link: a link with an ordinary name may lead into a
      // package, and once it is followed the name no longer shows that.
      link = ::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    }
    // Outside a package `links` decides about the last name alone and links on the way are
    // followed, as with O_NOFOLLOW in open(2). Inside a package no link is followed at any depth.
    const Links here = inside || (last && links == Links::NoFollow) ? Links::NoFollow : Links::Follow;
    // Steps on the way are opened with O_PATH; the last folder gets O_RDONLY, since it will be
    // listed, synced or locked through this descriptor.
    auto next = open_folder_at(at.get(), name.c_str(), shown, here, last ? O_RDONLY : O_PATH);
    if (!next) {
      // A refused link is named itself; any other failure names the whole path, as open(2) would.
      if (next.error().code == make_error_code(FileErrc::symbolic_link)) return next;
      return std::unexpected(sys_error("open", path, next.error().errno_value()));
    }
    // The assignment closes the folder before it, so the depth of the path does not add open
    // descriptors.
    at = std::move(*next);
    // Takes effect from the next name on: the package folder may itself be reached through a link,
    // but what lies below it may not.
    if (!inside) inside = is_package_folder_name(name) || (link && lies_in_package(at.get(), shown));
  }
  return at;
}

bool walk_fd(int fd, const fs::path& base, const fs::path& rel,
             const std::function<bool(const fs::path&, EntryKind)>& visit, std::optional<SysError>& failure) {
  auto entries = list_fd(fd, base / rel);
  if (!entries) {
    failure = std::move(entries.error());
    return false;
  }
  for (const auto& entry : *entries) {
    fs::path child = rel / entry.name;
    // A folder is visited before its contents. The answer counts for folders alone, where false
    // leaves the contents out and the walk goes on with the next entry.
    bool descend = visit(child, entry.kind);
    if (entry.kind != EntryKind::Folder || !descend) continue;
    // Opened from the parent's descriptor without following links, so a folder exchanged for a
    // link since the listing makes the walk fail instead of leading it out of the tree. Each level
    // keeps its descriptor open during the recursion.
    auto sub = open_folder_at(fd, entry.name.c_str(), base / child, Links::NoFollow);
    if (!sub) {
      failure = std::move(sub.error());
      return false;
    }
    if (!walk_fd(sub->get(), base, child, visit, failure)) return false;
  }
  return true;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check a move onto itself would close the descriptor and lose it.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// An error from the close is dropped here, so code that must know whether its writes arrived calls
// close() itself first, as finish_temporary() does.
UniqueFd::~UniqueFd() {
  close();
}

// Returns 0 or the errno value. With nothing open it does nothing and returns 0, so it may be
// called again.
int UniqueFd::close() {
  if (fd_ < 0) return 0;
  // Given up before the system call, so that the destructor cannot later close the same number
  // after it has been handed to another file.
  int fd = std::exchange(fd_, -1);
  // Linux frees the descriptor even when close reports EINTR: never retry.
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

// write() may take fewer bytes than it was offered, so the rest is offered again. When this
// returns false, errno tells why and part of the bytes may already be in the file.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that takes nothing and reports no error would repeat forever. EIO is set because
    // errno holds no value from this call.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Goes on after short reads, so a result below `size` means that the file ended: 100 bytes asked
// at offset 950 of a 1000-byte file give 50. An error gives -1 even when earlier reads brought
// bytes. pread leaves the descriptor's own offset alone.
ssize_t read_all_at(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// None stands for any failed lookup, not just a missing entry: a dangling link under Follow gives
// it too, as does a folder on the way that may not be searched.
EntryKind entry_kind(const fs::path& path, Links links) {
  struct stat st {};
  int rc = links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  return rc == 0 ? kind_of(st.st_mode) : EntryKind::None;
}

FileResult<UniqueFd> open_regular_file(const fs::path& path, Links links) {
  return open_regular_at(AT_FDCWD, path.c_str(), path, links);
}

FileResult<std::string> read_file(const fs::path& path, Links links) {
  auto fd = open_regular_file(path, links);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return read_all(std::move(*fd), path);
}

FileResult<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
  // A path such as "a/" ends in no file name, so there is nothing to replace.
  if (!path.has_filename()) return std::unexpected(sys_error("write", path, EISDIR));
  auto folder = Folder::open(folder_of(path), Links::Follow);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (auto ok = folder->write_file_atomic(path.filename().native(), bytes); !ok) return ok;
  // The rename is a change to the folder, so success is reported only after the folder is synced.
  // If the sync fails, an error is returned although the new file is already in place.
  return folder->sync();
}

FileResult<void> copy_file_atomic(const fs::path& source, const fs::path& dest, Links source_links,
                                  CopyHooks* hooks) {
  if (!dest.has_filename()) return std::unexpected(sys_error("write", dest, EISDIR));
  auto folder = Folder::open(folder_of(dest), Links::Follow);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // `source_links` concerns the source alone. A link at the destination is replaced by the new
  // file and not written through.
  if (auto ok = folder->copy_file_atomic(source, source_links, dest.filename().native(), hooks); !ok)
    return ok;
  return folder->sync();
}

FileResult<void> sync_folder(const fs::path& folder) {
  UniqueFd fd(open_at(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (!fd) return std::unexpected(sys_error("sync", folder));
  return sync_fd(fd.get(), folder);
}

FileResult<void> rename_no_replace(const fs::path& from, const fs::path& to) {
  // The kernel checks and renames in one step, so an entry that appears at `to` at the last moment
  // is not overwritten; the call fails with EEXIST instead.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    if (file_trace::recording()) file_trace::record(Op::Rename, from, to);
    return {};
  }
  // ENOSYS means that the kernel lacks the call, and EINVAL can mean that the file system does not
  // support the flag. Other errors are final answers about these two paths.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(sys_error("rename", to));
  // Without RENAME_NOREPLACE: claim the name with an empty folder of our own
  // (mkdir fails when anything is there), then replace that folder; a file
  // cannot replace a folder, so this serves folders only.
  if (::mkdir(to.c_str(), 0700) != 0) return std::unexpected(sys_error("rename", to));
  // rename(2) replaces a folder only while it is empty, so if something was put into the claimed
  // folder meanwhile, this fails, and the rmdir after it leaves that folder standing too.
  if (::rename(from.c_str(), to.c_str()) == 0) {
    if (file_trace::recording()) file_trace::record(Op::Rename, from, to);
    return {};
  }
  int err = errno;
  ::rmdir(to.c_str());
  return std::unexpected(sys_error("rename", to, err));
}

FileResult<std::vector<FolderEntry>> list_folder(const fs::path& folder, Links links) {
  auto fd = open_folder_at(AT_FDCWD, folder.c_str(), folder, links);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return list_fd(fd->get(), folder);
}

FileResult<void> walk_folder(const fs::path& folder,
                             const std::function<bool(const fs::path&, EntryKind)>& visit) {
  // A link given as the top folder is refused. The paths handed to `visit` are relative to
  // `folder`, and `folder` itself is not visited.
  auto fd = open_folder_at(AT_FDCWD, folder.c_str(), folder, Links::NoFollow);
  if (!fd) return std::unexpected(std::move(fd.error()));
  std::optional<SysError> failure;
  if (!walk_fd(fd->get(), folder, {}, visit, failure)) return std::unexpected(std::move(*failure));
  return {};
}

FileResult<void> remove_tree(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // Something already gone counts as removed, here and in the steps below, so a removal that was
    // cut short can simply be run again.
    if (errno == ENOENT) return {};
    return std::unexpected(sys_error("remove", path));
  }
  // lstat did not follow a link, so a link to a folder is taken here as well: the link goes and
  // the folder it points to stays.
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(sys_error("remove", path));
    if (file_trace::recording()) file_trace::record(Op::Remove, path);
    return {};
  }
  // Emptied through descriptors, one folder open at a time and back up
  // through "..", so neither the depth of the tree nor the length of the
  // paths in it matters.
  struct Level {
    std::string name;  // of the folder entered, in its parent
    // Device and inode of the parent, read before going down. They are compared on the way back up
    // to prove that ".." led to the same folder.
    dev_t parent_dev;
    ino_t parent_ino;
    std::vector<FolderEntry> rest;  // the parent's entries still to remove
    // Index in `rest` of the first entry not yet handled; the folder that was entered is the one
    // just before it.
    std::size_t next;
  };
  auto top = open_folder_at(AT_FDCWD, path.c_str(), path, Links::NoFollow);
  if (!top) return std::unexpected(std::move(top.error()));
  UniqueFd fd = std::move(*top);
  fs::path shown = path;
  auto listed = list_fd(fd.get(), shown);
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::vector<FolderEntry> entries = std::move(*listed);
  std::size_t next = 0;
  std::vector<Level> stack;
  // For a folder holding file a and folder d with file x in it: a is removed, d is entered with
  // next = 2 saved, x is removed, then the stack restores the parent, d is removed empty, and the
  // scan resumes at 2, the end.
  for (;;) {
    bool entered = false;
    while (next < entries.size()) {
      const FolderEntry& entry = entries[next++];
      const fs::path child = shown / entry.name;
      if (entry.kind == EntryKind::Folder) {
        struct stat here {};
        if (::fstat(fd.get(), &here) != 0) return std::unexpected(sys_error("remove", shown));
        auto sub = open_folder_at(fd.get(), entry.name.c_str(), child, Links::NoFollow);
        if (!sub) return std::unexpected(std::move(sub.error()));
        auto inner = list_fd(sub->get(), child);
        if (!inner) return std::unexpected(std::move(inner.error()));
        // `entry` refers into `entries`. Its name is copied first, as the members of a braced list
        // are evaluated in order, and it is not used once the vector has moved away.
        stack.push_back({entry.name, here.st_dev, here.st_ino, std::move(entries), next});
        entries = std::move(*inner);
        next = 0;
        fd = std::move(*sub);
        shown = child;
        entered = true;
        break;
      }
      if (::unlinkat(fd.get(), entry.name.c_str(), 0) != 0 && errno != ENOENT)
        return std::unexpected(sys_error("remove", child));
      if (file_trace::recording()) file_trace::record(Op::Remove, child);
    }
    if (entered) continue;
    if (stack.empty()) break;
    // Back to the parent, which must still be the folder we came from.
    Level level = std::move(stack.back());
    stack.pop_back();
    // ".." leads to wherever the folder lies now. Had it been moved during the removal, the loop
    // would go on deleting in some other folder, which the comparison below prevents by ending
    // with ESTALE.
    UniqueFd parent(open_at(fd.get(), "..", O_RDONLY | O_DIRECTORY));
    struct stat there {};
    if (!parent || ::fstat(parent.get(), &there) != 0) return std::unexpected(sys_error("remove", shown));
    if (there.st_dev != level.parent_dev || there.st_ino != level.parent_ino)
      return std::unexpected(sys_error("remove", shown, ESTALE));
    fd = std::move(parent);
    // The folder should be empty by now. If something was added after it was listed, this fails
    // and the new entry stays.
    if (::unlinkat(fd.get(), level.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      return std::unexpected(sys_error("remove", shown));
    if (file_trace::recording()) file_trace::record(Op::Remove, shown);
    shown = shown.parent_path();
    entries = std::move(level.rest);
    next = level.next;
  }
  // The top folder has no Level on the stack, so it is removed by its path once the loop is done.
  fd.close();
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(sys_error("remove", path));
  if (file_trace::recording()) file_trace::record(Op::Remove, path);
  return {};
}

bool is_package_folder_name(std::string_view name) {
  return name.ends_with(package_folder_suffix);
}

FileResult<Folder> Folder::open(const fs::path& path, Links links) {
  auto fd = open_folder_path(path, links);
  if (!fd) return std::unexpected(std::move(fd.error()));
  // `path` is kept for building messages and trace entries. Later calls work through the
  // descriptor, so they stay with this folder even if it is renamed.
  return Folder(std::move(*fd), path);
}

FileResult<Folder> Folder::subfolder(std::string_view name, bool create) const {
  fs::path shown = path_ / name;
  if (!is_component(name)) return std::unexpected(file_error("open", shown, FileErrc::invalid_name));
  std::string n(name);
  if (create) {
    // An entry that is already there is accepted at this point, whatever its kind; the open below
    // then refuses it if it is a file or a link.
    if (::mkdirat(fd_.get(), n.c_str(), 0777) == 0) {
      if (file_trace::recording()) file_trace::record(Op::MakeFolder, shown);
    } else if (errno != EEXIST) {
      return std::unexpected(sys_error("create", shown));
    }
  }
  auto fd = open_folder_at(fd_.get(), n.c_str(), shown, Links::NoFollow);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return Folder(std::move(*fd), std::move(shown));
}

// Waits until no one else holds a lock on the folder. The lock is advisory, holding off only those
// who call flock too, and it belongs to the open folder: it ends when the last descriptor for that
// open is closed.
void Folder::lock_exclusive() const {
  while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Several shared locks can be held at once, and each of them keeps lock_exclusive() waiting.
void Folder::lock_shared() const {
  while (::flock(fd_.get(), LOCK_SH) != 0 && errno == EINTR) {
  }
}

EntryKind Folder::entry_kind(std::string_view name) const {
  // A name that could lead out of the folder is reported as absent, without a lookup.
  if (!is_component(name)) return EntryKind::None;
  struct stat st {};
  std::string n(name);
  return ::fstatat(fd_.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? kind_of(st.st_mode)
                                                                        : EntryKind::None;
}

FileResult<UniqueFd> Folder::open_regular_file(std::string_view name) const {
  fs::path shown = path_ / name;
  if (!is_component(name)) return std::unexpected(file_error("open", shown, FileErrc::invalid_name));
  std::string n(name);
  return open_regular_at(fd_.get(), n.c_str(), shown, Links::NoFollow);
}

FileResult<std::string> Folder::read_file(std::string_view name) const {
  auto fd = open_regular_file(name);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return read_all(std::move(*fd), path_ / name);
}

// Does not sync the folder, so that one sync() after several writes can settle all their names
// together. Until then a power cut may bring the old file back.
FileResult<void> Folder::write_file_atomic(std::string_view name, std::string_view bytes) const {
  if (!is_component(name)) return std::unexpected(file_error("write", path_ / name, FileErrc::invalid_name));
  std::string n(name);
  return write_atomic_at(fd_.get(), path_, n.c_str(), bytes);
}

// The exchange is still one step for other processes, but without the flush a power cut may leave
// the name on an empty or partial file. That suits contents that can be made again.
FileResult<void> Folder::write_cache_file(std::string_view name, std::string_view bytes) const {
  if (!is_component(name)) return std::unexpected(file_error("write", path_ / name, FileErrc::invalid_name));
  std::string n(name);
  return write_atomic_at(fd_.get(), path_, n.c_str(), bytes, Flush::Cache);
}

FileResult<void> Folder::copy_file_atomic(const fs::path& source, Links source_links, std::string_view name,
                                          CopyHooks* hooks) const {
  fs::path dest = path_ / name;
  if (!is_component(name)) return std::unexpected(file_error("write", dest, FileErrc::invalid_name));
  // The qualified name picks the free function; without it the member open_regular_file() would be
  // found, which takes a name inside this folder.
  auto in = cw::open_regular_file(source, source_links);
  if (!in) return std::unexpected(std::move(in.error()));
  return copy_open_file(std::move(*in), source, name, hooks);
}

FileResult<void> Folder::copy_file_from(const Folder& from, std::string_view source_name,
                                        std::string_view name, CopyHooks* hooks) const {
  const fs::path source = from.path_ / source_name;
  if (!is_component(name)) return std::unexpected(file_error("write", path_ / name, FileErrc::invalid_name));
  // Opened through the other folder's descriptor, which refuses links and names that are not
  // plain, so the source cannot lie outside `from`.
  auto in = from.open_regular_file(source_name);
  if (!in) return std::unexpected(std::move(in.error()));
  return copy_open_file(std::move(*in), source, name, hooks);
}

FileResult<void> Folder::copy_open_file(UniqueFd in_fd, const fs::path& source, std::string_view name,
                                        CopyHooks* hooks) const {
  fs::path dest = path_ / name;
  struct stat st {};
  // The copy takes its permissions from the open source and not from the file it replaces. Masking
  // with 0777 leaves out the setuid, setgid and sticky bits.
  if (::fstat(in_fd.get(), &st) != 0) return std::unexpected(sys_error("read", source));

  std::string tmp;
  auto out = create_temporary(fd_.get(), path_, tmp);
  if (!out) return std::unexpected(std::move(out.error()));
  ::fchmod(out->get(), st.st_mode & 0777);
  bool read_failed = false;
  if (int err = copy_stream(in_fd.get(), out->get(), hooks, read_failed, path_ / tmp)) {
    out->close();
    ::unlinkat(fd_.get(), tmp.c_str(), 0);
    // `err` was returned as a value, so the cleanup above cannot change it. A copy stopped by its
    // hook arrives here as a "write" error on the destination with code ECANCELED.
    return std::unexpected(read_failed ? sys_error("read", source, err) : sys_error("write", dest, err));
  }
  std::string n(name);
  auto done = finish_temporary(fd_.get(), path_, std::move(*out), tmp, n.c_str());
  if (!done) {
    SysError e = std::move(done.error());
    // finish_temporary() names the temporary file in some of its errors, a path that no longer
    // exists and that the caller has never seen.
    e.path = dest;
    return std::unexpected(std::move(e));
  }
  return {};
}

// Each result stands at the index of its file. A failure does not stop the others, so some files
// may be replaced while others keep their old contents. If a name occurs twice, the later entry is
// renamed last and wins.
std::vector<FileResult<void>> Folder::write_files_atomic(std::span<const FileBytes> files) const {
  std::vector<FileResult<void>> results(files.size());
  // Few enough open files at a time for any descriptor limit.
  constexpr std::size_t batch = 64;
  // 130 files are handled as 0 to 63, 64 to 127 and 128 to 129.
  for (std::size_t start = 0; start < files.size(); start += batch) {
    std::size_t end = std::min(files.size(), start + batch);
    // A slot whose file failed in the first loop keeps no descriptor. The second loop passes over
    // it, so the error already in `results` is not overwritten.
    std::vector<std::pair<UniqueFd, std::string>> written(end - start);
    for (std::size_t i = start; i < end; ++i) {
      const auto& file = files[i];
      if (!is_component(file.name)) {
        results[i] = std::unexpected(file_error("write", path_ / file.name, FileErrc::invalid_name));
        continue;
      }
      std::string target(file.name);
      auto& [fd, tmp] = written[i - start];
      auto made = create_temporary(fd_.get(), path_, tmp);
      if (!made) {
        results[i] = std::unexpected(std::move(made.error()));
        continue;
      }
      fd = std::move(*made);
      copy_mode(fd_.get(), target.c_str(), fd.get(), 0, false);
      if (!write_traced(fd.get(), file.bytes, path_ / tmp)) {
        results[i] = std::unexpected(sys_error("write", path_ / tmp));
        fd.close();
        ::unlinkat(fd_.get(), tmp.c_str(), 0);
        continue;
      }
      // Start the write-back now; the flushes below then mostly wait for it.
      ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    for (std::size_t i = start; i < end; ++i) {
      auto& [fd, tmp] = written[i - start];
      if (!fd) continue;
      std::string target(files[i].name);
      results[i] = finish_temporary(fd_.get(), path_, std::move(fd), tmp, target.c_str());
    }
  }
  return results;
}

FileResult<void> Folder::link(std::string_view from, std::string_view to) const {
  if (!is_component(from) || !is_component(to))
    return std::unexpected(file_error("link", path_ / to, FileErrc::invalid_name));
  std::string f(from), t(to);
  // Unlike a rename, linkat does not replace an existing `to` but fails with EEXIST. With flags 0
  // a symbolic link at `from` is linked itself and not followed.
  if (::linkat(fd_.get(), f.c_str(), fd_.get(), t.c_str(), 0) != 0)
    return std::unexpected(sys_error("link", path_ / to));
  if (file_trace::recording()) file_trace::record(Op::Link, path_ / from, path_ / to);
  return {};
}

FileResult<void> Folder::rename(std::string_view from, std::string_view to) const {
  if (!is_component(from) || !is_component(to))
    return std::unexpected(file_error("rename", path_ / to, FileErrc::invalid_name));
  std::string f(from), t(to);
  // Replaces an existing file at `to`, unlike rename_no_replace().
  if (!rename_entry(fd_.get(), f.c_str(), fd_.get(), t.c_str()))
    return std::unexpected(sys_error("rename", path_ / to));
  if (file_trace::recording()) file_trace::record(Op::Rename, path_ / from, path_ / to);
  return {};
}

FileResult<void> Folder::remove(std::string_view name) const {
  if (!is_component(name)) return std::unexpected(file_error("remove", path_ / name, FileErrc::invalid_name));
  std::string n(name);
  // Without AT_REMOVEDIR this refuses folders, which are left to remove_tree().
  if (::unlinkat(fd_.get(), n.c_str(), 0) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(sys_error("remove", path_ / name));
  }
  if (file_trace::recording()) file_trace::record(Op::Remove, path_ / name);
  return {};
}

FileResult<std::vector<FolderEntry>> Folder::list() const {
  return list_fd(fd_.get(), path_);
}

FileResult<void> Folder::sync() const {
  return sync_fd(fd_.get(), path_);
}

// 8 random bytes become 16 hex digits, so a name has 4 + 16 + 4 = 24 characters, the shape
// is_temporary_file_name() looks for; the two must change together. Whether the name is free is
// not checked here but by the O_EXCL open.
std::string temporary_file_name() {
  std::array<unsigned char, 8> random{};
  std::size_t got = 0;
  while (got < random.size()) {
    ssize_t n = ::getrandom(random.data() + got, random.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  std::string name = ".cw-";
  static constexpr char hex[] = "0123456789abcdef";
  for (unsigned char b : random) {
    // High half first: the byte 0xa7 gives "a7".
    name += hex[b >> 4];
    name += hex[b & 15];
  }
  return name + ".tmp";
}

bool is_temporary_file_name(std::string_view name) {
  if (name.size() != 4 + 16 + 4 || !name.starts_with(".cw-") || !name.ends_with(".tmp")) return false;
  // Accepts lowercase digits alone, as temporary_file_name() writes no others.
  return std::all_of(name.begin() + 4, name.end() - 4,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

// ".cw-<hex>.tmp" alone (any kind) or followed by ".<ext>" (files only).
bool is_temporary_kind(std::string_view name, EntryKind kind) {
  constexpr std::size_t plain = 4 + 16 + 4;
  if (name.size() < plain) return false;
  if (!is_temporary_file_name(name.substr(0, plain))) return false;
  if (name.size() == plain) return kind == EntryKind::File || kind == EntryKind::Folder;
  // With an extension, as in a 24-character name followed by ".png", name[24] must be the dot and
  // at least one character must follow it.
  return kind == EntryKind::File && name[plain] == '.' && name.size() > plain + 1 &&
         name.find('/') == std::string_view::npos;
}

// Everything live processes hold open that this user may see: descriptors and working folders.
std::vector<std::string> paths_held_open() {
  std::vector<std::string> held;
  auto add = [&](const std::string& link) {
    std::array<char, 4096> target{};
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    // Links for pipes and sockets read like "pipe:[123]", which is no path, so targets that do not
    // start with a slash are left out.
    if (n > 0 && target[0] == '/') held.emplace_back(target.data(), static_cast<std::size_t>(n));
  };
  std::error_code ec;
  for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
    const std::string pid = proc->path().filename().string();
    // In /proc the entries whose names are all digits are the processes.
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    add(proc->path() / "cwd");
    // A process may end while it is being read, and other users' descriptors may be closed to us.
    // With its own error code such a process is passed over and the outer loop goes on.
    std::error_code fd_ec;
    for (fs::directory_iterator fds(proc->path() / "fd", fd_ec), fd_end; !fd_ec && fds != fd_end;
         fds.increment(fd_ec))
      add(fds->path());
  }
  return held;
}

// The newest change time at or under `path` (links not followed); none when it cannot be read whole.
std::optional<std::int64_t> newest_change_s(const fs::path& path, EntryKind kind) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  // This is the modification time, in whole seconds.
  std::int64_t newest = st.st_mtim.tv_sec;
  if (kind != EntryKind::Folder) return newest;
  bool whole = true;
  auto walked = walk_folder(path, [&](const fs::path& rel, EntryKind) {
    struct stat inner {};
    if (::lstat((path / rel).c_str(), &inner) != 0) {
      // Returning false merely keeps the walk out of this entry, so the flag is what carries the
      // failure to the end.
      whole = false;
      return false;
    }
    newest = std::max<std::int64_t>(newest, inner.st_mtim.tv_sec);
    return true;
  });
  if (!walked || !whole) return std::nullopt;
  return newest;
}

}  // namespace

// Returns how many were removed; a folder that cannot be listed gives 0. An entry goes only if its
// name has the temporary form, its newest change is old enough and no process seen here holds it
// open.
std::size_t remove_stale_temporaries(const fs::path& folder, std::chrono::seconds min_age) {
  auto entries = list_folder(folder, Links::NoFollow);
  if (!entries) return 0;
  std::vector<const FolderEntry*> candidates;
  for (const auto& e : *entries)
    if (is_temporary_kind(e.name, e.kind)) candidates.push_back(&e);
  // Reading the descriptors of all processes is by far the larger work, so it is skipped when
  // nothing could be removed.
  if (candidates.empty()) return 0;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::vector<std::string> held = paths_held_open();
  std::size_t removed = 0;
  for (const FolderEntry* e : candidates) {
    std::error_code ec;
    // /proc gives absolute paths, so the candidate must be absolute too for the comparison below
    // to match.
    const fs::path path = fs::absolute(folder, ec) / e->name;
    if (ec) continue;
    const auto changed = newest_change_s(path, e->kind);
    // With a `min_age` of 3600 an entry changed 600 seconds ago stays. One whose age cannot be
    // read stays too, as does one dated in the future, whose age is negative.
    if (!changed || now - *changed < min_age.count()) continue;
    const std::string& text = path.native();
    const bool in_use = std::any_of(held.begin(), held.end(), [&](const std::string& h) {
      // Matches the entry itself or something below it. The test for the slash keeps "/t/x.tmp2"
      // from counting as inside "/t/x.tmp".
      return h == text || (h.size() > text.size() && h.starts_with(text) && h[text.size()] == '/');
    });
    if (in_use) continue;
    if (remove_tree(path)) ++removed;
  }
  return removed;
}

fs::path path_name(const fs::path& path) {
  // Goes backwards past the empty part that a trailing slash leaves: "a/b/" gives "b", while "/"
  // and an empty path give an empty result.
  for (auto it = path.end(); it != path.begin();) {
    --it;
    if (!it->empty() && *it != path.root_directory()) return *it;
  }
  return {};
}

bool is_plain_file_name(std::string_view name) {
  // The set holds a NUL, so its length is given outright; otherwise the view would end before it.
  // A NUL inside a name would cut it short once it is passed on as a C string.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// A journal destroyed without commit() undoes its steps, so an early return or an exception is
// enough to roll back. Errors cannot be returned from here; a caller who needs them calls
// rollback() directly.
FileJournal::~FileJournal() {
  if (!steps_.empty()) (void)rollback();
}

// On rollback whatever lies at `path` is removed, a folder with everything in it, including
// entries that were never recorded.
void FileJournal::created(fs::path path) {
  steps_.push_back({Step::Kind::Created, std::move(path), {}});
}

void FileJournal::moved(fs::path from, fs::path to) {
  // Stored from the view of the undo: `path` is where the entry is now and `other` is where
  // rollback() puts it back.
  steps_.push_back({Step::Kind::Moved, std::move(to), std::move(from)});
}

// Has to be called before the file is replaced, while the old contents still have their name.
FileResult<void> FileJournal::replacing(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(sys_error("keep", path));
    // An empty `other` records that nothing was there before, so rollback() removes the new entry
    // instead of restoring one.
    steps_.push_back({Step::Kind::Replaced, path, {}});
    return {};
  }
  fs::path kept = folder_of(path) / temporary_file_name();
  // The second name keeps the old inode without copying it. This relies on the replacement
  // arriving by rename; writing into the file in place would change the kept contents as well.
  if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), 0) == 0) {
    if (file_trace::recording()) file_trace::record(Op::Link, path, kept);
  } else {
    // No hard links here (FAT, some network shares): keep a copy.
    if (auto ok = copy_file_atomic(path, kept, Links::NoFollow); !ok) return ok;
  }
  steps_.push_back({Step::Kind::Replaced, path, std::move(kept)});
  return {};
}

FileResult<void> FileJournal::rollback() {
  std::optional<SysError> first;
  auto note = [&](FileResult<void> r) {
    // Only the first error is kept, and the remaining steps are still undone.
    if (!r && !first) first = std::move(r.error());
  };
  std::vector<fs::path> folders;
  // Newest first, since a later step may rest on an earlier one, such as a file moved into a
  // folder that was created before it.
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    switch (it->kind) {
      case Step::Kind::Created:
        note(remove_tree(it->path));
        break;
      case Step::Kind::Moved:
        note(rename_no_replace(it->path, it->other));
        break;
      case Step::Kind::Replaced:
        // If the replacement never took place, both names are still the same file, and
        // rename_entry() then just drops the kept name.
        if (it->other.empty()) {
          note(remove_tree(it->path));
        } else if (!rename_entry(AT_FDCWD, it->other.c_str(), AT_FDCWD, it->path.c_str())) {
          note(std::unexpected(sys_error("restore", it->path)));
        } else if (file_trace::recording()) {
          file_trace::record(Op::Rename, it->other, it->path);
        }
        break;
    }
    folders.push_back(folder_of(it->path));
    if (it->kind == Step::Kind::Moved) folders.push_back(folder_of(it->other));
  }
  // Cleared even after errors, so the destructor does not undo the same steps a second time.
  steps_.clear();
  // unique() drops only equal neighbours, so the sort is needed for each folder to be synced once.
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  // Folders that the rollback itself removed are passed over, as syncing them would report an
  // error for a successful undo.
  for (const auto& folder : folders)
    if (entry_kind(folder, Links::Follow) == EntryKind::Folder) note(sync_folder(folder));
  if (first) return std::unexpected(std::move(*first));
  return {};
}

// Deletes the kept old files and forgets the steps, after which the destructor has nothing left to
// undo.
void FileJournal::commit() {
  for (const auto& step : steps_)
    if (step.kind == Step::Kind::Replaced && !step.other.empty()) ::unlink(step.other.c_str());
  steps_.clear();
}

namespace file_trace {

namespace {
// The static inside the function is made on first use, so it does not depend on the order in which
// source files initialize their globals.
Recorder& current() {
  static Recorder recorder;
  return recorder;
}
}  // namespace

void set_recorder(Recorder recorder) {
  current() = std::move(recorder);
}

// Callers ask this first, so the paths and byte strings for record() are not built when no
// recorder is set. An empty Recorder passed to set_recorder() turns recording off.
bool recording() {
  return static_cast<bool>(current());
}

void record(Op op, const fs::path& path, const fs::path& to, std::string_view bytes) {
  if (auto& r = current()) r(Event{op, path, to, bytes});
}

}  // namespace file_trace

}  // namespace cw
