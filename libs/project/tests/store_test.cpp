#include "cw/project/store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "cw/project/numbers.hpp"
#include "cw/project/recording_folder.hpp"
#include "store_test_support.hpp"
#include "test_files.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;
using store_testing::copy_package;
using store_testing::read_bytes;
using store_testing::ReadOnlyFolder;
using store_testing::TempFolder;
using store_testing::write_bytes;

ProjectPackage load_ok(const fs::path& folder) {
  auto package = load_project_folder(folder);
  EXPECT_TRUE(package) << to_string(package.error());
  return package ? std::move(*package) : ProjectPackage{};
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = read_bytes(entry.path());
  return files;
}

bool has_temporary_file(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".tmp") return true;
  return false;
}

// The saved text with its lastSavedAt replaced by "<saved>", and that time.
std::pair<std::string, std::string> without_save_time(const std::string& text) {
  static const std::regex saved(R"re("lastSavedAt": "([^"]*)")re");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(text, m, saved));
  std::string time = m[1];
  return {
      std::regex_replace(text, saved, R"("lastSavedAt": "<saved>")", std::regex_constants::format_first_only),
      time};
}

TEST(LoadProjectFolder, ReadsAHandMadePackage) {
  auto package = load_ok(fs::path(CW_TEST_DATA) / "packages" / "format4.clipwright");
  EXPECT_FALSE(package.upgraded);
  EXPECT_EQ(package.project.name, "Demo");
  EXPECT_EQ(package.meta.version, "4.0.4-4926");
  EXPECT_EQ(package.meta.created_at, *parse_rfc3339("2024-05-01T10:00:00Z"));
  EXPECT_EQ(package.meta.extras, (json::Object{{"appBuild", json::Value(77.0)}}));
  ASSERT_EQ(package.markers.size(), 2u);
  EXPECT_EQ(package.markers[1], json::Value(5));

  // The files of data/ win, new ones come after the document's own entries;
  // a file that is no envelope and a sub-folder are no entries.
  json::Object data{{"notes", json::Value("from the file")},
                    {"last-playback-position-source-time-ms", json::Value(1234.5)},
                    {"a/b", json::Value(-0.0)},
                    {"zoomLevels", json::Value(json::Array{json::Value(1.0), json::Value(2.5)})}};
  EXPECT_EQ(package.project.data, data);

  ASSERT_TRUE(package.recording_metadata);
  const auto& recorders = package.recording_metadata->recorders;
  ASSERT_EQ(recorders.size(), 2u);
  auto recording = recording_dir(package);
  EXPECT_EQ(recording, package.folder / "recording");
  EXPECT_EQ(find_recording_media(recorders[0].sessions[0], recording).value(),
            recording / "channel-1-display-0.mp4");
  EXPECT_EQ(recording_crop_rect(recorders[0]), (Rect{0, 0, 1280, 720}));
  // The recorder died while writing its mouse moves: the complete one is kept.
  auto events = read_input_events(recording, recorders[1].sessions[0]);
  ASSERT_TRUE(events) << to_string(events.error());
  EXPECT_EQ(events->mouse_moves.size(), 1u);
  EXPECT_EQ(events->mouse_clicks.size(), 1u);
  EXPECT_TRUE(events->keystrokes.empty());
  // The appended piece is still used by the one long slice.
  EXPECT_EQ(unused_appended_start(package), std::nullopt);
}

TEST(SaveProject, WritesTheGoldenFilesAndKeepsOneBackup) {
  TempFolder dir;
  auto folder = copy_package("format4.clipwright", dir.path());
  const std::string original = read_bytes(folder / "project.json");
  auto package = load_ok(folder);
  const auto last_saved_in_memory = package.project.last_saved_at;

  ASSERT_TRUE(save_project(package));
  EXPECT_EQ(package.project.last_saved_at, last_saved_in_memory);
  const std::string first = read_bytes(folder / "project.json");
  auto [first_text, first_time] = without_save_time(first);
  EXPECT_EQ(first_text, fixtures::read_data("store/format4_project_golden.json"));
  auto saved_at = parse_rfc3339(first_time);
  ASSERT_TRUE(saved_at) << first_time;
  EXPECT_NE(*saved_at, *package.project.last_saved_at);
  EXPECT_EQ(saved_at->nanos % 100, 0u);
  EXPECT_EQ(read_bytes(folder / "project.json.bak"), original);
  EXPECT_EQ(read_bytes(folder / "meta.json"), fixtures::read_data("store/format4_meta_golden.json"));
  EXPECT_EQ(read_bytes(folder / "recording-markers.json"),
            fixtures::read_data("store/format4_markers_golden.json"));
  EXPECT_EQ(read_bytes(folder / "data" / "notes"), "{\n  \"json\": \"from the file\"\n}");
  EXPECT_EQ(read_bytes(folder / "data" / "zoomLevels"), "{\n  \"json\": [\n    1,\n    2.5\n  ]\n}");
  EXPECT_EQ(read_bytes(folder / "data" / "last-playback-position-source-time-ms"),
            "{\n  \"json\": 1234.5\n}");
  EXPECT_FALSE(fs::exists(folder / "data" / "a"));
  EXPECT_EQ(read_bytes(folder / "data" / "broken"), "not an envelope");

  ASSERT_TRUE(save_project(package));
  const std::string second = read_bytes(folder / "project.json");
  EXPECT_EQ(read_bytes(folder / "project.json.bak"), first);
  auto [second_text, second_time] = without_save_time(second);
  EXPECT_EQ(second_text, first_text);
  EXPECT_NE(second_time, first_time);
  EXPECT_FALSE(has_temporary_file(folder));

  // What was saved reads back, whole floats now as integers.
  auto again = load_ok(folder);
  EXPECT_EQ(again.project.created_at, package.project.created_at);
  EXPECT_EQ(again.project.updated_at, package.project.updated_at);
  json::Value data(package.project.data);
  integerize_whole_floats(data);
  EXPECT_EQ(json::Value(again.project.data), data);
  EXPECT_EQ(again.project.scenes, package.project.scenes);
  EXPECT_EQ(again.project.extras, package.project.extras);
  EXPECT_EQ(again.meta.created_at, package.meta.created_at);
  EXPECT_EQ(again.meta.extras, (json::Object{{"appBuild", json::Value(77)}}));
}

TEST(SaveProject, UpgradesAFormat3PackageWithDefaults) {
  TempFolder dir;
  auto folder = copy_package("format3.clipwright", dir.path());
  const auto before = UtcTime::now();
  auto package = load_ok(folder);
  const auto after = UtcTime::now();
  EXPECT_TRUE(package.upgraded);
  EXPECT_EQ(package.meta.version, "4.0.4-4926");
  EXPECT_EQ(package.meta.required_version, "4.0.0");
  EXPECT_TRUE(package.meta.created_at >= before && package.meta.created_at <= after);
  EXPECT_TRUE(package.markers.empty());
  EXPECT_FALSE(package.recording_metadata);
  EXPECT_FALSE(fs::exists(folder / "data"));

  ASSERT_TRUE(save_project(package));
  auto again = load_ok(folder);
  EXPECT_FALSE(again.upgraded);
  EXPECT_EQ(again.project.version, "4.0.0");
  EXPECT_EQ(again.project.scenes, package.project.scenes);
  EXPECT_EQ(again.project.config, package.project.config);
  EXPECT_EQ(again.meta, package.meta);
  EXPECT_TRUE(
      parse_envelope(read_bytes(folder / "project.json.bak"))->json.get("config")->as_object().empty());
}

TEST(SaveProject, ANewFolderGetsNoBackup) {
  TempFolder dir;
  ProjectPackage package;
  package.folder = dir / "New.clipwright";
  package.meta = PackageMeta::make_default();
  package.project.version = "4.0.0";
  fs::create_directories(package.folder);
  ASSERT_TRUE(save_project(package));
  EXPECT_FALSE(fs::exists(package.folder / "project.json.bak"));
  EXPECT_TRUE(is_project_dir(package.folder));
  EXPECT_TRUE(fs::is_directory(package.folder / "data"));
  EXPECT_EQ(load_ok(package.folder).project.config, Config{});
}

// The room a save's text reserves is what project.json held, capped, and
// only for a regular file of the package; a save given its room looks at
// no file and writes the same bytes.
TEST(SaveProject, TheTextRoomIsTheLastFilesSize) {
  TempFolder dir;
  ProjectPackage package;
  package.folder = dir / "Room.clipwright";
  package.meta = PackageMeta::make_default();
  package.project.version = "4.0.0";
  fs::create_directories(package.folder);
  EXPECT_EQ(project_text_room(package.folder), 0u);  // none yet
  const UtcTime at{1'800'000'000, 0};
  ASSERT_TRUE(save_project(package, at));
  const fs::path file = package.folder / "project.json";
  const std::string written = store_testing::read_bytes(file);
  EXPECT_EQ(project_text_room(package.folder), written.size());
  for (const std::size_t room : {std::size_t{0}, written.size(), std::size_t{1} << 30}) {
    auto prepared = prepare_project_save(package, at, room);
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(write_project_save(*prepared));
    EXPECT_EQ(store_testing::read_bytes(file), written) << room;
  }
  // A link standing for project.json gives no room.
  const fs::path linked = dir / "Linked.clipwright";
  fs::create_directories(linked);
  fs::create_symlink(file, linked / "project.json");
  EXPECT_EQ(project_text_room(linked), 0u);
}

// A caller that keeps the project in memory gives the save its time and
// keeps it: the file then reads back as the same project.
TEST(SaveProject, AGivenSaveTimeIsWrittenTo100Nanoseconds) {
  TempFolder dir;
  ProjectPackage package;
  package.folder = dir / "Timed.clipwright";
  package.meta = PackageMeta::make_default();
  package.project.version = "4.0.0";
  fs::create_directories(package.folder);
  const UtcTime at{1'800'000'000, 123'456'789};
  ASSERT_TRUE(save_project(package, at));
  package.project.last_saved_at = UtcTime{1'800'000'000, 123'456'700};
  EXPECT_EQ(load_ok(package.folder).project, package.project);
  EXPECT_EQ(project_save_time().nanos % 100, 0u);
}

TEST(LoadProjectFolder, Failures) {
  TempFolder dir;
  const fs::path missing = dir / "Missing.clipwright";
  auto not_there = load_project_folder(missing);
  ASSERT_FALSE(not_there);
  EXPECT_EQ(to_string(not_there.error()), "not a project package: " + missing.string());

  fs::create_directories(dir / "Empty.clipwright");
  fs::create_directories(dir / "Folder.clipwright" / "project.json");
  write_bytes(dir / "File.clipwright", "{}");
  for (const char* name : {"Empty.clipwright", "Folder.clipwright", "File.clipwright"}) {
    EXPECT_FALSE(is_project_dir(dir / name)) << name;
    auto e = load_project_folder(dir / name);
    ASSERT_FALSE(e) << name;
    EXPECT_EQ(e.error(), ProjectError(ProjectError::NotAPackage{dir / name}));
  }
  // A link to a package is a package.
  auto linked = copy_package("format3.clipwright", dir.path());
  fs::create_directory_symlink(linked, dir / "Link.clipwright");
  EXPECT_TRUE(is_project_dir(dir / "Link.clipwright"));

  struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"unreadable JSON", "project.json", "{\n  \"json\": {\"version\": \"4.0.0\",\n}",
       "JSON error in {pkg}/project.json: trailing comma at line 3 column 1"},
      {"no envelope", "project.json", R"({"version": "4.0.0"})",
       "JSON error in {pkg}/project.json: missing field `json` at line 1 column 20"},
      {"not UTF-8", "project.json", "{\"json\": \"\xC3\"}",
       "I/O error at {pkg}/project.json: stream did not contain valid UTF-8"},
      {"unknown format", "project.json", R"({"json": {"version": "5.0.0"}})",
       "unsupported project version 5.0.0"},
      {"metadata with a second value", "recording/metadata.json", R"({"recorders": []} {})",
       "JSON error in {pkg}/recording/metadata.json: trailing characters at line 1 column 19"},
  };
  for (const auto& c : cases) {
    TempFolder each;
    auto pkg = copy_package("format4.clipwright", each.path());
    write_bytes(pkg / c.file, c.bytes);
    auto e = load_project_folder(pkg);
    ASSERT_FALSE(e) << c.what;
    EXPECT_EQ(to_string(e.error()), std::regex_replace(c.error, std::regex("\\{pkg\\}"), pkg.string()))
        << c.what;
  }

  // metadata.json that is a folder cannot be read.
  auto pkg = copy_package("format4.clipwright", dir.path());
  fs::remove(pkg / "recording" / "metadata.json");
  fs::create_directories(pkg / "recording" / "metadata.json");
  auto e = load_project_folder(pkg);
  ASSERT_FALSE(e);
  EXPECT_EQ(to_string(e.error()), "I/O error at " + (pkg / "recording" / "metadata.json").string() +
                                      ": Is a directory (os error 21)");
}

// A document past the bound is refused by its size before any of it is
// read (a sparse file: its bytes are never there); one at the bound is read.
TEST(LoadProjectFolder, RefusesADocumentPastTheSizeBound) {
  TempFolder dir;
  auto pkg = copy_package("format4.clipwright", dir.path());
  const fs::path file = pkg / "project.json";
  fs::resize_file(file, max_project_json_bytes + 1);
  const auto before = fs::file_size(file);
  auto refused = load_project_folder(pkg);
  ASSERT_FALSE(refused);
  EXPECT_EQ(to_string(refused.error()),
            "I/O error at " + file.string() + ": the project is 65 MB; projects up to 64 MB open");
  const auto* io = refused.error().get_if<ProjectError::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->source.error.errno_value(), EFBIG);
  EXPECT_EQ(fs::file_size(file), before);

  fs::resize_file(file, max_project_json_bytes);
  auto read = load_project_folder(pkg);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is<ProjectError::Json>()) << to_string(read.error());
}

TEST(SaveProject, FailuresNameTheStepAndItsPath) {
  TempFolder dir;
  auto package = load_ok(fs::path(CW_TEST_DATA) / "packages" / "format4.clipwright");

  // No package folder: it cannot be opened.
  package.folder = dir / "Gone.clipwright";
  auto gone = save_project(package);
  ASSERT_FALSE(gone);
  EXPECT_EQ(to_string(gone.error()),
            "I/O error at " + package.folder.string() + ": No such file or directory (os error 2)");

  // A read-only package: the backup is the first step and fails; nothing changes.
  package.folder = copy_package("format4.clipwright", dir.path());
  auto before = snapshot(package.folder);
  {
    ReadOnlyFolder read_only(package.folder);
    if (!read_only.ok()) GTEST_SKIP() << "no way to make a folder read-only here";
    auto refused = save_project(package);
    ASSERT_FALSE(refused);
    const auto* io = refused.error().get_if<ProjectError::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, package.folder / "project.json.bak");
    EXPECT_TRUE(io->source.error.errno_value() == EACCES || io->source.error.errno_value() == EPERM)
        << to_string(refused.error());
  }
  EXPECT_EQ(snapshot(package.folder), before);

  // A read-only data/: its files cannot change, so nothing of the new
  // generation lands, project.json neither.
  package.project.data.insert("fresh", json::Value(1));
  {
    ReadOnlyFolder read_only(package.folder / "data");
    auto refused = save_project(package);
    ASSERT_FALSE(refused);
    const auto* io = refused.error().get_if<ProjectError::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path.parent_path(), package.folder / "data");
    EXPECT_TRUE(io->source.error.errno_value() == EACCES || io->source.error.errno_value() == EPERM)
        << to_string(refused.error());
  }
  EXPECT_EQ(read_bytes(package.folder / "project.json"), before["project.json"]);
  EXPECT_FALSE(load_ok(package.folder).project.data.contains("fresh"));

  // A folder standing at an entry's name: the save fails there and is undone.
  fs::create_directories(package.folder / "data" / "fresh" / "inside");
  package.project.data.insert("fresh", json::Value(2));
  package.project.data.insert("notes", json::Value("changed"));
  auto blocked = save_project(package);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(to_string(blocked.error()), "I/O error at " + (package.folder / "data" / "fresh").string() +
                                            ": Is a directory (os error 21)");
  auto reread = load_ok(package.folder);
  EXPECT_EQ(read_bytes(package.folder / "project.json"), before["project.json"]);
  EXPECT_EQ(*reread.project.data.find("notes"), json::Value("from the file"));
}

