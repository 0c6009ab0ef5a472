/*
 * Runs the patch_project tool on a one-clip project and checks both its answer and the project it
 * leaves behind. Tables of operations and expected text go through `patch` or `patch_text` into
 * `run_tool`, and the tables of refused patches also compare the project's bytes before and after.
 * The first test works on a scratch value under /data/t, so the pointer rules are tried apart from
 * the project's own fields. Later tests aim at real fields, at the size and depth bounds and at
 * the summary line, and one holds `set_music` to the same file name rule.
 */
#include "cw/agent/project_patch.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tool_fixture.hpp"

namespace cw::agent {
namespace {

using fixture::bytes_of;
using fixture::error_of;
using fixture::parsed;

// Takes the operations as a built value, not as text, so a test can send lists that are far too
// long or too deep to write out as a literal.
ToolResult patch(ToolContext& c, const json::Value& ops) {
  return run_tool(c, "patch_project", json::Object{{"ops", ops}});
}

// For operations written out in a table. The text is parsed before the tool sees it, so a row must
// be well-formed JSON even when the operations in it are meant to be refused.
ToolResult patch_text(ToolContext& c, std::string_view ops) {
  return patch(c, parsed(ops));
}

// Runs `ops` on `doc` stored at /data/t, every path (and `from`) below it.
std::string at_data_t(std::string_view doc, std::string_view ops) {
  // Gives back the patched value as compact text on success and the tool's error text on failure,
  // so a single `want` column can hold either outcome.
  auto c = fixture::one_clip();
  c.project.data.insert("t", parsed(doc));
  json::Value list = parsed(ops);
  for (auto& op : list.as_array()) {
    // /baz becomes /data/t/baz, which is why the expected errors name the long form. A path that
    // is absent or not a text is left alone, so the tool itself meets the gap, as in the `no path`
    // row.
    for (const char* key : {"path", "from"}) {
      if (json::Value* p = op.get(key); p != nullptr && p->is_string())
        p->as_string() = "/data/t" + p->as_string();
    }
  }
  // Taken after `t` was inserted and before the patch runs; taken any earlier, the inserted value
  // itself would count as a change.
  const std::string before = bytes_of(c.project);
  auto r = patch(c, list);
  if (!r) {
    // A refusal must leave nothing behind, so every failing row of the table checks this as well
    // as its message.
    EXPECT_EQ(bytes_of(c.project), before) << ops;
    return r.error();
  }
  EXPECT_TRUE(r->project_changed);
  EXPECT_EQ(r->content, R"({"ok":true})");
  // Members are compared in their stored order, because the text is matched as a whole: the same
  // members in another order would fail a row.
  return json::to_compact(*c.project.data.find("t"));
}

// Covers the standard add, remove and replace behaviour together with the places where this tool
// differs: move, copy and test are refused by name, and add and remove read array positions more
// loosely than replace or a step inside a path does.
TEST(PatchProject, FollowsTheJsonPatchExamples) {
  struct Case {
    const char* name;
    const char* doc;
    const char* ops;
    const char* want;
  };
  // Member order is part of what is expected. Removing `first` from first, second, third gives
  // third, second: the last member takes the freed place instead of the rest moving up. For arrays
  // the order is kept, so removing index 1 of bar, qux, baz gives bar, baz.
  const std::vector<Case> cases{
      {"add a member", R"({"foo":"bar"})", R"([{"op":"add","path":"/baz","value":"qux"}])",
       R"({"foo":"bar","baz":"qux"})"},
      {"add an element", R"({"foo":["bar","baz"]})", R"([{"op":"add","path":"/foo/1","value":"qux"}])",
       R"({"foo":["bar","qux","baz"]})"},
      {"remove a member", R"({"baz":"qux","foo":"bar"})", R"([{"op":"remove","path":"/baz"}])",
       R"({"foo":"bar"})"},
      {"remove an element", R"({"foo":["bar","qux","baz"]})", R"([{"op":"remove","path":"/foo/1"}])",
       R"({"foo":["bar","baz"]})"},
      {"replace", R"({"baz":"qux","foo":"bar"})", R"([{"op":"replace","path":"/baz","value":"boo"}])",
       R"({"baz":"boo","foo":"bar"})"},
      {"add a nested member", R"({"foo":"bar"})",
       R"([{"op":"add","path":"/child","value":{"grandchild":{}}}])",
       R"({"foo":"bar","child":{"grandchild":{}}})"},
      {"extra members are ignored", R"({"foo":"bar"})",
       R"([{"op":"add","path":"/baz","value":"qux","xyz":123}])", R"({"foo":"bar","baz":"qux"})"},
      {"a missing parent", R"({"foo":"bar"})", R"([{"op":"add","path":"/baz/bat","value":"qux"}])",
       "nothing at /data/t/baz"},
      {"~01 names ~1", R"({"/":9,"~1":10})", R"([{"op":"replace","path":"/~01","value":11}])",
       R"({"/":9,"~1":11})"},
      {"~1 names /", R"({"/":9,"~1":10})", R"([{"op":"replace","path":"/~1","value":8}])",
       R"({"/":8,"~1":10})"},
      {"- appends", R"({"foo":["bar"]})", R"([{"op":"add","path":"/foo/-","value":["abc","def"]}])",
       R"({"foo":["bar",["abc","def"]]})"},
      {"the length appends", R"({"foo":["bar"]})", R"([{"op":"add","path":"/foo/1","value":"x"}])",
       R"({"foo":["bar","x"]})"},
      {"past the length", R"({"foo":["bar"]})", R"([{"op":"add","path":"/foo/2","value":"x"}])",
       "index 2 is past the end of /data/t/foo"},
      {"move", R"({"foo":{"bar":"baz","waldo":"fred"},"qux":{"corge":"grault"}})",
       R"([{"op":"move","from":"/foo/waldo","path":"/qux/thud"}])",
       "unsupported op `move` (use replace, add or remove)"},
      {"copy", R"({"foo":["all","grass","cows","eat"]})",
       R"([{"op":"copy","from":"/foo/1","path":"/foo/3"}])",
       "unsupported op `copy` (use replace, add or remove)"},
      {"test", R"({"baz":"qux"})", R"([{"op":"test","path":"/baz","value":"qux"}])",
       "unsupported op `test` (use replace, add or remove)"},
      // The looser positions of add and remove, and where they name nothing.
      {"+1 adds at 1", R"({"foo":["a","b"]})", R"([{"op":"add","path":"/foo/+1","value":"x"}])",
       R"({"foo":["a","x","b"]})"},
      {"01 removes at 1", R"({"foo":["a","b","c"]})", R"([{"op":"remove","path":"/foo/01"}])",
       R"({"foo":["a","c"]})"},
      {"01 is no replace target", R"({"foo":["a","b"]})", R"([{"op":"replace","path":"/foo/01","value":1}])",
       "nothing at /data/t/foo/01 to replace (use add)"},
      {"01 names nothing inside a path", R"({"foo":[{},{}]})",
       R"([{"op":"add","path":"/foo/01/x","value":1}])", "nothing at /data/t/foo/01"},
      {"- is no position to remove", R"({"foo":["a"]})", R"([{"op":"remove","path":"/foo/-"}])",
       "bad array index in /data/t/foo/-"},
      {"removing past the end", R"({"foo":["a"]})", R"([{"op":"remove","path":"/foo/1"}])",
       "nothing at /data/t/foo/1"},
      {"removing the first of three", R"({"first":1,"second":2,"third":3})",
       R"([{"op":"remove","path":"/first"}])", R"({"third":3,"second":2})"},
      {"below a text", R"({"s":"x"})", R"([{"op":"add","path":"/s/y","value":1}])",
       "/data/t/s is not an object or a list"},
      {"a later op sees an earlier one", R"({})",
       R"([{"op":"add","path":"/a","value":1},{"op":"replace","path":"/a","value":null}])", R"({"a":null})"},
      {"no value", R"({"a":1})", R"([{"op":"replace","path":"/a"}])", "`replace` at /data/t/a needs a value"},
      {"no op", R"({})", R"([{"path":"/a"}])", "each op needs `op`"},
      {"no path", R"({})", R"([{"op":"add"}])", "each op needs `path`"},
  };
  // The row's name is added to a failure, since the expected text alone, often shared in shape by
  // several rows, would not tell which one broke.
  for (const auto& c : cases) EXPECT_EQ(at_data_t(c.doc, c.ops), c.want) << c.name;
}

// Here the operations touch the real project, so a patch can fail in three ways: its pointer finds
// nothing, it aims at a protected field, or the result as a whole no longer makes a project.
TEST(PatchProject, ChecksThePatchedProject) {
  struct Case {
    const char* ops;
    const char* want;
  };
  // The first row shows that a patch is all or nothing: renaming to A would succeed by itself, but
  // the second operation fails, so the old name must remain. In the two rows without a leading
  // slash the parent is looked up first: `config/cursor` fails on its parent `config`, while plain
  // `config` has no parent to look up and gets the pointer message.
  const std::vector<Case> cases{
      {R"([{"op":"replace","path":"/name","value":"A"},{"op":"replace","path":"/nope","value":1}])",
       "nothing at /nope to replace (use add)"},
      {R"([{"op":"replace","path":"/id","value":"x"}])", "/id cannot be changed"},
      {R"([{"op":"remove","path":"/version"}])", "/version cannot be changed"},
      {R"([{"op":"add","path":"/createdAt","value":"x"}])", "/createdAt cannot be changed"},
      {R"([{"op":"remove","path":"/name"}])", "the patched project is not valid: missing field `name`"},
      {R"([{"op":"remove","path":"/scenes/0/slices/0"}])",
       "the project needs a scene with at least one clip"},
      {R"([{"op":"replace","path":"/scenes","value":[]}])",
       "the project needs a scene with at least one clip"},
      {R"([{"op":"add","path":"config","value":1}])", "`config` is not a JSON pointer (it starts with /)"},
      {R"([{"op":"add","path":"config/cursor","value":1}])", "nothing at config"},
      {R"([5])", "each op needs `op`"},
  };
  for (const auto& c : cases) {
    // A fresh project for each row, so that no row depends on what an earlier one did.
    auto ctx = fixture::one_clip();
    const std::string before = bytes_of(ctx.project);
    EXPECT_EQ(error_of(patch_text(ctx, c.ops)), c.want) << c.ops;
    EXPECT_EQ(bytes_of(ctx.project), before) << c.ops;
  }
  auto ctx = fixture::one_clip();
  // An object is refused even though it is empty, whereas an empty list is a valid patch that
  // changes nothing.
  EXPECT_EQ(error_of(run_tool(ctx, "patch_project", json::Object{{"ops", json::Object{}}})),
            "`ops` must be a list");
}

// Values that read back but make no sense, or name files outside the
// package: refused with the first reason, the project left as it was.
TEST(PatchProject, RefusesAProjectTheEditorCouldNotHold) {
  // `want` is a std::string here because the rows join shared pieces at run time; a const char*
  // could not own the joined text.
  struct Case {
    const char* ops;
    std::string want;
  };
  const std::string invalid = "the patched project is not valid: ";
  const std::string no_file = " is not the name of a file in the project";
  // The messages give the place in the project with indexes, as in scenes[0].slices[0], and the
  // offending number. The start of 20000 is refused not for its size but because the fixture's
  // clip ends at 10000; 1e12 is refused for its size, as the longest time is 1000000000 ms. The
  // two `cw` rows show that a value of the wrong shape under those keys is caught too, with the
  // reader's own reason passed on.
  const std::vector<Case> cases{
      {R"([{"op":"replace","path":"/scenes/0/slices/0/sourceEndMs","value":1e12}])",
       invalid + "scenes[0].slices[0].sourceEndMs is 1000000000000 ms, past the longest time the program "
                 "takes (1000000000 ms)"},
      {R"([{"op":"replace","path":"/scenes/0/slices/0/sourceEndMs","value":1e308}])",
       invalid + "scenes[0].slices[0].sourceEndMs is 1e+308 ms, past the longest time the program takes "
                 "(1000000000 ms)"},
      {R"([{"op":"replace","path":"/scenes/0/slices/0/sourceStartMs","value":20000}])",
       invalid + "scenes[0].slices[0] ends before it starts (sourceStartMs 20000, sourceEndMs 10000)"},
      {R"([{"op":"replace","path":"/scenes/0/slices/0/timeScale","value":0}])",
       invalid + "scenes[0].slices[0].timeScale is 0; it must be from 0.01 to 100"},
      {R"([{"op":"replace","path":"/scenes/0/slices/0/timeScale","value":-1}])",
       invalid + "scenes[0].slices[0].timeScale is -1; it must be from 0.01 to 100"},
      {R"([{"op":"add","path":"/scenes/0/zooms/-","value":{"id":"z","zoom":2,"type":"manual",
           "sourceStartMs":3000,"sourceEndMs":1000}}])",
       invalid + "scenes[0].zooms[0] ends before it starts (sourceStartMs 3000, sourceEndMs 1000)"},
      {R"([{"op":"add","path":"/scenes/0/cwTracks","value":"junk"}])",
       invalid + "scenes[0].cwTracks cannot be read: invalid type: string \"junk\", expected a sequence"},
      {R"([{"op":"add","path":"/scenes/0/cwChapters","value":[{"junk":1}]}])",
       invalid + "scenes[0].cwChapters cannot be read: missing field `id`"},
      {R"([{"op":"replace","path":"/config/styles/background/image","value":"../../../../../../etc/passwd"}])",
       invalid + "config.styles.background.image \u201c../../../../../../etc/passwd\u201d" + no_file},
      {R"([{"op":"replace","path":"/config/audio/backgroundAudioFileName",
           "value":"../../../../../../etc/passwd"}])",
       invalid + "config.audio.backgroundAudioFileName \u201c../../../../../../etc/passwd\u201d" + no_file},
      {R"([{"op":"replace","path":"/config/camera/lut","value":"/etc/passwd"}])",
       invalid + "config.camera.lut \u201c/etc/passwd\u201d" + no_file},
  };
  for (const auto& c : cases) {
    auto ctx = fixture::one_clip();
    const std::string before = bytes_of(ctx.project);
    EXPECT_EQ(error_of(patch_text(ctx, c.ops)), c.want) << c.ops;
    EXPECT_EQ(bytes_of(ctx.project), before) << c.ops;
  }
  // The same values in range are taken.
  auto ctx = fixture::one_clip();
  // The counterpart of the refusals: 0.5 lies between 0.01 and 100, and plain names such as
  // wall.png pass. Without it, a check that refused every change to these fields would still pass
  // the table.
  ASSERT_TRUE(patch_text(ctx, R"([{"op":"replace","path":"/scenes/0/slices/0/timeScale","value":0.5},
      {"op":"replace","path":"/config/camera/lut","value":"Warm.cube"},
      {"op":"replace","path":"/config/styles/background/image","value":"wall.png"}])"));
  EXPECT_EQ(ctx.project.scenes[0].slices[0].time_scale, 0.5);
}

