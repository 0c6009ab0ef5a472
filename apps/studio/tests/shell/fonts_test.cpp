/*
 * Runs the font probe as a separate process under a generated fontconfig file and checks the
 * tab-separated lines it prints. Both tests hand probe_with one system font, so other installed
 * fonts do not decide the result. A missing font fails the test instead of skipping it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "cw/core/process.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"

namespace {

namespace fs = std::filesystem;

// The probe's lines under a fontconfig that knows only `fonts`.
std::string probe_with(const std::vector<fs::path>& fonts) {
  cw::testing::TempFolder dir;
  fs::create_directories(dir.path() / "fonts");
  for (const auto& f : fonts) fs::create_symlink(f, dir.path() / "fonts" / f.filename());
  std::ofstream(dir.path() / "fonts.conf")
      << "<?xml version=\"1.0\"?><fontconfig><dir>" << (dir.path() / "fonts").string() << "</dir><cachedir>"
      << (dir.path() / "cache").string() << "</cachedir></fontconfig>";
  // Has to be set before the probe starts, because the child takes its environment at launch.
  cw::testing::ScopedEnv conf("FONTCONFIG_FILE", (dir.path() / "fonts.conf").string());
  auto out = cw::run_capture(cw::Command(CW_FONT_PROBE));
  EXPECT_TRUE(out && out->status.success());
  return out ? out->stdout_bytes : std::string();
}

TEST(ScriptFonts, OneFontForTwoScriptsRegisteredOnce) {
  const fs::path serif = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
  ASSERT_TRUE(fs::exists(serif)) << "fonts-freefont-ttf is not installed";
  const std::string lines = probe_with({serif});
  EXPECT_TRUE(lines.starts_with("script-\u0928\t")) << lines;
  // The probe ends a font's line with one newline, so a count of 1 means one registration.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

TEST(ScriptFonts, CollectionFacesKeepTheirIndex) {
  const fs::path cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  ASSERT_TRUE(fs::exists(cjk)) << "fonts-noto-cjk is not installed";
  const std::string lines = probe_with({cjk});
  // Han, kana and Hangul come from the same collection; its Simplified
  // Chinese face is not the first, and a further face is registered again.
  EXPECT_NE(lines.find("script-\u4F60\t"), std::string::npos) << lines;
  EXPECT_NE(lines.find("script-\u3053\t"), std::string::npos) << lines;
  std::string han = lines.substr(lines.find("script-\u4F60\t"));
  han = han.substr(0, han.find('\n'));
  // The index is the text after the line's last tab. The check rejects only "0", so it does not
  // depend on the order of the other faces in the installed collection.
  EXPECT_NE(han.substr(han.rfind('\t') + 1), "0") << lines;
}

}  // namespace
