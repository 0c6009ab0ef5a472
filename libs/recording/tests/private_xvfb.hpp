// An Xvfb of a test's own, for what the shared test display cannot show (a
// server without an extension). It prints its display number on stdout.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cw/core/process.hpp"

namespace cw::recording::testing_xvfb {

struct PrivateXvfb {
  std::optional<Process> server;  // empty when Xvfb did not start
  std::string display;            // ":N", empty when no number came
};

inline PrivateXvfb start_private_xvfb(const std::vector<std::string>& extra) {
  std::vector<std::string> args{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"};
  args.insert(args.end(), extra.begin(), extra.end());
  Command xvfb("/usr/bin/Xvfb", args);
  xvfb.stdout_mode = Stdio::Pipe;
  xvfb.stderr_mode = Stdio::Null;
  PrivateXvfb out;
  auto server = Process::start(xvfb);
  if (!server) return out;
  out.server.emplace(std::move(*server));
  std::string number;
  char c = 0;
  for (;;) {
    auto got = out.server->read_stdout(std::as_writable_bytes(std::span(&c, 1)));
    if (!got || *got == 0 || c == '\n') break;
    number += c;
  }
  if (!number.empty()) out.display = ":" + number;
  return out;
}

}  // namespace cw::recording::testing_xvfb
