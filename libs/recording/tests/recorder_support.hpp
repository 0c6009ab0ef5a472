// Helpers of the recorder tests: XTest input, waiting for a condition, the
// threads and children of this process.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace cw::recording::testing_recorder {

// Synthetic input through XTest on a connection of its own.
class FakeInput {
 public:
  FakeInput() : display_(XOpenDisplay(nullptr)) {}
  ~FakeInput() {
    if (display_) XCloseDisplay(display_);
  }
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;
  [[nodiscard]] bool ok() const { return display_ != nullptr; }
  [[nodiscard]] Display* display() const { return display_; }

  void move(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }
  void button(unsigned b, bool down) {
    XTestFakeButtonEvent(display_, b, down ? True : False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

// Waits until `done` holds, at most `limit` (then gives false). Polls.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Threads of this process.
inline std::size_t thread_count() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

// Children of any thread of this process.
inline std::string child_pids() {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(entry.path() / "children");
    std::string text;
    std::getline(in, text);
    all += text;
  }
  return all;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace cw::recording::testing_recorder
