/*
 * Checks how the media code finds ffmpeg and ffprobe, builds their command lines, reads encoder
 * listings, and words errors, paths and numbers. The lookup tests put small shell scripts in a
 * temporary folder and steer the search through PATH, a variable and the working directory. Those
 * belong to the whole process, so the tests cannot share it with threads that depend on them. The
 * command and encoder tests use the installed tools and expect an ffmpeg with libx264 and aac but
 * without the VideoToolbox encoders.
 */
#include "cw/media/ffmpeg.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "cw/core/unicode.hpp"
#include "cw/media/error.hpp"
#include "fixtures.hpp"

namespace cw::media {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void make_file(const fs::path& p, bool executable) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the file exists with its content
  // before its mode is set.
  std::ofstream(p) << "#!/bin/sh\n";
  ::chmod(p.c_str(), executable ? 0755 : 0644);
}

// Sets an environment variable for the scope of one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the change.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Puts the old value back, or removes the variable if it was not set before. Nested scopes
  // unwind in reverse order, so each one restores what it found.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass string
  // literals.
  const char* name_;
  // Empty means the variable was not set, which differs from being set to an empty string.
  std::optional<std::string> old_;
};

TEST(ResolveToolTest, VariableThenPathInOrder) {
  TempDir dir;
  make_file(dir / "named/cw-tool", false);  // the variable need not name an executable
  make_file(dir / "a/cw-tool", false);      // not executable: passed over on PATH
  make_file(dir / "b/cw-tool", true);
  make_file(dir / "c/cw-tool", true);
  // A folder normally carries execute bits too, so a check of the mode alone would accept this
  // entry.
  fs::create_directories(dir / "folder/cw-tool");

  // Two unusable entries come before b, and c holds a second usable tool, so the result shows both
  // the skipping and that the first match wins.
  ScopedEnv path("PATH", (dir / "a").string() + ":" + (dir / "folder").string() + ":" + (dir / "b").string() +
                             ":" + (dir / "c").string());
  {
    ScopedEnv var("CW_TEST_TOOL", (dir / "named/cw-tool").string());
    EXPECT_EQ(resolve_ffmpeg_path("cw-tool", "CW_TEST_TOOL"), dir / "named/cw-tool");
  }
  // A variable naming a folder or nothing is passed over; PATH gives the first executable file.
  for (const auto& value : {(dir / "folder/cw-tool").string(), (dir / "missing").string(), std::string()}) {
    ScopedEnv var("CW_TEST_TOOL", value);
    EXPECT_EQ(resolve_ffmpeg_path("cw-tool", "CW_TEST_TOOL"), dir / "b/cw-tool") << value;
  }
  EXPECT_EQ(resolve_ffmpeg_path("cw-no-such-tool", "CW_TEST_TOOL"), std::nullopt);
}

TEST(ResolveToolTest, CurrentFolderOnlyWhenPathNamesIt) {
  TempDir dir;
  make_file(dir / "cw-tool", true);
  auto old = fs::current_path();
  fs::current_path(dir.path());
  {
    // The leading and trailing colons make empty PATH entries. Shells take those as the current
    // folder, but the lookup must not, even though an executable cw-tool lies right there.
    ScopedEnv path("PATH", ":/nonexistent:");
    EXPECT_EQ(resolve_ffmpeg_path("cw-tool", "CW_TEST_UNSET"), std::nullopt);
  }
  {
    ScopedEnv path("PATH", "/nonexistent:.");
    // The result keeps the form of the PATH entry, here "." joined with the name, and is therefore
    // still relative.
    EXPECT_EQ(resolve_ffmpeg_path("cw-tool", "CW_TEST_UNSET"), fs::path("./cw-tool"));
  }
  fs::current_path(old);
}

