/*
 * Builds recordings from a fixture plan, turns them into projects, and checks what lands on disk
 * and what a refused recording leaves behind. A plan is written as a recording folder,
 * create_project_from_recording moves that folder into a new package, and the tests then read the
 * package back or compare the source with its earlier bytes. Times live on three scales that the
 * numbers tie together: wall clock, the recorder's own event clock, and milliseconds along the
 * joined sessions. The later tests work below that level, on hand-made MP4 segments, folder moves
 * and package imports. A successful making uses up its recording, so a test that makes several
 * projects writes a new folder for each.
 */
#include "cw/session/project_from_recording.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/unicode.hpp"
#include "cw/project/files.hpp"
#include "cw/project/packages.hpp"
#include "cw/project/store.hpp"
#include "../src/packages/project_from_recording_rescue.hpp"
#include "recording_fixture.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;
using namespace cw::session::testing;

// The fixture's `temp` and `projects` folders are shared by the helpers: recordings go under the
// first, packages are expected in the second.
class ProjectFromRecording : public PackageTest {
 protected:
  // `name` is the recording's folder, not the project's name. Tests that need several recordings
  // pass different names, so that one plan is not written over another.
  fs::path recording(const RecordingPlan& plan, const std::string& name = "Demo") {
    fs::path folder = temp / "recordings" / name;
    write_recording(folder, plan);
    return folder;
  }
  // The name given here decides the package's folder name as well as the project's name, so two
  // makings with the same options compete for one folder.
  RecordingProjectOptions options(std::string name = "Demo") {
    RecordingProjectOptions o;
    o.name = std::move(name);
    o.projects_dir = projects;
    return o;
  }
};

