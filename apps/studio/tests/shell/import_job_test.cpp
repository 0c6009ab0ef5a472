// The import job's routes with real ffmpeg, and its Loom route against an
// HTTPS server on loopback serving media made at test time.
#include "shell/import_job.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <fstream>
#include <mutex>
#include <stop_token>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/net/test_server.hpp"
#include "cw/project/store.hpp"
#include "cw/session/preview.hpp"
#include "cw/session/project_from_recording.hpp"
#include "cw/session/templates.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "fixtures.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
namespace fx = cw::media::testing;
using cw::testing::ScopedEnv;
using cw::testing::TempFolder;

const std::string loom_id = "0123456789abcdef0123456789abcdef";

// A failed read becomes a text instead of an error, so a comparison with the expected bytes fails
// and shows it.
std::string bytes_of(const fs::path& p) {
  auto text = read_file(p);
  return text ? *text : std::string("(unreadable)");
}

// With the error_code overload a folder that does not exist gives an empty list. The checks for
// "nothing left" therefore hold both when the job cleaned up and when it never made the folder.
// Directory order is unspecified, hence the sort.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The folder-name stamps of this second and the 59 after it.
std::vector<std::string> stamps_of_the_next_minute() {
  std::vector<std::string> out;
  const std::time_t now = std::time(nullptr);
  // Sixty stamps leave room for a slow start of the job. Begun at 10.00.58, the list runs to
  // 10.01.57. The format has to match the one the job uses for its folders, or the tests that
  // block these names would block nothing.
  for (int i = 0; i < 60; ++i) {
    const std::time_t t = now + i;
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
    out.emplace_back(text);
  }
  return out;
}

// Videos made once for the whole suite.
class ImportJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new TempFolder;
    // ASSERT_TRUE returns from the function it stands in, so this lambda must return void. A
    // failed ffmpeg run is recorded with its message, but only the lambda is left.
    auto make = [](std::vector<std::string> args) {
      auto made = fx::ffmpeg(args);
      ASSERT_TRUE(made) << made.error();
    };
    const std::string d = media_->path().string();
    const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    // One second at 10 frames a second, so 10 frames of test picture. The optional tone is a
    // second lavfi input; a file made without it has no audio stream at all, which the cases with
    // `sound` false rely on.
    auto video = [&](const std::string& size, bool sound, const std::string& out) {
      std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=10:duration=1"};
      if (sound) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"});
      a.insert(a.end(), x264.begin(), x264.end());
      if (sound) a.insert(a.end(), {"-c:a", "aac", "-shortest"});
      a.push_back(d + "/" + out);
      make(a);
    };
    video("1080x1920", true, "tall.mp4");
    video("1080x1440", false, "wide.mp4");
    video("320x240", true, "small.mp4");
    // The streams are copied, so the coded frames stay 320 × 240 and only the rotation tag makes
    // the picture upright. An import that ignored the tag would give a picture 320 wide.
    make({"-i", d + "/small.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", d + "/turned.mp4"});
    // A second of picture under three of sound: the header says three seconds.
    make({"-f", "lavfi", "-i", "testsrc2=size=1080x1440:rate=10:duration=1", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
          "-c:a", "aac", d + "/long_sound.mp4"});
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  // Runs before the fixture's members are destroyed, so the preview writers have finished by the
  // time the temporary folder is removed.
  void TearDown() override { session::join_preview_writers(); }

  static fs::path media(const std::string& name) { return media_->path() / name; }

  // Both folders lie in the test's own temporary folder and are only named here, not created.
  // `cli_tool` and `loom` keep their defaults; tests that need them set them on the returned copy.
  ImportServices services() const {
    ImportServices s;
    s.projects_dir = temp / "projects";
    s.recordings_dir = temp / "recordings";
    return s;
  }

  // Shared by the tests of the suite and only read by them. Tests that need other files write into
  // `temp`.
  static inline TempFolder* media_ = nullptr;
  TempFolder temp;
  // Declared after `temp` because it uses its path. Members are destroyed in reverse, so HOME is
  // put back before the folder it names goes away.
  ScopedEnv home{"HOME", temp.path().string()};
};

