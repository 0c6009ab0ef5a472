/*
 * Tests the reading of .cube colour tables, first from text through parse_cube_lut, then from disk
 * through load_cube_lut. One helper writes a complete identity table of size 2, the other repeats
 * a line to reach a wanted number of entries. Tables that parse are compared with Lut::identity or
 * with values worked out from the input, and the parser's failures with their exact text, so
 * rewording a message means changing the expectations here too.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "cw/render/lut.hpp"
#include "cw/testing/files.hpp"

namespace cw::render {
namespace {

// The size line goes in verbatim and `eol` ends each line, so a caller can vary the keyword's
// spelling and the line ending while the expected table stays the same.
std::string size2_table(const char* size_line, const char* eol = "\n") {
  std::string text = std::string("TITLE \"Warm\"") + eol + "# a comment" + eol + size_line + eol;
  // Red varies fastest and blue slowest, the order of Lut::identity(2).entries; nesting the loops
  // another way would break the comparisons with it.
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r) text += fmt::format("{} {} {}{}", r, g, b, eol);
  return text;
}

std::string repeated(const char* line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

TEST(CubeLut, ReadsA3dTable) {
  for (const char* eol : {"\n", "\r\n"}) {
    for (const char* size : {"LUT_3D_SIZE 2", "lut_3d_size 2", "LUT_3D_SIZE +2 trailing words"}) {
      auto lut = parse_cube_lut(size2_table(size, eol));
      ASSERT_TRUE(lut) << size << ": " << lut.error().to_string();
      EXPECT_EQ(lut->size, 2u);
      EXPECT_EQ(lut->title, "Warm");
      EXPECT_EQ(lut->domain_min, (std::array<float, 3>{0, 0, 0}));
      EXPECT_EQ(lut->domain_max, (std::array<float, 3>{1, 1, 1}));
      EXPECT_EQ(lut->entries, Lut::identity(2).entries);
    }
  }
  // Seven rows of three fill entries 0 to 20, so the last row lands in 21 to 23. Its 1e40 is
  // beyond the range of a float and, like the NaN, must be stored as 0.
  auto lut = parse_cube_lut(
      "  # indented comment\nLUT_3D_INPUT_RANGE 0 1\nDOMAIN_MIN 0 0.1 0.2 extra\nDOMAIN_MAX 1 1 0.9\n"
      "LUT_3D_SIZE 2\n" +
      repeated("0.5 0.5 0.5 0.9\n", 7) + "-nan 1e40 -2.5\n");
  ASSERT_TRUE(lut) << lut.error().to_string();
  EXPECT_EQ(lut->domain_min, (std::array<float, 3>{0, 0.1f, 0.2f}));
  EXPECT_EQ(lut->domain_max, (std::array<float, 3>{1, 1, 0.9f}));
  // Index 3 is the red of the second row; had the 0.9 been kept as data, it would stand here.
  EXPECT_EQ(lut->entries[3], 0.5f) << "a fourth number is ignored";
  // A number that is not finite would turn every graded pixel to NaN.
  EXPECT_EQ(lut->entries[21], 0.0f);
  EXPECT_EQ(lut->entries[22], 0.0f);
  EXPECT_EQ(lut->entries[23], -2.5f) << "finite entries stay as written";
}

TEST(CubeLut, SkipsALeadingByteOrderMark) {
  for (const char* eol : {"\n", "\r\n"}) {
    // The mark sits directly before TITLE, so the title check below shows that the first keyword
    // is still recognised behind it.
    auto lut = parse_cube_lut("\xEF\xBB\xBF" + size2_table("LUT_3D_SIZE 2", eol));
    ASSERT_TRUE(lut) << lut.error().to_string();
    EXPECT_EQ(lut->title, "Warm");
    EXPECT_EQ(lut->entries, Lut::identity(2).entries);
  }
}

// A two-point ramp from 0 to 1 is linear, so grid point k of 33 must hold k / 32 in its own
// channel.
TEST(CubeLut, ResamplesA1dTable) {
  auto lut = parse_cube_lut("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  ASSERT_TRUE(lut) << lut.error().to_string();
  ASSERT_EQ(lut->size, 33u);
  ASSERT_EQ(lut->entries.size(), 3u * 33 * 33 * 33);
  // The last two points have unequal coordinates, so swapped axes would show. For (5, 17, 32) the
  // index is 3 * ((32 * 33 + 17) * 33 + 5) = 106242.
  for (auto [kr, kg, kb] : {std::array{0, 0, 0}, std::array{5, 17, 32}, std::array{32, 1, 9}}) {
    const std::size_t i = 3 * ((kb * 33 + kg) * 33 + kr);
    EXPECT_FLOAT_EQ(lut->entries[i], kr / 32.0f);
    EXPECT_FLOAT_EQ(lut->entries[i + 1], kg / 32.0f);
    EXPECT_FLOAT_EQ(lut->entries[i + 2], kb / 32.0f);
  }
  // Eight rows are what a 3D table of size 2 needs, while a 1D table of size 2 would have two.
  EXPECT_TRUE(parse_cube_lut("LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + repeated("0 0 0\n", 8)))
      << "both: read as 3D";
}

TEST(CubeLut, Errors) {
  struct Row {
    std::string text;
    std::string error;
  };
  // 33 cubed is 35937, so the first table is one row short. The rows for sizes 130 and -2 hold no
  // entries, yet the size is what gets reported. Bad lines are quoted without their outer spaces.
  // In the long one, "0 0 " and 76 two-byte letters make 80 characters, so the limit does not
  // count bytes; the row after it is exactly 80 long and gets no ellipsis.
  const Row rows[] = {
      {"LUT_3D_SIZE 33\n" + repeated("0 0 0\n", 35936),
       "expected 35937 entries for LUT_3D_SIZE 33, found 35936"},
      {"LUT_3D_SIZE 1\n0 0 0\n", "unsupported LUT_3D_SIZE 1"},
      {"LUT_3D_SIZE 130\n", "unsupported LUT_3D_SIZE 130"},
      {"LUT_3D_SIZE -2\n", "invalid digit found in string"},
      {"LUT_3D_SIZE 99999999999\n", "number too large to fit in target type"},
      {"LUT_3D_SIZE\n", "LUT_3D_SIZE without a value"},
      {"LUT_1D_SIZE\n", "LUT_1D_SIZE without a value"},
      {"LUT_1D_SIZE 3\n0 0 0\n", "expected 3 entries for LUT_1D_SIZE 3, found 1"},
      {"LUT_1D_SIZE 1\n0 0 0\n", "expected 1 entries for LUT_1D_SIZE 1, found 1"},
      {"DOMAIN_MIN 0 0\nLUT_3D_SIZE 2\n", "DOMAIN_MIN needs three numbers"},
      {"DOMAIN_MAX 1 x 1\n", "DOMAIN_MAX needs three numbers"},
      {"LUT_3D_SIZE 2\n0.5 0.5\n", "bad LUT line: 0.5 0.5"},
      {"LUT_3D_SIZE 2\n 0.5 x 0.5 \n", "bad LUT line: 0.5 x 0.5: invalid float literal"},
      {"LUT_3D_SIZE 2\n+-1 0 0\n", "bad LUT line: +-1 0 0: invalid float literal"},
      {"", "no LUT_3D_SIZE or LUT_1D_SIZE"},
      {"TITLE \"x\"\n0 0 0\n", "no LUT_3D_SIZE or LUT_1D_SIZE"},
      // A long bad line is shown by its first 80 characters (whole ones).
      {"LUT_3D_SIZE 2\n0 0 " + repeated("é", 200) + "\n",
       "bad LUT line: 0 0 " + repeated("é", 76) + "…: invalid float literal"},
      {"LUT_3D_SIZE 2\n0 " + repeated("x", 78) + "\n",
       "bad LUT line: 0 " + repeated("x", 78) + ": invalid float literal"},
      // Only one mark at the start is skipped.
      {"\xEF\xBB\xBF\xEF\xBB\xBFLUT_3D_SIZE 2\n",
       "bad LUT line: \xEF\xBB\xBFLUT_3D_SIZE 2: invalid float literal"},
  };
  for (const Row& row : rows) {
    auto lut = parse_cube_lut(row.text);
    ASSERT_FALSE(lut) << row.error;
    EXPECT_EQ(lut.error().to_string(), row.error);
  }
}

TEST(CubeLut, LoadsFiles) {
  cw::testing::TempFolder dir;
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is loaded. Binary mode keeps the line endings as given.
  std::ofstream(dir / "warm.cube", std::ios::binary) << size2_table("LUT_3D_SIZE 2", "\r\n");
  auto lut = load_cube_lut(dir / "warm.cube");
  ASSERT_TRUE(lut) << lut.error().to_string();
  EXPECT_EQ(lut->title, "Warm");

  // The byte E9 followed by a quote is not valid UTF-8. That is reported as a reading error, not a
  // parsing one.
  std::ofstream(dir / "latin1.cube", std::ios::binary) << "TITLE \"Caf\xe9\"\nLUT_3D_SIZE 2\n";
  auto not_utf8 = load_cube_lut(dir / "latin1.cube");
  ASSERT_FALSE(not_utf8);
  ASSERT_TRUE(not_utf8.error().is<RenderError::Io>());
  EXPECT_EQ(not_utf8.error().get_if<RenderError::Io>()->message, "reading " + (dir / "latin1.cube").string());

  auto missing = load_cube_lut(dir / "none.cube");
  ASSERT_FALSE(missing);
  const auto* missing_io = missing.error().get_if<RenderError::Io>();
  ASSERT_NE(missing_io, nullptr);
  EXPECT_EQ(missing_io->message, "reading " + (dir / "none.cube").string());
  EXPECT_NE(missing_io->cause.find("No such file"), std::string::npos);

  std::ofstream(dir / "bad.cube") << "LUT_3D_SIZE 130\n";
  auto bad = load_cube_lut(dir / "bad.cube");
  ASSERT_FALSE(bad);
  // A parser error keeps its own text and gains the path in front.
  EXPECT_EQ(bad.error().to_string(),
            "parsing " + (dir / "bad.cube").string() + ": unsupported LUT_3D_SIZE 130");

  // Past 256 MiB the file is refused before it is read (a sparse file).
  {
    std::ofstream big(dir / "big.cube", std::ios::binary);
    // Seeking to the limit and writing one byte gives a file one byte over it, the smallest size
    // that must be refused. The enclosing block closes the stream before the load.
    big.seekp(static_cast<std::streamoff>(max_cube_file_bytes));
    big.put('\n');
  }
  auto huge = load_cube_lut(dir / "big.cube");
  ASSERT_FALSE(huge);
  ASSERT_TRUE(huge.error().is<RenderError::Io>());
  EXPECT_NE(huge.error().get_if<RenderError::Io>()->cause.find("256 MiB"), std::string::npos)
      << huge.error().to_string();
}

}  // namespace
}  // namespace cw::render
