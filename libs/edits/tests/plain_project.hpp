// A plain project for the edits' tests: one scene with two slices of
// 1 s, three zooms (two sharing an id), one mask and a transition at the cut.
#pragma once

#include "cw/project/project.hpp"
#include "cw/testing/records.hpp"

namespace cw::edits::testing {

using namespace cw::testing;

inline project::Project plain_project() {
  project::Project p;
  project::Scene& scene = p.scenes.emplace_back();
  scene.slices = {recording("s0", 0, 1000), recording("s1", 1000, 2000)};
  scene.slices[1].cw_transition = project::Transition{"blur", 1200};
  scene.zooms = {zoom_with_id("z"), zoom_with_id("twin"), zoom_with_id("twin")};
  scene.masks = {mask_at("m", 100, 900)};
  return p;
}

}  // namespace cw::edits::testing
