// A headless device and compositor for the tests that draw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cw/render/gpu/compositor.hpp"

namespace cw::render::testing {

// Holds the device beside the compositor built on it. A failed step in make() is recorded with
// EXPECT and leaves the optional empty, so a test must stop on ASSERT_TRUE(g) before it draws.
struct Gpu {
  GpuDevice gpu;
  std::optional<Compositor> compositor;

  // Fails the test with EGL's message when no device can be made.
  static Gpu make() {
    Gpu g;
    auto device = create_gpu_device();
    EXPECT_TRUE(device.has_value()) << "no EGL surfaceless device (Mesa): " << device.error().to_string();
    if (!device) return g;
    g.gpu = std::move(*device);
    auto c = create_composite_pipeline(g.gpu.device, g.gpu.queue);
    EXPECT_TRUE(c.has_value()) << c.error().to_string();
    if (c) g.compositor.emplace(std::move(*c));
    return g;
  }
  // The compositor is filled last, so this is true only when both steps of make() worked; draw
  // dereferences the optional without asking again.
  explicit operator bool() const { return compositor.has_value(); }

  TextureRef upload(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba,
                    const char* label = "test") {
    auto t = upload_texture(gpu.device, *gpu.queue, w, h, rgba, label);
    EXPECT_TRUE(t.has_value()) << t.error().to_string();
    return t ? *t : TextureRef{};
  }

  FrameImage draw(const ComposedFrame& frame) {
    auto drawn = draw_layers(*compositor, frame);
    EXPECT_TRUE(drawn.has_value()) << drawn.error().to_string();
    auto image = read_back_frame(*compositor);
    EXPECT_TRUE(image.has_value()) << image.error().to_string();
    return image ? std::move(*image) : FrameImage{};
  }
};

// Rows are packed without padding, four bytes a pixel: in an image 5 wide, (2, 1) starts at byte
// (1 * 5 + 2) * 4 = 28. x and y must lie inside the image.
inline std::array<int, 4> pixel(const FrameImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

}  // namespace cw::render::testing
