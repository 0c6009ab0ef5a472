// The companion tool `cw`: no window, one command per run (commands.hpp).
#include <csignal>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "cw/render/gpu/device.hpp"

int main(int argc, char** argv) {
  // A file that outgrows its limit fails the write with EFBIG instead of
  // ending the tool before it can clean up and explain.
  std::signal(SIGXFSZ, SIG_IGN);
  cw::render::gpu::bound_renderer_threads();
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    return cw::tool::run_command(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cw failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "cw failed\n");
  }
  return cw::tool::exit_failed;
}