TEST(SanitizeFileName, DropsReservedAndControlCharactersTrimsAndCuts) {
  struct Case {
    std::string in, out;
  };
  // Dropping comes before trimming and before the fallback: a name of nothing but reserved
  // characters ends up empty and becomes "Recording", just like a blank one. A colon and inner
  // spaces stay. The NUL case passes its length of 3, since a plain literal would end at the NUL,
  // and "c\n" is a literal of its own because "\x7fc" would be read as one longer hex escape.
  std::vector<Case> cases{
      {"  a/b?c.d  ", "abcd"},
      {"?/\\*\"'`.<>|", "Recording"},
      {"   ", "Recording"},
      {"", "Recording"},
      {"Mon: 9 AM", "Mon: 9 AM"},
      {std::string("a\0b", 3) + "\x01\x1f\x7f" + "c\n", "abc"},
      {std::string(150, 'x'), std::string(100, 'x')},
  };
  // 150 accented letters are 300 bytes, and the expected 100 letters are 200 bytes. The cut at 100
  // therefore counts characters; counting bytes would leave 50 letters.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xc3\xa9";  // é
  std::string accents_100;
  for (int i = 0; i < 100; ++i) accents_100 += "\xc3\xa9";
  cases.push_back({accents, accents_100});
  // Four-byte characters: cut by bytes on a whole character first.
  std::string emoji;
  for (int i = 0; i < 100; ++i) emoji += "\xf0\x9f\x98\x80";
  // Integer division rounds the byte limit down to whole four-byte characters: a limit of 10 would
  // give 8 bytes, two characters. Cutting at the bare limit could leave a broken sequence at the
  // end.
  cases.push_back({emoji, emoji.substr(0, project::max_name_bytes / 4 * 4)});
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

TEST(ChaptersFromMarkers, KeepsMarkersInsideTheMarginAtLeastOneSecondApart) {
  struct Case {
    std::vector<double> markers;
    double length;
    std::vector<double> expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With a length of 6000 the allowed range is 1000 to 5000, both ends included. In the first row
  // 500 is too early, 1800 is only 600 after the kept 1200, and 5000 just fits. A chapter at 0 is
  // put in front when at least one marker survives, so {300} gives no chapters at all rather than
  // a lone one at 0. NaN is dropped.
  std::vector<Case> cases{
      {{500, 1200, 1800, 5000}, 6000, {0, 1200, 5000}},
      {{300}, 6000, {}},
      {{}, 6000, {}},
      {{4000, nan, 2000, 3000}, 6000, {0, 2000, 3000, 4000}},  // sorted; exactly 1000 apart stays
      {{1000, 1999, 2999}, 6000, {0, 1000, 2999}},
      {{5001}, 6000, {}},
  };
  for (const auto& c : cases) {
    auto chapters = chapters_from_markers(c.markers, c.length);
    // The sizes must match before the loop indexes both vectors together.
    ASSERT_EQ(chapters.size(), c.expected.size());
    for (std::size_t i = 0; i < chapters.size(); ++i) {
      EXPECT_EQ(chapters[i].source_ms, c.expected[i]);
      // Numbering starts with the added chapter at 0, so the first marker that is kept becomes
      // "Chapter 2".
      EXPECT_EQ(chapters[i].title, "Chapter " + std::to_string(i + 1));
      EXPECT_EQ(chapters[i].id.size(), 10u);
      EXPECT_FALSE(chapters[i].card);
    }
  }
}

TEST_F(ProjectFromRecording, BuildsTheFirstProjectAndSavesAPackageThatReopens) {
  RecordingPlan plan;
  // Length, wall clock start and start on the recorder's event clock, all in milliseconds. The
  // wall clock value is 2027-01-15T08:00:00Z, which the marker dates below build on. The event
  // clock starts at 100, so an event stamped 2000 lies 1900 into the session.
  plan.sessions = {{6000, 1'800'000'000'000, 100}};
  // Pressed 1900 ms into the session.
  plan.clicks = click_events(2000, 640, 360);
  fs::path source = recording(plan);
  write_test_video(source / "channel-1-display-0.mp4");

  auto o = options();
  o.markers_ms = {500, 1200, 1800, 5000};
  o.auto_zoom = true;
  auto made = create_project_from_recording(source, o);
  ASSERT_TRUE(made) << made.error().to_string();

  fs::path package = projects / "Demo.clipwright";
  EXPECT_EQ(made->folder, package);
  // The recording is moved, not copied: its old folder is gone once the package holds it.
  EXPECT_FALSE(fs::exists(source));
  EXPECT_TRUE(fs::is_regular_file(package / "recording" / "channel-1-display-0.mp4"));
  for (const char* folder : {"data", "QuickLook", "assets"}) EXPECT_TRUE(fs::is_directory(package / folder));

  // Reading the package back from disk checks what was saved, not just what the call returned in
  // memory.
  auto loaded = project::load_project_folder(package);
  ASSERT_TRUE(loaded) << project::to_string(loaded.error());
  const project::Project& p = loaded->project;
  EXPECT_EQ(p.version, "4.0.0");
  EXPECT_EQ(p.name, "Demo");
  EXPECT_EQ(p.created_at, p.updated_at);
  ASSERT_EQ(p.scenes.size(), 1u);
  const project::Scene& scene = p.scenes[0];
  EXPECT_EQ(scene.type, "recording");
  EXPECT_EQ(scene.name, "Default");
  ASSERT_EQ(scene.slices.size(), 1u);
  EXPECT_EQ(scene.slices[0].source_start_ms, 0);
  // The test video plays for about one second, yet the slice ends at 6000: a metadata length
  // within the accepted range is taken as it is. The file's own length counts when the claim is
  // out of range, as a later test shows.
  EXPECT_EQ(scene.slices[0].source_end_ms, 6000);
  EXPECT_EQ(scene.slices[0].time_scale, 1);

  // The click at 1900 ms: from 300 ms before to 2500 ms after.
  ASSERT_EQ(scene.zooms.size(), 1u);
  EXPECT_EQ(scene.zooms[0].type, "follow-click-groups");
  EXPECT_EQ(scene.zooms[0].zoom, 2.0);
  EXPECT_EQ(scene.zooms[0].source_start_ms, 1600);
  EXPECT_EQ(scene.zooms[0].source_end_ms, 4400);

  auto chapters = scene.chapters();
  // Markers 500 and 1800 fall to the chapter rules, which leaves 0, 1200 and 5000. The marker list
  // below still has all four, since that thinning concerns chapters alone.
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[1].source_ms, 1200);
  EXPECT_EQ(chapters[2].title, "Chapter 3");

  // Every marker is kept, in order, dated within the session.
  ASSERT_EQ(loaded->markers.size(), 4u);
  EXPECT_EQ(loaded->markers[0].as_object().find("date")->as_string(), "2027-01-15T08:00:00.500Z");
  EXPECT_EQ(loaded->markers[3].as_object().find("date")->as_string(), "2027-01-15T08:00:05.000Z");

  const json::Value* flags = p.data.find("recordingFlags");
  // The key has to be present and hold an empty array; a missing key would fail here too.
  ASSERT_TRUE(flags && flags->is_array());
  EXPECT_TRUE(flags->as_array().empty());
  // No system wallpaper was written for this test, so the built-in default is used.
  EXPECT_EQ(p.config.styles.background.system_name, "Neon/dracula.jpg");
  ASSERT_TRUE(loaded->recording_metadata);
  EXPECT_EQ(loaded->recording_metadata->sessions.size(), 1u);
}

TEST_F(ProjectFromRecording, MarkersAreDatedWithinTheSessionTheyFallIn) {
  RecordingPlan plan;
  // A pause of one minute between the sessions.
  plan.sessions = {{3000, 1'800'000'000'000, 100}, {3000, 1'800'000'063'000, 63'100}};
  auto o = options();
  // The joined recording is 6000 long, with the second session starting at 3000. 2999 is still in
  // the first session, while 3000 belongs to the second and is dated 08:01:03, after the pause.
  // 4500 is 1500 into the second session. 7000 lies past the end and is counted on from the last
  // session's start: 63 s + 4 s gives 08:01:07. Infinity has no date and gives an empty string,
  // but the marker keeps its place in the list.
  o.markers_ms = {2999, 3000, 4500, 7000, std::numeric_limits<double>::infinity()};
  auto made = create_project_from_recording(recording(plan), o);
  ASSERT_TRUE(made) << made.error().to_string();
  std::vector<std::string> dates;
  for (const auto& marker : made->markers) dates.push_back(marker.as_object().find("date")->as_string());
  EXPECT_EQ(dates, (std::vector<std::string>{"2027-01-15T08:00:02.999Z", "2027-01-15T08:01:03.000Z",
                                             "2027-01-15T08:01:04.500Z", "2027-01-15T08:01:07.000Z", ""}));
}

TEST_F(ProjectFromRecording, CornersPaddingAndDeviceFrameFollowTheScreenRecorder) {
  struct Case {
    const char* label;
    std::optional<std::string> crop;
    std::optional<std::string> bounds;
    bool device;
    double radius, padding;
    std::optional<std::string> frame_key;
  };
  // Without a device frame, a crop gives rounded corners and padding, and no crop gives neither.
  // With a frame the radius is 0 and the padding 0.08 whatever the rectangle is; the rectangle
  // then picks the frame. It may come from the bounds (the tall row) or from the crop (the wide
  // row). With neither, the frame key stays unset instead of being guessed.
  std::vector<Case> cases{
      {"crop", "[0, 0, 1280, 720]", std::nullopt, false, 16, 0.1, std::nullopt},
      {"no crop", std::nullopt, std::nullopt, false, 0, 0, std::nullopt},
      {"tall", std::nullopt, "{\"x\": 0, \"y\": 0, \"width\": 1080, \"height\": 2340}", true, 0, 0.08,
       "phone-black"},
      {"wide", "[0, 0, 1440, 1000]", std::nullopt, true, 0, 0.08, "tablet-black"},
      {"unknown rect", std::nullopt, std::nullopt, true, 0, 0.08, std::nullopt},
  };
  for (const auto& c : cases) {
    RecordingPlan plan;
    plan.crop_rect = c.crop;
    plan.bounds = c.bounds;
    auto o = options(c.label);
    o.device_frame = c.device;
    // The label names both the recording folder and the project, so the rows do not collide and a
    // failure can be told by its folder.
    auto made = create_project_from_recording(recording(plan, c.label), o);
    ASSERT_TRUE(made) << c.label << ": " << made.error().to_string();
    const project::Config& config = made->project.config;
    EXPECT_EQ(config.styles.screen_border_radius, c.radius) << c.label;
    EXPECT_EQ(config.output.padding_ratio01, c.padding) << c.label;
    EXPECT_EQ(config.device.frame_key, c.frame_key) << c.label;
    // The mockup switch is on in all rows, also those without a device frame; what tells them
    // apart is the frame key.
    EXPECT_TRUE(config.device.enable_mockup) << c.label;
  }
}

TEST_F(ProjectFromRecording, MissingInputGivesNoZoomsAndNoError) {
  struct Case {
    const char* label;
    bool input_recorder, input_sessions;
    std::optional<std::string> clicks;
  };
  // The first two rows plan clicks but take away the input recorder or its sessions; the third has
  // sessions but no clicks. The last is JSON cut off in the middle. Automatic zooms are an extra,
  // so none of these may make the project fail.
  std::vector<Case> cases{
      {"no input recorder", false, false, click_events(2000, 1, 1)},
      {"input without sessions", true, false, click_events(2000, 1, 1)},
      {"no event files", true, true, std::nullopt},
      {"broken clicks file", true, true, "[{\"type\": "},
  };
  for (const auto& c : cases) {
    RecordingPlan plan;
    plan.input_recorder = c.input_recorder;
    plan.input_sessions = c.input_sessions;
    plan.clicks = c.clicks;
    auto o = options(c.label);
    o.auto_zoom = true;
    auto made = create_project_from_recording(recording(plan, c.label), o);
    ASSERT_TRUE(made) << c.label << ": " << made.error().to_string();
    EXPECT_TRUE(made->project.scenes[0].zooms.empty()) << c.label;
  }
}

// A click after a pause zooms at its time on the recording: after the
// length of the session before it.
TEST_F(ProjectFromRecording, AutomaticZoomsCoverLaterSessions) {
  RecordingPlan plan;
  // The second session starts at 9000 on both clocks, counted from the first one's wall clock
  // start: 6 s of recording and then a pause of 3 s. The pause takes no room on the project's
  // timeline, where the second session begins at 6000.
  plan.sessions = {{6000, 1'800'000'000'000, 100}, {6000, 1'800'000'009'000, 9000}};
  fs::path source = recording(plan);
  // Click files are numbered by session, so this one belongs to the second. 10900 - 9000 is the
  // 1900 of the note.
  write_text(source / "mouseclicks-1.json", click_events(10900, 640, 360));  // 1900 ms into session 1
  auto o = options();
  o.auto_zoom = true;
  auto made = create_project_from_recording(source, o);
  ASSERT_TRUE(made) << made.error().to_string();
  const auto& zooms = made->project.scenes[0].zooms;
  ASSERT_EQ(zooms.size(), 1u);
  // On the timeline the click is at 6000 + 1900 = 7900. The zoom runs from 300 before it to 2500
  // after it, so 7600 to 10400. Using the event clock directly would add the pause as well.
  EXPECT_EQ(zooms[0].source_start_ms, 7600);
  EXPECT_EQ(zooms[0].source_end_ms, 10400);
}

TEST_F(ProjectFromRecording, BackgroundIsTheDefaultSystemWallpaperWhenOneIsThere) {
  fs::path collection = temp / "data" / "Clipwright" / "system-wallpapers" / "backgrounds" / "System";
  write_text(collection / "img100.jpg", "x");
  write_text(collection / "img0.jpg", "x");
  // A half-written download: it ends in .jpg and sorts before img0.jpg, so simply taking the first
  // name in order would pick it.
  write_text(collection / ".img0.jpg.tmp.jpg", "x");
  auto made = create_project_from_recording(recording({}), options());
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(made->project.config.styles.background.system_name, "System/img0.jpg");
}

TEST_F(ProjectFromRecording, SecondRecordingOfANameGetsTheNextPackageButKeepsTheName) {
  ASSERT_TRUE(create_project_from_recording(recording({}, "one"), options("Name")));
  auto second = create_project_from_recording(recording({}, "two"), options("Name"));
  ASSERT_TRUE(second) << second.error().to_string();
  // The counter goes into the folder name alone; the project inside keeps the name it was given.
  EXPECT_EQ(second->folder, projects / "Name 2.clipwright");
  auto loaded = project::load_project_folder(second->folder);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->project.name, "Name");
}

// 100 four-byte characters are 400 bytes: a file system takes 255 a name.
TEST_F(ProjectFromRecording, ALongNameOfWideCharactersStillMakesAPackage) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "\xf0\x9f\x8e\xac";
  // The second round finds the first one's package in place, so the shortened name must also leave
  // room for a counter.
  for (const char* folder : {"one", "two"}) {
    auto made = create_project_from_recording(recording({}, folder), options(name));
    ASSERT_TRUE(made) << made.error().to_string();
    std::string package = made->folder.filename().string();
    EXPECT_LE(package.size(), 255u);
    EXPECT_TRUE(package.ends_with(".clipwright")) << package;
    EXPECT_TRUE(unicode::is_valid_utf8(package)) << package;
    // The project's name may be shortened too, but what is left must be an unchanged beginning of
    // the wanted name, cut between characters.
    EXPECT_TRUE(name.starts_with(made->project.name));
    EXPECT_TRUE(unicode::is_valid_utf8(made->project.name));
    EXPECT_TRUE(project::load_project_folder(made->folder));
  }
  // A stem that already fills the limit is cut again to make room for a counter.
  std::string stem(250, 'a');
  fs::create_directory(projects / (stem.substr(0, 244) + ".clipwright"));
  // The ending .clipwright takes 11 bytes, so 244 bytes of stem fill the 255 exactly, and that
  // folder was just made. The next candidate needs 2 more bytes for " 2", which leaves 242 for the
  // stem.
  fs::path next = project::unique_package_name(projects, stem);
  EXPECT_EQ(next.filename().string(), stem.substr(0, 242) + " 2.clipwright");
}

TEST_F(ProjectFromRecording, RecordingsOfOneNameMadeAtOnceNeverShareAPackage) {
  constexpr int count = 6;
  std::vector<fs::path> sources;
  for (int i = 0; i < count; ++i) {
    sources.push_back(recording({}, "r" + std::to_string(i)));
    // A file that no other recording has, so that a mix-up between two packages can be seen.
    write_text(sources.back() / ("only-" + std::to_string(i)), "x");
  }
  // Starting from an error means that a slot no thread filled fails the check below. The vector
  // has its full size before the threads start, and each thread writes its own element, so no lock
  // is needed.
  std::vector<Result<project::ProjectPackage>> results(
      count, std::unexpected(Error::project(project::ProjectError::Cancelled{})));
  {
    // The threads join when this vector goes out of scope. The inner block therefore has to close
    // before the results are read. `i` is captured by value, as the loop goes on while the threads
    // run.
    std::vector<std::jthread> threads;
    for (int i = 0; i < count; ++i)
      threads.emplace_back(
          [&, i] { results[i] = create_project_from_recording(sources[i], options("Same")); });
  }
  std::set<fs::path> folders;
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().to_string();
    folders.insert(results[i]->folder);
    fs::path recorded = results[i]->folder / "recording";
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(recorded)) {
      (void)entry;
      ++entries;
    }
    EXPECT_TRUE(fs::exists(recorded / ("only-" + std::to_string(i))));
    // The entry count shows that nothing of another recording was mixed in, which finding its own
    // file would not show.
    EXPECT_EQ(entries, 2u) << recorded;  // metadata.json and its own marker file
  }
  // The set drops equal paths, so six entries mean six different packages.
  EXPECT_EQ(folders.size(), static_cast<std::size_t>(count));
}

