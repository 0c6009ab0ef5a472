// The desktop tests' window program (cw_test_window, built with the tests;
// its path is CW_TEST_WINDOW in the test programs that use it).
//
//   cw::testing::TestWindow w({"--title", "Notes", "--fill", "ff0000"});
//   ASSERT_TRUE(w.ready()) << w.failure();
//   ... w.id(), w.client() ...
//
// The constructor returns once the window manager manages the window (see
// the program's header for what "ready" means); the window closes when the
// object goes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cw/core/process.hpp"

namespace cw::testing {

class TestWindow {
 public:
  struct Client {
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
  };

  // `program` replaces the built program (a renamed copy of it).
  explicit TestWindow(std::vector<std::string> args, std::filesystem::path program = {}) {
#ifdef CW_TEST_WINDOW
    if (program.empty()) program = CW_TEST_WINDOW;
    Command command(program, std::move(args));
    command.stdin_mode = Stdio::Pipe;
    command.stdout_mode = Stdio::Pipe;
    command.stderr_mode = Stdio::Pipe;
    auto started = Process::start(command);
    if (!started) {
      failure_ = started.error().to_string();
      return;
    }
    process_ = std::move(*started);
    // One line: "ready <id> <x> <y> <width> <height>".
    std::string line;
    char c = 0;
    for (;;) {
      auto got = process_.read_stdout(std::as_writable_bytes(std::span(&c, 1)));
      if (!got || *got == 0 || c == '\n') break;
      line += c;
    }
    unsigned long id = 0;
    if (std::sscanf(line.c_str(), "ready %lu %d %d %u %u", &id, &client_.x, &client_.y, &client_.width,
                    &client_.height) == 5) {
      id_ = id;
    } else {
      process_.kill();
      (void)process_.wait();
      failure_ = "the test window did not start: " + process_.stderr_bytes();
    }
#else
    (void)args;
    (void)program;
    failure_ = "CW_TEST_WINDOW is not defined for this test program";
#endif
  }

  [[nodiscard]] bool ready() const {
    return id_ != 0;
  }
  [[nodiscard]] const std::string& failure() const {
    return failure_;
  }
  [[nodiscard]] unsigned long id() const {
    return id_;
  }
  [[nodiscard]] pid_t pid() const {
    return process_.pid();
  }
  [[nodiscard]] const Client& client() const {
    return client_;
  }

 private:
  Process process_;
  unsigned long id_ = 0;
  Client client_;
  std::string failure_;
};

}  // namespace cw::testing
