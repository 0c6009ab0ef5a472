// RFC 3339 reading and writing.
//
// The reader follows, step by step, the relaxed reading that the package's
// writers and older readers use: every numeric field may be preceded by white
// space and needs no zero padding, years outside 0..9999 carry a sign, the zone
// may be "UTC", and an offset may lack its colon. Each step fails with the same
// kind of error at the same point, so that a bad date in a document reports the
// same message wherever it is read.
#include "cw/core/dates.hpp"

#include "cw/core/unicode.hpp"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

namespace cw {
namespace {

enum class DateError { OutOfRange, Impossible, Invalid, TooShort, TooLong };

std::string message(DateError e) {
  switch (e) {
    case DateError::OutOfRange:
      return "input is out of range";
    case DateError::Impossible:
      return "no possible date and time matching input";
    case DateError::Invalid:
      return "input contains invalid characters";
    case DateError::TooShort:
      return "premature end of input";
    case DateError::TooLong:
      return "trailing input";
  }
  return "input contains invalid characters";
}

template <typename T>
using Step = std::expected<T, DateError>;

// The proleptic Gregorian calendar the instants can be written in. The limits
// keep one spare year on each side of what the day count below can hold.
constexpr std::int64_t min_year = -262143;
constexpr std::int64_t max_year = 262142;
constexpr std::int64_t seconds_per_day = 86400;
constexpr std::uint32_t nanos_per_second = 1'000'000'000;

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

constexpr bool is_leap_year(std::int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

constexpr int days_in_month(std::int64_t y, int m) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm).
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (m + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

constexpr std::int64_t min_day = days_from_civil(min_year, 1, 1);
constexpr std::int64_t max_day = days_from_civil(max_year, 12, 31);
constexpr std::int64_t min_unix_seconds = min_day * seconds_per_day;
constexpr std::int64_t max_unix_seconds = max_day * seconds_per_day + seconds_per_day - 1;

using unicode::is_white_space;

template <typename Pred>
std::string_view trim_start_while(std::string_view s, Pred pred) {
  while (!s.empty()) {
    const unicode::Decoded d = unicode::decode_first(s);
    if (!d.well_formed || !pred(d.scalar)) break;
    s.remove_prefix(d.length);
  }
  return s;
}

std::string_view trim_start(std::string_view s) {
  return trim_start_while(s, is_white_space);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

struct Scanned {
  std::string_view rest;
  std::int64_t value;
};

// A non-negative number of `min` to `max` digits; more digits than `max` are
// left for the next step.
Step<Scanned> number(std::string_view s, std::size_t min, std::size_t max) {
  if (s.size() < min) return std::unexpected(DateError::TooShort);
  std::int64_t n = 0;
  const std::size_t limit = std::min(max, s.size());
  for (std::size_t i = 0; i < limit; ++i) {
    if (!is_digit(s[i])) {
      if (i < min) return std::unexpected(DateError::Invalid);
      return Scanned{s.substr(i), n};
    }
    if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, s[i] - '0', &n)) {
      return std::unexpected(DateError::OutOfRange);
    }
  }
  return Scanned{s.substr(limit), n};
}

// A numeric field: white space before it is skipped.
Step<Scanned> field(std::string_view s, std::size_t max_digits, std::int64_t lo, std::int64_t hi) {
  auto r = number(trim_start(s), 1, max_digits);
  if (!r) return r;
  if (r->value < lo || r->value > hi) return std::unexpected(DateError::OutOfRange);
  return r;
}

// A year: unsigned with at most four digits, or signed with any number.
Step<Scanned> year_field(std::string_view s) {
  s = trim_start(s);
  Step<Scanned> r;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    const bool negative = s.front() == '-';
    r = number(s.substr(1), 1, std::numeric_limits<std::size_t>::max());
    if (r && negative) r->value = -r->value;
  } else {
    r = number(s, 1, 4);
  }
  if (!r) return r;
  if (r->value < std::numeric_limits<std::int32_t>::min() ||
      r->value > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(DateError::OutOfRange);
  }
  return r;
}

// One character, after optional white space.
Step<std::string_view> literal(std::string_view s, char c) {
  s = trim_start(s);
  if (s.empty()) return std::unexpected(DateError::TooShort);
  if (s.front() != c) return std::unexpected(DateError::Invalid);
  return s.substr(1);
}

// A separator character, then a numeric field.
Step<Scanned> field_after(std::string_view s, char separator, std::int64_t lo, std::int64_t hi) {
  auto rest = literal(s, separator);
  if (!rest) return std::unexpected(rest.error());
  return field(*rest, 2, lo, hi);
}

// Digits after the decimal point: the first nine give the nanoseconds, any
// further ones are dropped.
Step<Scanned> fraction(std::string_view s) {
  static constexpr std::int64_t scale[] = {0,      100'000'000, 10'000'000, 1'000'000, 100'000,
                                           10'000, 1'000,       100,        10,        1};
  auto r = number(s, 1, 9);
  if (!r) return r;
  const std::size_t consumed = s.size() - r->rest.size();
  r->value *= scale[consumed];
  std::size_t skip = 0;
  while (skip < r->rest.size() && is_digit(r->rest[skip])) ++skip;
  r->rest.remove_prefix(skip);
  return r;
}

// "Z", or a sign ("+", "-" or U+2212 MINUS SIGN), two hour digits, any run of
// colons and white space, and two minute digits. Gives seconds east of UTC.
Step<Scanned> zone_offset(std::string_view s) {
  if (!s.empty() && (s.front() == 'Z' || s.front() == 'z')) return Scanned{s.substr(1), 0};
  bool negative = false;
  if (s.empty()) return std::unexpected(DateError::TooShort);
  if (s.front() == '+') {
    s.remove_prefix(1);
  } else if (s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  } else if (s.starts_with("\xE2\x88\x92")) {
    negative = true;
    s.remove_prefix(3);
  } else {
    return std::unexpected(DateError::Invalid);
  }
  if (s.size() < 2) return std::unexpected(DateError::TooShort);
  if (!is_digit(s[0]) || !is_digit(s[1])) return std::unexpected(DateError::Invalid);
  const int hours = (s[0] - '0') * 10 + (s[1] - '0');
  s = trim_start_while(s.substr(2), [](char32_t c) { return c == ':' || is_white_space(c); });
  if (s.size() < 2) return std::unexpected(DateError::TooShort);
  if (!is_digit(s[1])) return std::unexpected(DateError::Invalid);
  if (s[0] >= '6' && s[0] <= '9') return std::unexpected(DateError::OutOfRange);
  if (s[0] < '0' || s[0] > '5') return std::unexpected(DateError::Invalid);
  const int minutes = (s[0] - '0') * 10 + (s[1] - '0');
  const std::int64_t seconds = hours * 3600 + minutes * 60;
  return Scanned{s.substr(2), negative ? -seconds : seconds};
}

bool starts_with_utc(std::string_view s) {
  if (s.size() < 3) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return lower(s[0]) == 'u' && lower(s[1]) == 't' && lower(s[2]) == 'c';
}

Step<UtcTime> parse(std::string_view s) {
  // Date.
  auto year = year_field(s);
  if (!year) return std::unexpected(year.error());
  auto month = field_after(year->rest, '-', 1, 12);
  if (!month) return std::unexpected(month.error());
  auto day = field_after(month->rest, '-', 1, 31);
  if (!day) return std::unexpected(day.error());

  // Exactly one separator, with no white space before it.
  s = day->rest;
  if (s.empty()) return std::unexpected(DateError::TooShort);
  if (s.front() != 'T' && s.front() != 't' && s.front() != ' ') return std::unexpected(DateError::Invalid);
  s.remove_prefix(1);

  // Time.
  auto hour = field(s, 2, 0, 23);
  if (!hour) return std::unexpected(hour.error());
  auto minute = field_after(hour->rest, ':', 0, 59);
  if (!minute) return std::unexpected(minute.error());
  auto second = field_after(minute->rest, ':', 0, 60);
  if (!second) return std::unexpected(second.error());
  s = second->rest;
  std::int64_t nanos = 0;
  if (s.starts_with('.')) {
    auto frac = fraction(s.substr(1));
    if (!frac) return std::unexpected(frac.error());
    nanos = frac->value;
    s = frac->rest;
  }

  // Zone.
  s = trim_start(s);
  std::int64_t offset = 0;
  if (starts_with_utc(s)) {
    s.remove_prefix(3);
  } else {
    auto zone = zone_offset(s);
    if (!zone) return std::unexpected(zone.error());
    offset = zone->value;
    s = zone->rest;
  }
  if (!trim_start(s).empty()) return std::unexpected(DateError::TooLong);

  // The fields read; now the date must exist and the offset fit within a day.
  const std::int64_t y = year->value;
  const int m = static_cast<int>(month->value);
  const int d = static_cast<int>(day->value);
  if (y < min_year || y > max_year || d > days_in_month(y, m)) return std::unexpected(DateError::OutOfRange);
  if (offset <= -seconds_per_day || offset >= seconds_per_day) return std::unexpected(DateError::OutOfRange);

  // A leap second is held as the 59th second with a second's worth of extra
  // nanoseconds; moving it by a whole-minute offset keeps it a leap second.
  std::int64_t sec = second->value;
  if (sec == 60) {
    sec = 59;
    nanos += nanos_per_second;
  }
  const std::int64_t local_seconds = hour->value * 3600 + minute->value * 60 + sec - offset;
  const std::int64_t utc_day = days_from_civil(y, m, d) + floor_div(local_seconds, seconds_per_day);
  if (utc_day < min_day || utc_day > max_day) return std::unexpected(DateError::Impossible);
  const std::int64_t unix_seconds =
      utc_day * seconds_per_day +
      (local_seconds - floor_div(local_seconds, seconds_per_day) * seconds_per_day);
  return UtcTime{unix_seconds, static_cast<std::uint32_t>(nanos)};
}

}  // namespace

