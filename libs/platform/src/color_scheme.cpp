/*
 * Follows the desktop's light or dark preference through the settings portal on the session bus.
 * Connecting subscribes to changes, reads the present value once, then leaves a thread running the
 * bus event loop. That thread stores new values in an atomic, which callers read without a lock.
 * Without a bus or a thread the watcher still exists, but receives no changes.
 */
#include "cw/platform/color_scheme.hpp"

#include <spdlog/spdlog.h>

#include <sdbus-c++/sdbus-c++.h>
#include <atomic>
#include <string>
#include <thread>

#include "cw/core/threads.hpp"

namespace cw::platform {
namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The portal's Read wraps the value in a variant, older portals twice.
std::optional<ColorScheme> scheme_of(sdbus::Variant v) {
  // Tries the value itself and up to two variants inside it; deeper nesting gives nothing.
  for (int depth = 0; depth < 3; ++depth) {
    if (v.containsValueOfType<std::uint32_t>()) {
      auto n = v.get<std::uint32_t>();
      // The cast relies on the enum using the portal's own numbers 0 to 2; a larger number counts
      // as no preference.
      if (n <= 2) return static_cast<ColorScheme>(n);
      return ColorScheme::NoPreference;
    }
    if (!v.containsValueOfType<sdbus::Variant>()) return std::nullopt;
    v = v.get<sdbus::Variant>();
  }
  return std::nullopt;
}

}  // namespace

struct ColorSchemeWatcher::Impl {
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IProxy> proxy;
  // -1 until a value is known. Written by the connecting thread and then the loop thread, read by
  // `current`.
  std::atomic<int> value{-1};
  std::function<void()> on_change;
  std::jthread loop;

  void set(std::optional<ColorScheme> s) {
    // A value that could not be understood leaves the last known one in place.
    if (!s) return;
    value = static_cast<int>(*s);
  }

  ~Impl() {
    // The loop thread uses the connection and this object, so it has to end before either goes
    // away. The proxy goes next, as it refers to the connection.
    if (connection && loop.joinable()) {
      connection->leaveEventLoop();
      loop.join();
    }
    proxy.reset();
  }
};

ColorSchemeWatcher::ColorSchemeWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ColorSchemeWatcher::~ColorSchemeWatcher() = default;

std::unique_ptr<ColorSchemeWatcher> ColorSchemeWatcher::connect(std::optional<std::string> address,
                                                                std::function<void()> on_change) {
  auto impl = std::make_unique<Impl>();
  impl->on_change = std::move(on_change);
  try {
    impl->connection = address ? sdbus::createSessionBusConnectionWithAddress(*address)
                               : sdbus::createSessionBusConnection();
    impl->proxy = sdbus::createProxy(*impl->connection, kService, kPath);
    // Stays valid when the unique_ptr moves into the watcher, because the Impl itself does not
    // move.
    Impl* raw = impl.get();
    // Subscribed before the Read, so that a change between the two is not missed.
    impl->proxy->uponSignal("SettingChanged")
        .onInterface(kInterface)
        .call([raw](const std::string& ns, const std::string& key, const sdbus::Variant& v) {
          if (ns != kNamespace || key != kKey) return;
          raw->set(scheme_of(v));
          // Runs on the loop thread after the value is stored, so `current` called from it sees
          // the new one.
          if (raw->on_change) raw->on_change();
        });
    impl->proxy->finishRegistration();
    // A failed Read is caught on its own: the subscription stays and a later change can still fill
    // the value. The call can hold up `connect` for two seconds.
    try {
      sdbus::Variant v;
      impl->proxy->callMethod("Read")
          .onInterface(kInterface)
          .withTimeout(std::chrono::seconds(2))
          .withArguments(std::string(kNamespace), std::string(kKey))
          .storeResultsTo(v);
      impl->set(scheme_of(v));
    } catch (const sdbus::Error& e) {
      spdlog::debug("settings portal gave no colour scheme: {}", e.what());
    }
    auto loop = start_thread(
        "portal", [raw] { raw->connection->enterEventLoop(); },
        [](std::string what) { spdlog::warn("settings portal event loop ended: {}", what); });
    if (loop) {
      impl->loop = std::move(*loop);
    } else {
      spdlog::warn("no thread for the settings portal: {}", loop.error().to_string());
      // No thread would deliver signals, so the bus is let go; a value already read is kept.
      impl->proxy.reset();
      impl->connection.reset();
    }
  } catch (const sdbus::Error& e) {
    spdlog::debug("no session bus for the settings portal: {}", e.what());
    impl->proxy.reset();
    impl->connection.reset();
  }
  return std::unique_ptr<ColorSchemeWatcher>(new ColorSchemeWatcher(std::move(impl)));
}

std::optional<ColorScheme> ColorSchemeWatcher::current() const {
  int v = impl_->value.load();
  if (v < 0) return std::nullopt;
  return static_cast<ColorScheme>(v);
}

}  // namespace cw::platform
