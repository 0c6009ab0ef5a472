#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cw/core/process.hpp"
#include "cw/core/threads.hpp"
#include "cw/testing/affinity.hpp"
#include "cw/testing/env.hpp"
#include "gpu_fixture.hpp"

namespace cw::render {
namespace {

using testing::Gpu;
using testing::pixel;

TEST(Device, HeadlessDeviceOnMesa) {
  auto device = create_gpu_device();
  ASSERT_TRUE(device) << device.error().to_string();
  const gpu::Limits& limits = device->device->limits();
  EXPECT_GE(limits.max_texture_2d, 8192u);
  EXPECT_GE(limits.max_texture_3d, 256u);
  EXPECT_GT(limits.uniform_offset_alignment, 0u);
  EXPECT_FALSE(device->device->renderer().empty());
}

// The threads of this process whose name starts with `prefix`.
std::size_t threads_named(std::string_view prefix) {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name.starts_with(prefix)) ++n;
  }
  return n;
}

// llvmpipe sizes its pool once, when the process opens its first display:
// the count is taken in a child of its own, which narrows its mask to two
// CPUs first, as `taskset -c 0,1` would before the program starts.
TEST(Device, SoftwareRendererThreadsFollowTheUsableCpus) {
  if (std::getenv("CW_RENDERER_THREADS_CHILD") != nullptr) {
    cw::testing::NarrowedAffinity narrowed(2);
    gpu::bound_renderer_threads();
    auto device = create_gpu_device();
    ASSERT_TRUE(device) << device.error().to_string();
    std::printf("cpus=%u env=%s renderer=%s llvmpipe=%zu\n", usable_cpus(), std::getenv("LP_NUM_THREADS"),
                std::string(device->device->renderer()).c_str(), threads_named("llvmpipe-"));
    return;
  }
  if (usable_cpus() < 2) GTEST_SKIP() << "the test needs two CPUs";
  cw::testing::ScopedEnv child("CW_RENDERER_THREADS_CHILD", "1");
  cw::testing::ScopedEnv unset("LP_NUM_THREADS", std::nullopt);
  auto out = run_capture(Command(std::filesystem::read_symlink("/proc/self/exe"),
                                 {"--gtest_filter=Device.SoftwareRendererThreadsFollowTheUsableCpus"}));
  ASSERT_TRUE(out) << out.error().to_string();
  ASSERT_TRUE(out->status.success()) << out->stdout_bytes << out->stderr_bytes;
  const auto line = out->stdout_bytes.find("cpus=");
  ASSERT_NE(line, std::string::npos) << out->stdout_bytes;
  const std::string report = out->stdout_bytes.substr(line, out->stdout_bytes.find('\n', line) - line);
  EXPECT_TRUE(report.starts_with("cpus=2 env=2 ")) << report;
  if (report.find("renderer=llvmpipe") != std::string::npos) {
    EXPECT_TRUE(report.ends_with(" llvmpipe=2")) << report;
  }
}

// A job's device leaves no renderer threads behind: once the last headless
// device is gone its display may end, and the next device opens it again.
// In a child of its own, so that no other test's device keeps it.
TEST(Device, TheLastHeadlessDeviceTakesTheRenderersThreadsWithIt) {
  if (std::getenv("CW_LAST_DEVICE_CHILD") != nullptr) {
    for (int round = 0; round < 2; ++round) {
      {
        Gpu g = Gpu::make();
        ASSERT_TRUE(g);
        ComposedFrame frame;
        frame.width = 8;
        frame.height = 8;
        frame.backdrop.value = Backdrop::Color{Color{0, 0, 1, 1}};
        const auto pixels = g.draw(frame).pixels;
        ASSERT_EQ(pixels.size(), 8u * 8 * 4);
        EXPECT_EQ(pixels[2], 255) << round;
        if (g.gpu.device->renderer().starts_with("llvmpipe")) {
          EXPECT_GT(threads_named("llvmpipe-"), 0u);
        }
        EXPECT_FALSE(gpu::end_idle_headless_display());  // in use
      }
      EXPECT_TRUE(gpu::end_idle_headless_display()) << round;
      EXPECT_FALSE(gpu::end_idle_headless_display()) << round;
      EXPECT_EQ(threads_named("llvmpipe-"), 0u) << round;
    }
    return;
  }
  cw::testing::ScopedEnv child("CW_LAST_DEVICE_CHILD", "1");
  auto out =
      run_capture(Command(std::filesystem::read_symlink("/proc/self/exe"),
                          {"--gtest_filter=Device.TheLastHeadlessDeviceTakesTheRenderersThreadsWithIt"}));
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_TRUE(out->status.success()) << out->stdout_bytes << out->stderr_bytes;
}

