#include "cw/ui/window.hpp"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>

#include "cw/platform/window_hints.hpp"
#include "cw/platform/window_modes.hpp"
#include "cw/platform/xdnd.hpp"
#include "cw/ui/palette.hpp"
#include "press_times.hpp"
#include "theme_cursors.hpp"

namespace cw::ui {

// Wake-ups may come from any thread and after the window is gone.
struct Waker::Shared {
  std::mutex mutex;
  bool alive = true;
  std::atomic<bool> woken{false};
};

void Waker::wake() const {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->woken = true;
  if (shared_->alive) glfwPostEmptyEvent();
}

namespace {

// Premultiplied bitmaps and colours: drawn with ONE, ONE_MINUS_SRC_ALPHA.
void premultiplied_blend(const ImDrawList*, const ImDrawCmd*) {
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

class GlTextures : public TextureManager {
 public:
  TextureId create(std::string_view, int width, int height, std::span<const std::uint8_t> rgba,
                   TextureOptions options) override {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const GLint filter = options.linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return tex;
  }
  void free(TextureId id) override {
    auto tex = static_cast<GLuint>(id);
    glDeleteTextures(1, &tex);
  }
  bool update(TextureId id, int width, int height, std::span<const std::uint8_t> rgba) override {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    if (w == width && h == height)
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    else
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return true;
  }
};

// Input events as they came; each frame takes them in order but at most one
// change of each button and key, and no change of the modifiers after one,
// since the toolkit has no queue of its own.
struct Event {
  enum class Kind { Pointer, Leave, Button, Key, Char, Wheel, Modifiers } kind;
  Vec2 pos;
  int index = 0;
  bool down = false;
  char32_t ch = 0;
  float wheel = 0;
  float wheel_x = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  std::optional<std::uint32_t> server_time;  // a press's, when known (ms)
};

struct Loop {
  GLFWwindow* window = nullptr;
  std::deque<Event> events;
  RawInput raw;
  bool refresh = false;
  FrameInput input;
  std::array<std::optional<std::uint32_t>, 3> last_press_time{};  // server ms
};

Loop& loop_of(GLFWwindow* w) {
  return *static_cast<Loop*>(glfwGetWindowUserPointer(w));
}

std::optional<Key> key_of(int glfw_key) {
  switch (glfw_key) {
    case GLFW_KEY_TAB:
      return Key::Tab;
    case GLFW_KEY_LEFT:
      return Key::Left;
    case GLFW_KEY_RIGHT:
      return Key::Right;
    case GLFW_KEY_UP:
      return Key::Up;
    case GLFW_KEY_DOWN:
      return Key::Down;
    case GLFW_KEY_HOME:
      return Key::Home;
    case GLFW_KEY_END:
      return Key::End;
    case GLFW_KEY_DELETE:
      return Key::Delete;
    case GLFW_KEY_BACKSPACE:
      return Key::Backspace;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
      return Key::Enter;
    case GLFW_KEY_ESCAPE:
      return Key::Escape;
    case GLFW_KEY_SPACE:
      return Key::Space;
    case GLFW_KEY_A:
      return Key::A;
    case GLFW_KEY_C:
      return Key::C;
    case GLFW_KEY_V:
      return Key::V;
    case GLFW_KEY_X:
      return Key::X;
    case GLFW_KEY_Y:
      return Key::Y;
    case GLFW_KEY_Z:
      return Key::Z;
    case GLFW_KEY_B:
      return Key::B;
    case GLFW_KEY_E:
      return Key::E;
    case GLFW_KEY_I:
      return Key::I;
    case GLFW_KEY_L:
      return Key::L;
    case GLFW_KEY_M:
      return Key::M;
    case GLFW_KEY_R:
      return Key::R;
    case GLFW_KEY_S:
      return Key::S;
    case GLFW_KEY_T:
      return Key::T;
    case GLFW_KEY_BACKSLASH:
      return Key::Backslash;
    case GLFW_KEY_LEFT_BRACKET:
      return Key::LeftBracket;
    case GLFW_KEY_RIGHT_BRACKET:
      return Key::RightBracket;
    case GLFW_KEY_EQUAL:
    case GLFW_KEY_KP_ADD:
      return Key::Equal;
    case GLFW_KEY_MINUS:
    case GLFW_KEY_KP_SUBTRACT:
      return Key::Minus;
    default:
      if (glfw_key >= GLFW_KEY_0 && glfw_key <= GLFW_KEY_9)
        return static_cast<Key>(static_cast<int>(Key::Num0) + (glfw_key - GLFW_KEY_0));
      return std::nullopt;
  }
}

void install_callbacks(GLFWwindow* w) {
  glfwSetCursorPosCallback(w, [](GLFWwindow* win, double x, double y) {
    loop_of(win).events.push_back(
        {.kind = Event::Kind::Pointer, .pos = {static_cast<float>(x), static_cast<float>(y)}});
  });
  glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int entered) {
    if (!entered) {
      loop_of(win).events.push_back({.kind = Event::Kind::Leave});
      return;
    }
    // GLFW drops the entering position when it equals the last one it
    // reported: a pointer back at the spot it left would stay "outside".
    double x = 0, y = 0;
    glfwGetCursorPos(win, &x, &y);
    loop_of(win).events.push_back(
        {.kind = Event::Kind::Pointer, .pos = {static_cast<float>(x), static_cast<float>(y)}});
  });
  glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int mods) {
    if (button < 0 || button > 2) return;
    auto& l = loop_of(win);
    l.events.push_back({.kind = Event::Kind::Modifiers,
                        .ctrl = (mods & GLFW_MOD_CONTROL) != 0,
                        .shift = (mods & GLFW_MOD_SHIFT) != 0,
                        .alt = (mods & GLFW_MOD_ALT) != 0});
    // Left, right and middle are the server's buttons 1, 3 and 2.
    constexpr std::array<unsigned, 3> x_button = {1, 3, 2};
    std::optional<std::uint32_t> at;
    if (action == GLFW_PRESS)
      at = press_times::take(glfwGetX11Window(win), x_button[static_cast<std::size_t>(button)]);
    l.events.push_back(
        {.kind = Event::Kind::Button, .index = button, .down = action == GLFW_PRESS, .server_time = at});
  });
  glfwSetScrollCallback(w, [](GLFWwindow* win, double dx, double dy) {
    // The wheel carries no modifiers: read them now, so that Ctrl+wheel zooms
    // even when Ctrl went down without another event.
    auto& l = loop_of(win);
    auto held = [win](int a, int b) {
      return glfwGetKey(win, a) == GLFW_PRESS || glfwGetKey(win, b) == GLFW_PRESS;
    };
    l.events.push_back({.kind = Event::Kind::Modifiers,
                        .ctrl = held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL),
                        .shift = held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT),
                        .alt = held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT)});
    l.events.push_back(
        {.kind = Event::Kind::Wheel, .wheel = static_cast<float>(dy), .wheel_x = static_cast<float>(dx)});
  });
  glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int, int action, int mods) {
    auto& l = loop_of(win);
    // A key's state can miss a modifier that synthetic input (XTest) holds:
    // the modifier keys' own presses, which GLFW tracks, count too. A
    // modifier's own event counts by that table alone (its state is the one
    // before it).
    auto held = [win](int a, int b) {
      return glfwGetKey(win, a) == GLFW_PRESS || glfwGetKey(win, b) == GLFW_PRESS;
    };
    const bool modifier_key = key == GLFW_KEY_LEFT_SHIFT || key == GLFW_KEY_RIGHT_SHIFT ||
                              key == GLFW_KEY_LEFT_CONTROL || key == GLFW_KEY_RIGHT_CONTROL ||
                              key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT;
    if (modifier_key) mods = 0;
    l.events.push_back({.kind = Event::Kind::Modifiers,
                        .ctrl = (mods & GLFW_MOD_CONTROL) != 0 || held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL),
                        .shift = (mods & GLFW_MOD_SHIFT) != 0 || held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT),
                        .alt = (mods & GLFW_MOD_ALT) != 0 || held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT)});
    auto k = key_of(key);
    if (!k || action == GLFW_REPEAT) return;
    l.events.push_back(
        {.kind = Event::Kind::Key, .index = static_cast<int>(*k), .down = action == GLFW_PRESS});
  });
  glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int c) {
    loop_of(win).events.push_back({.kind = Event::Kind::Char, .ch = static_cast<char32_t>(c)});
  });
  glfwSetDropCallback(w, [](GLFWwindow* win, int count, const char** paths) {
    for (int i = 0; i < count; ++i) loop_of(win).raw.dropped_files.emplace_back(paths[i]);
  });
  glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) { loop_of(win).refresh = true; });
}