TEST_F(ProjectFromRecording, RecordingOnAnotherFileSystemIsCopiedAndItsSourceRemoved) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  struct stat shm {
  }, here{};
  ASSERT_EQ(::stat("/dev/shm", &shm), 0);
  ASSERT_EQ(::stat(temp.path().c_str(), &here), 0);
  // On one file system a plain rename would do, and the copying this test is about would not run.
  if (shm.st_dev == here.st_dev) GTEST_SKIP() << "/dev/shm is on the test folder's file system";

  // mkdtemp writes the folder's real name over the X characters, so this must be a writable array
  // and not a pointer to a literal.
  char pattern[] = "/dev/shm/cw-recording-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  fs::path shm_folder = pattern;
  fs::path source = shm_folder / "Demo";
  write_recording(source, {});
  write_test_video(source / "channel-1-display-0.mp4");
  write_text(source / "cursors" / "arrow.png", "png");
  // A link inside the recording is neither followed nor copied.
  write_text(temp / "outside.txt", "outside");
  fs::create_symlink(temp / "outside.txt", source / "link.txt");

  std::stop_source stop;
  const Progress progress(stop.get_token());
  auto made = create_project_from_recording(source, options(), progress);
  ASSERT_TRUE(made) << made.error().to_string();
  fs::path recorded = made->folder / "recording";
  EXPECT_EQ(read_text(recorded / "channel-1-display-0.mp4").size(),
            fs::file_size(recorded / "channel-1-display-0.mp4"));
  EXPECT_GT(fs::file_size(recorded / "channel-1-display-0.mp4"), 0u);
  EXPECT_EQ(read_text(recorded / "cursors" / "arrow.png"), "png");
  // symlink_status looks at the link itself. A plain exists would follow it, and would miss a
  // copied link whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(recorded / "link.txt")));
  EXPECT_EQ(read_text(temp / "outside.txt"), "outside");
  EXPECT_FALSE(fs::exists(source));
  // What counts towards the total must also be counted as done by the end; a link that was added
  // to the total and then skipped would leave the two apart.
  EXPECT_EQ(progress.done(), progress.total());
  // This folder is outside the test's own temp folder and has to be removed by hand.
  fs::remove_all(shm_folder);
}

