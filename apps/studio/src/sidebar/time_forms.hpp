// The two ways the sidebar writes a time for people: the short form of
// whole seconds (1:05) and the precise form with hundredths (1:05.30).
#pragma once

#include <string>

namespace cw::studio {

// Whole minutes, ":" and the whole seconds as two digits; `ms` below 0 (or
// not a number) counts as 0.
std::string format_short_time(double ms);
// Whole minutes, ":" and the seconds with two decimals, zero-padded to five
// characters. Rounded to hundredths before the minutes are split off, so
// 59,999 ms reads 1:00.00 and never 0:60.00.
std::string format_precise_time(double ms);

}  // namespace cw::studio
