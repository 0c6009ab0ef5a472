// A desktop's tray, served by a test on its own bus (see private_bus.hpp):
// `TrayWatcher` owns org.kde.StatusNotifierWatcher and remembers each
// RegisterStatusNotifierItem; `TrayHost` reads a registered item and its
// dbusmenu as a tray would and clicks its items. Dropping the watcher frees
// the name, so a new watcher stands for a restarted one.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cw/testing/env.hpp"
#include "cw/testing/private_bus.hpp"

namespace cw::testing {

class TrayWatcher {
 public:
  explicit TrayWatcher(const std::string& address) {
    conn_ = sdbus::createSessionBusConnectionWithAddress(address);
    obj_ = sdbus::createObject(*conn_, "/StatusNotifierWatcher");
    const char* iface = "org.kde.StatusNotifierWatcher";
    obj_->registerMethod("RegisterStatusNotifierItem")
        .onInterface(iface)
        .implementedAs([this](const std::string& s) {
          std::lock_guard lock(mutex_);
          items_.push_back(s);
          cv_.notify_all();
        });
    obj_->registerMethod("RegisterStatusNotifierHost")
        .onInterface(iface)
        .implementedAs([](const std::string&) {});
    obj_->registerProperty("RegisteredStatusNotifierItems").onInterface(iface).withGetter([this] {
      std::lock_guard lock(mutex_);
      return items_;
    });
    obj_->registerProperty("IsStatusNotifierHostRegistered").onInterface(iface).withGetter([] {
      return true;
    });
    obj_->registerProperty("ProtocolVersion").onInterface(iface).withGetter([] { return std::int32_t{0}; });
    obj_->finishRegistration();
    conn_->requestName(iface);
    conn_->enterEventLoopAsync();
  }
  ~TrayWatcher() { conn_->leaveEventLoop(); }
  TrayWatcher(const TrayWatcher&) = delete;
  TrayWatcher& operator=(const TrayWatcher&) = delete;

  // The services registered so far, once there are `n` (or fewer when they
  // do not come in a generous time).
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return items_.size() >= n; });
    return items_;
  }
  std::vector<std::string> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  std::unique_ptr<sdbus::IConnection> conn_;
  std::unique_ptr<sdbus::IObject> obj_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> items_;
};

class TrayHost {
 public:
  using Properties = std::map<std::string, sdbus::Variant>;
  using Layout = sdbus::Struct<std::int32_t, Properties, std::vector<sdbus::Variant>>;
  using Pixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
  using ToolTip = sdbus::Struct<std::string, std::vector<Pixmap>, std::string, std::string>;

  // `service`: a bus name as registered (the item at /StatusNotifierItem).
  TrayHost(const std::string& address, const std::string& service) {
    calls_ = sdbus::createSessionBusConnectionWithAddress(address);
    item_ = sdbus::createProxy(*calls_, service, "/StatusNotifierItem");
    menu_ = sdbus::createProxy(*calls_, service, "/MenuBar");
    signals_ = sdbus::createSessionBusConnectionWithAddress(address);
    match_ = signals_->addMatch(
        "type='signal',interface='org.kde.StatusNotifierItem',member='NewToolTip',sender='" + service + "'",
        [this](sdbus::Message&) {
          std::lock_guard lock(mutex_);
          ++tip_signals_;
          cv_.notify_all();
        });
    signals_->enterEventLoopAsync();
  }
  ~TrayHost() { signals_->leaveEventLoop(); }

  template <typename T>
  T item_property(const std::string& name) {
    return item_->getProperty(name).onInterface("org.kde.StatusNotifierItem").get<T>();
  }
  // The tip's title.
  std::string tooltip() { return item_property<ToolTip>("ToolTip").get<2>(); }
  Layout layout(std::int32_t parent = 0, std::int32_t depth = -1) {
    std::uint32_t revision = 0;
    Layout out;
    menu_->callMethod("GetLayout")
        .onInterface("com.canonical.dbusmenu")
        .withArguments(parent, depth, std::vector<std::string>{})
        .storeResultsTo(revision, out);
    return out;
  }
  void event(std::int32_t id, const std::string& kind = "clicked") {
    menu_->callMethod("Event")
        .onInterface("com.canonical.dbusmenu")
        .withArguments(id, kind, sdbus::Variant(std::int32_t{0}), std::uint32_t{0});
  }
  // NewToolTip signals seen, once there are `n` (bounded wait).
  std::size_t wait_for_tip_signals(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return tip_signals_ >= n; });
    return tip_signals_;
  }
  std::size_t tip_signals() {
    std::lock_guard lock(mutex_);
    return tip_signals_;
  }

 private:
  std::unique_ptr<sdbus::IConnection> calls_;
  std::unique_ptr<sdbus::IProxy> item_;
  std::unique_ptr<sdbus::IProxy> menu_;
  std::unique_ptr<sdbus::IConnection> signals_;
  sdbus::Slot match_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t tip_signals_ = 0;
};

// A desktop of the test's own: a private bus as the session bus, a tray
// watching it, and CW_NO_TRAY unset, while it lives.
struct TrayDesktop {
  PrivateBus bus;
  ScopedEnv dbus{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
  ScopedEnv no_tray{"CW_NO_TRAY", std::nullopt};
  TrayWatcher watcher{bus.address()};
};

}  // namespace cw::testing