// The proxy's news into `raw`: the files hovered now (an empty list after a
// leave) and those dropped. Whether there was news.
bool take_drag(platform::XdndProxy& proxy, RawInput& raw) {
  auto drag = proxy.take();
  if (!drag.changed) return false;
  raw.hovered_files.clear();
  for (const auto& p : drag.hovered) raw.hovered_files.push_back(p.string());
  for (const auto& p : drag.dropped) raw.dropped_files.push_back(p.string());
  return true;
}

// Takes the events of one frame into `input`. Returns whether any was taken.
bool take_events(Loop& l) {
  FrameInput& in = l.input;
  in.characters.clear();
  in.wheel = 0;
  in.wheel_x = 0;
  in.press_gap = {};
  std::array<bool, 3> button_changed{};
  std::array<bool, kKeyCount> key_changed{};
  bool pointer_moved = false;
  bool pressed = false;  // a key or button changed in this frame
  bool any = false;
  while (!l.events.empty()) {
    const Event& e = l.events.front();
    switch (e.kind) {
      case Event::Kind::Button:
        if (button_changed[static_cast<std::size_t>(e.index)] || pointer_moved) return any;
        button_changed[static_cast<std::size_t>(e.index)] = true;
        pressed = true;
        in.buttons[static_cast<std::size_t>(e.index)] = e.down;
        if (e.down) {
          // The time since the last press by the server's clock: presses
          // queued behind a long frame come in frames close together or far
          // apart whatever their own spacing was.
          auto& last = l.last_press_time[static_cast<std::size_t>(e.index)];
          if (e.server_time && last)
            in.press_gap[static_cast<std::size_t>(e.index)] =
                static_cast<std::uint32_t>(*e.server_time - *last) / 1000.0;
          last = e.server_time;
        }
        break;
      case Event::Kind::Key:
        if (key_changed[static_cast<std::size_t>(e.index)]) return any;
        key_changed[static_cast<std::size_t>(e.index)] = true;
        pressed = true;
        in.keys[static_cast<std::size_t>(e.index)] = e.down;
        break;
      case Event::Kind::Pointer:
        // Moves and button changes take turns between frames, so that the
        // toolkit sees each press and release where it happened (a drag
        // starts at its press and ends where it was let go).
        if (std::find(button_changed.begin(), button_changed.end(), true) != button_changed.end()) return any;
        in.pointer = e.pos;
        pointer_moved = true;
        break;
      case Event::Kind::Leave:
        in.pointer.reset();
        break;
      case Event::Kind::Char:
        in.characters.push_back(e.ch);
        break;
      case Event::Kind::Wheel:
        in.wheel += e.wheel;
        in.wheel_x += e.wheel_x;
        break;
      case Event::Kind::Modifiers:
        // The frame reads its keys and buttons with the modifiers held at
        // them: a change after them waits for the next frame (Ctrl let go
        // before the E of a quick Ctrl+E).
        if (pressed && (e.ctrl != in.ctrl || e.shift != in.shift || e.alt != in.alt)) return any;
        in.ctrl = e.ctrl;
        in.shift = e.shift;
        in.alt = e.alt;
        break;
    }
    l.events.pop_front();
    any = true;
  }
  return any;
}

