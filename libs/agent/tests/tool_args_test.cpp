/*
 * Checks how JSON tool arguments become typed values, and the exact error texts that come back
 * when they cannot. Small JSON literals are parsed and passed to the readers, and the result is
 * compared with a value or a message. Later tests turn to times: how they are printed, how a
 * timeline range maps to source time, and when a new item would clash with one that exists.
 * Messages are compared whole, so rewording one means changing it here too.
 */
#include "cw/agent/tool_args.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tool_fixture.hpp"

namespace cw::agent {
namespace {

using fixture::parsed;

// Unwraps a result that should have succeeded. A failure is recorded without ending the test and a
// default T comes back, so the caller's comparison still runs. For optional arguments T is itself
// an optional: the outer layer carries the error, the inner one says whether the argument was
// given.
template <typename T>
T got(const ArgResult<T>& r) {
  EXPECT_TRUE(r) << r.error();
  return r ? *r : T();
}

TEST(ToolArgs, Numbers) {
  EXPECT_EQ(got(arg_number(parsed(R"({"a": 5})"), "a")), std::optional(5.0));
  EXPECT_EQ(got(arg_number(parsed(R"({"a": -2.5})"), "a")), std::optional(-2.5));
  // Null, a missing key and a root that is not an object all count as "not given", which is no
  // error for an optional argument.
  EXPECT_EQ(got(arg_number(parsed(R"({"a": null})"), "a")), std::optional<double>());
  EXPECT_EQ(got(arg_number(parsed(R"({})"), "a")), std::optional<double>());
  EXPECT_EQ(got(arg_number(parsed(R"([5])"), "a")), std::optional<double>());
  // The largest unsigned 64-bit integer has no exact double; both sides round to 2^64, so the
  // reader must not reject or wrap it.
  EXPECT_EQ(got(arg_number(parsed(R"({"a": 18446744073709551615})"), "a")),
            std::optional(18446744073709551615.0));
  // A value of another type is an error and is not converted, not even the string "5".
  for (const char* bad : {R"({"a": "5"})", R"({"a": true})", R"({"a": [1]})", R"({"a": {}})"}) {
    EXPECT_EQ(arg_number(parsed(bad), "a").error(), "`a` must be a number") << bad;
  }
  // The required form has no empty result, so null and a non-object root give the same message as
  // a wrong type.
  EXPECT_EQ(arg_required_number(parsed(R"({"a": null})"), "a").error(), "`a` must be a number");
  EXPECT_EQ(arg_required_number(parsed("null"), "a").error(), "`a` must be a number");
  EXPECT_EQ(got(arg_required_number(parsed(R"({"a": -3})"), "a")), -3.0);
}

TEST(ToolArgs, ColoursAndChoices) {
  EXPECT_EQ(got(arg_color(parsed(R"({"c": "#A0b1C2"})"), "c")), std::optional<std::string>("#a0b1c2"));
  // A value that is not a string reads as absent here, unlike a number argument of the wrong type.
  EXPECT_EQ(got(arg_color(parsed(R"({"c": 5})"), "c")), std::optional<std::string>());
  EXPECT_EQ(arg_color(parsed(R"({"c": "#ffaa0"})"), "c").error(), "`c` must be #rrggbb, not #ffaa0");
  EXPECT_EQ(arg_color(parsed(R"({"c": "ffaa00"})"), "c").error(), "`c` must be #rrggbb, not ffaa00");
  // In UTF-8 é takes two bytes, so this text is seven bytes long just like #rrggbb. A length check
  // alone would let it through; the digits have to be checked as well.
  EXPECT_EQ(arg_color(parsed(R"({"c": "#ffaaé"})"), "c").error(), "`c` must be #rrggbb, not #ffaaé");
  // Spaces are not trimmed. The message shows two in a row, one of its own and one from the value.
  EXPECT_EQ(arg_color(parsed(R"({"c": " #ffaa00"})"), "c").error(), "`c` must be #rrggbb, not  #ffaa00");

  const std::vector<std::string_view> allowed{"left", "center", "right"};
  EXPECT_EQ(got(arg_choice(parsed(R"({"align": "right"})"), "align", allowed)),
            std::optional<std::string>("right"));
  // Matching is case-sensitive, and the message lists the choices in the order the caller passed
  // them.
  EXPECT_EQ(arg_choice(parsed(R"({"align": "Right"})"), "align", allowed).error(),
            "unknown align Right (left, center, right)");
  EXPECT_EQ(got(arg_choice(parsed(R"({"align": 1})"), "align", allowed)), std::optional<std::string>());

  // The tool's word "blur" is read as "sensitive-data", while "highlight" keeps its name.
  EXPECT_EQ(got(read_mask_kind(parsed(R"({"kind": "blur"})"))), std::optional<std::string>("sensitive-data"));
  EXPECT_EQ(got(read_mask_kind(parsed(R"({"kind": "highlight"})"))), std::optional<std::string>("highlight"));
  EXPECT_EQ(read_mask_kind(parsed(R"({"kind": "Blur"})")).error(),
            "unknown mask kind Blur (blur or highlight)");
  EXPECT_EQ(got(read_layout_type(parsed(R"({"type": "camera-overlay"})"))),
            std::optional<std::string>("camera-overlay"));
  EXPECT_EQ(read_layout_type(parsed(R"({"type": "pip"})")).error(), "unknown layout pip");
}

TEST(ToolArgs, TargetsAndAreas) {
  // Coordinates outside 0 to 1 are pulled to the nearest bound rather than refused: 1.7 becomes 1
  // and -3 becomes 0.
  auto p = read_target_point(parsed(R"({"x": 1.7, "y": -3})"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 1);
  EXPECT_EQ(p->y, 0);
  EXPECT_EQ(read_target_point(parsed(R"({"x": 0.5})")).error(), "`y` must be a number");
  EXPECT_EQ(read_target_point(parsed(R"({"y": 0.5})")).error(), "`x` must be a number");

  struct Row {
    const char* area;
    AreaRect want;
  };
  // Fractions are scaled to a 1920 by 1080 frame. In the first row the width 0.8 is cut to the 0.5
  // left beside x, giving 960 pixels, and the height 0.001 is raised to 0.01, or 10.8 pixels,
  // rounded to 11. In the last row the corner becomes 0.99 of each side, 1900.8 and 1069.2, so
  // 1901 + 19 and 1069 + 11 end exactly at the frame's edge.
  for (const Row& row : std::vector<Row>{
           {R"({"x": 0.5, "y": 0.25, "width": 0.8, "height": 0.001})", {960, 270, 960, 11}},
           {R"({"x": -1, "y": 0, "width": 2, "height": 1})", {0, 0, 1920, 1080}},
           // A corner past 0.99 moves back, so the area keeps its smallest size.
           {R"({"x": 1, "y": 0.999, "width": 0.5, "height": 0.5})", {1901, 1069, 19, 11}},
       }) {
    EXPECT_EQ(next_area_rect(parsed(row.area), 1920, 1080), row.want) << row.area;
  }
  EXPECT_EQ(next_area_rect(parsed(R"({"x": 0, "y": 0, "width": 0.1})"), 1920, 1080).error(),
            "`height` must be a number");
  const auto list = parsed(R"([{"x": 0, "y": 0, "width": 0.1, "height": 0.1}, {"x": 0, "y": 0, "width": 0.1},
                               {"x": 0, "y": 0, "width": 0.1, "height": 0.1}])");
  // One bad element fails the whole list with that element's own message, even though a good one
  // follows it.
  auto read = read_list(list.as_array(), [](const json::Value& e) { return next_area_rect(e, 1920, 1080); });
  EXPECT_EQ(read.error(), "`height` must be a number");
}

TEST(ToolArgs, TimeTexts) {
  struct Row {
    double ms;
    const char* text;
  };
  // Rounding to tenths must carry into the minutes: 59,960 ms is 59.96 s and prints as 1:00.0, not
  // 0:60.0. Minutes run on past 60 without an hours field. The largest time printed is 1e9 ms, or
  // 1,000,000 s, which is 16,666 minutes and 40 seconds.
  for (const Row& row : std::vector<Row>{{-5, "0:00.0"},
                                         {65'432, "1:05.4"},
                                         {59'999, "1:00.0"},
                                         {59'960, "1:00.0"},
                                         {600'000, "10:00.0"},
                                         {3'600'000, "60:00.0"},
                                         {std::nan(""), "0:00.0"},
                                         {1e9, "16666:40.0"},
                                         {1e9 + 1, "more than 16666:40.0"},
                                         {1e308, "more than 16666:40.0"},
                                         {std::numeric_limits<double>::infinity(), "more than 16666:40.0"}}) {
    EXPECT_EQ(format_time_ms(row.ms), row.text) << row.ms;
  }
  EXPECT_EQ(format_number(2), "2");
  EXPECT_EQ(format_number(1.5), "1.5");
  EXPECT_EQ(json::to_compact(rounded_ms(1499.5)), "1500.0");
  // Comparing the text tells 0.0 from -0.0, which compare equal as doubles.
  EXPECT_EQ(json::to_compact(rounded_ms(-0.2)), "0.0");
}

TEST(TimeRanges, TimelineToSource) {
  // Both recordings cover source time 10 s to 20 s. The second gets a factor of 0.5, so each
  // timeline millisecond covers two of the source and 1000 maps to 10,000 + 2000.
  const auto plain = engine::build_timeline_segments(std::vector{testing::recording("a", 10'000, 20'000)});
  const auto fast =
      engine::build_timeline_segments(std::vector{testing::recording("a", 10'000, 20'000, 0.5)});
  EXPECT_EQ(check_timeline_range(plain, 1000, 3000), (TimeRange{11'000, 13'000}));
  // The expected end is 15,999.5, half a millisecond under the 16,000 that plain scaling would
  // give.
  EXPECT_EQ(check_timeline_range(fast, 1000, 3000), (TimeRange{12'000, 15'999.5}));
  EXPECT_EQ(check_timeline_range(plain, -500, 3000), (TimeRange{10'000, 13'000}));
  EXPECT_EQ(check_timeline_range(plain, 0, 10'000), (TimeRange{10'000, 20'000}));
  EXPECT_EQ(check_timeline_range(plain, 5000, 2000).error(),
            "the range 0:05.0–0:02.0 is empty or outside the video (0:10.0 long)");
  // Both ends are limited to the video's length before the check, so the message shows 0:10.0
  // twice rather than the times asked for.
  EXPECT_EQ(check_timeline_range(plain, 70'000, 80'000).error(),
            "the range 0:10.0–0:10.0 is empty or outside the video (0:10.0 long)");
  EXPECT_EQ(check_timeline_range({}, 0, 1000).error(),
            "the range 0:00.0–0:00.0 is empty or outside the video (0:00.0 long)");
}

TEST(TimeRanges, NewItems) {
  const auto c = fixture::sixty_seconds();
  const auto& scenes = c.project.scenes;
  // The limit is inclusive: 499 ms is refused and 500 ms accepted. No spans are passed, so overlap
  // plays no part.
  EXPECT_EQ(check_new_item_range(scenes, {}, "zoom", 1000, 1499).error(),
            "a zoom must be at least 0.5 s long");
  EXPECT_TRUE(check_new_item_range(scenes, {}, "zoom", 1000, 1500));
  const auto masks = mask_spans(scenes);
  EXPECT_TRUE(check_new_item_range(scenes, masks, "mask", 8000, 9000));  // touching
  EXPECT_EQ(
      check_new_item_range(scenes, masks, "mask", 4000, 6000).error(),
      "this overlaps mask m1 (0:05.0 – 0:08.0); masks cannot overlap, so change or remove that one first");
  // A mask wholly in a cut part has no time to show.
  EXPECT_EQ(check_new_item_range(scenes, masks, "mask", 21'000, 23'000).error(),
            "this overlaps mask gone; masks cannot overlap, so change or remove that one first");
  // The last argument names an item to leave out of the overlap check, so an item being changed
  // does not clash with itself.
  EXPECT_TRUE(check_new_item_range(scenes, masks, "mask", 4000, 6000, "m1"));
  const auto layouts = layout_spans(scenes);
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_EQ(check_new_item_range(scenes, layouts, "camera layout", 11'000, 13'000).error(),
            "this overlaps camera layout l1"
            " (0:10.0 – 0:12.0); camera layouts cannot overlap, so change or remove that one first");
  // The earlier of two overlapping spans is named.
  EXPECT_EQ(
      check_new_item_range(scenes, masks, "mask", 0, 30'000).error(),
      "this overlaps mask m1 (0:05.0 – 0:08.0); masks cannot overlap, so change or remove that one first");
}

}  // namespace
}  // namespace cw::agent
