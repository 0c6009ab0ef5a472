// Sending a request to the assistant on a large project (the compose bench's
// 1080p30 package with 20,000 slices, 1,000 zooms and 1,000 masks): the UI
// thread's part of send_assistant_prompt (the request's copy of the project,
// the answer's two base copies, the snapshot of captions, zooms, activity
// and sound, the editor context, the worker's start) against three plain
// copies of the same project, in the same run.
//
// The ratio printed: the submission's time over the three copies' (target <= 1.3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cw/project/store.hpp"
#include "cw/session/session.hpp"
#include "editor/editor.hpp"
#include "editor_bench_fixture.hpp"
#include "ratio_reporter.hpp"
#include "scene_items.hpp"
#include "sidebar/agent_chat.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Answers at once: only the submission is measured.
struct Silent final : cw::agent::Assistant {
  void answer(cw::agent::AssistantRequest request, cw::Sender<cw::agent::AgentEvent> events,
              const cw::Progress&) override {
    (void)events.send(cw::agent::Final{std::move(request.history)});
  }
};

struct Fixture : cw::bench::EditorBenchFixture {
  Fixture() : EditorBenchFixture("cw-agent-submit-bench", true, true) {
    auto p = cw::project::load_project_folder(package);
    if (!p) std::abort();
    auto& scene = p->project.scenes.front();
    const cw::project::Slice model = scene.slices.front();
    scene.slices.clear();
    constexpr int kSlices = 20000;
    for (int i = 0; i < kSlices; ++i) {
      cw::project::Slice s = model;
      s.id = "s" + std::to_string(i);
      s.source_start_ms = 21000.0 * i / kSlices;
      s.source_end_ms = 21000.0 * (i + 1) / kSlices;
      scene.slices.push_back(std::move(s));
    }
    cw::bench::add_zooms_and_masks(scene, 1000, 21000, 10);
    if (!cw::project::save_project(*p)) std::abort();
    auto session = cw::session::open_project_package(package, gpu.device, gpu.queue);
    if (!session) std::abort();
    cw::studio::EditorOptions options;
    options.audio.open_output = false;
    editor =
        cw::studio::Editor::open(package, std::move(*session), gpu.device, gpu.queue, std::move(options));
    editor->services.assistant = std::make_shared<Silent>();
    editor->playhead_ms = 7500;
  }
  std::unique_ptr<cw::studio::Editor> editor;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void BM_SubmitRequest(benchmark::State& state) {
  auto& e = *fixture().editor;
  for (auto _ : state) {
    const auto t = Clock::now();
    const bool sent = cw::studio::send_assistant_prompt(e, "Tighten the intro and add a title");
    state.SetIterationTime(seconds_since(t));
    if (!sent) state.SkipWithError("the request did not start");
    e.assistant.job.reset();  // joins the worker, which has answered
    e.assistant.lines.clear();
  }
}

void BM_ThreeProjectCopies(benchmark::State& state) {
  auto& e = *fixture().editor;
  for (auto _ : state) {
    const auto t = Clock::now();
    std::vector<cw::project::Project> copies;
    copies.reserve(3);
    for (int i = 0; i < 3; ++i) copies.push_back(e.project());
    state.SetIterationTime(seconds_since(t));
    benchmark::DoNotOptimize(copies);
  }
}

BENCHMARK(BM_SubmitRequest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20)->Repetitions(5);
BENCHMARK(BM_ThreeProjectCopies)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter({{"submission over three project copies (ours / copies, target <= 1.3)",
                                      "BM_SubmitRequest", "BM_ThreeProjectCopies", true}});
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
