#include "cw/project/geometry.hpp"

#include <gtest/gtest.h>

#include "cw/core/json.hpp"
#include "cw/core/records.hpp"

namespace cw::project {
namespace {

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

template <typename T>
std::string round_trip(std::string_view text) {
  auto t = T::deserialize(parse(text));
  if (!t) return "error: " + t.error().message;
  return json::to_compact(json::Value(T::serialize(*t)));
}

TEST(Geometry, ObjectAndArrayFormsWriteAsObjects) {
  EXPECT_EQ(round_trip<Point>(R"({"y": -2.5, "x": 3, "z": 1})"), R"({"x":3.0,"y":-2.5})");
  EXPECT_EQ(round_trip<Point>("[3, -2.5]"), R"({"x":3.0,"y":-2.5})");
  EXPECT_EQ(round_trip<Rect>(R"({"height": 4, "width": 3, "y": 2, "x": 1})"),
            R"({"x":1.0,"y":2.0,"width":3.0,"height":4.0})");
  EXPECT_EQ(round_trip<Rect>("[-0.2, 0, 1.5, 1]"), R"({"x":-0.2,"y":0.0,"width":1.5,"height":1.0})");
  EXPECT_EQ(round_trip<Size>("[1920, 1080]"), R"({"width":1920.0,"height":1080.0})");
  EXPECT_EQ(
      round_trip<Spring>(R"({"stiffness": 170, "damping": 26, "mass": 1, "clamp": null, "precision": null})"),
      R"({"stiffness":170.0,"damping":26.0,"mass":1.0})");
  EXPECT_EQ(round_trip<Spring>("[170, 26, 1, true, 0.01]"),
            R"({"stiffness":170.0,"damping":26.0,"mass":1.0,"clamp":true,"precision":0.01})");
  EXPECT_EQ(round_trip<Spring>("[170, 26, 1, false]"),
            R"({"stiffness":170.0,"damping":26.0,"mass":1.0,"clamp":false})");
  EXPECT_EQ(round_trip<CursorSet>(R"({"id": "macos-tahoe"})"), R"({"id":"macos-tahoe","variants":{}})");
  EXPECT_EQ(round_trip<CursorSet>(R"({"variants": {"b": 1, "a": [null]}, "id": "x"})"),
            R"({"id":"x","variants":{"b":1,"a":[null]}})");
  EXPECT_EQ(round_trip<Gradient>(
                R"({"stops": [], "end": {"x": 1, "y": 1}, "start": {"x": 0, "y": 0}, "angle": 90})"),
            R"({"start":{"x":0.0,"y":0.0},"end":{"x":1.0,"y":1.0},"stops":[]})");
  EXPECT_EQ(round_trip<Gradient>(R"([[0, 0], [1, 1], [{"color": "#fff", "at": 1}, ["#000", 0]]])"),
            R"({"start":{"x":0.0,"y":0.0},"end":{"x":1.0,"y":1.0},)"
            R"("stops":[{"color":"#fff","at":1.0},{"color":"#000","at":0.0}]})");
}

TEST(Geometry, ReadErrors) {
  EXPECT_EQ(round_trip<Point>("{}"), "error: missing field `x`");
  EXPECT_EQ(round_trip<Point>(R"({"x": 1})"), "error: missing field `y`");
  EXPECT_EQ(round_trip<Point>(R"({"x": true, "y": 1})"), "error: invalid type: boolean `true`, expected f64");
  EXPECT_EQ(round_trip<Point>("[1, 2, 3]"), "error: invalid length 3, expected fewer elements in array");
  EXPECT_EQ(round_trip<Size>("{}"), "error: missing field `width`");
  EXPECT_EQ(round_trip<Size>("5"), "error: invalid type: integer `5`, expected struct Size");
  EXPECT_EQ(round_trip<Spring>("{}"), "error: missing field `stiffness`");
  EXPECT_EQ(round_trip<Spring>(R"({"stiffness": 1, "damping": 1, "mass": 1, "precision": "x"})"),
            "error: invalid type: string \"x\", expected f64");
  EXPECT_EQ(round_trip<GradientStop>("{}"), "error: missing field `color`");
  EXPECT_EQ(round_trip<CursorSet>("{}"), "error: missing field `id`");
  EXPECT_EQ(round_trip<CursorSet>("null"), "error: invalid type: null, expected struct CursorSet");
}

// The cursor-image list reads sizes straight from its file's text.
TEST(Geometry, SizeFromText) {
  auto ok = json::from_json<Size>(R"({"width": 32, "height": 32})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (Size{32, 32}));
  auto repeated = json::from_json<Size>(R"({"width": 32, "width": 16, "height": 32})");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().message, "duplicate field `width`");
  auto long_array = json::from_json<Size>("[32, 32, 1]");
  ASSERT_FALSE(long_array);
  EXPECT_EQ(long_array.error().message, "trailing characters");
  auto trailing_comma = json::from_json<Size>("[32, 32,]");
  ASSERT_FALSE(trailing_comma);
  EXPECT_EQ(trailing_comma.error().message, "trailing comma");
}

TEST(Geometry, SpringValuesInUse) {
  Spring s{170, 26, 1, std::nullopt, std::nullopt};
  EXPECT_TRUE(s.clamps());
  EXPECT_EQ(s.rest_precision(), 0.002);
  s.clamp = false;
  s.precision = 0.01;
  EXPECT_FALSE(s.clamps());
  EXPECT_EQ(s.rest_precision(), 0.01);
}

}  // namespace
}  // namespace cw::project
