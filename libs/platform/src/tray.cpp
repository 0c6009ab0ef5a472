/*
 * Shows a tray icon with a flat menu by serving a StatusNotifierItem and a dbusmenu object on the
 * session bus. TrayIcon::create sets up the connection, both objects and the first registration on
 * the caller's thread, then starts one thread that runs Impl::run and handles the bus from there
 * on. Clicks travel from that thread through a channel to try_next_event; tooltips travel the
 * other way through a string and a flag under a mutex, with an eventfd to wake the poll. The menu
 * and options do not change once the thread runs, so they are read without a lock.
 */
#include "cw/platform/tray.hpp"

#include <poll.h>
#include <sdbus-c++/sdbus-c++.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "cw/core/channel.hpp"
#include "cw/core/threads.hpp"

namespace cw::platform {

// Names of this file only (the library builds in unity batches).
namespace sni {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kTrayInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr auto kTrayCallTimeout = std::chrono::seconds(2);

using MenuProperties = std::map<std::string, sdbus::Variant>;
using MenuLayout = sdbus::Struct<std::int32_t, MenuProperties, std::vector<sdbus::Variant>>;
using IconPixmapEntry = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
using ToolTipValue = sdbus::Struct<std::string, std::vector<IconPixmapEntry>, std::string, std::string>;
using MenuEventEntry = sdbus::Struct<std::int32_t, std::string, sdbus::Variant, std::uint32_t>;

// Tray icons made in this process, for distinct bus names.
std::atomic<unsigned> g_tray_icons{0};

// Whether `names` asks for `name` (an empty list asks for all).
bool property_wanted(const std::vector<std::string>& names, const std::string& name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace sni

using namespace sni;

std::string TrayMenu::add_item(std::string label) {
  // Ids start at 1 because 0 stands for the menu's root. Separators use up ids too: an item, a
  // separator and an item get 1, 2 and 3, and the second item's id is returned as "3".
  const auto id = static_cast<std::int32_t>(entries_.size() + 1);
  entries_.push_back({id, std::move(label), false});
  return std::to_string(id);
}

void TrayMenu::add_separator() {
  entries_.push_back({static_cast<std::int32_t>(entries_.size() + 1), {}, true});
}

std::vector<std::uint8_t> argb32_from_rgba(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out(rgba.size());
  // Moves alpha from last to first in each pixel: the bytes 10 20 30 FF become FF 10 20 30. Bytes
  // left over after the last whole pixel stay zero in the output.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out[i] = rgba[i + 3];
    out[i + 1] = rgba[i];
    out[i + 2] = rgba[i + 1];
    out[i + 3] = rgba[i + 2];
  }
  return out;
}

// The state shared by the bus thread and the owner's calls. Members are destroyed in reverse
// order, so conn has to stay declared before the objects, the proxy and the match that were made
// from it.
struct TrayIcon::Impl {
  TrayMenu menu;
  TrayOptions options;
  std::vector<std::uint8_t> argb;
  std::string service;
  std::unique_ptr<sdbus::IConnection> conn;
  std::unique_ptr<sdbus::IObject> item;
  std::unique_ptr<sdbus::IObject> menu_object;
  std::unique_ptr<sdbus::IProxy> watcher;
  sdbus::Slot owner_match;
  // An eventfd owned by this struct; -1 until create has made it, which is why the destructor
  // tests it.
  int wake_fd = -1;
  std::mutex mutex;
  std::string tooltip;       // guarded by mutex
  bool tooltip_new = false;  // guarded by mutex
  std::optional<Sender<std::string>> events;
  std::optional<Receiver<std::string>> received;
  std::jthread thread;

  ~Impl() {
    // This runs before the members are destroyed, the thread included, so the thread must already
    // be joined or it could still poll or write a closed descriptor.
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // Adds one to the eventfd counter, which stays readable until run reads it. A poke that comes
  // before the poll is therefore not lost, and several pokes are cleared by one read.
  void poke() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_fd, &one, sizeof one);
  }

