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

// The screen's pixels in `area`, 8-bit RGB row by row; empty when they cannot be read.
inline std::string area_rgb(const Geometry& area) {
  std::string rgb = tool("convert", {"x:root[" + std::to_string(area.w) + "x" + std::to_string(area.h) + "+" +
                                         std::to_string(area.x) + "+" + std::to_string(area.y) + "]",
                                     "-depth", "8", "rgb:-"});
  if (area.w <= 0 || area.h <= 0 || rgb.size() != static_cast<std::size_t>(area.w) * area.h * 3) return {};
  return rgb;
}

// The lowest run of 24 to 40 rows within `area` with 20 or more pixels of
// exactly (r, g, b): a primary button in that colour; its box on the screen.
inline std::optional<Geometry> lowest_button_of_colour(const Geometry& area, int r, int g, int b) {
  const std::string rgb = area_rgb(area);
  if (rgb.empty()) return std::nullopt;
  const auto span = [&](int y) -> std::pair<int, int> {
    int first = -1, last = -1, n = 0;
    for (int x = 0; x < area.w; ++x) {
      const auto* px =
          reinterpret_cast<const unsigned char*>(rgb.data()) + (static_cast<std::size_t>(y) * area.w + x) * 3;
      if (px[0] != r || px[1] != g || px[2] != b) continue;
      if (first < 0) first = x;
      last = x;
      ++n;
    }
    return n >= 20 ? std::pair{first, last} : std::pair{-1, -1};
  };
  int bottom = area.h - 1;
  while (bottom >= 0 && span(bottom).first < 0) --bottom;
  if (bottom < 0) return std::nullopt;
  int top = bottom;
  while (top > 0 && span(top - 1).first >= 0) --top;
  const auto [x0, x1] = span((top + bottom) / 2);
  const int h = bottom - top + 1;
  if (h < 24 || h > 40) return std::nullopt;
  return Geometry{area.x + x0, area.y + top, x1 - x0 + 1, h};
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
