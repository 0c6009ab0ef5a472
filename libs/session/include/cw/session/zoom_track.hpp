// The zooms of a scene prepared once per edit: usable zooms sorted by start
// with the camera paths they follow, the viewport springs at the screen's
// rectangle, and the cursor motion put back at its start.
#pragma once

#include "cw/engine/input_log.hpp"
#include "cw/engine/motion.hpp"
#include "cw/project/project.hpp"
#include "cw/session/canvas.hpp"

namespace cw::session {

struct ZoomBuild {
  engine::ZoomTrack track{};
  engine::CursorMotion cursor{};
};

// Puts the zoom's viewport target on the screen `geometry` (the layout in
// effect writes it every frame).
void set_zoom_screen(engine::ZoomTrack& track, const CanvasGeometry& geometry);

// `display_width` × `display_height` is the recorded area in input units.
// The project has at least one scene.
ZoomBuild build_zoom_track(const project::Project& project, double display_width, double display_height,
                           const engine::InputLog& log, const CanvasLayout& canvas);

// A spring set from a configuration's setting, at rest on 0.
engine::SpringValue spring_from(const project::Spring& setting);

}  // namespace cw::session
