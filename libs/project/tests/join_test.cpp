// Joining an added package into an open project: the golden join of two
// hand-made packages, names from the added package kept inside its folder,
// and a failed join that leaves the target as it was.
#include "cw/project/join.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cw/project/ids.hpp"
#include "cw/project/numbers.hpp"
#include "store_test_support.hpp"
#include "test_files.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;
using store_testing::read_bytes;
using store_testing::TempFolder;
using store_testing::write_bytes;

// CW_TEST_DATA is a string set by the build. Packages copies both packages out of this folder
// before a join runs, so the stored fixtures stay as they are.
const fs::path data = fs::path(CW_TEST_DATA) / "join";

// Every file and folder below `root`: relative path -> bytes ("<folder>" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // An ordered map lets two snapshots be compared with ==, whatever order the directory iterator
  // returns the entries in.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    // Folders get an entry as well, so an empty folder left behind by a failed join breaks the
    // comparison just as a stray file does.
    out[rel] = e.is_directory() ? "<folder>" : read_bytes(e.path());
  }
  return out;
}

// Compares with a golden value in which "<new id>" stands for any new id.
void expect_matches(const json::Value& actual, const json::Value& golden, const std::string& where,
                    std::vector<std::string>& new_ids) {
  // The placeholder is tested before the kinds are compared. It counts on the golden side only: a
  // literal "<new id>" in the joined data has 8 characters and fails the length check below.
  if (golden.is_string() && golden.as_string() == "<new id>") {
    // ASSERT_ returns from this call only. In a nested call the failure is recorded and the caller
    // goes on with the next member or element.
    ASSERT_TRUE(actual.is_string()) << where;
    const std::string& id = actual.as_string();
    EXPECT_EQ(id.size(), 10u) << where;
    EXPECT_EQ(id.find_first_not_of(id_alphabet), std::string::npos) << where << ": " << id;
    new_ids.push_back(id);
    return;
  }
  if (golden.is_object() && actual.is_object()) {
    const auto& a = actual.as_object();
    const auto& g = golden.as_object();
    ASSERT_EQ(a.size(), g.size()) << where << ": " << json::to_compact(actual);
    for (std::size_t i = 0; i < g.size(); ++i) {
      // Keys are compared position by position, so their order is part of the golden value. The
      // size check above keeps at_index within range on both sides.
      ASSERT_EQ(a.at_index(i).first, g.at_index(i).first) << where;
      // The path grows with each level, for example "scene.slices[0].id", so a failure message
      // points at the exact spot.
      expect_matches(a.at_index(i).second, g.at_index(i).second, where + "." + g.at_index(i).first, new_ids);
    }
    return;
  }
  if (golden.is_array() && actual.is_array()) {
    const auto& a = actual.as_array();
    const auto& g = golden.as_array();
    ASSERT_EQ(a.size(), g.size()) << where << ": " << json::to_compact(actual);
    for (std::size_t i = 0; i < g.size(); ++i)
      expect_matches(a[i], g[i], where + "[" + std::to_string(i) + "]", new_ids);
    return;
  }
  // Plain values end here, and so do two different kinds, such as an object against an array,
  // which then fail as unequal.
  EXPECT_EQ(actual, golden) << where << ": " << json::to_compact(actual) << " vs "
                            << json::to_compact(golden);
}

// A fresh pair of packages with the timing of the appended recording. The files come from the
// copied folders, while scenes and markers are put in memory from inputs.json. Each instance has
// its own temporary folder, so a test may spoil one without touching the next.
struct Packages {
  TempFolder tmp;
  ProjectPackage target;
  ProjectPackage added;
  AppendedRecording appended;

