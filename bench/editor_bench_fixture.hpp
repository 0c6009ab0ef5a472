// The editor benchmarks' fixture: a temporary folder whose data and
// configuration folders the editor uses, the compose bench's 1080p30
// package in it, and a headless GPU device. Removed with its folder.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "cw/render/gpu/compositor.hpp"
#include "package_fixture.hpp"

namespace cw::bench {

struct EditorBenchFixture {
  std::filesystem::path dir;
  std::filesystem::path package;
  render::GpuDevice gpu;
  // Without `with_gpu` the device stays empty (a benchmark whose window's
  // context must be the only one current makes its own later).
  // With `microphone` the package has a microphone track.
  explicit EditorBenchFixture(const std::string& name, bool with_gpu = true, bool microphone = false) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    package = make_1080p30_package(dir, microphone).folder;
    if (!with_gpu) return;
    auto device = render::create_gpu_device();
    if (!device) std::abort();
    gpu = std::move(*device);
  }
  ~EditorBenchFixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace cw::bench
