/*
 * Opens and reads files that belong to a package, walking down from the package folder one
 * component at a time. parts_inside() first judges the path by its text alone, and an empty result
 * means refusal; open_package_file() then opens each folder from the one before it.
 * read_package_file() and load_package_image() build on that, so they share its refusals.
 */
#include "packages/package_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace cw::session {

namespace fs = std::filesystem;

namespace {

// The components of `path` below `package`; none when it is not inside.
std::vector<std::string> parts_inside(const fs::path& package, const fs::path& path) {
  // An absolute path is taken relative to the package without being tidied, so a ".." left in it
  // is refused below. A relative one is normalised first: "a/../b" becomes "b".
  const fs::path inside = path.is_absolute() ? path.lexically_relative(package) : path.lexically_normal();
  std::vector<std::string> parts;
  if (inside.is_absolute()) return parts;
  for (const auto& part : inside) {
    std::string text = part.string();
    // One such component refuses the whole path. The package folder itself comes out as ".", and a
    // trailing slash as an empty last part, so neither names a file.
    if (text.empty() || text == "." || text == "..") return {};
    parts.push_back(std::move(text));
  }
  return parts;
}

}  // namespace

std::string refusal_text(const SysError& error, const fs::path& path) {
  if (error.path.empty() || error.path == path) return error.code.message();
  return error.path.string() + ": " + error.code.message();
}

bool is_inside_package(const fs::path& package, const fs::path& path) {
  return !parts_inside(package, path).empty();
}

FileResult<UniqueFd> open_package_file(const fs::path& package, const fs::path& path) {
  const std::vector<std::string> parts = parts_inside(package, path);
  if (parts.empty()) return std::unexpected(file_error("open", path, FileErrc::outside_folder));
  // Links are followed only on the way to the package folder itself.
  auto folder = Folder::open(package, Links::Follow);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Stops before the last part, which is the file: "media/clips/a.mov" opens media, then clips
  // from media, and a.mov is opened after the loop.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto sub = folder->subfolder(parts[i]);
    if (!sub) return std::unexpected(std::move(sub.error()));
    folder = std::move(sub);
  }
  return folder->open_regular_file(parts.back());
}

FileResult<std::string> read_package_file(const fs::path& package, const fs::path& path,
                                          std::uint64_t max_bytes) {
  auto fd = open_package_file(package, path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  // The size comes from the open descriptor, so it belongs to the very file that is read, even if
  // the name is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(sys_error("read", path));
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return std::unexpected(sys_error("read", path, EFBIG));
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  // The size is only a first guess, and a read of 0 bytes marks the end. A file of 100 bytes fills
  // the buffer, which then grows once (limit permitting) so that the next read can find the end.
  for (;;) {
    if (got == bytes.size()) {
      // A file that grew since: read on, within the limit.
      if (bytes.size() >= max_bytes) break;
      bytes.resize(std::min<std::uint64_t>(bytes.size() + 65536, max_bytes));
    }
    const ssize_t n = ::read(fd->get(), bytes.data() + got, bytes.size() - got);
    // A signal interrupted the read before any data came; try again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(sys_error("read", path));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the unused growth, or the tail of a file that shrank.
  bytes.resize(got);
  return bytes;
}

}  // namespace cw::session

namespace cw::session {

render::Result<render::TextureRef> load_package_image(const render::gpu::DeviceHandle& device,
                                                      render::gpu::Queue& queue, const fs::path& package,
                                                      const fs::path& path) {
  auto bytes = read_package_file(package, path, package_image_max_bytes);
  if (!bytes)
    return std::unexpected(
        render::RenderError::io("reading " + path.string(), refusal_text(bytes.error(), path)));
  // A view of the bytes, not a copy: the string must outlive the decoding.
  auto data = std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  return render::decode_image_texture(device, queue, data, path.string(),
                                      image::kProjectLimits);
}

}  // namespace cw::session
