#include "cw/platform/notifications.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "cw/core/threads.hpp"

namespace cw::platform {

namespace {

constexpr const char* kNotifyService = "org.freedesktop.Notifications";
constexpr const char* kNotifyPath = "/org/freedesktop/Notifications";
// Long enough for a busy server, short enough that the exit is not held up.
constexpr auto kCallTimeout = std::chrono::seconds(2);

}  // namespace

std::string escape_notification_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Notifier::Notifier(std::optional<std::string> bus_address) : bus_address_(std::move(bus_address)) {
  auto worker = start_thread("notify", [this](std::stop_token stop) { run(stop); });
  if (worker)
    worker_ = std::move(*worker);
  else
    spdlog::warn("no desktop notifications: {}", worker.error().to_string());
}

Notifier::~Notifier() {
  worker_.request_stop();
  wake_.notify_all();
}

void Notifier::post(std::string summary, std::string body) {
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(summary), std::move(body));
  }
  wake_.notify_all();
}

void Notifier::run(const std::stop_token& stop) {
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IProxy> server;
  std::optional<bool> markup;  // asked once per connection
  while (true) {
    std::pair<std::string, std::string> next;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      if (!connection) {
        connection = bus_address_ ? sdbus::createSessionBusConnectionWithAddress(*bus_address_)
                                  : sdbus::createSessionBusConnection();
        server = sdbus::createProxy(*connection, kNotifyService, kNotifyPath);
        markup.reset();
      }
      if (!markup) {
        std::vector<std::string> caps;
        server->callMethod("GetCapabilities")
            .onInterface(kNotifyService)
            .withTimeout(kCallTimeout)
            .storeResultsTo(caps);
        markup = std::ranges::find(caps, "body-markup") != caps.end();
      }
      const std::string body = *markup ? escape_notification_markup(next.second) : next.second;
      std::uint32_t id = 0;
      server->callMethod("Notify")
          .onInterface(kNotifyService)
          .withTimeout(kCallTimeout)
          .withArguments(std::string("Clipwright"), std::uint32_t{0}, std::string(), next.first, body,
                         std::vector<std::string>{}, std::map<std::string, sdbus::Variant>{},
                         std::int32_t{-1})
          .storeResultsTo(id);
    } catch (const sdbus::Error& e) {
      spdlog::info("desktop notification not shown: {}", e.getMessage());
      // The server may come later: ask again next time.
      server.reset();
      connection.reset();
    }
  }
}

}  // namespace cw::platform
