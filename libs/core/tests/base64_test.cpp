/*
 * Checks encode_base64 against known pairs covering each padding length and bytes with the high
 * bit set.
 */
#include "cw/core/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cw {
namespace {

// RFC 4648's test vectors, and bytes above 0x7F in every place of a group.
TEST(Base64, EncodesAsTheRfcSays) {
  // The last input gives its length because a string built from the literal alone would stop at
  // the NUL. Bytes 00 80 split into six-bit values 0, 8 and 0, hence "AIA=".
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {"\xff\xfe\xfd", "//79"},
                                                       {std::string("\0\x80", 2), "AIA="}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(encode_base64(bytes), text) << text;
}

}  // namespace
}  // namespace cw