// `name` is the window's title at creation: an empty title gives the window
// manager's bar that name instead of its "Unnamed Window" (the program draws
// what the screen shows in its own top bar).
void apply(GLFWwindow* w, const WindowCommand& c, const std::string& name, bool& quit) {
  std::visit(
      [&](const auto& cmd) {
        using T = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<T, window_command::Close>) {
          quit = true;
        } else if constexpr (std::is_same_v<T, window_command::Title>) {
          glfwSetWindowTitle(w, cmd.text.empty() ? name.c_str() : cmd.text.c_str());
        } else if constexpr (std::is_same_v<T, window_command::InnerSize>) {
          glfwSetWindowSize(w, static_cast<int>(std::lround(cmd.size.x)),
                            static_cast<int>(std::lround(cmd.size.y)));
        } else if constexpr (std::is_same_v<T, window_command::OuterPosition>) {
          glfwSetWindowPos(w, static_cast<int>(std::lround(cmd.position.x)),
                           static_cast<int>(std::lround(cmd.position.y)));
        } else if constexpr (std::is_same_v<T, window_command::Decorations>) {
          glfwSetWindowAttrib(w, GLFW_DECORATED, cmd.on ? GLFW_TRUE : GLFW_FALSE);
        } else if constexpr (std::is_same_v<T, window_command::Floating>) {
          glfwSetWindowAttrib(w, GLFW_FLOATING, cmd.on ? GLFW_TRUE : GLFW_FALSE);
        } else if constexpr (std::is_same_v<T, window_command::Resizable>) {
          glfwSetWindowAttrib(w, GLFW_RESIZABLE, cmd.on ? GLFW_TRUE : GLFW_FALSE);
        } else if constexpr (std::is_same_v<T, window_command::Focus>) {
          glfwFocusWindow(w);
        } else if constexpr (std::is_same_v<T, window_command::StartDrag>) {
          double cx = 0, cy = 0;
          int wx = 0, wy = 0;
          glfwGetCursorPos(w, &cx, &cy);
          glfwGetWindowPos(w, &wx, &wy);
          cw::platform::start_window_move(glfwGetX11Display(), glfwGetX11Window(w), wx + static_cast<int>(cx),
                                          wy + static_cast<int>(cy));
        }
      },
      c);
}

