/*
 * Checks the round trip between projects and templates on a real file system: a package is saved
 * as a template, listed, and turned back into a project. The `Templates` fixture builds the source
 * package, `save_as_template` copies it into a templates folder, and
 * `create_project_from_template` copies that into a projects folder. The tests then read the
 * folders and the exact error texts, and look for leftovers after a failure. Two plain tests at
 * the end need no package: one for the default templates folder, one for the built-in catalogue
 * and its lookup.
 */
#include "cw/session/templates.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/project/files.hpp"
#include "cw/project/packages.hpp"
#include "cw/project/store.hpp"
#include "cw/session/builtin_templates.hpp"
#include "cw/session/preview.hpp"
#include "cw/session/project_from_recording.hpp"
#include "cw/testing/files.hpp"
#include "recording_fixture.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;
using namespace cw::session::testing;

// `templates` is only a path here, so a test that saves first relies on `save_as_template` to make
// the folder. The package from `make_project` carries things a template must not take along, which
// gives the copy tests something to find missing.
class Templates : public PackageTest {
 protected:
  fs::path templates = temp / "Templates";

  // A saved package with a data file, a backup and a link to a file outside.
  project::ProjectPackage make_project(const std::string& name) {
    write_recording(temp / "recordings" / name, {});
    RecordingProjectOptions o;
    o.name = name;
    o.projects_dir = projects;
    auto made = create_project_from_recording(temp / "recordings" / name, o);
    // EXPECT, since the ASSERT macros return without a value and cannot stand in a function that
    // returns a package.
    EXPECT_TRUE(made) << made.error().to_string();
    // This entry is read back from a project made from the template, to show that package data
    // survives both copies.
    made->project.data.insert("notes", json::Value(json::Object{{"a", json::Value(1)}}));
    EXPECT_TRUE(project::save_project(*made));  // the first project.json becomes the backup
    // A second file with the backup's name, below the top folder, so the tests can tell leaving it
    // out at the root from leaving it out at every level they look at.
    write_text(made->folder / "assets" / project::backup_file_name, "old");
    write_text(temp / "outside.txt", "outside");
    fs::create_symlink(temp / "outside.txt", made->folder / "assets" / "link.txt");
    return *made;
  }
};

TEST(TemplateFileName, KeepsLettersDigitsAndFourSignsCollapsesBlanks) {
  struct Case {
    std::string in, out;
  };
  // In the first case the slash and the exclamation mark go, the two blanks left around the slash
  // become one, and the ends are trimmed. Input with nothing left falls back to "Template video".
  // The 80 letters are cut to 60.
  std::vector<Case> cases{
      {"  Launch / Beta!  ", "Launch Beta"},
      {"!!! ???", "Template video"},
      {"", "Template video"},
      {"a\tb\n\nc", "a b c"},
      {"\xc3\x89t\xc3\xa9_1-x.y", "\xc3\x89t\xc3\xa9_1-x.y"},
      {std::string(80, 'L'), std::string(60, 'L')},
  };
  // 60 four-byte letters pass 255 bytes with the extension: cut on a whole character.
  std::string wide;
  for (int i = 0; i < 70; ++i) wide += "\xf0\x90\x90\x80";  // U+10400, a letter
  // Integer division rounds the byte limit down to whole four-byte letters: a limit of 238, say,
  // would give 59 letters, or 236 bytes.
  cases.push_back({wide, wide.substr(0, project::max_name_bytes / 4 * 4)});
  for (const auto& c : cases) EXPECT_EQ(template_file_name(c.in), c.out) << c.in;
}