  Packages() {
    json::Value inputs = fixtures::parse(fixtures::read_data("join/inputs.json"));
    // Each package gets a parent folder of its own. A snapshot of "t" or "a" then also shows
    // anything written beside the package, and fs::copy needs the parent to exist.
    fs::create_directories(tmp / "t");
    fs::create_directories(tmp / "a");
    target.folder = tmp.path() / "t" / "target.clipwright";
    added.folder = tmp.path() / "a" / "added.clipwright";
    fs::copy(data / "target.clipwright", target.folder, fs::copy_options::recursive);
    fs::copy(data / "added.clipwright", added.folder, fs::copy_options::recursive);
    // Files that names leaving the added package would reach.
    write_bytes(tmp.path() / "a" / "x.m4a", "outside");
    // These files exist so that a name leading out of the package would really find something:
    // "../outside.png" from the package folder lands here. If a join followed it, an extra file
    // would show up in the target's file list.
    write_bytes(tmp.path() / "a" / "outside.png", "outside");
    // This one is inside the package but one folder down, so the name "sub/take.m4a" has a real
    // file behind it.
    write_bytes(added.folder / "voiceovers" / "sub" / "take.m4a", "nested");

    target.project.scenes.push_back(*Scene::deserialize(*inputs.get("targetScene")));
    // A crop other than the full frame, so that the golden test can see the join reset it.
    target.project.config.crop.rect01 = Rect{0.1, 0.1, 0.5, 0.5};
    target.markers = inputs.get("targetMarkers")->as_array();
    added.project.scenes.push_back(*Scene::deserialize(*inputs.get("addedScene")));
    added.markers = inputs.get("addedMarkers")->as_array();

    appended.microphone_offset_ms = 8000;
    // Times are on the joined source timeline: the first recording fills 0 to 8000 and the second
    // 8000 to 8000 + 5000 = 13000, so this gap covers the whole second recording.
    appended.camera_gaps = {{8000, 13000}};
    appended.first_duration_ms = 8000;
    appended.second_duration_ms = 5000;
    // The fraction makes the marker dates pass through rounding: 1500.4 moves a date by 1500 ms.
    appended.date_shift_ms = 1500.4;
    appended.has_microphone = true;
    appended.has_system_audio = true;
    appended.layout_changed = true;
  }
};

TEST(Join, TwoPackagesJoinIntoTheGoldenResult) {
  Packages p;
  // Both snapshots must be taken before the join, which changes the target in place.
  const auto added_before = snapshot(p.tmp / "a");
  const auto target_before = snapshot(p.target.folder);
  auto joined = merge_recording_into_project(p.target, p.added, p.appended);
  ASSERT_TRUE(joined) << to_string(joined.error());

  json::Value golden = fixtures::parse(fixtures::read_data("join/golden.json"));
  std::vector<std::string> new_ids;
  json::Value scene(Scene::serialize(p.target.project.scenes.front()));
  // The golden file writes whole numbers as integers, so a double such as 8000.0 is turned into
  // 8000 before the comparison.
  integerize_whole_floats(scene);
  expect_matches(scene, *golden.get("scene"), "scene", new_ids);
  json::Value markers(p.target.markers);
  expect_matches(markers, *golden.get("markers"), "markers", new_ids);
  // A set drops duplicates, so the sizes agree only if no two new ids in the scene and markers are
  // the same.
  EXPECT_EQ(std::set<std::string>(new_ids.begin(), new_ids.end()).size(), new_ids.size());

  EXPECT_EQ(p.target.project.config.crop.rect01, (Rect{0, 0, 1, 1}));
  // Packages leaves the target's recording metadata unset, so the value found here was put there
  // by the join.
  ASSERT_TRUE(p.target.recording_metadata);
  EXPECT_EQ(p.target.recording_metadata->recorders.at(0).id, "display-1");

  // The target's files: copies and transcripts as the golden lists them,
  // nothing else, and nothing beside the package.
  const auto after = snapshot(p.target.folder);
  std::set<std::string> files;
  for (const auto& [path, bytes] : after)
    if (bytes != "<folder>") files.insert(path);
  std::set<std::string> wanted;
  for (const auto& [path, content] : golden.get("files")->as_object()) {
    wanted.insert(path);
    // A missing file is skipped here because after.at would throw; the comparison of the two path
    // sets below reports it.
    if (!after.contains(path)) continue;
    const std::string& bytes = after.at(path);
    // The kind of the golden content picks the check: null means the same bytes as before the
    // join, a string means exactly these bytes, and other values are compared as JSON, with
    // placeholders allowed for new ids.
    if (content.is_null()) {
      EXPECT_EQ(bytes, target_before.at(path)) << path;
    } else if (content.is_string()) {
      EXPECT_EQ(bytes, content.as_string()) << path;
    } else {
      expect_matches(fixtures::parse(bytes), content, path, new_ids);
    }
  }
  EXPECT_EQ(files, wanted);
  // The extra entry is the package folder itself, which a snapshot taken from inside the package
  // does not list.
  EXPECT_EQ(snapshot(p.tmp / "t").size(), after.size() + 1);  // only the package itself
  EXPECT_EQ(snapshot(p.tmp / "a"), added_before);             // the added package is only read
}

