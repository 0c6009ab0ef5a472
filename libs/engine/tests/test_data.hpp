// The files under the engine's tests/data: fixtures and hand-written golden files.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cw/testing/files.hpp"

namespace cw::engine::testing {

using cw::testing::read_data;

// The lines of a golden file, without its "#" comment lines.
inline std::vector<std::string> golden_lines(const std::string& name) {
  std::vector<std::string> out;
  std::stringstream in(read_data(name));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}

}  // namespace cw::engine::testing
