// The files under the engine's tests/data: fixtures and hand-written golden files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cw::engine::testing {

// The whole file; a file that cannot be read fails the test.
inline std::string read_data(const std::string& name) {
  std::ifstream in(std::string(CW_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The lines of a golden file, without its "#" comment lines.
inline std::vector<std::string> golden_lines(const std::string& name) {
  std::vector<std::string> out;
  std::stringstream in(read_data(name));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}

}  // namespace cw::engine::testing
