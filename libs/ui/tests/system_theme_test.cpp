// "Match system" against a private D-Bus daemon with a settings portal
// served by the test.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <condition_variable>
#include <mutex>

#include "cw/core/process.hpp"
#include "cw/platform/color_scheme.hpp"
#include "cw/platform/shell.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/private_bus.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::ui {
namespace {

constexpr const char* kInterface = "org.freedesktop.portal.Settings";

using cw::testing::PrivateBus;

// Serves the colour-scheme setting on the private bus. Its event loop runs on a thread of its own,
// so Read is answered while the test's thread goes on, or blocks in a wait.
class Portal {
 public:
  Portal(const std::string& address, std::uint32_t scheme) : scheme_(scheme) {
    conn_ = sdbus::createSessionBusConnectionWithAddress(address);
    conn_->requestName("org.freedesktop.portal.Desktop");
    obj_ = sdbus::createObject(*conn_, "/org/freedesktop/portal/desktop");
    obj_->registerMethod("Read")
        .onInterface(kInterface)
        .implementedAs([this](const std::string& ns, const std::string& key) {
          EXPECT_EQ(ns, "org.freedesktop.appearance");
          EXPECT_EQ(key, "color-scheme");
          return sdbus::Variant(sdbus::Variant(scheme_.load()));
        });
    obj_->registerSignal("SettingChanged")
        .onInterface(kInterface)
        .withParameters<std::string, std::string, sdbus::Variant>();
    // The method and signal declared above are exported here, so this comes before the loop starts
    // to serve calls.
    obj_->finishRegistration();
    conn_->enterEventLoopAsync();
  }
  // The loop stops first, so no Read handler is using this object while its members go; then the
  // bus object goes before the connection it was created on.
  ~Portal() {
    conn_->leaveEventLoop();
    obj_.reset();
  }
  void change(std::uint32_t scheme) {
    // Stored before the signal goes out: a listener that answers the signal with a Read must get
    // the new value.
    scheme_ = scheme;
    obj_->emitSignal("SettingChanged")
        .onInterface(kInterface)
        .withArguments(std::string("org.freedesktop.appearance"), std::string("color-scheme"),
                       sdbus::Variant(scheme));
  }

 private:
  // Written by change() on the test's thread and read by the Read handler on the loop's thread.
  std::atomic<std::uint32_t> scheme_;
  std::unique_ptr<sdbus::IConnection> conn_;
  std::unique_ptr<sdbus::IObject> obj_;
};

TEST(SystemTheme, FollowsThePortalsColourScheme) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  Portal portal(bus.address(), 1);

  std::mutex m;
  std::condition_variable cv;
  int changes = 0;
  // The callback comes from another thread, as the test's own thread is blocked in cv.wait()
  // below. The watcher is declared after m, cv and changes, so it is destroyed before the
  // variables its callback refers to.
  auto watcher = platform::ColorSchemeWatcher::connect(bus.address(), [&] {
    std::lock_guard lock(m);
    ++changes;
    cv.notify_all();
  });
  EXPECT_EQ(watcher->current(), platform::ColorScheme::PreferDark);

  testing::Harness h;
  h.ctx().set_system_theme_source([&]() -> std::optional<Theme> {
    switch (watcher->current().value_or(platform::ColorScheme::NoPreference)) {
      case platform::ColorScheme::PreferDark:
        return Theme::Dark;
      case platform::ColorScheme::PreferLight:
        return Theme::Light;
      case platform::ColorScheme::NoPreference:
        break;
    }
    return std::nullopt;
  });
  set_theme_palette(Appearance::System, h.ctx());
  Response r;
  auto draw = [&](Ui& ui) {
    // Run in each frame before the button picks its colours, so the second frame follows the
    // portal without another set_theme_palette() call.
    refresh_palette(ui.ctx());
    r = primary_button(ui, "Go");
  };
  auto f = h.frame(draw);
  EXPECT_EQ(active_palette(), builtin_palette(BuiltinPalette::ClipwrightDark));

  portal.change(2);
  {
    std::unique_lock lock(m);
    // Waits on the count and not on the notification alone, so a signal that arrives before the
    // wait begins is not missed.
    cv.wait(lock, [&] { return changes > 0; });
  }
  f = h.frame(draw);
  EXPECT_EQ(active_palette(), builtin_palette(BuiltinPalette::ClipwrightLight));
  EXPECT_EQ(f.of_kind(ShapeKind::RectFilled)[0]->color,
            builtin_palette(BuiltinPalette::ClipwrightLight)[Role::accent]);
  // active_palette() takes no context: the palette in use is shared beyond this harness and would
  // carry over into later tests.
  reset_palette_slots();
}

// Two ways to have no answer: a running bus where nobody owns the portal's name, and an address
// with no bus behind it. connect() must still return a watcher in both, since current() is called
// on it.
TEST(SystemTheme, NoPortalMeansNoAnswer) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  auto watcher = platform::ColorSchemeWatcher::connect(bus.address());
  EXPECT_EQ(watcher->current(), std::nullopt);
  auto nowhere = platform::ColorSchemeWatcher::connect("unix:path=/nonexistent/bus");
  EXPECT_EQ(nowhere->current(), std::nullopt);
}

}  // namespace
}  // namespace cw::ui
