// The window runner: one GLFW window with an OpenGL 3.3 core context over
// GLX, drawn by the toolkit's GLFW and OpenGL 3 back-ends. It sleeps in the
// event wait until input arrives, a repaint deadline passes or another
// thread wakes it, then runs one frame through the hooks.
//
// Threads: run_window runs everything on the calling (main) thread. A Waker
// may be used from any thread, also after the window has closed. A shared
// GL context is made and destroyed on the main thread and made current on
// one job thread at a time.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cw/core/error_head.hpp"
#include "cw/ui/os_window.hpp"
#include "cw/ui/ui.hpp"

namespace cw::ui {

struct WindowOptions {
  std::string title = "Clipwright";
  std::string x11_class = "clipwright";  // WM_CLASS, instance and class
  Vec2 size{1200, 800};                  // inner size, points
  std::optional<Vec2> position;          // outer position
  bool decorated = true;
  bool floating = false;
  bool resizable = true;
  bool transparent = false;
  // Window icon: straight RGBA rows, width × height × 4 bytes; empty for none.
  int icon_width = 0;
  int icon_height = 0;
  std::vector<std::uint8_t> icon_rgba;
  // The main context's fonts (none: default_font_files()), found and baked
  // on a thread while the window opens; a program that sets the same files
  // again bakes nothing more.
  std::function<FontFiles()> fonts;
};

// The one error of the window layer; its display text goes to the log or
// standard error as it is. `detail` is the window system's own words.
struct WindowErrorCases {
  // "cannot open the window system (is an X server on DISPLAY?): {detail}"
  struct NoWindowSystem {
    std::string detail;
    friend bool operator==(const NoWindowSystem&, const NoWindowSystem&) = default;
  };
  // "cannot create the window: {detail}"
  struct WindowFailed {
    std::string detail;
    friend bool operator==(const WindowFailed&, const WindowFailed&) = default;
  };
  // "cannot create a shared GL context: {detail}"
  struct SharedContextFailed {
    std::string detail;
    friend bool operator==(const SharedContextFailed&, const SharedContextFailed&) = default;
  };

  using Case = std::variant<NoWindowSystem, WindowFailed, SharedContextFailed>;
};

struct WindowError : ErrorHead<WindowErrorCases> {
  using ErrorHead::ErrorHead;

  static WindowError no_window_system(std::string detail) { return NoWindowSystem{std::move(detail)}; }
  static WindowError window_failed(std::string detail) { return WindowFailed{std::move(detail)}; }
  static WindowError shared_context_failed(std::string detail) {
    return SharedContextFailed{std::move(detail)};
  }

  // The display text of the case (see each case above).
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const WindowError&, const WindowError&) = default;
};

template <typename T>
using Result = std::expected<T, WindowError>;

namespace window_command {
struct Close {};
struct Title {
  std::string text;
};
struct InnerSize {
  Vec2 size;
};
struct OuterPosition {
  Vec2 position;
};
struct Decorations {
  bool on;
};
struct Floating {
  bool on;
};
struct Resizable {
  bool on;
};
struct Focus {};
// The window manager moves the window with the pointer (primary button down).
struct StartDrag {};
}  // namespace window_command
using WindowCommand =
    std::variant<window_command::Close, window_command::Title, window_command::InnerSize,
                 window_command::OuterPosition, window_command::Decorations, window_command::Floating,
                 window_command::Resizable, window_command::Focus, window_command::StartDrag>;

// A GL context that shares the window's objects (textures, buffers,
// programs, samplers; not framebuffers or vertex arrays), on a hidden
// window of its own, so a job can make GPU objects off the UI thread.
// Made and destroyed on the main thread (WindowFrame::make_shared_context),
// never destroyed while current on a thread; current on one thread at a time.
class SharedGlContext {
 public:
  virtual ~SharedGlContext() = default;
  // Makes the context current on the calling thread.
  virtual bool make_current() = 0;
  // Leaves no context current on the calling thread.
  virtual void release_current() = 0;
};
using SharedGlContextMaker = std::function<Result<std::unique_ptr<SharedGlContext>>()>;

// What a frame's update may see and ask of the window.
struct WindowFrame {
  bool close_requested = false;      // the user asked to close; cancel_close keeps the window
  bool input_pending = false;        // input events wait for the next frames (one change per frame)
  std::uint64_t native_window = 0;   // the X11 window id
  std::optional<Vec2> monitor_size;  // points, of the monitor the window is on
  std::optional<Rect> inner_rect;    // the window's inside on the screen, points
  std::vector<WindowCommand> commands;
  // Makes a context sharing the window's GL objects (none without a window).
  SharedGlContextMaker make_shared_context;
  // Extra OS windows (os_window.hpp); unset where there are none.
  OsWindowHost show_window;
  void send(const WindowCommand& c) { commands.push_back(c); }
  void show(std::uint64_t id, const OsWindowOptions& options, OsWindowContent content) {
    if (show_window) show_window(id, options, content);
  }
  void cancel_close() { cancel_close_ = true; }
  [[nodiscard]] bool close_cancelled() const { return cancel_close_; }

 private:
  bool cancel_close_ = false;
};

// Input the toolkit does not take: files dropped on the window, and the
// files dragged over it (empty where the runner cannot tell).
struct RawInput {
  std::vector<std::string> dropped_files;
  std::vector<std::string> hovered_files;
};

// Wakes the window's loop for a frame.
class Waker {
 public:
  struct Shared;
  Waker() = default;
  explicit Waker(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
  void wake() const;

 private:
  std::shared_ptr<Shared> shared_;
};

struct WindowHooks {
  std::function<void(Context&, Waker)> start;      // once, before the first frame
  std::function<void(Ui&, WindowFrame&)> update;   // every frame
  std::function<void()> exit;                      // once, after the last frame
  std::function<Color()> clear_color;              // premultiplied; default the palette's bg
  std::function<void(const RawInput&)> raw_input;  // before the frame that follows it
  std::function<void()> presented;                 // after each frame's buffer swap (frame benchmarks)
};

Result<void> run_window(const WindowOptions& options, WindowHooks hooks);

}  // namespace cw::ui