// A save of `package` refused with `message`, by the editor's prepared save
// too, before any file of its folder (`before`) is touched.
void expect_refused_before_writing(const ProjectPackage& package, const std::string& message,
                                   const std::map<std::string, std::string>& before) {
  auto saved = save_project(package);
  ASSERT_FALSE(saved) << message;
  EXPECT_EQ(to_string(saved.error()), message);
  auto prepared = prepare_project_save(package, project_save_time(), 0);
  ASSERT_FALSE(prepared) << message;
  EXPECT_EQ(to_string(prepared.error()), message);
  EXPECT_TRUE(snapshot(package.folder) == before) << "a file changed: " << message;
}

// A number without a JSON text fails the save before any file is touched,
// wherever it is.
TEST(SaveProject, ANumberThatIsNotFiniteWritesNothing) {
  TempFolder dir;
  auto folder = copy_package("format4.clipwright", dir.path());
  const auto base = load_ok(folder);
  const auto before = snapshot(folder);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  struct Case {
    std::function<void(ProjectPackage&)> change;
    std::string message;
  };
  const Case cases[] = {
      {[&](ProjectPackage& p) { p.project.config.cursor.size = nan; },
       "superjson: the project holds a number that is not finite at config.cursor.size"},
      {[&](ProjectPackage& p) { p.project.scenes[0].zooms[0].zoom = inf; },
       "superjson: the project holds a number that is not finite at scenes[0].zooms[0].zoom"},
      {[&](ProjectPackage& p) {
         // A long list is written in runs of its own: the place is still told.
         auto& zooms = p.project.scenes[0].zooms;
         zooms.resize(1000, zooms[0]);
         zooms[700].zoom = nan;
         zooms[900].zoom = inf;
       },
       "superjson: the project holds a number that is not finite at scenes[0].zooms[700].zoom"},
      {[&](ProjectPackage& p) {
         p.project.data.insert("notes", json::Value(json::Array{json::Value(-inf)}));
       },
       "superjson: the project holds a number that is not finite at data.notes[0]"},
      {[&](ProjectPackage& p) { p.markers.push_back(json::Value(nan)); },
       "superjson: the recording markers holds a number that is not finite at [2]"},
      {[&](ProjectPackage& p) { p.meta.extras.insert("appBuild", json::Value(nan)); },
       "superjson: meta.json holds a number that is not finite at appBuild"},
  };
  for (const auto& c : cases) {
    ProjectPackage changed = base;
    c.change(changed);
    expect_refused_before_writing(changed, c.message, before);
  }
}

