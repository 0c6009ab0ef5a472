// Reading whole project documents: the version rule, the format-4 root and
// the load fix-ups.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/project/project.hpp"
#include "document_test_support.hpp"
#include "test_files.hpp"

namespace cw::project {
namespace {

using document_testing::document_value;
using document_testing::load;
using document_testing::save_and_load;
using fixtures::parse;
using fixtures::read_data;

// Replaces every "$C4" with a complete format-4 configuration.
std::string with_config(std::string text) {
  // Read from disk on the first call only; the many rows that use the placeholder share the one
  // text.
  static const std::string config = read_data("config_default_golden.json");
  // Each search starts again at the beginning, so the loop ends only because the inserted
  // configuration does not contain "$C4" itself.
  for (auto at = text.find("$C4"); at != std::string::npos; at = text.find("$C4"))
    text.replace(at, 3, config);
  return text;
}

// A bare run of keys without braces, ready to be joined with others. "data" and "lastSavedAt" are
// left out on purpose: a document must read without them.
constexpr std::string_view root_keys =
    R"("id":"p","name":"n","createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:00Z","scenes":[])";

// Takes the version as a whole entry, key included, so that a row can give a number or null, or
// with an empty text leave the key out. The result is a complete document with its configuration
// filled in.
std::string doc(std::string_view version_entry, std::string_view config) {
  std::string text = "{";
  if (!version_entry.empty()) text += std::string(version_entry) + ",";
  text += std::string(root_keys) + R"(,"config":)" + std::string(config) + "}";
  return with_config(text);
}

// ---- version rule ----------------------------------------------------------------------

TEST(ProjectVersion, DetectionAndTheReaderItChooses) {
  // Checks two things for each row: the version that detect_project_version reports, and which
  // reader Project::from_value then uses or how it fails.
  struct Row {
    std::string document;
    std::string detected;
    // "format 4" or "format 3" for a read that succeeds, else the error's display text.
    std::string outcome;
  };
  const std::string v3_config = R"({"recordingCrop":{"x":0,"y":0,"width":1,"height":1}})";
  // The part before the first dot must be exactly "3" or "4": "4.0.0-beta" passes, while "05.0",
  // "4x.0", ".4" and " 4.0.0" are unsupported. An empty text is a version as well and is refused.
  // Where the configuration's shape decides, "recordingCrop" means format 3 even beside a "crop".
  // Detection does not promise a successful read: a number 4 leads to the format-4 reader, which
  // then rejects it for not being a text.
  const std::vector<Row> rows = {
      {doc(R"("version":"4.0.0")", "$C4"), "4.0.0", "format 4"},
      {doc(R"("version":"4")", "$C4"), "4", "format 4"},
      {doc(R"("version":"4.1")", "$C4"), "4.1", "format 4"},
      {doc(R"("version":"4.0.0-beta")", "$C4"), "4.0.0-beta", "format 4"},
      {doc(R"("version":"3")", "{}"), "3", "format 3"},
      {doc(R"("version":"3.0.0")", v3_config), "3.0.0", "format 3"},
      {doc(R"("version":"3.1")", "{}"), "3.1", "format 3"},
      // The version text decides even against the configuration's shape.
      {doc(R"("version":"3.0.0")", "$C4"), "3.0.0", "format 3"},
      {doc(R"("version":"5.0.0")", "$C4"), "5.0.0", "unsupported project version 5.0.0"},
      {doc(R"("version":"05.0")", "$C4"), "05.0", "unsupported project version 05.0"},
      {doc(R"("version":"4x.0")", "$C4"), "4x.0", "unsupported project version 4x.0"},
      {doc(R"("version":".4")", "$C4"), ".4", "unsupported project version .4"},
      {doc(R"("version":" 4.0.0")", "$C4"), " 4.0.0", "unsupported project version  4.0.0"},
      {doc(R"("version":"")", "$C4"), "", "unsupported project version "},
      // A version that is not a text is passed over.
      {doc(R"("version":4)", "$C4"), "4.0.0", "superjson: invalid type: integer `4`, expected a string"},
      {doc(R"("version":4)", "{}"), "3.0.0", "format 3"},
      {doc(R"("version":null)", v3_config), "3.0.0", "format 3"},
      // No version: the shape of the configuration decides.
      {doc("", "$C4"), "4.0.0", "superjson: missing field `version`"},
      {doc("", R"({"crop":{},"recordingCrop":[0,0,1,1]})"), "3.0.0", "format 3"},
      {doc("", "{}"), "3.0.0", "format 3"},
      {doc("", R"("flat")"), "3.0.0", R"(superjson: invalid type: string "flat", expected struct Config)"},
      {"null", "3.0.0", "superjson: invalid type: null, expected struct Project"},
      {"[]", "3.0.0", "superjson: invalid type: sequence, expected struct Project"},
      {"4", "3.0.0", "superjson: invalid type: integer `4`, expected struct Project"},
      {R"("4.0.0")", "3.0.0", R"(superjson: invalid type: string "4.0.0", expected struct Project)"},
      {"true", "3.0.0", "superjson: invalid type: boolean `true`, expected struct Project"},
      {"{}", "3.0.0", "superjson: missing field `id`"},
  };
  for (const auto& row : rows) {
    json::Value value = parse(row.document);
    // Has to come before from_value, which is given the value by move.
    std::string detected = detect_project_version(value);
    // The message shows the first 80 characters only, since a full configuration would flood the
    // output.
    EXPECT_EQ(detected, row.detected) << row.document.substr(0, 80);
    auto project = Project::from_value(std::move(value));
    if (row.outcome == "format 4" || row.outcome == "format 3") {
      ASSERT_TRUE(project) << row.document.substr(0, 80) << ": " << to_string(project.error());
      // Format 4 keeps its version text; format 3 is migrated to "4.0.0" with recording flags.
      EXPECT_EQ(project->version, row.outcome == "format 4" ? row.detected : "4.0.0");
      // None of these documents carries "data", so the flags can only have come from the
      // migration.
      EXPECT_EQ(project->data.contains("recordingFlags"), row.outcome == "format 3");
    } else {
      ASSERT_FALSE(project) << row.document.substr(0, 80);
      EXPECT_EQ(to_string(project.error()), row.outcome) << row.document.substr(0, 80);
      // The error's kind is derived from the expected text: the failures with a "superjson: "
      // prefix must not be reported as an unsupported version.
      bool unsupported = row.outcome.starts_with("unsupported");
      EXPECT_EQ(project.error().is<ProjectError::UnsupportedVersion>(), unsupported);
      if (unsupported) {
        // The version is carried exactly as written, leading blank or zero included.
        EXPECT_EQ(project.error().get_if<ProjectError::UnsupportedVersion>()->version, row.detected);
      }
    }
  }
}

// The rows fit a test for the prefix "4." and nothing more. So "4" counts as migrated although the
// table above reads it as format 4, and "40.0" is not mistaken for a 4.
TEST(ProjectVersion, MigratedFlagFollowsTheVersionText) {
  struct Row {
    std::string_view version;
    bool migrated;
  };
  for (auto [version, migrated] : std::vector<Row>{{"4.0.0", false},
                                                   {"4.1", false},
                                                   {"4.", false},
                                                   {"4", true},
                                                   {"3.0.0", true},
                                                   {"", true},
                                                   {"40.0", true}})
    EXPECT_EQ(is_migrated_version(version), migrated) << version;
}

// ---- the format-4 root ----------------------------------------------------------------------

const std::string& base_v4() {
  // Built once and returned by reference; callers parse it anew, so no test sees another's
  // changes.
  static const std::string text = doc(R"("version":"4.0.0")", "$C4");
  return text;
}

// The base document with root keys set (a JSON text) or removed (empty text).
json::Value edited_v4(const std::vector<std::pair<std::string, std::string>>& edits) {
  // A fresh copy for each call. Edits are applied in the order given, and setting a key that is
  // already there replaces its value.
  json::Value v = parse(base_v4());
  for (const auto& [key, text] : edits) {
    // An empty text removes the key, whereas the text "null" sets it to null. The two lead to
    // different errors in the rows below.
    if (text.empty())
      v.as_object().erase(key);
    else
      v.as_object().insert(key, parse(text));
  }
  return v;
}

TEST(ProjectRoot, ReadFailuresAndTheirOrder) {
  struct Row {
    std::vector<std::pair<std::string, std::string>> edits;
    std::string error;
  };
  // The wording depends on how far the reader got: "2024-05-01" is a valid date that stops before
  // its time, hence the premature end, while "yesterday" fails on its characters. With both dates
  // removed only the first is reported. The row with a bare "crop" does not fall back to format 3,
  // because the version text has already decided.
  const std::vector<Row> rows = {
      {{{"data", "null"}}, "superjson: invalid type: null, expected a map"},
      {{{"data", "[]"}}, "superjson: invalid type: sequence, expected a map"},
      {{{"createdAt", "null"}},
       "superjson: invalid type: null, expected an RFC 3339 formatted date and time string"},
      {{{"createdAt", R"("2024-05-01")"}}, "superjson: premature end of input"},
      {{{"updatedAt", R"("yesterday")"}}, "superjson: input contains invalid characters"},
      {{{"lastSavedAt", "5"}},
       "superjson: invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {{{"scenes", "{}"}}, "superjson: invalid type: map, expected a sequence"},
      {{{"scenes", "[1]"}}, "superjson: invalid type: integer `1`, expected struct Scene"},
      {{{"scenes", R"([{"id":"s","name":"n"}])"}}, "superjson: missing field `type`"},
      {{{"id", "4"}}, "superjson: invalid type: integer `4`, expected a string"},
      {{{"name", "[]"}}, "superjson: invalid type: sequence, expected a string"},
      {{{"id", ""}}, "superjson: missing field `id`"},
      {{{"config", ""}}, "superjson: missing field `config`"},
      {{{"scenes", ""}}, "superjson: missing field `scenes`"},
      {{{"createdAt", ""}, {"updatedAt", ""}}, "superjson: missing field `createdAt`"},
      {{{"config", R"({"crop":{"rect01":[0,0,1,1]}})"}}, "superjson: missing field `cursor`"},
      // The first bad key in document order; missing keys only once every present key read well.
      {{{"id", "4"}, {"name", "5"}}, "superjson: invalid type: integer `4`, expected a string"},
      {{{"id", ""}, {"data", "1"}}, "superjson: invalid type: integer `1`, expected a map"},
  };
  for (const auto& row : rows) {
    json::Value value = edited_v4(row.edits);
    auto project = Project::from_value(std::move(value));
    ASSERT_FALSE(project) << row.error;
    EXPECT_TRUE(project.error().is<ProjectError::SuperJson>()) << row.error;
    // The complete text is compared, so a change of wording in the reader shows up here.
    EXPECT_EQ(to_string(project.error()), row.error);
  }

  // Keys in another order: the name comes first here, so its error is the one reported.
  auto swapped = load(with_config(R"({"name":5,"id":4,"version":"4.0.0","config":$C4})"));
  // This document is written out by hand because the base used by edited_v4 has the id before the
  // name.
  ASSERT_FALSE(swapped);
  EXPECT_EQ(to_string(swapped.error()), "superjson: invalid type: integer `5`, expected a string");
}

// Reads one document with unusual but accepted values and follows each to its field: dates to UTC,
// "data" to its own map, and unknown root keys to extras.
TEST(ProjectRoot, ValuesDatesDataAndUnknownKeys) {
  auto project = Project::from_value(edited_v4({
      {"createdAt", R"("2024-05-01 10:00:00+02:00")"},
      {"updatedAt", R"("2024-05-02t03:04:05.5utc")"},
      {"lastSavedAt", "null"},
      {"zeta", R"({"nested":[1,-2,0.5]})"},
      {"alpha", "null"},
      {"data", R"({"last-playback-position-source-time-ms":1234.5,"flags":[true]})"},
      {"beta", "[]"},
  }));
  ASSERT_TRUE(project) << to_string(project.error());
  EXPECT_EQ(project->version, "4.0.0");
  // An offset is converted to UTC: 10:00 at +02:00 is 08:00Z. The blank between date and time is
  // accepted in place of the T.
  EXPECT_EQ(format_rfc3339(project->created_at), "2024-05-01T08:00:00Z");
  // Lower-case "t" and "utc" are accepted too, and the fraction .5 is written back with three
  // digits.
  EXPECT_EQ(format_rfc3339(project->updated_at), "2024-05-02T03:04:05.500Z");
  // A null date reads as not set, the same as a key that is absent.
  EXPECT_FALSE(project->last_saved_at);
  EXPECT_EQ(project->data,
            parse(R"({"last-playback-position-source-time-ms":1234.5,"flags":[true]})").as_object());
  // A null under an unknown key is kept as a value; dropping it would lose something the user's
  // file had.
  EXPECT_EQ(project->extras, parse(R"({"zeta":{"nested":[1,-2,0.5]},"alpha":null,"beta":[]})").as_object());
  // The stored golden configuration must equal a default-built Config, so a changed default has to
  // be made in both places.
  EXPECT_EQ(project->config, Config{});
  EXPECT_TRUE(project->scenes.empty());

  auto without_data = Project::from_value(edited_v4({{"lastSavedAt", R"("2024-06-01T00:00:00Z")"}}));
  ASSERT_TRUE(without_data);
  // A document without "data" reads as an empty map; the key is not required.
  EXPECT_TRUE(without_data->data.empty());
  ASSERT_TRUE(without_data->last_saved_at);
  EXPECT_EQ(format_rfc3339(*without_data->last_saved_at), "2024-06-01T00:00:00Z");

  // What a save writes reads back as the same record.
  EXPECT_EQ(save_and_load(*project), *project);
}

// The root written without a package: the keys in their fixed order,
// "lastSavedAt" null when not set, the unknown keys last; read back the same.
TEST(ProjectRoot, SerializeWritesTheWholeDocument) {
  auto project = Project::from_value(edited_v4({
      {"zeta", R"({"nested":[1,-2,0.5]})"},
      {"data", R"({"flags":[true]})"},
      {"scenes", R"([{"type":"recording","id":"s1","name":"One"}])"},
  }));
  ASSERT_TRUE(project) << to_string(project.error());
  auto root = Project::serialize(*project);
  ASSERT_TRUE(root) << root.error().to_string();
  std::vector<std::string> keys;
  for (const auto& [key, value] : *root) keys.push_back(key);
  // "data" was inserted after "zeta" but is written before it: known keys have fixed places,
  // whatever their order in the source.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "id", "name", "createdAt", "updatedAt", "lastSavedAt",
                                            "config", "scenes", "data", "zeta"}));
  // The key must be present with null. A missing key would make find return nothing to compare.
  EXPECT_EQ(*root->find("lastSavedAt"), json::Value());
  EXPECT_EQ(*root->find("createdAt"), json::Value("2024-05-01T10:00:00Z"));
  EXPECT_EQ(*root->find("config"), json::Value(Config::serialize(project->config)));
  EXPECT_EQ(root->find("scenes")->as_array().size(), 1u);

