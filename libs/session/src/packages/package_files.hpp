// Files a package names, opened from the package folder through each of its
// folders without following a link at any level (a link to outside, for a
// folder or for the file itself, is refused, never read), and only when they
// are regular files (a named pipe is refused, never waited on).
//
// Plain functions; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "cw/core/files.hpp"
#include "cw/render/gpu/texture.hpp"

namespace cw::session {

// `path` lies lexically inside `package` (as package_media_path() gives it,
// or relative to the package); the package folder itself is reached as its
// path says. A path outside the package is refused (FileErrc::outside_folder).
FileResult<UniqueFd> open_package_file(const std::filesystem::path& package,
                                       const std::filesystem::path& path);

// The whole file, when it holds at most `max_bytes` (EFBIG otherwise).
FileResult<std::string> read_package_file(const std::filesystem::path& package,
                                          const std::filesystem::path& path, std::uint64_t max_bytes);

// The largest image file read whole.
inline constexpr std::uint64_t package_image_max_bytes = std::uint64_t{256} << 20;

// A refusal of the functions above as the cause under "reading {path}": its
// message, after the folder it names when that is not `path` itself.
std::string refusal_text(const SysError& error, const std::filesystem::path& path);

// Whether `path` lies lexically inside `package`.
bool is_inside_package(const std::filesystem::path& package, const std::filesystem::path& path);

// An image file of the package (read as read_package_file() does, decoded
// within image::kMaxProjectPixels) as a texture labelled with its path.
// Errors: Io "reading {path}" with the file layer's refusal below it, or the
// decoder's.
render::Result<render::TextureRef> load_package_image(const render::gpu::DeviceHandle& device,
                                                      render::gpu::Queue& queue,
                                                      const std::filesystem::path& package,
                                                      const std::filesystem::path& path);

}  // namespace cw::session
