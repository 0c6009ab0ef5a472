// The App made for tray tests: on the harness's context and the test's GPU
// device, showing a plain window icon.
#pragma once

#include <vector>

#include "cw/image/image.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/testing/env.hpp"
#include "shell/app.hpp"

namespace cw::studio::testing {

// A 256 × 256 window icon: opaque, (20, 40, 255).
inline std::vector<std::uint8_t> tray_window_icon() {
  image::Image img{256, 256, std::vector<std::uint8_t>(256 * 256 * 4, 255)};
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = 20;
    img.rgba[i + 1] = 40;
  }
  return image::encode_png(img).value();
}

inline std::unique_ptr<App> make_tray_app(ui::Context& ctx, const render::GpuDevice& gpu,
                                          std::span<const std::uint8_t> icon,
                                          std::vector<std::string> args = {"clipwright"}) {
  CreateContext cc;
  cc.ctx = &ctx;
  cc.repaint = [] {};
  cc.gpu_device = gpu.device;
  cc.gpu_queue = gpu.queue;
  cc.args = std::move(args);
  cc.icon_png = icon;
  cc.set_region = [](std::uint64_t, std::span<const platform::RoundedRect>) { return true; };
  return create_app(std::move(cc));
}

// The App's preferences, home and data folders inside `temp` while it lives.
struct AppFolders {
  explicit AppFolders(const std::filesystem::path& temp)
      : config("XDG_CONFIG_HOME", (temp / "config").string()),
        home("HOME", (temp / "home").string()),
        data("XDG_DATA_HOME", (temp / "data").string()) {}
  cw::testing::ScopedEnv config;
  cw::testing::ScopedEnv home;
  cw::testing::ScopedEnv data;
};

}  // namespace cw::studio::testing
