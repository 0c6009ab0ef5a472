// Desktop notifications over org.freedesktop.Notifications.Notify on the
// session bus, sent from a thread of the notifier's own ("cw-notify") so a
// frame never waits for the notification server. A missing server or a
// failed call is logged and otherwise ignored.
//
// Threads: post() from any thread; the worker is joined when the notifier
// goes (a call under way ends within its short bus timeout).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace cw::platform {

// The body as a server with "body-markup" reads it: &, < and > escaped.
std::string escape_notification_markup(std::string_view text);

class Notifier {
 public:
  // `bus_address`: none for the session bus of the environment.
  explicit Notifier(std::optional<std::string> bus_address = std::nullopt);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Queues one notification (app "Clipwright", never expiring on its own:
  // timeout -1); returns at once.
  void post(std::string summary, std::string body);

 private:
  void run(const std::stop_token& stop);

  std::optional<std::string> bus_address_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::pair<std::string, std::string>> queue_;
  std::jthread worker_;
};

}  // namespace cw::platform
