/*
 * Moves a file, link or folder into a Trash on its own file system and writes a .trashinfo record
 * of where it came from and when. move_to_trash makes the path absolute, has trash_for choose the
 * home Trash or one at the top of the entry's mount, then tries numbered names. For each name the
 * record is created first, which claims the name, and the entry is renamed after it; a failed
 * rename removes the record again.
 */
#include "cw/platform/trash.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>

#include "cw/core/files.hpp"
#include "cw/platform/folders.hpp"

namespace cw::platform {
namespace {

namespace fs = std::filesystem;

// The default err reads errno as the call is made, so nothing that may change errno can come
// between the failing call and this one.
Error failed(const std::string& what, const fs::path& path, int err = errno) {
  return Error::system(sys_error("cannot move to the Trash: " + what, path, err));
}

Error refused(const fs::path& path, const std::string& why) {
  return Error::unavailable("cannot move " + path.string() + " to the Trash: " + why);
}

// A folder of ours, made 0700 when missing; never a link.
bool own_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

struct TrashDir {
  fs::path top;          // where the trashed entry's Path is relative to; empty for absolute paths
  fs::path files, info;  // the Trash's two folders
};

std::optional<TrashDir> usable_trash(const fs::path& base, fs::path top) {
  // The base must come first: mkdir makes one level only, so the two inner folders need it to
  // exist.
  if (!own_folder(base) || !own_folder(base / "files") || !own_folder(base / "info")) return std::nullopt;
  return TrashDir{std::move(top), base / "files", base / "info"};
}

// The top folder of the file system that holds `dir` (a folder that exists).
fs::path mount_top(fs::path dir, dev_t dev) {
  // Climbs while the parent is on the same device. If /mnt/usb is a mount, /mnt/usb/a/b climbs to
  // /mnt/usb and stops, because /mnt has another device number. The root ends the loop, having no
  // relative part.
  while (dir.has_relative_path()) {
    fs::path up = dir.parent_path();
    struct stat st {};
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
    dir = std::move(up);
  }
  return dir;
}

Result<TrashDir> trash_for(const fs::path& entry, dev_t dev) {
  auto data = data_home();
  if (data) {
    std::error_code ec;
    fs::create_directories(*data, ec);
    struct stat st {};
    // A rename works only within one file system, so the home Trash takes only entries with its
    // device number. When the device matches but the folder is unusable, the move is refused
    // without trying a Trash at the mount's top.
    if (::stat(data->c_str(), &st) == 0 && st.st_dev == dev) {
      const fs::path home = *data / "Trash";
      if (auto t = usable_trash(home, {})) return *t;
      return std::unexpected(refused(entry, "the Trash folder " + home.string() + " cannot be used"));
    }
  }
  const fs::path top = mount_top(entry.parent_path(), dev);
  const std::string uid = std::to_string(::getuid());
  // A shared ".Trash" counts only when it is a real, sticky folder.
  struct stat st {};
  const fs::path shared = top / ".Trash";
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0)
    if (auto t = usable_trash(shared / uid, top)) return *t;
  if (auto t = usable_trash(top / (".Trash-" + uid), top)) return *t;
  return std::unexpected(refused(entry, "its file system " + top.string() + " has no Trash we can use"));
}

std::string local_deletion_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// "name", "name 2", … with the number before a file's extension.
std::string numbered(const fs::path& name, bool is_folder, int n) {
  if (n == 1) return name.string();
  const std::string number = " " + std::to_string(n);
  // With n = 2, "a.txt" gives "a 2.txt" and "a.tar.gz" gives "a.tar 2.gz". A folder "v1.2" gives
  // "v1.2 2", and ".profile", which has no extension, gives ".profile 2".
  if (is_folder || !name.has_stem() || !name.has_extension()) return name.string() + number;
  return name.stem().string() + number + name.extension().string();
}

}  // namespace

std::string percent_encode_path(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  // Works on bytes, unsigned so that the shift below stays within hex: a space (0x20) becomes
  // "%20", and a two-byte UTF-8 letter becomes two escapes.
  for (unsigned char c : path) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

Result<fs::path> move_to_trash(const fs::path& path) {
  if (path.empty()) return std::unexpected(refused(path, "no path given"));
  std::error_code ec;
  fs::path entry = fs::absolute(path, ec).lexically_normal();
  if (ec) return std::unexpected(failed("make absolute", path, ec.value()));
  // "folder/" names the folder itself.
  if (!entry.has_filename() && entry.has_relative_path()) entry = entry.parent_path();
  if (!entry.has_relative_path()) return std::unexpected(refused(entry, "it is the root folder"));
  struct stat st {};
  // lstat looks at a link itself, so the link is trashed and its target stays.
  if (::lstat(entry.c_str(), &st) != 0) return std::unexpected(failed("inspect", entry));
  auto trash = trash_for(entry, st.st_dev);
  if (!trash) return std::unexpected(trash.error());
  // The home Trash records an absolute path, one on a mount a path relative to its top:
  // /mnt/usb/a/b is kept as "a/b".
  const std::string original =
      trash->top.empty() ? entry.string() : entry.lexically_relative(trash->top).string();
  const std::string info_text = "[Trash Info]\nPath=" + percent_encode_path(original) +
                                "\nDeletionDate=" + local_deletion_date() + "\n";
  const bool is_folder = S_ISDIR(st.st_mode);
  for (int n = 1; n < 10000; ++n) {
    const std::string name = numbered(entry.filename(), is_folder, n);
    const fs::path info = trash->info / (name + ".trashinfo");
    const fs::path target = trash->files / name;
    UniqueFd fd(::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return std::unexpected(failed("write", info));
    }
    if (!write_all(fd.get(), info_text) || ::fsync(fd.get()) != 0 || fd.close() != 0) {
      // Saved before unlink, which may overwrite errno.
      const int err = errno;
      ::unlink(info.c_str());
      return std::unexpected(failed("write", info, err));
    }
    auto moved = rename_no_replace(entry, target);
    if (moved) return target;
    const int err = moved.error().errno_value();
    ::unlink(info.c_str());
    // The name is free in info but taken in files, so the next number is tried.
    if (err == EEXIST || err == ENOTEMPTY) continue;
    // Can happen although the device numbers match, as between two bind mounts of one file system.
    if (err == EXDEV) return std::unexpected(refused(entry, "the Trash is on another file system"));
    return std::unexpected(Error::system(moved.error()));
  }
  return std::unexpected(refused(entry, "no free name in the Trash"));
}

}  // namespace cw::platform
