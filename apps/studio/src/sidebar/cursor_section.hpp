// The cursor section: how the recorded pointer looks and moves. Every
// control edits one field through the sidebar's edit patterns; style tile
// images are uploaded once per source and remembered (failures too) in the
// context's memory. UI thread only.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

struct CursorStyle {
  std::string_view label;
  std::string_view id;
};
inline constexpr std::array<CursorStyle, 6> cursor_styles = {{{"Regular", "macos-tahoe"},
                                                              {"Classic", "macos"},
                                                              {"Light", "light"},
                                                              {"Pixel", "pixel"},
                                                              {"Dot", "dot"},
                                                              {"Hand", "touch"}}};

// A tile's uploaded image and its size in pixels.
struct TileImage {
  ui::TextureId texture = 0;
  ui::Vec2 size;
};

// The tile shown current for a stored set id: unknown ids show "Regular".
std::size_t current_cursor_style(std::string_view set_id);

// The recording's own arrow image as a texture: a regular file (no link
// followed) of at most 4 MiB, decoded by libs/image and fitted to 64 × 64.
// None when it is missing or unreadable; the outcome is remembered.
std::optional<TileImage> recording_arrow_texture(ui::Context& ctx, const std::filesystem::path& path);

void cursor_section(Editor& e, ui::Ui& ui);

}  // namespace cw::studio
