/*
 * Checks what may be handed to the desktop's opener program and how it is handed over. The rules
 * for links and paths are tested on their own first, then through LinkOpener with a small script
 * in the opener's place that writes down its arguments. Because the opener runs as a separate
 * process, a test calls wait_all before it reads that file.
 */
#include "cw/platform/shell.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "cw/testing/files.hpp"

namespace cw::platform {
namespace {

// The scheme's case does not matter, but a host is required and white space anywhere refuses the
// link. A leading "-" is refused as well, which an opener could take for an option.
TEST(Shell, OnlyWebLinksOpen) {
  const std::pair<const char*, bool> cases[] = {
      {"https://cw.example/s/12345", true},
      {"HTTP://cw.example", true},
      {"http://cw.example:8080/a?b=c#d", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"-https://cw.example", false},
      {"https://", false},
      {"https:///path", false},
      {"https://cw.example/a b", false},
      {"https://cw.example/\n", false},
      {"cw.example", false},
      {"", false},
  };
  for (auto [url, ok] : cases) EXPECT_EQ(is_web_link(url), ok) << url;
}

// An opener program that appends what it was given to `out`, `printf` its format.
std::filesystem::path recording_opener(const cw::testing::TempFolder& dir, const std::filesystem::path& out,
                                       const std::string& printf_args) {
  const auto script = dir / "opener";
  // The arguments go into the script as shell text, so they must bring their own quotes. printf
  // repeats its format for each argument, so "$#" and "$1" come out as two lines.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' " << printf_args << " >> '" << out.string() << "'\n";
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(Shell, OpenerGetsTheLinkAsOneArgumentWithoutAShell) {
  cw::testing::TempFolder dir;
  const auto out = dir / "args";
  LinkOpener opener(recording_opener(dir, out, "\"$#\" \"$1\""));
  // A shell would split this at ";" and "&" and expand the "$" parts. The recorded count of 1 and
  // the unchanged text show that none took part.
  const std::string url = "https://cw.example/s/1;touch${IFS}pwned&x=$(id)";
  ASSERT_TRUE(opener.open(url).has_value());
  opener.wait_all();
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

  auto refused = opener.open("file:///etc/passwd");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().is<Error::NotWebLink>());
}

TEST(Shell, OnlyPlainFilesAndFoldersOpenAsPaths) {
  namespace fs = std::filesystem;
  cw::testing::TempFolder dir;
  auto make = [&](const char* name, ::mode_t mode) {
    std::ofstream(dir / name) << "x";
    ::chmod((dir / name).c_str(), mode);
  };
  make("movie.mp4", 0644);
  make("run.sh", 0755);
  make("app.desktop", 0644);
  make("App.DESKTOP", 0644);
  fs::create_directory(dir / "folder");
  // The link's own name looks harmless; the answer must follow from its target, a launcher.
  fs::create_symlink(dir / "app.desktop", dir / "innocent.txt");
  fs::create_symlink(dir / "movie.mp4", dir / "link.mp4");
  ::mkfifo((dir / "pipe").c_str(), 0600);
  const std::string d = dir.path().string();
  // A null reason means the path is accepted. Relative names are refused before the disk is looked
  // at, which also keeps out "-n" and "--help".
  const std::pair<std::string, const char*> cases[] = {
      {d + "/movie.mp4", nullptr},
      {d + "/folder", nullptr},
      {d + "/link.mp4", nullptr},
      {d + "/run.sh", "a program is not opened"},
      {d + "/app.desktop", "a launcher is not opened"},
      {d + "/App.DESKTOP", "a launcher is not opened"},
      {d + "/innocent.txt", "a launcher is not opened"},
      {d + "/pipe", "not a file or a folder"},
      {d + "/missing.mp4", "no such file or folder"},
      {"movie.mp4", "not a web link or an absolute path"},
      {"-n", "not a web link or an absolute path"},
      {"--help", "not a web link or an absolute path"},
      {"", "not a web link or an absolute path"},
      {"file://" + d + "/movie.mp4", "not a web link or an absolute path"},
  };
  for (const auto& [text, why] : cases) {
    auto r = openable_path(text);
    if (why == nullptr) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a good result.
      EXPECT_TRUE(r.has_value()) << text << ": " << r.error().to_string();
    } else {
      ASSERT_FALSE(r.has_value()) << text;
      EXPECT_EQ(r.error().to_string(), "will not open " + text + ": " + why);
    }
  }
}

TEST(Shell, OpenTargetHandsPathsLinksAndFixedSchemesToTheOpener) {
  cw::testing::TempFolder dir;
  const auto out = dir / "args";
  std::filesystem::create_directory(dir / "a folder");
  LinkOpener opener(recording_opener(dir, out, "\"$1\""));
  ASSERT_TRUE(opener.open_target((dir / "a folder").string()).has_value());
  // Waiting after each start fixes the order of the lines, as every opener process appends to the
  // same file.
  opener.wait_all();
  ASSERT_TRUE(opener.open_target("mailto:help@cw.example", {"mailto"}).has_value());
  opener.wait_all();
  ASSERT_TRUE(opener.open_target("https://cw.example/a").has_value());
  opener.wait_all();
  // "mailto" is accepted only in a call that names it, and even then not with a space in the
  // address.
  EXPECT_FALSE(opener.open_target("mailto:help@cw.example").has_value());
  EXPECT_FALSE(opener.open_target("mailto:a b", {"mailto"}).has_value());
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), (dir / "a folder").string() + "\nmailto:help@cw.example\nhttps://cw.example/a\n");
}

// A program that cannot be started is reported by open itself, not later by wait_all.
TEST(Shell, MissingOpenerIsAnError) {
  LinkOpener opener("/nonexistent/opener");
  auto r = opener.open("https://cw.example");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<Error::StartFailed>());
  EXPECT_FALSE(find_on_path("cw-no-such-program").has_value());
  EXPECT_TRUE(find_on_path("sh").has_value());
}

}  // namespace
}  // namespace cw::platform