// A join with no scene on either one of the two sides succeeds and does nothing, in memory and on
// disk.
TEST(Join, WithoutScenesNothingChanges) {
  for (bool target_empty : {true, false}) {
    Packages p;
    (target_empty ? p.target : p.added).project.scenes.clear();
    // A copy by value, since the join works on p.target itself.
    const ProjectPackage before = p.target;
    const auto files = snapshot(p.target.folder);
    ASSERT_TRUE(merge_recording_into_project(p.target, p.added, p.appended));
    EXPECT_EQ(p.target.project, before.project);
    EXPECT_EQ(p.target.markers, before.markers);
    EXPECT_EQ(snapshot(p.target.folder), files);
  }
}

// A join that fails after it has copied takes and rewritten transcripts puts
// the target's files back and leaves the package in memory as it was.
TEST(Join, FailedJoinLeavesTheTargetAsItWas) {
  struct Case {
    const char* what;
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    void (*spoil)(Packages&);
  };
  // The cases stop the join at different depths, from before the first copy to the last step, so
  // that undoing is tested with little and with much already done.
  const Case cases[] = {
      {"the target's recording metadata is missing (the last step)",
       [](Packages& p) { fs::remove(p.target.folder / "recording" / "metadata.json"); }},
      {"an added take's transcript does not read (after the first copy)",
       [](Packages& p) { write_bytes(p.added.folder / "transcripts" / "voice-over-a.json", "{"); }},
      {"no voiceovers or transcripts folder in the target yet",
       [](Packages& p) {
         // With these folders gone the join has to create them, and undoing must remove them
         // again. The missing metadata then makes the last step fail.
         fs::remove_all(p.target.folder / "voiceovers");
         fs::remove_all(p.target.folder / "transcripts");
         fs::remove(p.target.folder / "recording" / "metadata.json");
       }},
      // A list that does not read would lose the added titles (or the
      // target's) if the join went on.
      {"the added project's cwTracks does not read (after the copies)",
       [](Packages& p) {
         p.added.project.scenes[0].extras.insert("cwTracks", json::Array{json::Value(42)});
       }},
      {"the target's cwAudioClips does not read",
       [](Packages& p) { p.target.project.scenes[0].extras.insert("cwAudioClips", json::Value("x")); }},
      {"the added project's cwMedia does not read (before any copy)",
       [](Packages& p) { p.added.project.scenes[0].extras.insert("cwMedia", json::Value(1)); }},
  };
  for (const Case& c : cases) {
    Packages p;
    c.spoil(p);
    // The baseline is taken after spoiling, so the damage done by the case itself is not counted
    // as a change made by the join.
    const ProjectPackage before = p.target;
    const auto files = snapshot(p.target.folder);
    auto r = merge_recording_into_project(p.target, p.added, p.appended);
    ASSERT_FALSE(r) << c.what;
    // The wording of the case picks this check: "does not read" expects UnreadableList, except for
    // the transcript case, which fails in another way. Rewording a case can switch the check on or
    // off.
    if (std::string_view(c.what).find("does not read") != std::string_view::npos &&
        std::string_view(c.what).find("transcript") == std::string_view::npos) {
      EXPECT_TRUE(r.error().is<ProjectError::UnreadableList>()) << c.what << ": " << to_string(r.error());
    }
    EXPECT_EQ(snapshot(p.target.folder), files) << c.what;
    EXPECT_EQ(p.target.project, before.project) << c.what;
    EXPECT_EQ(p.target.markers, before.markers) << c.what;
    EXPECT_EQ(p.target.recording_metadata, before.recording_metadata) << c.what;
  }
}