  // Works on a copy, since the root is needed again for the comparison with the saved form.
  auto again = Project::deserialize(json::Value(*root));
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(*again, *project);

  // The store's form differs only by the save's time.
  UtcTime saved = *parse_rfc3339("2024-07-01T12:00:00Z");
  json::Object at_save = Project::root_at_save(*project, saved);
  EXPECT_EQ(*at_save.find("lastSavedAt"), json::Value("2024-07-01T12:00:00Z"));
  // With the one differing key set back to null, plain equality shows that nothing else differs.
  at_save.insert("lastSavedAt", json::Value());
  EXPECT_EQ(at_save, *root);

  // NaN cannot be written as JSON. The error gives the path of the field, so the bad number can be
  // found in a large project.
  project->config.styles.shadow.blur = std::numeric_limits<double>::quiet_NaN();
  auto refused = Project::serialize(*project);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "the project holds a number that is not finite at config.styles.shadow.blur");
}

// Project::deserialize reads format 4 whatever the version text says: no
// migration, no fix-ups, errors without a position.
TEST(ProjectRoot, DeserializeReadsFormat4Only) {
  // from_value would send this text to the format-3 reader; here it is merely stored as the
  // version.
  auto as_v4 = Project::deserialize(edited_v4({{"version", R"("3.0.0")"}}));
  ASSERT_TRUE(as_v4) << as_v4.error().to_string();
  EXPECT_EQ(as_v4->version, "3.0.0");
  EXPECT_EQ(as_v4->config, Config{});

  // No edits, so this is the base document, ready for a change deeper than edited_v4 can reach.
  auto small_cursor = edited_v4({});
  small_cursor.as_object().find("config")->as_object().find("cursor")->as_object().insert("size",
                                                                                          json::Value(2));
  auto unfixed = Project::deserialize(std::move(small_cursor));
  ASSERT_TRUE(unfixed);
  // The size 2 stays as stored. The fix-ups in from_value would have made it 2 * 16 = 32.
  EXPECT_EQ(unfixed->config.cursor.size, 2);

  auto failed = Project::deserialize(edited_v4({{"id", "4"}}));
  ASSERT_FALSE(failed);
  // Compared as a whole error built from the message alone, which is how the absence of a position
  // is checked.
  EXPECT_EQ(failed.error(), json::Error{"invalid type: integer `4`, expected a string"});
  auto not_object = Project::deserialize(json::Value(json::Array{}));
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error().message, "invalid type: sequence, expected struct Project");

  // A format-3 document migrates through the public reader as through
  // from_value, which then applies the fix-ups and names the failure.
  auto v3 = read_v3_project(parse(doc(R"("version":"3.0.0")", R"({"cursorSize":2})")));
  ASSERT_TRUE(v3) << v3.error().to_string();
  EXPECT_EQ(v3->version, "4.0.0");
  // Migration does not scale the cursor either; a caller of read_v3_project has to apply the
  // fix-ups itself.
  EXPECT_EQ(v3->config.cursor.size, 2);
  const std::string bad = doc(R"("version":"3.0.0")", R"({"recordingCrop":5})");
  auto v3_failed = read_v3_project(parse(bad));
  ASSERT_FALSE(v3_failed);
  // from_value adds only the "superjson: " prefix. The text is parsed a second time because the
  // first value was handed to the reader.
  EXPECT_EQ("superjson: " + v3_failed.error().message, to_string(Project::from_value(parse(bad)).error()));
}

