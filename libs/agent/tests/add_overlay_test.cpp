// add_overlay against a host whose imports copy real files, made with ffmpeg
// here, into a real package folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cw/agent/tool_host.hpp"
#include "cw/agent/tools.hpp"
#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/probe.hpp"
#include "cw/project/media_import.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/records.hpp"
#include "test_host.hpp"
#include "tool_fixture.hpp"

namespace cw::agent {
namespace {

namespace fs = std::filesystem;
using fixture::error_of;
using fixture::parsed;
using fixture::run;

// Runs ffmpeg with the given arguments after a common prefix: `-y` overwrites an existing output,
// and `-nostdin` keeps it from waiting for input. ASSERT needs a void function and leaves only
// this helper, so after a failure SetUp still carries on with the next step.
void make_media(const std::vector<std::string>& args) {
  ASSERT_TRUE(media::ffmpeg_path());
  Command c(*media::ffmpeg_path(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"});
  for (const auto& a : args) c.arg(a);
  auto out = run_capture(c);
  ASSERT_TRUE(out && out->status.success()) << (out ? out->stderr_bytes : out.error().to_string());
}

// The two overlay imports over the package's media import; every other
// operation is not lent here. The SVG "drawing" is a picture made beforehand.
class OverlayHost final : public fixture::TestHost {
 public:
  OverlayHost(fs::path package, fs::path drawn) : package_(std::move(package)), drawn_(std::move(drawn)) {}

  // Filled before the import is tried, so refused and failing inputs are listed too. Tests read it
  // by position, one entry per call that reached the host.
  std::vector<std::string> asked;  // every path or SVG text, as given

  HostResult<project::MediaItem> import_overlay_file(std::string_view path) const override {
    // The import methods are const, so recording the request has to cast that away. It works
    // because the test's host object is not itself const.
    const_cast<OverlayHost*>(this)->asked.emplace_back(path);
    return import(fs::path(path));
  }
  HostResult<project::MediaItem> import_svg_overlay(std::string_view svg) const override {
    const_cast<OverlayHost*>(this)->asked.emplace_back(svg);
    if (svg.find("<svg") == std::string_view::npos) return std::unexpected(std::string("that is not SVG"));
    return import(drawn_);
  }

 private:
  // Shared by both imports, and copies into the package folder as a real editor would. A picture
  // gets no duration. For other kinds a failed probe just leaves the duration empty, and the
  // import still goes ahead.
  HostResult<project::MediaItem> import(const fs::path& file) const {
    std::optional<double> duration;
    if (project::media_kind_for_path(file) != project::MediaKind::Image) {
      if (auto info = media::probe_media(file)) duration = info->duration_ms();
    }
    auto item = project::import_media_file(package_, file, duration, false);
    if (!item) return std::unexpected(item.error().to_string());
    return *item;
  }

  fs::path package_;
  fs::path drawn_;
};

// Each test gets its own temporary folder, holding an empty package and, beside it, a picture, a 3
// s video and a 1 s sound. The scene is one 10 s recording, and the time limits in the cases below
// follow from that length.
class AddOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    package = folder.path() / "package";
    fs::create_directories(package);
    make_media({"-f", "lavfi", "-i", "color=c=red:s=32x24", "-frames:v", "1",
                (folder.path() / "logo.png").string()});
    make_media({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                (folder.path() / "clip.mp4").string()});
    make_media({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                (folder.path() / "beep.wav").string()});
    // The same picture serves as the rendered SVG, so an SVG import and an import of logo.png
    // bring in identical content.
    host = std::make_shared<OverlayHost>(package, folder.path() / "logo.png");
    context.project.scenes.push_back(testing::scene_of({testing::recording("a", 0, 10000)}));
    context.host = host;
  }

  std::string file(std::string_view name) const { return (folder.path() / name).string(); }

  // Gives an empty set while the package has no media folder yet, so a before and after comparison
  // also notices the folder's first file.
  std::set<std::string> media_files() const {
    std::set<std::string> names;
    if (fs::exists(package / "media")) {
      for (const auto& e : fs::directory_iterator(package / "media"))
        names.insert(e.path().filename().string());
    }
    return names;
  }

  // Finds the clip a successful call reports by its `id`, and gives null for a failed call. The
  // tracks are copied into `kept` so that the clip outlives this function. The next call replaces
  // that copy, so don't hold a pointer across calls.
  const project::Clip* clip(const ToolResult& r) {
    kept = context.project.scenes.front().tracks();
    return r ? project::find_track_clip(kept, parsed(r->content).get("id")->as_string()) : nullptr;
  }

  cw::testing::TempFolder folder;
  fs::path package;
  std::shared_ptr<OverlayHost> host;
  ToolContext context;
  std::vector<project::Track> kept;
};

// A context without a host shows the order of the checks: the missing start is reported first, and
// only a call with a valid start learns that there is no editor.
TEST_F(AddOverlay, NeedsAStartThenAHost) {
  ToolContext bare;
  bare.project.scenes.push_back(testing::scene_of({testing::recording("a", 0, 4000)}));
  EXPECT_EQ(error_of(run(bare, "add_overlay", R"({"path": "x.png"})")), "`start_ms` must be a number");
  EXPECT_EQ(error_of(run(bare, "add_overlay", R"({"path": "x.png", "start_ms": 0})")),
            "not available here (no editor)");
}

TEST_F(AddOverlay, ImportsAndPlaces) {
  const std::string video = file("clip.mp4");
  struct Case {
    std::string input;
    std::string summary;
    double length_ms;
  };
  // The length comes from the source or the room left. The video gives 3000 ms, even where 5000 is
  // asked for and the summary names that range. A picture defaults to 4000 ms, but from 8000 only
  // 2000 remain before the end at 10000. A blank `svg` counts as absent, while a real one wins
  // over `path`.
  const Case cases[] = {
      {R"({"start_ms": 0, "path": ")" + video + R"("})", "Overlay ", 3000},
      {R"({"start_ms": 0, "duration_ms": 5000, "path": ")" + video + R"("})", " 0:00.0 – 0:05.0", 3000},
      {R"({"start_ms": 8000, "path": ")" + file("logo.png") + R"("})", " 0:08.0 – 0:10.0", 2000},
      {R"({"start_ms": 1000, "path": ")" + file("logo.png") + R"("})", " 0:01.0 – 0:05.0", 4000},
      {R"({"start_ms": 0, "svg": "  ", "path": ")" + file("logo.png") + R"("})", " 0:00.0 – 0:04.0", 4000},
      {R"({"start_ms": 0, "svg": "<svg/>", "path": "/nowhere.png"})", " 0:00.0 – 0:04.0", 4000},
  };
  // The cases run on one context, so overlays pile up in the scene. The checks after the loop
  // depend on that and on the order of the cases.
  for (const auto& k : cases) {
    auto r = run(context, "add_overlay", k.input);
    ASSERT_TRUE(r) << k.input << ": " << r.error();
    EXPECT_NE(r->summary.find(k.summary), std::string::npos) << r->summary;
    const project::Clip* c = clip(r);
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(project::track_clip_length(*c), k.length_ms) << k.input;
    ASSERT_TRUE(c->media);
    const auto media = context.project.scenes.front().media();
    EXPECT_TRUE(std::any_of(media.begin(), media.end(), [&](const auto& m) { return m.id == *c->media; }));
  }
  EXPECT_EQ(host->asked.back(), "<svg/>");  // the SVG is handed over, not the path
  // Index 4 is the case with the blank `svg`: the host was asked for the file, not for the blank
  // text.
  EXPECT_EQ(host->asked[4], file("logo.png"));
  // One media item per content.
  EXPECT_EQ(context.project.scenes.front().media().size(), 2u);

  // Without a placement the overlay is centred. The summary shows the package's file name, which
  // has a prefix ending in a hyphen before the original name.
  auto named = run(context, "add_overlay", R"({"start_ms": 0, "path": ")" + video + R"("})");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->summary.substr(0, 8), "Overlay ");
  EXPECT_NE(named->summary.find("-clip.mp4 0:00.0 – 0:03.0"), std::string::npos) << named->summary;
  EXPECT_EQ(clip(named)->placement, "center");
  EXPECT_TRUE(clip(named)->link);
}

// A failing call changes neither the project nor the package's media folder.
TEST_F(AddOverlay, AFailingCallChangesNothing) {
  const std::string png = file("logo.png");
  struct Case {
    std::string input;
    std::string error;
  };
  // An empty `error` means that the call must fail but its wording is not checked. The limits come
  // from the 10 s scene: a start at 10000 is already outside, and a start at 9900 leaves 100 ms,
  // below the minimum of 200 ms.
  const Case cases[] = {
      {R"({"start_ms": 0})", "give `path` (an image or video file) or `svg` (artwork you write)"},
      {R"({"start_ms": 0, "svg": "   "})",
       "give `path` (an image or video file) or `svg` (artwork you write)"},
      {R"({"start_ms": 0, "path": ")" + file("beep.wav") + R"("})",
       "that is an audio file: use import_file with use_as music, or add_narration"},
      {R"({"start_ms": 0, "svg": "nothing"})", "that is not SVG"},
      {R"({"start_ms": 0, "path": ")" + file("missing.png") + R"("})", ""},
      {R"({"start_ms": 10000, "path": ")" + png + R"("})", "start 0:10.0 is outside the video (0:10.0 long)"},
      {R"({"start_ms": 9900, "path": ")" + png + R"("})",
       "a title or overlay must be at least 0.2 s long (and inside the video)"},
      {R"({"start_ms": 0, "duration_ms": "5", "path": ")" + png + R"("})", "`duration_ms` must be a number"},
      {R"({"start_ms": 0, "duration_ms": 100, "path": ")" + png + R"("})",
       "a title or overlay must be at least 0.2 s long (and inside the video)"},
      {R"({"start_ms": 0, "placement": "middle", "path": ")" + png + R"("})", ""},
      {R"({"start_ms": 0, "anim_in": "spin", "path": ")" + png + R"("})", ""},
  };
  for (const auto& k : cases) {
    // Taken anew for each case, since the wav case may leave a file behind that later cases must
    // not be blamed for.
    const auto before = fixture::bytes_of(context.project);
    const auto files = media_files();
    auto r = run(context, "add_overlay", k.input);
    ASSERT_FALSE(r) << k.input;
    if (!k.error.empty()) {
      EXPECT_EQ(r.error(), k.error) << k.input;
    }
    EXPECT_EQ(fixture::bytes_of(context.project), before) << k.input;
    // Only the audio file, which the host itself brought in, may stay.
    if (k.input.find("beep.wav") == std::string::npos) {
      EXPECT_EQ(media_files(), files) << k.input;
    }
  }
  // Placement and animation errors are found before the host is asked.
  EXPECT_EQ(std::count(host->asked.begin(), host->asked.end(), png), 0);
}

// A `cwMedia` that is a number cannot be read as a list. The call has to fail and name the key
// instead of replacing the stored value, and no imported file may remain in the package.
TEST_F(AddOverlay, KeepsAnUnreadableMediaList) {
  context.project.scenes.front().extras.insert("cwMedia", json::Value(7));
  const auto before = fixture::bytes_of(context.project);
  auto r = run(context, "add_overlay", R"({"start_ms": 0, "path": ")" + file("logo.png") + R"("})");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("cwMedia"), std::string::npos) << r.error();
  EXPECT_EQ(fixture::bytes_of(context.project), before);
  EXPECT_TRUE(media_files().empty());
}

}  // namespace
}  // namespace cw::agent