// `levels` lists, one inside the other, around a number.
json::Value nested_lists(int levels) {
  json::Value v(1);
  for (int i = 0; i < levels; ++i) v = json::Value(json::Array{std::move(v)});
  return v;
}

// A project.json that the open would refuse could never be opened again to
// mend it: the save (and the editor's prepared save) names the bound and
// touches no file, and the package opens as it was. At the bound it saves
// and opens.
TEST(SaveProject, AProjectTheOpenWouldRefuseWritesNothing) {
  TempFolder dir;
  auto folder = copy_package("format4.clipwright", dir.path());
  const auto base = load_ok(folder);
  const auto before = snapshot(folder);
  const std::string file = (folder / "project.json").string();
  // Under data/ the envelope, the root and `data` hold a value: 3 levels more.
  struct Case {
    std::function<void(ProjectPackage&)> change;
    std::string message;
  };
  const Case cases[] = {
      {[](ProjectPackage& p) { p.project.data.insert("big", json::Value(std::string(max_project_json_bytes, 'x'))); },
       "I/O error at " + file + ": the project is 65 MB; projects up to 64 MB open"},
      {[](ProjectPackage& p) { p.project.data.insert("deep", nested_lists(125)); },
       "superjson: the project nests 128 levels deep; projects up to 127 levels open"},
      {[](ProjectPackage& p) {
         // Deep in a long list, which is written in runs of its own.
         json::Array list(300, json::Value(2));
         list[250] = nested_lists(124);
         p.project.data.insert("list", json::Value(std::move(list)));
       },
       "superjson: the project nests 128 levels deep; projects up to 127 levels open"},
      {[](ProjectPackage& p) { p.project.scenes[0].slices[0].source_end_ms = 1e12; },
       "superjson: scenes[0].slices[0].sourceEndMs is 1000000000000 ms, past the longest time the program "
       "takes (1000000000 ms)"},
      {[](ProjectPackage& p) { p.project.scenes[0].zooms[0].source_start_ms = -2e9; },
       "superjson: scenes[0].zooms[0].sourceStartMs is -2000000000 ms, past the longest time the program "
       "takes (1000000000 ms)"},
  };
  for (const auto& c : cases) {
    ProjectPackage changed = base;
    c.change(changed);
    expect_refused_before_writing(changed, c.message, before);
    EXPECT_TRUE(load_ok(folder).project == base.project) << c.message;
  }
  const auto* io = save_project([&] {
                     ProjectPackage big = base;
                     cases[0].change(big);
                     return big;
                   }())
                       .error()
                       .get_if<ProjectError::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->source.error.errno_value(), EFBIG);

  ProjectPackage deepest = base;
  deepest.project.data.insert("deep", nested_lists(124));
  ASSERT_TRUE(save_project(deepest));
  EXPECT_EQ(*load_ok(folder).project.data.find("deep"), nested_lists(124));
}

