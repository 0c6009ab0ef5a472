/*
 * Receives files dragged onto a window by the XDND protocol without reading that window's own
 * events. attach() creates a hidden window on a separate connection and names it in the target's
 * XdndProxy property, so drag sources send their messages there. One thread reads them:
 * on_message() follows the drag and asks for the file list, on_selection() takes the answer, and
 * publish() stores the result under the mutex and calls the callback. The owner then collects it
 * with take().
 */
#include "cw/platform/xdnd.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "cw/core/threads.hpp"
#include "cw/platform/file_chooser.hpp"
#include "cw/platform/x11.hpp"

namespace cw::platform {

namespace fs = std::filesystem;

namespace {

constexpr long kVersion = 5;
// In bytes: 1 << 20 is 1,048,576.
constexpr std::size_t kMaxList = 1 << 20;

struct Atoms {
  Atom aware, proxy, enter, position, status, leave, drop, finished, selection, type_list, copy, uri_list,
      property;
  explicit Atoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        proxy(XInternAtom(d, "XdndProxy", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        leave(XInternAtom(d, "XdndLeave", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        type_list(XInternAtom(d, "XdndTypeList", False)),
        copy(XInternAtom(d, "XdndActionCopy", False)),
        uri_list(XInternAtom(d, "text/uri-list", False)),
        property(XInternAtom(d, "CW_XDND_FILES", False)) {}
};

}  // namespace

struct XdndProxy::State {
  // The order of these members matters: d is taken from connection, and atoms are interned through
  // d.
  X11Connection connection;
  Display* d;
  Atoms atoms;
  Window target;
  Window proxy = 0;
  int wake_fd = -1;
  // Runs on the proxy thread, so it must not destroy the XdndProxy, whose destructor joins that
  // thread.
  std::function<void()> changed;

  std::mutex mutex;
  Drag drag;  // under mutex

  // The drag now over the window (proxy thread only).
  Window source = 0;
  bool offers_files = false;
  bool asked = false;             // the list was asked for during this hover
  std::optional<bool> has_files;  // once the list came: whether it names local files
  bool dropping = false;
  std::jthread thread;

  State(X11Connection c, Window t) : connection(std::move(c)), d(connection.get()), atoms(d), target(t) {}
  ~State() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // Replaces the hovered list but appends to the dropped one, so two drops before the next take()
  // are both kept.
  void publish(std::vector<fs::path> hovered, std::vector<fs::path> dropped) {
    {
      std::lock_guard lock(mutex);
      drag.hovered = std::move(hovered);
      for (auto& p : dropped) drag.dropped.push_back(std::move(p));
      drag.changed = true;
    }
    // Called after the lock is released, so the callback may call take() without a deadlock.
    if (changed) changed();
  }

  void send(Window to, Atom type, std::array<long, 5> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    // Format 32 messages carry five longs, whatever the size of a long.
    for (std::size_t i = 0; i < data.size(); ++i) e.xclient.data.l[i] = data[i];
    X11ErrorTrap trap(d);  // the source may be gone
    XSendEvent(d, to, False, NoEventMask, &e);
    // Sends the message out and collects its error while the trap still stands.
    trap.sync();
  }

  bool source_offers_files(const XClientMessageEvent& m) {
    // Bit 0 clear means that the message itself holds the types, up to three of them in items 2 to
    // 4.
    if ((m.data.l[1] & 1) == 0) {
      for (int i = 2; i < 5; ++i)
        if (static_cast<Atom>(m.data.l[i]) == atoms.uri_list) return true;
      return false;
    }
    // More than three types: the source's XdndTypeList holds them.
    X11ErrorTrap trap(d);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, source, atoms.type_list, 0, 1024, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 32) {
      // Xlib returns format 32 items as longs, and Atom is an unsigned long, so the buffer can be
      // read as atoms.
      const auto* list = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) found = found || list[i] == atoms.uri_list;
    }
    if (data != nullptr) XFree(data);
    trap.sync();
    return found;
  }

  // Asks the source for its URI list. The answer comes later as a SelectionNotify event to the
  // proxy window, where on_selection() picks it up; the time is the one the source gave in its
  // message.
  void ask(Time time) {
    XConvertSelection(d, atoms.selection, atoms.uri_list, atoms.property, proxy, time);
    XFlush(d);
  }

  // The list the source put on our property, or none when it is missing,
  // of another type or larger than a list may be.
  std::vector<fs::path> read_list() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<fs::path> out;
    // The length counts 32-bit units: 1,048,576 / 4 + 1 = 262,145 units, or 1,048,580 bytes. A
    // list up to 4 bytes too long thus fails the count check, and a longer one leaves after above
    // 0. Passing True deletes the property once it has been read to its end.
    if (XGetWindowProperty(d, proxy, atoms.property, 0, static_cast<long>(kMaxList / 4 + 1), True,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 8 && after == 0 && count <= kMaxList)
      out = paths_of_uri_list(std::string_view(reinterpret_cast<const char*>(data), count), kMaxList);
    if (data != nullptr) XFree(data);
    return out;
  }

  // Ends a drop by telling the source whether the files were taken. The message must go out before
  // source is cleared, and with source at 0 further messages are ignored until the next enter.
  void finish(bool accepted) {
    send(
        source, atoms.finished,
        {static_cast<long>(target), accepted ? 1L : 0L, accepted ? static_cast<long>(atoms.copy) : 0L, 0, 0});
    source = 0;
    offers_files = asked = dropping = false;
    has_files.reset();
  }

  void on_message(const XClientMessageEvent& m) {
    const auto from = static_cast<Window>(m.data.l[0]);
    if (m.message_type == atoms.enter) {
      source = from;
      asked = dropping = false;
      has_files.reset();
      // The top byte is the source's protocol version: 0x05000001 gives 5, and its low bit says
      // that there is a longer type list. source must be set by now, because source_offers_files()
      // reads that list from it.
      offers_files = (m.data.l[1] >> 24) >= 3 && source_offers_files(m);
      publish({}, {});
    } else if (from != source || source == 0) {
      return;  // not the drag we follow
    } else if (m.message_type == atoms.position) {
      // Position messages come with every move, so the list is requested once per hover.
      if (offers_files && !asked) {
        asked = true;
        ask(static_cast<Time>(m.data.l[3]));
      }
      // An empty rectangle: every move is told.
      const bool accept = offers_files && has_files.value_or(true);
      send(source, atoms.status,
           {static_cast<long>(target), accept ? 1L : 0L, 0, 0, accept ? static_cast<long>(atoms.copy) : 0L});
    } else if (m.message_type == atoms.leave) {
      source = 0;
      offers_files = asked = dropping = false;
      has_files.reset();
      publish({}, {});
    } else if (m.message_type == atoms.drop) {
      // A drop that is refused still needs its finished message, since the source waits for it.
      if (!offers_files) return finish(false);
      dropping = true;
      // Asks anew even if the hover already did; dropping tells on_selection() to treat the answer
      // as the drop.
      ask(static_cast<Time>(m.data.l[2]));
    }
  }

  void on_selection(const XSelectionEvent& s) {
    // An answer that comes after the drag has left or finished finds source at 0 and is ignored.
    if (s.requestor != proxy || s.selection != atoms.selection || source == 0) return;
    std::vector<fs::path> paths;
    // None means that the source could not convert its selection. The paths then stay empty, which
    // counts as no files.
    if (s.property != None) paths = read_list();
    if (!dropping) {
      has_files = !paths.empty();
      return publish(std::move(paths), {});
    }
    // Worked out before the paths are moved away.
    const bool took = !paths.empty();
    if (took) publish({}, std::move(paths));
    finish(took);
  }

  void run(std::stop_token stop) {
    // Wakes the endless poll below when a stop is requested. The event fd is not read back, so it
    // stays readable and the loop goes on to its stop check.
    std::stop_callback wake(stop, [this] {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    });
    std::array<pollfd, 2> fds{pollfd{ConnectionNumber(d), POLLIN, 0}, pollfd{wake_fd, POLLIN, 0}};
    while (!stop.stop_requested()) {
      // The queue must be drained before poll: Xlib may already have read events from the socket
      // into memory, and poll would not report those.
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage)
          on_message(e.xclient);
        else if (e.type == SelectionNotify)
          on_selection(e.xselection);
      }
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    }
  }
};

XdndProxy::XdndProxy(std::unique_ptr<State> s) : state_(std::move(s)) {}

XdndProxy::~XdndProxy() {
  if (!state_) return;
  // The thread has to end before anything else here: it uses the same connection, and State's
  // destructor closes wake_fd before its members, the thread among them, are destroyed.
  state_->thread = {};  // stops and joins
  Display* d = state_->d;
  X11ErrorTrap trap(d);  // the window may be gone already
  XDeleteProperty(d, state_->target, state_->atoms.proxy);
  XDestroyWindow(d, state_->proxy);
  trap.sync();
}

Result<std::unique_ptr<XdndProxy>> XdndProxy::attach(unsigned long window, std::function<void()> changed) {
  auto connection = X11Connection::open();
  if (!connection) return std::unexpected(Error::unavailable("no X display (DISPLAY)"));
  auto s = std::make_unique<State>(std::move(*connection), static_cast<Window>(window));
  s->changed = std::move(changed);
  Display* d = s->d;
  XSetWindowAttributes attrs{};
  // Keeps the window manager away from the helper window, which lies off screen and is not mapped.
  attrs.override_redirect = True;
  s->proxy = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                           CWOverrideRedirect, &attrs);
  // Xlib reads format 32 data as longs, so these values must be longs and not 32-bit integers.
  const long version = kVersion;
  const auto proxy = static_cast<long>(s->proxy);
  XChangeProperty(d, s->proxy, s->atoms.aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  // The proxy names itself too. Sources check this to tell a live proxy from a property left
  // behind by a dead one.
  XChangeProperty(d, s->proxy, s->atoms.proxy, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&proxy), 1);
  {
    X11ErrorTrap trap(d);
    XChangeProperty(d, s->target, s->atoms.aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XChangeProperty(d, s->target, s->atoms.proxy, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&proxy), 1);
    // XChangeProperty returns before the server has judged it, so a bad window id shows up only
    // after this sync.
    if (int code = trap.sync(); code != 0) {
      XDestroyWindow(d, s->proxy);
      return std::unexpected(Error::unavailable(fmt::format("the window 0x{:x} took no drag proxy", window)));
    }
  }
  s->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->wake_fd < 0) {
    XDestroyWindow(d, s->proxy);
    return std::unexpected(Error::unavailable("no event fd for the drag proxy"));
  }
  // The State lives on the heap, so this pointer stays valid when the unique_ptr moves into the
  // XdndProxy.
  State* raw = s.get();
  auto thread = start_thread("xdnd", [raw](std::stop_token stop) { raw->run(std::move(stop)); });
  if (!thread) {
    XDestroyWindow(d, s->proxy);
    return std::unexpected(Error::unavailable(thread.error().to_string()));
  }
  s->thread = std::move(*thread);
  return std::unique_ptr<XdndProxy>(new XdndProxy(std::move(s)));
}

// Copies the state, so the hovered files are still there on the next call, while dropped files are
// handed out once.
XdndProxy::Drag XdndProxy::take() {
  std::lock_guard lock(state_->mutex);
  Drag out = state_->drag;
  state_->drag.dropped.clear();
  state_->drag.changed = false;
  return out;
}

}  // namespace cw::platform
