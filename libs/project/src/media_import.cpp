#include "cw/project/media_import.hpp"

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "cw/core/sha256.hpp"
#include "cw/core/unicode.hpp"
#include "cw/project/files.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::pair<std::string_view, MediaKind>, 19> kinds{{
    {"mp4", MediaKind::Video},  {"mov", MediaKind::Video},  {"m4v", MediaKind::Video},
    {"mkv", MediaKind::Video},  {"webm", MediaKind::Video}, {"png", MediaKind::Image},
    {"jpg", MediaKind::Image},  {"jpeg", MediaKind::Image}, {"gif", MediaKind::Image},
    {"bmp", MediaKind::Image},  {"tif", MediaKind::Image},  {"tiff", MediaKind::Image},
    {"webp", MediaKind::Image}, {"wav", MediaKind::Audio},  {"mp3", MediaKind::Audio},
    {"m4a", MediaKind::Audio},  {"aac", MediaKind::Audio},  {"ogg", MediaKind::Audio},
    {"flac", MediaKind::Audio},
}};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Feeds every copied chunk to SHA-256.
class Sha256Hooks final : public CopyHooks {
 public:
  void chunk_written(std::span<const unsigned char> chunk) override { hash.add(chunk); }
  Sha256 hash;
};

}  // namespace

std::optional<MediaKind> media_kind_for_path(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!unicode::is_valid_utf8(extension)) return std::nullopt;
  std::string lower = ascii_lower(extension);
  for (const auto& [text, kind] : kinds)
    if (text == lower) return kind;
  return std::nullopt;
}

ProjectResult<MediaItem> import_media_file(const fs::path& package_folder, const fs::path& file,
                                           std::optional<double> duration_ms, bool has_audio) {
  auto kind = media_kind_for_path(file);
  if (!kind)
    return std::unexpected(
        io_error_message(file, "not an image, video or audio file: " + display_path(file), EINVAL));

  std::error_code ec;
  fs::create_directories(package_folder, ec);
  if (ec) return std::unexpected(io_error(package_folder, ec));
  // A media/ that is a link would put the copy outside the package.
  auto media = package_subfolder(package_folder, "media", true);
  if (!media) return std::unexpected(std::move(media.error()));

  // The copy lands under a temporary name of its own until its content, and
  // so its name, is known. The user's file may be reached through a link
  // (their choice); a named pipe or a device is refused, never waited on.
  std::string copied_name = temporary_file_name();
  Sha256Hooks hash;
  if (auto copied = media->copy_file_atomic(file, Links::Follow, copied_name, &hash); !copied)
    return std::unexpected(io_error(copied.error()));
  auto drop_copy = [&] { (void)media->remove(copied_name); };
  auto hex = hash.hash.hex(4);  // the first four bytes
  if (!hex) {
    drop_copy();
    return std::unexpected(io_error(file, EIO));
  }

  std::string own_name = file.filename().string();
  std::string stored_name = *hex + "-" + (unicode::is_valid_utf8(own_name) ? own_name : std::string("media"));
  if (media->entry_kind(stored_name) == EntryKind::File) {
    // Stored before: the same content under the same name.
    drop_copy();
  } else {
    // Never over a folder, a link or anything else standing at the name.
    if (media->entry_kind(stored_name) != EntryKind::None) {
      drop_copy();
      return std::unexpected(io_error(media->path() / stored_name, EEXIST));
    }
    if (auto moved = media->rename(copied_name, stored_name); !moved) {
      drop_copy();
      return std::unexpected(io_error(moved.error()));
    }
    if (auto synced = media->sync(); !synced) return std::unexpected(io_error(synced.error()));
  }

  MediaItem item;
  item.id = "m_" + *hex;
  item.path = "media/" + stored_name;
  item.kind = *kind;
  item.duration_ms = duration_ms;
  item.has_audio = has_audio;
  item.alpha = false;
  item.origin = json::Value("import");
  return item;
}

}  // namespace cw::project
