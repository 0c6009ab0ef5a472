#include "cw/core/sha256.hpp"

#include <gtest/gtest.h>

namespace cw {
namespace {

// Known values, bytes given in pieces, and the short form.
TEST(Sha256, HexDigests) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 pieces;
  pieces.add(std::string_view("a"));
  const unsigned char bc[] = {'b', 'c'};
  pieces.add(std::span<const unsigned char>(bc));
  EXPECT_EQ(pieces.hex(4), "ba7816bf");
  EXPECT_EQ(pieces.hex(), std::nullopt) << "a digest ends once";
  EXPECT_EQ(Sha256().hex(33), std::nullopt) << "longer than the digest";
}

}  // namespace
}  // namespace cw
