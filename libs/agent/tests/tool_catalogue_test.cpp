/*
 * Holds the tool catalogue to its expected form and wording. One test compares the printed JSON
 * with a stored file; the others look at order, required arguments, schema structure, independence
 * of copies and the words used in descriptions. The row table gives the expected order, and
 * positions in it also decide which keyword set a tool is checked against. The helpers at the top
 * return references or pointers into the catalogue they are given, so that catalogue has to stay
 * alive while their results are used. Adding, moving or renaming a tool therefore touches several
 * places here.
 */
#include "cw/agent/tool_catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cw/agent/tool_values.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"

namespace cw::agent {
namespace {

// Searches in catalogue order and returns a reference into the argument, so do not pass a
// temporary. A miss is recorded as a failure and a static null value is returned, which keeps the
// reference valid. Each entry must have a string "name", as it is read without a check.
const json::Value& find_tool(const json::Value& catalogue, std::string_view name) {
  for (const json::Value& t : catalogue.as_array()) {
    if (t.get("name")->as_string() == name) return t;
  }
  ADD_FAILURE() << "no tool " << name;
  static const json::Value none;
  return none;
}

// Expects the tool to have an input schema with "properties"; only a missing property is reported
// and answered with a null value.
const json::Value& property(const json::Value& tool, std::string_view name) {
  const json::Value* p = tool.get("input_schema")->get("properties")->get(name);
  if (p == nullptr) {
    ADD_FAILURE() << "no property " << name;
    static const json::Value none;
    return none;
  }
  return *p;
}

// Gives an empty string when there is no description, so a phrase search in it simply fails and
// names the tool.
std::string description(const json::Value& catalogue, std::string_view tool) {
  const json::Value* d = find_tool(catalogue, tool).get("description");
  return d != nullptr ? d->as_string() : std::string();
}

// Keeps the object's own order, so comparing the result with a list checks the order of the keys
// as well as their presence.
std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : v.as_object()) keys.push_back(key);
  return keys;
}

std::vector<std::string> strings_of(const json::Value& v) {
  std::vector<std::string> out;
  for (const json::Value& s : v.as_array()) out.push_back(s.as_string());
  return out;
}

// The catalogue's order and every tool's required arguments, in the order
// they are listed (not always the order of the properties).
struct ToolRow {
  std::string_view name;
  // Empty means that the input schema must have no "required" key at all, not an empty list.
  std::vector<std::string> required;
};
const std::vector<ToolRow>& catalogue_rows() {
  // The rows run group after group: 25 general tools up to seek, 11 item tools up to add_music, 8
  // layer tools up to set_transition and 5 chapter tools. Keep a new row inside its group, since
  // the form test picks the allowed keywords by position.
  static const std::vector<ToolRow> rows = {
      {"get_project", {}},
      {"get_transcript", {}},
      {"get_activity", {}},
      {"get_motion", {}},
      {"view_frames", {"at_ms"}},
      {"get_config", {}},
      {"cut", {"ranges"}},
      {"set_speed", {"start_ms", "end_ms", "speed"}},
      {"split", {"at_ms"}},
      {"add_zoom", {"start_ms", "end_ms"}},
      {"update_zoom", {"id"}},
      {"add_auto_zooms", {}},
      {"patch_project", {"ops"}},
      {"get_options", {}},
      {"apply_preset", {"name"}},
      {"search_photos", {"query"}},
      {"use_photo", {"id"}},
      {"search_music", {"query"}},
      {"use_music", {"id"}},
      {"favorite_music", {}},
      {"import_file", {"path", "use_as"}},
      {"transcribe", {}},
      {"open_export", {}},
      {"undo_answers", {}},
      {"seek", {"at_ms"}},
      {"add_mask", {"start_ms", "end_ms", "kind", "areas"}},
      {"update_mask", {"id"}},
      {"add_layout", {"start_ms", "end_ms", "type"}},
      {"update_layout", {"id"}},
      {"remove", {}},
      {"set_audio_detached", {"detached"}},
      {"update_audio", {"id"}},
      {"add_narration", {"text", "start_ms"}},
      {"update_narration", {"id"}},
      {"set_music", {}},
      {"add_music", {"start_ms", "end_ms"}},
      {"add_title", {"content", "start_ms"}},
      {"add_overlay", {"start_ms"}},
      {"update_clip", {"id"}},
      {"remove_clip", {"id"}},
      {"add_title_card", {"content"}},
      {"remove_title_card", {"index"}},
      {"set_format", {"platform"}},
      {"set_transition", {"kind"}},
      {"get_chapters", {}},
      {"set_chapters", {"chapters"}},
      {"add_chapter", {"start_ms", "title"}},
      {"update_chapter", {"id"}},
      {"remove_chapter", {"id"}},
  };
  return rows;
}

