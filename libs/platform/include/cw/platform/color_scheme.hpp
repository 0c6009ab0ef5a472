// The desktop's colour-scheme preference from the freedesktop Settings
// portal (org.freedesktop.portal.Settings, key org.freedesktop.appearance
// color-scheme) over the session D-Bus, followed through SettingChanged.
//
// Threads: a watcher runs the bus connection's event loop on its own thread
// ("cw-portal"), started in connect() and stopped and joined in the
// destructor. current() may be called from any thread; the change callback
// runs on the portal thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace cw::platform {

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
enum class ColorScheme : std::uint8_t { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

class ColorSchemeWatcher {
 public:
  // Connects to the session bus (or the bus at `address`), reads the value
  // once and subscribes to changes. Without a bus or a portal the watcher
  // still exists and current() gives none.
  static std::unique_ptr<ColorSchemeWatcher> connect(std::optional<std::string> address = std::nullopt,
                                                     std::function<void()> on_change = {});
  ~ColorSchemeWatcher();
  ColorSchemeWatcher(const ColorSchemeWatcher&) = delete;
  ColorSchemeWatcher& operator=(const ColorSchemeWatcher&) = delete;

  // The last value read or announced; none when the portal never answered.
  [[nodiscard]] std::optional<ColorScheme> current() const;

  struct Impl;

 private:
  explicit ColorSchemeWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace cw::platform
