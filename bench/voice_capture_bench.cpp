// The voice capture's sample handler over 10 s of 48 kHz mono in 10 ms
// buffers, against a bare loop that appends the same samples and tracks
// their peak.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/mic_capture.hpp"
#include "ratio_reporter.hpp"

namespace cw::studio {
namespace {

constexpr std::size_t kBuffer = 480;
constexpr std::size_t kBuffers = 1000;

std::vector<float> speech_like() {
  std::vector<float> b(kBuffer);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = 0.3f * std::sin(static_cast<float>(i) * 0.13f);
  return b;
}

void BM_CaptureHandler(benchmark::State& state) {
  const auto buffer = speech_like();
  const auto now = std::chrono::steady_clock::now();
  for (auto _ : state) {
    SharedCapture shared;
    shared.state = CaptureState::for_rate(48000);
    MicLevel level(0);
    for (std::size_t i = 0; i < kBuffers; ++i) capture_on_f32(shared, level, buffer, 1, now);
    benchmark::DoNotOptimize(shared.state.samples.data());
  }
}
BENCHMARK(BM_CaptureHandler)->Unit(benchmark::kMicrosecond);

void BM_BareLoop(benchmark::State& state) {
  const auto buffer = speech_like();
  for (auto _ : state) {
    std::vector<float> samples;
    samples.reserve(48000 * 60);
    float peak = 0;
    for (std::size_t i = 0; i < kBuffers; ++i) {
      for (float x : buffer) {
        samples.push_back(x);
        peak = std::max(peak, std::fabs(x));
      }
      benchmark::DoNotOptimize(peak);
    }
    benchmark::DoNotOptimize(samples.data());
  }
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace cw::studio

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cw::bench::RatioReporter reporter(
      {{"capture handler / bare append and peak (at most 1.3)", "BM_CaptureHandler", "BM_BareLoop"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
