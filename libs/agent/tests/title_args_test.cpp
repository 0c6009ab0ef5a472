/*
 * Tests the readers that turn a tool's JSON arguments into title styles, clip placement and clip
 * animations, and then the fitting of titles into a platform's safe area and the scene's media
 * list. Three small helpers run a reader on JSON text and reduce its result to `ok` or the error
 * message. The readers change the object they are given, so the tests start from a known style or
 * clip and check what was written, what was limited to its range and what was left alone.
 */
#include "cw/agent/title_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_fixture.hpp"

namespace cw::agent {
namespace {

using fixture::parsed;

// Returns `ok` for success so that a single EXPECT_EQ covers both outcomes and prints the message
// when they differ. `style` is changed in place, and callers inspect it afterwards.
std::string style_error(const char* input, project::TextStyle& style) {
  auto r = read_text_style_args(parsed(input), style);
  return r ? std::string("ok") : r.error();
}

std::string placement_error(const char* input, project::Clip& clip) {
  auto r = read_placement_args(parsed(input), clip);
  return r ? std::string("ok") : r.error();
}

std::string animation_error(const char* input, project::Clip& clip) {
  auto r = read_animation_args(parsed(input), clip);
  return r ? std::string("ok") : r.error();
}

TEST(TextStyleArgs, ReadsInOrderAndStopsAtTheFirstError) {
  project::TextStyle s;
  // Numbers out of range are limited, not refused: a size of 0.5 becomes 0.2, and the position
  // (1.5, -1) becomes (1, 0). The colour is stored in lower case, while the spaces around the
  // content are kept.
  EXPECT_EQ(style_error(
                R"({"content": " Hi ", "size_ratio": 0.5, "color": "#FFAA00", "position": {"x": 1.5, "y": -1},
                            "shadow": 0.3, "font": "mono", "align": "right", "subtitle": "sub"})",
                s),
            "ok");
  EXPECT_EQ(s.content, " Hi ");
  EXPECT_EQ(s.size_ratio, 0.2);
  EXPECT_EQ(s.color, "#ffaa00");
  EXPECT_EQ(s.position01, (project::Point{1, 0}));
  EXPECT_TRUE(s.shadow);
  EXPECT_EQ(s.font, "mono");
  EXPECT_EQ(s.subtitle, "sub");
  const auto kept = s;
  // A content that is not a text, and null for size or position, count as not given, so the style
  // must come out equal to the copy.
  EXPECT_EQ(style_error(R"({"content": 42, "size_ratio": null, "position": null})", s), "ok");
  EXPECT_EQ(s, kept);

  struct Row {
    const char* input;
    const char* error;
  };
  // Not every wrong type is skipped: the text "0.1" for a size is an error, unlike the number
  // given as content above. A position that is no object fails on `x`, the first coordinate read.
  for (const Row& row : std::vector<Row>{
           {R"({"content": "   "})", "`content` is empty"},
           {R"({"size_ratio": "0.1"})", "`size_ratio` must be a number"},
           {R"({"font": "Heavy"})", "unknown font Heavy (sans-serif, heavy, serif, mono)"},
           {R"({"accent_color": "red"})", "`accent_color` must be #rrggbb, not red"},
           {R"({"position": "top"})", "`x` must be a number"},
           {R"({"position": {"x": 0.5}})", "`y` must be a number"},
       }) {
    project::TextStyle fresh = kept;
    EXPECT_EQ(style_error(row.input, fresh), row.error) << row.input;
    EXPECT_EQ(fresh.position01, kept.position01) << row.input;
  }
  for (auto [value, want] : std::vector<std::pair<const char*, bool>>{
           {"0", false}, {"0.3", true}, {"\"yes\"", false}, {"null", false}, {"true", true}}) {
    project::TextStyle t;
    // Starts from the opposite value, so a row passes only if the reader really wrote the flag.
    // Null therefore turns the shadow off here, whereas null leaves the size and position as they
    // were.
    t.shadow = !want;
    ASSERT_EQ(style_error(("{\"shadow\": " + std::string(value) + "}").c_str(), t), "ok");
    EXPECT_EQ(t.shadow, want) << value;
  }
  project::TextStyle small;
  EXPECT_EQ(style_error(R"({"size_ratio": 0.001, "subtitle": ""})", small), "ok");
  EXPECT_EQ(small.size_ratio, 0.02);
  EXPECT_EQ(small.subtitle, "");
}

