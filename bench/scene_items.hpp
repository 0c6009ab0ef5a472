// Items the editor benchmarks add to a scene to make its project large.
#pragma once

#include <string>

#include "cw/project/scene.hpp"

namespace cw::bench {

// `count` manual 2× zooms, each with a blur mask over the same range: the
// i-th starts at length_ms × i / count and lasts each_ms.
inline void add_zooms_and_masks(project::Scene& scene, int count, double length_ms, double each_ms) {
  for (int i = 0; i < count; ++i) {
    project::Zoom z;
    z.id = "zoom-" + std::to_string(i);
    z.type = "manual";
    z.zoom = 2;
    z.source_start_ms = length_ms * i / count;
    z.source_end_ms = z.source_start_ms + each_ms;
    scene.zooms.push_back(z);
    project::Mask m;
    m.id = "mask-" + std::to_string(i);
    m.type = "sensitive-data";
    m.source_start_ms = z.source_start_ms;
    m.source_end_ms = z.source_end_ms;
    scene.masks.push_back(m);
  }
}

}  // namespace cw::bench
