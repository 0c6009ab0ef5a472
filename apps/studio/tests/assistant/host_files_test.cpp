// The tool host's file import, SVG artwork and recording reads on real files
// and real ffmpeg runs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "assistant/host/files.hpp"
#include "assistant/host/recording_reads.hpp"
#include "assistant/host/svg.hpp"
#include "cw/core/files.hpp"
#include "cw/image/image.hpp"
#include "cw/media/probe.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "fixtures.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using agent::compare_motion_frames;
using agent::MotionLevel;
using agent::MotionSegment;
using cw::testing::ScopedEnv;
using cw::testing::TempFolder;

// Red, green, blue and alpha are each 200 in every pixel, so two pictures differ through their
// size alone. Tests that need files of different bytes ask for different sizes, such as 4 x 4
// against 8 x 8.
std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 200);
  return *image::encode_png({w, h, px});
}

// ASSERT_TRUE leaves this helper and not the test that called it: after a failed write the test is
// marked as failed but runs on.
void write_bytes(const fs::path& p, std::span<const std::uint8_t> bytes) {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(
      write_file_atomic(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

class HostFiles : public ::testing::Test {
 protected:
  // The body runs once the members below are initialised, so both paths and HOME are ready. Of the
  // project's subfolders just "media" is made; "assets" is left out, so a successful import has to
  // create it.
  HostFiles() {
    fs::create_directories(project / "media");
    write_bytes(home / "Pictures" / "logo.png", png_of(4, 4));
  }
  // Order matters here: home and project are built from temp, and home_env from home. Destruction
  // goes in reverse, so HOME stops pointing into the folder before temp is destroyed.
  TempFolder temp;
  fs::path home = temp / "home";
  fs::path project = temp / "Project.cwproj";
  ScopedEnv home_env{"HOME", home.string()};
};

TEST_F(HostFiles, PathsExpandUnderHome) {
  // Blanks and the line break around the path are dropped before the "~" is looked at.
  EXPECT_EQ(expand_user_path("  ~/Pictures/logo.png \n"), home / "Pictures" / "logo.png");
  EXPECT_EQ(expand_user_path("~"), home);
  // A "~" is expanded when it stands alone or before a slash. "~me" stays as it is, and so does a
  // "~" further along the path.
  EXPECT_EQ(expand_user_path("~me/logo.png"), fs::path("~me/logo.png"));
  EXPECT_EQ(expand_user_path("a/~/b"), fs::path("a/~/b"));
  // This inner ScopedEnv takes HOME away for the rest of the test. With nothing to expand to, the
  // path comes back unchanged instead of turning into "/logo.png".
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(expand_user_path("~/logo.png"), fs::path("~/logo.png"));
}

// Only what the user's words name is taken: the path as written (with "~",
// quotes or a full stop after it), or a file right inside a named folder.
TEST_F(HostFiles, OnlyFilesTheUserNamedAreTaken) {
  // Sits two levels below the folder that the words name, so "right inside a named folder" does
  // not cover it.
  write_bytes(home / "Pictures" / "deep" / "x.png", png_of(2, 2));
  // Blanks in both the folder and the file name: the row using it has no quotes round the path, so
  // cutting the words at blanks would not find it.
  write_bytes(home / "My Pictures" / "a b.png", png_of(2, 2));
  const std::string logo = (home / "Pictures" / "logo.png").string();
  // `words` is the user's request and `path` is what the tool call asks for; the two may write the
  // same file differently ("~" or the full path). The refused rows are a file too deep in a named
  // folder, a request without any path, a name that merely starts like the wanted one
  // ("logo.pngx"), and a request for some other file.
  struct Case {
    std::string words;
    std::string path;
    bool taken;
  } cases[] = {
      {"use ~/Pictures/logo.png as an overlay", "~/Pictures/logo.png", true},
      {"use ~/Pictures/logo.png as an overlay", logo, true},
      {"use \"" + logo + "\".", "~/Pictures/logo.png", true},
      {"put the logo from ~/Pictures in", logo, true},
      {"put the logo from ~/Pictures/ in", logo, true},
      {"use " + (home / "My Pictures" / "a b.png").string() + ", please", "~/My Pictures/a b.png", true},
      {"put the logo from ~/Pictures in", "~/Pictures/deep/x.png", false},
      {"use my logo", logo, false},
      {"use ~/Pictures/logo.pngx", logo, false},
      {"use /etc/passwd", "~/Pictures/logo.png", false},
  };
  // The rows share one project, so the logo is imported several times over. That works because the
  // same bytes under the same name count as the same asset.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words + " / " + c.path);
    auto name = import_named_file(project, c.path, c.words);
    if (c.taken) {
      ASSERT_TRUE(name) << name.error();
    } else {
      ASSERT_FALSE(name);
      // The message shows the expanded path: "~/Pictures/deep/x.png" is reported with the home
      // folder written out.
      EXPECT_EQ(name.error(), expand_user_path(c.path).string() +
                                  " is not a file the user named: ask them for its full path");
    }
  }
}

TEST_F(HostFiles, ImportCopiesIntoAssetsWithoutReplacingAnother) {
  // Names both logos and the Pictures folder, so the failures further down come from what lies at
  // the path and not from the user having left it unnamed.
  const std::string words = "use ~/Pictures/logo.png and ~/Other/logo.png and ~/Pictures";
  auto first = import_named_file(project, "~/Pictures/logo.png", words);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "logo.png");
  // The same bytes again keep the name; another file of that name gets " 2".
  EXPECT_EQ(import_named_file(project, "~/Pictures/logo.png", words).value_or(""), "logo.png");
  // 8 x 8 pixels against the first logo's 4 x 4, so the bytes differ while the name clashes. The
  // number goes before the extension: "logo 2.png".
  write_bytes(home / "Other" / "logo.png", png_of(8, 8));
  EXPECT_EQ(import_named_file(project, "~/Other/logo.png", words).value_or(""), "logo 2.png");
  // The two fallbacks differ on purpose: with "" on one side and "-" on the other, two failed
  // reads cannot pass as equal files.
  EXPECT_EQ(read_file(project / "assets" / "logo.png").value_or(""),
            read_file(home / "Pictures" / "logo.png").value_or("-"));
  // The very file in the assets folder keeps its bytes.
  const std::string inside = (project / "assets" / "logo.png").string();
  // Source and destination are one file here. A copy that emptied its destination before reading
  // the source would lose the picture, which the next check would show.
  EXPECT_EQ(import_named_file(project, inside, "use " + inside).value_or(""), "logo.png");
  EXPECT_EQ(read_file(project / "assets" / "logo.png").value_or(""),
            read_file(home / "Pictures" / "logo.png").value_or("-"));

  // A folder and a FIFO are no files.
  ASSERT_EQ(::mkfifo((home / "Pictures" / "pipe.png").c_str(), 0600), 0);
  // The words cover these three through "~/Pictures". The FIFO needs its type checked before it is
  // opened: a plain open for reading waits until a writer comes, so the test would hang rather
  // than fail.
  for (const char* path : {"~/Pictures", "~/Pictures/pipe.png", "~/Pictures/none.png"}) {
    auto r = import_named_file(project, path, words);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), "no file at " + expand_user_path(path).string());
  }
  // Without HOME the "~" cannot be expanded, and the message repeats the path as it was written.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(import_named_file(project, "~/logo.png", "~/logo.png").error(), "no file at ~/logo.png");
}