  [[nodiscard]] const TrayMenu::Entry* entry(std::int32_t id) const {
    for (const auto& e : menu.entries())
      if (e.id == id) return &e;
    return nullptr;
  }

  // The dbusmenu properties of one node, limited to `names`.
  [[nodiscard]] MenuProperties properties(std::int32_t id, const std::vector<std::string>& names) const {
    MenuProperties all;
    // The root has only this one property, which tells the host that it holds children. An unknown
    // id gives an empty map; callers that must report it check the id first.
    if (id == 0) {
      all["children-display"] = sdbus::Variant(std::string("submenu"));
    } else if (const auto* e = entry(id)) {
      if (e->separator) {
        all["type"] = sdbus::Variant(std::string("separator"));
      } else {
        all["label"] = sdbus::Variant(e->label);
        all["enabled"] = sdbus::Variant(true);
      }
      all["visible"] = sdbus::Variant(true);
    }
    MenuProperties out;
    for (auto& [k, v] : all)
      if (property_wanted(names, k)) out.emplace(k, std::move(v));
    return out;
  }

  [[nodiscard]] MenuLayout layout(std::int32_t id, std::int32_t depth,
                                  const std::vector<std::string>& names) const {
    std::vector<sdbus::Variant> children;
    // Only the root has children, and they get empty child lists because the menu has one level.
    // Depth 0 asks for the node alone; any other depth, such as -1 for no limit, gives the full
    // list.
    if (id == 0 && depth != 0)
      for (const auto& e : menu.entries())
        children.emplace_back(MenuLayout{e.id, properties(e.id, names), {}});
    return MenuLayout{id, properties(id, names), std::move(children)};
  }

  // Throws for an id that is neither the root nor an entry; within a method handler, sdbus-c++
  // turns the exception into an error reply to the caller.
  void check_id(std::int32_t id) const {
    if (id != 0 && entry(id) == nullptr)
      throw sdbus::Error(kTrayInvalidArgs, "no menu item " + std::to_string(id));
  }

  // A click on an item: its id for the UI thread.
  void event(std::int32_t id, const std::string& kind) {
    check_id(id);
    const auto* e = entry(id);
    // The root passes check_id but has no entry, so a click on it ends here, as do clicks on
    // separators and other kinds of event such as "hovered".
    if (kind != "clicked" || e == nullptr || e->separator) return;
    // The id is queued before wake is called, so a receiver that wakes at once finds it. Both
    // happen on the bus thread, so the wake callback must be fit to run there and not block it.
    events->send(std::to_string(id));
    if (options.wake) options.wake();
  }

  void register_item() {
    // Sent without waiting, since this also runs inside a signal handler on the bus thread, where
    // a blocking call would hold up all serving. A failure is only logged; the next try comes when
    // the watcher gets a new owner.
    watcher->callMethodAsync("RegisterStatusNotifierItem")
        .onInterface(kWatcherName)
        .withTimeout(kTrayCallTimeout)
        .withArguments(service)
        .uponReplyInvoke([](const sdbus::Error* error) {
          if (error != nullptr) spdlog::info("tray item not registered: {}", error->getMessage());
        });
  }