// Before a frame: the whole font texture, when the atlas was built again.
// The back-end's first frame would make its shaders and a font texture of
// its own, so the first call makes them both, once.
void upload_fonts(Context& ctx, bool& device_objects) {
  if (!device_objects) {
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    device_objects = true;
    ctx.fonts_uploaded();
    return;
  }
  if (!ctx.fonts_changed()) return;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  ctx.fonts_uploaded();
}

// After a frame, before it is drawn: the atlas areas drawn on since (the
// frame's new text rows among them).
void upload_font_areas(Context& ctx) {
  const std::vector<FontTextureArea>& areas = ctx.font_texture_changes();
  if (areas.empty()) return;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  ctx.font_atlas_pixels(&pixels, &width, &height);
  const auto texture = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(ImGui::GetIO().Fonts->TexID));
  if (pixels != nullptr && texture != 0) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    for (const FontTextureArea& a : areas) {
      const int x = std::clamp(a.x, 0, width), y = std::clamp(a.y, 0, height);
      const int w = std::min(a.width, width - x), h = std::min(a.height, height - y);
      if (w <= 0 || h <= 0) continue;
      glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                      pixels + (static_cast<std::size_t>(y) * width + x) * 4);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  }
  ctx.font_areas_uploaded();
}

void context_hints() {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_NATIVE_CONTEXT_API);  // GLX
}

// A hidden 1 x 1 window whose context shares the main window's objects.
class GlfwSharedContext : public SharedGlContext {
 public:
  explicit GlfwSharedContext(GLFWwindow* w) : window_(w) {}
  ~GlfwSharedContext() override { glfwDestroyWindow(window_); }
  GlfwSharedContext(const GlfwSharedContext&) = delete;
  GlfwSharedContext& operator=(const GlfwSharedContext&) = delete;
  bool make_current() override {
    glfwMakeContextCurrent(window_);
    return glfwGetCurrentContext() == window_;
  }
  void release_current() override { glfwMakeContextCurrent(nullptr); }

 private:
  GLFWwindow* window_;
};

Result<std::unique_ptr<SharedGlContext>> make_shared_context(GLFWwindow* main) {
  // Window creation belongs to the main thread; GLFW puts the caller's
  // current context back afterwards.
  glfwDefaultWindowHints();
  context_hints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* w = glfwCreateWindow(1, 1, "shared context", nullptr, main);
  if (w == nullptr) {
    const char* desc = nullptr;
    glfwGetError(&desc);
    return std::unexpected(WindowError::shared_context_failed(desc != nullptr ? desc : ""));
  }
  return std::make_unique<GlfwSharedContext>(w);
}