// A plain name is a single path component; a relative path may have several joined by "/". Empty,
// "." and ".." components, a leading or trailing slash and a backslash are refused by both
// functions.
TEST(Join, NamesFromTheAddedPackageStayInside) {
  struct Case {
    const char* name;
    bool plain;
    bool relative;
  };
  using namespace std::string_literals;
  for (const Case& c : std::vector<Case>{{"take.m4a", true, true},
                                         {"media/a.png", false, true},
                                         {"media/deep/a.png", false, true},
                                         {".hidden", true, true},
                                         {"..", false, false},
                                         {".", false, false},
                                         {"", false, false},
                                         {"../x", false, false},
                                         {"media/../../x", false, false},
                                         {"media/./a.png", false, false},
                                         {"media//a.png", false, false},
                                         {"media/", false, false},
                                         {"/etc/passwd", false, false},
                                         {"a\\b", false, false},
                                         {"..\\x", false, false}}) {
    EXPECT_EQ(is_plain_file_name(c.name), c.plain) << c.name;
    EXPECT_EQ(is_package_relative_path(c.name), c.relative) << c.name;
  }
  // The s suffix keeps the zero byte, giving a string of three characters. Passed through the
  // table's const char*, the name would end at "a" and count as plain.
  EXPECT_FALSE(is_plain_file_name("a\0b"s));
  EXPECT_FALSE(is_package_relative_path("media/a\0b"s));
}

