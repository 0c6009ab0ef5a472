// The window runner on a real X server (Xvfb): pixels read back with
// ImageMagick's import, the QR code read with zbarimg, a click sent with
// xdotool and the clipboard read with xclip.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <tuple>
#include <utility>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cw/core/process.hpp"
#include "cw/platform/cursors.hpp"
#include "cw/platform/shell.hpp"
#include "cw/testing/files.hpp"

namespace {

using cw::Command;
using cw::Process;
using cw::Stdio;

std::filesystem::path tool(const char* name) {
  auto p = cw::platform::find_on_path(name);
  if (!p) ADD_FAILURE() << name << " is not installed (scripts/setup installs it)";
  return p.value_or(name);
}

std::string run(std::initializer_list<std::string> argv) {
  auto it = argv.begin();
  Command cmd(tool(it->c_str()));
  for (++it; it != argv.end(); ++it) cmd.arg(*it);
  auto out = cw::run_capture(cmd);
  if (!out) {
    ADD_FAILURE() << out.error().to_string();
    return {};
  }
  EXPECT_TRUE(out->status.success()) << *argv.begin() << ": " << out->stderr_bytes;
  return out->stdout_bytes;
}

class Demo {
 public:
  Demo() {
    Command cmd(CW_WINDOW_DEMO);
    cmd.stdin_mode = Stdio::Pipe;
    cmd.stdout_mode = Stdio::Pipe;
    cmd.stderr_mode = Stdio::Pipe;
    auto p = Process::start(cmd);
    if (!p) throw std::runtime_error(p.error().to_string());
    process_ = std::move(*p);
  }
  // The next line of its output ("" when it ended or said nothing in time,
  // so a lost event fails the test instead of hanging it).
  std::string line(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (auto end = pending_.find('\n'); end != std::string::npos) {
        std::string s = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return s;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{process_.stdout_fd(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[256];
      const auto n = ::read(process_.stdout_fd(), buf, sizeof buf);
      if (n <= 0) return std::exchange(pending_, std::string());
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void send(std::string_view s) {
    std::string l(s);
    l += '\n';
    (void)process_.write_stdin(std::as_bytes(std::span(l)));
  }
  int finish() {
    send("quit");
    process_.close_stdin();
    auto st = process_.wait();
    return st && st->success() ? 0 : 1;
  }
  std::string errors() const { return process_.stderr_bytes(); }

 private:
  Process process_;
  std::string pending_;
};

struct Point {
  int x = 0;
  int y = 0;
};

Point field(const std::string& ready, const std::string& name) {
  auto at = ready.find(name + "=");
  Point p;
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << name << " in " << ready;
    return p;
  }
  std::sscanf(ready.c_str() + at + name.size() + 1, "%d,%d", &p.x, &p.y);
  return p;
}

TEST(WindowX11, DrawsWakesCopiesAndShowsTheQrCode) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/test-services (Xvfb)";
  cw::testing::TempFolder dir;
  Demo demo;
  const std::string ready = demo.line();
  ASSERT_TRUE(ready.starts_with("ready")) << ready << demo.errors();

  // Another thread's wake-up runs a frame while the loop waits for input.
  demo.send("ping");
  EXPECT_TRUE(demo.line().starts_with("pong"));

  const std::string id = run({"xdotool", "search", "--sync", "--name", "^cw-ui-demo$"});
  const std::string win = id.substr(0, id.find('\n'));
  const std::string geo = run({"xdotool", "getwindowgeometry", "--shell", win});
  Point origin;
  std::sscanf(geo.c_str() + geo.find("X="), "X=%d", &origin.x);
  std::sscanf(geo.c_str() + geo.find("Y="), "Y=%d", &origin.y);

  // The screen as the X server holds it.
  const auto raw = dir / "screen.rgb";
  const auto png = dir / "screen.png";
  run({"import", "-window", "root", "-depth", "8", "rgb:" + raw.string()});
  run({"import", "-window", "root", png.string()});
  std::ifstream in(raw, std::ios::binary);
  std::vector<unsigned char> px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string size = run({"xdotool", "getdisplaygeometry"});
  int sw = 0, sh = 0;
  std::sscanf(size.c_str(), "%d %d", &sw, &sh);
  ASSERT_EQ(px.size(), static_cast<std::size_t>(sw) * sh * 3);
  auto pixel = [&](Point p) {
    const std::size_t i = (static_cast<std::size_t>(origin.y + p.y) * sw + origin.x + p.x) * 3;
    return std::array<int, 3>{px[i], px[i + 1], px[i + 2]};
  };
  auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(got[i] - want[i]) > 2) return false;
    return true;
  };
  const auto accent = pixel(field(ready, "button"));
  EXPECT_TRUE(near(accent, {0xff, 0x8a, 0x5c})) << accent[0] << "," << accent[1] << "," << accent[2];
  // overlay_border is white at alpha 0x22 (premultiplied 22222222) over bg #15161e:
  // 0x22 + bg × (1 − 0x22/255). Read as a straight grey it would be ≈ #17181f.
  const auto border = pixel(field(ready, "border"));
  EXPECT_TRUE(near(border, {52, 53, 60})) << border[0] << "," << border[1] << "," << border[2];
  // A premultiplied half-white texture: 128 + bg × 127/255.
  const auto tex = pixel(field(ready, "texture"));
  EXPECT_TRUE(near(tex, {138, 139, 143})) << tex[0] << "," << tex[1] << "," << tex[2];