  void serve_item() {
    item = sdbus::createObject(*conn, kItemPath);
    // Makes a getter that owns a copy of its string, so it does not depend on the argument's
    // lifetime.
    const auto text = [](std::string s) { return [s] { return s; }; };
    const auto prop = [&](const char* name, auto getter) {
      item->registerProperty(name).onInterface(kItemInterface).withGetter(std::move(getter));
    };
    prop("Category", text("ApplicationStatus"));
    prop("Id", text(options.id));
    prop("Title", text(options.title));
    prop("Status", text("Active"));
    prop("WindowId", [] { return std::int32_t{0}; });
    prop("IconName", text(""));
    prop("IconThemePath", text(""));
    prop("IconPixmap", [this] {
      return std::vector<IconPixmapEntry>{IconPixmapEntry{static_cast<std::int32_t>(options.icon_width),
                                                          static_cast<std::int32_t>(options.icon_height),
                                                          argb}};
    });
    prop("OverlayIconName", text(""));
    prop("OverlayIconPixmap", [] { return std::vector<IconPixmapEntry>{}; });
    prop("AttentionIconName", text(""));
    prop("AttentionIconPixmap", [] { return std::vector<IconPixmapEntry>{}; });
    prop("AttentionMovieName", text(""));
    prop("ToolTip", [this] {
      // set_tooltip may be writing the string from another thread while the bus thread answers
      // this.
      std::lock_guard lock(mutex);
      return ToolTipValue{std::string(), std::vector<IconPixmapEntry>{}, tooltip, std::string()};
    });
    prop("ItemIsMenu", [] { return true; });
    prop("Menu", [] { return sdbus::ObjectPath(kMenuPath); });
    // The menu opens on a click; the item's own clicks and scrolls do nothing.
    for (const char* name : {"ContextMenu", "Activate", "SecondaryActivate"})
      item->registerMethod(name).onInterface(kItemInterface).implementedAs([](std::int32_t, std::int32_t) {});
    item->registerMethod("Scroll")
        .onInterface(kItemInterface)
        .implementedAs([](std::int32_t, const std::string&) {});
    for (const char* name : {"NewTitle", "NewIcon", "NewAttentionIcon", "NewOverlayIcon", "NewToolTip"})
      item->registerSignal(name).onInterface(kItemInterface);
    item->registerSignal("NewStatus").onInterface(kItemInterface).withParameters<std::string>();
    item->finishRegistration();
  }

  void serve_menu() {
    auto& m = menu_object;
    m = sdbus::createObject(*conn, kMenuPath);
    m->registerMethod("GetLayout")
        .onInterface(kMenuInterface)
        .implementedAs(
            [this](std::int32_t parent, std::int32_t depth, const std::vector<std::string>& names) {
              check_id(parent);
              // The layout revision is always 1, because the entries are fixed once the icon is
              // made.
              return std::tuple<std::uint32_t, MenuLayout>{1, layout(parent, depth, names)};
            });
    m->registerMethod("GetGroupProperties")
        .onInterface(kMenuInterface)
        .implementedAs([this](const std::vector<std::int32_t>& ids, const std::vector<std::string>& names) {
          std::vector<sdbus::Struct<std::int32_t, MenuProperties>> out;
          // An empty list means every entry, without the root. Ids that are not in the menu are
          // left out of the answer and cause no error.
          if (ids.empty()) {
            for (const auto& e : menu.entries()) out.emplace_back(e.id, properties(e.id, names));
          } else {
            for (const auto id : ids)
              if (id == 0 || entry(id) != nullptr) out.emplace_back(id, properties(id, names));
          }
          return out;
        });
    m->registerMethod("GetProperty")
        .onInterface(kMenuInterface)
        .implementedAs([this](std::int32_t id, const std::string& name) {
          check_id(id);
          // The one-name filter leaves at most one property, so begin() below is the one asked
          // for.
          auto props = properties(id, {name});
          if (props.empty()) throw sdbus::Error(kTrayInvalidArgs, "no property " + name);
          return props.begin()->second;
        });
    m->registerMethod("Event")
        .onInterface(kMenuInterface)
        .implementedAs([this](std::int32_t id, const std::string& kind, const sdbus::Variant&,
                              std::uint32_t) { event(id, kind); });
    m->registerMethod("EventGroup")
        .onInterface(kMenuInterface)
        .implementedAs([this](const std::vector<MenuEventEntry>& list) {
          std::vector<std::int32_t> errors;
          for (const auto& e : list) {
            // Unknown ids are collected here because event would throw on them, and the rest of
            // the group would then go unhandled. With entries 1 to 3, a group for 2 and 9 handles
            // 2 and returns 9.
            if (e.get<0>() != 0 && entry(e.get<0>()) == nullptr)
              errors.push_back(e.get<0>());
            else
              event(e.get<0>(), e.get<1>());
          }
          return errors;
        });
    m->registerMethod("AboutToShow").onInterface(kMenuInterface).implementedAs([this](std::int32_t id) {
      check_id(id);
      // False tells the host that its layout is still current and need not be fetched again.
      return false;
    });
    m->registerMethod("AboutToShowGroup")
        .onInterface(kMenuInterface)
        .implementedAs([this](const std::vector<std::int32_t>& ids)
                           -> std::tuple<std::vector<std::int32_t>, std::vector<std::int32_t>> {
          std::vector<std::int32_t> errors;
          for (const auto id : ids)
            if (id != 0 && entry(id) == nullptr) errors.push_back(id);
          // The first list names menus that need an update, and there are none; the second holds
          // the unknown ids.
          return {std::vector<std::int32_t>{}, std::move(errors)};
        });
    m->registerProperty("Version").onInterface(kMenuInterface).withGetter([] { return std::uint32_t{3}; });
    m->registerProperty("TextDirection").onInterface(kMenuInterface).withGetter([] {
      return std::string("ltr");
    });
    m->registerProperty("Status").onInterface(kMenuInterface).withGetter([] {
      return std::string("normal");
    });
    m->registerProperty("IconThemePath").onInterface(kMenuInterface).withGetter([] {
      return std::vector<std::string>{};
    });
    m->registerSignal("ItemsPropertiesUpdated")
        .onInterface(kMenuInterface)
        .withParameters<std::vector<sdbus::Struct<std::int32_t, MenuProperties>>,
                        std::vector<sdbus::Struct<std::int32_t, std::vector<std::string>>>>();
    m->registerSignal("LayoutUpdated")
        .onInterface(kMenuInterface)
        .withParameters<std::uint32_t, std::int32_t>();
    m->registerSignal("ItemActivationRequested")
        .onInterface(kMenuInterface)
        .withParameters<std::int32_t, std::uint32_t>();
    m->finishRegistration();
  }