// Results are in UTC with three decimals: 10:00 at +02:00 is 08:00Z, and 1500.4 ms more gives
// 08:00:01.500Z. The shift is rounded by itself, so -0.5 becomes -1 and gives 07:59:59.999;
// rounding the sum would give 08:00:00.000 again. Shifts that are not finite, results outside the
// years that can be written and unreadable dates give nullopt.
TEST(Join, MarkerDates) {
  struct Case {
    const char* date;
    double shift;
    std::optional<std::string> moved;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : std::vector<Case>{
           {"2024-05-01T10:00:00+02:00", 1500.4, "2024-05-01T08:00:01.500Z"},
           {"2024-05-01T08:00:00Z", 0, "2024-05-01T08:00:00.000Z"},
           {"2024-05-01T08:00:00.0005Z", 0, "2024-05-01T08:00:00.001Z"},  // halves away from zero
           {"2024-05-01T08:00:00Z", -0.5, "2024-05-01T07:59:59.999Z"},
           {"1970-01-01T00:00:00Z", -1, "1969-12-31T23:59:59.999Z"},
           {"2024-05-01T08:00:00Z", inf, std::nullopt},
           {"2024-05-01T08:00:00Z", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
           {"9999-12-31T23:59:59Z", 1000, std::nullopt},
           {"2024-05-01T08:00:00Z", -1e15, std::nullopt},
           {"not a date", 0, std::nullopt},
       })
    EXPECT_EQ(shifted_marker_date(c.date, c.shift), c.moved) << c.date << " " << c.shift;
}

TEST(Join, SceneEdgeCases) {
  AppendedRecording appended;
  appended.first_duration_ms = 8000;
  appended.second_duration_ms = 5000;
  appended.camera_gaps = {{8000, 8001}, {20000, 21000}};

  Scene target;
  Slice zero_scale;
  zero_scale.time_scale = 0;  // counts as 1
  zero_scale.source_end_ms = 3000;
  // This slice ends before it starts and counts as 0, not as 500 to 100 = -400. The card with -50
  // adds nothing either, so the length is 3000 + 0 + 0.
  Slice backwards;
  backwards.source_start_ms = 500;
  backwards.source_end_ms = 100;
  Slice card;
  card.cw_card = Card{-50};
  target.slices = {zero_scale, backwards, card};
  EXPECT_EQ(scene_timeline_length_ms(target), 3000);

  Scene added;
  Clip title;
  title.id = "c";
  title.output_start_ms = 100;
  title.source_end_ms = 500;
  title.text = TextStyle{};
  Track text;
  text.id = "t";
  text.kind = TrackKind::Text;
  text.clips = {title};
  ASSERT_TRUE(added.set_tracks({text}));

  ASSERT_TRUE(merge_appended_scene(target, added, appended, {}));
  EXPECT_FALSE(target.extras.contains("cwAudioClips"));  // neither scene had detached sound
  auto tracks = target.tracks();
  ASSERT_EQ(tracks.size(), 1u);
  // Clips on tracks move by the target's timeline length, 3000 + 100 = 3100, while slices further
  // down move by the first recording's source length, 8000. The two offsets must not be mixed up.
  EXPECT_EQ(tracks[0].clips.at(0).output_start_ms, 3100);
  // A gap of 1 ms gets no layout; a gap with no layout at all is covered whole.
  ASSERT_EQ(target.layouts.size(), 1u);
  EXPECT_EQ(target.layouts[0].source_start_ms, 20000);
  EXPECT_EQ(target.layouts[0].source_end_ms, 21000);
  EXPECT_EQ(target.layouts[0].type, "screen-only");
  // The target's three slices stay in front, and the added recording follows as one slice from
  // 8000 to 8000 + 5000.
  ASSERT_EQ(target.slices.size(), 4u);
  EXPECT_EQ(target.slices[3].source_start_ms, 8000);
  EXPECT_EQ(target.slices[3].source_end_ms, 13000);
  EXPECT_EQ(target.slices[3].time_scale, 1);
}

TEST(Join, CopyPackageFile) {
  TempFolder tmp;
  write_bytes(tmp / "src.m4a", "new");
  write_bytes(tmp / "out" / "dst.m4a", "old");
  ASSERT_TRUE(copy_package_file(tmp / "src.m4a", tmp / "out" / "dst.m4a"));  // replaces
  EXPECT_EQ(read_bytes(tmp / "out" / "dst.m4a"), "new");
  ASSERT_TRUE(copy_package_file(tmp / "src.m4a", tmp / "made" / "deep" / "dst.m4a"));  // makes the folders
  EXPECT_EQ(read_bytes(tmp / "made" / "deep" / "dst.m4a"), "new");

  write_bytes(tmp / "file", "x");
  // The parent is a regular file, so no folder can be made there. The error names that parent and
  // not the destination.
  auto no_folder = copy_package_file(tmp / "src.m4a", tmp / "file" / "dst.m4a");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().get_if<ProjectError::Io>()->path, tmp / "file");

  // A link is refused as a source even though it points at a readable file, and no destination
  // file is made.
  fs::create_symlink(tmp / "src.m4a", tmp / "link.m4a");
  auto link = copy_package_file(tmp / "link.m4a", tmp / "out" / "from-link.m4a");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().get_if<ProjectError::Io>()->path, tmp / "out" / "from-link.m4a");
  EXPECT_FALSE(fs::exists(tmp / "out" / "from-link.m4a"));
  auto missing = copy_package_file(tmp / "missing.m4a", tmp / "out" / "m.m4a");
  ASSERT_FALSE(missing);
  // The source is what is missing, yet the error carries the destination path together with
  // ENOENT.
  EXPECT_EQ(missing.error(), io_error(tmp / "out" / "m.m4a", ENOENT));
  EXPECT_EQ(snapshot(tmp / "out").size(), 1u);  // no temporary file left
}

}  // namespace
}  // namespace cw::project