// ---- load fix-ups -----------------------------------------------------------------------------

std::string number_text(double d) {
  // Uses the JSON writer for the number, so that small values such as 1e-9 reach the format-3 text
  // in a form the parser reads back.
  std::string out;
  json::write_float(out, d);
  return out;
}

// Replaces the size inside a complete configuration, because format 4 refuses one with missing
// parts.
json::Value v4_with_cursor_size(double size) {
  json::Value v = parse(base_v4());
  v.as_object().find("config")->as_object().find("cursor")->as_object().insert("size", json::Value(size));
  return v;
}

// Legacy sizes (a multiple of 16 pixels, 12 or less) are scaled once. The
// result must never look like a legacy size again, or every save and load
// would scale it anew (0.5 -> 8 -> 128 -> ...): sizes below one unit give the
// editor's smallest cursor, 16, and sizes of 0 or less are left alone.
TEST(LoadFixups, CursorSizeIsScaledOnceAndSurvivesSaves) {
  struct Row {
    double stored;
    double loaded;
  };
  // The limit of 12 is inclusive: 12 becomes 192, while 12.01 stays. Below one unit the product is
  // not used: 0.5 * 16 = 8 and 0.75 * 16 = 12 would count as legacy again, and 0.8 * 16 = 12.8,
  // though above the limit, is raised to 16 as well.
  const std::vector<Row> rows = {
      {0, 0},    {3, 48},    {12, 192}, {1, 16},  {2.5, 40},  {12.5, 12.5}, {48, 48},       {16, 16},
      {0.5, 16}, {0.75, 16}, {0.8, 16}, {-1, -1}, {-16, -16}, {192, 192},   {12.01, 12.01}, {1e-9, 16},
  };
  for (const auto& row : rows) {
    // Each size goes through both readers, since the fix-up comes after either of them and must
    // give the same result.
    for (bool format3 : {false, true}) {
      json::Value value = format3 ? parse(R"({"id":"p","name":"n","createdAt":"2024-01-01T00:00:00Z",
                                          "updatedAt":"2024-01-01T00:00:00Z","scenes":[],"config":{"cursorSize":)" +
                                          number_text(row.stored) + "}}")
                                  : v4_with_cursor_size(row.stored);
      auto project = Project::from_value(std::move(value));
      ASSERT_TRUE(project) << row.stored << ": " << to_string(project.error());
      EXPECT_DOUBLE_EQ(project->config.cursor.size, row.loaded)
          << row.stored << (format3 ? " (format 3)" : "");
      // Load, save, load, save: the size stays.
      Project once = save_and_load(*project);
      // Starts from the reloaded project, so a size that grows with each load would be caught by
      // one of the two rounds.
      Project twice = save_and_load(once);
      EXPECT_DOUBLE_EQ(once.config.cursor.size, row.loaded) << row.stored;
      EXPECT_DOUBLE_EQ(twice.config.cursor.size, row.loaded) << row.stored;
    }
  }
}