TEST_F(ProjectFromRecording, FailedSavePutsTheRecordingBackAndLeavesNoPackage) {
  RecordingPlan plan;
  plan.sessions = {{6000, 1'800'000'000'000, 100}};
  fs::path source = recording(plan);
  write_text(source / "channel-1-display-0.mp4", "media");
  // Kept to compare later: the recording must come back with the same bytes, not merely exist
  // again.
  std::string metadata = read_text(source / "metadata.json");

  auto o = options();
  // A number without a JSON text: the store refuses to save such a document.
  o.before_first_save = [](project::ProjectPackage& p) -> Result<void> {
    p.project.config.cursor.size = std::numeric_limits<double>::quiet_NaN();
    return {};
  };
  auto made = create_project_from_recording(source, o);
  ASSERT_FALSE(made);
  const auto* store = made.error().get_if<Error::Project>();
  ASSERT_NE(store, nullptr) << made.error().to_string();
  // The cause shows that the save itself failed, on the number the hook planted, and not some
  // earlier step such as the move.
  EXPECT_TRUE(store->cause.is<project::ProjectError::SuperJson>()) << made.error().to_string();
  EXPECT_EQ(store->context, "");
  EXPECT_EQ(read_text(source / "metadata.json"), metadata);
  EXPECT_EQ(read_text(source / "channel-1-display-0.mp4"), "media");
  // Empty means that not even an unfinished package folder is left behind.
  EXPECT_TRUE(fs::is_empty(projects));
}

