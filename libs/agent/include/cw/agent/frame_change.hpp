// How much the picture changes between two grey frames of the recording,
// for the motion analysis behind get_motion. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>

#include "cw/agent/tool_host.hpp"

namespace cw::agent {

// `a` and `b` hold one grey byte per pixel, rows of `width` pixels back to
// back (a width of 0 counts as 1); only their common length is compared.
// A pixel changed when its bytes differ by 15 or more; fewer than 0.011 % of
// the frame changed is still, a change whose box covers less than 12 % of
// it is small, anything wider large.
MotionLevel classify_frame_change(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                  std::size_t width);

// The motion analysis' name for the same comparison.
inline MotionLevel compare_motion_frames(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                         std::size_t width) {
  return classify_frame_change(a, b, width);
}

}  // namespace cw::agent
