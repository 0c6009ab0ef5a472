// A D-Bus session daemon of the test's own (dbus-daemon on a socket in a
// temporary folder), for tests that serve a desktop service to the code
// under test. Stopped (killed and reaped) when the object goes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cw/core/process.hpp"
#include "cw/platform/shell.hpp"
#include "cw/testing/files.hpp"

namespace cw::testing {

class PrivateBus {
 public:
  PrivateBus() {
    auto daemon = platform::find_on_path("dbus-daemon");
    if (!daemon) {
      ADD_FAILURE() << "dbus-daemon is not installed (scripts/setup installs the dbus package)";
      return;
    }
    Command cmd(*daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1",
                          "--address=unix:path=" + (dir_ / "bus").string()});
    cmd.stdin_mode = Stdio::Null;
    cmd.stdout_mode = Stdio::Pipe;
    cmd.stderr_mode = Stdio::Pipe;
    auto p = Process::start(cmd);
    if (!p) {
      ADD_FAILURE() << p.error().to_string();
      return;
    }
    process_ = std::move(*p);
    // The daemon prints its address once it listens.
    char c = 0;
    while (::read(process_.stdout_fd(), &c, 1) == 1 && c != '\n') address_ += c;
    if (address_.empty()) ADD_FAILURE() << "dbus-daemon gave no address: " << process_.stderr_bytes();
  }
  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  TempFolder dir_;
  Process process_;
  std::string address_;
};

}  // namespace cw::testing
