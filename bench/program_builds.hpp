// The builds of the program a bench measures from outside: this one
// (`after`, the program CMake built) and, when CW_BENCH_BEFORE names
// another build's program (main's), that one first as `before`.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace cw::bench {

struct Build {
  std::string name;
  std::string program;
};

inline std::vector<Build> program_builds(const std::string& this_program) {
  std::vector<Build> out{{"after", this_program}};
  if (const char* before = std::getenv("CW_BENCH_BEFORE"); before != nullptr && *before != '\0')
    out.insert(out.begin(), Build{"before", before});
  return out;
}

}  // namespace cw::bench