// The size of the monitor holding the window's centre (the first one when
// none holds it), in screen coordinates.
std::optional<Vec2> monitor_size_of(GLFWwindow* w) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  if (count <= 0) return std::nullopt;
  int wx = 0, wy = 0, ww = 0, wh = 0;
  glfwGetWindowPos(w, &wx, &wy);
  glfwGetWindowSize(w, &ww, &wh);
  const int cx = wx + ww / 2, cy = wy + wh / 2;
  GLFWmonitor* chosen = monitors[0];
  for (int i = 0; i < count; ++i) {
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitors[i], &mx, &my);
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode != nullptr && cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) {
      chosen = monitors[i];
      break;
    }
  }
  const GLFWvidmode* mode = glfwGetVideoMode(chosen);
  if (mode == nullptr) return std::nullopt;
  return Vec2{static_cast<float>(mode->width), static_cast<float>(mode->height)};
}

// An extra OS window: its own GLFW window (sharing the main window's GL
// objects), input and facade context with their back-ends.
struct ExtraWindow {
  GLFWwindow* window = nullptr;
  Loop loop;
  std::unique_ptr<Context> ctx;
  std::optional<float> shape_side;
  Vec2 size;  // the inner size last asked for
  bool shown = false;
  bool close_requested = false;
  bool device_objects = false;  // the back-end's shaders and font texture
};

class ExtraWindows {
 public:
  ExtraWindows(GLFWwindow* main, const Context* main_ctx, TextureManager* textures)
      : main_(main), main_ctx_(main_ctx), textures_(textures) {}
  ExtraWindows(const ExtraWindows&) = delete;
  ExtraWindows& operator=(const ExtraWindows&) = delete;
  ~ExtraWindows() {
    for (auto& [id, w] : windows_) destroy(w);
  }

  [[nodiscard]] bool has_events() const {
    for (const auto& [id, w] : windows_)
      if (!w.loop.events.empty() || w.loop.refresh) return true;
    return false;
  }

  // Shows and draws window `id` within the main window's frame.
  void show(std::uint64_t id, const OsWindowOptions& shown, OsWindowContent content,
            std::optional<double>& repaint) {
    ExtraWindow& w = windows_[id];
    if (w.window == nullptr && !create(w, shown)) {
      windows_.erase(id);
      return;
    }
    w.shown = true;
    // A window fitted to its content asks for another size in a later frame.
    if (shown.size.x != w.size.x || shown.size.y != w.size.y) {
      w.size = shown.size;
      glfwSetWindowSize(w.window, static_cast<int>(std::lround(shown.size.x)),
                        static_cast<int>(std::lround(shown.size.y)));
    }
    if (glfwWindowShouldClose(w.window)) {
      w.close_requested = true;
      glfwSetWindowShouldClose(w.window, GLFW_FALSE);
    }
    take_events(w.loop);
    int iw = 0, ih = 0, fw = 0, fh = 0, x = 0, y = 0;
    glfwGetWindowSize(w.window, &iw, &ih);
    glfwGetFramebufferSize(w.window, &fw, &fh);
    glfwGetWindowPos(w.window, &x, &y);
    w.loop.input.screen_size = {static_cast<float>(iw), static_cast<float>(ih)};
    w.loop.input.pixels_per_point = iw > 0 ? static_cast<float>(fw) / static_cast<float>(iw) : 1.0f;
    w.loop.input.time = glfwGetTime();

    ImGuiContext* outer = ImGui::GetCurrentContext();
    glfwMakeContextCurrent(w.window);
    w.ctx->make_current();
    w.ctx->update_fonts();
    upload_fonts(*w.ctx, w.device_objects);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    OsWindowFrame state;
    state.close_requested = std::exchange(w.close_requested, false);
    state.position = Vec2{static_cast<float>(x), static_cast<float>(y)};
    state.native_window = glfwGetX11Window(w.window);
    w.ctx->begin_frame(w.loop.input);
    content(w.ctx->root(), state);
    const FrameOutput out = w.ctx->end_frame();
    upload_font_areas(*w.ctx);
    glViewport(0, 0, fw, fh);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(static_cast<ImDrawData*>(w.ctx->draw_data()));
    glfwSwapBuffers(w.window);
    glfwMakeContextCurrent(main_);
    if (outer != nullptr) ImGui::SetCurrentContext(outer);

    if (state.start_move) {
      double cx = 0, cy = 0;
      glfwGetCursorPos(w.window, &cx, &cy);
      platform::start_window_move(glfwGetX11Display(), glfwGetX11Window(w.window), x + static_cast<int>(cx),
                                  y + static_cast<int>(cy));
    }
    if (out.repaint_after && (!repaint || *out.repaint_after < *repaint)) repaint = out.repaint_after;
    if (!w.loop.events.empty()) repaint = 0;
  }