TEST_F(ImportJob, VideoFilesBecomeProjectsOfTheirOwnRecording) {
  struct Case {
    const char* file;
    bool sound;
    bool tall;
    bool rotated;
  };
  // The tall cases fit a limit of 1.6 times the width. For 1080 that is 1728, so 1920 counts as
  // tall and 1440 does not.
  const Case cases[] = {
      {"tall.mp4", true, true, false},
      {"wide.mp4", false, false, false},
      {"turned.mp4", true, false, true},       // 240 × 320 once upright (not tall: 384 > 320), re-encoded
      {"long_sound.mp4", true, false, false},  // sized by its picture's packets, not its header
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Taken before the import, to compare with the source's bytes at the end of the case.
    const std::string before = bytes_of(media(c.file));
    std::stop_source stop;
    Progress progress(stop.get_token());
    auto made = import_into_project(media(c.file), progress, services());
    ASSERT_TRUE(made) << made.error().to_string();
    EXPECT_EQ(made->parent_path(), temp / "projects");
    EXPECT_EQ(made->stem(), fs::path(c.file).stem());
    // About one second: the total is the video's length, reached at the end.
    EXPECT_GE(progress.total(), 900u);
    // The total is in milliseconds. For long_sound.mp4 a total taken from the header would be near
    // 3000 and break this upper bound, while its 10 frames of picture give about 1000.
    EXPECT_LE(progress.total(), 1100u);
    EXPECT_EQ(progress.done(), progress.total());

    auto package = project::load_project_folder(*made);
    ASSERT_TRUE(package) << package.error().to_string();
    ASSERT_TRUE(package->recording_metadata);
    EXPECT_EQ(package->recording_metadata->sessions.size(), 1u);
    auto meta = json::parse(bytes_of(project::recording_dir(*package) / "metadata.json"));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->get("omnirecorderVersion")->as_string(), "clipwright-import-0.1.70");
    const fs::path rec = project::recording_dir(*package);
    // Compares in both directions: a source with sound must give the microphone file, and a silent
    // one must not leave an empty or stray one.
    EXPECT_EQ(fs::exists(rec / "channel-2-microphone-0.m4a"), c.sound);
    EXPECT_TRUE(fs::exists(rec / "channel-1-display-0.m3u8"));
    EXPECT_FALSE(fs::exists(rec / ".cw-import"));
    EXPECT_EQ(package->project.config.device.frame_key.has_value(), c.tall);
    auto codec = fx::ffprobe_json(rec / "channel-1-display-0.m3u8", {"-show_streams"});
    ASSERT_TRUE(codec) << codec.error();
    const auto& stream = codec->get("streams")->as_array().at(0);
    // For turned.mp4 a width of 240 proves that the pixels themselves were turned, since a plain
    // stream copy would still be 320 wide. The other sources keep their width of 1080.
    EXPECT_EQ(stream.get("width")->as_number(), c.rotated ? 240.0 : 1080.0);
    // The recording moved into the package; the source is untouched.
    EXPECT_TRUE(names_in(temp / "recordings").empty());
    EXPECT_EQ(bytes_of(media(c.file)), before);
  }
}