// A metadata.json may claim a length no recording has. The project takes
// the length the screen file really plays, and the recording is moved in as
// it was; where the file tells none, the making is refused naming the bound
// and the recording stays where it was, as it was, with no package left.
TEST_F(ProjectFromRecording, AnImpossibleLengthInTheMetadataIsTheScreenFilesLength) {
  struct Case {
    std::string claimed;  // durationMs as metadata.json writes it
    std::string in_error;
  };
  // The second text is how the refusal prints the claimed number. 1e308 and 2^64 are far too
  // large, -6000 is below the range, and 1000000001 is one past its upper end.
  const Case cases[] = {
      {"1e308", "1e+308"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-6000", "-6000"},
      {"1000000001", "1000000001"},
  };
  const fs::path second = temp / "one-second.mp4";
  write_test_video(second);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.claimed);
    const std::string name = "Claim " + std::to_string(++n);
    RecordingPlan plan;
    // The click is so early that the usual 2500 ms after it would run past the end of a one-second
    // video, though not past the 6 s the plan gives.
    plan.clicks = click_events(300, 640, 360);
    fs::path source = recording(plan, name);
    fs::copy_file(second, source / "channel-1-display-0.mp4");
    std::string metadata = read_text(source / "metadata.json");
    const std::string real = "\"durationMs\": " + std::to_string(6000.0);
    // The searched text is the duration as std::to_string prints it, 6000.000000. All places that
    // hold it are changed, so no copy of the real length is left in the file. The loop ends
    // because no claimed value contains the searched text.
    for (auto at = metadata.find(real); at != std::string::npos; at = metadata.find(real))
      metadata.replace(at, real.size(), "\"durationMs\": " + c.claimed);
    write_text(source / "metadata.json", metadata);
    const std::string video = read_text(source / "channel-1-display-0.mp4");

    auto o = options(name);
    o.auto_zoom = true;
    o.markers_ms = {5000};
    auto made = create_project_from_recording(source, o);
    ASSERT_TRUE(made) << made.error().to_string();
    auto loaded = project::load_project_folder(made->folder);
    ASSERT_TRUE(loaded) << project::to_string(loaded.error());
    const project::Scene& scene = loaded->project.scenes.at(0);
    ASSERT_EQ(scene.slices.size(), 1u);
    EXPECT_NEAR(scene.slices[0].source_end_ms, 1000, 50);
    // Zooms have to be cut to the length the screen file gave, not to the claimed one.
    for (const auto& zoom : scene.zooms) EXPECT_LE(zoom.source_end_ms, scene.slices[0].source_end_ms);
    EXPECT_TRUE(scene.chapters().empty());  // the marker lies past the real end
    // The corrected length goes into the project alone; the recording's own metadata keeps its
    // wrong claim, byte for byte.
    EXPECT_EQ(read_text(made->folder / "recording" / "metadata.json"), metadata);
    EXPECT_EQ(read_text(made->folder / "recording" / "channel-1-display-0.mp4"), video);

    // No screen file that plays: refused, naming the bound.
    fs::path other = recording(plan, name + " again");
    write_text(other / "metadata.json", metadata);
    // Plain text in place of a video, so no length can be read from it and the claim has nothing
    // to fall back on.
    write_text(other / "channel-1-display-0.mp4", "media");
    auto refused = create_project_from_recording(other, options(name + " again"));
    ASSERT_FALSE(refused);
    // Only the beginning is compared: what follows is the media reader's own reason, which may be
    // worded differently.
    EXPECT_TRUE(refused.error().to_string().starts_with(
        "reading recording metadata: I/O error at " + other.string() + ": sessions[0].durationMs is " +
        c.in_error + " ms, not a length the program takes (0 to 1000000000 ms), and its screen file does not read: "))
        << refused.error().to_string();
    EXPECT_EQ(read_text(other / "metadata.json"), metadata);
    EXPECT_EQ(read_text(other / "channel-1-display-0.mp4"), "media");
    EXPECT_FALSE(fs::exists(projects / (name + " again.clipwright")));
  }

  // Each session within the bound, the whole past it: refused.
  RecordingPlan plan;
  // 600000000 passes for each session, but the two add up to 1200000000, past the 1000000000
  // allowed. The playable screen file does not help here, because no single session's length is in
  // doubt.
  plan.sessions = {{6e8, 1'800'000'000'000, 100}, {6e8, 1'800'000'001'000, 200}};
  fs::path source = recording(plan, "Too long");
  fs::copy_file(second, source / "channel-1-display-0.mp4");
  const std::string metadata = read_text(source / "metadata.json");
  auto refused = create_project_from_recording(source, options("Too long"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "reading recording metadata: I/O error at " + source.string() +
                ": the recording is 1200000000 ms long, past the longest time the program takes (1000000000 ms)");
  EXPECT_EQ(read_text(source / "metadata.json"), metadata);
  EXPECT_FALSE(fs::exists(projects / "Too long.clipwright"));

  // A number past any double is no JSON the reader takes.
  fs::path huge = recording(plan, "Huge");
  std::string text = read_text(huge / "metadata.json");
  // The text replaced is the first session's length as the fixture prints it: 9 digits, the point
  // and 6 decimals make the 16 characters. A double ends near 1.8e308, so 1e400 fails while the
  // JSON is parsed, before any length is checked; hence a JSON error and not the refusal above.
  text.replace(text.find("600000000.000000"), 16, "1e400");
  write_text(huge / "metadata.json", text);
  auto unread = create_project_from_recording(huge, options("Huge"));
  ASSERT_FALSE(unread);
  EXPECT_TRUE(unread.error().to_string().starts_with("reading recording metadata: JSON error in "))
      << unread.error().to_string();
  EXPECT_EQ(read_text(huge / "metadata.json"), text);
}