// The loaded project has been migrated and fixed up already, so a second pass over the record in
// memory must find nothing left to do.
TEST(LoadFixups, ApplyingThemAgainChangesNothing) {
  auto project = load(read_data("v3_rich.json"));
  ASSERT_TRUE(project) << to_string(project.error());
  Project again = *project;
  apply_load_fixups(again);
  EXPECT_EQ(again, *project);
}

TEST(LoadFixups, CutoutPositionIsAddedToLayoutsThatLackIt) {
  // The four layouts differ in what they have: l1 lacks the position, l2 has one, l3 has it as
  // null, and l4 has no cutoutCamera at all.
  const std::string scenes = R"([
    {"type":"recording","id":"s1","name":"A","layouts":[
      {"id":"l1","sourceStartMs":0,"sourceEndMs":1,"type":"cutout-camera","cutoutCamera":{"cutoutCameraSizeRatio01":0.4}},
      {"id":"l2","sourceStartMs":0,"sourceEndMs":1,"type":"cutout-camera","cutoutCamera":{"cutoutCameraPositionX01":0.25}},
      {"id":"l3","sourceStartMs":0,"sourceEndMs":1,"type":"cutout-camera","cutoutCamera":{"cutoutCameraPositionX01":null,"z":1}},
      {"id":"l4","sourceStartMs":0,"sourceEndMs":1,"type":"screen-only"}]},
    {"type":"recording","id":"s2","name":"B"}])";
  auto project = Project::from_value(edited_v4({{"scenes", scenes}}));
  ASSERT_TRUE(project) << to_string(project.error());
  // A reference into the project, which therefore has to stay alive and unchanged while it is
  // used.
  const auto& layouts = project->scenes[0].layouts;
  ASSERT_EQ(layouts.size(), 4u);
  // The missing position is filled in with 1, and the size ratio beside it is left as it was.
  EXPECT_EQ(layouts[0].cutout_camera,
            parse(R"({"cutoutCameraSizeRatio01":0.4,"cutoutCameraPositionX01":1})").as_object());
  EXPECT_EQ(layouts[1].cutout_camera, parse(R"({"cutoutCameraPositionX01":0.25})").as_object());
  // The test is whether the key is there, not what it holds: null stays null.
  EXPECT_EQ(layouts[2].cutout_camera, parse(R"({"cutoutCameraPositionX01":null,"z":1})").as_object());
  // The layout's type does not matter: a screen-only layout gets the entry too, in a map that was
  // empty before.
  EXPECT_EQ(layouts[3].cutout_camera, parse(R"({"cutoutCameraPositionX01":1})").as_object());
  // A scene without layouts is left empty; the fix-up does not create any.
  EXPECT_TRUE(project->scenes[1].layouts.empty());

  // Saved and read again: nothing is added twice.
  EXPECT_EQ(save_and_load(*project), *project);
}

}  // namespace
}  // namespace cw::project
