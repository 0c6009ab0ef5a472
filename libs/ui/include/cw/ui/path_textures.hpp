// Image files as textures, by path: decoded and scaled on a thread of their
// own, kept while they are drawn and freed once a frame passes without
// them. UI thread only (the uploads use the context's texture manager).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "cw/ui/context.hpp"

namespace cw::ui {

struct PathTexture {
  TextureId id = 0;
  std::uint32_t width = 0;  // of the scaled image
  std::uint32_t height = 0;
};

// The texture of the image at `path` scaled to fit `max_side` (never up),
// or none while it loads and when it cannot be read or decoded (tried once
// while it stays drawn). A link at the file itself is not followed.
std::optional<PathTexture> path_texture(Context& ctx, const std::filesystem::path& path,
                                        std::uint32_t max_side = 256);

// Textures and loads held now (tests and benchmarks).
std::size_t path_textures_held(Context& ctx);

}  // namespace cw::ui