  // The bus thread: serves the item and its menu, announces new tips, and
  // registers the item again when the watcher comes back.
  void run(const std::stop_token& stop) {
    // Lets request_stop end a poll that would otherwise sleep on. If the stop was requested before
    // this line, the callback runs at once and the loop is not entered.
    const std::stop_callback wake_on_stop(stop, [this] { poke(); });
    try {
      while (!stop.stop_requested()) {
        // Drains all requests that are ready before polling, since messages already read into the
        // connection's queue need not make its descriptor readable again.
        while (conn->processPendingRequest()) {
        }
        bool announce = false;
        {
          std::lock_guard lock(mutex);
          // Takes the flag and clears it in one step under the lock. Several set_tooltip calls
          // before this point give one signal, and the getter then returns the newest text.
          announce = std::exchange(tooltip_new, false);
        }
        if (announce) {
          item->emitSignal("NewToolTip").onInterface(kItemInterface);
          continue;  // sent by the next round
        }
        const auto data = conn->getEventLoopPollData();
        pollfd fds[2] = {{data.fd, data.events, 0}, {wake_fd, POLLIN, 0}};
        // An interrupted poll leaves revents at their initial zero, so the loop simply goes round
        // again; any other failure ends the thread.
        if (::poll(fds, 2, data.getPollTimeout()) < 0 && errno != EINTR) return;
        if ((fds[1].revents & POLLIN) != 0) {
          std::uint64_t count = 0;
          [[maybe_unused]] const auto n = ::read(wake_fd, &count, sizeof count);
        }
      }
    } catch (const sdbus::Error& e) {
      // The bus went away: the tray stays as it was, without answers.
      spdlog::info("tray: the session bus ended: {}", e.getMessage());
    }
  }
};

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TrayIcon::~TrayIcon() {
  // Stop and join come before impl_ is released, because Impl closes wake_fd in its destructor
  // body and the stop callback still writes to it. The joinable test covers an empty thread.
  impl_->thread.request_stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(TrayMenu menu, TrayOptions options) {
  // The product is computed in std::size_t, so the width and height are not multiplied in a
  // narrower type. A 22 by 22 icon needs 22 * 22 * 4 = 1936 bytes.
  if (options.icon_width == 0 || options.icon_height == 0 ||
      options.icon_rgba.size() != std::size_t{options.icon_width} * options.icon_height * 4)
    return std::unexpected(std::string("the tray icon's pixels do not match its size"));
  auto impl = std::make_unique<Impl>();
  impl->menu = std::move(menu);
  // The pixels and the tooltip are read here before options is moved from.
  impl->argb = argb32_from_rgba(options.icon_rgba);
  impl->tooltip = options.tooltip;
  impl->options = std::move(options);
  auto [tx, rx] = make_channel<std::string>();
  impl->events.emplace(std::move(tx));
  impl->received.emplace(std::move(rx));
  impl->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0) return std::unexpected(std::string("tray: no eventfd"));
  try {
    auto& o = impl->options;
    impl->conn = o.bus_address ? sdbus::createSessionBusConnectionWithAddress(*o.bus_address)
                               : sdbus::createSessionBusConnection();
    auto bus = sdbus::createProxy(*impl->conn, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bool watched = false;
    bus->callMethod("NameHasOwner")
        .onInterface("org.freedesktop.DBus")
        .withTimeout(kTrayCallTimeout)
        .withArguments(std::string(kWatcherName))
        .storeResultsTo(watched);
    // Without a watcher nobody would show the icon, so creation fails here and the caller gets a
    // reason. A watcher that leaves later is handled by the match below.
    if (!watched) return std::unexpected(std::string("no StatusNotifierWatcher on the session bus"));
    // The counter keeps names apart within the process: the second icon of process 4321 is
    // "org.kde.StatusNotifierItem-4321-2".
    impl->service =
        "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++g_tray_icons);
    impl->conn->requestName(impl->service);
    // Both objects exist before the item is registered, so a host that reacts to the registration
    // finds them.
    impl->serve_item();
    impl->serve_menu();
    impl->watcher = sdbus::createProxy(*impl->conn, kWatcherName, kWatcherPath);
    // A plain pointer is enough: moving the unique_ptr into TrayIcon leaves the Impl where it is,
    // and the match is one of its own members.
    Impl* self = impl.get();
    impl->owner_match = impl->conn->addMatch(
        std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                    "member='NameOwnerChanged',arg0='") +
            kWatcherName + "'",
        [self](sdbus::Message& msg) {
          std::string name, old_owner, new_owner;
          msg >> name >> old_owner >> new_owner;
          // An empty new owner means the watcher has gone. A new one does not know this item, so
          // it has to be registered again.
          if (name == kWatcherName && !new_owner.empty()) self->register_item();
        });
    impl->register_item();
  } catch (const sdbus::Error& e) {
    return std::unexpected("tray: " + e.getMessage());
  }
  // Started last, so all fields set above are in place before the thread reads them; from here on
  // the tooltip is touched only under the mutex.
  auto thread = start_thread("tray", [self = impl.get()](std::stop_token stop) { self->run(stop); });
  if (!thread) return std::unexpected(thread.error().to_string());
  impl->thread = std::move(*thread);
  return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(impl)));
}

void TrayIcon::set_tooltip(std::string text) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->tooltip = std::move(text);
    impl_->tooltip_new = true;
  }
  // Called after the lock is released, so the woken thread need not wait for it. If the thread was
  // not in its poll, the counter makes the next poll return at once.
  impl_->poke();
}

std::optional<std::string> TrayIcon::try_next_event() {
  auto r = impl_->received->try_recv();
  // Any other result of try_recv gives an empty optional, so the caller cannot tell an empty queue
  // from a closed one here.
  if (auto* id = std::get_if<std::string>(&r)) return std::move(*id);
  return std::nullopt;
}

const std::string& TrayIcon::service_name() const {
  return impl_->service;
}

}  // namespace cw::platform
