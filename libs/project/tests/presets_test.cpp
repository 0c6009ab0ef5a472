// Style presets: the package format, the presets folder under a home folder
// pointed at a temporary folder, and saving, listing, renaming, deleting and
// applying presets.
#include "cw/project/presets.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cw/testing/env.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "cw/project/files.hpp"
#include "cw/project/numbers.hpp"
#include "store_test_support.hpp"
#include "test_files.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;
using store_testing::read_bytes;
using store_testing::TempFolder;
using store_testing::write_bytes;

using cw::testing::ScopedEnv;

// A home folder of its own for the test.
struct Home {
  // Stands first because members are initialised in order and destroyed in reverse: HOME takes its
  // path, and the variables are put back before the folder goes.
  TempFolder tmp;
  ScopedEnv home{"HOME", tmp.path().string()};
  // Unset because an absolute value here would win over HOME and lead the test into the real
  // documents folder.
  ScopedEnv documents{"XDG_DOCUMENTS_DIR", std::nullopt};
  // The optional is dereferenced unchecked, which relies on the HOME set above being an absolute
  // path.
  fs::path presets() const { return *presets_dir(); }
};

// Puts the document under a single "json" key. read_preset_package refuses a meta.json without
// this envelope, so each test that wants a readable package goes through here or builds the same
// shape itself.
std::string meta_text_of(const json::Value& document) {
  return json::to_pretty(json::Value(json::Object{{"json", document}}));
}

json::Value default_config_value() {
  return json::Value(Config::serialize(Config{}));
}

// A package whose meta.json holds `document` in the envelope.
fs::path write_package(const fs::path& path, const json::Value& document) {
  // No folder is made beforehand, so write_bytes has to create the package folder along with the
  // file.
  write_bytes(path / "meta.json", meta_text_of(document));
  return path;
}

// A document in the own form, with the keys in the order in which save_preset writes them. Even an
// empty name is written as a key, so a test that needs a nameless document has to erase it.
json::Value own_document(std::string name) {
  return json::Value(json::Object{{"version", json::Value("4.0.0")},
                                  {"app", json::Value(json::Object{{"version", json::Value("4.0.4-4926")}})},
                                  {"projectConfig", default_config_value()},
                                  {"name", json::Value(std::move(name))}});
}

// Keeps the order of the list, so one comparison checks both the sorting and the choice between
// stored name and folder name.
std::vector<std::string> display_names(const std::vector<StylePreset>& presets) {
  std::vector<std::string> out;
  for (const auto& p : presets) out.push_back(preset_display_name(p));
  return out;
}

TEST(Presets, SanitizedNames) {
  struct Case {
    std::string input;
    std::string cleaned;
  };
  const std::string letters150(150, 'x');
  // Four bytes a character: 100 of them meet the limit on characters but make 400 bytes, so here
  // the limit on bytes is what cuts.
  std::string emoji100;
  for (int i = 0; i < 100; ++i) emoji100 += "\xf0\x9f\x98\x80";
  // Forbidden characters are dropped, not replaced, and dots stay: "../../etc" becomes "....etc",
  // a plain name and no longer a path. Outer blanks go before the cut to 100 characters, not after
  // it, so 99 letters plus " more" end in a space. The string with a zero byte needs its length,
  // 8, or it would end at "nul". The byte limit is rounded down to whole characters: a limit of 10
  // would keep 8 bytes, two characters.
  for (const Case& c : std::vector<Case>{
           {"  My: \"Style\"?  ", "My Style"},
           {"a#b", "a#b"},
           {"???", ""},
           {"two/words", "twowords"},
           {"Bränd 日本", "Bränd 日本"},
           {letters150, std::string(100, 'x')},
           {std::string(99, 'y') + " more", std::string(99, 'y') + " "},
           {"\u3000\u00a0Wide\u2003", "Wide"},
           {"a*b:c<d>e?f\\g`h|i'j", "abcdefghij"},
           {std::string("nul\0byte", 8), "nulbyte"},
           {"../../etc", "....etc"},
           {emoji100, emoji100.substr(0, max_name_bytes / 4 * 4)},
       })
    EXPECT_EQ(sanitize_preset_name(c.input), c.cleaned) << c.input;

  // Whatever the name, its package is an entry of the presets folder.
  const fs::path presets = "/p/Clipwright Presets";
  // Comparing the parent shows that exactly one component was added. Names that clean to nothing,
  // such as "  ", still get the extension and so cannot name the presets folder itself.
  for (std::string_view name : {"../../x", "/etc/passwd", "a/b", "..", ".", "\\..\\", "  ", "c:\\x"})
    EXPECT_EQ(preset_path(presets, name).parent_path(), presets) << name;
  EXPECT_EQ(preset_path(presets, "a/b"), presets / "ab.clipwrightpreset");
}

