// UTC instants and their RFC 3339 texts, as stored in the package's files.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace cw {

// A UTC instant to the nanosecond. `nanos` is below 1,000,000,000 except
// during a leap second, where it runs on to 1,999,999,999 and the instant is
// written with 60 seconds.
struct UtcTime {
  std::int64_t unix_seconds = 0;
  std::uint32_t nanos = 0;

  friend auto operator<=>(const UtcTime&, const UtcTime&) = default;

  // The system clock, to the nanosecond where the clock gives it.
  static UtcTime now();
  static UtcTime from_unix_ms(double ms);
  [[nodiscard]] double unix_ms() const;
};

// Parses an RFC 3339 date and time with any offset and converts it to UTC.
// Relaxed as the package's files need: date and time may be separated by
// "T", "t" or a space; the zone is "Z", "z", "UTC" in any case, or a signed
// "+hh:mm" offset. The error is the message alone: "input contains invalid
// characters", "premature end of input", "trailing input", "input is out of
// range", "no possible date and time matching input" or "input is not enough
// for unique date and time".
std::expected<UtcTime, std::string> parse_rfc3339(std::string_view text);

// "YYYY-MM-DDThh:mm:ss[.fff|.ffffff|.fffffffff]Z": the fraction is left out
// when zero and otherwise has the fewest of 3, 6 or 9 digits that hold it.
std::string format_rfc3339(UtcTime t);

}  // namespace cw