UtcTime UtcTime::now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return UtcTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

// Rounds to the nearest nanosecond. NaN gives the epoch; instants beyond the
// writable years are held at the first or last writable nanosecond.
UtcTime UtcTime::from_unix_ms(double ms) {
  if (std::isnan(ms)) return UtcTime{};
  constexpr double lo = static_cast<double>(min_unix_seconds) * 1000.0;
  constexpr double hi = static_cast<double>(max_unix_seconds + 1) * 1000.0;
  if (ms <= lo) return UtcTime{min_unix_seconds, 0};
  if (ms >= hi) return UtcTime{max_unix_seconds, nanos_per_second - 1};
  const double whole = std::floor(ms);
  const auto whole_ms = static_cast<std::int64_t>(whole);
  std::int64_t seconds = floor_div(whole_ms, 1000);
  std::int64_t nanos = (whole_ms - seconds * 1000) * 1'000'000 + std::llround((ms - whole) * 1e6);
  if (nanos >= nanos_per_second) {
    seconds += 1;
    nanos -= nanos_per_second;
  }
  return UtcTime{seconds, static_cast<std::uint32_t>(nanos)};
}

double UtcTime::unix_ms() const {
  std::int64_t whole_ms = 0;
  if (__builtin_mul_overflow(unix_seconds, std::int64_t{1000}, &whole_ms) ||
      __builtin_add_overflow(whole_ms, static_cast<std::int64_t>(nanos / 1'000'000), &whole_ms)) {
    return static_cast<double>(unix_seconds) * 1000.0 + static_cast<double>(nanos) / 1e6;
  }
  return static_cast<double>(whole_ms) + static_cast<double>(nanos % 1'000'000) / 1e6;
}

