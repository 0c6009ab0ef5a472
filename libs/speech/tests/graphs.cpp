#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "cw/core/process.hpp"
#include "cw/testing/files.hpp"
#include "fixtures.hpp"

namespace cw::speech::testing {

const std::filesystem::path& voice_graphs() {
  // Kept for the whole program; the folder goes when the program ends.
  static const auto folder = [] {
    static cw::testing::TempFolder temp;
    // Debian's own interpreter, where python3-onnx is installed.
    auto ran = cw::run_capture(cw::Command("/usr/bin/python3", {CW_GRAPHS_SCRIPT, temp.path().string()}));
    if (!ran || !ran->status.success()) {
      ADD_FAILURE() << "writing the graphs: " << (ran ? ran->stderr_bytes : ran.error().to_string());
    }
    return temp.path();
  }();
  return folder;
}

}  // namespace cw::speech::testing