// A tool found by a relative name still starts when its child runs in
// another folder, as every capture does.
TEST(ResolveToolTest, LocatedToolsAreAbsolute) {
  TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "elsewhere");
  // The output "ran" proves that this script was started. It names its shell by absolute path and
  // uses only echo, which is built into the shell, so it works with the useless PATH values below.
  std::ofstream(dir / "bin/cw-tool") << "#!/bin/sh\necho ran\n";
  ::chmod((dir / "bin/cw-tool").c_str(), 0755);
  auto old = fs::current_path();
  fs::current_path(dir.path());
  // The rows cover a relative path in the variable, a relative PATH entry, and a relative entry
  // after one that fails. The empty variable in the last two makes the search go on to PATH.
  const struct {
    const char* variable;
    const char* path;
  } rows[] = {{"bin/cw-tool", "/nonexistent"}, {"", "bin"}, {"", "/nonexistent:./bin"}};
  for (const auto& row : rows) {
    ScopedEnv var("CW_TEST_TOOL", row.variable);
    ScopedEnv path("PATH", row.path);
    auto tool = locate_tool("cw-tool", "CW_TEST_TOOL");
    ASSERT_TRUE(tool) << row.variable << " " << row.path;
    EXPECT_TRUE(tool->is_absolute()) << *tool;
    Command c(*tool);
    // There is no bin/cw-tool under this folder, so a program path left relative would not start
    // from here.
    c.working_dir = dir / "elsewhere";
    c.stdout_mode = Stdio::Pipe;
    auto out = run_capture(c);
    ASSERT_TRUE(out) << *tool;
    EXPECT_EQ(out->stdout_bytes, "ran\n") << *tool;
  }
  fs::current_path(old);
}

TEST(FfmpegCommandTest, StartsWithTheCommonArguments) {
  // Called without a kind, the command gets the same head as FfmpegKind::Plain.
  auto c = ffmpeg_command();
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->program, *ffmpeg_path());
  EXPECT_EQ(c->args, (std::vector<std::string>{"-hide_banner", "-nostdin", "-loglevel", "error"}));
  ASSERT_TRUE(ffprobe_path());
  EXPECT_EQ(ffprobe_path()->filename(), "ffprobe");
}

// The order of arguments counts, since whole vectors are compared. KeyCapture is the only ffmpeg
// row without -nostdin, which leaves ffmpeg able to read keys from standard input. ProgressJob
// sends its progress to standard output through pipe:1.
TEST(FfmpegCommandTest, EachKindHasItsProgramAndHead) {
  using V = std::vector<std::string>;
  const struct {
    FfmpegKind kind;
    const char* program;
    V head;
  } rows[] = {
      {FfmpegKind::Plain, "ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error"}},
      {FfmpegKind::Capture, "ffmpeg", {"-hide_banner", "-loglevel", "warning", "-nostdin"}},
      {FfmpegKind::KeyCapture, "ffmpeg", {"-hide_banner", "-loglevel", "warning"}},
      {FfmpegKind::Job, "ffmpeg", {"-y", "-nostdin", "-hide_banner", "-loglevel", "error"}},
      {FfmpegKind::ProgressJob,
       "ffmpeg",
       {"-y", "-nostdin", "-hide_banner", "-loglevel", "error", "-progress", "pipe:1", "-nostats"}},
      {FfmpegKind::Probe, "ffprobe", {"-v", "error"}},
  };
  for (const auto& row : rows) {
    // The head is checked alone and again as the full argument list, so a command may hold nothing
    // beyond its head when it is handed out.
    EXPECT_EQ(ffmpeg_head(row.kind), row.head) << row.program << " " << static_cast<int>(row.kind);
    auto c = ffmpeg_command(row.kind);
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(c->program, *ffmpeg_program(row.kind));
    EXPECT_EQ(c->program.filename(), row.program);
    EXPECT_EQ(c->args, row.head);
  }
}

TEST(EncoderListingTest, OnlyTheNameColumnMatches) {
  // A name must equal the second word of a line, with case respected. For the libx264 line the
  // words are "V....D" and "libx264", so "H.264" and "AVC" from the description do not count, nor
  // does the prefix "libx26". Some lines end in \r\n to show that both endings are accepted.
  const std::string listing =
      "Encoders:\n"
      " V..... = Video\n"
      " ------\r\n"
      " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC (codec h264)\r\n"
      " A..... aac                  AAC (Advanced Audio Coding)\n";
  struct Case {
    const char* name;
    bool listed;
  };
  const Case cases[] = {{"libx264", true}, {"aac", true},    {"H.264", false},  {"AVC", false},
                        {"=", true},       {"Video", false}, {"libx26", false}, {"Libx264", false}};
  for (const auto& c : cases) EXPECT_EQ(listing_has_encoder(listing, c.name), c.listed) << c.name;
  // The legend's "=" is the second word of its line; real listings have no encoder named so.
  EXPECT_TRUE(ffmpeg_has_encoder("libx264"));
  EXPECT_TRUE(ffmpeg_has_encoder("aac"));
  EXPECT_FALSE(ffmpeg_has_encoder("h264_videotoolbox"));
  EXPECT_FALSE(ffmpeg_has_encoder("Video"));
}

