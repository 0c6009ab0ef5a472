// What one headless frame of a sidebar piece paints, for a bare frame that
// paints as much. UI thread of the benchmark.
#pragma once

#include <functional>
#include <vector>

#include "cw/ui/painter.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/ui.hpp"

namespace cw::bench {

inline std::vector<ui::Shape> painted_shapes(ui::Vec2 screen, const std::function<void(ui::Ui&)>& draw) {
  ui::Context ctx;
  ui::apply_palette(ctx);
  ui::ShapeLog log;
  ctx.set_shape_log(&log);
  ui::FrameInput input;
  input.screen_size = screen;
  ctx.run_frame(input, draw);
  return std::move(log.shapes);
}

}  // namespace cw::bench