TEST(Presets, PresetsFolder) {
  // Cleared for the whole test, so that the first cases depend on HOME alone whatever the machine
  // has set.
  ScopedEnv documents("XDG_DOCUMENTS_DIR", std::nullopt);
  {
    ScopedEnv home("HOME", std::nullopt);
    // With neither variable there is nothing to build a path from, and the result is empty instead
    // of a guess.
    EXPECT_FALSE(presets_dir());
  }
  {
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(presets_dir(), fs::path("/home/u/Documents/Clipwright Presets"));
    // Both variables are set from here on, and the documents folder wins: the presets folder goes
    // straight under it, without a further "Documents".
    ScopedEnv xdg("XDG_DOCUMENTS_DIR", "/data/Docs");
    EXPECT_EQ(presets_dir(), fs::path("/data/Docs/Clipwright Presets"));
    // A relative value is passed over, not joined to HOME, so the answer is again the one from
    // HOME alone. The nested overrides of one variable are undone in reverse order when the block
    // ends.
    ScopedEnv relative_xdg("XDG_DOCUMENTS_DIR", "Docs");
    EXPECT_EQ(presets_dir(), fs::path("/home/u/Documents/Clipwright Presets"));
  }
  {
    // A relative folder would follow the working folder.
    ScopedEnv home("HOME", "");
    // An empty HOME counts as none: joined with "Documents" it would give a relative path.
    EXPECT_FALSE(presets_dir());
  }
}