TEST(PlacementArgs, RectanglesShadowsAndClamps) {
  struct Row {
    const char* rect;
    project::Rect want;
  };
  // The corner is limited first and the size then fits what is left: x 0.75 leaves 0.25 of the
  // asked width 0.5, and a height of 0 is raised to the smallest, 0.02. With x at 1.2 the corner
  // moves to 0.98, which leaves just that smallest width.
  for (const Row& row : std::vector<Row>{
           {R"({"x": 0.75, "y": 0.1, "width": 0.5, "height": 0})", {0.75, 0.1, 0.25, 0.02}},
           // A corner too near the edge is moved in: the rectangle stays inside the frame.
           {R"({"x": 1.2, "y": 0, "width": 0.3, "height": 0.3})", {0.98, 0, 0.02, 0.3}},
           {R"({"x": 0.99, "y": 0, "width": 0.5, "height": 0.3})", {0.98, 0, 0.02, 0.3}},
       }) {
    project::Clip clip;
    // Sends `center` along with a rectangle to show that the rectangle wins: the stored placement
    // must be `custom`.
    const std::string input = R"({"placement": "center", "rect": )" + std::string(row.rect) + "}";
    ASSERT_EQ(placement_error(input.c_str(), clip), "ok");
    ASSERT_TRUE(clip.rect01);
    EXPECT_NEAR(clip.rect01->x, row.want.x, 1e-12) << row.rect;
    EXPECT_NEAR(clip.rect01->y, row.want.y, 1e-12) << row.rect;
    EXPECT_NEAR(clip.rect01->width, row.want.width, 1e-12) << row.rect;
    EXPECT_NEAR(clip.rect01->height, row.want.height, 1e-12) << row.rect;
    EXPECT_EQ(clip.placement, std::optional<std::string>("custom"));
  }
  for (auto [value, want] : std::vector<std::pair<const char*, double>>{
           {"true", 0.5}, {"false", 0}, {"2", 1}, {"-1", 0}, {"\"x\"", 0}}) {
    project::Clip clip;
    // Starts at 0.3, which no row expects, so a value that was not written would show. A clip's
    // shadow is a strength and not a flag: true stands for 0.5, and numbers are limited to 0 to 1.
    clip.shadow = 0.3;
    ASSERT_EQ(placement_error(("{\"shadow\": " + std::string(value) + "}").c_str(), clip), "ok");
    EXPECT_EQ(clip.shadow, want) << value;
  }
  project::Clip clip;
  EXPECT_EQ(placement_error(R"({"corner_ratio": 0.8, "backdrop_blur": 3, "backdrop_dim": -1})", clip), "ok");
  EXPECT_EQ(clip.corner_ratio, 0.5);
  EXPECT_EQ(clip.backdrop_blur, 1);
  EXPECT_EQ(clip.backdrop_dim, 0);
  EXPECT_EQ(placement_error(R"({"rect": {"x": 0, "y": 0, "height": 1}})", clip), "`width` must be a number");
  EXPECT_EQ(placement_error(R"({"rect": 3})", clip), "`x` must be a number");
  EXPECT_EQ(placement_error(R"({"placement": "pip"})", clip),
            "unknown placement pip (full, center, pip-br, pip-bl, pip-tr, pip-tl, custom)");
}

// The steps share one clip and build on each other, so their order matters.
TEST(AnimationArgs, ChoicesAndLengths) {
  project::Clip clip;
  clip.anim_in = project::ClipAnim{"rise", 900};
  clip.anim_out = project::ClipAnim{"fade", 900};
  EXPECT_EQ(animation_error(R"({"anim_in": "none", "anim_out": "zoom"})", clip), "ok");
  EXPECT_FALSE(clip.anim_in);
  // A newly chosen animation without `anim_ms` gets 450 ms; the 900 of the animation it replaces
  // is not carried over.
  EXPECT_EQ(clip.anim_out, (project::ClipAnim{"zoom", 450}));
  EXPECT_EQ(animation_error(R"({"anim_in": "fade", "anim_ms": 50})", clip), "ok");
  EXPECT_EQ(clip.anim_in, (project::ClipAnim{"fade", 100}));
  // A given length applies to both ends, including the zoom chosen in the earlier call. The 50
  // asked for is raised to 100, and 5000 further down is cut to 2000.
  EXPECT_EQ(clip.anim_out, (project::ClipAnim{"zoom", 100}));
  EXPECT_EQ(animation_error(R"({"anim_ms": 5000})", clip), "ok");
  EXPECT_EQ(clip.anim_out->duration_ms, 2000);
  const auto before = clip;
  EXPECT_EQ(animation_error(R"({"anim_in": "Fade", "anim_out": "none"})", clip),
            "unknown anim_in Fade (none, fade, blur, words, rise, zoom, slide-left, slide-right, slide-up, "
            "slide-down)");
  EXPECT_EQ(clip, before);  // anim_out was not read
  project::Clip plain;
  // A length alone creates no animation: with neither end set there is nothing to apply it to, and
  // the clip stays at its defaults.
  EXPECT_EQ(animation_error(R"({"anim_ms": 700})", plain), "ok");
  EXPECT_EQ(plain, project::Clip());
}

