// Looking at windows from outside on the tests' X server: the X tools
// (xdotool, xprop, xwininfo, import) and waiting for the window manager.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/ui/color.hpp"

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

// A pixel of the screen as 8-bit channels (-1 when it could not be read).
struct Rgb {
  int r = -1, g = -1, b = -1;
  [[nodiscard]] bool near(ui::Color c, int tolerance = 3) const {
    return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
  }
};
inline Rgb pixel(int x, int y) {
  const std::string out =
      tool("convert", {"x:root[1x1+" + std::to_string(x) + "+" + std::to_string(y) + "]", "-format",
                       "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"});
  Rgb p;
  std::sscanf(out.c_str(), "%d %d %d", &p.r, &p.g, &p.b);
  return p;
}

// The program's visible window once the window manager has given it
// `w` × `h`; none when that does not happen in time.
inline std::optional<Geometry> program_window(int w, int h) {
  std::optional<Geometry> found;
  eventually([&] {
    std::string id = tool("xdotool", {"search", "--onlyvisible", "--class", "clipwright"});
    id = id.substr(0, id.find('\n'));
    if (id.empty()) return false;
    const Geometry g = geometry(id);
    if (g.w != w || g.h != h) return false;
    found = g;
    return true;
  });
  return found;
}

}  // namespace cw::studio::x11_look