// Runs a table of meta.json texts through read_preset_package. A document in the own form is read
// strictly and fails on a bad or absent configuration; a foreign one is converted, and a
// configuration that is absent or cannot be read gives way to the default.
TEST(Presets, ReadingOwnAndForeignDocuments) {
  TempFolder tmp;
  Config big_cursor;
  // Differs from the default of 48, so a reader that fell back to the default would be noticed.
  big_cursor.cursor.size = 96;
  const json::Value big_cursor_value(Config::serialize(big_cursor));

  struct Case {
    const char* what;
    std::string meta;                 // the whole text of meta.json
    std::optional<StylePreset> want;  // none: fails with `Json`
    // The configuration wanted: none for a configuration read through the
    // project reader, checked by its cursor size alone.
    std::optional<Config> config{};
    // Looked at only when `config` is empty and the read is expected to succeed.
    double cursor_size = 0;
  };
  auto own = [&](json::Object document) { return meta_text_of(json::Value(std::move(document))); };
  // Leaves path and config unset; the loop fills them in, since the path is known only once the
  // package is written.
  auto preset = [](std::string version, std::string app, std::optional<std::string> name) {
    StylePreset p;
    p.version = std::move(version);
    p.app.version = std::move(app);
    p.name = std::move(name);
    return p;
  };

  std::vector<Case> cases;
  StylePreset kept = preset("4.0.0", "4.0.4-4926", "Demo");
  // Unknown keys at the root survive in other_keys, while the "build" key inside "app" has no
  // place in the expected preset.
  kept.other_keys.push_back("createdAt", json::Value("2024-01-01T00:00:00Z"));
  cases.push_back({"own form: other keys kept, app's other keys dropped",
                   own({{"version", json::Value("4.0.0")},
                        {"app", fixtures::parse(R"({"version":"4.0.4-4926","build":7})")},
                        {"projectConfig", big_cursor_value},
                        {"name", json::Value("Demo")},
                        {"createdAt", json::Value("2024-01-01T00:00:00Z")}}),
                   kept, big_cursor});
  // The foreign version moves to app.version and the preset itself becomes "4.0.0". Unlike in the
  // own form, "createdAt" is lost: the expected preset has no other keys.
  cases.push_back({"foreign, format-4 configuration read directly",
                   own({{"name", json::Value("Warm")},
                        {"version", json::Value("2.3.1")},
                        {"createdAt", json::Value("x")},
                        {"projectConfig", big_cursor_value}}),
                   preset("4.0.0", "2.3.1", "Warm"), big_cursor});
  // The version is a number here, not a text, so app.version becomes "unknown". The crop in the
  // old configuration is there for the crop check at the end of the loop.
  cases.push_back(
      {"foreign, format-3 configuration migrated",
       own({{"version", json::Value(2)},
            {"projectConfig",
             fixtures::parse(
                 R"({"recordingCrop":{"x":0.1,"y":0,"width":0.5,"height":1},"cursorSize":96})")}}),
       preset("4.0.0", "unknown", std::nullopt), std::nullopt, 96});
  // An empty version is still a text and is kept as "", not turned into "unknown".
  cases.push_back({"foreign without a configuration", own({{"version", json::Value("")}}),
                   preset("4.0.0", "", std::nullopt), std::nullopt, 48});
  // A null name counts as no name. The same configuration makes a document in the own form fail
  // further down.
  cases.push_back({"foreign with a broken format-4 configuration: the default",
                   own({{"version", json::Value("")},
                        {"name", json::Value()},
                        {"projectConfig", fixtures::parse(R"({"audio":5})")}}),
                   preset("4.0.0", "", std::nullopt), Config{}});
  // An array has no keys to look up, so everything takes its fallback; it is not an error.
  cases.push_back({"an array in the envelope", R"({"json":[1,2]})", preset("4.0.0", "unknown", std::nullopt),
                   std::nullopt, 48});
  // A name of the wrong type fails the whole read, where a null one is accepted.
  cases.push_back({"foreign with a number for a name", own({{"name", json::Value(7)}}), std::nullopt});
  cases.push_back({"own form with a broken configuration",
                   own({{"version", json::Value("4.0.0")},
                        {"app", fixtures::parse(R"({"version":"1"})")},
                        {"projectConfig", fixtures::parse(R"({"audio":5})")}}),
                   std::nullopt});
  cases.push_back({"own form without projectConfig",
                   own({{"version", json::Value("4.0.0")}, {"app", fixtures::parse(R"({"version":"1"})")}}),
                   std::nullopt});
  // The document itself is well formed; only the wrapping "json" key is absent.
  cases.push_back({"no envelope", json::to_pretty(own_document("Demo")), std::nullopt});
  cases.push_back({"not JSON", "{", std::nullopt});

  int n = 0;
  for (const Case& c : cases) {
    // A folder for each case, p1, p2 and so on, so that no case reads what an earlier one left.
    fs::path package = tmp / ("p" + std::to_string(++n) + ".clipwrightpreset");
    write_bytes(package / "meta.json", c.meta);
    auto read = read_preset_package(package);
    if (!c.want) {
      ASSERT_FALSE(read) << c.what;
      ASSERT_TRUE(read.error().is<ProjectError::Json>()) << c.what << ": " << to_string(read.error());
      // The error names the meta.json file, not the package folder that was passed in.
      EXPECT_EQ(read.error().get_if<ProjectError::Json>()->path, package / "meta.json") << c.what;
      continue;
    }
    ASSERT_TRUE(read) << c.what << ": " << to_string(read.error());
    StylePreset want = *c.want;
    want.path = package;
    // Without a wanted configuration the one just read is put in, so the comparison below covers
    // the other fields only and the cursor size is checked on its own.
    want.config = c.config.value_or(read->config);
    EXPECT_EQ(*read, want) << c.what;
    if (!c.config) {
      EXPECT_EQ(read->config.cursor.size, c.cursor_size) << c.what;
    }
    // Holds for each successful case, above all the migrated one, whose source had a crop starting
    // at 0.1 with a width of 0.5.
    EXPECT_EQ(read->config.crop, CropConfig{}) << c.what;
  }

  // A package that is not there is an Io error, unlike a meta.json that exists but cannot be
  // understood.
  auto missing = read_preset_package(tmp / "none.clipwrightpreset");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().get_if<ProjectError::Io>()->path, tmp / "none.clipwrightpreset" / "meta.json");
}