// The function returns whether it changed the title. A title that fits, or a null format, gives
// false.
TEST(SafeArea, FitsTitlesIntoTheFormat) {
  const PlatformFormat* tiktok = find_platform_format("tiktok");
  ASSERT_NE(tiktok, nullptr);
  auto title = [](std::string content, double size, double x, double y, std::string align = "center") {
    project::TextStyle s;
    s.content = std::move(content);
    s.size_ratio = size;
    s.position01 = {x, y};
    s.align = std::move(align);
    return s;
  };
  auto fits = title(std::string(11, 'a'), 0.06, 0.5, 0.5);
  EXPECT_FALSE(fit_title_to_safe_area(nullptr, fits));
  EXPECT_FALSE(fit_title_to_safe_area(tiktok, fits));
  EXPECT_EQ(fits.size_ratio, 0.06);

  auto wide = title(std::string(30, 'a'), 0.06, 0.5, 0.5);
  EXPECT_TRUE(fit_title_to_safe_area(tiktok, wide));
  // The expected size times the 30 characters is about 0.872, the width these titles are shrunk
  // to. The fitting title above needs only 11 x 0.06 = 0.66. The centre also moves left to 0.4630,
  // while the height was fine and stays.
  EXPECT_NEAR(wide.size_ratio, 0.02906, 5e-6);
  EXPECT_NEAR(wide.position01.x, 0.4630, 5e-5);
  EXPECT_EQ(wide.position01.y, 0.5);

  auto left = title("*" + std::string(26, 'a') + "*", 0.08, 0, 0.95, "left");
  left.subtitle = "under";
  EXPECT_TRUE(fit_title_to_safe_area(tiktok, left));
  // 0.03353 x 26 is again about 0.872, so the two asterisks do not count towards the width; with
  // them counted, the size would have to be smaller.
  EXPECT_NEAR(left.size_ratio, 0.03353, 5e-6);
  EXPECT_NEAR(left.position01.x, 0.07556, 5e-6);
  EXPECT_NEAR(left.position01.y, 0.7144, 5e-5);

  auto tiny = title("ab", 0.01, 0.5, 0.5);
  fit_title_to_safe_area(tiktok, tiny);
  EXPECT_EQ(tiny.size_ratio, 0.01);  // fits: not enlarged
  auto tiny_wide = title(std::string(200, 'a'), 0.01, 0.5, 0.5);
  fit_title_to_safe_area(tiktok, tiny_wide);
  // 200 characters would need a size of about 0.0044, but shrinking stops at 0.02. That floor
  // holds even though this title started at 0.01, so here the size goes up.
  EXPECT_EQ(tiny_wide.size_ratio, 0.02);
}

TEST(MediaItems, AddedOnceByIdAndNeverOverAnUnreadableList) {
  auto scene = testing::scene_of({testing::recording("a", 0, 1000)});
  project::MediaItem item;
  item.id = "m1";
  item.path = "a.png";
  ASSERT_TRUE(add_media_item(scene, item));
  auto again = item;
  again.path = "b.png";
  // The same id with another path succeeds but changes nothing: the entry keeps a.png. The id
  // alone decides, so `m2` is added below although its path is already in the list.
  ASSERT_TRUE(add_media_item(scene, again));
  auto same_path = item;
  same_path.id = "m2";
  ASSERT_TRUE(add_media_item(scene, same_path));
  const auto media = scene.media();
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media[0].path, "a.png");
  EXPECT_EQ(media[1].id, "m2");

  // A list holding a number is valid JSON but no list of media items, so the reader has to fail on
  // it.
  const json::Value broken = json::Array{json::Value(3)};
  scene.extras.insert("cwMedia", broken);
  auto refused = add_media_item(scene, item);
  ASSERT_FALSE(refused);
  // `rfind` with position 0 tests only whether the message starts with this text; the reader's own
  // reason follows it and is left open.
  EXPECT_EQ(refused.error().rfind("the scene's cwMedia cannot be read: ", 0), 0u) << refused.error();
  // The unreadable list must survive as it was, since writing a new list over it would lose
  // whatever it held.
  EXPECT_EQ(*scene.extras.find("cwMedia"), broken);
}

}  // namespace
}  // namespace cw::agent
