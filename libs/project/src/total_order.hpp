// The total order of 64-bit floats (-NaN < -inf < ... < -0 < +0 < ... < +inf
// < +NaN), so that timed items holding a NaN still sort the same way every time.
#pragma once

#include <bit>
#include <cstdint>

namespace cw::project::detail {

// A key whose unsigned order is the total order of the floats.
constexpr std::uint64_t total_order_key(double d) {
  auto bits = std::bit_cast<std::uint64_t>(d);
  return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

constexpr bool total_less(double a, double b) {
  return total_order_key(a) < total_order_key(b);
}

}  // namespace cw::project::detail
