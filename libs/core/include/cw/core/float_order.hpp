// The total order of 64-bit floats (-NaN < -inf < ... < -0 < +0 < ... < +inf
// < +NaN): timed items sorted on it come out the same way every time, even
// when a time is NaN, and a comparison never breaks a sort's strict weak order.
// Pure and constexpr; any thread.
#pragma once

#include <bit>
#include <cstdint>

namespace cw {

// A key whose unsigned order is the total order of the floats.
constexpr std::uint64_t total_order_key(double d) {
  auto bits = std::bit_cast<std::uint64_t>(d);
  return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

constexpr bool total_less(double a, double b) {
  return total_order_key(a) < total_order_key(b);
}

}  // namespace cw
