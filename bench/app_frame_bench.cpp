// The shell's cost per frame and at start.
//
// Frames: App::update inside a toolkit frame on the idle start screen
// against a bare frame that paints the same shapes and texts straight
// through the painter (recorded from one of the app's frames), all on the
// same context (percentiles of 2,000 frames each, interleaved; target
// p50 <= 1.5x). An empty toolkit frame is timed beside them as well. Start: the clipwright process until its
// first frame against a bare GLFW + Dear ImGui program until its first frame
// (both print "first frame"), on the X server of DISPLAY (run under
// scripts/test-services).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/ui/painter.hpp"
#include "editor_bench_fixture.hpp"
#include "frame_percentiles.hpp"
#include "shell/app.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using cw::bench::percentile;

// The recorded shapes painted again as given, texts laid out each frame.
void paint_bare(cw::ui::Ui& root, const std::vector<cw::ui::Shape>& shapes) {
  using cw::ui::ShapeKind;
  const cw::ui::Painter p = root.painter();
  for (const cw::ui::Shape& s : shapes) {
    const auto& pt = s.points;
    const cw::ui::Stroke stroke{s.stroke_width, s.color};
    switch (s.kind) {
      case ShapeKind::Line:
        p.line(pt[0], pt[1], stroke);
        break;
      case ShapeKind::RectFilled:
        p.rect_filled({pt[0], pt[1]}, s.radius, s.color);
        break;
      case ShapeKind::RectStroke:
        p.rect_stroke({pt[0], pt[1]}, s.radius, stroke);
        break;
      case ShapeKind::CircleFilled:
        p.circle_filled(pt[0], s.radius, s.color);
        break;
      case ShapeKind::CircleStroke:
        p.circle_stroke(pt[0], s.radius, stroke);
        break;
      case ShapeKind::Polyline:
      case ShapeKind::ClosedPolyline:
        p.polyline(pt, s.kind == ShapeKind::ClosedPolyline, stroke);
        break;
      case ShapeKind::ConvexFilled:
        p.convex_filled(pt, s.color);
        break;
      case ShapeKind::Mesh:
        if (s.colors.empty())
          p.mesh(pt, s.indices, s.color);
        else
          p.mesh_colored(pt, s.indices, s.colors);
        break;
      case ShapeKind::Text:
        p.text(pt[0],
               p.context()->layout(s.text, s.font_size,
                                   s.strong ? cw::ui::FontKind::Strong : cw::ui::FontKind::Proportional),
               s.color);
        break;
      case ShapeKind::Image:
        if (pt.size() == 4)
          p.image_uv(s.texture, {pt[0], pt[1]}, {pt[2], pt[3]}, s.radius, s.color);
        else
          p.image(s.texture, {pt[0], pt[1]});
        break;
    }
  }
}

void BM_Frames(benchmark::State& state) {
  setenv("XDG_CONFIG_HOME", "/tmp/cw-bench-config", 1);
  auto gpu = cw::render::create_gpu_device();
  if (!gpu) {
    state.SkipWithError("no EGL device");
    return;
  }
  const auto c0 = Clock::now();
  cw::ui::Context ctx;
  const auto c1 = Clock::now();
  cw::studio::CreateContext cc;
  cc.ctx = &ctx;
  cc.gpu_device = gpu->device;
  cc.gpu_queue = gpu->queue;
  cc.args = {"clipwright"};
  auto app = cw::studio::create_app(std::move(cc));
  const auto c2 = Clock::now();
  state.counters["context_ms"] = std::chrono::duration<double, std::milli>(c1 - c0).count();
  state.counters["create_app_ms"] = std::chrono::duration<double, std::milli>(c2 - c1).count();
  cw::ui::FrameInput in;
  in.screen_size = {1200, 720};
  auto app_frame = [&] {
    in.time += 1.0 / 60;
    cw::ui::WindowFrame frame;
    ctx.run_frame(in, [&](cw::ui::Ui& root) { app->update(root, frame); });
  };
  // What the app paints once fonts and layout have settled.
  for (int i = 0; i < 60; ++i) app_frame();
  cw::ui::ShapeLog log;
  ctx.set_shape_log(&log);
  app_frame();
  ctx.set_shape_log(nullptr);
  const std::vector<cw::ui::Shape> shapes = std::move(log.shapes);
  std::vector<double> empty, bare, shell;
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i) {
      in.time += 1.0 / 60;
      auto t0 = Clock::now();
      ctx.run_frame(in, [](cw::ui::Ui&) {});
      auto t1 = Clock::now();
      in.time += 1.0 / 60;
      ctx.run_frame(in, [&](cw::ui::Ui& root) { paint_bare(root, shapes); });
      auto t2 = Clock::now();
      app_frame();
      auto t3 = Clock::now();
      empty.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      bare.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
      shell.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
    }
  }
  cw::bench::frame_counters(state, bare, shell, "app");
  state.counters["shapes"] = static_cast<double>(shapes.size());
  state.counters["empty_p50_us"] = percentile(empty, 0.5);
  state.counters["empty_p50_ratio"] = percentile(shell, 0.5) / percentile(empty, 0.5);
}
BENCHMARK(BM_Frames)->Iterations(1)->Unit(benchmark::kMillisecond);

