/*
 * Stores cursor pictures as PNG files and keeps the JSON list that describes them.
 * save_cursor_image() knows a picture by the hash its caller passes and stores it once: it claims
 * the hash, writes the image, then adds an entry and rewrites the whole list. Threads share the
 * CursorStore through two mutexes; where both are held, ids_mutex is taken first.
 */
#include "cw/recording/cursor_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/image/image.hpp"
#include "cw/recording/metadata.hpp"
#include "recording_files.hpp"

namespace cw::recording {

// 64-bit FNV-1a over the pixel bytes alone; size and hot spot do not change the result.
std::uint64_t cursor_image_hash(const CursorImage& image) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::uint8_t byte : image.rgba) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Padded to 16 hex digits, so ids have one length: 255 gives custom-00000000000000ff.
std::string custom_cursor_id(std::uint64_t hash) {
  return fmt::format("custom-{:016x}", hash);
}

std::string cursors_json_text(const std::vector<CursorInfo>& list) {
  std::string text = "[\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) text += ",\n";
    json::write_compact(text, normalize_json_numbers(json::serialize(list[i])));
  }
  text += "\n]";
  return text;
}

Result<void> write_cursors_json(const std::filesystem::path& folder, const std::vector<CursorInfo>& list) {
  const auto path = folder / project::cursors_file_name;
  if (auto ok = write_file_atomic(path, cursors_json_text(list)); !ok) {
    return std::unexpected(detail::io_error_at(path, ok.error()));
  }
  return {};
}

namespace {

// Writes an image in place, without a temporary file or a sync: the list,
// which is replaced atomically, names an image only after it was written
// whole, and a reader skips an image that is missing or does not decode.
// Gives the errno of the failed step, else 0.
int write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from what is done.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close() may change errno.
      const int err = errno;
      ::close(fd);
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace

Result<std::string> save_cursor_image(CursorStore& store, std::string id, bool system,
                                      const CursorImage& image, std::uint64_t hash) {
  auto png_path = project::cursor_image_path(store.folder, id);
  if (!png_path) {
    const auto& refused = std::get<project::ProjectError::Io>(png_path.error().value);
    return std::unexpected(RecordingError::Io{refused.path, refused.source});
  }
  {
    std::lock_guard ids(store.ids_mutex);
    // A known picture keeps its first id, even if the caller now passes another.
    if (auto it = store.ids_by_hash.find(hash); it != store.ids_by_hash.end()) return it->second;
    {
      std::lock_guard cursors(store.cursors_mutex);
      // An id already listed keeps its first picture; the new one is not stored.
      for (const auto& c : store.cursors) {
        if (c.id == id) return id;
      }
    }
    // Claimed before the slow encoding, which runs without a lock. Another thread with the same
    // picture gets this id at once, perhaps before the file exists.
    store.ids_by_hash.emplace(hash, id);
  }
  // A picture that could not be stored is forgotten, so that its next sight tries again.
  auto forget = [&] {
    std::lock_guard ids(store.ids_mutex);
    store.ids_by_hash.erase(hash);
  };

  auto png = image::encode_png(image::ImageView{image.width, image.height, image.rgba});
  if (!png) {
    forget();
    return std::unexpected(RecordingError::capture(fmt::format("cursor {}: png encode failed", id)));
  }
  if (const int err = write_new_file(*png_path, *png); err != 0) {
    forget();
    return std::unexpected(RecordingError::io(*png_path, err));
  }

  // Held through the list write, so that lists reach the disk in the order they grew.
  std::lock_guard cursors(store.cursors_mutex);
  CursorInfo info;
  info.id = id;
  // Pixels become unscaled units: at scale 2, a width of 64 is stored as 32.
  info.hot_spot = {image.hot_x / store.scale, image.hot_y / store.scale};
  info.standard_size = {image.width / store.scale, image.height / store.scale};
  info.system_cursor = system;
  store.cursors.push_back(std::move(info));
  if (auto ok = write_cursors_json(store.folder, store.cursors); !ok)
    return std::unexpected(std::move(ok.error()));
  return id;
}

}  // namespace cw::recording