// A chosen or dropped file that is no video is refused by its name before
// any folder is made: text under a video's name, an empty file, sound alone.
TEST_F(ImportJob, AFileThatIsNoVideoIsRefusedByNameAndNothingIsMade) {
  const fs::path picked = temp.path() / "picked";
  fs::create_directories(picked);
  std::ofstream(picked / "notes.mp4") << "Shopping list: eggs, milk\n";
  std::ofstream(picked / "empty.mov").flush();
  // A well-formed MP4 with an audio stream and no video stream. It shows that a file ffmpeg can
  // open is still refused when it has no picture.
  ASSERT_TRUE(
      fx::ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", (picked / "song.mp4").string()}));
  struct Case {
    const char* file;
    std::string said;
  };
  // The whole message is compared. Only the empty file gets a reason after the colon.
  const Case cases[] = {
      {"notes.mp4", "\"notes.mp4\" is not a video the program can play"},
      {"empty.mov", "\"empty.mov\" is not a video the program can play: the file is empty"},
      {"song.mp4", "\"song.mp4\" is not a video the program can play"},
  };
  for (const Case& c : cases) {
    auto made = import_into_project(picked / c.file, Progress(), services());
    ASSERT_FALSE(made) << c.file;
    EXPECT_EQ(made.error().to_string(), c.said);
  }
  EXPECT_TRUE(names_in(temp / "recordings").empty());
  EXPECT_TRUE(names_in(temp / "projects").empty());
}

TEST_F(ImportJob, UnknownTemplatesAndEmptyTemplateFilesEndWhereTheirRouteSays) {
  auto s = services();
  // What the route's own service gives for the same path.
  auto package_error = [&](const fs::path& p) {
    auto r = session::import_package(p, s.projects_dir, Progress());
    // The "folder " prefix keeps a success from ever looking like an error text, so the two
    // outcomes can be compared as plain strings.
    return r ? "folder " + r->string() : r.error().to_string();
  };
  auto template_error = [&](const fs::path& p) {
    auto r = session::create_project_from_template(p, s.projects_dir);
    return r ? "folder " + r->string() : r.error().to_string();
  };
  struct Case {
    std::string source;
    std::string want;
  };
  // The expected texts come from calling the services directly, so this pins the choice of route
  // and the path handed on, not the wording. "template:" sources reach import_package with their
  // prefix still on, while "template-file:" is cut off first, which leaves an empty path in the
  // third case.
  const Case cases[] = {
      {"template:nope", package_error("template:nope")},
      {"template:", package_error("template:")},
      {"template-file:", template_error("")},
      {"template-file:" + (temp / "none").string(), template_error(temp / "none")},
  };
  for (const auto& c : cases) {
    auto made = import_into_project(c.source, Progress(), s);
    EXPECT_EQ(made ? "folder " + made->string() : made.error().to_string(), c.want) << c.source;
  }
}

TEST_F(ImportJob, TheTemplateToolsFolderCountsOnlyAsAPackageInTheProjectsFolder) {
  auto s = services();
  fs::create_directories(s.projects_dir / "Made.clipwright");
  std::ofstream(s.projects_dir / "Made.clipwright/project.json") << "{}";
  fs::create_directories(temp / "elsewhere/Other.clipwright");
  std::ofstream(temp / "elsewhere/Other.clipwright/project.json") << "{}";
  fs::create_directories(s.projects_dir / "plain");
  fs::create_directory_symlink(temp / "elsewhere/Other.clipwright", s.projects_dir / "Link.clipwright");
  struct Case {
    fs::path printed;
    bool counts;
  };
  // Only a real package folder directly in the projects folder counts. The link has the right
  // place and ending but leads to a package elsewhere, and is refused like the foreign package,
  // the plain folder and a folder outside.
  const Case cases[] = {
      {s.projects_dir / "Made.clipwright", true},
      {temp / "elsewhere/Other.clipwright", false},
      {s.projects_dir / "plain", false},
      {s.projects_dir / "Link.clipwright", false},
      {temp.path(), false},
  };
  for (const auto& c : cases) {
    // Stands in for the template tool: it ignores its arguments, prints one progress line and then
    // the path under test. The file is truncated and written again for each case, and the job can
    // run it only once it has the execute bit.
    s.cli_tool = temp / "tool.sh";
    std::ofstream(*s.cli_tool, std::ios::trunc)
        << "#!/bin/sh\necho progress 1 1\necho '" << c.printed.string() << "'\n";
    ::chmod(s.cli_tool->c_str(), 0755);
    auto made = import_into_project("template:sale", Progress(), s);
    EXPECT_EQ(made.has_value(), c.counts) << c.printed << (made ? "" : ": " + made.error().to_string());
  }
  // Refusing a printed path must not delete what it points to, neither directly nor through the
  // link.
  EXPECT_TRUE(fs::exists(temp / "elsewhere/Other.clipwright/project.json"));
}

TEST_F(ImportJob, RecordingFolderClaimsAndNames) {
  // A long stem is cut on a character boundary so the name fits.
  const std::string stamp = "2026-01-02 03.04.05";
  std::string stem;
  for (int i = 0; i < 200; ++i) stem += "\u00e9";  // 400 bytes
  const std::string name = import_folder_name(stem, stamp);
  // 255 bytes is the usual Linux limit for one file name. "Import ", the space and the 19-byte
  // stamp take 27, which leaves 228 bytes for the stem: at most 114 of the 200 two-byte
  // characters.
  EXPECT_LE(name.size(), 255u);
  EXPECT_TRUE(name.starts_with("Import \u00e9"));
  // A cut in the middle of a character would leave a lone first byte before the space, and this
  // ending would not match.
  EXPECT_TRUE(name.ends_with("\u00e9 " + stamp));
  EXPECT_EQ(import_folder_name("Demo", stamp), "Import Demo " + stamp);

  // A long file name imports.
  const fs::path long_video = temp / (std::string(240, 'v') + ".mp4");
  // The source's own name is valid at 244 bytes, but with "Import " and the stamp its 240-byte
  // stem would make a folder name of 267. The import works only if the job shortens it.
  fs::copy_file(media("small.mp4"), long_video);
  auto made = import_into_project(long_video, Progress(), services());
  ASSERT_TRUE(made) << made.error().to_string();
}

TEST_F(ImportJob, AFolderWithSomethingInItIsNeverUsedOrDeleted) {
  // Every name the job could pick in the next minute holds a user's file.
  auto s = services();
  // The job picks its stamp from the clock when it runs, so the test cannot know which name it
  // will try and occupies all the likely ones.
  for (const auto& stamp : stamps_of_the_next_minute()) {
    const fs::path folder = s.recordings_dir / import_folder_name("small", stamp);
    fs::create_directories(folder);
    std::ofstream(folder / "keep.txt") << "mine";
  }
  auto made = import_into_project(media("small.mp4"), Progress(), s);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().to_string().starts_with("output directory already exists and is not empty: "))
      << made.error().to_string();
  // Still 60 means the job neither removed a user's folder nor added one of its own under another
  // name.
  EXPECT_EQ(names_in(s.recordings_dir).size(), 60u);
  for (const auto& n : names_in(s.recordings_dir))
    EXPECT_EQ(bytes_of(s.recordings_dir / n / "keep.txt"), "mine");
}

