/*
 * Reads single files out of a packed archive without unpacking the whole of it. Opening parses the
 * JSON header once into a map from member path to byte range; extraction later reopens the
 * archive, copies one range into the cache folder and remembers the resulting path, while listing
 * answers from the map alone. The lock covers only the remembered paths, so it is not held during
 * file reads or writes.
 */
#include "cw/session/asset_archive.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "assets/asset_names.hpp"
#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/platform/folders.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t prefix_bytes = 16;
// Kept relative on purpose: joining an absolute path with "/" would discard the root or home
// folder before it.
constexpr std::string_view bundle_archive = "Applications/Screen Studio.app/Contents/Resources/app.asar";

// The bytes 10 01 00 00 (hex) give 0x110, 272, whatever the host's byte order.
std::uint32_t read_u32_le(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Reads exactly `size` bytes at `offset`; false on a short read or an error.
bool read_at(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  return read_all_at(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

// "+123" or "123" that fits 64 bits; 0 for anything else.
std::uint64_t offset_of(const json::Value* value) {
  if (!value || !value->is_string()) return 0;
  std::string_view text = value->as_string();
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the product cannot wrap: at 1844674407370955161 a next digit 5
    // still fits, a 6 gives 0.
    if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    result = result * 10 + digit;
  }
  return result;
}

// Fills `members` from a folder node of the header. Members that do not lie
// within the file are left out: they could never be read.
void collect_members(const json::Value& node, const std::string& prefix, std::uint64_t base,
                     std::uint64_t file_size, std::map<std::string, ArchiveMember>& members) {
  // The caller must ensure base <= file_size, or the unsigned subtractions below wrap.
  const json::Value* files = node.get("files");
  if (!files || !files->is_object()) return;
  for (const auto& [name, entry] : files->as_object()) {
    std::string path = prefix.empty() ? name : prefix + "/" + name;
    if (entry.is_object() && entry.get("files")) {
      collect_members(entry, path, base, file_size, members);
      continue;
    }
    const json::Value* unpacked = entry.get("unpacked");
    if (unpacked && unpacked->is_bool() && unpacked->as_bool()) continue;
    const json::Value* size_value = entry.get("size");
    // A missing size, or one that is not an unsigned integer, counts as 0, so the entry stays as
    // an empty member.
    std::uint64_t size = size_value && size_value->kind() == json::Kind::UInt ? size_value->as_uint() : 0;
    std::uint64_t offset = offset_of(entry.get("offset"));
    // Subtracting instead of adding avoids overflow. With a file of 1000 bytes, base 200 and
    // offset 700, 100 bytes remain, so a size of 150 is left out.
    if (offset > file_size - base || size > file_size - base - offset) {
      // A name may itself contain "/", so two entries can give the same path; the later one
      // decides, here as in the insertion below.
      members.erase(path);
      continue;
    }
    members.insert_or_assign(std::move(path), ArchiveMember{base + offset, size});
  }
}

}  // namespace

std::shared_ptr<PackedAssetArchive> PackedAssetArchive::open(const fs::path& archive,
                                                             const fs::path& cache_dir) {
  auto fd = open_regular_file(archive, Links::Follow);
  if (!fd) return nullptr;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return nullptr;
  auto file_size = static_cast<std::uint64_t>(st.st_size);
  unsigned char prefix[prefix_bytes];
  // The length test also keeps the subtraction of prefix_bytes below from wrapping.
  if (file_size < prefix_bytes || !read_at(fd->get(), prefix, prefix_bytes, 0)) return nullptr;
  std::uint64_t header_size = read_u32_le(prefix + 4);
  std::uint64_t json_length = read_u32_le(prefix + 12);
  // Checked before the header's buffer is allocated.
  if (json_length > file_size - prefix_bytes) return nullptr;
  std::string header(json_length, '\0');
  if (!read_at(fd->get(), header.data(), header.size(), prefix_bytes)) return nullptr;
  auto parsed = json::parse(header);
  if (!parsed) return nullptr;
  // Member offsets count from here, not from the end of the JSON text: a header_size of 300 puts
  // offset 0 at byte 308.
  std::uint64_t base = header_size + 8;
  std::map<std::string, ArchiveMember> members;
  // A base past the end of the file gives an archive without members, not a failure.
  if (base <= file_size) collect_members(*parsed, "", base, file_size, members);
  return std::make_shared<PackedAssetArchive>(archive, cache_dir, std::move(members));
}

std::vector<fs::path> PackedAssetArchive::installed_archive_paths() {
  return {fs::path("/") / bundle_archive, platform::home_from_env().value_or("/") / bundle_archive};
}

std::shared_ptr<PackedAssetArchive> PackedAssetArchive::open_installed() {
  // The first candidate that is a file decides: if it cannot be opened as an archive, the next is
  // not tried.
  for (const auto& candidate : installed_archive_paths()) {
    if (entry_kind(candidate, Links::Follow) != EntryKind::File) continue;
    // No per-user cache, no extraction: a shared temporary folder is no
    // place for files that later runs trust.
    auto cache = platform::cache_home();
    if (!cache) return nullptr;
    return open(candidate, *cache / "Clipwright" / "assets");
  }
  return nullptr;
}

std::optional<fs::path> PackedAssetArchive::extract(std::string_view member) const {
  {
    // Held for the lookup only, so two threads may extract the same member at once; both arrive at
    // the same target path.
    std::lock_guard lock(extracted_lock_);
    if (auto it = extracted_.find(std::string(member)); it != extracted_.end()) return it->second;
  }
  auto found = members_.find(std::string(member));
  if (found == members_.end() || !detail::is_contained_path(member)) return std::nullopt;
  const ArchiveMember& entry = found->second;
  fs::path target = cache_dir_ / std::string(member);

  struct stat st {};
  // Kind and size decide, not contents; a file of another length is extracted again.
  bool cached = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                static_cast<std::uint64_t>(st.st_size) == entry.size;
  if (!cached) {
    auto fd = open_regular_file(archive_path_, Links::Follow);
    if (!fd || ::fstat(fd->get(), &st) != 0) return std::nullopt;
    // The archive may have changed since its header was read.
    auto file_size = static_cast<std::uint64_t>(st.st_size);
    if (entry.offset > file_size || entry.size > file_size - entry.offset) return std::nullopt;
    std::string bytes(entry.size, '\0');
    if (!read_at(fd->get(), bytes.data(), bytes.size(), entry.offset)) return std::nullopt;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec || !write_file_atomic(target, bytes)) return std::nullopt;
  }
  std::lock_guard lock(extracted_lock_);
  extracted_.insert_or_assign(std::string(member), target);
  return target;
}

std::vector<std::string> PackedAssetArchive::list_under(std::string_view prefix) const {
  std::vector<std::string> paths;
  // The map is sorted, so paths sharing a prefix are neighbours and the walk ends at the first
  // mismatch. Prefix "a/" turns "a/b.png" into "b.png"; an empty prefix lists every member.
  for (auto it = members_.lower_bound(std::string(prefix));
       it != members_.end() && it->first.starts_with(prefix); ++it)
    paths.push_back(it->first.substr(prefix.size()));
  return paths;
}

}  // namespace cw::session
