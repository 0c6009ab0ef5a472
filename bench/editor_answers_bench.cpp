// The assistant's answers and the voice-over bar on the compose bench's
// 1080p30 package, enlarged with 1,000 zooms and 1,000 masks:
//   answers: 50 project events of one answer drained and applied live in
//     one frame (the UI thread's part: the worker has sent them all before
//     the timed drain), against 50 after_edit calls on the same project, in
//     the same run (target: ≤ 1.3×); and the same 50 events one per frame
//     (the worker sends the next once the last was drained), each drain
//     timed alone ("one_per_frame_");
//   bar: the editor frame while a take records (the bar's meter, dot and
//     timer, the timeline panel's row), against a bare frame of the same
//     window: whole frames in a real window (render and swap included; run
//     under scripts/test-services), 300 of each kind interleaved, the
//     editor on the window's own GPU device as the program has it, the
//     preview shown as last composed (target: p50 ≤ 3×), then again with
//     the preview composed every frame ("playing_"); and the same frames
//     headless, against an empty harness frame, for the CPU part.
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "cw/render/gpu/device.hpp"
#include "cw/session/session.hpp"
#include "cw/ui/harness.hpp"
#include "editor/assistant_answers.hpp"
#include "editor/editor.hpp"
#include "editor_bench_fixture.hpp"
#include "editor_screen/editor_frame.hpp"
#include "frame_percentiles.hpp"
#include "scene_items.hpp"
#include "window_frames.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEvents = 50;
constexpr int kFrames = 2000;
const cw::ui::Vec2 kWindow{1440, 900};

struct Fixture : cw::bench::EditorBenchFixture {
  Fixture() : EditorBenchFixture("cw-editor-answers-bench") {}
};

// The same package and folders without a headless device: the window's
// context is the only one.
struct WindowFixture : cw::bench::EditorBenchFixture {
  WindowFixture() : EditorBenchFixture("cw-editor-window-bench", false) {}
};

double us_since(Clock::time_point t) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

std::unique_ptr<cw::studio::Editor> open_large(const std::filesystem::path& package,
                                               cw::render::gpu::DeviceHandle device,
                                               cw::render::gpu::QueueHandle queue) {
  auto session = cw::session::open_project_package(package, device, queue);
  if (!session) std::abort();
  cw::studio::EditorOptions options;
  options.audio.open_output = false;
  auto e = cw::studio::Editor::open(package, std::move(*session), device, queue, std::move(options));
  auto& scene = e->project().scenes.front();
  const double end = scene.slices.empty() ? 1000.0 : scene.slices.back().source_end_ms;
  cw::bench::add_zooms_and_masks(scene, 1000, end, end / 2000);
  e->after_edit(0);
  return e;
}

// A take as the capture leaves it, without a device: the bar draws its
// dot, timer, warnings and meter from it.
void start_take(cw::studio::Editor& e) {
  cw::studio::MicCapture take;
  take.label = "Bench Mic";
  take.started = Clock::now();
  take.state = std::make_shared<cw::studio::SharedCapture>();
  take.level = std::make_shared<cw::studio::MicLevel>(0);
  take.sample_rate = 48000;
  e.recording = std::move(take);
  e.voice_recording = true;
  e.voice_bar_open = true;
  // The preview plays as the take starts it.
  e.toggle_playback();
}

// One editor frame while the take runs: playing keeps it running; the
// playhead stays put so the preview stays cached.
void recording_frame(cw::studio::Editor& e, cw::ui::Ui& root, cw::ui::WindowFrame& window) {
  e.playing = true;
  e.playhead_ms = 0;
  e.update(root, window);
}

// Until the projects the answer displaced are freed: their freeing is the
// other thread's, and must not fall into the next timed part.
void wait_spent_freed(cw::studio::Editor& e) {
  e.assistant.spent.to_free.reset();
  if (e.assistant.spent.thread.joinable()) e.assistant.spent.thread.join();
}

// The 50 answers through after_edit alone; microseconds.
double plain_after_edits(cw::studio::Editor& e, const std::vector<cw::project::Project>& answers) {
  const auto t = Clock::now();
  for (const auto& p : answers) {
    e.project().name = p.name;
    e.after_edit(3);
  }
  const double us = us_since(t);
  e.doc.history.undo.clear();
  e.doc.history.redo.clear();
  return us;
}

