// Reading a recording's log in tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cw::recording::testing_log {

// The lines of "<folder>/omnirecorder.log" with the time stamp cut off
// (everything up to the first blank).
inline std::vector<std::string> lines(const std::filesystem::path& folder) {
  std::ifstream in(folder / "omnirecorder.log", std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

inline bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& l : lines)
    if (l.starts_with(start)) return true;
  return false;
}

}  // namespace cw::recording::testing_log