// Splits without copying, so the views are good only while the text lives. A line break at the
// very end adds no empty line: "a\nb\n" and "a\nb" both give two lines, whereas "a\n\n" gives "a"
// and an empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // The test for npos is what ends the loop on a last line without a break. npos + 1 wraps to 0,
    // so substr would return the same text again for ever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// Joins the four groups in catalogue order. The general group arrives as a JSON value holding an
// array and the others as plain arrays, hence the as_array() on the first only.
json::Value catalogue_from_groups() {
  json::Array all = general_tool_definitions().as_array();
  for (json::Array part : {item_tool_definitions(), layer_tool_definitions(), chapter_tool_definitions()}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

TEST(ToolCatalogue, MatchesTheHandWrittenFile) {
  // The stored file ends with a line break that the printer does not write, so one is added before
  // comparing.
  const std::string written = json::to_pretty(tool_definitions()) + "\n";
  const std::string expected = testing::read_data("tool_catalogue.json");
  EXPECT_EQ(written.size(), expected.size());
  // The first line that differs, rather than the whole text.
  std::vector<std::string_view> a = lines_of(written), b = lines_of(expected);
  // Runs to the end of the longer text. Once one side has run out its line reads "(end)", so added
  // or missing lines at the end are reported like any other difference.
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::string_view got = i < a.size() ? a[i] : "(end)", want = i < b.size() ? b[i] : "(end)";
    if (got != want) {
      ADD_FAILURE() << "line " << i + 1 << "\n  written:  " << got << "\n  expected: " << want;
      break;
    }
  }
  // Still needed after the loop, because lines_of hides a difference in the final line break. It
  // is written as a plain truth test so that a failure does not print both texts in full.
  EXPECT_TRUE(written == expected);
}

TEST(ToolCatalogue, HoldsTheToolsInOrderOnceEach) {
  json::Value catalogue = tool_definitions();
  const auto& rows = catalogue_rows();
  // Stops the test here if the size is wrong, because the loop below indexes the catalogue by row
  // number. The table has 49 rows, the sum of the group sizes checked further down.
  ASSERT_EQ(catalogue.as_array().size(), 49u);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& name = catalogue.as_array()[i].get("name")->as_string();
    EXPECT_EQ(name, rows[i].name) << "entry " << i + 1;
    // insert reports false in second when the name is already in the set, which is how a repeated
    // tool shows up.
    EXPECT_TRUE(seen.insert(name).second) << name << " twice";
  }

  // The groups, one after another, are the catalogue.
  EXPECT_EQ(general_tool_definitions().as_array().size(), 25u);
  EXPECT_EQ(item_tool_definitions().size(), 11u);
  EXPECT_EQ(layer_tool_definitions().size(), 8u);
  EXPECT_EQ(chapter_tool_definitions().size(), 5u);
  // Equality of the joined array also fixes the order of the groups, which the sizes alone would
  // not.
  EXPECT_EQ(catalogue_from_groups(), catalogue);
}

TEST(ToolCatalogue, EveryCallGivesTheSameNewValues) {
  const std::string first = json::to_pretty(tool_definitions());
  EXPECT_EQ(json::to_pretty(tool_definitions()), first);

  // A caller's change stays with its copy.
  json::Value changed = tool_definitions();
  // Edits each tool at two depths, a key of its own and one inside its nested schema. Copies that
  // shared their inner objects with a stored catalogue would show the second change in the next
  // call.
  for (json::Value& t : changed.as_array()) {
    t.as_object().insert("description", "changed");
    t.get("input_schema")->as_object().erase("properties");
  }
  EXPECT_EQ(json::to_pretty(tool_definitions()), first);
}

// A schema inside a tool's input schema, by the keys that lead to it.
struct Place {
  std::string_view tool;
  // An empty list stands for the input schema itself, as used for add_chapter below.
  std::vector<std::string_view> keys;
};