TEST_F(HostFiles, OverlaysAreImagesOrVideosAndImagesAreNotProbed) {
  // No ffprobe: a PNG still comes in.
  ScopedEnv probe("CW_FFPROBE", (temp / "no-ffprobe").string());
  // The song is named as well, so its refusal below is about its kind and not about permission.
  const std::string words = "add ~/Pictures/logo.png and ~/Music/song.mp3";
  auto item = import_named_overlay(project, "~/Pictures/logo.png", words);
  ASSERT_TRUE(item) << item.error();
  // The item's path is relative to the project folder and has to be joined to it before use.
  EXPECT_TRUE(fs::is_regular_file(project / item->path));
  // The bytes are a PNG, yet the .mp3 name keeps the file out.
  write_bytes(home / "Music" / "song.mp3", png_of(1, 1));
  auto audio = import_named_overlay(project, "~/Music/song.mp3", words);
  ASSERT_FALSE(audio);
  EXPECT_EQ(audio.error(), (home / "Music" / "song.mp3").string() + " is not an image or a video");
  // A picture by its name alone is none: nothing is copied in.
  const fs::path fake = home / "Pictures" / "fake.png";
  ASSERT_TRUE(write_file_atomic(fake, "<html>a page saved as .png</html>"));
  // The bare path serves as the user's words too, which is enough to name the file. The refusal
  // goes on with a reason after the colon, so only its start is compared.
  auto refused = import_named_overlay(project, fake.string(), fake.string());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(fake.string() + " is not an image or a video: "))
      << refused.error();
  // The one entry is the logo; neither the song nor the fake picture left a copy behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(project / "media"), fs::directory_iterator()), 1);
}