TEST(Presets, ReadPresetsNeverCarryACrop) {
  TempFolder tmp;
  json::Value document = own_document("Cropped");
  // A reference into `document`, so the edits below change the text that is written. The default
  // configuration already has a "crop" to overwrite, while "crop01" has to be inserted.
  json::Value& config = *document.get("projectConfig");
  *config.get("crop") = fixtures::parse(R"({"rect01":{"x":0.1,"y":0.1,"width":0.5,"height":0.5},"extra":1})");
  config.get("camera")->as_object().insert("crop01",
                                           fixtures::parse(R"({"x":0,"y":0,"width":0.5,"height":1})"));
  // The foreign extension does not matter here: the document inside is in the own form and is read
  // as such.
  auto read = read_preset_package(write_package(tmp / "c.screenstudiopreset", document));
  ASSERT_TRUE(read) << to_string(read.error());
  EXPECT_EQ(read->config.crop, CropConfig{});
  EXPECT_FALSE(read->config.camera.crop01);
}

TEST(Presets, MetaText) {
  StylePreset preset;
  preset.version = "4.0.0";
  preset.app.version = "4.0.4-4926";
  // A whole number must come out as 1 and not 1.0; the comma in the searched text makes sure that
  // nothing follows the digit.
  preset.config.cursor.size = 1.0;
  preset.config.cursor.rotate_on_x_movement_ratio = 0.5;
  preset.other_keys.push_back("createdAt", json::Value("2024"));
  auto text = preset_meta_text(preset);
  ASSERT_TRUE(text);
  EXPECT_TRUE(
      text->starts_with("{\n  \"json\": {\n    \"version\": \"4.0.0\",\n    \"app\": {\n      \"version\": "
                        "\"4.0.4-4926\"\n    },\n    \"projectConfig\": {"))
      << *text;
  EXPECT_NE(text->find("\"size\": 1,"), std::string::npos);
  EXPECT_NE(text->find("\"rotateOnXMovementRatio\": 0.5,"), std::string::npos);
  EXPECT_EQ(text->find("\"meta\""), std::string::npos);
  EXPECT_EQ(text->find("\"name\""), std::string::npos);  // no name, none written
  // Keys from other_keys come last, and the text ends at the closing brace with no line break
  // after it.
  EXPECT_TRUE(text->ends_with("\"createdAt\": \"2024\"\n  }\n}")) << *text;

  // JSON has no way to write infinity, so making the text has to fail instead of producing a file
  // that cannot be read back.
  preset.config.cursor.size = std::numeric_limits<double>::infinity();
  auto refused = preset_meta_text(preset);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<ProjectError::SuperJson>());
}