TEST_F(ImportJob, TwoImportsOfOneFileInOneSecondNeverShareAFolder) {
  auto s = services();
  // Both results start as an error that fits neither accepted outcome, so an import that never
  // stored its result fails the checks below.
  std::expected<fs::path, JobError> a = std::unexpected(JobError::failed("not run")), b = a;
  {
    // The threads join at the end of this block, so `a` and `b` are complete before they are read.
    // Each thread writes only its own result.
    std::jthread one([&] { a = import_into_project(media("small.mp4"), Progress(), s); });
    std::jthread two([&] { b = import_into_project(media("small.mp4"), Progress(), s); });
  }
  // Each either made its own project, or (same second) found the name taken.
  int made = 0;
  for (const auto* r : {&a, &b}) {
    if (*r) {
      ++made;
      auto package = project::load_project_folder(**r);
      ASSERT_TRUE(package) << package.error().to_string();
      EXPECT_TRUE(fs::exists(project::recording_dir(*package) / "metadata.json"));
    } else {
      EXPECT_TRUE(r->error().to_string().starts_with("output directory already exists"))
          << r->error().to_string();
    }
  }
  // Two projects are possible when the clock ticks over between the two starts, so the count is
  // not fixed. Both imports failing would mean that they blocked each other.
  EXPECT_GE(made, 1);
  EXPECT_TRUE(names_in(s.recordings_dir).empty());
}

TEST_F(ImportJob, StopDuringTheConversionKillsFfmpegAndRemovesTheFolder) {
  auto stop = std::make_shared<std::stop_source>();
  // The first report with some progress asks for the stop, so the cancel arrives while the
  // conversion is under way and not before it. The callback shares ownership of the stop source.
  Progress progress(stop->get_token(), [stop](std::uint64_t done, std::uint64_t) {
    if (done > 0) stop->request_stop();
  });
  auto s = services();
  auto made = import_into_project(media("tall.mp4"), progress, s);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().to_string(), "cancelled");
  // The kind of the error is checked besides its text, since a killed ffmpeg could also be
  // reported as an ordinary failure.
  EXPECT_TRUE(made.error().cancelled());
  EXPECT_TRUE(names_in(s.recordings_dir).empty());
  EXPECT_TRUE(names_in(s.projects_dir).empty());
}