TEST(Device, TwoDevicesDrawAtOnceOnTwoThreads) {
  std::barrier start(2);
  auto job = [&](Color color, std::vector<std::uint8_t>& last) {
    Gpu g = Gpu::make();
    start.arrive_and_wait();
    if (!g) return;
    ComposedFrame frame;
    frame.width = 64;
    frame.height = 48;
    frame.backdrop.value = Backdrop::Color{color};
    for (int i = 0; i < 20; ++i) last = g.draw(frame).pixels;
  };
  std::vector<std::uint8_t> red, green;
  {
    std::jthread a(job, Color{1, 0, 0, 1}, std::ref(red));
    std::jthread b(job, Color{0, 1, 0, 1}, std::ref(green));
  }
  ASSERT_EQ(red.size(), 64u * 48 * 4);
  ASSERT_EQ(green.size(), red.size());
  for (std::size_t i = 0; i < red.size(); i += 4) {
    ASSERT_EQ(red[i], 255);
    ASSERT_EQ(red[i + 1], 0);
    ASSERT_EQ(green[i], 0);
    ASSERT_EQ(green[i + 1], 255);
  }
}

TEST(Device, WideTargetWithinTheLimit) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  ComposedFrame frame;
  frame.width = 10000;
  frame.height = 16;
  frame.layers.push_back({DrawLayer::SolidRect{std::nullopt, {9990, 0, 10, 16}, {0, 0, 1, 1}, 0}});
  FrameImage image = g.draw(frame);
  ASSERT_EQ(image.width, 10000u);
  EXPECT_EQ(pixel(image, 9995, 8), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(image, 5, 8), (std::array<int, 4>{0, 0, 0, 0}));
}

// GL names belong to their context's thread: a texture dropped elsewhere is
// queued and deleted when its device is next used on its own thread.
TEST(Device, NamesDroppedOnAnotherThreadAreQueued) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  TextureRef texture = g.upload(2, 2, std::vector<std::uint8_t>(16, 9));
  ASSERT_TRUE(texture);
  std::jthread([t = std::move(texture)]() mutable { t.reset(); }).join();
  EXPECT_EQ(g.gpu.device->pending_releases(), 1u);
  g.gpu.device->activate();
  EXPECT_EQ(g.gpu.device->pending_releases(), 0u);
}

// Run by ctest with MESA_GL_VERSION_OVERRIDE=3.0, where no 3.3 core context
// can be made.
TEST(DeviceWithOldGl, CreationFailsWithEglsError) {
  if (std::getenv("MESA_GL_VERSION_OVERRIDE") == nullptr)
    GTEST_SKIP() << "needs MESA_GL_VERSION_OVERRIDE=3.0 (its own ctest entry sets it)";
  auto device = create_gpu_device();
  ASSERT_FALSE(device);
  const auto* gpu = device.error().get_if<RenderError::Gpu>();
  ASSERT_NE(gpu, nullptr);
  EXPECT_EQ(gpu->message, "EGL: eglCreateContext failed");
  EXPECT_EQ(gpu->cause, "EGL_BAD_MATCH");
}

}  // namespace
}  // namespace cw::render