std::expected<UtcTime, std::string> parse_rfc3339(std::string_view text) {
  auto r = parse(text);
  if (!r) return std::unexpected(message(r.error()));
  return *r;
}

std::string format_rfc3339(UtcTime t) {
  std::int64_t seconds = t.unix_seconds;
  std::uint32_t nanos = t.nanos;
  // Only the last second of a minute can be a leap second; anything else
  // beyond a second is carried into the seconds.
  const bool at_59 = seconds - floor_div(seconds, 60) * 60 == 59;
  const bool leap = nanos >= nanos_per_second && nanos < 2 * nanos_per_second && at_59;
  if (!leap && nanos >= nanos_per_second) {
    seconds += nanos / nanos_per_second;
    nanos %= nanos_per_second;
  }
  const std::int64_t days = floor_div(seconds, seconds_per_day);
  const std::int64_t sod = seconds - days * seconds_per_day;
  const Civil c = civil_from_days(days);

  std::string out;
  out.reserve(32);
  if (c.year >= 0 && c.year <= 9999) {
    fmt::format_to(std::back_inserter(out), "{:04}", c.year);
  } else {
    fmt::format_to(std::back_inserter(out), "{:+05}", c.year);
  }
  const std::int64_t second = sod % 60 + (leap ? 1 : 0);
  fmt::format_to(std::back_inserter(out), "-{:02}-{:02}T{:02}:{:02}:{:02}", c.month, c.day, sod / 3600,
                 sod % 3600 / 60, second);
  const std::uint32_t frac = leap ? nanos - nanos_per_second : nanos;
  if (frac != 0 && frac % 1'000'000 == 0) {
    fmt::format_to(std::back_inserter(out), ".{:03}", frac / 1'000'000);
  } else if (frac != 0 && frac % 1'000 == 0) {
    fmt::format_to(std::back_inserter(out), ".{:06}", frac / 1'000);
  } else if (frac != 0) {
    fmt::format_to(std::back_inserter(out), ".{:09}", frac);
  }
  out += 'Z';
  return out;
}

}  // namespace cw