TEST_F(ProjectFromRecording, ChangesBeforeTheFirstSaveAreSavedAndTheirFailureLeavesNoPackage) {
  RecordingPlan plan;
  plan.sessions = {{6000, 1'800'000'000'000, 100}};
  fs::path source = recording(plan);
  write_text(source / "channel-1-display-0.mp4", "media");

  auto o = options();
  // The hook sees the package after its folder is chosen and before its project file exists. The
  // error it may return here stops the making, so a save that came too early would show up at the
  // ASSERT below.
  o.before_first_save = [](project::ProjectPackage& p) -> Result<void> {
    // Nothing is saved yet: the hook's change is all the first save holds.
    if (fs::exists(p.folder / std::string(project::project_file_name)))
      return std::unexpected(Error::package("saved too early"));
    p.project.name = "Designed";
    return {};
  };
  auto made = create_project_from_recording(source, o);
  ASSERT_TRUE(made) << made.error().to_string();
  auto loaded = project::load_project_folder(made->folder);
  ASSERT_TRUE(loaded) << project::to_string(loaded.error());
  EXPECT_EQ(loaded->project.name, "Designed");
  EXPECT_FALSE(fs::exists(made->folder / std::string(project::backup_file_name)));

  fs::path second = recording(plan, "Second");
  write_text(second / "channel-1-display-0.mp4", "media");
  // The options are used again, so this making wants the name "Demo" too and would have needed a
  // numbered folder.
  o.before_first_save = [](project::ProjectPackage&) -> Result<void> {
    return std::unexpected(Error::package("no design"));
  };
  auto refused = create_project_from_recording(second, o);
  ASSERT_FALSE(refused);
  // The hook's error comes back as it was, with no context put in front.
  EXPECT_EQ(refused.error().to_string(), "no design");
  EXPECT_EQ(read_text(second / "channel-1-display-0.mp4"), "media");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(projects)) left.push_back(e.path().filename().string());
  // What is left is the first making's package. Its folder still follows the name in the options,
  // although the hook renamed the project inside to "Designed".
  EXPECT_EQ(left, std::vector<std::string>{"Demo.clipwright"});
}