TEST(SaveProject, ARemovedDataEntryStaysRemoved) {
  TempFolder dir;
  auto folder = copy_package("format4.clipwright", dir.path());
  auto package = load_ok(folder);
  ASSERT_TRUE(package.project.data.erase("notes"));
  ASSERT_TRUE(save_project(package));
  EXPECT_FALSE(fs::exists(folder / "data" / "notes"));
  EXPECT_FALSE(load_ok(folder).project.data.contains("notes"));
  // Files that were never entries are not the store's to remove.
  EXPECT_EQ(read_bytes(folder / "data" / "broken"), "not an envelope");
  EXPECT_TRUE(fs::exists(folder / "data" / "sub" / "inside"));
}

// Keys that cannot name a file live in project.json alone, and every later
// save still succeeds.
TEST(SaveProject, KeysThatAreNoFileNamesDoNotBreakSaves) {
  TempFolder dir;
  auto folder = copy_package("format4.clipwright", dir.path());
  auto package = load_ok(folder);
  const std::string keys[] = {"",
                              ".",
                              "..",
                              "a/b",
                              "a\\b",
                              "a:b",
                              std::string("nul\0key", 7),
                              "../escape",
                              std::string(300, 'k'),
                              "leftover.tmp"};
  for (std::size_t i = 0; i < std::size(keys); ++i) package.project.data.insert(keys[i], json::Value(i));
  // Temporary files have names of their own: a key of the longest name is a file.
  const std::string longest_file(255, 'f');
  package.project.data.insert(longest_file, json::Value("kept"));

  for (int round = 0; round < 2; ++round) {
    auto saved = save_project(package);
    ASSERT_TRUE(saved) << to_string(saved.error());
  }
  auto again = load_ok(folder);
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_FALSE(is_data_file_name(keys[i])) << keys[i];
    const json::Value* v = again.project.data.find(keys[i]);
    ASSERT_NE(v, nullptr) << keys[i];
    EXPECT_EQ(*v, json::Value(i));
  }
  EXPECT_TRUE(is_data_file_name(longest_file));
  // A key reads from the one file the save writes for it: a file another
  // program left under a name that is no key file here (or that is not
  // UTF-8) is never read and never shadows the key, and it is left alone.
  write_bytes(folder / "data" / "x:y", "{\"json\": \"old\"}");
  write_bytes(folder / "data" / "notes\xff", "{\"json\": \"shadow\"}");
  auto with_file = load_ok(folder);
  EXPECT_FALSE(with_file.project.data.contains("x:y"));
  EXPECT_FALSE(with_file.project.data.contains("notes\xEF\xBF\xBD"));
  with_file.project.data.insert("x:y", json::Value("new"));
  ASSERT_TRUE(save_project(with_file));
  EXPECT_EQ(*load_ok(folder).project.data.find("x:y"), json::Value("new"));
  EXPECT_EQ(read_bytes(folder / "data" / "x:y"), "{\"json\": \"old\"}");
  fs::remove(folder / "data" / "x:y");
  fs::remove(folder / "data" / "notes\xff");
  EXPECT_TRUE(fs::exists(folder / "data" / longest_file));
  EXPECT_FALSE(fs::exists(dir / "escape"));
  std::vector<std::string> names;
  for (const auto& [name, bytes] : snapshot(folder / "data")) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"broken", longest_file, "last-playback-position-source-time-ms",
                                             "notes", "sub/inside", "zoomLevels"}));
}