// Follows the keys one by one and returns a pointer into the catalogue, so that the caller can
// change the schema in place. The const_cast only undoes the const added by find_tool; the
// catalogue itself arrives as non-const.
json::Value* schema_at(json::Value& catalogue, const Place& place) {
  json::Value* v = const_cast<json::Value*>(find_tool(catalogue, place.tool).get("input_schema"));
  for (std::string_view key : place.keys) {
    // Stops at the first key that is missing, so get is not called through a null pointer; the
    // check after the loop then reports the tool.
    if (v == nullptr) break;
    v = v->get(key);
  }
  EXPECT_NE(v, nullptr) << place.tool;
  return v;
}

TEST(ToolCatalogue, SharedSchemasAreEqualIndependentCopies) {
  const json::Value original = tool_definitions();
  // Both helpers build paths from the input schema down: this one to a property, the next to the
  // schema of an array property's elements. They hold views, so pass them string literals.
  auto prop = [](std::string_view tool, std::string_view name) { return Place{tool, {"properties", name}}; };
  auto items = [](std::string_view tool, std::string_view name) {
    return Place{tool, {"properties", name, "items"}};
  };
  // Places that hold equal copies of one schema.
  const std::vector<std::vector<Place>> groups = {
      {items("add_mask", "areas"), items("update_mask", "areas")},
      {items("set_chapters", "chapters"), Place{"add_chapter", {}}},
      {prop("add_title", "anim_in"), prop("add_title", "anim_out"), prop("add_overlay", "anim_in"),
       prop("add_overlay", "anim_out"), prop("update_clip", "anim_in"), prop("update_clip", "anim_out")},
      {prop("add_layout", "type"), prop("update_layout", "type")},
      {items("cut", "ranges")},
  };
  json::Value catalogue = original;
  // Each place is compared with the first of its group. The group with only cut's ranges passes
  // trivially here; it is listed for the independence check, and its content is compared with a
  // written-out schema below.
  for (const auto& group : groups) {
    for (const Place& place : group)
      EXPECT_EQ(*schema_at(catalogue, place), *schema_at(catalogue, group[0])) << place.tool;
  }
  json::Array animations;
  for (const std::string& name : text_animation_names()) animations.emplace_back(name);
  // The enumeration must equal the list the program itself offers, in the same order, so that a
  // name added there also reaches the schema.
  EXPECT_EQ(*schema_at(catalogue, prop("update_clip", "anim_in"))->get("enum"), json::Value(animations));
  EXPECT_EQ(*schema_at(catalogue, prop("add_layout", "type"))->get("enum"),
            json::Value(layout_type_values()));
  const json::Value range = json::parse(R"({"type": "object", "properties": {
      "start_ms": {"type": "number", "description": "Start on the timeline, ms"},
      "end_ms": {"type": "number", "description": "End on the timeline, ms"}},
      "required": ["start_ms", "end_ms"]})")
                                .value();
  EXPECT_EQ(*schema_at(catalogue, items("cut", "ranges")), range);

  // Changing one copy changes no other, and not the next catalogue.
  for (const auto& group : groups) {
    // Each of the 13 places is changed in turn in a new copy of the catalogue, and the other 12
    // are compared with the unchanged one. This relies on no place lying inside another: a change
    // to an outer schema would rightly show in the inner one and fail the test.
    for (const Place& changed : group) {
      json::Value copy = original;
      json::Value* target = schema_at(copy, changed);
      target->as_object().insert("description", "changed");
      target->as_object().erase("type");
      for (const auto& others : groups) {
        for (const Place& other : others) {
          // Skips the changed place by address, not by tool name, since one tool can hold several
          // places: add_title has both anim_in and anim_out, and changing one must leave the other
          // alone.
          if (&other == &changed) continue;
          EXPECT_EQ(*schema_at(copy, other), *schema_at(catalogue, other))
              << "changing " << changed.tool << " changed " << other.tool;
        }
      }
    }
  }
  // Built anew after all the edits, so a change that had leaked into shared state would appear
  // here.
  EXPECT_EQ(tool_definitions(), original);
}

