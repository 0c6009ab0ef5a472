/*
 * Saves cursor pictures to a folder and reports the id of the shown cursor when it changes.
 * CursorRecorder::start stores the theme's system cursors first, then hands a CursorWatcher to
 * cursor_thread, which polls it and passes handles it does not know to resolve_cursor. The thread
 * and the recorder share one CursorShared, whose handle map and current id are guarded by separate
 * mutexes. stop sets the flag that the loop reads and joins the thread.
 */
#include "cw/recording/capture/cursor_recorder.hpp"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "cw/core/threads.hpp"
#include "cw/platform/displays.hpp"
#include "cw/recording/options.hpp"

namespace cw::recording {

namespace {
constexpr std::string_view component = "CursorRecorder";
constexpr std::uint32_t max_cursor_side = 512;
constexpr std::chrono::nanoseconds tick{16'667'000};

// Shortest form that reads back: "1", "1.5", "1.25".
std::string scale_text(double scale) {
  return fmt::format("{}", scale);
}
}  // namespace

// Rows rely on the field order: the id to save under, then the two names offered to
// load_theme_cursor. The count in the type must match the rows, since a spare element would have
// empty names.
const std::array<SystemCursor, 14> system_cursor_table{{
    {"arrow", "left_ptr", "default"},
    {"iBeam", "xterm", "text"},
    {"pointingHand", "hand2", "pointer"},
    {"crosshair", "crosshair", "crosshair"},
    {"resizeLeftRight", "sb_h_double_arrow", "ew-resize"},
    {"resizeUpDown", "sb_v_double_arrow", "ns-resize"},
    {"windowResizeNorthWestSouthEast", "bottom_right_corner", "nwse-resize"},
    {"windowResizeNorthEastSouthWest", "bottom_left_corner", "nesw-resize"},
    {"openHand", "fleur", "move"},
    {"operationNotAllowed", "crossed_circle", "not-allowed"},
    {"busyButClickable", "left_ptr_watch", "progress"},
    {"wait", "watch", "wait"},
    {"help", "question_arrow", "help"},
    {"upArrow", "sb_up_arrow", "up-arrow"},
}};

std::optional<CursorImage> cursor_image_from(const platform::CursorPixels& pixels) {
  if (pixels.width < 1 || pixels.width > max_cursor_side || pixels.height < 1 ||
      pixels.height > max_cursor_side) {
    return std::nullopt;
  }
  // Four bytes per pixel and no row padding: a 32 by 32 cursor must bring exactly 4096 bytes.
  if (pixels.rgba.size() != std::size_t{pixels.width} * pixels.height * 4) return std::nullopt;
  return CursorImage{pixels.rgba, pixels.width, pixels.height, static_cast<double>(pixels.hot_x),
                     static_cast<double>(pixels.hot_y)};
}

std::string resolve_cursor(CursorShared& shared, std::uint64_t handle, const CursorImage& image) {
  const std::uint64_t hash = cursor_image_hash(image);
  std::string custom = custom_cursor_id(hash);
  std::string id = custom;
  // The answer may be another id than the one offered, and the handle is then mapped to that. If
  // saving fails, the handle keeps the id made from the hash and is not tried again while its
  // entry stays.
  auto saved = save_cursor_image(shared, custom, false, image, hash);
  if (!saved) {
    shared.log.warning(component,
                       fmt::format("Could not save cursor {}: {}", custom, saved.error().to_string()));
  } else {
    if (*saved == custom) shared.log.notice(component, "Saved new cursor image. id=" + custom);
    id = std::move(*saved);
  }
  std::lock_guard lock(shared.handles_mutex);
  // Keeps the map from growing without end; a forgotten handle is simply resolved again when it is
  // next shown.
  if (shared.ids_by_handle.size() > max_cursor_handles) shared.ids_by_handle.clear();
  shared.ids_by_handle[handle] = id;
  return id;
}

void cursor_thread(std::shared_ptr<CursorShared> shared, CursorChangedCallback on_change,
                   platform::CursorWatcher watcher) {
  std::optional<std::uint64_t> last;
  // The first tick looks at the shown cursor; later ticks only at notices.
  bool look = true;
  auto base = std::chrono::steady_clock::now();
  while (!shared->stop.load()) {
    const auto deadline = base + tick;
    if (auto changed = watcher.take_change(); changed && changed != last) look = true;
    if (look) {
      look = false;
      if (auto shown = watcher.current(); shown && shown->first != last) {
        const std::uint64_t handle = shown->first;
        std::optional<std::string> id;
        {
          // Released before resolve_cursor, which locks the same mutex and would otherwise
          // deadlock.
          std::lock_guard lock(shared->handles_mutex);
          if (auto it = shared->ids_by_handle.find(handle); it != shared->ids_by_handle.end())
            id = it->second;
        }
        if (!id) {
          if (auto image = cursor_image_from(shown->second)) id = resolve_cursor(*shared, handle, *image);
        }
        if (id) {
          bool report = false;
          {
            // Different handles can share an id, so the ids are compared before reporting. The
            // callback runs after this lock is released, so a slow one does not block other users
            // of current_id.
            std::lock_guard lock(shared->current_mutex);
            if (shared->current_id != *id) {
              shared->current_id = *id;
              report = true;
            }
          }
          if (report && on_change) on_change(*id);
        }
        // Set even when no id was found, so an unusable picture is not read again until the handle
        // changes.
        last = handle;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < deadline) {
      std::this_thread::sleep_until(deadline);
      // Stepping from the deadline, not the wake-up time, keeps sleep jitter from adding up. A
      // pass of 40 ms takes the other branch instead: the next deadline is then at about 56.7 ms,
      // with no burst of missed ticks.
      base = deadline;
    } else {
      base = now;
    }
  }
}

Result<CursorRecorder> CursorRecorder::start(const std::filesystem::path& folder, RecorderLog log,
                                             CursorChangedCallback on_change) {
  const auto cursors_folder = folder / "cursors";
  std::error_code ec;
  std::filesystem::create_directories(cursors_folder, ec);
  if (ec) return std::unexpected(RecordingError::io(cursors_folder, ec));

  double scale = 1.0;
  for (const auto& monitor : platform::list_monitors()) {
    if (monitor.is_primary) {
      scale = monitor.scale;
      break;
    }
  }
  auto shared = std::make_shared<CursorShared>(folder, log, scale);

  std::size_t loaded = 0;
  for (const auto& row : system_cursor_table) {
    const std::array<std::string_view, 2> names{row.x_name, row.freedesktop_name};
    auto pixels = platform::load_theme_cursor(names);
    if (!pixels) continue;
    auto image = cursor_image_from(*pixels);
    if (!image) continue;
    ++loaded;
    auto saved = save_cursor_image(*shared, std::string(row.id), true, *image, cursor_image_hash(*image));
    if (!saved) {
      log.warning(component, fmt::format("Could not save cursor {}: {}", row.id, saved.error().to_string()));
    }
  }
  std::size_t saved_count = 0;
  {
    std::lock_guard lock(shared->cursors_mutex);
    saved_count = shared->cursors.size();
  }
  // Single cursors that fail to load or save are tolerated; only an empty store makes the start
  // fail.
  if (saved_count == 0) return std::unexpected(RecordingError::capture("could not render any system cursor"));
  log.notice(component, fmt::format("Preloaded system cursors. loaded={} saved={} scale={}", loaded,
                                    saved_count, scale_text(scale)));

  auto watcher = platform::CursorWatcher::open();
  if (!watcher) return std::unexpected(RecordingError::capture("cursor: " + watcher.error().to_string()));

  CursorRecorder recorder;
  recorder.shared_ = shared;
  // The thread holds its own reference to the shared state, so that state outlives a move of the
  // recorder.
  auto thread = start_thread(
      "cw-cursor-poll",
      [shared, on_change = std::move(on_change), w = std::move(*watcher)]() mutable {
        cursor_thread(std::move(shared), std::move(on_change), std::move(w));
      },
      log.on_escape(std::string(component)));
  if (!thread) return std::unexpected(RecordingError::thread_start(thread.error()));
  recorder.thread_ = std::move(*thread);
  return recorder;
}

// A second call finds nothing left to join. The join waits for the pass in progress, including a
// running on_change, so that callback must not call this.
void CursorRecorder::stop() {
  if (shared_) shared_->stop.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace cw::recording