// One run through the life of a preset. The steps build on each other: packages written for the
// listing are the ones that later names clash with, so their order matters.
TEST(Presets, SaveListRenameDelete) {
  Home home;
  const fs::path presets = home.presets();
  EXPECT_EQ(presets, home.tmp.path() / "Documents" / "Clipwright Presets");
  EXPECT_TRUE(list_presets(presets).empty());  // listing does not create it
  EXPECT_FALSE(fs::exists(presets));

  // Save: the presets folder, the package, its assets/ and meta.json are made.
  Config config;
  // Both crops are set to less than the full picture, so that the stored document shows whether
  // the save took them out.
  config.crop.rect01 = Rect{0, 0, 0.5, 1};
  config.camera.crop01 = Rect{0, 0, 0.5, 0.5};
  config.cursor.size = 72;
  fs::path project = home.tmp / "Proj.clipwright";
  // The project has no assets folder yet, which is why the first package gets an empty one.
  fs::create_directories(project);
  auto demo = save_preset(presets, config, project, "Demo");
  ASSERT_TRUE(demo) << to_string(demo.error());
  fs::path package = presets / "Demo.clipwrightpreset";
  EXPECT_EQ(demo->path, package);
  EXPECT_TRUE(fs::is_directory(package / "assets"));
  EXPECT_TRUE(fs::is_empty(package / "assets"));
  json::Value stored = fixtures::parse(read_bytes(package / "meta.json"));
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored.as_object().size(), 1u);  // `json` only, no `meta`
  const json::Object& document = stored.get("json")->as_object();
  std::vector<std::string> keys;
  for (const auto& [k, v] : document) keys.push_back(k);
  // Compared as a list, so the order of the keys counts as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "app", "projectConfig", "name"}));
  EXPECT_EQ(json::to_compact(*document.find("app")), R"({"version":"4.0.4-4926"})");
  // The half-width crop is stored as the full rectangle, not left out, whereas the camera's crop
  // key is absent altogether.
  EXPECT_EQ(json::to_compact(*document.find("projectConfig")->get("crop")),
            R"({"rect01":{"x":0,"y":0,"width":1,"height":1}})");
  EXPECT_FALSE(document.find("projectConfig")->get("camera")->get("crop01"));
  EXPECT_EQ(demo->config.cursor.size, 72);
  EXPECT_FALSE(fs::exists(package / "meta.tmp"));

  // Project assets are copied, but not sub-folders or links.
  write_bytes(project / "assets" / "bg.png", "bg");
  write_bytes(project / "assets" / "sub" / "deep.png", "deep");
  // Lies outside the project. Following the link to it would copy an unrelated file into a preset
  // that may be passed on.
  write_bytes(home.tmp / "secret", "secret");
  fs::create_symlink(home.tmp / "secret", project / "assets" / "link.png");
  auto with_assets = save_preset(presets, config, project, "Brand");
  ASSERT_TRUE(with_assets);
  std::vector<std::string> assets;
  for (const auto& e : fs::directory_iterator(with_assets->path / "assets"))
    assets.push_back(e.path().filename());
  // The order of a directory listing is unspecified; this comparison can ignore that because a
  // single entry is expected.
  EXPECT_EQ(assets, std::vector<std::string>{"bg.png"});

  auto empty = save_preset(presets, config, project, " ?? ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().get_if<ProjectError::Io>()->source.message, "empty preset name");

  // Listing: not listed are capitals in the extension, a name that is only the
  // extension, a broken meta.json; a Screen Studio package is.
  write_package(presets / "Loud.CLIPWRIGHTPRESET", own_document("Loud"));
  write_package(presets / ".clipwrightpreset", own_document("Hidden"));
  write_bytes(presets / "Broken.clipwrightpreset" / "meta.json", "{");
  write_package(presets / "Foreign.screenstudiopreset", own_document("foreign"));
  json::Value nameless = own_document("");
  // With no name stored, the display name comes from the folder: "My Look.clipwrightpreset" is
  // shown as "My Look".
  nameless.as_object().erase("name");
  write_package(presets / "My Look.clipwrightpreset", nameless);
  // Only the last extension is taken off, so the dot within the name stays and "a.b" is shown.
  write_package(presets / "a.b.clipwrightpreset", nameless);
  // A stored empty name is still a name: it is shown as "" and sorts first, without falling back
  // to "Blank".
  write_package(presets / "Blank.clipwrightpreset", own_document(""));
  // Sorted with case ignored. By plain byte values "Brand", "Demo" and "My Look" would all come
  // before "a.b" and "foreign".
  EXPECT_EQ(display_names(list_presets(presets)),
            (std::vector<std::string>{"", "a.b", "Brand", "Demo", "foreign", "My Look"}));

  // Taken names: the display name or the folder's stem, ASCII case ignored.
  write_package(presets / "Old.clipwrightpreset", own_document("Brandt"));
  write_package(presets / "Umlaut.clipwrightpreset", own_document("BRÄND"));
  EXPECT_TRUE(preset_name_taken(presets, "brandt"));
  EXPECT_TRUE(preset_name_taken(presets, "OLD"));
  // The question is asked of the cleaned name: " demo? " becomes "demo", which matches "Demo".
  EXPECT_TRUE(preset_name_taken(presets, " demo? "));
  // "BRÄND" is in the folder, but Ä and ä are outside ASCII and are therefore compared as they
  // are.
  EXPECT_FALSE(preset_name_taken(presets, "Bränd"));
  EXPECT_FALSE(preset_name_taken(presets, "Nothing"));
  EXPECT_TRUE(preset_name_taken(presets, "???"));  // empty, and a preset's name is empty

  // Rename to its own name: meta.json is replaced (through a new file), nothing moves.
  struct stat before {};
  // Keeps the inode number. Writing into the existing file would leave it unchanged, while a new
  // file put in its place has another.
  ASSERT_EQ(::stat((package / "meta.json").c_str(), &before), 0);
  StylePreset preset = *read_preset_package(package);
  ASSERT_TRUE(rename_preset(preset, "Demo"));
  struct stat after {};
  ASSERT_EQ(::stat((package / "meta.json").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(preset.path, package);
  EXPECT_FALSE(fs::exists(package / "meta.tmp"));

  // A new name that another package has is refused; nothing changes.
  const std::string meta_before = read_bytes(package / "meta.json");
  auto clash = rename_preset(preset, "Old");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().get_if<ProjectError::Io>()->source.message,
            "a preset with this name already exists");
  // The path in the error is the target that is in the way, not the package being renamed.
  EXPECT_EQ(clash.error().get_if<ProjectError::Io>()->path, presets / "Old.clipwrightpreset");
  EXPECT_EQ(read_bytes(package / "meta.json"), meta_before);
  // The preset in memory keeps its name too, so it still agrees with the disk after the refusal.
  EXPECT_EQ(preset.name, "Demo");
  auto blank = rename_preset(preset, "//");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().get_if<ProjectError::Io>()->source.message, "empty preset name");

  // A real rename moves the folder; a Screen Studio package keeps its extension.
  ASSERT_TRUE(rename_preset(preset, "  New: Look "));
  // rename_preset updates the object it is given. Later calls, such as the delete below, depend on
  // this new path.
  EXPECT_EQ(preset.path, presets / "New Look.clipwrightpreset");
  EXPECT_EQ(preset.name, "New Look");
  EXPECT_FALSE(fs::exists(package));
  // Read from disk again, because moving the folder alone would leave the old name in meta.json.
  EXPECT_EQ(read_preset_package(preset.path)->name, "New Look");
  StylePreset foreign = *read_preset_package(presets / "Foreign.screenstudiopreset");
  ASSERT_TRUE(rename_preset(foreign, "Other"));
  EXPECT_EQ(foreign.path, presets / "Other.screenstudiopreset");

  // Delete.
  ASSERT_TRUE(delete_preset(preset));
  EXPECT_FALSE(fs::exists(presets / "New Look.clipwrightpreset"));
}