// The body is put in unescaped, so it can carry any markup. The text ends in "</svg>" directly
// after the body, which the size limit test relies on when it cuts off six characters.
std::string svg_of(double w, double h, std::string_view body = "") {
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}">{}</svg>)", w, h,
                     body);
}

TEST(HostSvg, DrawnSizes) {
  // `w` and `h` are the size written in the SVG, `pw` and `ph` the expected pixels. 100 x 50 grows
  // 16 times to reach the width of 1600; 2000 x 1000 is wide enough and stays; 8192 x 1024 is
  // halved so that its longer side is 4096. For 1 x 10000 the height limit wins over the width
  // asked for: the width would be 0.41 of a pixel and is kept at 1.
  struct Case {
    double w, h;
    std::uint32_t pw, ph;
  } cases[] = {{100, 50, 1600, 800}, {2000, 1000, 2000, 1000}, {8192, 1024, 4096, 512}, {1, 10000, 1, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} x {}", c.w, c.h));
    auto png = render_svg_png(svg_of(c.w, c.h), 1600);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(png->width, c.pw);
    EXPECT_EQ(png->height, c.ph);
    // Decoding the PNG checks the reported size against the pixels really written.
    auto decoded = image::decode_image(png->png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.pw);
    EXPECT_EQ(decoded->height, c.ph);
  }
  // A width below one unit counts as no size at all, even with a usable height.
  EXPECT_EQ(render_svg_png(svg_of(0.5, 10)).error(),
            "the SVG has no size: give it a viewBox or a width and height");
  // No width or height: the viewBox supplies the size. The call below leaves out the second
  // argument, and its default gives 1600 as well.
  const std::string box = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 100"/>)";
  EXPECT_EQ(render_svg_png(box).value_or(SvgPng{}).width, 1600u);
  EXPECT_TRUE(render_svg_png("<svg").error().starts_with("that is not SVG that can be drawn: "));
}

