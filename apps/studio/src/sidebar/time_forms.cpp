#include "sidebar/time_forms.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace cw::studio {

namespace {

// max(ms / 1000, 0), with anything not finite as 0 (an infinity would
// otherwise print a minute count nobody can read).
double seconds_of(double ms) {
  return std::isfinite(ms) && ms > 0 ? ms / 1000.0 : 0.0;
}

// Minutes held as an unsigned 32-bit number, saturating.
std::uint64_t minutes_of(double whole_units, double per_minute) {
  const double m = std::floor(whole_units / per_minute);
  constexpr double top = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint64_t>(m > top ? top : m);
}

}  // namespace

std::string format_short_time(double ms) {
  const double s = std::floor(seconds_of(ms));
  const std::uint64_t m = minutes_of(s, 60);
  const double rest = std::fmod(s, 60.0);
  return fmt::format("{}:{:02}", m, static_cast<unsigned>(rest));
}

std::string format_precise_time(double ms) {
  const double hundredths = std::round(seconds_of(ms) * 100.0);
  const std::uint64_t m = minutes_of(hundredths, 6000);
  const double rest = std::fmod(hundredths, 6000.0);
  return fmt::format("{}:{:05.2f}", m, rest / 100.0);
}

}  // namespace cw::studio