TEST(Presets, ListOrderIsStableForEqualKeys) {
  TempFolder tmp;
  // The names "Alpha" and "alpha" are equal once case is ignored, and the folders differ in case
  // only, so the test needs a file system that tells the two apart.
  for (const char* name : {"beta", "Alpha", "alpha"})
    write_package(tmp / (std::string(name) + "-pkg.clipwrightpreset"), own_document(name));
  // The two alphas keep the order in which the folder lists them.
  std::vector<std::string> alphas;
  // The system's listing order is unspecified, so the expected order is taken from the folder
  // itself instead of being written down.
  for (const auto& e : fs::directory_iterator(tmp.path())) {
    std::string n = e.path().filename().string();
    if (n != "beta-pkg.clipwrightpreset") alphas.push_back(n.substr(0, n.find('-')));
  }
  // Guards the two index accesses below.
  ASSERT_EQ(alphas.size(), 2u);
  EXPECT_EQ(display_names(list_presets(tmp.path())),
            (std::vector<std::string>{alphas[0], alphas[1], "beta"}));
}

// Applies presets with, without and with linked assets, then one whose copy cannot succeed, each
// to a project folder of its own.
TEST(Presets, Apply) {
  TempFolder tmp;
  Config look;
  look.cursor.size = 120;
  look.camera.crop01 = Rect{0, 0, 1, 1};  // not carried: presets read without it
  json::Value document = own_document("Look");
  *document.get("projectConfig") = json::Value(Config::serialize(look));
  fs::path with_assets = write_package(tmp / "Look.clipwrightpreset", document);
  write_bytes(with_assets / "assets" / "bg.png", "preset bg");
  write_bytes(with_assets / "assets" / "sub" / "x.png", "nested");
  fs::path bare = write_package(tmp / "Bare.clipwrightpreset", document);

  Project project;
  project.config.crop.rect01 = Rect{0.25, 0, 0.5, 1};
  // An unknown key beside the rectangle, to show that the project's crop is kept as a whole and
  // not just its rectangle.
  project.config.crop.extras.insert("k", json::Value(1));
  project.config.camera.crop01 = Rect{0.1, 0.1, 0.2, 0.2};
  fs::path folder = tmp / "Proj.clipwright";
  write_bytes(folder / "assets" / "bg.png", "own bg");
  write_bytes(folder / "assets" / "keep.png", "keep");

  // Without assets the project folder is left alone.
  Project plain = project;
  fs::path plain_folder = tmp / "Plain.clipwright";
  fs::create_directories(plain_folder);
  ASSERT_TRUE(apply_preset(*read_preset_package(bare), plain, plain_folder));
  // Not even an empty assets folder is made when the preset has none to copy.
  EXPECT_TRUE(fs::is_empty(plain_folder));
  EXPECT_EQ(plain.config.cursor.size, 120);

  ASSERT_TRUE(apply_preset(*read_preset_package(with_assets), project, folder));
  EXPECT_EQ(project.config.cursor.size, 120);
  EXPECT_EQ(project.config.crop.rect01, (Rect{0.25, 0, 0.5, 1}));  // the project's own crop stays
  EXPECT_EQ(project.config.crop.extras.size(), 1u);
  // The camera's crop is not treated like the project's crop: the project's own value of 0.1, 0.1,
  // 0.2, 0.2 is lost with the rest of the old configuration.
  EXPECT_FALSE(project.config.camera.crop01);
  EXPECT_EQ(read_bytes(folder / "assets" / "bg.png"), "preset bg");
  // Files are merged by name: "bg.png" is replaced, and a file that the preset lacks is not
  // deleted.
  EXPECT_EQ(read_bytes(folder / "assets" / "keep.png"), "keep");
  EXPECT_FALSE(fs::exists(folder / "assets" / "sub"));

  // A link in place of the preset's assets folder is not followed.
  fs::path linked = write_package(tmp / "Linked.clipwrightpreset", document);
  write_bytes(tmp / "private" / "id_rsa", "secret");
  fs::create_directory_symlink(tmp / "private", linked / "assets");
  Project other;
  fs::path other_folder = tmp / "Other.clipwright";
  fs::create_directories(other_folder);
  ASSERT_TRUE(apply_preset(*read_preset_package(linked), other, other_folder));
  // Applying still succeeds: the link counts as having no assets, so no file reaches the project.
  EXPECT_TRUE(fs::is_empty(other_folder));

  // A failed apply leaves the configuration as it was.
  Project stuck;
  stuck.config.cursor.size = 33;
  const Config stuck_before = stuck.config;
  fs::path stuck_folder = tmp / "Stuck.clipwright";
  // A plain file with the name of the folder makes creating it fail, which forces an error while
  // the assets are copied.
  write_bytes(stuck_folder / "assets", "a file where the folder should be");
  auto failed = apply_preset(*read_preset_package(with_assets), stuck, stuck_folder);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().get_if<ProjectError::Io>()->path, stuck_folder / "assets");
  // The whole configuration is compared, so a failed copy must not leave even part of the preset's
  // look behind.
  EXPECT_EQ(stuck.config, stuck_before);
}

}  // namespace
}  // namespace cw::project