// Milliseconds from the start of `program` (with `args`) to the first line
// holding each of `marks`, in order; -1 for a mark not seen.
std::vector<double> times_to_lines(const std::string& program, const std::vector<std::string>& args,
                                   const std::vector<std::string>& marks) {
  std::vector<double> ms(marks.size(), -1);
  cw::Command c(program);
  for (const auto& a : args) c.arg(a);
  c.stdout_mode = cw::Stdio::Pipe;
  c.stderr_mode = cw::Stdio::Null;
  const auto t0 = Clock::now();
  auto p = cw::Process::start(c);
  if (!p) return ms;
  std::string seen;
  std::size_t next = 0;
  char buf[1];  // a read fills its whole buffer
  while (next < marks.size()) {
    auto n = p->read_stdout(std::as_writable_bytes(std::span(buf)));
    if (!n || *n == 0) break;
    seen.append(buf, *n);
    while (next < marks.size() && seen.find(marks[next]) != std::string::npos) {
      ms[next++] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      seen.clear();
    }
  }
  p->kill();
  (void)p->wait();
  return ms;
}

double time_to_first_frame(const std::string& program) {
  return times_to_lines(program, {}, {"first frame"})[0];
}

// An earlier build of the program to compare with in the same run
// (CW_BENCH_BEFORE_PROGRAM), or none.
const char* program_before() {
  const char* p = std::getenv("CW_BENCH_BEFORE_PROGRAM");
  return p != nullptr && *p != 0 ? p : nullptr;
}

void BM_Start(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs DISPLAY (scripts/test-services)");
    return;
  }
  setenv("SPDLOG_LEVEL", "info", 1);
  setenv("XDG_CONFIG_HOME", "/tmp/cw-bench-config", 1);
  const char* before_program = program_before();
  std::vector<double> app, bare, before;
  for (auto _ : state) {
    for (int i = 0; i < 15; ++i) {
      bare.push_back(time_to_first_frame(CW_BARE_WINDOW));
      app.push_back(time_to_first_frame(CW_PROGRAM));
      if (before_program != nullptr) before.push_back(time_to_first_frame(before_program));
    }
  }
  state.counters["bare_ms"] = percentile(bare, 0.5);
  state.counters["app_ms"] = percentile(app, 0.5);
  state.counters["ratio"] = percentile(app, 0.5) / percentile(bare, 0.5);
  if (!before.empty()) {
    state.counters["before_ms"] = percentile(before, 0.5);
    state.counters["before_ratio"] = percentile(before, 0.5) / percentile(bare, 0.5);
  }
}
BENCHMARK(BM_Start)->Iterations(1)->Unit(benchmark::kMillisecond);

// The preview's first picture in the real program opened on the editor
// bench's package: from the editor's first frame (the loader's screen has
// just given way to it) to the end of the first frame that shows the
// picture, as the program's log tells them; with an earlier build beside it
// when one is given.
void BM_PreviewFirstPicture(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs DISPLAY (scripts/test-services)");
    return;
  }
  cw::bench::EditorBenchFixture f("cw-preview-start", false);
  setenv("SPDLOG_LEVEL", "info", 1);
  const std::vector<std::string> marks{"screen: opening -> editor", "preview: first picture"};
  const char* before_program = program_before();
  std::vector<double> editor, picture, before_editor, before_picture;
  auto run = [&](const std::string& program, std::vector<double>& to_editor,
                 std::vector<double>& to_picture) {
    const auto ms = times_to_lines(program, {f.package.string()}, marks);
    if (ms[0] < 0 || ms[1] < 0) return false;
    to_editor.push_back(ms[0]);
    to_picture.push_back(ms[1] - ms[0]);
    return true;
  };
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      if (!run(CW_PROGRAM, editor, picture)) {
        state.SkipWithError("the program showed no picture");
        return;
      }
      if (before_program != nullptr && !run(before_program, before_editor, before_picture)) {
        state.SkipWithError("the earlier program showed no picture");
        return;
      }
    }
  }
  state.counters["exec_to_editor_ms"] = percentile(editor, 0.5);
  state.counters["editor_to_picture_ms"] = percentile(picture, 0.5);
  state.counters["editor_to_picture_max_ms"] = percentile(picture, 1.0);
  if (!before_picture.empty()) {
    state.counters["before_exec_to_editor_ms"] = percentile(before_editor, 0.5);
    state.counters["before_editor_to_picture_ms"] = percentile(before_picture, 0.5);
    state.counters["before_editor_to_picture_max_ms"] = percentile(before_picture, 1.0);
  }
}
BENCHMARK(BM_PreviewFirstPicture)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