TEST_F(ProjectFromRecording, FailuresNameWhatWasBeingDone) {
  // No metadata.
  fs::create_directories(temp / "empty");
  auto no_metadata = create_project_from_recording(temp / "empty", options());
  ASSERT_FALSE(no_metadata);
  EXPECT_TRUE(no_metadata.error().to_string().starts_with("reading recording metadata: I/O error at "))
      << no_metadata.error().to_string();

  // A projects folder that cannot be made.
  write_text(temp / "file", "x");
  auto o = options();
  // The parent is a regular file, so no folder can be made below it, whatever rights the test runs
  // with.
  o.projects_dir = temp / "file" / "Projects";
  auto no_folder = create_project_from_recording(recording({}), o);
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(
      no_folder.error().to_string().starts_with("creating " + (temp / "file" / "Projects").string() + ": "))
      << no_folder.error().to_string();
  // The failure comes with the recording still in its place.
  EXPECT_TRUE(fs::exists(temp / "recordings" / "Demo" / "metadata.json"));
}

// MP4 boxes as a recorder's fragmented channel holds them.
std::string be32(std::uint64_t n) {
  std::string out(4, '\0');
  // Highest byte first, as MP4 stores numbers: 1000 gives 00 00 03 e8. Only the low 32 bits are
  // written, so callers must stay at or below 0xffffffff; the largest values used below just do.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (24 - 8 * i)) & 0xff);
  return out;
}
// The size counts its own 4 bytes and the 4 of the type: "mdat" with "frames" is 14. A parent's
// size covers its children, so inner boxes are built first and passed in as the body.
std::string box(std::string_view type, std::string_view body) {
  return be32(8 + body.size()) + std::string(type) + std::string(body);
}
// An init segment of timescale 1000.
std::string init_segment() {
  // In this version 0 layout the fourth number is the timescale. With 1000 units a second, the
  // sample durations below read as milliseconds.
  const std::string mdhd = box("mdhd", be32(0) + be32(0) + be32(0) + be32(1000) + be32(0) + be32(0));
  // The default sample duration here is 0, so a segment's length has to come from its own track
  // fragment.
  const std::string trex = box("trex", be32(0) + be32(1) + be32(1) + be32(0) + be32(0) + be32(0));
  return box("ftyp", "iso6") + box("moov", box("trak", box("mdia", mdhd)) + box("mvex", trex));
}
// A track fragment of `runs` runs of `count` samples, each `duration` long.
std::string traf(std::uint64_t duration, std::uint64_t count, int runs = 1) {
  // Flag 0x08 says that a default sample duration follows the track number. The runs have no flags
  // and so no durations of their own, which makes the length runs * count * duration: traf(1000,
  // 2) is 2000 units, 2 s.
  std::string body = box("tfhd", be32(0x08) + be32(1) + be32(duration));
  for (int i = 0; i < runs; ++i) body += box("trun", be32(0) + be32(count));
  return box("traf", body);
}
// Several track fragments can be passed joined together, and their lengths add up. The media bytes
// are a dummy, since the length is read from the boxes before them.
std::string segment(std::string_view trafs) {
  return box("moof", box("mfhd", be32(0) + be32(1)) + std::string(trafs)) + box("mdat", "frames");
}

