/*
 * Reads a clip's animation from JSON and writes it back under a key of the clip's object. Reading
 * gives a result that holds an optional: the outer level reports an error, the inner one tells
 * whether there is an animation at all. Writing uses one fixed form, whichever accepted form was
 * read.
 */
#include "cw/project/clip_anim.hpp"

#include <gtest/gtest.h>

namespace cw::project {
namespace {

TEST(ClipAnim, ReadsAndWrites) {
  struct Case {
    const char* text;
    const char* written;  // the clip's object after writing under "animIn"
  };
  // A missing duration becomes 450, in the object form as well as in the list form, where the
  // order is kind, then duration. Unknown keys such as easing are dropped, and an empty kind is
  // accepted as it stands.
  const Case cases[] = {
      {R"({"kind": "fade"})", R"({"animIn":{"kind":"fade","durationMs":450.0}})"},
      {R"({"durationMs": 300, "kind": "rise"})", R"({"animIn":{"kind":"rise","durationMs":300.0}})"},
      {R"({"kind": "zoom", "durationMs": 300, "easing": "linear"})",
       R"({"animIn":{"kind":"zoom","durationMs":300.0}})"},
      {R"(["words", 600])", R"({"animIn":{"kind":"words","durationMs":600.0}})"},
      {R"(["words"])", R"({"animIn":{"kind":"words","durationMs":450.0}})"},
      {R"({"kind": ""})", R"({"animIn":{"kind":"","durationMs":450.0}})"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v);
    auto anim = ClipAnim::deserialize(std::move(*v));
    // Both levels are checked in turn, since the value is reached only through two dereferences.
    ASSERT_TRUE(anim) << c.text << ": " << anim.error().message;
    ASSERT_TRUE(*anim) << c.text;
    json::Object clip;
    ClipAnim::serialize(clip, "animIn", **anim);
    EXPECT_EQ(json::to_compact(json::Value(clip)), c.written) << c.text;
  }
}

TEST(ClipAnim, NullIsNoAnimationAndAKeyIsReplacedInPlace) {
  auto none = ClipAnim::deserialize(json::Value());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // The key already exists and comes first. Writing must replace its value there, not append it
  // after "id", so that saving does not reorder the clip's keys.
  json::Object clip{{"animIn", json::Value(1)}, {"id", json::Value("c1")}};
  ClipAnim::serialize(clip, "animIn", ClipAnim{"blur", 450});
  EXPECT_EQ(json::to_compact(json::Value(clip)),
            R"({"animIn":{"kind":"blur","durationMs":450.0},"id":"c1"})");
}

TEST(ClipAnim, ReadErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Only the kind is required, but a duration that is present must be a number. A list may hold
  // one or two elements: none is too few and three are too many, each with its own message.
  const Case cases[] = {
      {R"({"durationMs": 300})", "missing field `kind`"},
      {R"({"kind": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"kind": "fade", "durationMs": true})", "invalid type: boolean `true`, expected f64"},
      {"[]", "invalid length 0, expected struct ClipAnim with 2 elements"},
      {R"(["words", 600, 1])", "invalid length 3, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct ClipAnim"},
      {R"("fade")", "invalid type: string \"fade\", expected struct ClipAnim"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v);
    auto anim = ClipAnim::deserialize(std::move(*v));
    ASSERT_FALSE(anim) << c.text;
    EXPECT_EQ(anim.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace cw::project
