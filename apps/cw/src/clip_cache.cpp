#include "clip_cache.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <memory>
#include <system_error>

#include "cw/core/sha256.hpp"
#include "cw/platform/folders.hpp"

namespace cw::tool {

namespace fs = std::filesystem;

namespace {

// The index of an entry: a first line naming the form, then one line per
// file, "<sha256> <length> <name>".
constexpr std::string_view index_name = "index";
constexpr std::string_view index_head = "cw-template-clip 1";
// More than any clip the tool makes; an entry that claims more is not read.
constexpr std::size_t entry_limit = std::size_t{64} << 20;

bool is_clip_file_name(std::string_view name) {
  return is_plain_file_name(name) && name != index_name && !is_temporary_file_name(name) &&
         name.find_first_of(" \n\r") == std::string_view::npos;
}

std::string index_text(std::span<const CachedFile> files) {
  std::string out(index_head);
  out += '\n';
  for (const auto& f : files)
    out += sha256_hex(f.bytes) + " " + std::to_string(f.bytes.size()) + " " + f.name + "\n";
  return out;
}

struct IndexLine {
  std::string_view digest;
  std::size_t length = 0;
  std::string_view name;
};

// The index's lines; none when it is not one.
std::optional<std::vector<IndexLine>> parse_index(std::string_view text) {
  auto next_line = [&]() -> std::optional<std::string_view> {
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl + 1);
    return line;
  };
  if (next_line() != index_head) return std::nullopt;
  std::vector<IndexLine> out;
  std::size_t total = 0;
  while (!text.empty()) {
    auto line = next_line();
    if (!line) return std::nullopt;
    auto s1 = line->find(' ');
    auto s2 = s1 == std::string_view::npos ? s1 : line->find(' ', s1 + 1);
    if (s2 == std::string_view::npos) return std::nullopt;
    IndexLine l{line->substr(0, s1), 0, line->substr(s2 + 1)};
    std::string_view length = line->substr(s1 + 1, s2 - s1 - 1);
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), l.length);
    if (ec != std::errc{} || end != length.data() + length.size() || l.length == 0 || l.digest.size() != 64 ||
        !is_clip_file_name(l.name))
      return std::nullopt;
    total += l.length;
    if (total > entry_limit) return std::nullopt;
    out.push_back(l);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<fs::path> template_clips_folder() {
  if (auto cache = platform::cache_home()) return *cache / "Clipwright" / "template-clips";
  return std::nullopt;
}

std::string cache_key(std::string_view maker, std::span<const std::string> parts) {
  std::string text(maker);
  text += '\0';
  for (const auto& part : parts) {
    text += part;
    text += '\0';
  }
  return sha256_hex(text);
}

std::string clip_key(const Command& encode, std::string_view maker) {
  std::vector<std::string> parts{encode.program.string()};
  struct stat st {};
  if (::stat(encode.program.c_str(), &st) == 0)
    parts.push_back(std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino));
  parts.insert(parts.end(), encode.args.begin(), encode.args.end());
  return cache_key(maker, parts);
}

std::optional<std::string> read_bounded(int fd, std::size_t limit) {
  std::string out;
  std::array<char, 1 << 16> chunk{};
  while (true) {
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

ClipCache ClipCache::open(const std::optional<fs::path>& folder) {
  if (!folder || !folder->is_absolute()) return ClipCache(std::nullopt);
  std::error_code ec;
  fs::create_directories(*folder, ec);
  auto opened = Folder::open(*folder, Links::NoFollow);
  if (!opened) return ClipCache(std::nullopt);
  return ClipCache(std::move(*opened));
}

std::optional<std::vector<CachedFile>> ClipCache::find(std::string_view key) const {
  if (!folder_) return std::nullopt;
  auto entry = folder_->subfolder(key);
  if (!entry) return std::nullopt;
  auto read = [&](std::string_view name, std::size_t limit) -> std::optional<std::string> {
    auto fd = entry->open_regular_file(name);
    if (!fd) return std::nullopt;
    return read_bounded(fd->get(), limit);
  };
  auto index_bytes = read(index_name, 1 << 16);
  if (!index_bytes) return std::nullopt;
  auto index = parse_index(*index_bytes);
  if (!index) return std::nullopt;
  std::vector<CachedFile> out;
  for (const auto& line : *index) {
    auto bytes = read(line.name, line.length);
    if (!bytes || bytes->size() != line.length || sha256_hex(*bytes) != line.digest) return std::nullopt;
    out.push_back({std::string(line.name), std::move(*bytes)});
  }
  return out;
}

bool ClipCache::store(std::string_view key, std::span<const CachedFile> files) const {
  if (!folder_ || files.empty()) return false;
  for (const auto& f : files)
    if (!is_clip_file_name(f.name) || f.bytes.empty()) return false;
  const std::string made = temporary_file_name();
  auto entry = folder_->subfolder(made, true);
  if (!entry) return false;
  const fs::path made_path = folder_->path() / made;
  auto drop = [&] {
    (void)remove_tree(made_path);
    return false;
  };
  // The index goes last: an entry renamed into place is always whole.
  std::vector<Folder::FileBytes> writes;
  for (const auto& f : files) writes.push_back({f.name, f.bytes});
  const std::string index = index_text(files);
  writes.push_back({index_name, index});
  for (const auto& written : entry->write_files_atomic(writes))
    if (!written) return drop();
  if (!entry->sync()) return drop();
  const fs::path target = folder_->path() / std::string(key);
  auto renamed = rename_no_replace(made_path, target);
  if (!renamed && renamed.error().code == std::errc::file_exists) {
    // Another tool's whole entry stays; a bad one (or anything else at the
    // name, a link included, never followed) is replaced.
    if (find(key)) {
      drop();
      return true;
    }
    if (!remove_tree(target)) return drop();
    renamed = rename_no_replace(made_path, target);
  }
  if (!renamed) return drop();
  (void)folder_->sync();
  return true;
}

}  // namespace cw::tool