// `levels` lists, one inside the other, around a number.
json::Value nested_lists(int levels) {
  // Zero levels gives the bare number and two give [[1]]. Each turn moves the value built so far
  // into a new outer list, so nothing is copied as it grows.
  json::Value v(1);
  for (int i = 0; i < levels; ++i) v = json::Value(json::Array{std::move(v)});
  return v;
}

// A result whose project.json the open would refuse could never be opened
// again to mend it: the patch is refused with the bound named, the project
// left as it was; at the bound it lands.
TEST(PatchProject, RefusesAProjectThatWouldNotOpenAgain) {
  const std::string invalid = "the patched project is not valid: ";
  // Four million numbers from 10000000 to 13999999 have eight digits each. With a comma apiece
  // that is about 36 million bytes, so the 69 MB in the expected message measures a longer form
  // than the compact text.
  auto big = [] {
    json::Array numbers;
    numbers.reserve(4'000'000);
    for (std::uint64_t i = 0; i < 4'000'000; ++i) numbers.emplace_back(10'000'000 + i);
    return json::Value(
        json::Array{json::Object{{"op", "add"}, {"path", "/config/big"}, {"value", std::move(numbers)}}});
  };
  // Deeper than one message carries, by a second op at the first one's end:
  // the envelope, the root and `data` hold 100 lists, and 30 more inside.
  std::string innermost = "/data/deep";
  // /data/deep names the outermost of the 100 lists, so 99 steps of /0 reach the innermost one,
  // whose element 0 is the number.
  for (int i = 0; i < 99; ++i) innermost += "/0";
  // The second operation appends to the innermost list, so the new lists continue the nesting
  // instead of starting beside it. The depth is 3 + 100 + `more`: 133 for 30, 128 for 25 and 127
  // for 24.
  auto deep = [&](int more) {
    return json::Value(json::Array{json::Object{{"op", "add"}, {"path", "/data/deep"}, {"value", nested_lists(100)}},
                                   json::Object{{"op", "add"}, {"path", innermost + "/-"}, {"value", nested_lists(more)}}});
  };
  // Holds a function instead of a value, so each large document is built only when its row runs
  // and is gone before the next one.
  struct Case {
    std::function<json::Value()> ops;
    std::string want;
  };
  // The row with 25 is one level over the bound and the call with 24 further down is exactly on
  // it; together they would catch a limit that is off by one in either direction.
  const Case cases[] = {
      {big, invalid + "the project is 69 MB; projects up to 64 MB open"},
      {[&] { return deep(30); }, invalid + "the project nests 133 levels deep; projects up to 127 levels open"},
      {[&] { return deep(25); }, invalid + "the project nests 128 levels deep; projects up to 127 levels open"},
  };
  for (const auto& c : cases) {
    auto ctx = fixture::one_clip();
    const std::string before = bytes_of(ctx.project);
    EXPECT_EQ(error_of(patch(ctx, c.ops())), c.want);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on a failure, and a
    // changed project could be tens of megabytes long.
    EXPECT_TRUE(bytes_of(ctx.project) == before) << "the project changed";
  }
  auto ctx = fixture::one_clip();
  ASSERT_TRUE(patch(ctx, deep(24)));
  // `find` has already stepped to `deep`, so the ten characters of /data/deep are cut from the
  // pointer. The added value is at /1, after the number at /0.
  EXPECT_EQ(*find_pointer(*ctx.project.data.find("deep"), innermost.substr(10) + "/1"), nested_lists(24));
}

