// The permissions window: the welcome that lists what recording needs from
// the system and each permission's status, with Continue, or Continue
// anyway and Quit and reopen; its statuses come from CW_SHOW_PERMISSIONS.
// Also the host's rules for its OS window (place and height) and the
// notice dialog's two labels.
//
// Threads: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cw/platform/permissions.hpp"
#include "cw/ui/os_window.hpp"
#include "cw/ui/ui.hpp"
#include "cw/ui/window.hpp"

namespace cw::studio {

enum class PermissionStatus : std::uint8_t { Granted, OpenSettings, Allow, Unavailable };
// In order: screen capture, input monitoring, microphone, camera, accessibility.
using PermissionStatuses = std::array<PermissionStatus, 5>;

// "denied" (exactly) gives OpenSettings twice then Allow three times; any
// other value, unset or not valid UTF-8, every one Granted.
PermissionStatuses permissions_override(std::optional<std::string_view> value);
// The same from the environment.
PermissionStatuses permissions_override();

struct PermissionsWindow {
  std::optional<ui::TextureId> logo;
  double last_status_check = 0;
  std::optional<ui::Vec2> position;
  float last_height = 0;
  bool accessibility_asked = false;
  PermissionStatuses statuses = permissions_override();
  // The program's icon (PNG) the logo is made from; may be empty.
  std::span<const std::uint8_t> logo_png;
  // Opens a permission's settings page; its error is ignored.
  std::function<void(platform::Permission)> open_settings = [](platform::Permission p) {
    (void)platform::open_permission_settings(p);
  };
  // Where the statuses are read again (after each click, every 0.7 s).
  std::function<PermissionStatuses()> read_statuses = [] { return permissions_override(); };
};

struct PermissionRow {
  std::string title;
  std::string description;
  platform::Permission permission;
  std::uint8_t icon;
  PermissionStatus status;
};

// One group: its heading, then a box with the rows; handles their buttons.
void permission_status_view(ui::Ui& ui, PermissionsWindow& state, std::string_view heading,
                            std::span<const PermissionRow> rows);

struct PermissionsChoice {
  bool continue_ = false;        // Continue or Continue anyway
  bool quit_and_reopen = false;  // the shell starts the program again and quits
};
// The whole content; `content_bottom` gets the bottom edge drawn (y, points).
PermissionsChoice permissions_window(ui::Ui& ui, PermissionsWindow& state, ui::Color text, ui::Color muted,
                                     ui::Color faint, float& content_bottom);

// The host's OS window: 480 points wide, first placed centred and 40 points
// above the centre of a 500-point window on the monitor (its top-left
// corner at least (0, 0)); (720, 250) without a monitor size.
inline constexpr float kPermissionsWidth = 480;
ui::Vec2 permissions_window_position(std::optional<ui::Vec2> monitor);
// The height to set for content ending at `content_bottom` (22-point margin,
// up to the next whole point), when it differs from the last by more than a point.
std::optional<float> permissions_window_height(float content_bottom, float last_height);

inline constexpr std::string_view kPermissionsTitle = "Clipwright permissions";

// One frame of the host over the extra window's whole area `area` of `ui`: the statuses
// read again after 0.7 s of input time, the place worked out once, a panel
// of palette colour 0 with a 22-point margin around the content, and the
// height to set when it changed. Closing the OS window counts as Continue.
struct PermissionsHostFrame {
  ui::Vec2 position;
  std::optional<float> resize;  // the window's new height
  bool done = false;            // Continue: free the logo and drop the state
  bool quit_and_reopen = false;
};
PermissionsHostFrame permissions_host_frame(ui::Ui& ui, const ui::Rect& area, PermissionsWindow& state,
                                            std::optional<ui::Vec2> monitor, bool close_requested);
// Frees the logo texture; the state is dropped next.
void close_permissions_window(ui::Context& ctx, PermissionsWindow& state);

// The host in its OS window: decorated, above the others, 480 points wide
// and as high as its content asked in the previous frame. Shown for as long
// as frames call this; the caller drops the state once `done`.
inline constexpr std::uint64_t kPermissionsWindowId = 0x7065726d;
ui::OsWindowOptions permissions_window_options(const PermissionsWindow& state, std::optional<ui::Vec2> monitor);
PermissionsHostFrame show_permissions_window(ui::WindowFrame& frame, PermissionsWindow& state);

// Starts the program's own executable again (no arguments, no shell) and
// does not wait for it; the caller then quits the usual way.
std::expected<void, std::string> start_program_again();
// Starts `program` without arguments in a process group of its own; no wait.
std::expected<void, std::string> start_detached(const std::filesystem::path& program);

// The notice dialog's title (16 points, after 10 of space) and step labels
// (13 points, after 2).
void notice_title_label(ui::Ui& ui, std::string_view text, ui::Color color);
void notice_step_label(ui::Ui& ui, std::string_view text, ui::Color color);

}  // namespace cw::studio
