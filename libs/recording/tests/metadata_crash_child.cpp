// Writes the metadata of generation after generation until it is killed.
//
//   metadata_crash_child <recording folder> <first generation>
//
// Prints "ready" before its first write.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cw/recording/metadata.hpp"
#include "metadata_manifests.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (::write(STDOUT_FILENO, "ready\n", 6) != 6) return 3;
  for (long long n = std::atoll(argv[2]);; ++n) {
    auto written = cw::recording::write_metadata_files(cw::recording::testing::generation_manifest(n, 400),
                                                       argv[1], "partial");
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().to_string().c_str());
      return 1;
    }
  }
}
