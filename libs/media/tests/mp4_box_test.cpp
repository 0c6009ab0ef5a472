// The box header every reader of MP4 boxes takes: the sizes that fit and
// every way one does not.
#include "cw/media/mp4_box.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cw::media {
namespace {

std::string box(std::uint32_t size, std::string_view type) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(size >> shift & 0xff);
  return out + std::string(type);
}

std::string large_box(std::uint64_t size, std::string_view type) {
  std::string out = box(1, type);
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(size >> shift & 0xff);
  return out;
}

TEST(Mp4BoxHeader, SizesThatFitAndThoseThatDoNot) {
  struct Case {
    std::string head;
    std::uint64_t room;
    std::optional<std::uint64_t> size;  // none: refused
    std::uint64_t header = 8;
  };
  const std::vector<Case> cases = {
      {box(8, "free"), 8, 8},
      {box(24, "moof") + "rest", 100, 24},
      {box(24, "moof"), 23, std::nullopt},  // reaches past its room
      {box(7, "moof"), 100, std::nullopt},  // smaller than its header
      {box(0, "mdat"), 100, std::nullopt},  // "to the end": no file of ours
      {box(24, "moof").substr(0, 7), 100, std::nullopt},
      {large_box(16, "mdat"), 16, 16, 16},
      {large_box(1ULL << 40, "mdat"), 1ULL << 40, 1ULL << 40, 16},
      {large_box(15, "mdat"), 100, std::nullopt},
      {large_box(17, "mdat"), 16, std::nullopt},
      {large_box(16, "mdat").substr(0, 12), 100, std::nullopt},
      {large_box(~0ULL, "mdat"), ~0ULL - 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.head) + " in " + std::to_string(c.room));
    const auto got = read_mp4_box_header(c.head, c.room);
    ASSERT_EQ(got.has_value(), c.size.has_value());
    if (!got) continue;
    EXPECT_EQ(got->size, *c.size);
    EXPECT_EQ(got->header, c.header);
    EXPECT_EQ(got->type, c.head.substr(4, 4));
  }
  EXPECT_EQ(mp4_number(std::string("\x01\x02\x03", 3)), 0x010203u);
  EXPECT_EQ(mp4_number(""), 0u);
}

}  // namespace
}  // namespace cw::media
