// Drags over a real window of another program, from a test XDND source.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cw/platform/xdnd.hpp"
#include "cw/testing/services.hpp"
#include "cw/testing/test_window.hpp"

// Xlib last: its macros clash with the headers above.
#include "cw/testing/xdnd_source.hpp"

namespace cw::platform {
namespace {

namespace fs = std::filesystem;

class XdndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CW_REQUIRE_X11();
    ASSERT_TRUE(window.ready()) << window.failure();
    auto attached = XdndProxy::attach(window.id(), [this] {
      std::lock_guard lock(mutex);
      ++changes;
      cv.notify_all();
    });
    ASSERT_TRUE(attached) << attached.error().to_string();
    proxy = std::move(*attached);
  }
  // Moves the drag over the window until the proxy has news, as a moving
  // drag does: the list arrives while the source serves the conversion.
  XdndProxy::Drag hover(cw::testing::XdndSource& source) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    XdndProxy::Drag got;
    int x = 0;
    while (!got.changed && std::chrono::steady_clock::now() < until) {
      last = source.move_over(window.id(), window.client().x + 10 + (x++ % 5), window.client().y + 10);
      if (!last) break;
      got = proxy->take();
    }
    return got;
  }
  // Waits for the next news: a take that reports a change or a drop. The
  // count is read before each take, so news that lands between the take and
  // the wait still wakes it.
  XdndProxy::Drag wait_change() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int before = 0;
      {
        std::lock_guard lock(mutex);
        before = changes;
      }
      auto got = proxy->take();
      if (got.changed || !got.dropped.empty()) return got;
      std::unique_lock lock(mutex);
      if (!cv.wait_until(lock, until, [&] { return changes > before; })) return got;
    }
  }

  cw::testing::TestWindow window{{"--title", "Drop here"}};
  std::unique_ptr<XdndProxy> proxy;
  std::optional<cw::testing::XdndSource::Answer> last;
  std::mutex mutex;
  std::condition_variable cv;
  int changes = 0;
};

TEST_F(XdndTest, HoverShowsLocalFilesLeaveClearsDropDelivers) {
  cw::testing::XdndSource source(
      "file:///tmp/one.mp4\r\n# a comment\r\nhttp://example.com/two.mp4\r\nfile://elsewhere/three.mp4\r\n"
      "file://localhost/tmp/f%C3%BCnf%20clip.mov\r\n");
  ASSERT_TRUE(source.ready());
  // The enter itself clears, then the list comes.
  auto drag = hover(source);
  while (drag.changed && drag.hovered.empty()) drag = hover(source);
  ASSERT_TRUE(last) << "the window answered no XdndStatus";
  EXPECT_TRUE(last->accepted);
  EXPECT_NE(last->action, 0UL);
  EXPECT_EQ(drag.hovered, (std::vector<fs::path>{"/tmp/one.mp4", "/tmp/f\xc3\xbcnf clip.mov"}));
  EXPECT_TRUE(drag.dropped.empty());

  source.leave();
  drag = wait_change();
  EXPECT_TRUE(drag.changed);
  EXPECT_TRUE(drag.hovered.empty());

  (void)hover(source);
  EXPECT_EQ(source.drop(), std::optional<bool>(true));
  drag = proxy->take();
  for (int i = 0; i < 3 && drag.dropped.empty(); ++i) drag = wait_change();
  EXPECT_EQ(drag.dropped, (std::vector<fs::path>{"/tmp/one.mp4", "/tmp/f\xc3\xbcnf clip.mov"}));
  EXPECT_TRUE(drag.hovered.empty());
  EXPECT_TRUE(proxy->take().dropped.empty()) << "a drop is handed over once";
}

TEST_F(XdndTest, OtherDataIsRefused) {
  // Text that is not a list of files, and a list above 1 MiB (asked for
  // first, so the first answer still accepts).
  struct Case {
    std::string data;
    std::string type;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"hello", "text/plain", false},
      {"file:///tmp/" + std::string(1 << 20, 'a') + "\r\n", "text/uri-list", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    cw::testing::XdndSource source(c.data, c.type);
    ASSERT_TRUE(source.ready());
    auto answer = source.move_over(window.id(), window.client().x + 5, window.client().y + 5);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->accepted, c.accepted);
    const auto finished = source.drop();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(*finished);
    const auto drag = proxy->take();
    EXPECT_TRUE(drag.hovered.empty());
    EXPECT_TRUE(drag.dropped.empty());
  }
}

}  // namespace
}  // namespace cw::platform
