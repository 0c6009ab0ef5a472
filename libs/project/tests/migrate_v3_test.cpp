// Format-3 documents: the flat configuration reader, the format-3 root, and
// the migration of configuration and scenes to the current format.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/project/config_v3.hpp"
#include "cw/project/numbers.hpp"
#include "cw/project/project.hpp"
#include "document_test_support.hpp"
#include "test_files.hpp"

namespace cw::project {
namespace {

using document_testing::at_path;
using document_testing::document_value;
using document_testing::is_fresh_id;
using document_testing::load;
using document_testing::save_and_load;
using fixtures::parse;
using fixtures::read_data;

// Builds the text of a whole format-3 document. The arguments are pasted in as JSON text without
// any check, which lets tests pass a wrong kind such as "null" or "4" as the configuration.
// more_root holds bare members without outer braces or a trailing comma, and lands before "config"
// and "scenes"; that position matters where the first error in document order is reported.
std::string v3_doc(std::string_view config, std::string_view scenes = "[]", std::string_view more_root = "") {
  std::string doc =
      R"({"id":"p1","name":"Demo","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z",)";
  // The comma is added only when there are members, since an empty argument would otherwise leave
  // two commas in a row.
  if (!more_root.empty()) doc += std::string(more_root) + ",";
  doc += R"("config":)" + std::string(config) + R"(,"scenes":)" + std::string(scenes) + "}";
  return doc;
}

// Numbers compare by value: 48 and 48.0 are the same here (the goldens check kinds).
std::string normalised(json::Value v) {
  // v is a copy, so the caller's value keeps its number kinds.
  integerize_whole_floats(v);
  return json::to_compact(v);
}

// One expectation on the written document: the value at a dotted path, as
// JSON text, or "<fresh id>" for an id the migration made.
struct Check {
  // Steps are separated by dots, and a number picks a list element, as in "masks.0.id". For
  // something absent at_path gives a text such as "<no key futureKey>" or "<no element 1>", so a
  // check can also expect that nothing is there.
  std::string path;
  // Apart from "<fresh id>" this is parsed as JSON, so an expected string needs its own quotes
  // inside the raw literal, as in R"("auto")".
  std::string expected;
};

// row is the input of the table row and only serves the failure message. The checks use EXPECT_,
// so one failure does not hide the others of the same row.
void expect_checks(const json::Value& written, const std::vector<Check>& checks, std::string_view row) {
  for (const auto& check : checks) {
    json::Value actual = at_path(written, check.path);
    // Generated ids differ between runs, so only their form can be checked, not their value.
    if (check.expected == "<fresh id>") {
      EXPECT_TRUE(is_fresh_id(actual)) << row << "\n  at " << check.path << ": " << json::to_compact(actual);
    } else {
      EXPECT_EQ(normalised(actual), normalised(parse(check.expected))) << row << "\n  at " << check.path;
    }
  }
}

// ---- whole documents against hand-written goldens ----------------------------------

class V3Golden : public ::testing::TestWithParam<const char*> {};

// Runs once for each fixture name: load and migrate, compare with the golden text, then save and
// load twice. The golden comparison does not normalise numbers, so 48 and 48.0 differ there, and
// the order of keys counts too.
TEST_P(V3Golden, MigratesToTheGoldenDocumentAndReadsBackTheSame) {
  std::string name = GetParam();
  auto project = load(read_data(name + ".json"));
  ASSERT_TRUE(project) << to_string(project.error());
  EXPECT_EQ(json::to_pretty(document_value(*project)),
            json::to_pretty(parse(read_data(name + "_golden.json"))));

  // Saved and read again: the same document. Saving turns whole floats into
  // integers, so the second round must give exactly the same record.
  Project once = save_and_load(*project);
  EXPECT_EQ(once.version, "4.0.0");
  // A saved document has to be recognised as the current format, or the next load would migrate it
  // a second time.
  EXPECT_FALSE(is_migrated_version(detect_project_version(document_value(once))));
  // The first save may turn 48.0 into 48, so this comparison goes by value; the exact comparison
  // is left to the second round.
  EXPECT_EQ(normalised(document_value(once)), normalised(document_value(*project)));
  Project twice = save_and_load(once);
  EXPECT_EQ(twice, once);
}

// Each name stands for two data files, the input "<name>.json" and the expected
// "<name>_golden.json".
INSTANTIATE_TEST_SUITE_P(Fixtures, V3Golden, ::testing::Values("v3_empty_config", "v3_rich"));

// ---- configuration rules --------------------------------------------------------------

struct ConfigRow {
  // The format-3 "config" object as JSON text; it is also the label printed when a check of the
  // row fails.
  std::string config;
  // Paths start inside the migrated configuration, as in "cursor.set". Only the listed paths are
  // compared, so a row says nothing about other values.
  std::vector<Check> checks;
};

// Each row migrates a small configuration by itself. Out-of-range shadow values are clamped:
// intensity to 0 to 0.6, angle to 0 to 180, distance to 0 to 100 and blur to 0 to 30. A numeric
// output aspect is kept even when 0 or negative, while an object is divided, 16 / 9 = 1.777...,
// and gives "auto" when y is not positive or when the result overflows, as 1e308 / 1e-308 does.
// Springs without clamp or precision get true and 0.002.
TEST(MigrateV3Config, EveryRuleOfTheFlatKeys) {
  // An inset origin is the share of the left or top side: left 30 alone gives x = 30 / (30 + 0) =
  // 1, equal sides give 0.5, and an axis without padding also gives 0.5. Left 30 has size 15, half
  // the sum. If the padding cancels out or is unreadable, the given colour and alpha are dropped
  // too. Camera positions snap to 0, 0.5 or 1 per axis, with 1/3 and 2/3 still counted as middle.
  // Only an exact (0.5, 0.5) goes to the corner (1, 1); (0.4, 0.6) snaps to the centre and stays
  // there.
  const std::vector<ConfigRow> rows = {
      // Cursor set and click effect.
      {R"({"cursorType":"cursorTouch"})", {{"cursor.set", R"({"id":"touch","variants":{}})"}}},
      {R"({"cursorType":"arrow"})", {{"cursor.set", R"({"id":"macos-tahoe","variants":{}})"}}},
      {R"({"cursorType":"cursorTouch","cursorSet":{"id":"mine","variants":{"a":1}}})",
       {{"cursor.set", R"({"id":"mine","variants":{"a":1}})"}}},
      {R"({"clickEffect":"ripple"})", {{"cursor.clickEffect", R"({"type":"ripple"})"}}},
      {R"({"clickEffect":"circle"})", {{"cursor.clickEffect", R"({"type":"circle"})"}}},
      {R"({"clickEffect":"Circle"})", {{"cursor.clickEffect", "null"}}},
      {R"({"clickEffect":"Ripple"})", {{"cursor.clickEffect", "null"}}},
      // Cursor size, after the load fix-up.
      {R"({"cursorSize":3})", {{"cursor.size", "48"}}},
      {R"({"cursorSize":64})", {{"cursor.size", "64"}}},
      {R"({"hideNotMovingCursorAfterMs":1200,"loopCursorPositionBeforeEndMs":300})",
       {{"cursor.hideNotMovingAfterMs", "1200"}, {"cursor.loopPositionBeforeEndMs", "300"}}},
      // Camera aspect: only the two texts count.
      {R"({"cameraAspectRatio":1.5})",
       {{"camera.aspectRatio", "1"}, {"defaultLayout.cameraOverlay.overlayCameraAspectRatio", "1"}}},
      {R"({"cameraAspectRatio":"horizontal"})",
       {{"camera.aspectRatio", "1.7777777777777777"},
        {"defaultLayout.cameraOverlay.overlayCameraAspectRatio", "1.7777777777777777"}}},
      {R"({"cameraAspectRatio":"vertical"})", {{"camera.aspectRatio", "0.5625"}}},
      {R"({"cameraAspectRatio":"square"})", {{"camera.aspectRatio", "1"}}},
      // Springs.
      {R"({"disableMouseMovementSpring":true,"mouseMovementSpring":{"stiffness":1,"damping":2,"mass":3}})",
       {{"animations.mouseMovementSpring", "null"}}},
      {R"({"disableMouseMovementSpring":false})",
       {{"animations.mouseMovementSpring",
         R"({"stiffness":125,"damping":12,"mass":1.5,"clamp":true,"precision":0.002})"}}},
      {R"({"mouseMovementSpring":{"stiffness":200,"damping":20,"mass":1}})",
       {{"animations.mouseMovementSpring",
         R"({"stiffness":200,"damping":20,"mass":1,"clamp":true,"precision":0.002})"}}},
      {R"({"screenMovementSpring":{"stiffness":1,"damping":2,"mass":3,"clamp":false}})",
       {{"animations.screenMovementSpring",
         R"({"stiffness":1,"damping":2,"mass":3,"clamp":false,"precision":0.002})"}}},
      // Screen inset.
      {R"({"insetPadding":{"top":10,"left":20,"right":20,"bottom":10}})",
       {{"styles.screenInset", R"({"size":20,"origin01":{"x":0.5,"y":0.5},"alpha":0.5,"color":"#000000"})"}}},
      {R"({"insetPadding":{"left":30},"insetColor":"#123456","insetAlpha":0.9})",
       {{"styles.screenInset", R"({"size":15,"origin01":{"x":1,"y":0.5},"alpha":0.9,"color":"#123456"})"}}},
      {R"({"insetPadding":{"top":4}})", {{"styles.screenInset.origin01", R"({"x":0.5,"y":1})"}}},
      {R"({"insetPadding":{"top":"5"},"insetColor":"#123456","insetAlpha":0.9})",
       {{"styles.screenInset", R"({"size":0,"origin01":{"x":0,"y":0},"alpha":0.5,"color":"#000000"})"}}},
      {R"({"insetPadding":{"left":5,"right":-5},"insetColor":"#123456","insetAlpha":0.9})",
       {{"styles.screenInset", R"({"size":0,"origin01":{"x":0,"y":0},"alpha":0.5,"color":"#000000"})"}}},
      {R"({"insetPadding":12,"insetColor":"#123456"})", {{"styles.screenInset.color", R"("#000000")"}}},
      // Shadow bounds.
      {R"({"shadowIntensity":0.9,"shadowAngle":270,"shadowDistance":150,"shadowBlur":45})",
       {{"styles.shadow",
         R"({"intensity":0.6,"distance":100,"angle":180,"blur":30,"isDirectional":false})"}}},
      {R"({"shadowIntensity":-1,"shadowAngle":-5,"shadowDistance":-1,"shadowBlur":-1,"shadowIsDirectional":true})",
       {{"styles.shadow", R"({"intensity":0,"distance":0,"angle":0,"blur":0,"isDirectional":true})"}}},
      // Output aspect and padding.
      {R"({"defaultOutputAspectRatio":1.5})", {{"output.aspectRatio", "1.5"}}},
      {R"({"defaultOutputAspectRatio":0})", {{"output.aspectRatio", "0"}}},
      {R"({"defaultOutputAspectRatio":-2})", {{"output.aspectRatio", "-2"}}},
      {R"({"defaultOutputAspectRatio":{"x":16,"y":9}})", {{"output.aspectRatio", "1.7777777777777777"}}},
      {R"({"defaultOutputAspectRatio":{"x":16,"y":0}})", {{"output.aspectRatio", R"("auto")"}}},
      {R"({"defaultOutputAspectRatio":{"x":16,"y":-9}})", {{"output.aspectRatio", R"("auto")"}}},
      {R"({"defaultOutputAspectRatio":{"x":1e308,"y":1e-308}})", {{"output.aspectRatio", R"("auto")"}}},
      {R"({"defaultOutputAspectRatio":{"x":16}})", {{"output.aspectRatio", R"("auto")"}}},
      {R"({"defaultOutputAspectRatio":"16:9"})", {{"output.aspectRatio", R"("auto")"}}},
      {R"({"defaultOutputAspectRatio":[16,9]})", {{"output.aspectRatio", R"("auto")"}}},
      {R"({"defaultOutputAspectRatio":true})", {{"output.aspectRatio", R"("auto")"}}},
      {R"({"backgroundPaddingRatio":5})", {{"output.paddingRatio01", "0.05"}}},
      // Camera position: snapped to nine places, the centre to the default corner.
      {R"({"cameraPositionPoint":{"x":0.5,"y":0.5}})",
       {{"defaultLayout.cameraOverlay.overlayCameraPosition01", R"({"x":1,"y":1})"}}},
      {R"({"cameraPositionPoint":{"x":0.2,"y":0.9}})",
       {{"defaultLayout.cameraOverlay.overlayCameraPosition01", R"({"x":0,"y":1})"}}},
      {R"({"cameraPositionPoint":{"x":0.4,"y":0.6}})",
       {{"defaultLayout.cameraOverlay.overlayCameraPosition01", R"({"x":0.5,"y":0.5})"}}},
      {R"({"cameraPositionPoint":[0.7,0.1]})",
       {{"defaultLayout.cameraOverlay.overlayCameraPosition01", R"({"x":1,"y":0})"}}},
      {R"({"cameraPositionPoint":{"x":0.3333333333333333,"y":0.6666666666666666}})",
       {{"defaultLayout.cameraOverlay.overlayCameraPosition01", R"({"x":0.5,"y":0.5})"}}},
      {R"({"cameraPosition":"bottom-left"})",
       {{"defaultLayout.cameraOverlay.overlayCameraPosition01", R"({"x":0,"y":1})"}}},
      {R"({"cameraPosition":"top-left"})",
       {{"defaultLayout.cameraOverlay.overlayCameraPosition01", R"({"x":1,"y":1})"}}},
      {R"({"cameraPosition":"bottom-left","cameraPositionPoint":{"x":0.9,"y":0.1}})",
       {{"defaultLayout.cameraOverlay.overlayCameraPosition01", R"({"x":1,"y":0})"}}},
      // The old default camera mode wins over the flat keys; the old default layout over both.
      {R"({"defaultCameraMode":{"cameraPositionPoint":{"x":0,"y":0},"cameraSize":0.25},
           "cameraPositionPoint":{"x":0.9,"y":0.9},"cameraSize":0.6})",
       {{"defaultLayout.cameraOverlay.overlayCameraPosition01", R"({"x":0,"y":0})"},
        {"defaultLayout.cameraOverlay.overlayCameraSizeRatio01", "0.25"}}},
      {R"({"defaultLayout":{"cameraPositionPoint":[1,0],"cameraSize":0.1},
           "defaultCameraMode":{"cameraPositionPoint":{"x":0,"y":0},"cameraSize":0.25},
           "cameraPositionPoint":{"x":0.9,"y":0.9},"cameraSize":0.6})",
       {{"defaultLayout.cameraOverlay.overlayCameraPosition01", R"({"x":1,"y":0})"},
        {"defaultLayout.cameraOverlay.overlayCameraSizeRatio01", "0.1"}}},
      {R"({"defaultLayout":{"cameraPositionPoint":"corner","cameraSize":"big"},
           "cameraPositionPoint":{"x":0.1,"y":0.1},"cameraSize":0.6})",
       {{"defaultLayout.cameraOverlay.overlayCameraPosition01", R"({"x":0,"y":0})"},
        {"defaultLayout.cameraOverlay.overlayCameraSizeRatio01", "0.6"}}},
      {R"({"defaultLayout":"overlay","defaultCameraMode":[1,2],"cameraPosition":"bottom-left"})",
       {{"defaultLayout.cameraOverlay.overlayCameraPosition01", R"({"x":0,"y":1})"},
        {"defaultLayout.cameraOverlay.overlayCameraSizeRatio01", "0.35"}}},
      {R"({"cameraScaleDuringZoom":0.9})", {{"defaultLayout.cameraOverlay.overlayZoomedCameraScale", "0.9"}}},
      // Audio file: the newer key first.
      {R"({"backgroundAudio":"a.mp3"})", {{"audio.backgroundAudioFileName", R"("a.mp3")"}}},
      {R"({"backgroundAudio":"a.mp3","backgroundAudioFileName":"b.mp3"})",
       {{"audio.backgroundAudioFileName", R"("b.mp3")"}}},
      // Keys the migration does not know reach neither the sections nor any extras.
      {R"({"futureKey":1,"crop":{"rect01":[0,0,0.5,0.5]},"transcriptSizeRatio":0.2,"recordingRange":[0,1]})",
       {{"futureKey", R"("<no key futureKey>")"},
        {"crop", R"({"rect01":{"x":0,"y":0,"width":1,"height":1}})"},
        {"captions.sizeRatio", "0.05"}}},
  };
  // For the camera defaults the value is looked up in "defaultLayout", then in
  // "defaultCameraMode", then in the flat keys. A value of the wrong kind counts as absent, so
  // "cameraSize":"big" in the layout lets the flat 0.6 through instead of failing the load.
  for (const auto& row : rows) {
    // With its version: a configuration holding "crop" would otherwise be taken for format 4.
    auto project = load(v3_doc(row.config, "[]", R"("version":"3.0.0")"));
    ASSERT_TRUE(project) << row.config << ": " << to_string(project.error());
    // Only the configuration is written out here, so the row for "futureKey" shows that the
    // unknown key is in none of its sections and not among its extras.
    expect_checks(json::Value(Config::serialize(project->config)), row.checks, row.config);
  }
}

// ---- root ---------------------------------------------------------------------------------

TEST(MigrateV3Root, DataExtrasVersionAndDates) {
  struct Row {
    // Members added to the document root, in the form that v3_doc expects.
    std::string more_root;
    std::vector<Check> checks;
  };
  // "meta" becomes "data", but only "recordingFlags" is carried over: a missing key gives an empty
  // list, while an explicit null stays null. Save dates are rewritten in UTC with all their
  // decimals, so 05:06:07.123456789 at +01:00 becomes 04:06:07.123456789Z. A null date is the same
  // as no date, and the key is not written.
  const std::vector<Row> rows = {
      {R"("meta":{"other":1})", {{"data", R"({"recordingFlags":[]})"}}},
      {R"("meta":{"recordingFlags":null})", {{"data", R"({"recordingFlags":null})"}}},
      {R"("meta":{"a":1,"recordingFlags":{"camera":true}})",
       {{"data", R"({"recordingFlags":{"camera":true}})"}}},
      {R"("version":"3.0.0","note":{"n":1})", {{"version", R"("4.0.0")"}, {"note", R"({"n":1})"}}},
      // A version that is not a text is an unknown root key, and left out like "version" is.
      {R"("version":3,"note":2)", {{"version", R"("4.0.0")"}, {"note", "2"}}},
      {R"("lastSavedAt":null)", {{"lastSavedAt", R"("<no key lastSavedAt>")"}}},
      {R"("lastSavedAt":"2024-01-03T05:06:07.123456789+01:00")",
       {{"lastSavedAt", R"("2024-01-03T04:06:07.123456789Z")"}}},
  };
  for (const auto& row : rows) {
    auto project = load(v3_doc("{}", "[]", row.more_root));
    ASSERT_TRUE(project) << row.more_root << ": " << to_string(project.error());
    expect_checks(document_value(*project), row.checks, row.more_root);
  }

  auto plain = load(v3_doc("{}", "[]", R"("version":"3.0.0","note":1)"));
  ASSERT_TRUE(plain);
  // The old version must not stay among the extras, where it would compete with the "4.0.0" that
  // is written on saving. The unknown "note" is kept.
  EXPECT_EQ(plain->extras, (json::Object{{"note", 1}}));
  EXPECT_FALSE(plain->last_saved_at);
}

// A format-3 root key "data" would take the place of the migrated data map
// when the project is saved, and the next load would then refuse the document
// or lose "recordingFlags"; it is left out like "version".
TEST(MigrateV3Root, RootDataKeyDoesNotReplaceTheMigratedData) {
  // The root has both a stray "data" and a "meta", so the migrated map and the unknown key want
  // the same place in the saved document.
  auto project = load(v3_doc("{}", "[]", R"("data":7,"meta":{"recordingFlags":["a"]})"));
  ASSERT_TRUE(project) << to_string(project.error());
  EXPECT_FALSE(project->extras.contains("data"));
  Project again = save_and_load(*project);
  // Checked after a save and a load, because the conflict would only appear in the written
  // document.
  EXPECT_EQ(again.data, (json::Object{{"recordingFlags", json::Array{"a"}}}));
}

// Each document breaks one or more rules of the reader, and the exact message is compared. Missing
// root keys are reported in a fixed order: with only the dates group present, "config" is named
// before "scenes".
TEST(MigrateV3Root, ReadFailuresKeepTheirMessages) {
  struct Row {
    std::string doc;
    std::string error;
  };
  // The four root keys needed besides "config" and "scenes". v3_doc cannot be used for the first
  // rows, because it writes those two keys in any case.
  const std::string dates =
      R"("id":"p","name":"n","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-01T00:00:00Z")";
  // Values of a wrong kind fail in document order: "hideCamera":1 is reported before a later bad
  // "cursorSize", and a bad configuration before bad scenes, which v3_doc writes last. A list that
  // should hold two numbers has different messages for too few and too many. Here a wrong kind in
  // a typed flat key stops the load, unlike the loosely read values, such as the inset padding,
  // that fall back to defaults.
  const std::vector<Row> rows = {
      {"{}", "superjson: missing field `id`"},
      {"{" + dates + "}", "superjson: missing field `config`"},
      {"{" + dates + R"(,"config":{}})", "superjson: missing field `scenes`"},
      {R"({"name":"n","config":{},"scenes":[]})", "superjson: missing field `id`"},
      {v3_doc("{}", "[]", R"("meta":null)"), "superjson: invalid type: null, expected a map"},
      {v3_doc("null"), "superjson: invalid type: null, expected struct Config"},
      {v3_doc("4"), "superjson: invalid type: integer `4`, expected struct Config"},
      {v3_doc(R"("flat")"), R"(superjson: invalid type: string "flat", expected struct Config)"},
      {v3_doc("[]"), "superjson: invalid type: sequence, expected struct Config"},
      {v3_doc("{}", "{}"), "superjson: invalid type: map, expected a sequence"},
      {v3_doc("{}", "[[]]"), "superjson: invalid type: sequence, expected struct Scene"},
      {v3_doc("{}", R"([{"name":"n","type":"t"}])"), "superjson: missing field `id`"},
      {v3_doc("{}", R"([{"id":7,"name":"n","type":"t"}])"),
       "superjson: invalid type: integer `7`, expected a string"},
      // Flat keys of the wrong kind, and nested records' own errors.
      {v3_doc(R"({"cursorSize":"48"})"), R"(superjson: invalid type: string "48", expected f64)"},
      {v3_doc(R"({"hideCamera":1})"), "superjson: invalid type: integer `1`, expected a boolean"},
      {v3_doc(R"({"backgroundType":5})"), "superjson: invalid type: integer `5`, expected a string"},
      {v3_doc(R"({"recordingRange":[1]})"), "superjson: invalid length 1, expected an array of length 2"},
      {v3_doc(R"({"recordingRange":[1,2,3]})"),
       "superjson: invalid length 3, expected fewer elements in array"},
      {v3_doc(R"({"recordingRange":{}})"), "superjson: invalid type: map, expected an array of length 2"},
      {v3_doc(R"({"recordingRange":["a",1]})"), R"(superjson: invalid type: string "a", expected f64)"},
      {v3_doc(R"({"hiddenShortcuts":[]})"), "superjson: invalid type: sequence, expected a map"},
      {v3_doc(R"({"cameraPositionPoint":{"x":1}})"), "superjson: missing field `y`"},
      // The first failing entry in document order.
      {v3_doc(R"({"hideCamera":1,"cursorSize":"x"})"),
       "superjson: invalid type: integer `1`, expected a boolean"},
      {v3_doc(R"({"cursorSize":"x"})", "{}"), R"(superjson: invalid type: string "x", expected f64)"},
  };
  for (const auto& row : rows) {
    auto project = load(row.doc);
    ASSERT_FALSE(project) << row.doc;
    // The error type is checked apart from the text, since callers can tell errors apart by type.
    EXPECT_TRUE(project.error().is<ProjectError::SuperJson>()) << row.doc;
    EXPECT_EQ(to_string(project.error()), row.error) << row.doc;
  }
}

// ---- the flat configuration record --------------------------------------------------------

V3Config read_v3_config(std::string_view text) {
  // The reader is called directly, without the migration, so the tests below see the values as
  // read, before defaults and clamping. The text must be a JSON object.
  auto c = deserialize_v3_config(parse(text).as_object());
  // EXPECT_ is used because an ASSERT_ needs a function that returns void, and this one returns
  // the configuration.
  EXPECT_TRUE(c) << text << ": " << (c ? "" : c.error().message);
  // After a failure an empty configuration is returned, so the caller can continue; the test has
  // already been marked as failed.
  return c ? std::move(*c) : V3Config{};
}

TEST(V3ConfigReader, AbsentNullKeptValuesAndSkippedKeys) {
  // V3Config{} has no values set, so an absent key and a key holding null cannot be told apart
  // after reading.
  EXPECT_EQ(read_v3_config("{}"), V3Config{});
  EXPECT_EQ(read_v3_config(R"({"cursorSize":null,"backgroundImage":null,"cursorSet":null})"), V3Config{});
  // Keys differing in letter case or spelling, and format-4 sections, are skipped whatever they hold.
  EXPECT_EQ(read_v3_config(R"({"BackgroundType":5,"removeCursorShakeThreshold":"x","crop":{"rect01":1}})"),
            V3Config{});

  // One document covers the different ways of reading. "insetPadding" and "defaultLayout" hold
  // values of unsuitable kinds on purpose: the reader keeps them as raw JSON and leaves it to the
  // migration to judge them.
  V3Config c = read_v3_config(R"({"cursorSize":48,"removeCurshorShakeTreshold":-3,"recordingRange":[0,5000],
      "hiddenShortcuts":{"b":1,"a":2},"backgroundImage":{"f":"x.png"},"insetPadding":"4","defaultLayout":7,
      "screenMovementSpring":[1,2,3],"cameraPositionPoint":[0.5,1]})");
  EXPECT_EQ(c.cursor_size, 48.0);
  // The odd spelling is the key of the stored format. The regular spelling is skipped, as checked
  // above, so correcting the key would lose the value from existing documents.
  EXPECT_EQ(c.remove_curshor_shake_treshold, -3.0);
  EXPECT_EQ(c.recording_range, (std::array<double, 2>{0, 5000}));
  ASSERT_TRUE(c.hidden_shortcuts);
  // The map keeps the order of the document, "b" before "a", and is not sorted by key.
  EXPECT_EQ(c.hidden_shortcuts->at_index(0).first, "b");
  EXPECT_EQ(c.hidden_shortcuts->at_index(1).first, "a");
  EXPECT_EQ(c.background_image, parse(R"({"f":"x.png"})"));
  EXPECT_EQ(c.inset_padding, json::Value("4"));
  EXPECT_EQ(c.default_layout, json::Value(7));
  // A list is read by position as stiffness, damping and mass. The last two fields stay unset
  // here; the migration is what fills in true and 0.002.
  EXPECT_EQ(c.screen_movement_spring, (Spring{1, 2, 3, std::nullopt, std::nullopt}));
  EXPECT_EQ(c.camera_position_point, (Point{0.5, 1}));
}

// ---- scenes ---------------------------------------------------------------------------------

TEST(MigrateV3Scenes, AnEmptyListGivesOneDefaultScene) {
  // A project needs a scene to work with, so the migration makes one when the list is empty. Its
  // id is generated and its item lists are empty.
  auto project = load(v3_doc("{}", "[]"));
  ASSERT_TRUE(project) << to_string(project.error());
  ASSERT_EQ(project->scenes.size(), 1u);
  const Scene& s = project->scenes[0];
  EXPECT_EQ(s.name, "Default");
  EXPECT_EQ(s.type, "recording");
  EXPECT_EQ(s.index, 0u);
  EXPECT_TRUE(is_fresh_id(json::Value(s.id))) << s.id;
  EXPECT_TRUE(s.zooms.empty() && s.slices.empty() && s.layouts.empty() && s.masks.empty() &&
              s.voice_overs.empty() && s.extras.empty());
}

// Each row puts a few keys into one otherwise valid scene and checks the migrated items. Items
// without a usable start time, and entries that are not objects, are dropped without failing the
// load, and the ones after them move up: of the masks "a", "b", "c" and "d" only "d" has a numeric
// start, so it is found at index 0.
TEST(MigrateV3Scenes, EveryRuleOfTheSceneItems) {
  struct Row {
    std::string scene_keys;  // inside {"id":"s","name":"S","type":"recording", ...}
    std::vector<Check> checks;
  };
  // "startTime" is used if it is a number, otherwise "sourceStartMs"; a missing end becomes the
  // start, so a mask from 500 also ends at 500. An end before the start is kept. A zoom without a
  // target point, or with null, takes the centre of its area: x = 0.2 + 0.4 / 2 = 0.4. An existing
  // "layouts" list wins over "cameraModes" even when empty, but null does not. A voice-over with a
  // null source keeps null, while a missing source becomes the microphone.
  const std::vector<Row> rows = {
      {R"("type2":1)", {{"type", R"("recording")"}, {"index", "0"}}},
      {R"("sessionIndex":7)", {{"index", "7"}}},
      // Masks.
      {R"("masks":[{"type":"blur","startTime":1000,"endTime":2000}])",
       {{"masks.0", R"({"id":"x","sourceStartMs":1000,"sourceEndMs":2000,"isDisabled":false,
                       "type":"sensitive-data","bounds":[],"blur":32,"highlightMaskOpacity":0.5})"},
        {"masks.0.id", "<fresh id>"}}},
      {R"("masks":[{"type":"highlight","sourceStartMs":500}])",
       {{"masks.0.type", R"("highlight")"},
        {"masks.0.sourceStartMs", "500"},
        {"masks.0.sourceEndMs", "500"}}},
      {R"("masks":[{"type":"Highlight","startTime":1},{"startTime":2}])",
       {{"masks.0.type", R"("sensitive-data")"}, {"masks.1.type", R"("sensitive-data")"}}},
      {R"("masks":[{"startTime":1,"bounds":{"x":0}},{"startTime":2,"bounds":[[0,0,1,1],{"x":1}]}])",
       {{"masks.0.bounds", "[]"}, {"masks.1.bounds", "[]"}}},
      {R"("masks":[{"id":"a"},{"id":"b","startTime":"1"},"c",{"id":"d","startTime":5,"endTime":2}])",
       {{"masks.0.id", R"("d")"}, {"masks.0.sourceEndMs", "2"}, {"masks.1", R"("<no element 1>")"}}},
      // Zooms.
      {R"("zoomRanges":[{"startTime":0,"endTime":3000,"manualZoomArea":{"x":0.2,"y":0.2,"width":0.4,"height":0.2}}])",
       // 0.2 + 0.2 * 0.5 in floating point.
       {{"zooms.0.type", R"("follow-click-groups")"},
        {"zooms.0.zoom", "2"},
        {"zooms.0.manualTargetPoint", R"({"x":0.4,"y":0.30000000000000004})"},
        {"zooms.0.id", "<fresh id>"}}},
      {R"("zoomRanges":[{"startTime":0,"manualTargetPoint":{"x":0.1,"y":0.2},"manualZoomArea":[0,0,1,1]}])",
       {{"zooms.0.manualTargetPoint", R"({"x":0.1,"y":0.2})"}, {"zooms.0.sourceEndMs", "0"}}},
      {R"("zoomRanges":[{"startTime":0,"manualTargetPoint":null,"manualZoomArea":[0,0,1,1]}])",
       {{"zooms.0.manualTargetPoint", R"({"x":0.5,"y":0.5})"}}},
      {R"("zoomRanges":[{"startTime":"0","sourceStartMs":100,"endTime":"x","sourceEndMs":900,"zoom":"3","type":5}])",
       {{"zooms.0.sourceStartMs", "100"},
        {"zooms.0.sourceEndMs", "900"},
        {"zooms.0.zoom", "2"},
        {"zooms.0.type", R"("follow-click-groups")"}}},
      {R"("zoomRanges":[{"endTime":5},7,{"id":"z","startTime":1,"isDisabled":1,"hasInstantAnimation":true}])",
       {{"zooms.0.id", R"("z")"},
        {"zooms.0.isDisabled", "false"},
        {"zooms.0.hasInstantAnimation", "true"},
        {"zooms.1", R"("<no element 1>")"}}},
      // Camera modes.
      {R"("cameraModes":[{"type":"only-camera","startTime":0,"endTime":1000}])",
       {{"layouts.0.type", R"("fullscreen-camera")"},
        {"layouts.0.cameraOverlay", R"({"overlayCameraPosition01":{"x":1,"y":1}})"},
        {"layouts.0.cutoutCamera", R"({"cutoutCameraPositionX01":1})"},
        {"layouts.0.version", "2"},
        {"layouts.0.id", "<fresh id>"}}},
      {R"("cameraModes":[{"type":"split-screen","startTime":0,"cameraPositionPoint":{"x":0.1,"y":0.5}},
                         {"startTime":1,"cameraPositionPoint":"here"},{"type":"only-screen","sourceStartMs":2}])",
       {{"layouts.0.type", R"("camera-overlay")"},
        {"layouts.0.cameraOverlay.overlayCameraPosition01", R"({"x":0,"y":0.5})"},
        {"layouts.1.type", R"("camera-overlay")"},
        {"layouts.1.cameraOverlay.overlayCameraPosition01", R"({"x":1,"y":1})"},
        {"layouts.2.type", R"("screen-only")"}}},
      {R"("layouts":[],"cameraModes":[{"startTime":0}])", {{"layouts", "[]"}}},
      {R"("layouts":[{"id":"l","startTime":4}],"cameraModes":[{"startTime":0}])",
       {{"layouts.0.id", R"("l")"}, {"layouts.0.sourceStartMs", "4"}, {"layouts.1", R"("<no element 1>")"}}},
      {R"("layouts":null,"cameraModes":[{"id":"m","startTime":0}])", {{"layouts.0.id", R"("m")"}}},
      // Voice-overs.
      {R"("voiceOvers":[{"startTime":2500}])",
       {{"voiceOvers.0", R"({"id":"x","sourceStartMs":2500,"voiceoverDurationMs":0,"isDisabled":false,
                            "fileName":"","timeScale":1,"volume":1,"source":{"type":"microphone"},
                            "attachMode":"first-frame","hideRecording":true})"},
        {"voiceOvers.0.id", "<fresh id>"}}},
      {R"("voiceOvers":[{"startTime":"x","sourceStartMs":10,"source":null,"endTime":50},3,{"endTime":4}])",
       {{"voiceOvers.0.sourceStartMs", "10"},
        {"voiceOvers.0.source", "null"},
        {"voiceOvers.1", R"("<no element 1>")"}}},
      // Typing suggestions come after the other unknown keys, and only when there are any.
      {R"("resolvedTypingSpeedIncreaseSuggestions":[],"k":1)",
       {{"resolvedTypingSpeedIncreaseSuggestions", R"("<no key resolvedTypingSpeedIncreaseSuggestions>")"}}},
      {R"("resolvedTypingSpeedIncreaseSuggestions":[1,2],"k":1)",
       {{"resolvedTypingSpeedIncreaseSuggestions", "[1,2]"}}},
  };
  for (const auto& row : rows) {
    // The id, name and type are always given, because a scene without its required keys fails the
    // load, and then no item rule would be reached.
    std::string scene = R"({"id":"s","name":"S","type":"recording",)" + row.scene_keys + "}";
    auto project = load(v3_doc("{}", "[" + scene + "]"));
    ASSERT_TRUE(project) << scene << ": " << to_string(project.error());
    // The row's scene is the only one; the default scene is made for an empty list and must not be
    // added here.
    ASSERT_EQ(project->scenes.size(), 1u);
    json::Value written(Scene::serialize(project->scenes[0]));
    // Ids the migration made are checked as fresh ids; the rest of the element as written.
    std::vector<Check> checks;
    for (const auto& check : row.checks) {
      // The search is for this exact text without spaces, so a row that compares a whole element
      // has to write its placeholder id this way.
      if (check.expected.find(R"("id":"x")") != std::string::npos) {
        json::Value expected = parse(check.expected);
        // The real id takes the place of "x" so that the rest of the element can be compared in
        // one piece. That makes the id match itself, which is why such rows also check it
        // separately as "<fresh id>".
        expected.as_object().insert("id", at_path(written, check.path + ".id"));
        checks.push_back({check.path, json::to_compact(expected)});
      } else {
        checks.push_back(check);
      }
    }
    expect_checks(written, checks, scene);
  }

  // In the input the suggestions stand between "b" and "a"; after the migration they come last,
  // behind both of the other unknown keys.
  auto ordered = load(v3_doc(
      "{}",
      R"([{"id":"s","name":"S","type":"t","b":1,"resolvedTypingSpeedIncreaseSuggestions":[1,2],"a":2}])"));
  ASSERT_TRUE(ordered);
  EXPECT_EQ(
      ordered->scenes[0].extras,
      (json::Object{{"b", 1}, {"a", 2}, {"resolvedTypingSpeedIncreaseSuggestions", json::Array{1, 2}}}));
}

// A format-3 scene may hold "zooms" or "index" among its unknown keys. In the
// current scene's extras they would overwrite the migrated lists when the
// project is saved, and a value such as "zooms": 5 would make the saved
// document unreadable; they are left out.
TEST(MigrateV3Scenes, UnknownKeysThatTheCurrentSceneDeclaresAreLeftOut) {
  // "zooms" and "index" are names that the current scene writes itself, while "keep" is unknown to
  // both formats. The real zoom comes from "zoomRanges".
  auto project = load(v3_doc("{}", R"([{"id":"s","name":"S","type":"t","zooms":5,"index":"first","keep":true,
                 "zoomRanges":[{"id":"z","startTime":1}]}])"));
  ASSERT_TRUE(project) << to_string(project.error());
  EXPECT_EQ(project->scenes[0].extras, (json::Object{{"keep", true}}));
  // Loading the saved text again is the real proof: had "zooms":5 been written over the list, this
  // load would fail.
  Project again = save_and_load(*project);
  ASSERT_EQ(again.scenes.size(), 1u);
  ASSERT_EQ(again.scenes[0].zooms.size(), 1u);
  // The migrated zoom survived the round trip with the id it had in "zoomRanges".
  EXPECT_EQ(again.scenes[0].zooms[0].id, "z");
}

}  // namespace
}  // namespace cw::project
