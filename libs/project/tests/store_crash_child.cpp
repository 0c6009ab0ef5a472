// Saves generation after generation of a package until it is killed.
//
//   store_crash_child <package folder> <first generation>
//
// Prints "ready" once the package is loaded, then the number of each
// generation whose save has returned, one a line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cw/project/store.hpp"
#include "store_crash_generation.hpp"

namespace {

void say(const std::string& line) {
  std::string text = line + "\n";
  // One write per line: a pipe takes it whole.
  if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cw::project;
  if (argc != 3) return 2;
  auto package = load_project_folder(argv[1]);
  if (!package) {
    std::fprintf(stderr, "%s\n", to_string(package.error()).c_str());
    return 1;
  }
  say("ready");
  for (long long n = std::atoll(argv[2]);; ++n) {
    package->project = crash_testing::generation(n);
    if (auto ok = save_project(*package); !ok) {
      std::fprintf(stderr, "%s\n", to_string(ok.error()).c_str());
      return 1;
    }
    say(std::to_string(n));
  }
}
