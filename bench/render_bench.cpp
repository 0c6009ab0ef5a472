// Drawing and reading back a 1080p frame with a typical layer set on the
// headless device, against, in the same run:
//   (a) a bare glClear + glReadPixels of the same size on the same device;
//   (b) the CPU reference of the shader drawing the same draw list.
// GPU work runs on the driver's threads, so the ratios use wall time.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cpu_time.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "reference.hpp"

namespace {

using namespace cw::render;

// All three benchmarks use this size, so each handles the same number of pixels per frame: 1920 *
// 1080 * 4 = 8294400 bytes of RGBA.
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

// Returns tightly packed RGBA rows. With premultiplied alpha the colours are scaled by a / 255, so
// none exceeds its alpha: at x 10, y 5 with seed 3, alpha is 88 and red is 13 * 88 / 255 = 4.
// Without it alpha is 255 and the scaling changes nothing.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, int seed, bool premultiplied_alpha) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      const unsigned a = premultiplied_alpha ? (x * 7 + y * 3 + seed) % 256 : 255;
      p[0] = static_cast<std::uint8_t>(((x + seed) % 256) * a / 255);
      p[1] = static_cast<std::uint8_t>(((y * 2 + seed) % 256) * a / 255);
      p[2] = static_cast<std::uint8_t>(((x ^ y) % 256) * a / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  return px;
}

// Red varies fastest, then green, then blue, so an entry starts at float (b * n * n + g * n + r) *
// 3. Size 33 gives 35937 entries. n must be at least 2, because the coordinates are divided by n -
// 1.
Lut warm_table(std::uint32_t n) {
  Lut lut;
  lut.size = n;
  for (std::uint32_t b = 0; b < n; ++b)
    for (std::uint32_t g = 0; g < n; ++g)
      for (std::uint32_t r = 0; r < n; ++r) {
        const float d = static_cast<float>(n - 1);
        // The clamp matters at the top end: with n 33, red 28 gives 0.9925, while red 29 would
        // already give about 1.03.
        lut.entries.push_back(std::min(1.0f, r / d * 1.1f + 0.03f));
        lut.entries.push_back(std::sqrt(g / d));
        lut.entries.push_back(b / d * 0.85f);
      }
  return lut;
}

// Holds one frame in two forms: textures on the device for the compositor, and copies in ordinary
// memory for the CPU reference. The maps use the device objects' addresses as keys, because those
// are what the reference asks for. The compositor is optional since it can only be made once the
// constructor has a device.
struct Scene {
  GpuDevice gpu;
  std::optional<Compositor> compositor;
  std::map<const GpuTexture*, reference::Image> cpu_textures;
  std::map<const LutTexture*, reference::Volume> cpu_tables;
  ComposedFrame frame;

  // Uploads first and then moves the same bytes into the CPU map, so both renderers sample
  // identical pixels. Textures for the frame should be made here: the reference looks them up with
  // at(), which throws for an unknown one.
  TextureRef texture(std::uint32_t w, std::uint32_t h, int seed, bool alpha) {
    std::vector<std::uint8_t> px = pattern(w, h, seed, alpha);
    TextureRef t = *upload_texture(gpu.device, *gpu.queue, w, h, px, "bench");
    cpu_textures[t.get()] = reference::Image{w, h, std::move(px)};
    return t;
  }

