/*
 * Wraps the desktop layer for the studio's own use: results of platform calls come back as plain
 * values or error texts, or end in the log where the caller has nothing to decide. The file row
 * draws a label and a button and hands a click to the reveal helper, which talks to the file
 * manager.
 */
#include "pieces/os_helpers.hpp"

#include <spdlog/spdlog.h>

#include "cw/core/unicode.hpp"
#include "cw/platform/file_manager.hpp"
#include "cw/platform/trash.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

std::string display_path(const fs::path& path) {
  const std::string& text = path.native();
  if (!text.empty() && text.front() == '/') return platform::file_uri(path);
  // A relative text brings no leading slash, so the third one is written here.
  return "file:///" + platform::percent_encode_path(text);
}

std::expected<void, std::string> move_to_recycle_bin(const fs::path& path) {
  auto moved = platform::move_to_trash(path);
  if (!moved) return std::unexpected(moved.error().to_string());
  return {};
}

std::optional<fs::path> find_cli_tool() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return std::nullopt;
  // If resolving fails, the link's own text stays in use: its parent folder is all that is needed
  // below.
  if (fs::path resolved = fs::canonical(self, ec); !ec) self = std::move(resolved);
  if (!self.has_parent_path()) return std::nullopt;
  fs::path tool = self.parent_path() / "cw";
  // The error-code overload answers false for a missing file instead of throwing.
  if (!fs::is_regular_file(tool, ec)) return std::nullopt;
  return tool;
}

void open_with_shell(platform::LinkOpener& opener, std::string_view text) {
  if (auto opened = opener.open_target(text); !opened) spdlog::warn("{}", opened.error().to_string());
}

void reveal_in_file_manager(platform::LinkOpener& opener, const fs::path& file) {
  if (auto shown = platform::show_in_file_manager(file, opener); !shown)
    spdlog::warn("could not show {}: {}", file.string(), shown.error().to_string());
}

ui::Response show_in_explorer_row(ui::Ui& ui, platform::LinkOpener& opener, const fs::path& file,
                                  ui::Color color) {
  ui::Response button;
  ui.horizontal([&](ui::Ui& row) {
    // File names are raw bytes on Linux, so name and path are made valid UTF-8 for display; the
    // reveal gets the untouched path.
    const std::string name = file.has_filename() ? unicode::to_valid_utf8(file.filename().native()) : "";
    const auto label = row.label(name, 13, color, ui::Wrap::None);
    row.hover_text(label, unicode::to_valid_utf8(file.native()));
    const auto p = ui::active_palette();
    button = ui::icon_button(row, ui::Icon::Folder, 13, "Show in file manager", p[ui::Role::text]);
    if (button.clicked) reveal_in_file_manager(opener, file);
  });
  return button;
}

}  // namespace cw::studio
