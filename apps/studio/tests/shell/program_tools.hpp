// Looking at the real program from outside: the X tools it is driven and
// watched with, and waiting for external state to hold.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"

namespace cw::studio {

inline std::string tool(const std::string& program, std::vector<std::string> args) {
  auto out = run_capture(Command("/usr/bin/" + program, std::move(args)));
  return out ? out->stdout_bytes : std::string();
}

// External state (the window manager's work, the screen) is looked at until it holds.
inline bool eventually(const std::function<bool()>& ok) {
  for (int i = 0; i < 200; ++i) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace cw::studio
