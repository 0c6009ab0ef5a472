// The file chooser against a desktop portal the test serves on its own bus.
#include "cw/platform/file_chooser.hpp"

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>
#include <map>
#include <mutex>

#include "cw/testing/private_bus.hpp"

namespace cw::platform {
namespace {

namespace fs = std::filesystem;

// Answers OpenFile at once with `uris` (or the cancel code 1 when empty).
class Portal {
 public:
  Portal(const std::string& address, std::vector<std::string> uris) : uris_(std::move(uris)) {
    conn_ = sdbus::createSessionBusConnectionWithAddress(address);
    conn_->requestName("org.freedesktop.portal.Desktop");
    obj_ = sdbus::createObject(*conn_, "/org/freedesktop/portal/desktop");
    obj_->registerMethod("OpenFile")
        .onInterface("org.freedesktop.portal.FileChooser")
        .implementedAs([this](const std::string& parent, const std::string&,
                              const std::map<std::string, sdbus::Variant>& options) {
          std::string sender = obj_->getCurrentlyProcessedMessage()->getSender();
          sender.erase(0, 1);
          for (char& c : sender)
            if (c == '.') c = '_';
          const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" +
                                   options.at("handle_token").get<std::string>();
          {
            std::lock_guard lock(mutex_);
            parent_ = parent;
            directory_ = options.count("directory") != 0 && options.at("directory").get<bool>();
            has_filter_ = options.count("filters") != 0;
          }
          request_ = sdbus::createObject(*conn_, path);
          request_->registerSignal("Response")
              .onInterface("org.freedesktop.portal.Request")
              .withParameters<std::uint32_t, std::map<std::string, sdbus::Variant>>();
          request_->finishRegistration();
          std::map<std::string, sdbus::Variant> results;
          if (!uris_.empty()) results["uris"] = sdbus::Variant(uris_);
          request_->emitSignal("Response")
              .onInterface("org.freedesktop.portal.Request")
              .withArguments(uris_.empty() ? 1u : 0u, results);
          return sdbus::ObjectPath(path);
        });
    obj_->finishRegistration();
    conn_->enterEventLoopAsync();
  }
  ~Portal() { conn_->leaveEventLoop(); }
  std::string parent() {
    std::lock_guard lock(mutex_);
    return parent_;
  }
  bool directory() {
    std::lock_guard lock(mutex_);
    return directory_;
  }
  bool has_filter() {
    std::lock_guard lock(mutex_);
    return has_filter_;
  }

 private:
  std::vector<std::string> uris_;
  std::unique_ptr<sdbus::IConnection> conn_;
  std::unique_ptr<sdbus::IObject> obj_;
  std::unique_ptr<sdbus::IObject> request_;
  std::mutex mutex_;
  std::string parent_;
  bool directory_ = false;
  bool has_filter_ = false;
};

FileChooserRequest video_request() {
  return {"x11:2a", "", FileFilter{"Video", {"*.mov", "*.mp4", "*.m4v"}, {"video/quicktime", "video/mp4"}},
          false};
}

TEST(FileChooser, ThePortalsAnswerIsThePath) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  Portal portal(bus.address(), {"file:///home/u/My%20take%231.mp4"});
  auto chosen = choose_file(video_request(), bus.address());
  ASSERT_TRUE(chosen) << chosen.error().to_string();
  EXPECT_EQ(*chosen, fs::path("/home/u/My take#1.mp4"));
  EXPECT_EQ(portal.parent(), "x11:2a");
  EXPECT_TRUE(portal.has_filter());
  EXPECT_FALSE(portal.directory());
}

TEST(FileChooser, CancelAndFoldersAndNoPortal) {
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  {
    Portal portal(bus.address(), {});
    auto cancelled = choose_file(video_request(), bus.address());
    ASSERT_TRUE(cancelled) << cancelled.error().to_string();
    EXPECT_EQ(*cancelled, std::nullopt);
  }
  {
    Portal portal(bus.address(), {"file:///home/u/Projects"});
    FileChooserRequest folder;
    folder.directory = true;
    auto chosen = choose_file(folder, bus.address());
    ASSERT_TRUE(chosen) << chosen.error().to_string();
    EXPECT_EQ(*chosen, fs::path("/home/u/Projects"));
    EXPECT_TRUE(portal.directory());
  }
  auto none = choose_file(video_request(), bus.address());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "No file chooser is available: the desktop portal is not running.");
}

TEST(FileChooser, OnlyLocalFileUris) {
  const std::pair<std::string, std::optional<fs::path>> cases[] = {
      {"file:///a/b%20c.mp4", fs::path("/a/b c.mp4")},
      {"file://localhost/a.mp4", fs::path("/a.mp4")},
      {"file://host/a.mp4", std::nullopt},
      {"https://x/a.mp4", std::nullopt},
      {"file:///a%00b", std::nullopt},
      {"file:///a%2", std::nullopt},
      {"file:///a?b", std::nullopt},
  };
  for (const auto& [uri, want] : cases) EXPECT_EQ(path_of_file_uri(uri), want) << uri;
}

}  // namespace
}  // namespace cw::platform
