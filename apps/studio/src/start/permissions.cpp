/*
 * Shows the permissions window and starts the program again when asked. In a frame, the host
 * refreshes the statuses, draws the content in two groups of rows, and works out from the drawn
 * bottom edge the height its OS window gets in the next frame. PermissionsWindow carries the
 * statuses, place, height and logo between frames. The choices come back as flags that the caller
 * acts on, and the logo texture has to be freed through the close function before the state is
 * dropped.
 */
#include "start/permissions.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cw/core/unicode.hpp"
#include "cw/image/image.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/textures.hpp"
#include "cw/ui/widgets.hpp"
#include "start/start_bar.hpp"

// Handed to the spawned program, which so inherits this one's environment, CW_SHOW_PERMISSIONS
// included.
extern char** environ;

namespace cw::studio {

using platform::Permission;
using ui::Rect;
using ui::Vec2;

PermissionStatuses permissions_override(std::optional<std::string_view> value) {
  using enum PermissionStatus;
  if (value && unicode::is_valid_utf8(*value) && *value == "denied")
    return {OpenSettings, OpenSettings, Allow, Allow, Allow};
  return {Granted, Granted, Granted, Granted, Granted};
}

PermissionStatuses permissions_override() {
  const char* v = std::getenv("CW_SHOW_PERMISSIONS");
  // An unset variable gives a null pointer, which a string_view must not be built from.
  return permissions_override(v != nullptr ? std::optional<std::string_view>(v) : std::nullopt);
}

namespace {

// The width kept free at a row's right end. The values 108 and 72 are also the button widths in
// permission_status_view and must change together with them.
float status_width(PermissionStatus s) {
  switch (s) {
    case PermissionStatus::OpenSettings:
      return 108;
    case PermissionStatus::Allow:
      return 72;
    default:
      return 84;
  }
}

// The rows' button: a click by permission, then the statuses read again.
void row_clicked(PermissionsWindow& state, const PermissionRow& row) {
  if (row.permission == Permission::Accessibility) {
    // The first click on Accessibility just notes that it was asked; later clicks open the
    // settings page, whatever the status is.
    if (!state.accessibility_asked)
      state.accessibility_asked = true;
    else
      state.open_settings(row.permission);
  } else if (row.status == PermissionStatus::OpenSettings) {
    state.open_settings(row.permission);
  }
  // Replaces the statuses at once instead of waiting for the timed read. The row passed in is a
  // copy made earlier, so it keeps its old status.
  state.statuses = state.read_statuses();
}

PermissionRow row(const PermissionsWindow& s, Permission p) {
  // The enum's value is the index, so the order of Permission has to match the order of
  // PermissionStatuses.
  const auto i = static_cast<std::size_t>(p);
  const PermissionStatus st = s.statuses[i];
  switch (p) {
    case Permission::ScreenRecording:
      return {"Screen Recording", "Capture the display or a window.", p, 0, st};
    case Permission::InputMonitoring:
      return {"Input Monitoring",
              st == PermissionStatus::OpenSettings
                  ? "Click + in System Settings, add Clipwright."
                  : "Smooth cursor and automatic zooms from clicks and keys.",
              p, 22, st};
    case Permission::Microphone:
      return {"Microphone", "Record your voice with the screen.", p, 11, st};
    case Permission::Camera:
      return {"Camera", "Record yourself next to the screen.", p, 10, st};
    // Leaves the switch for the return below it, which gives the function a result on every path.
    case Permission::Accessibility:
      break;
  }
  return {"Accessibility", "Automatic zooms follow the text you type.", p, 28, st};
}

}  // namespace

void permission_status_view(ui::Ui& ui, PermissionsWindow& state, std::string_view heading,
                            std::span<const PermissionRow> rows) {
  const ui::Palette p = ui::active_palette();
  ui::Context& ctx = ui.ctx();
  ui.label(heading, 11.5f, pal(p, 7), ui::Wrap::None);
  // The layout's own item spacing is taken off, so that the gap comes to 4 points whatever the
  // style says; the other gaps here are written the same way.
  ui.add_space(4 - ui.style().item_spacing.y);
  const float w = ui.available_size().x;
  struct Laid {
    ui::Galley title, description;
    float height;
  };
  // All rows are measured before anything is painted, because the box behind them needs their
  // total height first.
  std::vector<Laid> laid;
  float total = 0;
  for (const auto& r : rows) {
    // Leaves out the icon column (48), the status and 24 points of gaps. At a width of 436 a row
    // with Open Settings has 436 - 48 - 108 - 24 = 256 points for its text; in a very narrow
    // window the text keeps 80.
    const float text_w = std::max(w - 48 - status_width(r.status) - 24, 80.0f);
    Laid l{ctx.layout(r.title, 13.5f, ui::FontKind::Proportional, text_w, ui::Wrap::Words),
           ctx.layout(r.description, 11.5f, ui::FontKind::Proportional, text_w, ui::Wrap::Words), 0};
    // Title, a gap of 3, description and 18 points of padding, but at least 52, so that short rows
    // stay as high as their neighbours.
    l.height = std::max(l.title.size.y + 3 + l.description.size.y + 18, 52.0f);
    total += l.height;
    laid.push_back(std::move(l));
  }
  // Only taken: the rows' buttons have the pointer.
  const Rect box = ui.next_rect({w, total});
  ui.advance(box);
  const ui::Painter painter = ui.painter();
  painter.rect_filled(box, 10, pal(p, 1));
  painter.rect_stroke(box, 10, {1, pal(p, 4)});
  float top = box.min.y;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PermissionRow& r = rows[i];
    const Laid& l = laid[i];
    const float mid = top + l.height / 2;
    // The separator starts at the text column, and the first row has none because the box's edge
    // is already there.
    if (i > 0) painter.line({box.min.x + 48, top}, {box.max.x, top}, {1, pal(p, 4)});
    ui::paint_icon(painter, Rect::from_center_size({box.min.x + 24, mid}, {18, 18}),
                   static_cast<ui::Icon>(r.icon), pal(p, 5));
    // Title and description are centred as one block, so extra height from the 52-point minimum is
    // shared above and below.
    const float block = l.title.size.y + 3 + l.description.size.y;
    painter.text({box.min.x + 48, mid - block / 2}, l.title, pal(p, 5));
    painter.text({box.min.x + 48, mid - block / 2 + l.title.size.y + 3}, l.description, pal(p, 6));
    const float anchor = box.max.x - 12;
    if (r.status == PermissionStatus::Granted || r.status == PermissionStatus::Unavailable) {
      const bool granted = r.status == PermissionStatus::Granted;
      const ui::Galley g = ctx.layout(granted ? "Granted" : "Unavailable", 12.5f);
      painter.text({anchor - g.size.x, mid - g.size.y / 2}, g, pal(p, granted ? 6 : 7));
      if (granted) painter.circle_filled({anchor - g.size.x - 9, mid}, 4, pal(p, 25));
    } else {
      const bool settings = r.status == PermissionStatus::OpenSettings;
      const float bw = settings ? 108 : 72;
      const Rect b{{anchor - bw, mid - 13}, {anchor, mid + 13}};
      // The id joins the heading with the row number: both groups have a row 0, so two groups with
      // the same heading would share their buttons' ids.
      const ui::Response resp = ui.interact(b, ui::hash_id(ui.make_id(heading), i), ui::Sense::Click);
      painter.rect_filled(b, 6, pal(p, 8));
      const ui::Galley g = ctx.layout(settings ? "Open Settings" : "Allow", 12);
      painter.text({b.center().x - g.size.x / 2, b.center().y - g.size.y / 2}, g, ui::kWhite);
      if (resp.hovered) ctx.set_cursor(ui::CursorIcon::PointingHand);
      // Changes state.statuses but not `rows`, so this group is drawn to its end with the old
      // statuses.
      if (resp.clicked) row_clicked(state, r);
    }
    top += l.height;
  }
}

