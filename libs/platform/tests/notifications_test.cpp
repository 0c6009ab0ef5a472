// Desktop notifications against a notification server the test serves on
// its own bus.
#include "cw/platform/notifications.hpp"

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "cw/testing/private_bus.hpp"

namespace cw::platform {
namespace {

// org.freedesktop.Notifications with the given capabilities; remembers
// each Notify.
class NotificationServer {
 public:
  // The parts of one Notify call that the tests compare.
  struct Seen {
    std::string app, summary, body;
    std::int32_t timeout = 0;
  };
  NotificationServer(const std::string& address, std::vector<std::string> caps) {
    conn_ = sdbus::createSessionBusConnectionWithAddress(address);
    conn_->requestName("org.freedesktop.Notifications");
    obj_ = sdbus::createObject(*conn_, "/org/freedesktop/Notifications");
    // The handler keeps its own copy of the list, as it is called long after the constructor's
    // parameter is gone.
    obj_->registerMethod("GetCapabilities")
        .onInterface("org.freedesktop.Notifications")
        .implementedAs([caps] { return caps; });
    // The parameter types make up the D-Bus signature, so the unnamed ones must stay although
    // their values are not used.
    obj_->registerMethod("Notify")
        .onInterface("org.freedesktop.Notifications")
        .implementedAs([this](const std::string& app, std::uint32_t, const std::string&,
                              const std::string& summary, const std::string& body,
                              const std::vector<std::string>&, const std::map<std::string, sdbus::Variant>&,
                              std::int32_t timeout) {
          std::lock_guard lock(mutex_);
          seen_.push_back({app, summary, body, timeout});
          cv_.notify_all();
          // The count after the push serves as the notification's id, so ids start at 1; the
          // protocol does not allow 0.
          return static_cast<std::uint32_t>(seen_.size());
        });
    obj_->finishRegistration();
    conn_->enterEventLoopAsync();
  }
  // Stops the event loop while the members still exist: seen_, cv_ and mutex_ are destroyed before
  // conn_, and the Notify handler uses all three.
  ~NotificationServer() { conn_->leaveEventLoop(); }
  // The first n notifications; fewer when they do not come in a generous time.
  std::vector<Seen> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The condition is checked before waiting, so calls that came earlier count as well. The
    // result is a copy of everything seen, made under the lock.
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return seen_.size() >= n; });
    return seen_;
  }

 private:
  std::unique_ptr<sdbus::IConnection> conn_;
  std::unique_ptr<sdbus::IObject> obj_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Seen> seen_;
};

// A server that announces "body-markup" would read "&" and "<" as markup, so they arrive as
// entities; the others would show the entities literally and get the text unchanged.
TEST(Notifications, BodyEscapedOnlyForMarkupServers) {
  const std::string body = "“Tom & Jerry's <cut>” is uploaded";
  struct Case {
    std::vector<std::string> caps;
    std::string expected_body;
  };
  const Case cases[] = {
      {{"body", "body-markup"}, "“Tom &amp; Jerry's &lt;cut&gt;” is uploaded"},
      {{"body"}, body},
  };
  // Each case has its own bus, so the well-known name is free again and no capabilities carry over
  // from the case before.
  for (const auto& c : cases) {
    cw::testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    NotificationServer server(bus.address(), c.caps);
    Notifier notifier(bus.address());
    notifier.post("Your share link is ready", body);
    // A second post straight after the first checks that neither is lost and that they arrive in
    // order.
    notifier.post("Share link failed", "two in a row");
    const auto seen = server.wait_for(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].app, "Clipwright");
    EXPECT_EQ(seen[0].summary, "Your share link is ready");
    EXPECT_EQ(seen[0].body, c.expected_body);
    // In the protocol, -1 leaves the display time to the server.
    EXPECT_EQ(seen[0].timeout, -1);
    EXPECT_EQ(seen[1].summary, "Share link failed");
  }
}

TEST(Notifications, NoServerIsNotAnError) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  {
    // The inner scope destroys the notifier here, with its post possibly still undelivered.
    Notifier notifier(bus.address());
    notifier.post("nobody", "listens");
  }  // joins without hanging
  // A server that comes later still gets the next one.
  NotificationServer server(bus.address(), {"body"});
  Notifier notifier(bus.address());
  notifier.post("later", "yes");
  EXPECT_EQ(server.wait_for(1).size(), 1u);
  // No bus can be reached at this address, and still neither the constructor, the post nor the
  // destructor at the end of the test may throw or hang.
  Notifier unreachable(std::string("unix:path=/nonexistent/bus"));
  unreachable.post("a", "b");
}

}  // namespace
}  // namespace cw::platform
