// The look sections' cost per frame: the camera style's four colour wheels
// above the Cursor section with its style tiles cached, against a bare
// frame of the same window painting the same meshes (with their vertex
// colours) and the same texts as plain labels: whole frames in a real
// window (render and swap included; run under scripts/test-services),
// 2,000 of each kind interleaved, and the same frames headless.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cw/ui/painter.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "sidebar/camera_panel.hpp"
#include "sidebar/cursor_section.hpp"
#include "sidebar/grade_wheels.hpp"
#include "sidebar_shapes.hpp"

namespace {

using namespace cw;

constexpr ui::Vec2 window_size{430, 1200};

// An editor over a session holding only the project, with a grade on the
// Gain wheel so that one puck is off its centre.
struct LookSections {
  studio::Editor editor;
  std::array<studio::GradeWheelSpec, 4> wheels = studio::grade_wheel_specs();
  LookSections() {
    project::Scene scene;
    scene.id = "scene";
    editor.session = bench::session_of(std::move(scene));
    project::Project& p = editor.session->package.project;
    project::ColorGrade grade;
    grade.gain = {0.2, -0.1, -0.1, 1.4};
    p.config.camera.cw_color_grade = grade;
  }
  void draw(ui::Ui& root) {
    bench::in_scroll(root, "look-sections", [&](ui::Ui& body) {
      const studio::GradeCellSize size = studio::grade_cell_size(body.available_size().x);
      const project::ColorGrade grade = project::CameraConfig::color_grade(editor.project().config.camera);
      studio::camera_grade_controls(body, wheels, grade, size.cell, size.cell + 34, size.wheel, editor);
      studio::cursor_section(editor, body);
    });
  }
};

struct Painted {
  std::vector<bench::Label> labels;
  std::vector<ui::Shape> meshes;
  std::size_t vertices = 0;
};

// What one headless frame of the sections paints.
Painted painted(LookSections& look) {
  Painted out;
  for (const ui::Shape& s : bench::painted_shapes(window_size, [&](ui::Ui& root) { look.draw(root); })) {
    bench::add_text(out.labels, s);
    if (s.kind == ui::ShapeKind::Mesh && s.colors.size() == s.points.size()) {
      out.meshes.push_back(s);
      out.vertices += s.points.size();
    }
  }
  return out;
}

void BM_LookSectionFrames(benchmark::State& state) {
  LookSections look;
  const Painted base = painted(look);
  state.counters["labels"] = static_cast<double>(base.labels.size());
  state.counters["mesh_vertices"] = static_cast<double>(base.vertices);
  bench::run_palette_frames(state, window_size,
                            {{"bare",
                              [&](ui::Ui& root) {
                                bench::in_scroll(root, "bare", [&](ui::Ui& body) {
                                  const ui::Painter painter = body.painter();
                                  for (const ui::Shape& m : base.meshes)
                                    painter.mesh_colored(m.points, m.indices, m.colors);
                                  bench::paint_labels(body, base.labels);
                                });
                              }},
                             {"look", [&](ui::Ui& root) { look.draw(root); }}});
}
BENCHMARK(BM_LookSectionFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