PermissionsChoice permissions_window(ui::Ui& ui, PermissionsWindow& state, ui::Color text, ui::Color muted,
                                     ui::Color faint, float& content_bottom) {
  PermissionsChoice choice;
  if (!state.logo && !state.logo_png.empty()) {
    // When decoding or resizing fails the logo stays empty, and its 40-point place in the title
    // row is left blank.
    if (auto icon = image::decode_image(state.logo_png)) {
      if (auto small = image::resize_lanczos3(*icon, 96, 96))
        state.logo = ui::upload_image(ui.ctx(), "permissions-logo", *small);
    }
  }
  ui.horizontal([&](ui::Ui& row) {
    const Rect r = row.allocate_exact_size({40, 40}, ui::Sense::Hover).rect;
    if (state.logo) row.painter().image(*state.logo, r);
    row.add_space(6 - row.style().item_spacing.x);
    row.label("Welcome to Clipwright", 20, text, ui::Wrap::None);
  });
  ui.add_space(6 - ui.style().item_spacing.y);
  ui.label("Allow access so recordings capture your screen, cursor and voice.", 13, muted);
  ui.add_space(14 - ui.style().item_spacing.y);
  const std::array required = {row(state, Permission::ScreenRecording),
                               row(state, Permission::InputMonitoring)};
  permission_status_view(ui, state, "Required", required);
  ui.add_space(12 - ui.style().item_spacing.y);
  // Built after the first group has handled its clicks, so these rows already show statuses read
  // again there.
  const std::array optional = {row(state, Permission::Microphone), row(state, Permission::Camera),
                               row(state, Permission::Accessibility)};
  permission_status_view(ui, state, "Optional", optional);
  ui.add_space(16 - ui.style().item_spacing.y);
  // Entries 0 and 1 are screen recording and input monitoring; the optional permissions do not
  // affect which buttons appear.
  const bool all_required =
      state.statuses[0] == PermissionStatus::Granted && state.statuses[1] == PermissionStatus::Granted;
  ui.horizontal([&](ui::Ui& row) {
    if (all_required) {
      choice.continue_ = ui::primary_button(row, "Continue").clicked;
    } else {
      choice.continue_ = ui::primary_button(row, "Continue anyway").clicked;
      choice.quit_and_reopen = ui::secondary_button(row, "Quit and reopen").clicked;
    }
  });
  if (!all_required) {
    ui.add_space(8 - ui.style().item_spacing.y);
    ui.label(
        "Already allowed in System Settings? macOS applies Screen Recording and Input Monitoring only after "
        "the "
        "app reopens.",
        11.5f, faint);
  }
  // Taken last, once everything is laid out, since the window's height is worked out from it.
  content_bottom = ui.min_rect().max.y;
  return choice;
}

