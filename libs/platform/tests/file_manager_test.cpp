// Revealing a file: the file manager the test serves on its own bus, and
// the opener's fallback when no file manager answers.
#include "cw/platform/file_manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sdbus-c++/sdbus-c++.h>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "cw/testing/files.hpp"
#include "cw/testing/private_bus.hpp"

namespace cw::platform {
namespace {

namespace fs = std::filesystem;

// Stands in for the desktop's file manager. ShowItems arrives on the thread of the connection's
// event loop while the test reads from its own, so both sides reach shown_ through mutex_.
class FileManager {
 public:
  explicit FileManager(const std::string& address) {
    conn_ = sdbus::createSessionBusConnectionWithAddress(address);
    conn_->requestName("org.freedesktop.FileManager1");
    obj_ = sdbus::createObject(*conn_, "/org/freedesktop/FileManager1");
    obj_->registerMethod("ShowItems")
        .onInterface("org.freedesktop.FileManager1")
        .implementedAs([this](const std::vector<std::string>& uris, const std::string&) {
          std::lock_guard lock(mutex_);
          shown_ = uris;
        });
    obj_->finishRegistration();
    // Started last, when the name is owned and the object is complete, so the loop never serves a
    // half-registered object.
    conn_->enterEventLoopAsync();
  }
  // Ends the loop before any member goes: shown_ and mutex_ are declared after conn_ and so
  // destroyed before it, and a late call would use them.
  ~FileManager() { conn_->leaveEventLoop(); }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  std::unique_ptr<sdbus::IConnection> conn_;
  std::unique_ptr<sdbus::IObject> obj_;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

fs::path recording_opener(const cw::testing::TempFolder& dir) {
  const auto script = dir / "opener";
  // The script appends its first argument as one line. The temporary stream closes at the end of
  // this statement, so the file is complete before anything runs it.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir / "opened").string() << "'\n";
  ::chmod(script.c_str(), 0755);
  return script;
}

std::string opened(const cw::testing::TempFolder& dir) {
  // With no "opened" file the stream fails and the result is empty, which is how a test sees that
  // the opener never ran.
  std::ifstream in(dir / "opened");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(FileManager, ShowItemsGetsThePercentEncodedUri) {
  cw::testing::TempFolder dir;
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  FileManager manager(bus.address());
  fs::create_directory(dir / "My #1 take");
  std::ofstream(dir / "My #1 take/100% done.mp4") << "x";
  LinkOpener opener(recording_opener(dir));
  ASSERT_TRUE(show_in_file_manager(dir / "My #1 take/100% done.mp4", opener, bus.address()));
  // Space becomes %20, # becomes %23 and % becomes %25, while the slashes stay.
  EXPECT_EQ(manager.shown(), std::vector<std::string>{"file://" + dir.path().string() +
                                                      "/My%20%231%20take/100%25%20done.mp4"});
  opener.wait_all();
  EXPECT_EQ(opened(dir), "");
}

TEST(FileManager, WithoutOneTheFolderOpens) {
  cw::testing::TempFolder dir;
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  std::ofstream(dir / "take.mp4") << "x";
  LinkOpener opener(recording_opener(dir));
  ASSERT_TRUE(show_in_file_manager(dir / "take.mp4", opener, bus.address()));
  opener.wait_all();
  // The fallback hands over the folder that holds the file, not the file itself.
  EXPECT_EQ(opened(dir), dir.path().string() + "\n");
}

}  // namespace
}  // namespace cw::platform