// First: the window's context must be the only one the process has made.
// Two runs, each in a window of its own: the take with the preview shown as
// it was last composed (the controls' cost, as the editor frame bench
// measures the editor's controls: the figure), then with the preview
// composed anew every frame ("playing_": the compositor's 1,080-row frame
// on top, for reference).
void BM_EditorWindowRecordingVoiceOver(benchmark::State& state) {
  static WindowFixture f;
  for (auto _ : state) {
    for (const bool compose : {false, true}) {
      cw::bench::FrameRun run;
      run.size = kWindow;
      run.frames = 300;  // a few hundred make a steady median
      run.warmup = 30;
      // The editor opens on the window's context once it stands, and goes on
      // its last frame, while the context is still current.
      std::unique_ptr<cw::studio::Editor> e;
      int drawn = 0;
      run.setup = [&](cw::ui::Context&) {
        auto device = cw::render::gpu::Device::adopt_current();
        if (!device) std::abort();
        e = open_large(f.package, *device, std::make_shared<cw::render::gpu::Queue>(*device));
        start_take(*e);
      };
      const int last = run.warmup + run.frames;
      cw::bench::FrameKind recording{"recording", [](cw::ui::Ui&) {},
                                     [&](cw::ui::Ui& root, cw::ui::WindowFrame& window) {
                                       // The take runs while the preview plays. Composing, it plays
                                       // on (a seek every frame would decode from the key frame
                                       // each time), back to the start well before the end would
                                       // end the take; else its clock starts afresh each frame, so
                                       // the playhead stays where the last picture was composed.
                                       e->playing = true;
                                       if (compose) {
                                         if (e->playhead_ms > 0.8 * e->timeline_end_ms()) e->playhead_ms = 0;
                                       } else {
                                         e->playback_clock.reset();
                                       }
                                       e->update(root, window);
                                       if (++drawn == last) {
                                         if (!e->recording) std::abort();  // still recording
                                         e.reset();
                                       }
                                     }};
      const std::vector<cw::bench::FrameKind> kinds{cw::bench::bare_frame(), recording};
      auto times = cw::bench::window_frames(run, kinds);
      if (!times) {
        state.SkipWithError(times.error().c_str());
        return;
      }
      cw::bench::report_frames(state, kinds, *times, compose ? "playing_" : "");
      state.SetLabel(times->renderer);
    }
  }
}
BENCHMARK(BM_EditorWindowRecordingVoiceOver)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_AnswerEventsAgainstAfterEdit(benchmark::State& state) {
  static Fixture f;
  auto e = open_large(f.package, f.gpu.device, f.gpu.queue);
  std::vector<cw::project::Project> answers;
  for (int i = 0; i < kEvents; ++i) {
    answers.push_back(e->project());
    answers.back().name = "Answer " + std::to_string(i);
  }
  double live_us = 0, plain_us = 0, spread_us = 0, spread_plain_us = 0;
  for (auto _ : state) {
    // The answer: every event waits in the channel before the timed drain.
    std::promise<void> sent;
    auto all_sent = sent.get_future();
    cw::studio::start_assistant_answer(*e, [&](cw::Sender<cw::agent::AgentEvent> tx, auto) {
      for (const auto& p : answers) tx.send(cw::agent::ProjectChanged{p});
      tx.send(cw::agent::Final{});
      sent.set_value();
    });
    all_sent.wait();
    auto t = Clock::now();
    cw::studio::drain_assistant_events(*e, 1);
    live_us += us_since(t);
    if (e->assistant.job || e->project().name != answers.back().name) std::abort();
    e->undo(2);
    wait_spent_freed(*e);
    // The same 50 projects through after_edit alone.
    plain_us += plain_after_edits(*e, answers);

    // One event per frame: each waits alone in the channel when its drain starts.
    std::counting_semaphore<> waiting{0}, drained{0};
    cw::studio::start_assistant_answer(*e, [&](cw::Sender<cw::agent::AgentEvent> tx, auto) {
      for (const auto& p : answers) {
        tx.send(cw::agent::ProjectChanged{p});
        waiting.release();
        drained.acquire();
      }
      tx.send(cw::agent::Final{});
      waiting.release();
    });
    for (int i = 0; i <= kEvents; ++i) {
      waiting.acquire();
      t = Clock::now();
      cw::studio::drain_assistant_events(*e, 1);
      if (i < kEvents) spread_us += us_since(t);
      drained.release();
    }
    if (e->assistant.job || e->project().name != answers.back().name) std::abort();
    e->undo(2);
    wait_spent_freed(*e);
    spread_plain_us += plain_after_edits(*e, answers);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["live_ms"] = live_us / n / 1000;
  state.counters["after_edit_ms"] = plain_us / n / 1000;
  state.counters["ratio"] = live_us / plain_us;
  state.counters["one_per_frame_live_ms"] = spread_us / n / 1000;
  state.counters["one_per_frame_after_edit_ms"] = spread_plain_us / n / 1000;
  state.counters["one_per_frame_ratio"] = spread_us / spread_plain_us;
}
BENCHMARK(BM_AnswerEventsAgainstAfterEdit)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_EditorFrameRecordingVoiceOver(benchmark::State& state) {
  static Fixture f;
  auto e = open_large(f.package, f.gpu.device, f.gpu.queue);
  start_take(*e);

  cw::ui::testing::Harness editor{kWindow};
  cw::ui::testing::Harness bare{kWindow};
  cw::ui::WindowFrame window;
  auto draw = [&](cw::ui::Ui& root) { recording_frame(*e, root, window); };
  auto empty = [](cw::ui::Ui&) {};
  for (int i = 0; i < 30; ++i) {
    editor.advance(1.0 / 60);
    bare.advance(1.0 / 60);
    editor.frame(draw);
    bare.frame(empty);
  }
  std::vector<double> ours, plain;
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      editor.advance(1.0 / 60);
      bare.advance(1.0 / 60);
      auto t = Clock::now();
      editor.frame(draw);
      ours.push_back(us_since(t));
      t = Clock::now();
      bare.frame(empty);
      plain.push_back(us_since(t));
    }
  }
  if (!e->recording || !editor.frame(draw).text("Stop")) std::abort();  // still recording
  cw::bench::frame_counters(state, plain, ours, "recording");
}
BENCHMARK(BM_EditorFrameRecordingVoiceOver)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
