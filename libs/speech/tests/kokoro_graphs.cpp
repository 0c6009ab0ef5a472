/*
 * A static initializer runs the graph script once, so later callers get the same folder. A failed
 * run fails the current test but still returns the path, with no second try.
 */
#include "kokoro_graphs.hpp"

#include <gtest/gtest.h>

#include "cw/core/process.hpp"
#include "cw/testing/files.hpp"

namespace cw::speech::testing {

const std::filesystem::path& kokoro_echo_graphs() {
  static const auto folder = [] {
    static cw::testing::TempFolder temp;
    auto ran =
        cw::run_capture(cw::Command("/usr/bin/python3", {CW_KOKORO_GRAPHS_SCRIPT, temp.path().string()}));
    if (!ran || !ran->status.success()) {
      ADD_FAILURE() << "writing the graphs: " << (ran ? ran->stderr_bytes : ran.error().to_string());
    }
    return temp.path();
  }();
  return folder;
}

}  // namespace cw::speech::testing
