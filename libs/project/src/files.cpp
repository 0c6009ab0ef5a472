/*
 * Wraps the core file and folder calls and turns their failures into the project's error type.
 * Text reading builds on the byte reader and adds a UTF-8 check, and generated names are cut to
 * fit a 255-byte limit.
 */
#include "cw/project/files.hpp"

#include <cerrno>

#include "cw/core/unicode.hpp"

namespace cw::project {
namespace fs = std::filesystem;

ProjectResult<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
  if (auto ok = cw::write_file_atomic(path, bytes); !ok) return std::unexpected(io_error(ok.error()));
  return {};
}

ProjectResult<std::string> read_file(const fs::path& path) {
  auto bytes = cw::read_file(path, Links::NoFollow);
  if (!bytes) return std::unexpected(io_error(path, bytes.error()));
  return std::move(*bytes);
}

ProjectResult<std::string> read_text_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (bytes && !unicode::is_valid_utf8(*bytes))
    return std::unexpected(io_error_message(path, "stream did not contain valid UTF-8", EILSEQ));
  return bytes;
}

std::string name_within_limit(std::string_view stem, std::string_view suffix) {
  constexpr std::size_t name_max = 255;
  // The test keeps the unsigned subtraction from wrapping. A 5-byte suffix leaves 250 bytes for
  // the stem; a suffix of 255 bytes or more leaves none and is itself kept whole.
  std::size_t room = suffix.size() < name_max ? name_max - suffix.size() : 0;
  std::string name(unicode::first_bytes(stem, room));
  name += suffix;
  return name;
}

ProjectResult<Folder> package_subfolder(const fs::path& package, std::string_view name, bool create) {
  auto root = Folder::open(package, Links::Follow);
  if (!root) return std::unexpected(io_error(root.error()));
  auto sub = root->subfolder(name, create);
  if (!sub) return std::unexpected(io_error(sub.error()));
  return std::move(*sub);
}

}  // namespace cw::project