TEST_F(Templates, SavingTwiceGivesTheNextNameAndCopiesNoBackupNorLink) {
  auto package = make_project("Demo");
  // Without a backup in the source, the checks below that none was copied would prove nothing.
  ASSERT_TRUE(fs::exists(package.folder / project::backup_file_name));

  auto first = save_as_template(package.folder, " Launch / Beta! ", templates);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(*first, templates / "Launch Beta.clipwrighttemplate");
  // The cleaned form of the first name, so both calls want the same folder and the second has to
  // take a number.
  auto second = save_as_template(package.folder, "Launch Beta", templates);
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(*second, templates / "Launch Beta 2.clipwrighttemplate");

  EXPECT_TRUE(fs::exists(*first / "project.json"));
  EXPECT_TRUE(fs::exists(*first / "recording" / "metadata.json"));
  EXPECT_FALSE(fs::exists(*first / project::backup_file_name));
  EXPECT_FALSE(fs::exists(*first / "assets" / project::backup_file_name));
  // `symlink_status` looks at the link itself. `fs::exists` on the path would follow it, and would
  // miss a copied link whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(*first / "assets" / "link.txt")));
  // Nothing hidden is left in the templates folder.
  std::vector<std::string> names;
  // The iterator also returns names that begin with a dot, so a leftover hidden folder would show
  // up in the comparison.
  for (const auto& entry : fs::directory_iterator(templates))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified. Sorted, "Launch Beta 2" comes first because a blank is lower
  // than the dot of the extension.
  std::ranges::sort(names);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Launch Beta 2.clipwrighttemplate", "Launch Beta.clipwrighttemplate"}));

  // This folder exists, since `make_project` put the recording in it, but it has no project.json
  // of its own.
  auto not_project = save_as_template(temp / "recordings", "x", templates);
  ASSERT_FALSE(not_project);
  EXPECT_EQ(not_project.error().to_string(), (temp / "recordings").string() + " is not a Clipwright project");
}

// The editor's save starts a picture writer that may still be writing the
// picture's temporary file when the copy lists the package.
TEST_F(Templates, TheCopyWaitsForAPictureBeingWritten) {
  auto package = make_project("Demo");
  const fs::path quicklook = package.folder / "QuickLook";
  fs::create_directories(quicklook);
  // Optional, so that the hold can be let go in the middle of the test with `reset()`.
  std::optional<PreviewPictureHold> writing(hold_preview_picture(package.folder));
  // The unnamed stream closes at the end of this statement, so the file is on disk before the copy
  // starts.
  std::ofstream(quicklook / "Preview.tmp.png") << "half a picture";
  // `std::launch::async` gives the copy its own thread. A deferred task would not run until
  // `get()`, and `wait_for` would report deferred instead of timeout.
  auto saved =
      std::async(std::launch::async, [&] { return save_as_template(package.folder, "Held", templates); });
  // EXPECT rather than ASSERT: returning here would destroy `saved` first, whose destructor waits
  // for the copy, while `writing` still holds it back.
  EXPECT_EQ(saved.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Renamed before the hold ends, so the copy can only list the finished picture. `get()` has to
  // come after `reset()`, or both sides would wait for each other.
  fs::rename(quicklook / "Preview.tmp.png", quicklook / "Preview.png");
  writing.reset();
  auto done = saved.get();
  ASSERT_TRUE(done) << done.error().to_string();
  EXPECT_TRUE(fs::exists(*done / "QuickLook" / "Preview.png"));
  EXPECT_FALSE(fs::exists(*done / "QuickLook" / "Preview.tmp.png"));
}

TEST_F(Templates, ListingSortsByLowerCaseNameAndLeavesOutWhatIsNoTemplate) {
  // Three proper templates, then an extension in the wrong case and a name that is nothing but the
  // extension. "A" and "a" are two folders only on a case-sensitive file system.
  for (const char* name : {"b.clipwrighttemplate", "A.clipwrighttemplate", "a.clipwrighttemplate",
                           "Caps.CLIPWRIGHTTEMPLATE", ".clipwrighttemplate"})
    write_text(templates / name / "project.json", "{}");
  // Three more that must be left out: a folder without project.json, a plain file with the right
  // extension, and a folder whose project.json is itself a folder.
  fs::create_directories(templates / "Empty.clipwrighttemplate");
  write_text(templates / "file.clipwrighttemplate", "{}");
  fs::create_directories(templates / "Folder.clipwrighttemplate" / "project.json");

  auto entries = list_templates(templates);
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2], "b");
  // "A" and "a" tie; they keep the listing's order.
  EXPECT_EQ((std::set<std::string>{names[0], names[1]}), (std::set<std::string>{"A", "a"}));
  // The path is given although this template has no picture; a caller has to check that the file
  // exists.
  EXPECT_EQ(template_preview_path(entries[2]),
            templates / "b.clipwrighttemplate" / "QuickLook" / "Preview.png");
  EXPECT_TRUE(list_templates(temp / "missing").empty());
}

