#include "cw/platform/folder_listing.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cw/core/sys_error.hpp"
#include "cw/core/unicode.hpp"

namespace cw::platform {

namespace fs = std::filesystem;

namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Shell-style matching of `name` against `pattern` ("*" any run, "?" one
// byte), ignoring the case of ASCII letters.
bool glob_matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::optional<std::size_t> star_p, star_n;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || ascii_lower(pattern[p]) == ascii_lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_n = n;
    } else if (star_p) {
      p = *star_p + 1;
      n = ++*star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The order of two names already folded to lower case: digit runs by value.
int natural_compare_folded(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && is_digit(a[ei])) ++ei;
      while (ej < b.size() && is_digit(b[ej])) ++ej;
      std::size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      if (const int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0) return c;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

bool filter_takes(const FileFilter& filter, std::string_view name) {
  return filter.patterns.empty() || std::ranges::any_of(filter.patterns, [&](const std::string& pattern) {
           return glob_matches(pattern, name);
         });
}

bool filters_take(std::span<const FileFilter> filters, std::string_view name) {
  return filters.empty() ||
         std::ranges::any_of(filters, [&](const FileFilter& f) { return filter_takes(f, name); });
}

bool natural_less(std::string_view a, std::string_view b) {
  const int c = natural_compare_folded(unicode::to_lower(a), unicode::to_lower(b));
  return c != 0 ? c < 0 : a < b;
}

Result<FolderListing> list_folder(const fs::path& folder, const ListingOptions& options,
                                  std::stop_token stop) {
  // O_DIRECTORY: a named pipe given as a folder is refused, never waited on.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(Error::system(sys_error("open", folder)));
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(Error::system(sys_error("open", folder, err)));
  }
  struct Kept {
    ListedEntry entry;
    std::string key;
  };
  std::vector<Kept> kept;
  FolderListing out;
  out.folder = folder;
  for (;;) {
    if (stop.stop_requested()) return std::unexpected(Error::cancelled());
    errno = 0;
    const dirent* d = ::readdir(dir.get());
    if (d == nullptr) {
      if (errno != 0) return std::unexpected(Error::system(sys_error("read", folder)));
      break;
    }
    const std::string_view name = d->d_name;
    if (name.empty() || name.front() == '.') continue;
    struct stat st {};
    // Looks through links without opening anything.
    if (::fstatat(::dirfd(dir.get()), d->d_name, &st, 0) != 0) continue;
    const bool is_folder = S_ISDIR(st.st_mode);
    if (!is_folder && !S_ISREG(st.st_mode)) continue;
    if (!is_folder && (!options.files || !filters_take(options.filters, name))) continue;
    if (kept.size() >= options.max_entries) {
      out.cut_short = true;
      break;
    }
    kept.push_back(
        {ListedEntry{std::string(name), is_folder, is_folder ? 0 : static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec)},
         unicode::to_lower(name)});
  }
  std::ranges::sort(kept, [](const Kept& a, const Kept& b) {
    if (a.entry.folder != b.entry.folder) return a.entry.folder;
    const int c = natural_compare_folded(a.key, b.key);
    return c != 0 ? c < 0 : a.entry.name < b.entry.name;
  });
  out.entries.reserve(kept.size());
  for (auto& k : kept) out.entries.push_back(std::move(k.entry));
  return out;
}

std::optional<fs::path> typed_path(std::string_view text, const fs::path& folder,
                                   const std::optional<fs::path>& home) {
  const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && white(text.front())) text.remove_prefix(1);
  while (!text.empty() && white(text.back())) text.remove_suffix(1);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  if (text.empty()) return std::nullopt;
  fs::path p;
  if (text.starts_with("file:")) {
    auto local = path_of_file_uri(text);
    if (!local) return std::nullopt;
    p = std::move(*local);
  } else if (text == "~" || text.starts_with("~/")) {
    if (!home) return std::nullopt;
    p = *home / std::string(text.size() > 2 ? text.substr(2) : std::string_view());
  } else {
    p = fs::path(std::string(text));
  }
  if (p.is_relative()) p = folder / p;
  p = p.lexically_normal();
  // "/a/b/" names the folder "/a/b".
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

PlaceKind look_at(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? PlaceKind::Missing : PlaceKind::Other;
  if (S_ISDIR(st.st_mode)) return PlaceKind::Folder;
  if (S_ISREG(st.st_mode)) return PlaceKind::File;
  return PlaceKind::Other;
}

}  // namespace cw::platform