// Every other tool is held to the same rules.
TEST(PatchProject, OtherToolsKeepNamesInsideThePackage) {
  // The refusal has the same reason as in the patch table but begins with `not done:`, since no
  // patch was involved. The second call shows that a name with a folder in it, Chill/Morning.mp3,
  // is still accepted, so the rule is not simply a ban on slashes.
  auto ctx = fixture::one_clip();
  const std::string before = bytes_of(ctx.project);
  EXPECT_EQ(
      error_of(run_tool(ctx, "set_music", parsed(R"({"track":"../../../../../../etc/passwd"})"))),
      "not done: config.audio.backgroundAudioFileName \u201c../../../../../../etc/passwd\u201d is not the "
      "name of a file in the project");
  EXPECT_EQ(bytes_of(ctx.project), before);
  EXPECT_TRUE(run_tool(ctx, "set_music", parsed(R"({"track":"Chill/Morning.mp3"})")));
}

TEST(PatchProject, SummarisesTheChangedSettings) {
  struct Case {
    const char* ops;
    const char* summary;
  };
  // One operation is named by its path, without the leading /config/ where there is one; otherwise
  // the operations are counted. The count is of operations, not of distinct settings: setting the
  // cursor size twice gives `Changed 2 settings`.
  const std::vector<Case> cases{
      {R"([{"op":"replace","path":"/config/cursor/size","value":64}])", "Changed cursor/size"},
      {R"([{"op":"replace","path":"/config/cursor/size","value":64},{"op":"replace","path":"/config/cursor/size","value":70}])",
       "Changed 2 settings"},
      {R"([{"op":"replace","path":"/name","value":"B"}])", "Changed name"},
      {R"([])", "Changed 0 settings"},
      {R"([{"op":"remove","path":"/lastSavedAt"},{"op":"remove","path":"/data"}])", "Changed 2 settings"},
  };
  for (const auto& c : cases) {
    auto ctx = fixture::one_clip();
    auto r = patch_text(ctx, c.ops);
    ASSERT_TRUE(r) << c.ops << ": " << r.error();
    EXPECT_EQ(r->summary, c.summary);
    // Holds for the empty list too: a patch that succeeds reports a change even when it had no
    // operations.
    EXPECT_TRUE(r->project_changed);
  }
  auto ctx = fixture::one_clip();
  ASSERT_TRUE(patch_text(ctx, R"([{"op":"replace","path":"/config/cursor/size","value":64}])"));
  // Reads the typed field, which shows that the patched JSON was turned back into the project and
  // not just kept as text.
  EXPECT_EQ(ctx.project.config.cursor.size, 64);
  // The empty key at the top level is kept among the project's extras.
  ASSERT_TRUE(patch_text(ctx, R"([{"op":"add","path":"/","value":1}])"));
  EXPECT_NE(ctx.project.extras.find(""), nullptr);
}

}  // namespace
}  // namespace cw::agent
