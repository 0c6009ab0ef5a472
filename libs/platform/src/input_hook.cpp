#include "cw/platform/input_hook.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "cw/core/unicode.hpp"
#include "cw/platform/x11.hpp"

namespace cw::platform {

namespace {

std::mutex callback_mutex;
std::shared_ptr<InputCallback> current_callback;

std::shared_ptr<InputCallback> input_callback() {
  std::lock_guard lock(callback_mutex);
  return current_callback;
}

// The keyboard map of the display, for key names and text.
struct Keymap {
  xcb_connection_t* connection = nullptr;
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;

  explicit Keymap(const std::string& display) {
    connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) return;
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                     nullptr))
      return;
    context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (context == nullptr || device < 0) return;
    keymap = xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap != nullptr) state = xkb_state_new(keymap);
  }
  ~Keymap() {
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
    if (connection) xcb_disconnect(connection);
  }
  Keymap(const Keymap&) = delete;
  Keymap& operator=(const Keymap&) = delete;

  void describe(InputHookEvent& event, bool down) {
    if (state == nullptr) return;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, event.keycode);
    char name[64] = {};
    if (xkb_keysym_get_name(sym, name, sizeof name) > 0) event.key_name = unicode::to_valid_utf8(name);
    if (down) {
      char text[64] = {};
      if (xkb_state_key_get_utf8(state, event.keycode, text, sizeof text) > 0)
        event.text = unicode::to_valid_utf8(text);
    }
    xkb_state_update_key(state, event.keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  }
};

std::uint16_t read16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
std::uint32_t read32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void set_input_callback(InputCallback callback) {
  auto next = std::make_shared<InputCallback>(std::move(callback));
  std::lock_guard lock(callback_mutex);
  current_callback.swap(next);
}

struct InputListener::Impl {
  Display* control = nullptr;
  Display* data = nullptr;
  XRecordContext context = 0;
  XRecordRange* range = nullptr;
  std::unique_ptr<Keymap> keymap;
  // stop() writes a byte here; run() watches it beside the connection.
  int wake_read = -1;
  int wake_write = -1;

  ~Impl() {
    if (wake_read >= 0) ::close(wake_read);
    if (wake_write >= 0) ::close(wake_write);
    if (context != 0 && control != nullptr) XRecordFreeContext(control, context);
    if (range != nullptr) XFree(range);
    if (data != nullptr) XCloseDisplay(data);
    if (control != nullptr) XCloseDisplay(control);
  }

  static void deliver(XPointer closure, XRecordInterceptData* record) {
    auto* self = reinterpret_cast<Impl*>(closure);
    if (record->category == XRecordFromServer && record->data_len * 4 >= 32) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(record->data);
      const int type = bytes[0] & 0x7f;
      InputHookEvent event;
      event.server_time_ms = read32(bytes + 4);
      event.root_x = static_cast<std::int16_t>(read16(bytes + 20));
      event.root_y = static_cast<std::int16_t>(read16(bytes + 22));
      event.modifiers = read16(bytes + 28);
      bool known = true;
      switch (type) {
        case KeyPress:
        case KeyRelease:
          event.kind = type == KeyPress ? InputHookEvent::Kind::KeyDown : InputHookEvent::Kind::KeyUp;
          event.keycode = bytes[1];
          if (self->keymap) self->keymap->describe(event, type == KeyPress);
          break;
        case ButtonPress:
        case ButtonRelease:
          event.kind =
              type == ButtonPress ? InputHookEvent::Kind::ButtonDown : InputHookEvent::Kind::ButtonUp;
          event.button = bytes[1];
          break;
        case MotionNotify:
          event.kind = InputHookEvent::Kind::Motion;
          break;
        default:
          known = false;
      }
      if (known) {
        if (auto callback = input_callback(); callback && *callback) (*callback)(event);
      }
    }
    XRecordFreeData(record);
  }
};

Result<std::unique_ptr<InputListener>> InputListener::open(const std::string& display) {
  install_x11_error_handlers();
  auto impl = std::make_unique<Impl>();
  const char* name = display.empty() ? nullptr : display.c_str();
  impl->control = XOpenDisplay(name);
  impl->data = impl->control ? XOpenDisplay(name) : nullptr;
  if (impl->data == nullptr) return std::unexpected(Error::unavailable("no X display to listen to"));
  int major = 0;
  int minor = 0;
  if (!XRecordQueryVersion(impl->control, &major, &minor))
    return std::unexpected(Error::unavailable("the X server has no RECORD extension"));
  impl->range = XRecordAllocRange();
  if (impl->range == nullptr) return std::unexpected(Error::unavailable("out of memory"));
  impl->range->device_events.first = KeyPress;
  impl->range->device_events.last = MotionNotify;
  XRecordClientSpec clients = XRecordAllClients;
  {
    X11ErrorTrap trap(impl->control);
    impl->context = XRecordCreateContext(impl->control, 0, &clients, 1, &impl->range, 1);
    if (impl->context == 0 || trap.sync() != 0) {
      impl->context = 0;
      return std::unexpected(Error::unavailable("the X server refused the RECORD context"));
    }
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(Error::system(sys_error("")));
  impl->wake_read = pipe_fds[0];
  impl->wake_write = pipe_fds[1];
  impl->keymap = std::make_unique<Keymap>(display);
  return std::unique_ptr<InputListener>(new InputListener(std::move(impl)));
}

InputListener::InputListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InputListener::~InputListener() = default;

bool InputListener::run() {
  Impl& d = *impl_;
  if (!XRecordEnableContextAsync(d.data, d.context, &Impl::deliver, reinterpret_cast<XPointer>(&d)))
    return false;
  pollfd fds[2] = {{ConnectionNumber(d.data), POLLIN, 0}, {d.wake_read, POLLIN, 0}};
  for (;;) {
    XRecordProcessReplies(d.data);
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) break;
  }
  XRecordDisableContext(d.control, d.context);
  XSync(d.control, False);
  XRecordProcessReplies(d.data);
  return true;
}

void InputListener::stop() {
  const char byte = 1;
  (void)!::write(impl_->wake_write, &byte, 1);
}

}  // namespace cw::platform