Vec2 permissions_window_position(std::optional<Vec2> monitor) {
  if (!monitor) return {720, 250};
  // On a 1920 × 1080 monitor this gives (1920 - 480) / 2 = 720 and (1080 - 500) / 2 - 40 = 250,
  // the same place as without a monitor size.
  return {std::max(0.0f, (monitor->x - kPermissionsWidth) / 2), std::max(0.0f, (monitor->y - 500) / 2 - 40)};
}

std::optional<float> permissions_window_height(float content_bottom, float last_height) {
  const float h = std::ceil(content_bottom + 22);
  // Content ending at 467.3 gives ceil(489.3) = 490; with a last height of 489 nothing is set, so
  // rounding cannot make the window flicker between two sizes.
  if (std::abs(h - last_height) > 1) return h;
  return std::nullopt;
}

PermissionsHostFrame permissions_host_frame(ui::Ui& ui, const Rect& area, PermissionsWindow& state,
                                            std::optional<Vec2> monitor, bool close_requested) {
  PermissionsHostFrame out;
  ui::Context& ctx = ui.ctx();
  const double now = ctx.input_time();
  // Done before drawing, so the frame shows what was just read.
  if (now - state.last_status_check > 0.7) {
    state.statuses = state.read_statuses();
    state.last_status_check = now;
  }
  // Kept from then on: a later change of the monitor size does not move the window.
  if (!state.position) state.position = permissions_window_position(monitor);
  out.position = *state.position;
  const ui::Palette p = ui::active_palette();
  ui.painter().rect_filled(area, 0, pal(p, 0));
  float bottom = area.min.y;
  PermissionsChoice choice;
  ui.child({{area.min.x + 22, area.min.y + 22}, {area.max.x - 22, area.max.y - 22}}, ui::Layout::top_down(),
           [&](ui::Ui& body) {
             choice = permissions_window(body, state, pal(p, 5), pal(p, 6), pal(p, 7), bottom);
           });
  // The bottom edge is in the coordinates of `ui`, so the area's top is subtracted. The result
  // includes the upper margin, and the height function adds the lower one.
  out.resize = permissions_window_height(bottom - area.min.y, state.last_height);
  if (out.resize) state.last_height = *out.resize;
  out.done = choice.continue_ || close_requested;
  out.quit_and_reopen = choice.quit_and_reopen;
  // Keeps the statuses fresh without any input. With frames 0.5 s apart, the read comes at every
  // second one, as 0.5 is below the 0.7 limit and 1.0 above it.
  ctx.request_repaint_after(0.5);
  return out;
}

