#include "cw/render/grade.hpp"

namespace cw::render {

bool is_neutral(const CameraGrade& grade) {
  CameraGrade neutral;
  neutral.grain_seed = grade.grain_seed;
  return grade == neutral;
}

}  // namespace cw::render