  // After the main frame: the windows it did not show close.
  void end_frame() {
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (!it->second.shown) {
        destroy(it->second);
        it = windows_.erase(it);
      } else {
        it->second.shown = false;
        ++it;
      }
    }
  }

 private:
  bool create(ExtraWindow& w, const OsWindowOptions& shown) {
    glfwDefaultWindowHints();
    context_hints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, shown.decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, shown.above ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, shown.transparent ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, shown.focus_on_show ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "clipwright");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "clipwright");
    GLFWwindow* window =
        glfwCreateWindow(static_cast<int>(std::lround(shown.size.x)),
                         static_cast<int>(std::lround(shown.size.y)), shown.title.c_str(), nullptr, main_);
    glfwMakeContextCurrent(main_);
    if (window == nullptr) return false;
    w.window = window;
    w.size = shown.size;
    glfwSetWindowPos(window, static_cast<int>(std::lround(shown.position.x)),
                     static_cast<int>(std::lround(shown.position.y)));
    platform::set_extra_window_hints(
        glfwGetX11Display(), glfwGetX11Window(window),
        {.above = shown.above,
         .skip_taskbar = true,
         .take_focus = shown.focus_on_show,
         .decorated = shown.decorated});
    if (shown.rounded_side) {
      // No compositor draws the see-through corners: the window is cut to its shape.
      const float inset_x = (shown.size.x - *shown.rounded_side) / 2,
                  inset_y = (shown.size.y - *shown.rounded_side) / 2;
      const platform::RoundedRect r{static_cast<std::int32_t>(std::lround(inset_x)),
                                    static_cast<std::int32_t>(std::lround(inset_y)),
                                    static_cast<std::int32_t>(std::lround(inset_x + *shown.rounded_side)),
                                    static_cast<std::int32_t>(std::lround(inset_y + *shown.rounded_side)),
                                    static_cast<std::int32_t>(std::lround(2 * shown.rounded_radius))};
      platform::set_window_region(glfwGetX11Window(window), std::span(&r, 1));
    }
    glfwSetWindowUserPointer(window, &w.loop);
    w.loop.window = window;
    install_callbacks(window);
    glfwShowWindow(window);

    ImGuiContext* outer = ImGui::GetCurrentContext();
    w.ctx = std::make_unique<Context>();
    w.ctx->set_fonts_of(*main_ctx_);
    w.ctx->set_texture_manager(textures_);
    w.ctx->set_premultiplied_blend(&premultiplied_blend);
    apply_palette(*w.ctx);
    w.ctx->make_current();
    glfwMakeContextCurrent(window);
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    glfwMakeContextCurrent(main_);
    if (outer != nullptr) ImGui::SetCurrentContext(outer);
    return true;
  }

  void destroy(ExtraWindow& w) {
    if (w.window == nullptr) return;
    ImGuiContext* outer = ImGui::GetCurrentContext();
    glfwMakeContextCurrent(w.window);
    w.ctx->make_current();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    glfwMakeContextCurrent(main_);
    if (outer != nullptr) ImGui::SetCurrentContext(outer);
    w.ctx.reset();
    glfwDestroyWindow(w.window);
    w.window = nullptr;
  }

  GLFWwindow* main_;
  const Context* main_ctx_;
  TextureManager* textures_;
  std::map<std::uint64_t, ExtraWindow> windows_;
};

}  // namespace

