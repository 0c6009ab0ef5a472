// The voice capture's sample handler over 10 s of 48 kHz mono in 10 ms
// buffers, against a bare loop that appends the same samples and tracks
// their peak.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "audio/mic_capture.hpp"
#include "cw/ui/palette.hpp"
#include "ratio_reporter.hpp"
#include "sidebar/voice/voice_pieces.hpp"
#include "window_frames.hpp"

namespace cw::studio {
namespace {

namespace bench = cw::bench;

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

// The busiest frame of the pieces: the my-voice form with 12 take rows and
// the chips of 6 own voices, against a bare frame of the same window and
// against the same texts and buttons placed plainly: whole frames in a real
// window (render and swap included; run under scripts/test-services), 2,000
// of each kind interleaved, and the same frames headless.
void BM_MyVoiceFormFrame(benchmark::State& state) {
  MyVoiceRecorder form;
  form.open = true;
  for (int i = 0; i < 12; ++i) {
    form.takes.push_back({"/cache/my-voice-recordings/voiceover-" + std::to_string(i) + ".wav", std::nullopt,
                          4000.0 + i * 250, i == 3, i == 5});
    if (i % 2 == 0) form.chosen_takes.push_back(form.takes.back().path);
  }
  const std::vector<std::string> voices = {"Morning", "Calm",       "Reading voice",
                                           "Podcast", "Late night", "Bright"};
  std::vector<TakeRow> rows;
  for (const auto& t : form.takes) rows.push_back({t.path, t.duration_ms});
  const ui::Palette p = ui::active_palette();
  auto draw_form = [&](ui::Ui& root) {
    voice::voice_chips(root, {voices, 1, true, true});
    voice::sample_text_block(root, p[ui::Role::text]);
    voice::microphone_picker(root, true, "USB Microphone (Analog Stereo)", false, false);
    voice::record_stop_button(root, false);
    std::optional<std::filesystem::path> throw_away;
    for (std::size_t i = 0; i < form.takes.size(); ++i)
      voice::take_row(root, true, false, throw_away, form.takes[i].path, form.takes[i].duration_ms,
                      "Recording " + std::to_string(i + 1), p[ui::Role::text], p[ui::Role::text_muted], form);
    voice::my_voice_actions_row(root, form, chosen_total_ms(form, rows));
  };
  // The same texts and buttons placed with the facade's own calls, without
  // the pieces' logic: what the window would draw anyway.
  auto look = [&](std::string_view text, float height = 24) {
    ui::Ui::ButtonLook l;
    l.text = text;
    l.text_size = 13;
    l.text_color = p[ui::Role::text];
    l.outline = {1, p[ui::Role::border]};
    l.min_size = {0, height};
    return l;
  };
  auto draw_plain = [&](ui::Ui& root) {
    root.horizontal_wrapped([&](ui::Ui& row) {
      for (const auto& v : voices) row.button(look(v, 30));
      row.button(look("Add a voice", 30));
    });
    root.label(voice::kSampleText, 14, p[ui::Role::text]);
    root.button(look("USB Microphone (Analog Stereo)", 34));
    root.button(look("Record"));
    for (std::size_t i = 0; i < form.takes.size(); ++i)
      root.horizontal([&](ui::Ui& row) {
        const std::string name = "Recording " + std::to_string(i + 1);
        row.button(look(name));
        row.label(voice::clock_text(form.takes[i].duration_ms), 12.5f, p[ui::Role::text_muted],
                  ui::Wrap::None);
        row.button(look("x"));
      });
    root.horizontal([&](ui::Ui& row) {
      row.button(look("Make my voice"));
      row.button(look("Cancel"));
    });
  };
  bench::FrameRun run;
  run.size = {360, 1200};
  run.setup = [](ui::Context& ctx) { ui::apply_palette(ctx); };
  const std::vector<bench::FrameKind> kinds{bench::bare_frame(), {"form", draw_form}, {"plain", draw_plain}};
  for (auto _ : state) {
    const auto times = bench::bench_frames(state, run, kinds);
    if (!times) return;
    state.counters["form_plain_p50_ratio"] = times->window.ratio(1, 2, 0.5);
    state.counters["headless_form_plain_p50_ratio"] = times->headless.ratio(1, 2, 0.5);
  }
}
BENCHMARK(BM_MyVoiceFormFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cw::studio

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cw::bench::RatioReporter reporter(
      {{"capture handler / bare append and peak (at most 1.3)", "BM_CaptureHandler", "BM_BareLoop"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