TEST(EncoderListingTest, PixelFormatTestRunsTheEncoder) {
  EXPECT_TRUE(encoder_supports_pixel_format("libx264", "yuv420p"));
  EXPECT_TRUE(encoder_supports_pixel_format("libx264", "yuv420p"));  // cached
  EXPECT_FALSE(encoder_supports_pixel_format("libx264", "no-such-format"));
  // An encoder that ffmpeg cannot run gives false, just as an unknown pixel format does.
  EXPECT_FALSE(encoder_supports_pixel_format("prores_videotoolbox", "bgra"));
}

TEST(MediaErrorTest, DisplayAndDebugTexts) {
  struct Case {
    MediaError error;
    const char* display;
    const char* debug;
  };
  const Case cases[] = {
      {MediaError::not_found(),
       "ffmpeg not found. Install it (brew install ffmpeg) or set CW_FFMPEG=/path/to/ffmpeg",
       "FfmpegNotFound"},
      {MediaError::failed("exit code: 1", "x"), "ffmpeg failed (exit code: 1): x",
       "FfmpegFailed { status: \"exit code: 1\", stderr: \"x\" }"},
      {MediaError::failed("exit code: 0xc0000005", "a \"b\"\n"),
       "ffmpeg failed (exit code: 0xc0000005): a \"b\"\n",
       "FfmpegFailed { status: \"exit code: 0xc0000005\", stderr: \"a \\\"b\\\"\\n\" }"},
      {MediaError::probe("truncated frame from ffmpeg"), "probe: truncated frame from ffmpeg",
       "Probe(\"truncated frame from ffmpeg\")"},
  };
  // The display text carries stderr unchanged, while the debug text quotes it and escapes quotes
  // and line breaks. None of these errors has a cause; the I/O error below does.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug_string(), c.debug);
    EXPECT_EQ(c.error.cause(), nullptr);
  }
  // The display text joins the context and the system's message, and the cause keeps the numeric
  // code so callers can still test for ENOSPC.
  auto io = MediaError::io("write /tmp/x", std::error_code(ENOSPC, std::system_category()));
  EXPECT_EQ(io.to_string(), "I/O: write /tmp/x: No space left on device");
  ASSERT_NE(io.cause(), nullptr);
  EXPECT_EQ(io.cause()->code.value(), ENOSPC);
}

// An absolute path starts with a slash, so ffmpeg can take it neither for an option nor for a
// protocol prefix. With /w as the current folder, "-y.mp4" becomes /w/-y.mp4 and "a/../b.mp4"
// becomes /w/b.mp4.
TEST(ToolPathTest, NothingCanReadAsAnOptionOrProtocol) {
  auto cwd = fs::current_path();
  for (const char* name :
       {"-y.mp4", "http://host/x.mp4", "concat:a.mp4|b.mp4", "data:,x", "file:x", "a/../b.mp4"}) {
    auto p = tool_path(name);
    ASSERT_TRUE(p) << name;
    EXPECT_EQ(p->front(), '/') << *p;
    EXPECT_EQ(fs::path(*p), (cwd / name).lexically_normal());
  }
  // An empty name is refused instead of turning into the current folder.
  EXPECT_FALSE(tool_path(""));
  EXPECT_TRUE(is_playlist("clip.m3u8"));
  EXPECT_FALSE(is_playlist("clip.M3U8"));
  EXPECT_FALSE(is_playlist("clip.mp4"));
}

TEST(TextTest, ToolOutputTextAndNumbers) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The literals are split before "b" because a hex escape takes in every hex digit that follows,
  // and b is one.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::to_valid_utf8(c.in), c.out);
  // The input is in milliseconds: 1500 becomes 1.500 seconds, and 0.4 rounds down to 0.000.
  EXPECT_EQ(seconds_text(1500), "1.500");
  EXPECT_EQ(seconds_text(0.4), "0.000");
  EXPECT_EQ(shortest_decimal(30), "30");
  EXPECT_EQ(shortest_decimal(29.97), "29.97");
  // Sixteen digits are needed here to read back the same double, while 29.97 needs only four.
  EXPECT_EQ(shortest_decimal(30000.0 / 1001.0), "29.97002997002997");
}

}  // namespace
}  // namespace cw::media