Result<void> run_window(const WindowOptions& options, WindowHooks hooks) {
  // Before any thread starts: Xlib reads the compose table a character at a
  // time, and once a process has a second thread every read takes a lock.
  if (glfwInit() != GLFW_TRUE) {
    const char* desc = nullptr;
    glfwGetError(&desc);
    return std::unexpected(WindowError::no_window_system(desc != nullptr ? desc : "unknown error"));
  }
  // The context, its fonts found and baked while the window opens.
  std::future<std::unique_ptr<Context>> made =
      std::async(std::launch::async, [fonts = options.fonts] {
        auto ctx = fonts ? std::make_unique<Context>(fonts()) : std::make_unique<Context>();
        ctx->bake_fonts({});
        return ctx;
      });
  context_hints();
  glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_FLOATING, options.floating ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, options.transparent ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.x11_class.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.x11_class.c_str());
  if (options.position) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(static_cast<int>(options.size.x), static_cast<int>(options.size.y),
                                        options.title.c_str(), nullptr, nullptr);
  if (window == nullptr) {
    const char* desc = nullptr;
    glfwGetError(&desc);
    glfwTerminate();
    return std::unexpected(WindowError::window_failed(desc != nullptr ? desc : ""));
  }
  if (!options.icon_rgba.empty() &&
      options.icon_rgba.size() == static_cast<std::size_t>(options.icon_width) * options.icon_height * 4) {
    GLFWimage image{options.icon_width, options.icon_height,
                    const_cast<unsigned char*>(options.icon_rgba.data())};
    glfwSetWindowIcon(window, 1, &image);
  }
  if (options.position) {
    glfwSetWindowPos(window, static_cast<int>(options.position->x), static_cast<int>(options.position->y));
    glfwShowWindow(window);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);
  press_times::watch(glfwGetX11Display());

  auto shared = std::make_shared<Waker::Shared>();
  {
    Loop loop;
    loop.window = window;
    glfwSetWindowUserPointer(window, &loop);
    install_callbacks(window);

    const std::unique_ptr<Context> owned = made.get();
    Context& ctx = *owned;
    GlTextures textures;
    ctx.set_texture_manager(&textures);
    ctx.set_premultiplied_blend(&premultiplied_blend);
    ctx.set_clipboard_source([window] {
      const char* text = glfwGetClipboardString(window);
      return text != nullptr ? std::string(text) : std::string();
    });
    ctx.make_current();
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    ExtraWindows extras(window, &ctx, &textures);
    if (hooks.start) hooks.start(ctx, Waker(shared));
    // GLFW reports drops but not hovering: the drags go to a proxy of ours.
    auto drags = platform::XdndProxy::attach(glfwGetX11Window(window), [shared] { Waker(shared).wake(); });
    if (!drags) spdlog::warn("Dragged files are not shown while hovering: {}", drags.error().to_string());

    bool device_objects = false;
    int frames_due = 2;    // the first frames lay out and settle hover state
    double deadline = -1;  // the next repaint asked for, glfwGetTime() seconds; -1 none
    bool quit = false;
    bool close_requested = false;
    ThemeCursors theme_cursors;
    bool theme_cursor_shown = false;
    while (!quit) {
      const bool busy = frames_due > 0 || !loop.events.empty() || shared->woken.load() || extras.has_events();
      if (busy) {
        glfwPollEvents();
      } else if (deadline >= 0) {
        glfwWaitEventsTimeout(std::max(0.0, deadline - glfwGetTime()));
      } else {
        glfwWaitEvents();
      }
      if (glfwWindowShouldClose(window)) {
        close_requested = true;
        glfwSetWindowShouldClose(window, GLFW_FALSE);
      }
      const bool woken = shared->woken.exchange(false);
      const bool due = deadline >= 0 && glfwGetTime() >= deadline;
      const bool dragged = drags && take_drag(**drags, loop.raw);
      if (!(frames_due > 0 || !loop.events.empty() || woken || due || loop.refresh || close_requested ||
            dragged || !loop.raw.dropped_files.empty() || extras.has_events()))
        continue;
      loop.refresh = false;
      if (due) deadline = -1;

      if (dragged || !loop.raw.dropped_files.empty()) {
        if (hooks.raw_input) hooks.raw_input(loop.raw);
        loop.raw = {};
      }
      const bool had_input = take_events(loop);
      // Two queries of the server: a resize between them would give a false
      // pixel ratio for one frame, so they are taken again until they agree.
      int w = 0, h = 0, fw = 0, fh = 0;
      for (int tries = 0; tries < 3; ++tries) {
        glfwGetWindowSize(window, &w, &h);
        glfwGetFramebufferSize(window, &fw, &fh);
        int w2 = 0, h2 = 0;
        glfwGetWindowSize(window, &w2, &h2);
        if (w2 == w && h2 == h) break;
      }
      loop.input.screen_size = {static_cast<float>(w), static_cast<float>(h)};
      loop.input.pixels_per_point = w > 0 ? static_cast<float>(fw) / static_cast<float>(w) : 1.0f;
      loop.input.time = glfwGetTime();
      auto clear_color = [&] { return hooks.clear_color ? hooks.clear_color() : active_palette()[Role::bg]; };
      const Color cleared = clear_color();
      loop.input.cleared = cleared.a == 255 ? std::optional(cleared) : std::nullopt;

      ctx.update_fonts();
      upload_fonts(ctx, device_objects);
      ImGui_ImplOpenGL3_NewFrame();
      // While one of the theme's cursors shows, the backend leaves it alone.
      if (theme_cursor_shown)
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
      else
        ImGui::GetIO().ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
      ImGui_ImplGlfw_NewFrame();
      ctx.begin_frame(loop.input);
      WindowFrame frame;
      frame.close_requested = close_requested;
      frame.input_pending = !loop.events.empty();
      frame.native_window = glfwGetX11Window(window);
      frame.monitor_size = monitor_size_of(window);
      {
        int ix = 0, iy = 0, iw = 0, ih = 0;
        glfwGetWindowPos(window, &ix, &iy);
        glfwGetWindowSize(window, &iw, &ih);
        const Vec2 at{static_cast<float>(ix), static_cast<float>(iy)};
        frame.inner_rect = Rect{at, {at.x + static_cast<float>(iw), at.y + static_cast<float>(ih)}};
      }
      frame.make_shared_context = [window] { return make_shared_context(window); };
      std::optional<double> extra_repaint;
      frame.show_window = [&](std::uint64_t id, const OsWindowOptions& shown, OsWindowContent content) {
        extras.show(id, shown, content, extra_repaint);
      };
      if (hooks.update) hooks.update(ctx.root(), frame);
      FrameOutput out = ctx.end_frame();
      upload_font_areas(ctx);
      theme_cursor_shown = theme_cursors.apply(window, out.cursor);
      extras.end_frame();
      if (extra_repaint && (!out.repaint_after || *extra_repaint < *out.repaint_after))
        out.repaint_after = extra_repaint;
      if (close_requested && !frame.close_cancelled()) quit = true;
      close_requested = false;

      // The colour asked again: a frame that changed the window's mode
      // clears to its new one, unless it left areas to the old one.
      Color clear = clear_color();
      if (out.relies_on_cleared) clear = cleared;
      glViewport(0, 0, fw, fh);
      glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(static_cast<ImDrawData*>(ctx.draw_data()));
      glfwSwapBuffers(window);
      if (hooks.presented) hooks.presented();

      for (const std::string& text : out.copied) glfwSetClipboardString(window, text.c_str());
      if (out.repaint_after) {
        const double at = glfwGetTime() + *out.repaint_after;
        if (deadline < 0 || at < deadline) deadline = at;
      }
      for (const auto& c : frame.commands) apply(window, c, options.title, quit);
      if (frames_due > 0) --frames_due;
      // One more frame after input lets hover and focus settle.
      if (had_input) frames_due = std::max(frames_due, 1);
    }
    if (hooks.exit) hooks.exit();
    if (drags) drags->reset();  // while the window still exists
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    {
      std::lock_guard lock(shared->mutex);
      shared->alive = false;
    }
  }
  glfwDestroyWindow(window);
  glfwTerminate();
  return {};
}

}  // namespace cw::ui