TEST(ToolCatalogue, ReadsNothingOfTheUser) {
  const std::string expected = testing::read_data("tool_catalogue.json");
  // Declared before the environment guards, so it is destroyed after them and the folder outlives
  // the time HOME points to it.
  testing::TempFolder home;
  testing::ScopedEnv h("HOME", home.path().string());
  // The XDG variables take precedence over the default folders under HOME, so a value left from
  // the real session could lead a lookup away from the empty folder.
  testing::ScopedEnv c("XDG_CONFIG_HOME", std::nullopt);
  testing::ScopedEnv d("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(json::to_pretty(catalogue_from_groups()) + "\n", expected);
  EXPECT_EQ(json::to_pretty(tool_definitions()) + "\n", expected);
  // Equal output shows that an empty home changes nothing in the catalogue; this shows that
  // building it left no file there either.
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// Accepts lowercase letters with single underscores between them. "start_ms" passes; "a__b", "_a",
// "Start" and any name with a digit do not.
bool is_snake_name(std::string_view name) {
  if (name.empty() || name.front() == '_' || name.back() == '_') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // Looking at name[i - 1] is valid because the check above has ruled out an underscore at
    // position 0.
    if (c == '_' ? name[i - 1] == '_' : !(c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

// The keywords each group of tools may use.
const std::set<std::string> general_keywords = {
    "type", "description", "enum", "items", "minItems", "maxItems", "minimum", "properties", "required"};
// Without "items" here, no property of a layer tool can be an array: the walk demands "items" for
// an array and then refuses it as a keyword.
const std::set<std::string> layer_keywords = {"type", "description", "enum", "properties", "required"};
const std::set<std::string> chapter_keywords = {"type", "description", "items", "properties", "required"};

// Walks one tool's schema, with check_object and check_property calling each other down through
// nested objects and array elements. The where argument grows into a path such as
// cut.ranges[].start_ms for the messages. The methods return void because ASSERT macros need it; a
// failed one leaves only the current method, and the walk goes on with the next sibling.
struct SchemaWalk {
  // Held by reference, so the set must outlive the walk; the sets passed in are constants of this
  // namespace.
  const std::set<std::string>& keywords;
  std::string tool;
  int untyped = 0;

  void check_text(const std::string& where, const std::string& text) const {
    EXPECT_EQ(text.find('\n'), std::string::npos) << where << " holds a line break";
    // Starts at 1 and stops before the last character so that both neighbours exist. Writing the
    // bound as i + 1 < size also copes with an empty text, where size - 1 would wrap to a huge
    // number.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      // Only a hyphen directly between two digits counts: "4-100" is reported as "4-1", while
      // "4–100" with an en dash and a minus sign after a space both pass. The casts matter because
      // the bytes of an en dash can be negative as char, which isdigit does not accept.
      if (text[i] == '-' && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
          std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
        ADD_FAILURE() << where << ": a range with a hyphen at " << text.substr(i - 1, 3);
      }
    }
  }

  // An object schema's "properties" and "required", in that order after the keys before them.
  void check_object(const std::string& where, const json::Value& schema) {
    // "properties" must be present even when a tool takes no arguments; an empty object is then
    // enough.
    const json::Value* props = schema.get("properties");
    ASSERT_NE(props, nullptr) << where;
    ASSERT_TRUE(props->is_object()) << where;
    for (const auto& [name, sub] : props->as_object()) {
      EXPECT_TRUE(is_snake_name(name)) << where << "." << name;
      check_property(where + "." + name, sub);
    }
    if (const json::Value* required = schema.get("required")) {
      ASSERT_TRUE(required->is_array()) << where;
      // With nothing required the key is left out altogether, so an empty list is an error.
      EXPECT_FALSE(required->as_array().empty()) << where << ": empty required list";
      for (const json::Value& r : required->as_array()) {
        // The type is tested first, so as_string is reached only for a string. Each required name
        // must be one of this same object's properties.
        EXPECT_TRUE(r.is_string() && props->get(r.as_string()) != nullptr)
            << where << " requires what it does not have";
      }
      // "required" closes the object schema.
      EXPECT_EQ(schema.as_object().at_index(schema.as_object().size() - 1).first, "required") << where;
    }
  }

  void check_property(const std::string& where, const json::Value& schema) {
    ASSERT_TRUE(schema.is_object()) << where;
    const json::Object& o = schema.as_object();
    // An empty schema accepts any value. It is counted rather than refused, and the test at the
    // end compares the total.
    if (o.empty()) {
      ++untyped;  // any JSON value
      return;
    }
    EXPECT_EQ(o.at_index(0).first, "type") << where;
    for (const auto& [key, value] : o) {
      EXPECT_TRUE(keywords.contains(key)) << where << " uses " << key;
      if (key == "minItems" || key == "maxItems" || key == "minimum") {
        EXPECT_TRUE(value.is_integer()) << where << "." << key << " is not an integer";
      }
      if (key == "description") {
        ASSERT_TRUE(value.is_string()) << where;
        check_text(where, value.as_string());
      }
      if (key == "enum") {
        ASSERT_TRUE(value.is_array()) << where;
        // An enumeration goes with the single type "string"; a type pair such as string or null is
        // not expected beside it.
        EXPECT_EQ(o.find("type")->as_string(), "string") << where;
        for (const json::Value& v : value.as_array()) EXPECT_TRUE(v.is_string()) << where;
      }
      // Elements follow the same rules as properties, so nested objects and arrays are checked to
      // any depth.
      if (key == "items") check_property(where + "[]", value);
    }
    const json::Value& type = *o.find("type");
    static const std::set<std::string> types = {"number", "integer", "string", "boolean", "array", "object"};
    if (type.is_array()) {
      std::vector<std::string> pair = strings_of(type);
      // A pair of types is allowed only for "object or null" and "string or null", with null
      // second.
      bool null_second = pair == std::vector<std::string>{"object", "null"} ||
                         pair == std::vector<std::string>{"string", "null"};
      // The one exception, recognised by its full path, so it depends on the walk being started
      // with the bare tool name. The same pair on another property fails.
      bool shadow = where == "update_clip.shadow" && pair == std::vector<std::string>{"boolean", "number"};
      EXPECT_TRUE(null_second || shadow) << where << " has the types " << json::to_compact(type);
    } else {
      EXPECT_TRUE(type.is_string() && types.contains(type.as_string())) << where;
    }
    // An object type may leave out "properties" here; if they are given, the full object rules
    // apply.
    if (o.contains("properties")) check_object(where, schema);
    if (type.is_string() && type.as_string() == "array") {
      EXPECT_TRUE(o.contains("items")) << where;
    }
  }
};

TEST(ToolCatalogue, FollowsTheFormOfADefinition) {
  json::Value catalogue = tool_definitions();
  const auto& rows = catalogue_rows();
  int untyped = 0;
  // Bounded by both sizes, so a wrong count, which another test reports, does not lead to reading
  // past either list.
  for (std::size_t i = 0; i < catalogue.as_array().size() && i < rows.size(); ++i) {
    const json::Value& t = catalogue.as_array()[i];
    const std::string name(rows[i].name);
    SCOPED_TRACE(name);
    EXPECT_EQ(keys_of(t), (std::vector<std::string>{"name", "description", "input_schema"}));
    EXPECT_TRUE(is_snake_name(t.get("name")->as_string()));
    // The limits are sums of the group sizes: 25 + 11 = 36 and 36 + 8 = 44. Index 35 is add_music
    // and still general, 36 is add_title and 44 is get_chapters. Change them together with the row
    // table. All three operands are const sets, so the expression names one of them and the
    // reference in the walk does not bind to a temporary.
    SchemaWalk walk{i < 36 ? general_keywords : i < 44 ? layer_keywords : chapter_keywords, name};
    // The tool's own description is checked here because the walk below sees only what lies under
    // "properties".
    walk.check_text(name, t.get("description")->as_string());

    const json::Value& input = *t.get("input_schema");
    std::vector<std::string> want_keys = {"type", "properties"};
    if (!rows[i].required.empty()) want_keys.push_back("required");
    EXPECT_EQ(keys_of(input), want_keys);
    EXPECT_EQ(*input.get("type"), json::Value("object"));
    walk.check_object(name, input);
    if (const json::Value* required = input.get("required")) {
      // Compares the order too, as the table lists the arguments in the order the schema should.
      EXPECT_EQ(strings_of(*required), rows[i].required);
    }
    untyped += walk.untyped;
  }
  // Only patch_project's value takes any JSON value.
  EXPECT_EQ(untyped, 1);
  EXPECT_EQ(
      *property(find_tool(catalogue, "patch_project"), "ops").get("items")->get("properties")->get("value"),
      json::Value(json::Object{}));
}

// Every text the model reads in a definition: the tool's and its properties'.
void collect_descriptions(const json::Value& v, std::vector<std::string>& out) {
  if (v.is_object()) {
    for (const auto& [key, value] : v.as_object()) {
      // The string test matters because a property may itself be called "description"; its value
      // is then a schema object, which the recursion below handles.
      if (key == "description" && value.is_string()) out.push_back(value.as_string());
      collect_descriptions(value, out);
    }
  } else if (v.is_array()) {
    for (const json::Value& e : v.as_array()) collect_descriptions(e, out);
  }
}

// Every property name and enumeration value of a schema.
void collect_names(const json::Value& v, std::set<std::string>& out) {
  if (v.is_object()) {
    for (const auto& [key, value] : v.as_object()) {
      // Takes the keys under "properties" at each level and then goes on into the values, so names
      // inside array elements are gathered as well.
      if (key == "properties" && value.is_object()) {
        for (const auto& [name, sub] : value.as_object()) out.insert(name);
      }
      if (key == "enum" && value.is_array()) {
        for (const json::Value& e : value.as_array()) out.insert(e.as_string());
      }
      collect_names(value, out);
    }
  } else if (v.is_array()) {
    for (const json::Value& e : v.as_array()) collect_names(e, out);
  }
}

// The order counts: the test below looks for these ids one after another in add_narration's
// description. They also seed the set of known words.
const std::vector<std::string> voice_ids = {"am_fenrir", "am_michael", "am_puck",  "af_heart",   "af_bella",
                                            "af_nicole", "el_eric",    "el_brian", "el_george",  "el_daniel",
                                            "el_sarah",  "el_matilda", "el_alice", "el_jessica", "my_voice"};

TEST(ToolCatalogue, DescriptionsTellTheModelWhatItNeeds) {
  json::Value catalogue = tool_definitions();
  // Each pair names a tool and a piece of text its description must contain byte for byte,
  // including en dashes, arrows and quotation marks. Rewording a description may need the matching
  // entry changed.
  const std::vector<std::pair<std::string_view, std::string_view>> phrases = {
      {"get_project", "items entirely inside a cut have null times"},
      {"get_project", "milliseconds on the timeline"},
      {"get_transcript", "[start_ms, end_ms, text]"},
      {"get_transcript", "0.7 s"},
      {"get_transcript", "Captions panel"},
      {"get_activity", "2.5 s"},
      {"get_activity", "\"the typing part\""},
      {"get_activity", "\"where nothing happens\""},
      {"get_activity", "\"the clicks\""},
      {"get_activity", "get_motion and view_frames"},
      {"get_motion", "A cheap measure"},
      {"get_motion", "view_frames"},
      {"view_frames", "at most 8 per call"},
      {"view_frames", "a few frames are usually enough"},
      {"view_frames", "get_motion"},
      {"get_config", "…"},
      {"get_config", "/config"},
      {"get_config", "patch_project"},
      {"cut", "instead of calling cut repeatedly"},
      {"set_speed", "0.25–16"},
      {"set_speed", "start_ms 0"},
      {"add_zoom", "at least 0.5 s"},
      {"add_zoom", "best for most moments"},
      {"add_zoom", "0–1"},
      {"update_zoom", "null to follow the cursor again"},
      {"update_zoom", "get_project"},
      {"add_auto_zooms", "keep_existing"},
      {"patch_project", "The whole patch is rejected if the result is not a valid project."},
      {"patch_project", "source times"},
      {"patch_project", "project.json"},
      {"get_options", "favorite: true"},
      {"get_options", "favoriteMusic"},
      {"get_options", "LUTs"},
      {"apply_preset", "presets of get_options"},
      {"search_photos", "An empty query lists popular wallpapers."},
      {"search_photos", "use_photo"},
      {"use_photo", "credit line"},
      {"search_music", "favoriteMusic of get_options"},
      {"search_music", "favorite: true"},
      {"search_music", "CC BY"},
      {"search_music", "\"calm piano\""},
      {"search_music", "\"upbeat corporate\""},
      {"search_music", "An empty query lists this month's popular tracks."},
      {"search_music", "instrumental, default true"},
      {"use_music", "like set_music; never a voice-over"},
      {"use_music", "credit line"},
      {"favorite_music", "\"Audio → Favorites\""},
      {"favorite_music", "It does not change the video."},
      {"favorite_music", "favorite false"},
      {"import_file", "camera_look"},
      {"import_file", "MP3, M4A, AAC, WAV, OGG, FLAC or AIFF"},
      {"transcribe", "Captions → Generate transcript"},
      {"undo_answers", "\"undo that\""},
      {"undo_answers", "\"undo all your changes\""},
      {"undo_answers", "\"go back to how it was\""},
      {"undo_answers", "answersToUndo"},
      {"undo_answers", "(default 1)"},
      {"add_layout", "/config/defaultLayout"},
      {"update_mask", "blur 4–100"},
      {"update_mask", "dim 0–1 (highlight)"},
      {"remove", "voice-overs"},
      {"set_audio_detached", "update_audio"},
      {"update_audio", "0–2"},
      {"update_audio", "0.25–16"},
      {"update_audio", "0, 6, 12 or 18 dB"},
      {"add_narration", "made on this computer"},
      {"add_narration", "\"studio quality\""},
      {"add_narration", "\"a female voice\""},
      {"add_narration", "narrationVoice"},
      {"add_narration", "narrationLanguage"},
      {"add_narration", "cloudVoices"},
      {"add_narration", "myVoices"},
      {"add_narration", "voice, name, female, style and language"},
      {"add_narration", "\"es\", \"fr\", \"de\", \"ja\""},
      {"add_narration", "\"Narration → My voice\""},
      {"add_narration", "about 0.7 GB"},
      {"add_narration", "0.7–1.3 (1 = normal; ElevenLabs reads 0.7–1.2)"},
      {"add_narration", "about 330 MB"},
      {"add_narration", "set_music with a volume of 0.2–0.3"},
      {"update_narration", "aiVoice"},
      {"set_music", "0–1"},
      {"set_music", "0.2–0.3"},
      {"set_music", "null for no music"},
  };
  for (const auto& [tool, phrase] : phrases) {
    EXPECT_NE(description(catalogue, tool).find(phrase), std::string::npos) << tool << ": " << phrase;
  }

  // The voice ids in the order of the list.
  const std::string narration = description(catalogue, "add_narration");
  std::size_t at = 0;
  for (const std::string& id : voice_ids) {
    std::size_t found = narration.find(id, at);
    EXPECT_NE(found, std::string::npos) << id << " missing or out of order";
    // The next search starts after this id, which is what checks the order: if af_bella stood
    // before af_heart, it would not be found from there on. After a miss the position stays put,
    // so later ids are still judged on their own.
    if (found != std::string::npos) at = found + id.size();
  }
  const json::Value& voice = property(find_tool(catalogue, "add_narration"), "voice");
  // Since both tools must have the same voice property, the text checks that follow cover
  // update_narration too.
  EXPECT_EQ(voice, property(find_tool(catalogue, "update_narration"), "voice"));
  for (std::string_view text : {"my_voice", "\"Heart\"", "\"Eric\"", "narrationVoice", "myVoices"}) {
    EXPECT_NE(voice.get("description")->as_string().find(text), std::string::npos) << text;
  }

  // A snake-case word in a text names something the model can use.
  std::set<std::string> known(voice_ids.begin(), voice_ids.end());
  known.insert("title_id");
  // All names are gathered before any text is checked, because a description may mention a tool
  // that comes later, as get_activity does with view_frames.
  for (const json::Value& t : catalogue.as_array()) {
    known.insert(t.get("name")->as_string());
    collect_names(*t.get("input_schema"), known);
  }
  for (const json::Value& t : catalogue.as_array()) {
    std::vector<std::string> texts;
    collect_descriptions(t, texts);
    for (const std::string& text : texts) {
      std::size_t i = 0;
      // Cuts the text into runs of letters, digits and underscores. "/config/defaultLayout" gives
      // two words and "[start_ms, end_ms, text]" three, of which only start_ms and end_ms are
      // looked up.
      while (i < text.size()) {
        auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        if (!word_char(text[i])) {
          ++i;
          continue;
        }
        std::size_t j = i;
        while (j < text.size() && word_char(text[j])) ++j;
        std::string word = text.substr(i, j - i);
        // Words without an underscore are ordinary prose or camel-case names like narrationVoice
        // and are not checked.
        if (word.find('_') != std::string::npos) {
          EXPECT_TRUE(known.contains(word)) << t.get("name")->as_string() << " names " << word;
        }
        i = j;
      }
    }
  }
}

}  // namespace
}  // namespace cw::agent