  EXPECT_EQ(run({"zbarimg", "--raw", "-q", png.string()}), "https://cw.example/s/12345\n");

  // On a busy machine a click can come and go between two frames; click
  // again until the copy answers (a few times at most).
  const Point copy = field(ready, "copy");
  std::string answer;
  for (int attempt = 0; attempt < 5 && answer != "copied"; ++attempt) {
    run({"xdotool", "mousemove", "--window", win, std::to_string(copy.x), std::to_string(copy.y), "click",
         "1"});
    answer = demo.line(std::chrono::seconds(5));
  }
  EXPECT_EQ(answer, "copied");
  EXPECT_EQ(run({"xclip", "-o", "-selection", "clipboard"}), "https://cw.example/s/12345");
  // A window command of the frame takes effect after it.
  demo.send("rename");
  std::string renamed = demo.line();
  while (renamed == "copied") renamed = demo.line();  // a late answer to a repeated click
  EXPECT_EQ(renamed, "renamed");
  EXPECT_EQ(run({"xdotool", "getwindowname", win}), "cw-ui-demo renamed\n");
  // An empty title gives the window manager the window's first name back.
  demo.send("unname");
  EXPECT_EQ(demo.line(), "renamed");
  EXPECT_EQ(run({"xdotool", "getwindowname", win}), "cw-ui-demo\n");

  // Cursors GLFW has no shape for come from the theme (whiteglass in the
  // tests: its core corner and hand pictures); back on plain ground the
  // backend's arrow returns.
  auto watcher = cw::platform::CursorWatcher::open();
  ASSERT_TRUE(watcher) << watcher.error().to_string();
  // A picture's size, hot spot and coverage (colours at partial coverage
  // come back from the server rounded by their premultiplication).
  using Look =
      std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::vector<std::uint8_t>>;
  auto look = [](const cw::platform::CursorPixels& p) {
    std::vector<std::uint8_t> alpha;
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) alpha.push_back(p.rgba[i]);
    return Look{p.width, p.height, p.hot_x, p.hot_y, alpha};
  };
  auto shown_at = [&](int x, int y) {
    run({"xdotool", "mousemove", "--window", win, std::to_string(x), std::to_string(y)});
    demo.send("ping");  // a frame after the move, then the next one has set it
    (void)demo.line();
    demo.send("ping");
    (void)demo.line();
    auto now = watcher->current();
    return now ? look(now->second) : Look{};
  };
  auto theme = [&](std::initializer_list<std::string_view> names) {
    std::vector<std::string_view> list(names);
    auto pixels = cw::platform::load_theme_cursor(list);
    return pixels ? look(*pixels) : Look{};
  };
  const Look corner = theme({"nwse-resize", "bottom_right_corner"});
  const Look hand = theme({"grab", "hand1"});
  const Look arrow = theme({"left_ptr"});
  ASSERT_FALSE(std::get<4>(corner).empty());
  ASSERT_FALSE(std::get<4>(hand).empty());
  EXPECT_TRUE(shown_at(470, 230) == corner);
  EXPECT_TRUE(shown_at(580, 230) == hand);
  EXPECT_TRUE(shown_at(470, 230) == corner);
  EXPECT_TRUE(shown_at(300, 470) == arrow);

