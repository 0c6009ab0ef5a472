// The tray icon: a StatusNotifierItem on the session bus, registered with
// the desktop's org.kde.StatusNotifierWatcher, with its menu served over
// com.canonical.dbusmenu. A click opens the menu (ItemIsMenu); the item's
// own activation methods do nothing. With no watcher there is no tray: no
// XEmbed icon is made.
//
// Threads: the bus runs on a thread of the icon's own ("cw-tray"), which
// answers the desktop and puts the ids of clicked items on a channel, then
// calls `wake`. set_tooltip and try_next_event are for one thread (the UI
// thread) and never wait for the bus. Dropping the icon stops and joins the
// thread and leaves the bus, which takes the item out of the tray.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cw::platform {

// The menu's entries in order. Ids are the dbusmenu numbers as text; the
// root is 0, entries count from 1 (separators take a number too).
class TrayMenu {
 public:
  struct Entry {
    std::int32_t id = 0;
    std::string label;  // empty for a separator
    bool separator = false;
  };
  // Adds an enabled item; gives its id.
  std::string add_item(std::string label);
  void add_separator();
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

struct TrayOptions {
  std::string id = "clipwright";  // the item's Id
  std::string title;              // its Title
  std::string tooltip;            // the tip's title at first
  // The icon as straight RGBA, width × height pixels.
  std::uint32_t icon_width = 0;
  std::uint32_t icon_height = 0;
  std::vector<std::uint8_t> icon_rgba;
  // Called on the bus thread after a menu event was queued.
  std::function<void()> wake;
  // None: the session bus of the environment.
  std::optional<std::string> bus_address;
};

class TrayIcon {
 public:
  // Connects, puts the item and its menu on the bus and registers with the
  // watcher; fails (with the reason) when there is no bus, no watcher, the
  // icon does not match its size or the thread cannot start.
  static std::expected<std::unique_ptr<TrayIcon>, std::string> create(TrayMenu menu, TrayOptions options);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // The new tip, announced with NewToolTip from the bus thread; returns at once.
  void set_tooltip(std::string text);
  // The id of the next clicked item, without waiting.
  std::optional<std::string> try_next_event();

  // The item's bus name (what it registered with the watcher).
  [[nodiscard]] const std::string& service_name() const;

  struct Impl;

 private:
  explicit TrayIcon(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The icon's pixels as StatusNotifierItem wants them: ARGB32, each pixel
// in network byte order (A, R, G, B).
std::vector<std::uint8_t> argb32_from_rgba(const std::vector<std::uint8_t>& rgba);

}  // namespace cw::platform