// A save that was cut off leaves data/<key>.tmp behind: it is no entry, and
// the next save clears it away.
TEST(SaveProject, LeftoverTemporaryFilesAreNoEntries) {
  TempFolder dir;
  auto folder = copy_package("format4.clipwright", dir.path());
  write_bytes(folder / "data" / "notes.tmp", "{\"json\": \"half-saved\"}");
  write_bytes(folder / "project.tmp", "{\"json\": ");
  auto package = load_ok(folder);
  EXPECT_FALSE(package.project.data.contains("notes.tmp"));
  EXPECT_EQ(*package.project.data.find("notes"), json::Value("from the file"));
  ASSERT_TRUE(save_project(package));
  EXPECT_FALSE(has_temporary_file(folder));
}

// Two savers at once (the editor's autosave and a job) and a reader: every
// load while they run reads a whole package, and the last save wins whole.
TEST(SaveProject, ConcurrentSavesOfOneFolderStayWhole) {
  TempFolder dir;
  auto folder = copy_package("format4.clipwright", dir.path());
  auto base = load_ok(folder);
  ProjectPackage a = base;
  ProjectPackage b = base;
  a.project.name = "A";
  b.project.name = "B";
  for (int i = 0; i < 300; ++i) {
    Slice slice;
    slice.id = "slice-" + std::to_string(i);
    a.project.scenes[0].slices.push_back(slice);
  }
  std::atomic<int> done{0};
  std::atomic<int> failures{0};
  auto saver = [&](const ProjectPackage& p) {
    for (int i = 0; i < 15; ++i)
      if (!save_project(p)) ++failures;
    ++done;
  };
  std::thread ta(saver, std::cref(a));
  std::thread tb(saver, std::cref(b));
  int loads = 0;
  while (done.load() < 2 || loads < 5) {
    auto loaded = load_project_folder(folder);
    ASSERT_TRUE(loaded) << to_string(loaded.error());
    const auto& name = loaded->project.name;
    EXPECT_TRUE((name == "A" && loaded->project.scenes == a.project.scenes) ||
                (name == "B" && loaded->project.scenes == b.project.scenes) || name == "Demo");
    ++loads;
  }
  ta.join();
  tb.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(has_temporary_file(folder));
}

}  // namespace
}  // namespace cw::project
