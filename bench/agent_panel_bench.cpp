// The Agent section's chat in its busiest frame (200 entries of every kind,
// the working row while an answer runs, the usage line and the prompt box)
// against a bare frame of the same window painting the same filled and
// outlined rectangles, dots and icons' meshes and the same texts as plain
// labels: whole frames in a real window (render and swap included; run under
// scripts/test-services), 2,000 of each kind interleaved, and the same
// frames headless.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/ui/painter.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "sidebar/agent_chat.hpp"
#include "sidebar_shapes.hpp"

namespace {

using namespace cw;
using Kind = studio::ChatLine::Kind;

// The Agent card's inner size in the program's 1440 x 900 window.
constexpr ui::Vec2 window_size{340, 790};
constexpr int entry_count = 200;

// An editor over a session holding only the project, with a conversation
// of every kind of entry and an answer under way.
struct Chat {
  studio::Editor editor;
  std::optional<Sender<agent::AgentEvent>> events;
  Chat() {
    editor.session = bench::session_of(bench::one_clip_scene(60000), 60000);
    editor.section = studio::SidebarSection::agent;
    editor.assistant.model_setting = "claude-sonnet-5-5";
    auto& lines = editor.assistant.lines;
    for (int i = 0; i < entry_count; ++i) {
      switch (i % 6) {
        case 0:
          lines.push_back(
              {Kind::User, fmt::format("Cut the pauses in chapter {} and speed up the intro", i)});
          break;
        case 1:
          lines.push_back({Kind::AssistantText,
                           fmt::format("I removed {} pauses longer than a second and sped the first ten "
                                       "seconds up to 1.5\u00d7. The chapter now runs 42 s.",
                                       i % 9 + 2)});
          break;
        case 2:
          lines.push_back({Kind::ToolStep, fmt::format("Cutting slice {}", i), false});
          break;
        case 3:
          lines.push_back({Kind::ToolStep, "Reading the transcript failed", true});
          break;
        case 4:
          lines.push_back({Kind::Error, "The request timed out."});
          break;
        default:
          lines.push_back({Kind::Notice, "You edited the project, so the agent stopped."});
          break;
      }
    }
    editor.assistant.usage = {
        .input = 48200, .output = 6100, .cache_read = 12000, .cache_creation = 0, .cost = 0.2431};
    editor.assistant.prompt = "Now add a title card";
    auto [tx, rx] = make_channel<agent::AgentEvent>();
    events.emplace(std::move(tx));
    const project::Project& p = editor.project();
    editor.assistant.job.emplace(studio::AssistantJob{
        p,
        p,
        false,
        Job<agent::AgentEvent>::adopt(
            std::move(rx),
            [](const agent::AgentEvent& m) { return std::holds_alternative<agent::Final>(m); }),
        {},
        nullptr,
        0});
  }
  void draw(ui::Ui& root) { studio::agent_chat_panel(editor, root); }
};

struct Painted {
  std::vector<bench::Label> labels;
  std::vector<ui::Shape> shapes;  // everything but texts
};

// What one headless frame of the panel paints, once its prompt box's
// height has settled.
Painted painted(Chat& chat) {
  std::vector<ui::Shape> shapes;
  {
    ui::Context ctx;
    ui::apply_palette(ctx);
    ui::ShapeLog log;
    ui::FrameInput input;
    input.screen_size = window_size;
    for (int i = 0; i < 3; ++i) {
      if (i == 2) ctx.set_shape_log(&log);
      ctx.run_frame(input, [&](ui::Ui& root) { chat.draw(root); });
    }
    shapes = std::move(log.shapes);
  }
  Painted out;
  for (ui::Shape& s : shapes) {
    if (s.kind == ui::ShapeKind::Text)
      bench::add_text(out.labels, s);
    else
      out.shapes.push_back(std::move(s));
  }
  return out;
}

void paint_bare(const ui::Painter& painter, const ui::Shape& s) {
  switch (s.kind) {
    case ui::ShapeKind::RectFilled:
      painter.rect_filled({s.points[0], s.points[1]}, s.radius, s.color);
      return;
    case ui::ShapeKind::RectStroke:
      painter.rect_stroke({s.points[0], s.points[1]}, s.radius, ui::Stroke{s.stroke_width, s.color});
      return;
    case ui::ShapeKind::CircleFilled:
      painter.circle_filled(s.points[0], s.radius, s.color);
      return;
    case ui::ShapeKind::CircleStroke:
      painter.circle_stroke(s.points[0], s.radius, ui::Stroke{s.stroke_width, s.color});
      return;
    case ui::ShapeKind::Line:
      painter.line(s.points[0], s.points[1], ui::Stroke{s.stroke_width, s.color});
      return;
    case ui::ShapeKind::Polyline:
    case ui::ShapeKind::ClosedPolyline:
      painter.polyline(s.points, s.kind == ui::ShapeKind::ClosedPolyline,
                       ui::Stroke{s.stroke_width, s.color});
      return;
    case ui::ShapeKind::ConvexFilled:
      painter.convex_filled(s.points, s.color);
      return;
    case ui::ShapeKind::Mesh:
      if (s.colors.size() == s.points.size())
        painter.mesh_colored(s.points, s.indices, s.colors);
      else
        painter.mesh(s.points, s.indices, s.color);
      return;
    case ui::ShapeKind::Text:
    case ui::ShapeKind::Image:
      return;
  }
}

void BM_AgentPanelFrames(benchmark::State& state) {
  Chat chat;
  const Painted base = painted(chat);
  state.counters["labels"] = static_cast<double>(base.labels.size());
  state.counters["shapes"] = static_cast<double>(base.shapes.size());
  bench::run_palette_frames(state, window_size,
                            {{"bare",
                              [&](ui::Ui& root) {
                                bench::in_scroll(root, "bare", [&](ui::Ui& body) {
                                  const ui::Painter painter = body.painter();
                                  for (const ui::Shape& s : base.shapes) paint_bare(painter, s);
                                  bench::paint_labels(body, base.labels);
                                });
                              }},
                             {"agent_panel", [&](ui::Ui& root) { chat.draw(root); }}});
}
BENCHMARK(BM_AgentPanelFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