TEST_F(Templates, ProjectFromTemplateGetsANewIdAndTheName) {
  auto package = make_project("Demo");
  auto saved = save_as_template(package.folder, "Sale", templates);
  ASSERT_TRUE(saved) << saved.error().to_string();

  auto first = create_project_from_template(*saved, projects);
  ASSERT_TRUE(first) << first.error().to_string();
  // "Sale" is the name given when saving, not the "Demo" of the source project.
  EXPECT_EQ(*first, projects / "Sale.clipwright");
  auto second = create_project_from_template(*saved, projects);
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(*second, projects / "Sale 2.clipwright");

  // A template has the layout of a project package, so the same loader reads it for comparison.
  auto original = project::load_project_folder(*saved);
  auto one = project::load_project_folder(*first);
  auto two = project::load_project_folder(*second);
  ASSERT_TRUE(original && one && two);
  EXPECT_EQ(one->project.name, "Sale");
  EXPECT_EQ(two->project.name, "Sale 2");
  EXPECT_NE(one->project.id, original->project.id);
  EXPECT_NE(one->project.id, two->project.id);
  EXPECT_EQ(one->project.scenes, original->project.scenes);
  EXPECT_EQ(one->project.created_at, original->project.created_at);
  EXPECT_EQ(one->meta, original->meta);
  EXPECT_EQ(one->markers, original->markers);
  // The data file reads back as it was, not wrapped in a second envelope.
  const json::Value* notes = one->project.data.find("notes");
  ASSERT_TRUE(notes);
  EXPECT_EQ(*notes, json::Value(json::Object{{"a", json::Value(1)}}));
  // `save_project` turns the project.json it replaces into a backup, as `make_project` shows, so
  // the new id and name must reach the copy without leaving one behind.
  EXPECT_FALSE(fs::exists(*first / project::backup_file_name));
  EXPECT_FALSE(fs::exists(*first / "assets" / project::backup_file_name));
}

TEST_F(Templates, BrokenTemplateLeavesNoPackageAndSaysWhy) {
  // The file is present but cut short, so the folder passes as a template and the failure comes
  // from parsing.
  write_text(templates / "Broken.clipwrighttemplate" / "project.json", "{\"json\": ");
  write_text(templates / "Broken.clipwrighttemplate" / "recording" / "metadata.json", "{}");
  auto made = create_project_from_template(templates / "Broken.clipwrighttemplate", projects);
  ASSERT_FALSE(made);
  // The message names the template's own project.json, not one in a half-made copy. Only the start
  // is compared; the parser's detail follows it.
  const std::string prefix = "could not make a project from the template: JSON error in " +
                             (templates / "Broken.clipwrighttemplate" / "project.json").string() + ": ";
  EXPECT_TRUE(made.error().to_string().starts_with(prefix)) << made.error().to_string();
  EXPECT_TRUE(fs::is_empty(projects));

  // A path that is no template gets its own message, without the "could not make a project"
  // prefix.
  auto none = create_project_from_template(temp / "nothing", projects);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), (temp / "nothing").string() + " is not a Clipwright template");
}

