// The tray icon against a tray the test serves on its own bus.
#include "cw/platform/tray.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "cw/testing/private_bus.hpp"
#include "cw/testing/tray_watcher.hpp"

namespace cw::platform {
namespace {

using cw::testing::TrayHost;
using cw::testing::TrayWatcher;

// The separator takes an id too: the entries are numbered 1 to 4 and "Quit Clipwright" is 4, not
// 3.
TrayMenu three_items() {
  TrayMenu menu;
  menu.add_item("New Recording\u2026");
  menu.add_item("Open Project\u2026");
  menu.add_separator();
  menu.add_item("Quit Clipwright");
  return menu;
}

// A 32 × 32 icon whose first pixel is (10, 20, 30, 40) and the rest opaque white.
TrayOptions options(const std::string& address, std::atomic<int>* wakes = nullptr) {
  TrayOptions o;
  o.title = "Clipwright";
  o.tooltip = "Clipwright";
  o.icon_width = 32;
  o.icon_height = 32;
  // Four bytes a pixel in the order red, green, blue, alpha, 4096 in all. The first pixel gets
  // four different values so that a wrong byte order shows.
  o.icon_rgba.assign(32 * 32 * 4, 255);
  o.icon_rgba[0] = 10;
  o.icon_rgba[1] = 20;
  o.icon_rgba[2] = 30;
  o.icon_rgba[3] = 40;
  // The callback keeps the bare pointer, so the counter must outlive the tray icon; in the click
  // test it is declared before it.
  if (wakes != nullptr) o.wake = [wakes] { ++*wakes; };
  o.bus_address = address;
  return o;
}

// A missing key reads as an empty string, so comparing with "" also accepts a property that was
// left out. A value of another type makes get throw.
std::string prop_text(const TrayHost::Properties& p, const std::string& key) {
  auto it = p.find(key);
  return it == p.end() ? std::string() : it->second.get<std::string>();
}

TEST(Tray, RegistersItsItemAndServesItsMenu) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  // The watcher has to be on the bus before create, which fails without one.
  TrayWatcher watcher(bus.address());
  auto tray = TrayIcon::create(three_items(), options(bus.address()));
  ASSERT_TRUE(tray) << tray.error();
  const auto items = watcher.wait_for(1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (*tray)->service_name());

  TrayHost host(bus.address(), items[0]);
  EXPECT_EQ(host.item_property<std::string>("Title"), "Clipwright");
  EXPECT_EQ(host.item_property<std::string>("Id"), "clipwright");
  EXPECT_EQ(host.item_property<std::string>("Status"), "Active");
  EXPECT_TRUE(host.item_property<bool>("ItemIsMenu"));
  EXPECT_EQ(host.item_property<sdbus::ObjectPath>("Menu"), "/MenuBar");
  EXPECT_EQ(host.tooltip(), "Clipwright");
  const auto pixmaps = host.item_property<std::vector<TrayHost::Pixmap>>("IconPixmap");
  ASSERT_EQ(pixmaps.size(), 1u);
  EXPECT_EQ(pixmaps[0].get<0>(), 32);
  EXPECT_EQ(pixmaps[0].get<1>(), 32);
  const auto& argb = pixmaps[0].get<2>();
  ASSERT_EQ(argb.size(), 32u * 32 * 4);
  // The bytes are served with alpha first, so the pixel given as 10, 20, 30, 40 arrives as 40, 10,
  // 20, 30.
  EXPECT_EQ((std::vector<std::uint8_t>(argb.begin(), argb.begin() + 4)),
            (std::vector<std::uint8_t>{40, 10, 20, 30}));

  const auto root = host.layout();
  EXPECT_EQ(root.get<0>(), 0);
  EXPECT_EQ(prop_text(root.get<1>(), "children-display"), "submenu");
  const auto& children = root.get<2>();
  ASSERT_EQ(children.size(), 4u);
  const std::string labels[] = {"New Recording\u2026", "Open Project\u2026", "", "Quit Clipwright"};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto child = children[i].get<TrayHost::Layout>();
    // Id 0 is the root, so the entry at index i has id i + 1.
    EXPECT_EQ(child.get<0>(), static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(prop_text(child.get<1>(), "label"), labels[i]);
    EXPECT_EQ(prop_text(child.get<1>(), "type"), i == 2 ? "separator" : "");
    EXPECT_TRUE(child.get<2>().empty());
  }
  // One node alone, and a node that is not there.
  EXPECT_TRUE(host.layout(0, 0).get<2>().empty());
  // Asking by id returns that node as the top of the layout, not wrapped in the root.
  EXPECT_EQ(prop_text(host.layout(4).get<1>(), "label"), "Quit Clipwright");
  EXPECT_THROW(host.layout(9), sdbus::Error);
}

TEST(Tray, ClicksReachTheChannelAndTipsAreAnnounced) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  TrayWatcher watcher(bus.address());
  std::atomic<int> wakes{0};
  auto tray = TrayIcon::create(three_items(), options(bus.address(), &wakes));
  ASSERT_TRUE(tray) << tray.error();
  TrayHost host(bus.address(), (*tray)->service_name());
  EXPECT_FALSE((*tray)->try_next_event());
  // Only clicks on items count; the reply comes after the event is queued.
  host.event(2);
  host.event(1, "hovered");
  host.event(3);  // the separator
  host.event(4);
  // An id outside the menu is answered with an error, while the ignored events above get a normal
  // reply.
  EXPECT_THROW(host.event(17), sdbus::Error);
  // Events carry the item's id as text and come out in the order of the clicks.
  EXPECT_EQ((*tray)->try_next_event(), "2");
  EXPECT_EQ((*tray)->try_next_event(), "4");
  EXPECT_FALSE((*tray)->try_next_event());
  // Five events were sent, but only the two that were queued called wake.
  EXPECT_EQ(wakes.load(), 2);

  (*tray)->set_tooltip("Clipwright \u25CF 1:05");
  // The signal travels apart from the set_tooltip call, so the host waits for it before reading
  // the new text.
  EXPECT_EQ(host.wait_for_tip_signals(1), 1u);
  EXPECT_EQ(host.tooltip(), "Clipwright \u25CF 1:05");
}

TEST(Tray, NoWatcherNoTrayAndARestartedWatcherGetsItAgain) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  const auto none = TrayIcon::create(three_items(), options(bus.address()));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no StatusNotifierWatcher on the session bus");
  // A bus that cannot be reached comes back as a failed result, not as an exception.
  EXPECT_FALSE(TrayIcon::create(three_items(), options("unix:path=/nonexistent/bus")));
  auto bad = options(bus.address());
  bad.icon_rgba.pop_back();
  EXPECT_FALSE(TrayIcon::create(three_items(), bad));

  // Held in an optional so that the watcher can be destroyed in the middle of the test while the
  // tray icon lives on.
  std::optional<TrayWatcher> watcher(std::in_place, bus.address());
  auto tray = TrayIcon::create(three_items(), options(bus.address()));
  ASSERT_TRUE(tray) << tray.error();
  // Waiting here makes sure that the first registration has arrived before its watcher goes away.
  ASSERT_EQ(watcher->wait_for(1).size(), 1u);
  watcher.reset();
  TrayWatcher again(bus.address());
  // create is not called again, so an item in the new watcher's list means that the living icon
  // registered itself a second time, under the same service name.
  const auto items = again.wait_for(1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (*tray)->service_name());
}

}  // namespace
}  // namespace cw::platform
