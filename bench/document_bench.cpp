// Reading a large format-3 project document and migrating it to the current
// format, against the bare JSON parse of the same bytes, in the same run.
// The ratio printed is read-and-migrate time over bare-parse time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cw/core/json.hpp"
#include "cw/project/project.hpp"
#include "ratio_reporter.hpp"

namespace {

// Together these give 4 × 3,450 = 13,800 items. The counts printed in main come from the same
// constants, apart from the slices, which it leaves out.
constexpr int scene_count = 4;
constexpr int zooms_per_scene = 1500;
constexpr int masks_per_scene = 1500;
constexpr int camera_modes_per_scene = 300;
constexpr int voice_overs_per_scene = 100;
constexpr int slices_per_scene = 50;

// Formats a number with the JSON library's own writer, where std::to_string would put six decimals
// on every time.
std::string n(double v) {
  std::string out;
  cw::json::write_float(out, v);
  return out;
}

// A document of the older shape with every kind of scene item; one element in
// ten has no id of its own, so the migration makes ids too.
std::string make_document() {
  std::string d =
      R"({"version":"3.0.0","id":"bench","name":"Large","createdAt":"2023-06-01T08:00:00Z",)"
      R"("updatedAt":"2023-06-02T10:30:00.5Z","meta":{"recordingFlags":["hasCamera"]},)"
      R"("config":{"backgroundType":"gradient","cursorSize":2,"insetPadding":{"top":10,"left":20},)"
      R"("mouseMovementSpring":{"stiffness":200,"damping":20,"mass":1},"cameraPositionPoint":[0.2,0.9],)"
      R"("defaultOutputAspectRatio":{"x":16,"y":9},"shadowIntensity":0.9,"hiddenShortcuts":{"cmd+c":true}},)"
      R"("scenes":[)";
  for (int s = 0; s < scene_count; ++s) {
    // The comma goes before every element but the first, here and in each list below, because JSON
    // allows none after the last.
    if (s) d += ',';
    d += R"({"id":"scene-)" + std::to_string(s) + R"(","name":"Scene","type":"recording","sessionIndex":)" +
         std::to_string(s) + R"(,"zoomRanges":[)";
    for (int i = 0; i < zooms_per_scene; ++i) {
      if (i) d += ',';
      // Zooms start 1000.5 ms apart and last 800, so they never overlap: number 1 runs from 1000.5
      // to 1800.5 and number 2 starts at 2001.
      double t = i * 1000.5;
      d += "{";
      // Items 0, 10, 20 and so on get no id. Only zooms and masks do this, 150 in each list, which
      // makes 1,200 ids to create over the four scenes.
      if (i % 10) d += R"("id":"z)" + std::to_string(s) + "-" + std::to_string(i) + R"(",)";
      d += R"("startTime":)" + n(t) + R"(,"endTime":)" + n(t + 800) +
           R"(,"zoom":2.5,"type":"manual","manualZoomArea":{"x":0.1,"y":0.2,"width":0.5,"height":0.25},)"
           R"("isDisabled":false,"legacy":{"a":[1,2,3]}})";
    }
    d += R"(],"masks":[)";
    for (int i = 0; i < masks_per_scene; ++i) {
      if (i) d += ',';
      double t = i * 700.25;
      d += "{";
      if (i % 10) d += R"("id":"m)" + std::to_string(s) + "-" + std::to_string(i) + R"(",)";
      // Blur and highlight alternate, and each mask carries one rectangle as an object and one as
      // an array, so both spellings get read.
      d += R"("type":")" + std::string(i % 2 ? "highlight" : "blur") + R"(","sourceStartMs":)" + n(t) +
           R"(,"sourceEndMs":)" + n(t + 300) +
           R"(,"bounds":[{"x":0.1,"y":0.1,"width":0.2,"height":0.1},[0.5,0.5,0.25,0.125]],"blur":12})";
    }
    d += R"(],"cameraModes":[)";
    for (int i = 0; i < camera_modes_per_scene; ++i) {
      if (i) d += ',';
      d += R"({"id":"c)" + std::to_string(s) + "-" + std::to_string(i) +
           R"(","type":"only-camera","startTime":)" + n(i * 2000.0) + R"(,"endTime":)" +
           n(i * 2000.0 + 1500) + R"(,"cameraPositionPoint":{"x":0.1,"y":0.5}})";
    }
    d += R"(],"voiceOvers":[)";
    for (int i = 0; i < voice_overs_per_scene; ++i) {
      if (i) d += ',';
      // A voice-over has a start and a duration instead of an end: 4200 ms in every 5000, leaving
      // gaps of 800.
      d += R"({"id":"v)" + std::to_string(s) + "-" + std::to_string(i) + R"(","startTime":)" + n(i * 5000.0) +
           R"(,"voiceoverDurationMs":4200,"fileName":"take.m4a","source":{"type":"microphone"}})";
    }
    d += R"(],"slices":[)";
    for (int i = 0; i < slices_per_scene; ++i) {
      if (i) d += ',';
      d += R"({"id":"sl)" + std::to_string(s) + "-" + std::to_string(i) +
           R"(","timeScale":1,"sourceStartMs":)" + n(i * 10000.0) + R"(,"sourceEndMs":)" +
           n(i * 10000.0 + 9000) +
           R"(,"volume":1,"systemAudioVolume":1,"externalDeviceAudioVolume":1,"hideCursor":false,)"
           R"("disableSmoothMouseMovement":false})";
    }
    d += R"(],"resolvedTypingSpeedIncreaseSuggestions":[1,2,3]})";
  }
  d += "]}";
  return d;
}

// Built once, on the first call, and then shared, so both benchmarks parse identical bytes.
const std::string& text() {
  static const std::string t = make_document();
  return t;
}

void BM_ParseJson(benchmark::State& state) {
  for (auto _ : state) {
    auto v = cw::json::parse(text());
    if (!v) std::abort();
    // Keeps the optimizer from dropping a parse whose result nobody reads.
    benchmark::DoNotOptimize(v);
  }
  // Total bytes over all iterations, from which the library reports a throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

// The parse is repeated inside the loop because from_value is handed the tree by move, so each
// iteration needs a fresh one. The time therefore includes the parse: a ratio of 3 would mean that
// reading and migrating cost twice as much as the parse alone.
void BM_ReadAndMigrate(benchmark::State& state) {
  for (auto _ : state) {
    auto v = cw::json::parse(text());
    if (!v) std::abort();
    auto project = cw::project::Project::from_value(std::move(*v));
    if (!project) std::abort();
    benchmark::DoNotOptimize(project);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndMigrate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The two names are those the benchmarks are registered under, the measured one first and its
  // divisor second; renaming a function means changing its string here.
  cw::bench::RatioReporter reporter(
      {{"read and migrate ratio (parse + read + migrate time / bare parse time)", "BM_ReadAndMigrate",
        "BM_ParseJson"}},
      [] {
        std::printf(
            "format-3 document: %zu bytes, %d scenes of %d zooms, %d masks, %d camera modes, %d "
            "voice-overs\n",
            text().size(), scene_count, zooms_per_scene, masks_per_scene, camera_modes_per_scene,
            voice_overs_per_scene);
      });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