// A template whose assets nest thousands of folders deep is refused before
// anything is copied; one nested to the bound with long names (paths past
// what the system takes) is copied whole. The projects folder keeps only what
// succeeded.
TEST_F(Templates, DeepTemplatesAreRefusedOrCopiedWithoutPathLimits) {
  auto package = make_project("Deep");
  auto saved = save_as_template(package.folder, "Deep", templates);
  ASSERT_TRUE(saved) << saved.error().to_string();
  const fs::path made_in = temp / "Made";
  fs::create_directories(made_in);
  // Each folder is opened from its parent, so no call here needs the full path, which soon grows
  // too long for the system. The loop stops at the first failure, and the ASSERT after it reports
  // that.
  auto nest = [](const fs::path& top, std::size_t levels, const std::string& name) {
    auto folder = Folder::open(top);
    for (std::size_t i = 0; folder && i < levels; ++i) folder = folder->subfolder(name, true);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(folder->write_file_atomic("leaf.txt", "leaf"));
  };
  fs::create_directories(*saved / "assets" / "long");
  // "assets" and "long" use up the other two levels. With the bound of 64 named in the error
  // below, 62 names of 200 letters and their separators make 12,462 bytes, well past Linux's 4096
  // for a path.
  nest(*saved / "assets" / "long", project::max_package_depth - 2, std::string(200, 'l'));
  auto made = create_project_from_template(*saved, made_in);
  // Cut to 300 characters because the error may quote one of these very long paths.
  ASSERT_TRUE(made) << made.error().to_string().substr(0, 300);
  EXPECT_EQ(*made, made_in / "Deep.clipwright");
  EXPECT_EQ(std::distance(fs::directory_iterator(made_in), fs::directory_iterator()), 1);
  // Cleared so that the `is_empty` check after the refusal speaks for the refused call alone.
  ASSERT_TRUE(remove_tree(*made));

  fs::create_directories(*saved / "assets" / "deep");
  nest(*saved / "assets" / "deep", 2000, "d");
  auto refused = create_project_from_template(*saved, made_in);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "could not make a project from the template: I/O error at " +
                                             saved->string() + ": its folders nest more than 64 levels deep");
  EXPECT_TRUE(fs::is_empty(made_in));
  ASSERT_TRUE(remove_tree(*saved));
}

// A copy that fails half-way (the disk fills) leaves no hidden folder in the
// folder it was copying into.
TEST_F(Templates, ACopyThatFailsHalfWayLeavesNothingBehind) {
  fs::path small = temp / "small";
  cw::testing::SmallTmpfs disk(small, "256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: needs root";

  auto package = make_project("Big");
  // 1 MiB against a 256 KiB disk. The package itself lies outside that disk, so writing it
  // succeeds and only the copy runs out of space.
  std::ofstream(package.folder / "assets" / "big.bin", std::ios::binary) << std::string(1 << 20, 'b');
  auto saved = save_as_template(package.folder, "Big", small / "Templates");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().to_string().starts_with("could not save the template: "))
      << saved.error().to_string();
  // `fs::is_empty` throws on a missing path, so the templates folder itself must have been made
  // and kept.
  EXPECT_TRUE(fs::is_empty(small / "Templates"));

  // The same package saved where there is room gives a whole template, so the next failure can
  // only come from copying into the small disk.
  auto in_place = save_as_template(package.folder, "Big", templates);
  ASSERT_TRUE(in_place) << in_place.error().to_string();
  auto made = create_project_from_template(*in_place, small / "Projects");
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().to_string().starts_with("could not make a project from the template: "))
      << made.error().to_string();
  EXPECT_TRUE(fs::is_empty(small / "Projects"));
}

TEST(TemplatesDir, BesideThePresetsAndNoneWithoutHome) {
  // Unset, so that the result depends on HOME alone.
  ScopedEnv documents("XDG_DOCUMENTS_DIR", std::nullopt);
  {
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(templates_dir(), fs::path("/home/someone/Documents/Clipwright Templates"));
  }
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(templates_dir(), std::nullopt);
}

