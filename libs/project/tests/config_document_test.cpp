/*
 * Reads the whole configuration from JSON and writes it back, comparing the text with stored
 * golden files and single values with those in memory. Most tests take the default document,
 * change a few paths, read it and look at the fields or at the object written again. Together they
 * fix the rules of the format: declared order of sections, unknown keys kept after them, absent
 * and null values, and numbers that JSON cannot hold.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "config_test_support.hpp"
#include "cw/core/records.hpp"
#include "cw/project/config.hpp"

namespace cw::project {
namespace {

using testing::Edit;
using testing::edited_default;
using testing::parse_or_fail;
using testing::read_data;

// The text is parsed first and only the resulting value is handed to Config, so an error returned
// here concerns the shape of the document, not its syntax.
json::Result<Config> read(std::string_view text) {
  return Config::deserialize(parse_or_fail(text));
}

// Goes through the object form, the longer of the two ways to text; the direct writer is compared
// with it below.
std::string written(const Config& c) {
  return json::to_pretty(json::Value(Config::serialize(c)));
}

// The comparison is byte for byte, so key order, indentation and number format all count. Changing
// any of them means changing the golden files too.
TEST(ConfigDocument, KitchenSinkWritesDeclaredKeysThenUnknownOnes) {
  auto config = read(read_data("config_kitchen_sink.json"));
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(written(*config), read_data("config_kitchen_sink_golden.json"));
  // The record layer's text writer gives the same bytes without the value.
  EXPECT_EQ(json::serialize_pretty(*config), read_data("config_kitchen_sink_golden.json"));
  EXPECT_EQ(json::serialize_pretty(Config{}), read_data("config_default_golden.json"));

  // What the writer wrote reads back as the same value.
  auto again = read(written(*config));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *config);
}

TEST(ConfigDocument, KitchenSinkValuesInMemory) {
  auto config = read(read_data("config_kitchen_sink.json"));
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->output.aspect_ratio, OutputAspect::ratio(16.0 / 9.0));
  ASSERT_TRUE(config->cursor.click_effect);
  EXPECT_EQ(*config->cursor.click_effect, (ClickEffect{ClickEffect::Ripple{0.3}}));
  EXPECT_EQ(config->cursor.set.variants.size(), 1u);
  EXPECT_EQ(config->animations.mouse_movement_spring, (Spring{300, 30, 1, true, 0.005}));
  EXPECT_EQ(config->styles.background.image, json::Value("wall.png"));
  // Keys are case-sensitive: "Crop" is not the crop section but an unknown key, kept with the
  // others in the order of the file.
  EXPECT_EQ(config->extras.size(), 2u);
  EXPECT_EQ(config->extras.at_index(1).first, "Crop");
  EXPECT_EQ(AudioConfig::narration_language(config->audio), "de");
}

TEST(ConfigDocument, DefaultWritesTheNewProjectValues) {
  EXPECT_EQ(written(Config{}), read_data("config_default_golden.json"));

  auto again = read(written(Config{}));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, Config{});
}

// A gradient stop and the cursor variants sit in containers inside the defaults. If two
// configurations shared them, editing one would show up in the other and in every later default.
TEST(ConfigDocument, DefaultsAreSeparateValues) {
  Config a;
  Config b;
  a.styles.background.gradient.stops[0].color = "#000000";
  a.cursor.set.variants.insert("arrow", json::Value(1));
  EXPECT_EQ(b.styles.background.gradient.stops[0].color, "#4776e6");
  EXPECT_TRUE(b.cursor.set.variants.empty());
  EXPECT_EQ(b, Config{});
}

TEST(ConfigDocument, ShapeAndOrderOfTheWholeConfiguration) {
  struct Case {
    const char* text;
    const char* message;
  };
  // An empty object reports crop, the first section in declared order. A key that differs only in
  // case does not stand in for it.
  const Case cases[] = {
      {"null", "invalid type: null, expected struct Config"},
      {"[]", "invalid type: sequence, expected struct Config"},
      {"{}", "missing field `crop`"},
      {R"({"Crop": {"rect01": [0, 0, 1, 1]}})", "missing field `crop`"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    // The error comes from a value that is already parsed, which has no position in the text, so
    // the line stays 0.
    EXPECT_EQ(r.error().line, 0u);
  }
}

TEST(ConfigDocument, SectionsAreWrittenInDeclaredOrderWhateverTheFileOrder) {
  json::Value v = edited_default({});
  // Reverse the top-level keys.
  json::Object reversed;
  const auto& o = v.as_object();
  // The index is unsigned, so it is tested before being lowered: the body sees size - 1 down to 0,
  // and the loop ends without using a wrapped index.
  for (std::size_t i = o.size(); i-- > 0;) reversed.push_back(o.at_index(i).first, o.at_index(i).second);
  auto config = Config::deserialize(json::Value(reversed));
  ASSERT_TRUE(config) << config.error().message;
  json::Object out = Config::serialize(*config);
  const char* order[] = {"crop",       "cursor", "captions",      "audio",  "camera", "animations",
                         "processing", "zooms",  "defaultLayout", "device", "output", "styles"};
  // Stops the test on a wrong count, because the loop below reads twelve entries by index.
  ASSERT_EQ(out.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(out.at_index(i).first, order[i]);
}

TEST(ConfigDocument, RepeatedKeyInTheTextKeepsTheLastValue) {
  std::string text = written(Config{});
  // A second `crop` at the end, holding another rectangle.
  text.insert(text.rfind('}'), R"(, "crop": {"rect01": [0.25, 0, 0.5, 1]})");
  auto config = read(text);
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->crop.rect01, (Rect{0.25, 0, 0.5, 1}));
  // Only the value comes from the later entry; on writing, crop returns to its declared first
  // place.
  EXPECT_EQ(json::Value(Config::serialize(*config)).as_object().at_index(0).first, "crop");
}

// Only code can make such an entry; the written object still holds each key once.
TEST(ConfigDocument, ExtrasKeyEqualToAWrittenKeyReplacesItInPlace) {
  Config config;
  config.crop.extras.insert("rect01", json::Value("whole"));
  config.extras.insert("cursor", json::Value(false));
  json::Object out = Config::serialize(config);
  // The count stays at 12: the extra "cursor" takes over the entry at index 1 and is not appended
  // as a thirteenth. The same holds one level down for rect01 inside crop.
  EXPECT_EQ(out.size(), 12u);
  EXPECT_EQ(out.at_index(1).first, "cursor");
  EXPECT_EQ(out.at_index(1).second, json::Value(false));
  EXPECT_EQ(json::to_compact(out.at_index(0).second), R"({"rect01":"whole"})");
}

TEST(ConfigDocument, NullsReadAsAbsentAndWriteInTheirSectionsForm) {
  // Each of these reads as absent, but the sections write absence in two ways: animations and the
  // background keep the key with null, while camera, captions and zooms leave the key out.
  auto config = Config::deserialize(edited_default({
      {"cursor.clickEffect", "null"},
      {"camera.cwColorGrade", "null"},
      {"camera.crop01", "null"},
      {"camera.cwFaceTrackingZoom", "null"},
      {"captions.cwStyle", "null"},
      {"zooms.cwZoomOnTyping", "null"},
      {"animations.mouseMovementSpring", "null"},
      {"styles.background.systemName", "null"},
  }));
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_FALSE(config->animations.mouse_movement_spring);
  EXPECT_FALSE(config->styles.background.system_name);
  EXPECT_FALSE(config->camera.cw_color_grade);
  json::Value out(Config::serialize(*config));
  EXPECT_EQ(*out.get("animations")->get("mouseMovementSpring"), json::Value());
  EXPECT_EQ(*out.get("styles")->get("background")->get("systemName"), json::Value());
  // A null pointer from get means that the key is not there, unlike the lines above, where the key
  // exists and holds a JSON null.
  EXPECT_EQ(out.get("camera")->get("cwColorGrade"), nullptr);
  EXPECT_EQ(out.get("camera")->get("crop01"), nullptr);
  EXPECT_EQ(out.get("captions")->get("cwStyle"), nullptr);
  EXPECT_EQ(out.get("zooms")->get("cwZoomOnTyping"), nullptr);
}

// Optional fields whose new-project value is present must still read as
// absent when the document leaves them out.
TEST(ConfigDocument, MissingOptionalKeysReadAsAbsentWhateverTheNewProjectValue) {
  // Reading must not start from Config{} and overwrite only the keys it finds, or these fields
  // would silently get the new-project value back.
  auto config = Config::deserialize(edited_default({
      {"animations.mouseMovementSpring", ""},
      {"styles.background.systemName", ""},
      {"styles.background.image", ""},
      {"animations.screenMovementSpring", "[170, 26, 1]"},
  }));
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_FALSE(config->animations.mouse_movement_spring);
  EXPECT_FALSE(config->styles.background.system_name);
  EXPECT_FALSE(config->styles.background.image);
  // A spring can also be given as a list. With three elements the last two fields are absent, not
  // filled from the default spring.
  EXPECT_EQ(config->animations.screen_movement_spring, (Spring{170, 26, 1, std::nullopt, std::nullopt}));
}

TEST(ConfigDocument, AnyJsonKeptInImageAndUnsplash) {
  for (const char* value : {R"("photo.png")", "7", "false", R"({"a": [1, null]})"}) {
    auto config = Config::deserialize(edited_default({{"styles.background.image", value}}));
    ASSERT_TRUE(config) << value;
    // A stored false or 7 is still a present value; only a missing key or null counts as absent.
    ASSERT_TRUE(config->styles.background.image) << value;
    EXPECT_EQ(*json::Value(Config::serialize(*config)).get("styles")->get("background")->get("image"),
              parse_or_fail(value));
  }
}

// JSON has no form for NaN or infinity, so serialize_checked refuses them and names the place by
// its path of saved keys, with list positions in brackets.
TEST(ConfigDocument, NonFiniteNumbersAreRefusedBeforeWriting) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*change)(Config&, double);
    double value;
    const char* place;
  };
  const Case cases[] = {
      {[](Config& c, double d) { c.styles.shadow.blur = d; }, nan, "styles.shadow.blur"},
      {[](Config& c, double d) { c.audio.volume = d; }, -inf, "audio.volume"},
      {[](Config& c, double d) { c.cursor.hide_not_moving_after_ms = d; }, nan,
       "cursor.hideNotMovingAfterMs"},
      {[](Config& c, double d) { c.output.aspect_ratio = OutputAspect::ratio(d); }, inf,
       "output.aspectRatio"},
      {[](Config& c, double d) { c.styles.background.gradient.stops[1].at = d; }, nan,
       "styles.background.gradient.stops[1].at"},
      {[](Config& c, double d) {
         // The grade is optional and absent by default, so it has to be created before one of its
         // numbers can be set.
         c.camera.cw_color_grade = ColorGrade{};
         c.camera.cw_color_grade->lift[2] = d;
       },
       nan, "camera.cwColorGrade.lift[2]"},
      {[](Config& c, double d) { c.extras.insert("later", json::Value(json::Array{json::Value(d)})); }, inf,
       "later[0]"},
  };
  for (const auto& c : cases) {
    Config config;
    c.change(config, c.value);
    // Every case sets just one bad number in a fresh configuration, so the reported place can only
    // be that one.
    auto out = Config::serialize_checked(config);
    ASSERT_FALSE(out) << c.place;
    EXPECT_EQ(out.error(), std::string("the configuration holds a number that is not finite at ") + c.place);
  }
  // Left to the plain writer, the number would become null and the next load would fail.
  Config config;
  config.styles.shadow.blur = nan;
  auto reread = read(written(config));
  ASSERT_FALSE(reread);
  EXPECT_EQ(reread.error().message, "invalid type: null, expected f64");

  // With finite numbers the checked writer must add nothing and change nothing compared with the
  // plain one.
  auto fine = Config::serialize_checked(Config{});
  ASSERT_TRUE(fine);
  EXPECT_EQ(*fine, Config::serialize(Config{}));
}

}  // namespace
}  // namespace cw::project