TEST(HostSvg, SizeLimitAndCardName) {
  // Opens an XML comment that the lines below fill up, so the text reaches the limit without
  // adding anything to draw.
  std::string at_limit = svg_of(10, 10, "<!--");
  const std::string end = "--></svg>";
  at_limit = at_limit.substr(0, at_limit.size() - 6);  // without "</svg>"
  // The filler is the limit less what is there already and less the nine characters of `end`. It
  // is made of "x" because XML does not allow "--" inside a comment.
  at_limit += std::string(kMaxSvgBytes - at_limit.size() - end.size(), 'x') + end;
  ASSERT_EQ(at_limit.size(), kMaxSvgBytes);
  EXPECT_TRUE(render_svg_png(at_limit)) << render_svg_png(at_limit).error();
  // One blank after the closing tag is still valid XML, so the length alone is refused. A single
  // byte over disappears in the rounding, which is why the message shows 400 KB twice.
  EXPECT_EQ(render_svg_png(at_limit + " ").error(), "the SVG is too large (400 KB; at most 400 KB)");
  // Pins the name for a known text. It has to follow from the text alone, as the test for leftover
  // cards works out the name for itself.
  EXPECT_EQ(svg_card_name("abc"), "card-0541574b.png");
}

// The drawn text's pixels: the same for the same faces.
std::vector<std::uint8_t> text_pixels(std::string_view style) {
  auto png = render_svg_png(
      svg_of(200, 50, fmt::format(R"(<text x="5" y="40" font-size="36" {}>Hello</text>)", style)));
  // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
  // function that returns one.
  EXPECT_TRUE(png) << png.error();
  // A failure gives an empty vector, and two failures would compare as equal. The test below
  // therefore first asserts that its reference is not empty.
  if (!png) return {};
  auto image = image::decode_image(png->png);
  return image ? image->rgba : std::vector<std::uint8_t>{};
}

TEST(HostSvg, HeldFacesDrawInterAndMontserrat) {
  const auto inter = text_pixels(R"(font-family="Inter" font-weight="600")");
  const auto other = text_pixels(R"(font-family="DejaVu Serif")");
  ASSERT_FALSE(inter.empty());
  // A family other than the held ones must not come out drawn in Inter.
  EXPECT_NE(inter, other);
  // Text that names no family, and text asking for the generic sans-serif at weight 600, both
  // match Inter 600 pixel for pixel.
  EXPECT_EQ(text_pixels(""), inter);
  EXPECT_EQ(text_pixels(R"(font-family="sans-serif" font-weight="600")"), inter);
  const auto heavy = text_pixels(R"(font-family="Montserrat" font-weight="800")");
  EXPECT_NE(heavy, inter);
  // Each of these weights draws the same pixels as 800: asking for another Montserrat weight
  // changes nothing.
  for (int weight : {400, 500, 600, 700, 900})
    EXPECT_EQ(text_pixels(fmt::format(R"(font-family="Montserrat" font-weight="{}")", weight)), heavy)
        << weight;
}

// Nothing outside the text is read: files, loopback links, XIncludes and
// external entities draw nothing and reach no server.
TEST(HostSvg, ReadsNothingOutside) {
  TempFolder temp;
  write_bytes(temp / "red.png", [] {
    std::vector<std::uint8_t> px(16 * 16 * 4);
    // Sets red and alpha in each group of four bytes and leaves green and blue at 0, which makes
    // opaque red: a colour none of the SVG texts below draws itself.
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 3] = 255;
    return *image::encode_png({16, 16, px});
  }());
  // Non-blocking, so that the accept at the end returns at once with an error when nobody has
  // connected, instead of waiting.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  // The port stays 0, which lets the system pick a free one; getsockname reads it back for the
  // link.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // From here the system completes connections by itself and queues them. A connection made while
  // drawing would still be waiting for the accept at the end.
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string link = fmt::format("http://127.0.0.1:{}/red.png", ntohs(addr.sin_port));
  const std::string file = "file://" + (temp / "red.png").string();
  const std::string blank = svg_of(16, 16);
  const std::string ns =
      R"( xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:xi="http://www.w3.org/2001/XInclude")";
  // The red picture by file link, by loopback link and by a relative name, then both links through
  // XInclude and through external entities. The relative name has no folder to start from, as the
  // renderer is handed text and no path.
  const std::string docs[] = {
      svg_of(16, 16, R"(<image width="16" height="16" href=")" + file + R"("/>)"),
      svg_of(16, 16, R"(<image width="16" height="16" href=")" + link + R"("/>)"),
      svg_of(16, 16, R"(<image width="16" height="16" href="red.png"/>)"),
      R"(<svg xmlns="http://www.w3.org/2000/svg")" + ns + R"( width="16" height="16"><xi:include href=")" +
          file + R"(" parse="text"/><xi:include href=")" + link + R"("/></svg>)",
      R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY e SYSTEM ")" + file + R"("><!ENTITY n SYSTEM ")" +
          link +
          R"(">]><svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><text y="10">&e;&n;</text></svg>)",
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc);
    auto png = render_svg_png(doc);
    if (!png) continue;  // refused outright: nothing read either
    auto image = image::decode_image(png->png);
    ASSERT_TRUE(image);
    bool red = false;
    // Steps through RGBA pixels. Red above 200, green below 50 and alpha above 200 leave room for
    // scaling and blending, while the picture's own 255, 0, 0, 255 clearly matches.
    for (std::size_t i = 0; i < image->rgba.size(); i += 4)
      red = red || (image->rgba[i] > 200 && image->rgba[i + 1] < 50 && image->rgba[i + 3] > 200);
    EXPECT_FALSE(red);
  }
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);  // no connection came
  ::close(listener);
}

