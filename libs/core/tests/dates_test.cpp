/*
 * Tests reading and writing RFC 3339 dates and converting instants to and from Unix milliseconds.
 * Tables pair texts with the instants or error messages they must give, and loops run each pair
 * with the text attached to a failure. The remaining tests cover the edges of the calendar and
 * round trips. Throughout, an instant is whole Unix seconds plus nanoseconds counted forward, and
 * a leap second is the second before it with a billion or more nanoseconds.
 */
#include "cw/core/dates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace cw {
namespace {

// 2024-05-01T08:00:00Z and 2016-12-31T23:59:59Z (the second before a leap second).
constexpr std::int64_t may_first_8h = 1714550400;
constexpr std::int64_t new_year_2017_minus_1 = 1483228799;
// In nanoseconds. Added to the nanos of a minute's last second, it marks the leap second that
// follows.
constexpr std::uint32_t one_second = 1'000'000'000;

struct Accepted {
  std::string text;
  UtcTime expected;
};

TEST(ParseRfc3339, AcceptsTheRelaxedForms) {
  // Most rows spell the same instant, so the offset must be subtracted: 10:00 at +02:00 and 03:30
  // at -04:30 are both 08:00 UTC. Digits past the ninth are cut, not rounded: .123456789987 gives
  // 123456789. The minus sign's literal is split because the digits after it would otherwise be
  // read as part of the hex escape.
  const std::vector<Accepted> cases = {
      {"2024-05-01T08:00:00Z", {may_first_8h, 0}},
      {"2024-05-01 10:00:00+02:00", {may_first_8h, 0}},
      {"2024-05-01t08:00:00z", {may_first_8h, 0}},
      {"2024-05-01T08:00:00UTC", {may_first_8h, 0}},
      {"2024-05-01T08:00:00 uTc", {may_first_8h, 0}},
      {"2024-05-01T03:30:00-04:30", {may_first_8h, 0}},
      {"2024-05-01T10:00:00+0200", {may_first_8h, 0}},
      {"2024-05-01T10:00:00+02 00", {may_first_8h, 0}},
      {"2024-05-01T04:00:00\xE2\x88\x92"
       "04:00",
       {may_first_8h, 0}},  // U+2212 MINUS SIGN
      {"2024-05-01T08:00:00 Z", {may_first_8h, 0}},
      {"2024-5-1T8:0:0Z", {may_first_8h, 0}},
      {" 2024 - 05 -  01T 08 : 00 :00Z \t", {may_first_8h, 0}},
      {"2024\xC2\xA0-05-01T08:00:00Z", {may_first_8h, 0}},  // no-break space counts as white space
      {"2024-05-01T08:00:00.5Z", {may_first_8h, 500'000'000}},
      {"2024-05-01T08:00:00.000000001Z", {may_first_8h, 1}},
      {"2024-05-01T08:00:00.123456789987Z", {may_first_8h, 123'456'789}},
      {"2024-05-01T10:00:00.25+02:00", {may_first_8h, 250'000'000}},
      {"2024-05-01T02:00:00-06:00", {may_first_8h, 0}},
      {"2024-05-02T07:59:00+23:59", {may_first_8h, 0}},
      {"2015-02-18T23:16:09.153Z", {1424301369, 153'000'000}},
      {"2012-12-12T12:12:12Z", {1355314332, 0}},
      {"2024-02-29T00:00:00Z", {1709164800, 0}},
      {"1969-12-31T23:59:59.999Z", {-1, 999'000'000}},
      {"0000-01-01T00:00:00Z", {-62167219200, 0}},
      {"-0001-12-31T23:59:59Z", {-62167219201, 0}},
      {"+10000-01-01T00:00:00Z", {253402300800, 0}},
      {"+2024-05-01T08:00:00Z", {may_first_8h, 0}},
      // Leap seconds: 60 seconds is taken at the end of any minute and stays
      // a leap second through the offset.
      {"2016-12-31T23:59:60Z", {new_year_2017_minus_1, one_second}},
      {"2017-01-01T00:59:60.25+01:00", {new_year_2017_minus_1, one_second + 250'000'000}},
  };
  for (const auto& c : cases) {
    auto r = parse_rfc3339(c.text);
    // ASSERT leaves the test at the first text that fails to parse, because the checks below
    // dereference r. The error is read only when the assertion fails.
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    EXPECT_EQ(r->unix_seconds, c.expected.unix_seconds) << c.text;
    EXPECT_EQ(r->nanos, c.expected.nanos) << c.text;
  }
}

struct Refused {
  std::string text;
  std::string message;
};

TEST(ParseRfc3339, RefusesWithTheMessageOfTheFirstFault) {
  // Texts are compared exactly, so a reworded message in the parser has to be changed here as
  // well.
  const std::string out_of_range = "input is out of range";
  const std::string impossible = "no possible date and time matching input";
  const std::string invalid = "input contains invalid characters";
  const std::string too_short = "premature end of input";
  const std::string too_long = "trailing input";
  // Fields are judged from left to right and the first fault decides. In "10:00:0600:00" the
  // seconds take just "06", and the "00:00" left over can't start an offset, so it is invalid
  // rather than out of range. Seconds of 61 are out of range, while 60 is a leap second. In the
  // last two rows the local date exists, but its offset moves the instant an hour past the end or
  // a minute before the start.
  const std::vector<Refused> cases = {
      {"2024-05-01", too_short},
      {"yesterday", invalid},
      {"", too_short},
      {"   ", too_short},
      {"2024", too_short},
      {"2024-05-01T", too_short},
      {"2024-05-01T10:00", too_short},
      {"2024-05-01T10:00:00", too_short},
      {"2024-05-01T10:00:00+02", too_short},
      {"2024-05-01T10:00:00+02:0", too_short},
      {"2024-05-01T10:00:00.", too_short},
      {"2024-05-01T10:00:00+", too_short},
      {"2024/05/01T10:00:00Z", invalid},
      {"2024-05-01 T10:00:00Z", invalid},
      {"2024-05-01X10:00:00Z", invalid},
      {"2024-05-01T10:00:00x", invalid},
      {"2024-05-01T10:00:00.Z", invalid},
      {"2024-05-01T10:00:00+2:00", invalid},
      {"2024-05-01T10:00:00+02:x0", invalid},
      {"2024-05-01T10:00:0600:00", invalid},
      {"12345-05-01T10:00:00Z", invalid},  // an unsigned year has at most four digits
      {"+ 2024-05-01T10:00:00Z", invalid},
      {"2024-123-01T10:00:00Z", invalid},
      {"2024-05-01T10:00:00ZZ", too_long},
      {"2024-05-01T10:00:00Z x", too_long},
      {"2024-05-01T10:00:00+02:00:00", too_long},
      {"2024-13-01T10:00:00Z", out_of_range},
      {"2024-13-01", out_of_range},  // a field out of range fails before the input runs out
      {"2024-00-01T10:00:00Z", out_of_range},
      {"2024-05-32T10:00:00Z", out_of_range},
      {"2024-02-30T10:00:00Z", out_of_range},
      {"2023-02-29T10:00:00Z", out_of_range},
      {"2024-04-31T10:00:00Z", out_of_range},
      {"2024-05-01T24:00:00Z", out_of_range},
      {"2024-05-01T10:60:00Z", out_of_range},
      {"2024-05-01T10:00:61Z", out_of_range},
      {"2024-05-01T10:00:00+24:00", out_of_range},
      {"2024-05-01T10:00:00+02:60", out_of_range},
      {"+262143-01-01T00:00:00Z", out_of_range},
      {"-262144-12-31T23:59:59Z", out_of_range},
      {"+2147483648-01-01T00:00:00Z", out_of_range},
      {"+99999999999999999999-01-01T00:00:00Z", out_of_range},
      // Dates that exist but whose UTC instant lies beyond the calendar.
      {"+262142-12-31T23:59:59-01:00", impossible},
      {"-262143-01-01T00:00:00+00:01", impossible},
  };
  for (const auto& c : cases) {
    auto r = parse_rfc3339(c.text);
    // The message dereferences r, which is valid because it is evaluated only when the parse
    // wrongly succeeded.
    ASSERT_FALSE(r.has_value()) << c.text << " read as " << format_rfc3339(*r);
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

// Takes the very first and last instants that can be written. The refusal table holds their
// neighbours: years +262143 and -262144 are out of range.
TEST(ParseRfc3339, TakesTheEdgesOfTheCalendar) {
  auto first = parse_rfc3339("-262143-01-01T00:00:00Z");
  auto last = parse_rfc3339("+262142-12-31T23:59:59.999999999Z");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(last.has_value());
  // Written back with the sign, since years outside 0000 to 9999 carry one.
  EXPECT_EQ(format_rfc3339(*first), "-262143-01-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339(*last), "+262142-12-31T23:59:59.999999999Z");
}

struct Written {
  UtcTime time;
  std::string text;
};

TEST(FormatRfc3339, UsesThreeSixOrNineFractionDigits) {
  // The shortest of the three widths that loses nothing is used: 123'000'000 needs three digits,
  // 123'400'000 six and 123'456'700 nine, while zero writes no fraction at all. In the last row
  // 08:00:00 isn't the end of a minute, so 1.5 billion nanoseconds carry over to 08:00:01.500.
  const std::vector<Written> cases = {
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{may_first_8h, 0}, "2024-05-01T08:00:00Z"},
      {{may_first_8h, 500'000'000}, "2024-05-01T08:00:00.500Z"},
      {{may_first_8h, 1'000'000}, "2024-05-01T08:00:00.001Z"},
      {{may_first_8h, 123'000'000}, "2024-05-01T08:00:00.123Z"},
      {{may_first_8h, 123'400'000}, "2024-05-01T08:00:00.123400Z"},
      {{may_first_8h, 1'000}, "2024-05-01T08:00:00.000001Z"},
      {{may_first_8h, 123'456'789}, "2024-05-01T08:00:00.123456789Z"},
      {{may_first_8h, 123'456'700}, "2024-05-01T08:00:00.123456700Z"},
      {{may_first_8h, 1}, "2024-05-01T08:00:00.000000001Z"},
      {{new_year_2017_minus_1, one_second}, "2016-12-31T23:59:60Z"},
      {{new_year_2017_minus_1, one_second + 250'000'000}, "2016-12-31T23:59:60.250Z"},
      {{-1, 999'000'000}, "1969-12-31T23:59:59.999Z"},
      {{1709164800, 0}, "2024-02-29T00:00:00Z"},
      {{253402300799, 0}, "9999-12-31T23:59:59Z"},
      {{253402300800, 0}, "+10000-01-01T00:00:00Z"},
      {{-62167219200, 0}, "0000-01-01T00:00:00Z"},
      {{-62167219201, 0}, "-0001-12-31T23:59:59Z"},
      // Extra nanoseconds anywhere but the last second of a minute are whole seconds.
      {{may_first_8h, one_second + 500'000'000}, "2024-05-01T08:00:01.500Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(c.time), c.text) << c.time.unix_seconds << " " << c.time.nanos;
  }
}

TEST(FormatRfc3339, ReadsBackToTheSameInstant) {
  // Chosen for the forms most easily lost on the way: a leap second, a negative year, a five-digit
  // year and a single nanosecond just before 1970.
  const std::vector<UtcTime> times = {{may_first_8h, 123'456'789},
                                      {new_year_2017_minus_1, one_second + 7},
                                      {-62167219201, 1'000},
                                      {253402300800, 10'000'000},
                                      {-1, 1}};
  for (const auto& t : times) {
    auto r = parse_rfc3339(format_rfc3339(t));
    ASSERT_TRUE(r.has_value()) << format_rfc3339(t);
    // Compares the whole instant, so a leap second must come back as one and not as the first
    // second of the next minute.
    EXPECT_EQ(*r, t) << format_rfc3339(t);
  }
}

TEST(UtcTime, NowIsACurrentWellFormedInstant) {
  const UtcTime t = UtcTime::now();
  // Needs the machine's clock to be set later than the start of 2024.
  EXPECT_GT(t, *parse_rfc3339("2024-01-01T00:00:00Z"));
  // The current time must never come out in the leap second form.
  EXPECT_LT(t.nanos, one_second);
  auto back = parse_rfc3339(format_rfc3339(t));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, t);
}

TEST(UtcTime, ConvertsUnixMilliseconds) {
  EXPECT_EQ(UtcTime::from_unix_ms(1714550400123.0), (UtcTime{may_first_8h, 123'000'000}));
  // Negative times round down to the whole second: -1.5 ms is second -1 plus 998.5 ms, which keeps
  // nanos from going negative.
  EXPECT_EQ(UtcTime::from_unix_ms(-1.5), (UtcTime{-1, 998'500'000}));
  // A millionth of a millisecond is one nanosecond, the smallest step an instant can hold.
  EXPECT_EQ(UtcTime::from_unix_ms(0.000001), (UtcTime{0, 1}));
  EXPECT_EQ(UtcTime::from_unix_ms(0.0), (UtcTime{0, 0}));

  EXPECT_EQ((UtcTime{may_first_8h, 123'000'000}).unix_ms(), 1714550400123.0);
  EXPECT_EQ((UtcTime{-1, 998'500'000}).unix_ms(), -1.5);
  // A half is exact in a double of this size, so equality is fair here. Neighbouring doubles are
  // about 244 ns apart at this magnitude, so not every nanosecond would survive the trip.
  EXPECT_EQ(UtcTime::from_unix_ms(1714550400123.5).unix_ms(), 1714550400123.5);
}

TEST(UtcTime, UnrepresentableMillisecondsStayWritable) {
  // NaN has no place in time and becomes the epoch.
  EXPECT_EQ(UtcTime::from_unix_ms(std::nan("")), (UtcTime{0, 0}));
  // Infinities settle on the calendar's last and first instants, the same texts that parse_rfc3339
  // accepts as its edges.
  EXPECT_EQ(format_rfc3339(UtcTime::from_unix_ms(std::numeric_limits<double>::infinity())),
            "+262142-12-31T23:59:59.999999999Z");
  EXPECT_EQ(format_rfc3339(UtcTime::from_unix_ms(-std::numeric_limits<double>::infinity())),
            "-262143-01-01T00:00:00Z");
  // Finite but far beyond the calendar, this must be limited before it becomes an integer, because
  // converting a double that doesn't fit is undefined.
  EXPECT_EQ(format_rfc3339(UtcTime::from_unix_ms(1e300)), "+262142-12-31T23:59:59.999999999Z");
}

}  // namespace
}  // namespace cw
