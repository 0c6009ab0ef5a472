// Prints the shell's script fonts, one per line: name, file, face index
// (run by the font tests under a private fontconfig set-up).
#include <cstdio>

#include "shell/fonts.hpp"

int main() {
  for (const auto& f : cw::studio::script_fallback_fonts())
    std::printf("%s\t%s\t%u\n", f.name.c_str(), f.file.c_str(), f.index);
  return 0;
}
