/*
 * Checks reading the cursor list of a folder and building image paths from cursor ids. The list
 * tests write cursors.json into a temporary folder and pass that folder, not the file, to
 * read_cursors_json(). Failures come in two kinds: Json for content that does not parse or fit,
 * with its position, and Io for a file that cannot be read as text. The path test needs no files.
 */
#include "cw/project/cursor_list.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cw/testing/files.hpp"

namespace cw::project {
namespace {

using cw::testing::TempFolder;

// Binary mode keeps line ends and odd bytes as given, which the expected line and column numbers
// rely on. The stream closes on return, so the file is complete before it is read.
void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(CursorList, ReadsEntriesInFileOrder) {
  TempFolder dir;
  // The second entry has its keys in another order, extra keys at two levels and no systemCursor.
  write_text(
      dir / "cursors.json",
      "[\n"
      R"({"id":"arrow","hotSpot":{"x":0,"y":0},"standardSize":{"width":32,"height":32},"systemCursor":true})"
      ",\n"
      R"({"standardSize":{"width":8.8,"height":4,"depth":1},"id":"custom-00000000000000ff",)"
      R"("hotSpot":{"x":1.5,"y":2,"z":3},"tint":"red","more":{"b":1,"a":[2]}})"
      "\n]");
  auto list = read_cursors_json(dir.path());
  ASSERT_TRUE(list) << to_string(list.error());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (CursorInfo{"arrow", {0, 0}, {32, 32}, true, {}}));
  const CursorInfo& custom = (*list)[1];
  EXPECT_EQ(custom.id, "custom-00000000000000ff");
  EXPECT_EQ(custom.hot_spot, (Point{1.5, 2}));
  EXPECT_EQ(custom.standard_size, (Size{8.8, 4}));
  EXPECT_FALSE(custom.system_cursor);  // absent
  // Unknown keys of the entry are kept in order; those inside hotSpot and standardSize are dropped.
  EXPECT_EQ(json::to_compact(json::Value(custom.extra)), R"({"tint":"red","more":{"b":1,"a":[2]}})");

  // Opening the file again replaces the first list; a list without entries is valid.
  write_text(dir / "cursors.json", " [ ] \n");
  auto empty = read_cursors_json(dir.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// Positions count from 1 and mark where reading stopped. A missing field is noticed at the closing
// brace of its entry, column 52 in the first case; the repeated x is reported at the end of its
// second key, column 30. For the wrong top-level type nothing has been consumed yet, hence column
// 0.
TEST(CursorList, DamagedListsFailWithThePathAndPosition) {
  const std::string entry = R"({"id":"arrow","hotSpot":{"x":0,"y":0},"standardSize":{"width":1,"height":1}})";
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"[\n"
       R"({"id":"arrow","standardSize":{"width":1,"height":1}})"
       "\n]",
       "missing field `hotSpot` at line 2 column 52"},
      {"[\n"
       R"({"id":"arrow","hotSpot":{"x":0,"y":0}})"
       "\n]",
       "missing field `standardSize` at line 2 column 38"},
      {"[\n"
       R"({"id":"a","hotSpot":{"x":0,"x":1,"y":0},"standardSize":{"width":1,"height":1}})"
       "\n]",
       "duplicate field `x` at line 2 column 30"},
      {"[\n"
       R"({"id":"a","hotSpot":[0,0],"standardSize":{"width":1,"height":1}})"
       "\n]",
       "invalid type: sequence, expected struct Point at line 2 column 20"},
      {"[\n"
       R"({"id":"a","hotSpot":{"x":"0","y":0},"standardSize":{"width":1,"height":1}})"
       "\n]",
       "invalid type: string \"0\", expected f64 at line 2 column 28"},
      {"[\n"
       R"({"id":7,"hotSpot":{"x":0,"y":0},"standardSize":{"width":1,"height":1}})"
       "\n]",
       "invalid type: integer `7`, expected a string at line 2 column 7"},
      {"[\n" + entry + ",\n]", "trailing comma at line 3 column 1"},
      {"\xEF\xBB\xBF[\n" + entry + "\n]", "expected value at line 1 column 1"},
      {"[\n" + entry + "\n] x", "trailing characters at line 3 column 3"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    write_text(dir / "cursors.json", c.text);
    auto list = read_cursors_json(dir.path());
    ASSERT_FALSE(list) << c.text;
    // Yields null when the error is of another kind, so this also checks that damaged content is
    // not reported as Io.
    const auto* error = list.error().get_if<ProjectError::Json>();
    ASSERT_NE(error, nullptr) << to_string(list.error());
    EXPECT_EQ(error->path, dir / "cursors.json");
    EXPECT_EQ(error->source.to_string(), c.error) << c.text;
  }

  TempFolder dir;
  auto missing = read_cursors_json(dir.path());
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<ProjectError::Io>());
  EXPECT_EQ(missing.error().get_if<ProjectError::Io>()->path, dir / "cursors.json");
  // The byte 0xFF cannot occur in UTF-8. This fails as Io, before JSON parsing could give a
  // position.
  write_text(dir / "cursors.json", "[\"\xff\"]");
  auto not_utf8 = read_cursors_json(dir.path());
  ASSERT_FALSE(not_utf8);
  EXPECT_TRUE(not_utf8.error().is<ProjectError::Io>());
}

TEST(CursorList, ImagePathsOnlyForPlainFileNames) {
  const std::filesystem::path folder = "/recordings/r1";
  for (std::string_view id : {"arrow", "custom-00000000000000ff", "iBeam"}) {
    auto path = cursor_image_path(folder, id);
    ASSERT_TRUE(path) << id;
    EXPECT_EQ(*path, folder / "cursors" / (std::string(id) + ".png"));
  }
  // Ids that could lead out of the cursors folder or name no file in it are refused. The length 3
  // is needed because the view would otherwise end at the zero byte and hold just "a".
  for (std::string_view id :
       {std::string_view(""), std::string_view("."), std::string_view(".."),
        std::string_view("../../etc/passwd"), std::string_view("a/b"), std::string_view("a\\b"),
        std::string_view("a\0b", 3), std::string_view("/abs")}) {
    auto path = cursor_image_path(folder, id);
    ASSERT_FALSE(path) << id;
    const auto* io = path.error().get_if<ProjectError::Io>();
    ASSERT_NE(io, nullptr);
    // The error names the cursors folder, not a path built from the refused id.
    EXPECT_EQ(io->path, folder / "cursors");
  }
}

}  // namespace
}  // namespace cw::project