TEST(BuiltinTemplates, CatalogueAndLookup) {
  struct Row {
    std::string_view key, title, background, glow_1, accent;
    TitleAnimation animation;
  };
  const std::vector<Row> rows{
      {"feature-short", "Feature short", "#14131f", "#ff7a45", "#ff8a4c", TitleAnimation::zoom},
      {"how-to-steps", "How-to in steps", "#0d1524", "#2f6df0", "#5cc8ff", TitleAnimation::rise},
      {"announcement", "Announcement", "#150f12", "#ff5a36", "#ffb14a", TitleAnimation::fade},
      {"top-three", "Top three", "#101418", "#f59e0b", "#fbbf24", TitleAnimation::zoom},
      {"quick-tip", "Quick tip", "#0c1a17", "#10b981", "#34d399", TitleAnimation::rise},
      {"did-you-know", "Did you know", "#170f24", "#8b5cf6", "#c4b5fd", TitleAnimation::zoom},
      {"before-after", "Before and after", "#121316", "#ef4444", "#4ade80", TitleAnimation::fade},
      {"testimonial", "Testimonial", "#17120e", "#f97316", "#fdba74", TitleAnimation::fade},
      {"sale", "Sale", "#1a0b10", "#f43f5e", "#ff6b81", TitleAnimation::zoom},
  };
  // ASSERT, because the loop indexes the catalogue by row and would run past its end if it were
  // shorter.
  ASSERT_EQ(builtin_templates().size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BuiltinTemplate* found = builtin_template(rows[i].key);
    ASSERT_TRUE(found) << rows[i].key;
    // Compares addresses: the lookup returns the catalogue's own entry, and the catalogue keeps
    // the order of these rows.
    EXPECT_EQ(found, &builtin_templates()[i]);
    EXPECT_EQ(found->title, rows[i].title);
    EXPECT_EQ(found->background_colour, rows[i].background);
    EXPECT_EQ(found->glow_1.colour, rows[i].glow_1);
    EXPECT_EQ(found->accent_colour, rows[i].accent);
    EXPECT_EQ(found->title_animation, rows[i].animation);
    EXPECT_EQ(found->number_1, 0.22);
    EXPECT_EQ(found->number_2, 0.046);
    EXPECT_FALSE(found->description.empty());
  }
  const BuiltinTemplate* feature = builtin_template("feature-short");
  EXPECT_EQ(feature->glow_2.colour, "#d0367f");
  EXPECT_EQ((std::vector<double>{feature->glow_2.a, feature->glow_2.b, feature->glow_2.c}),
            (std::vector<double>{0.88, 0.74, 0.46}));
  EXPECT_EQ(feature->card_colour, "#1d1c2b");

  // Blanks around the key and letter case are ignored, and both spellings lead to the same entry.
  EXPECT_EQ(builtin_template("  Sale \t"), builtin_template("sale"));
  EXPECT_EQ(builtin_template("SALE"), builtin_template("sale"));
  // Keys must match whole: "sales" does not find "sale", and "quick tip" is a title in lower case,
  // not the key "quick-tip". Blanks alone find nothing, like an empty key.
  for (std::string_view missing : {"", "sales", "quick tip", "  "})
    EXPECT_EQ(builtin_template(missing), nullptr);

  // `beat_labels` holds one of several types; `get_if` gives null when it is another one, hence
  // the ASSERT before use.
  const auto* steps = std::get_if<NumberedBeatLabels>(&builtin_template("how-to-steps")->beat_labels);
  ASSERT_TRUE(steps);
  EXPECT_EQ(steps->word, "STEP");
  const auto* top = std::get_if<FixedBeatLabels>(&builtin_template("top-three")->beat_labels);
  ASSERT_TRUE(top);
  EXPECT_EQ((std::vector<std::string_view>(top->labels.begin(), top->labels.end())),
            (std::vector<std::string_view>{"NUMBER 3", "NUMBER 2", "NUMBER 1"}));
  EXPECT_TRUE(std::holds_alternative<NoBeatLabels>(builtin_template("sale")->beat_labels));
  EXPECT_EQ(title_animation_name(TitleAnimation::rise), "rise");
}

}  // namespace
}  // namespace cw::session
