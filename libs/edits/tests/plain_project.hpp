// A plain project for the edits' tests: one scene with two slices of
// 1 s, three zooms (two sharing an id), one mask and a transition at the cut.
#pragma once

#include <string>
#include <utility>

#include "cw/project/project.hpp"
#include "scene_builders.hpp"

namespace cw::edits::testing {

inline project::Zoom zoom_with_id(std::string id, double start_ms = 100, double end_ms = 900) {
  project::Zoom z;
  z.id = std::move(id);
  z.source_start_ms = start_ms;
  z.source_end_ms = end_ms;
  return z;
}

inline project::Mask mask_at(std::string id, double start_ms, double end_ms) {
  project::Mask m;
  m.id = std::move(id);
  m.source_start_ms = start_ms;
  m.source_end_ms = end_ms;
  return m;
}

inline project::Project plain_project() {
  project::Project p;
  project::Scene& scene = p.scenes.emplace_back();
  scene.slices = {engine::testing::recording("s0", 0, 1000), engine::testing::recording("s1", 1000, 2000)};
  scene.slices[1].cw_transition = project::Transition{"blur", 1200};
  scene.zooms = {zoom_with_id("z"), zoom_with_id("twin"), zoom_with_id("twin")};
  scene.masks = {mask_at("m", 100, 900)};
  return p;
}

}  // namespace cw::edits::testing