// The Loom route: the service's two doors and the media on one server.
class LoomImport : public ImportJob {
 protected:
  // Both service addresses lead to the one loopback server, and `ca_file` lets the client accept
  // its certificate. The POST handler takes any path and leaves the choice of reply to `answer`;
  // media goes through GET.
  LoomImport() {
    loom.api_origin = server.url("");
    loom.graphql_origin = server.url("");
    loom.ca_file = server.ca_file();
    server.server().Post(".*",
                         [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server.server().Get("/media/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.matches[1];
      if (name == "endless.mp4") {
        // Announces 100,000,000 bytes and sends them in 64 KiB pieces, which keeps a download
        // running long enough to be stopped. Once the server is released the provider returns
        // false, which ends the response so that the handler does not hold up shutdown.
        res.set_content_provider(100'000'000, "video/mp4",
                                 [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                   static const std::string chunk(65536, 'x');
                                   if (server.released()) return false;
                                   sink.write(chunk.data(), chunk.size());
                                   return true;
                                 });
        return;
      }
      res.set_content(bytes_of(media_dir() / name),
                      name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp4");
    });
  }

  fs::path media_dir() const { return served.path(); }

  // Replies of GetVideo and of the sessions door.
  void serve(const std::string& get_video, const std::string& source) {
    std::lock_guard lock(mutex);
    get_video_reply = get_video;
    source_reply = source;
  }

  // Runs on the server's threads while the test may change the replies, hence the lock. "GetVideo"
  // is also the start of "GetVideoSource", so the first branch tells the two queries apart by the
  // absence of the longer name. A GetVideoSource query to /graphql gets 404, which leaves the
  // transcoded-url door as the only source of media.
  void answer(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    if (req.path == "/graphql" && req.body.find("GetVideoSource") == std::string::npos) {
      res.set_content(get_video_reply, "application/json");
    } else if (req.path.find("transcoded-url") != std::string::npos) {
      res.set_content(source_reply, "application/json");
    } else {
      res.status = 404;
    }
  }

  ImportServices loom_services() const {
    ImportServices s = services();
    s.loom = loom;
    return s;
  }

  // The spaces and the newline are deliberate: imports through this link also depend on the
  // trimming that the LoomLinks test checks alone.
  std::string link() const { return "  https://www.loom.com/share/" + loom_id + "\n"; }

  TempFolder served;
  std::mutex mutex;
  std::string get_video_reply, source_reply;
  net::testing::TestHttpsServer server;  // last: its handlers stop before the members above go
  recording::LoomSettings loom;
};

TEST(LoomLinks, AreTheTrimmedTextOfALinkWithAVideoId) {
  EXPECT_EQ(as_loom_link("  https://www.loom.com/share/" + loom_id + "\n"),
            "https://www.loom.com/share/" + loom_id);
  // The same path and id on another host is no Loom link, so the host counts as well as the id. A
  // plain file path gives none either.
  EXPECT_EQ(as_loom_link("https://example.com/share/" + loom_id), std::nullopt);
  EXPECT_EQ(as_loom_link("/home/u/video.mp4"), std::nullopt);
}

TEST_F(LoomImport, DownloadsBecomeProjectsAndLeaveNothingBehind) {
  fs::copy_file(media("small.mp4"), media_dir() / "v.mp4");
  // ffmpeg writes the segments beside the playlist and names them relative to it, so the media
  // route serves them from the same folder.
  auto hls = fx::ffmpeg({"-i", media("small.mp4").string(), "-c", "copy", "-f", "hls", "-hls_time", "1",
                         "-hls_playlist_type", "vod", (media_dir() / "v.m3u8").string()});
  ASSERT_TRUE(hls) << hls.error();
  struct Case {
    const char* name;
    std::string get_video;
    std::string source;
    std::string want;  // the project's stem, or the start of the error
  };
  const std::string titled = R"({"data":{"getVideo":{"name":"Team demo","downloadable":true}}})";
  const Case cases[] = {
      {"MP4", titled, R"({"url":")" + server.url("/media/v.mp4") + R"("})", "Team demo"},
      {"no record: still downloaded, named by default", R"({"data":{}})",
       R"({"url":")" + server.url("/media/v.m3u8") + R"("})", "Loom video"},
      {"downloads off", R"({"data":{"getVideo":{"name":"x","downloadable":false}}})",
       R"({"url":")" + server.url("/media/v.mp4") + R"("})",
       "capture: The owner of this Loom video turned downloads off."},
      // The service's doors skip a DASH manifest: no source is left.
      {"DASH only", titled, R"({"url":")" + server.url("/media/v.mpd") + R"("})",
       "capture: Loom has no public video at that link."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.get_video, c.source);
    std::stop_source stop;
    Progress progress(stop.get_token());
    auto made = import_into_project(link(), progress, loom_services());
    // `want` serves both outcomes, and a wrong one fails either way: an unexpected success has a
    // stem that is not the error text, and an unexpected error does not start with the project's
    // name.
    if (made) {
      EXPECT_EQ(made->stem().string(), c.want);
      // This route reports progress out of a fixed 1000, unlike a file import, whose total is the
      // video's length.
      EXPECT_EQ(progress.total(), 1000u);
      EXPECT_EQ(progress.done(), 1000u);
      auto package = project::load_project_folder(*made);
      ASSERT_TRUE(package) << package.error().to_string();
    } else {
      EXPECT_TRUE(made.error().to_string().starts_with(c.want)) << made.error().to_string();
    }
    // Checked after the failures too: neither the download's folder nor the recording's may
    // remain.
    EXPECT_TRUE(names_in(temp / "recordings").empty())
        << ::testing::PrintToString(names_in(temp / "recordings"));
  }
}

TEST_F(LoomImport, StopDuringTheDownloadRemovesTheDownloadFolder) {
  serve(R"({"data":{"getVideo":{"name":"Long","downloadable":true}}})",
        R"({"url":")" + server.url("/media/endless.mp4") + R"("})");
  auto stop = std::make_shared<std::stop_source>();
  auto downloading = std::make_shared<std::atomic<bool>>(false);
  Progress progress(stop->get_token(), [stop, downloading](std::uint64_t done, std::uint64_t total) {
    // Only a report on the download's scale of 1000 with some progress triggers the stop. The flag
    // then proves that the cancel came from here, as "cancelled" alone would not show when it
    // happened.
    if (total == 1000 && done > 0) {
      *downloading = true;
      stop->request_stop();
    }
  });
  auto made = import_into_project(link(), progress, loom_services());
  ASSERT_FALSE(made);
  EXPECT_TRUE(*downloading);
  EXPECT_EQ(made.error().to_string(), "cancelled");
  EXPECT_TRUE(names_in(temp / "recordings").empty());
}

TEST_F(LoomImport, AUsersDownloadFolderOfTheSameNameIsLeftAlone) {
  fs::copy_file(media("small.mp4"), media_dir() / "v.mp4");
  serve(R"({"data":{"getVideo":{"name":"Demo","downloadable":true}}})",
        R"({"url":")" + server.url("/media/v.mp4") + R"("})");
  // Every name the job could pick in the next minute is a user's folder.
  std::vector<fs::path> users;
  // These are the names the download would take for itself, blocked for a minute as in the test
  // for file imports. There the job gives up; here it has to find another folder and succeed.
  for (const auto& stamp : stamps_of_the_next_minute()) {
    users.push_back(temp / "recordings" / ("Loom download " + stamp));
    fs::create_directories(users.back());
    std::ofstream(users.back() / "mine.mp4") << "mine";
  }
  auto made = import_into_project(link(), Progress(), loom_services());
  ASSERT_TRUE(made) << made.error().to_string();
  // An unchanged count shows that the job's own download and recording folders are gone again, and
  // the files inside show that the user's were not written to.
  EXPECT_EQ(names_in(temp / "recordings").size(), users.size());
  for (const auto& u : users) EXPECT_EQ(bytes_of(u / "mine.mp4"), "mine");
}

}  // namespace
}  // namespace cw::studio