void close_permissions_window(ui::Context& ctx, PermissionsWindow& state) {
  if (state.logo && ctx.textures() != nullptr) ctx.textures()->free(*state.logo);
  // Forgetting the id makes a second call harmless, as there is then nothing left to free.
  state.logo.reset();
}

ui::OsWindowOptions permissions_window_options(const PermissionsWindow& state, std::optional<Vec2> monitor) {
  ui::OsWindowOptions options;
  options.title = std::string(kPermissionsTitle);
  options.position = state.position.value_or(permissions_window_position(monitor));
  // 500 points (the height its place is worked out for) until the content has been measured.
  options.size = {kPermissionsWidth, state.last_height > 0 ? state.last_height : 500};
  options.decorated = true;
  options.transparent = false;
  options.focus_on_show = true;
  options.above = true;
  return options;
}

PermissionsHostFrame show_permissions_window(ui::WindowFrame& frame, PermissionsWindow& state) {
  // Stays at its defaults, neither done nor reopening, unless the window's content is run.
  PermissionsHostFrame out;
  const std::optional<Vec2> monitor = frame.monitor_size;
  frame.show(kPermissionsWindowId, permissions_window_options(state, monitor),
             [&](ui::Ui& ui, ui::OsWindowFrame& window) {
               out = permissions_host_frame(ui, ui.clip_rect(), state, monitor, window.close_requested);
             });
  return out;
}

std::expected<void, std::string> start_detached(const std::filesystem::path& program) {
  const std::string path = program.string();
  // The argument list must end in a null pointer. It points into `path`, which therefore has to
  // live until the spawn has returned.
  std::array<char*, 2> argv = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  // Its own process group, so that it outlives this one's ending.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered by the child's own process id; it takes effect through the
  // flag set before it.
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so the message is made from `rc` and not from
  // errno.
  if (rc != 0) return std::unexpected("start " + path + ": " + std::strerror(rc));
  return {};
}

std::expected<void, std::string> start_program_again() {
  std::error_code ec;
  // The link names the running executable, whatever name or folder it was started from. With `ec`
  // a failure comes back as an error text instead of an exception.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("find the program: " + ec.message());
  return start_detached(self);
}

void notice_title_label(ui::Ui& ui, std::string_view text, ui::Color color) {
  ui.add_space(10 - ui.style().item_spacing.y);
  ui.label(text, 16, color);
}

void notice_step_label(ui::Ui& ui, std::string_view text, ui::Color color) {
  ui.add_space(2 - ui.style().item_spacing.y);
  ui.label(text, 13, color);
}

}  // namespace cw::studio
