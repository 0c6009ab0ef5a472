// The assistant's own artwork: SVG text drawn into a PNG (its longer side
// brought to 1600 to 4096 pixels) with the system's fonts and the two held
// ones (Inter SemiBold, Montserrat ExtraBold), then brought into the
// project as an image. Nothing outside the text is read: no file, no link,
// no entity.
//
// Threads: any; the font set-up is made once per process. The drawing
// itself is a module of its own (svg_draw/), opened on first use.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/host/svg_draw/svg_size.hpp"
#include "cw/project/media_items.hpp"

namespace cw::studio {

inline constexpr std::size_t kMaxSvgBytes = 400'000;

struct SvgPng {
  std::vector<std::uint8_t> png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::expected<SvgPng, std::string> render_svg_png(std::string_view svg, double target = 1600);

// "card-<low 32 bits of the FNV-1a hash, 8 hex digits>.png".
std::string svg_card_name(std::string_view svg);

// Drawn, written to a private temporary file, imported as a media item and
// the temporary file removed.
std::expected<project::MediaItem, std::string> svg_overlay_item(const std::filesystem::path& project_folder,
                                                                std::string_view svg);

}  // namespace cw::studio
