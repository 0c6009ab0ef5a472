// Looking at windows from outside on the tests' X server: the X tools
// (xdotool, xprop, xwininfo, import) and waiting for the window manager.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cw/core/process.hpp"

namespace cw::studio::x11_look {

inline std::string tool(const std::string& program, std::vector<std::string> args) {
  auto out = run_capture(Command("/usr/bin/" + program, std::move(args)));
  return out ? out->stdout_bytes : std::string();
}

// External state (the window manager's work) is looked at until it holds, for at most 10 s.
inline bool eventually(const std::function<bool()>& ok,
                       std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ok()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};
inline Geometry geometry(const std::string& id) {
  const std::string info = tool("xwininfo", {"-id", id});
  Geometry g;
  std::smatch m;
  if (std::regex_search(info, m, std::regex("Absolute upper-left X:\\s+(-?\\d+)"))) g.x = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex("Absolute upper-left Y:\\s+(-?\\d+)"))) g.y = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex("Width:\\s+(\\d+)"))) g.w = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex("Height:\\s+(\\d+)"))) g.h = std::stoi(m[1]);
  return g;
}

// The program's visible window (class "clipwright") once it is w × h: its
// id and place; none when it never gets there.
inline std::optional<std::pair<std::string, Geometry>> program_window_of_size(int w, int h) {
  std::string id;
  Geometry g;
  if (!eventually([&] {
        id = tool("xdotool", {"search", "--onlyvisible", "--class", "clipwright"});
        id = id.substr(0, id.find('\n'));
        if (id.empty()) return false;
        g = geometry(id);
        return g.w == w && g.h == h;
      }))
    return std::nullopt;
  return std::pair{id, g};
}

// Starts `program` on `argument`, its output dropped, into `proc`, and finds
// its window once it is w × h; none when it did not start or never got there.
inline std::optional<std::pair<std::string, Geometry>> start_program_window(std::optional<Process>& proc,
                                                                            const std::string& program,
                                                                            const std::string& argument,
                                                                            int w = 1440, int h = 900) {
  Command c(program, {argument});
  c.stdout_mode = Stdio::Null;
  c.stderr_mode = Stdio::Null;
  auto started = Process::start(c);
  if (!started) {
    std::fprintf(stderr, "%s did not start: %s\n", program.c_str(), started.error().to_string().c_str());
    return std::nullopt;
  }
  proc = std::move(*started);
  return program_window_of_size(w, h);
}

}  // namespace cw::studio::x11_look
