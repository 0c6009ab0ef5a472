// The cursor recorder: keeps a picture of every cursor shape shown during a
// recording (cursors/<id>.png and cursors.json, see cursor_files.hpp) and
// tells the input recorder which shape is showing.
//
// Threads: start runs on the recorder's thread (it saves the system
// cursors there), then "cw-cursor-poll" (`cursor_thread`) watches the
// cursor 60 times a second until stop; it calls the change callback with no
// lock held. Locks of `CursorShared`: the store's two (ids, then cursors
// inside), and `handles_mutex` and `current_mutex`, each taken alone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "cw/platform/cursors.hpp"
#include "cw/recording/capture/input_recorder.hpp"
#include "cw/recording/cursor_files.hpp"
#include "cw/recording/error.hpp"
#include "cw/recording/log.hpp"

namespace cw::recording {

// One of the system cursors saved at the start, in the order of cursors.json.
struct SystemCursor {
  std::string_view id;                // "arrow", "iBeam", …
  std::string_view x_name;            // the X cursor font name in the theme ("left_ptr")
  std::string_view freedesktop_name;  // the second choice ("default")
};
extern const std::array<SystemCursor, 14> system_cursor_table;

// Handles (cursor serials) remembered before the map is emptied.
inline constexpr std::size_t max_cursor_handles = 256;

struct CursorShared : CursorStore {
  CursorShared(std::filesystem::path recording_folder, RecorderLog recording_log, double monitor_scale)
      : CursorStore(std::move(recording_folder), monitor_scale), log(std::move(recording_log)) {}
  RecorderLog log;
  std::mutex handles_mutex;
  std::unordered_map<std::uint64_t, std::string> ids_by_handle;  // under handles_mutex
  std::mutex current_mutex;
  std::string current_id = "arrow";  // under current_mutex
  std::atomic<bool> stop{false};
};

// The recorder's image of a cursor picture; nothing unless each side is 1 … 512.
std::optional<CursorImage> cursor_image_from(const platform::CursorPixels& pixels);

// What a tick does with a cursor not seen under its handle: the id it is
// known by (saving it when new). Logs as the polling thread does.
std::string resolve_cursor(CursorShared& shared, std::uint64_t handle, const CursorImage& image);

// Body of "cw-cursor-poll".
void cursor_thread(std::shared_ptr<CursorShared> shared, CursorChangedCallback on_change,
                   platform::CursorWatcher watcher);

class CursorRecorder {
 public:
  // Creates `folder`/cursors, saves the system cursors and starts polling.
  static Result<CursorRecorder> start(const std::filesystem::path& folder, RecorderLog log,
                                      CursorChangedCallback on_change);

  CursorRecorder(CursorRecorder&&) noexcept = default;
  CursorRecorder& operator=(CursorRecorder&&) = delete;
  ~CursorRecorder() { stop(); }
  // Raises the stop flag and joins the thread. Idempotent.
  void stop();
  [[nodiscard]] const std::shared_ptr<CursorShared>& shared() const { return shared_; }

 private:
  CursorRecorder() = default;
  std::shared_ptr<CursorShared> shared_;
  std::jthread thread_;
};

}  // namespace cw::recording