// The rescue reads a segment's length from its boxes: one whose samples
// would add up past 64 bits (wrapping to a few seconds) or past the longest
// time the program takes is no whole segment, and the segments end before it.
TEST(KilledSessionSegments, ASegmentClaimingAnImpossibleLengthEndsThem) {
  struct Case {
    const char* what;
    std::string trafs;
  };
  // The second row, about 1.8e19 units, still fits in 64 bits, so checking for overflow alone
  // would let it through; the limit on time has to catch it. The third is 1000001 s, one second
  // past the longest time.
  const Case cases[] = {
      // 4 runs of 2^31 samples of 2^31 units: 2^64, which wraps to 0, then 3000 units.
      {"wraps to 3 s", traf(1ULL << 31, 1ULL << 31, 4) + traf(1000, 3)},
      {"(2^32 - 1)^2 units", traf(0xffffffff, 0xffffffff)},
      {"just past the longest time", traf(1000, 1'000'001)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cw::testing::TempFolder dir;
    write_text(dir / "ch-0-0000.mp4", init_segment());
    write_text(dir / "ch-0-0001.m4s", segment(traf(1000, 2)));
    write_text(dir / "ch-0-0002.m4s", segment(c.trafs));
    // This segment is sound, but it comes after the bad one. Counting it would join pictures
    // across a gap, so the list must stop at segment 1.
    write_text(dir / "ch-0-0003.m4s", segment(traf(1000, 1)));
    const auto segments = detail::whole_segments(dir.path(), "ch-0");
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].name, "ch-0-0001.m4s");
    EXPECT_EQ(segments[0].duration_s, 2.0);
  }
  // At the longest time, a segment still counts.
  cw::testing::TempFolder dir;
  write_text(dir / "ch-0-0000.mp4", init_segment());
  // A million samples of one second are exactly the longest time: the limit itself is allowed.
  write_text(dir / "ch-0-0001.m4s", segment(traf(1000, 1'000'000)));
  const auto segments = detail::whole_segments(dir.path(), "ch-0");
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].duration_s, 1e6);
}

TEST(MoveDir, NeverReplacesAFolderThatIsThere) {
  TempFolder temp;
  write_text(temp / "a" / "one", "1");
  write_text(temp / "b" / "two", "2");
  const Progress progress;
  auto moved = move_dir(temp / "a", temp / "b", progress);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(fs::exists(temp / "a" / "one"));
  EXPECT_FALSE(fs::exists(temp / "b" / "one"));
  // The same source moves to a free name straight after the refusal, so the failed try left it
  // whole.
  ASSERT_TRUE(move_dir(temp / "a", temp / "c", progress));
  EXPECT_EQ(read_text(temp / "c" / "one"), "1");
}

TEST(ImportPackage, OpensOwnPackagesInPlaceRenamesForeignOnesInTheProjectsFolderCopiesOthers) {
  TempFolder temp;
  fs::path projects = temp / "Projects";
  auto package = [](const fs::path& folder) {
    write_text(folder / "project.json", "{}");
    write_text(folder / "recording" / "metadata.json", "{}");
  };
  const Progress progress;

  fs::path own = temp / "elsewhere" / "Mine.clipwright";
  // No such folder was written: a path with the program's own ending comes back as it is, without
  // a look at the disk.
  EXPECT_EQ(import_package(own, projects, progress).value(), own);
  fs::path upper = temp / "elsewhere" / "Upper.SCREENSTUDIO";
  package(upper);
  // The ending in capitals is left in place, whereas the same ending in small letters is copied
  // from this very folder further down.
  EXPECT_EQ(import_package(upper, projects, progress).value(), upper);

  package(projects / "Talk.clipwright");
  package(projects / "Talk.screenstudio");
  auto renamed = import_package(projects / "Talk.screenstudio", projects, progress);
  ASSERT_TRUE(renamed) << renamed.error().to_string();
  // "Talk" is taken by the package beside it, so the counter applies here as well. The folder
  // already lies in the projects folder and is therefore renamed, with no second copy left under
  // the old name.
  EXPECT_EQ(*renamed, projects / "Talk 2.clipwright");
  EXPECT_TRUE(fs::exists(projects / "Talk 2.clipwright" / "project.json"));
  EXPECT_FALSE(fs::exists(projects / "Talk.screenstudio"));

  fs::path outside = temp / "elsewhere" / "Demo.screenstudio";
  package(outside);
  auto copied = import_package(outside, projects, progress);
  ASSERT_TRUE(copied) << copied.error().to_string();
  EXPECT_EQ(*copied, projects / "Demo.clipwright");
  EXPECT_TRUE(fs::exists(projects / "Demo.clipwright" / "recording" / "metadata.json"));
  // Importing from elsewhere copies, so the original package stays complete where it was.
  EXPECT_TRUE(fs::exists(outside / "project.json"));

  auto missing = import_package(temp / "none.screenstudio", projects, progress);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "importing " + (temp / "none.screenstudio").string() +
                ": not a project package: " + (temp / "none.screenstudio").string());
}

TEST(ProjectsDir, IsInTheHomeFolder) {
  // HOME is replaced for this block only. The folder it names need not exist, as the path is just
  // put together from it.
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(projects_dir(), fs::path("/home/someone/Clipwright Projects"));
  EXPECT_EQ(default_wallpaper_name(), "Neon/dracula.jpg");
}

}  // namespace
}  // namespace cw::session