  Scene() {
    auto device = create_gpu_device();
    if (!device) {
      std::fprintf(stderr, "no GPU device: %s\n", device.error().to_string().c_str());
      std::abort();
    }
    // The device must be in its final place before the pipeline is created from it.
    gpu = std::move(*device);
    compositor.emplace(*create_composite_pipeline(gpu.device, gpu.queue));

    frame.width = kWidth;
    frame.height = kHeight;
    frame.backdrop.value = Backdrop::Gradient{
        {{{0.1f, 0.2f, 0.5f, 1}, 0.0f}, {{0.6f, 0.2f, 0.6f, 1}, 0.6f}, {{0.9f, 0.5f, 0.3f, 1}, 1.0f}},
        {0, 0},
        {1, 1}};
    const TextureRef screen = texture(1920, 1080, 1, false);
    const TextureRef camera = texture(480, 480, 2, false);
    const TextureRef cursor = texture(48, 48, 3, true);
    const TextureRef title = texture(800, 120, 4, true);
    const Lut table = warm_table(33);
    LutRef lut = *create_lut_texture(gpu.device, *gpu.queue, table, "look");
    // The table needs its CPU copy for the same reason as the textures, and this one is registered
    // by hand.
    cpu_tables[lut.get()] = reference::Volume::from_lut(table);

    // This is the 1920 x 1080 screen picture scaled by 5/6 and centred, with margins of 160 at the
    // sides and 90 above and below. The highlight mask further down uses the same rectangle.
    const Rect screen_rect{160, 90, 1600, 900};
    LayerShadow shadow{{0, 0, 0, 0.5f}, {0, 12}, 30, 0.8f, 0};
    frame.layers.push_back({DrawLayer::Screen{shadow, 4.0f, {1, 1, 1, 0.3f}, screen, {}, screen_rect, 14}});
    CameraGrade grade;
    grade.temperature = 0.2f;
    grade.contrast = 1.1f;
    grade.saturation = 1.2f;
    grade.lut_mix = 0.7f;
    grade.grain = 0.1f;
    grade.sharpen = 0.2f;
    frame.layers.push_back(
        {DrawLayer::Camera{shadow, grade, camera, {}, {1380, 540, 480, 480}, lut, 240, true}});
    frame.layers.push_back({DrawLayer::Mask{
        12, MaskKind{MaskKind::Highlight{0.5f, screen_rect, {{300, 200, 400, 200}, {900, 500, 500, 300}}}}}});
    frame.layers.push_back({DrawLayer::ClickRing{{1, 1, 0, 0.4f}, {1, 0.6f, 0, 0.9f}, {700, 400}, 24, 3}});
    frame.layers.push_back({DrawLayer::ClickRing{{1, 1, 0, 0.2f}, {1, 0.6f, 0, 0.5f}, {720, 410}, 40, 3}});
    frame.layers.push_back({DrawLayer::Bitmap{std::nullopt, title, {}, {560, 40, 800, 120}, 8, 1.0f, 0}});
    frame.layers.push_back({DrawLayer::Sprite{cursor, {700, 400, 48, 48}, {700, 400}, 0.2f, 1.0f}});
    // The driver compiles its shader variants on first use.
    for (int i = 0; i < 3; ++i) {
      (void)draw_layers(*compositor, frame);
      (void)read_back_frame(*compositor);
    }
  }
};

// Never destroyed: EGL tears itself down at exit before static objects go.
Scene& scene() {
  // The first caller builds the scene, warm-up frames included, and later callers share it. The
  // benchmarks call this before their loops, so the setup is not in their times.
  static Scene* s = new Scene;
  return *s;
}

void BM_DrawAndReadBack(benchmark::State& state) {
  Scene& s = scene();
  // Taken after scene(), so the CPU time of setup and warm-up is not charged to the frames.
  const double cpu_before = cw::bench::cpu_seconds(RUSAGE_SELF);
  for (auto _ : state) {
    if (!draw_layers(*s.compositor, s.frame)) state.SkipWithError("draw failed");
    // Fetching the pixels within the iteration makes the time cover finished drawing, not just
    // commands handed to the driver.
    auto image = read_back_frame(*s.compositor);
    if (!image) state.SkipWithError(image.error().to_string().c_str());
    benchmark::DoNotOptimize(image->pixels.data());
  }
  // The work behind a frame: every thread of the process, the driver's included.
  state.counters["cpu ms/frame"] =
      (cw::bench::cpu_seconds(RUSAGE_SELF) - cpu_before) * 1e3 / static_cast<double>(state.iterations());
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawAndReadBack)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareClearAndReadPixels(benchmark::State& state) {
  Scene& s = scene();
  // The raw GL calls below act on whichever context is current, so the device is activated before
  // the first of them.
  s.gpu.device->activate();
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The null pointer allocates storage without uploading anything. The clear fills it before it is
  // first read.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // A row is 7680 bytes, a multiple of GL's default pack alignment of 4, so glReadPixels adds no
  // padding and the buffer fits exactly.
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
  for (auto _ : state) {
    glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Reading into ordinary memory returns only once the pixels are there, so each iteration waits
    // for its clear.
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
  // The device is shared with the other benchmarks, so the binding is reset and both objects are
  // deleted.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareClearAndReadPixels)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CpuReference(benchmark::State& state) {
  Scene& s = scene();
  // The draw list is made once, outside the timed loop, so the times cover only the reference's
  // rendering. The two callbacks return pointers into the scene's maps, which do not change during
  // the run.
  const std::vector<QuadDraw> draws = build_draw_list(s.frame);
  for (auto _ : state) {
    reference::Image image = reference::render(
        draws, kWidth, kHeight, [&](const GpuTexture* t) { return &s.cpu_textures.at(t); },
        [&](const LutTexture* t) { return &s.cpu_tables.at(t); });
    benchmark::DoNotOptimize(image.rgba.data());
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The count is fixed at 3 because a single CPU frame is slow. Otherwise the library would choose
// the number of iterations itself.
BENCHMARK(BM_CpuReference)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The console table, then the ratios of wall times.
class WallRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median of each; else the one run.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // A single run is stored only while the function has no median, so the median wins in
      // whatever order they arrive. Runs of 10, 11 and 15 ms first leave 15, then the median
      // replaces it with 11. Other aggregates, such as the mean, are ignored.
      if (median || (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.function_name)))
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      if (median) medians_.insert(run.run_name.function_name);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Prints a / b, or nothing if either was not measured or b is zero. The counts are checked
    // first because times_[...] would insert a missing name. 12 ms against 4 ms prints 3.00.
    auto ratio = [&](const char* label, const char* a, const char* b) {
      if (times_.count(a) && times_.count(b) && times_[b] > 0)
        std::printf("%s: %.2f\n", label, times_[a] / times_[b]);
    };
    // This builds the scene if no benchmark has done so, so even a run whose filter matches only
    // other names needs a device here.
    std::printf("renderer: %s\n", std::string(scene().gpu.device->renderer()).c_str());
    ratio("draw + read-back / bare clear + read (at most 4)", "BM_DrawAndReadBack",
          "BM_BareClearAndReadPixels");
    // Here the draw is the divisor, so a higher number is better for the GPU. The limits are only
    // text in the labels: nothing compares them, and the exit code does not depend on them.
    ratio("CPU reference / draw + read-back (at least 20)", "BM_CpuReference", "BM_DrawAndReadBack");
  }

 private:
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  WallRatioReporter reporter;
  // The library calls the reporter's Finalize before this returns, so the ratios are printed while
  // the reporter and the scene still exist.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