  EXPECT_EQ(demo.finish(), 0) << demo.errors();
  // The toolkit's memory is never saved.
  EXPECT_FALSE(std::filesystem::exists("imgui.ini"));
}

// Input as it comes from the X server: a short press on an idle window, a
// modifier held with its key after a long frame, a double-click whose
// first click's frame took long (as a seek that decodes), and a click
// where the pointer came back after leaving the window, each acted on
// once, with no retry.
TEST(WindowX11, PressesKeepTheirModifiersAndTheirOwnTimes) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server: run under scripts/test-services (Xvfb)";
  Demo demo;
  const std::string ready = demo.line();
  ASSERT_TRUE(ready.starts_with("ready")) << ready << demo.errors();
  const std::string id = run({"xdotool", "search", "--sync", "--name", "^cw-ui-demo$"});
  const std::string win = id.substr(0, id.find('\n'));
  run({"xdotool", "windowactivate", "--sync", win});
  run({"xdotool", "mousemove", "--window", win, "300", "470"});
  auto settle = [&] {
    demo.send("ping");
    EXPECT_TRUE(demo.line().starts_with("pong"));
  };
  settle();
  // Ctrl+E down and up within a frame on the idle window, three times.
  for (int i = 0; i < 3; ++i) {
    run({"xdotool", "key", "--delay", "0", "ctrl+e"});
    EXPECT_EQ(demo.line(std::chrono::seconds(5)), "key E ctrl=1") << "try " << i;
    settle();
  }
  // Ctrl+S while a frame takes long: a click whose frame waits 800 ms.
  demo.send("slow 800");
  settle();
  run({"xdotool", "mousemove", "--window", win, "500", "380", "click", "1"});
  run({"xdotool", "key", "ctrl+s"});
  EXPECT_EQ(demo.line(std::chrono::seconds(5)), "click");
  EXPECT_EQ(demo.line(std::chrono::seconds(5)), "key S ctrl=1");
  settle();
  // A double-click whose first click's frame waits 700 ms: still one double-click.
  run({"xdotool", "mousemove", "--window", win, "560", "420"});
  settle();
  demo.send("slow 700");
  settle();
  run({"xdotool", "click", "--repeat", "2", "--delay", "120", "1"});
  EXPECT_EQ(demo.line(std::chrono::seconds(5)), "click");
  EXPECT_EQ(demo.line(std::chrono::seconds(5)), "double");
  EXPECT_EQ(demo.line(std::chrono::seconds(5)), "click");
  settle();
  // The pointer leaves the window (to a window manager's close button, say)
  // and comes back to the very spot it left: the click there is seen.
  run({"xdotool", "mousemove", "700", "300"});
  settle();
  run({"xdotool", "mousemove", "--window", win, "560", "420"});
  settle();
  run({"xdotool", "click", "1"});
  EXPECT_EQ(demo.line(std::chrono::seconds(5)), "click") << "the pointer that came back was not seen";
  EXPECT_EQ(demo.finish(), 0) << demo.errors();
}

}  // namespace
