#include "cw/platform/shell.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "cw/testing/files.hpp"

namespace cw::platform {
namespace {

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

TEST(Shell, OpenerGetsTheLinkAsOneArgumentWithoutAShell) {
  cw::testing::TempFolder dir;
  const auto script = dir / "opener";
  const auto out = dir / "args";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << "'\n";
  }
  ::chmod(script.c_str(), 0755);
  LinkOpener opener(script);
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