TEST(HostSvg, OverlayItemLeavesNoTemporaryFile) {
  TempFolder temp;
  const fs::path project = temp / "P.cwproj";
  // The bare project folder is made and nothing in it, so any subfolder in the item's path has to
  // come from the call.
  fs::create_directories(project);
  const std::string svg = svg_of(100, 50, R"(<rect width="50" height="50" fill="#0a0"/>)");
  auto a = svg_overlay_item(project, svg);
  ASSERT_TRUE(a) << a.error();
  auto b = svg_overlay_item(project, svg);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(a->path, b->path);  // the same drawing, the same media file
  auto png = image::decode_image_file(project / a->path);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 1600u);
  // The private folder holds no card.
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
    if (e.path().filename().string().starts_with("clipwright-svg-")) {
      EXPECT_FALSE(fs::exists(e.path() / svg_card_name(svg)));
    }
  }
}

TEST(HostMotion, Spans) {
  using L = MotionLevel;
  // Short names keep the rows readable. A change at index i falls at 500 * i + 250 ms, and the
  // last span ends at 500 * count + 750 ms: in the first row B starts at index 2 (1250), S returns
  // at index 5 (2750), and six levels end at 3750. The lone B in row two would last 750 ms and the
  // lone M in row three 500 ms; both are absorbed by the still span beside them, while the 1000 ms
  // still end of row one stays.
  const L S = L::Still, M = L::Small, B = L::Large;
  struct Case {
    std::vector<L> levels;
    std::vector<MotionSegment> spans;
  } cases[] = {
      {{S, S, B, B, B, S}, {{0, 1250, S}, {1250, 2750, B}, {2750, 3750, S}}},
      {{B, S, S, S}, {{0, 2750, S}}},
      {{S, S, S, M, S, S, S}, {{0, 4250, S}}},
      {{S}, {{0, 1250, S}}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(motion_spans(c.levels), c.spans);
  // Heights for a picture scaled to 640 wide: 1080 * 640 / 1920 = 360, and 768 * 640 / 1366 =
  // 359.8 becomes 360. The flat 4000 x 1 would come to 0.16 and is raised to 2.
  EXPECT_EQ(motion_height(1920, 1080), 360u);
  EXPECT_EQ(motion_height(1366, 768), 360u);
  EXPECT_EQ(motion_height(4000, 1), 2u);
}

TEST(HostMotion, CompareFrames) {
  // One byte for each pixel of a 640 x 360 picture; the width passed to the comparison tells it
  // where the rows begin.
  std::vector<std::uint8_t> a(640 * 360, 0);
  auto b = a;
  EXPECT_EQ(compare_motion_frames(a, b, 640), MotionLevel::Still);
  // The block changes 1600 of 230,400 pixels, about 0.7 %: enough to count as motion but not as
  // large motion.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) b[y * 640 + x] = 200;
  EXPECT_EQ(compare_motion_frames(a, b, 640), MotionLevel::Small);
  b.assign(a.size(), 200);
  EXPECT_EQ(compare_motion_frames(a, b, 640), MotionLevel::Large);
  b = a;
  b[0] = 200;  // one pixel: below the share that counts
  EXPECT_EQ(compare_motion_frames(a, b, 640), MotionLevel::Still);
}

// Without ffmpeg the recorder's own text comes before anything starts.
bool not_found_everywhere() {
  ::setenv("CW_FFMPEG", "/nonexistent/ffmpeg", 1);
  ::setenv("PATH", "", 1);
  const std::string text =
      "ffmpeg not found. Install it (brew install ffmpeg / winget install ffmpeg) or set "
      "CW_FFMPEG=/path/to/ffmpeg";
  // The video does not exist either. Getting the ffmpeg text for it shows that the program is
  // looked up before the file is read.
  const ScreenMedia screen{"/nonexistent/screen.mp4", {}, {64, 36}};
  // The error must be the same from all three calls, and the counter is read last to show that no
  // analysis was counted on the way.
  return tool_ffmpeg_command().error() == text && grab_frames(screen, {0}, {}).error() == text &&
         recording_motion(screen, {}).error() == text && motion_analyses() == 0;
}

// The location is kept for the process, so a fresh one looks without it.
TEST(HostFfmpeg, NotFoundBeforeAnythingStarts) {
  // In this style the child starts the test program anew instead of forking it as it stands, so it
  // does not inherit an ffmpeg location already kept. The environment changes stay in the child
  // too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The parent sees the child's exit code, so the result is turned into 0 or 1. The empty pattern
  // accepts whatever the child prints.
  EXPECT_EXIT(std::exit(not_found_everywhere() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

class HostRecording : public ::testing::Test {
 protected:
  TempFolder temp;
};

TEST_F(HostRecording, FramesAtTimes) {
  const fs::path video = temp / "screen.mp4";
  // One second of red followed by one of blue. The times asked for, 500 and 1500 ms, lie in the
  // middle of each, well away from the change.
  ASSERT_TRUE(media::testing::ffmpeg({"-filter_complex",
                                      "color=c=red:s=320x180:r=30:d=1[a];color=c=blue:s=320x180:r=30:d=1[b];"
                                      "[a][b]concat=n=2",
                                      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                      video.string()}));
  const ScreenMedia screen{video, {}, {320, 180}};
  auto pictures = grab_frames(screen, {500, 1500}, {});
  ASSERT_TRUE(pictures) << pictures.error();
  ASSERT_EQ(pictures->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    auto image = image::decode_image((*pictures)[i]);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 768u);
    EXPECT_EQ(image->height, 432u);
    // The middle pixel: row 216 of 432, column 384 of 768, four bytes each. The 320 x 180
    // recording comes back enlarged 2.4 times.
    const std::uint8_t* mid = image->rgba.data() + (std::size_t{216} * 768 + 384) * 4;
    // Index 0 is red and index 2 is blue, swapped for the second picture. The bounds are loose
    // because the video's colour conversion and compression shift the values a little.
    EXPECT_GT(mid[i == 0 ? 0 : 2], 200) << i;
    EXPECT_LT(mid[i == 0 ? 2 : 0], 60) << i;
  }
  EXPECT_EQ(grab_frames(screen, {95000}, {}).error(), "no frame at 95.0 s");
  // One time past the end fails the whole call, even with good times on both sides of it; no
  // partial list is returned.
  EXPECT_EQ(grab_frames(screen, {500, 95000, 1500}, {}).error(), "no frame at 95.0 s");
  EXPECT_TRUE(grab_frames(screen, {}, {}).value().empty());
  // The stop is requested before the call begins, so a time that worked above now ends with
  // "cancelled".
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(grab_frames(screen, {500}, stop.get_token()).error(), "cancelled");
}

TEST_F(HostRecording, MotionOfStillMovingStill) {
  const fs::path video = temp / "screen.mp4";
  // Three seconds of grey, two of a moving test pattern, three of grey: the true motion runs from
  // 3000 to 5000 ms.
  ASSERT_TRUE(media::testing::ffmpeg(
      {"-filter_complex",
       "color=c=gray:s=320x180:r=10:d=3[a];testsrc2=s=320x180:r=10:d=2[b];color=c=gray:s=320x180:r=10:d=3[c];"
       "[a][b][c]concat=n=3",
       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video.string()}));
  const ScreenMedia screen{video, {}, {320, 180}};
  auto spans = recording_motion(screen, {});
  ASSERT_TRUE(spans) << spans.error();
  ASSERT_EQ(spans->size(), 3u);
  EXPECT_EQ((*spans)[0].level, MotionLevel::Still);
  EXPECT_EQ((*spans)[1].level, MotionLevel::Large);
  EXPECT_EQ((*spans)[2].level, MotionLevel::Still);
  // The span has to cover all of the real motion and may reach at most one second beyond it on
  // either side, since the frames are compared in steps and not one by one.
  EXPECT_LE((*spans)[1].start_ms, 3000);
  EXPECT_GE((*spans)[1].end_ms, 5000);
  EXPECT_GE((*spans)[1].start_ms, 2000);
  EXPECT_LE((*spans)[1].end_ms, 6000);

  // Again: from the cache, no ffmpeg.
  const auto runs = motion_analyses();
  EXPECT_EQ(recording_motion(screen, {}).value_or(std::vector<MotionSegment>{}), *spans);
  EXPECT_EQ(motion_analyses(), runs);
}

// The cache knows a file by its state: written again, it is analysed again;
// a failed analysis keeps nothing.
TEST_F(HostRecording, MotionCacheFollowsTheFile) {
  const fs::path video = temp / "screen.mp4";
  // Writes to the same path each time; "-y" lets ffmpeg replace the file instead of asking.
  auto make = [&](const char* source) {
    return media::testing::ffmpeg({"-y", "-f", "lavfi", "-i", source, "-c:v", "libx264", "-preset",
                                   "ultrafast", "-pix_fmt", "yuv420p", video.string()});
  };
  ASSERT_TRUE(make("color=c=gray:s=160x90:r=10:d=3"));
  // This one object is used for all the calls below. Just the file on disk changes, so a cache
  // going by the path alone would return the old spans.
  const ScreenMedia screen{video, {}, {160, 90}};
  auto still = recording_motion(screen, {});
  ASSERT_TRUE(still) << still.error();
  EXPECT_EQ(still->size(), 1u);
  ASSERT_TRUE(make("testsrc2=s=160x90:r=10:d=4"));
  const auto runs = motion_analyses();
  auto moving = recording_motion(screen, {});
  ASSERT_TRUE(moving) << moving.error();
  EXPECT_EQ(motion_analyses(), runs + 1);
  EXPECT_EQ(moving->front().level, MotionLevel::Large);

  // Cut short: the analysis fails and keeps nothing, so the next call runs again.
  ASSERT_TRUE(make("testsrc2=s=160x90:r=10:d=20"));
  // ffmpeg by default writes an MP4's index at the end of the file, so the first half lacks what
  // is needed to decode it.
  fs::resize_file(video, fs::file_size(video) / 2);
  // The second round matters: a remembered failure would give the same error, but the counter
  // would stand still.
  for (int call = 0; call < 2; ++call) {
    const auto before = motion_analyses();
    auto broken = recording_motion(screen, {});
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("could not read the video")) << broken.error();
    EXPECT_EQ(motion_analyses(), before + 1);
  }
  std::stop_source stop;
  stop.request_stop();
  // A whole video again, and a new one, so neither a read error nor a cached result can come
  // before the stop.
  ASSERT_TRUE(make("testsrc2=s=160x90:r=10:d=5"));
  EXPECT_EQ(recording_motion(screen, stop.get_token()).error(), "cancelled");
}

// This process's ffmpeg children (dead ones not yet waited for too).
std::vector<pid_t> ffmpeg_children() {
  std::vector<pid_t> out;
  // Each running process has a folder in /proc named by its number; entries with other characters
  // in their names are skipped.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    // A process may end between the listing and this read, which is no error here.
    if (!std::getline(in, stat)) continue;
    // "pid (comm) state ppid ..."
    const auto open = stat.find('('), close = stat.rfind(')');
    // A process name can hold blanks and brackets, so the last ")" is taken as its end and the
    // fields are read from behind it.
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    pid_t parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    // The state is read just to get to the parent's number and is not tested, which is why ended
    // children still count until they are waited for.
    if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == "ffmpeg")
      out.push_back(std::stoi(name));
  }
  return out;
}

// Each read stopped from another thread while its ffmpeg runs: found among
// this process's children and held there (SIGSTOP), so that only the stop
// can end it. Each ends with "cancelled" and leaves no ffmpeg.
TEST_F(HostRecording, StoppedWhileFfmpegRuns) {
  const fs::path video = temp / "screen.mp4";
  // A minute of video, so that the full decode lasts long enough to be caught running.
  ASSERT_TRUE(media::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=60", "-c:v", "libx264",
                                      "-preset", "ultrafast", "-pix_fmt", "yuv420p", video.string()}));
  auto probe = media::probe_media(video);
  ASSERT_TRUE(probe);
  const ScreenMedia screen{video, {}, {320, 180}, *probe};
  using Read = std::function<std::string(std::stop_token)>;
  // Each read reduces its outcome to one string. A read that finishes in spite of the stop gives
  // "pictures" or "motion", which cannot be taken for "cancelled".
  struct Row {
    const char* name;
    Read read;
  } rows[] = {
      {"frame grab",
       [&](std::stop_token stop) {
         auto r = grab_frames(screen, {30000}, stop);
         return r ? std::string("pictures") : r.error();
       }},
      {"60 s decode",
       [&](std::stop_token stop) {
         auto r = recording_motion(screen, stop);
         return r ? std::string("motion") : r.error();
       }},
  };
  for (const Row& row : rows) {
    std::stop_source stop;
    std::future<std::string> ended = std::async(std::launch::async, row.read, stop.get_token());
    std::vector<pid_t> running;
    // Watches the read as well as the children: if it ended without an ffmpeg being seen, waiting
    // for children alone would never finish.
    while (running.empty() && ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      running = ffmpeg_children();
      std::this_thread::yield();
    }
    ASSERT_EQ(running.size(), 1u) << row.name << " ended before its ffmpeg was seen";
    // A held process keeps a SIGTERM pending until it is continued but dies from SIGKILL at once,
    // so a stop that merely asked ffmpeg to end would hang here.
    ASSERT_EQ(::kill(running[0], SIGSTOP), 0);
    stop.request_stop();
    EXPECT_EQ(ended.get(), "cancelled") << row.name;
    // Children not yet waited for count too, so the read has to collect its ffmpeg before it
    // returns.
    EXPECT_TRUE(ffmpeg_children().empty()) << row.name;
  }
  // A stopped analysis keeps nothing: the next one runs ffmpeg.
  const auto runs = motion_analyses();
  ASSERT_TRUE(recording_motion(screen, {}));
  EXPECT_EQ(motion_analyses(), runs + 1);
}

}  // namespace
}  // namespace cw::studio
