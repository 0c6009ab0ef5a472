// The import job's built-in template route against the real companion tool
// (built beside the test program, where the program looks for it).
#include "shell/template_tool.hpp"
#include "shell/import_job.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <memory>

#include <fstream>

#include "cw/project/store.hpp"
#include "cw/testing/env.hpp"
#include "session_fixture.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using cw::testing::ScopedEnv;

// A progress line gives a whole percentage: 3 of 4 is 75. The result stops at 99 even when the
// count passes the total, as 150 of 100 does; the import tests below see 100 only once the run is
// over.
TEST(TemplateTool, ProgressLines) {
  struct Case {
    std::string_view line;
    std::optional<std::uint64_t> done;
  };
  // Both numbers must be present and whole: a leading plus is accepted, but a minus, a lone sign
  // or trailing letters reject the line. A zero total has no percentage. Blanks and tabs may
  // surround the fields, and words after the second number are ignored. The largest 64-bit value
  // still parses, while one more is rejected rather than wrapped.
  const Case cases[] = {
      {"progress 3 4", 75},
      {"progress 150 100", 99},
      {"progress 1 0", std::nullopt},
      {"Progress 1 2", std::nullopt},
      {"progress +1 2", 50},
      {"progress -1 2", std::nullopt},
      {"progress 1 +", std::nullopt},
      {"progress 1 2x", std::nullopt},
      {"progress 1 4 more words", 25},
      {" \tprogress  1\t 4 ", 25},
      {"progress 1", std::nullopt},
      {"progress 18446744073709551615 1", 99},
      {"progress 18446744073709551616 1", std::nullopt},
      {"/home/a/Sale.clipwright", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(template_progress(c.line), c.done) << c.line;
}

// The prefix must match exactly, including case, while the key after it is trimmed and compared
// without case. The whole key has to match, so "sales" and a key with a stray byte at its end both
// fail.
TEST(TemplateTool, SourcesThatNameBuiltInTemplates) {
  ASSERT_TRUE(builtin_template_source("template:Sale "));
  EXPECT_EQ(builtin_template_source("template:Sale ")->key, "sale");
  EXPECT_EQ(builtin_template_source("template: QUICK-TIP")->key, "quick-tip");
  for (const char* other : {"template:", "template:sales", "template:quick tip", "Template:sale", "sale",
                            "template-file:/x", "template:sale\xff"})
    EXPECT_FALSE(builtin_template_source(other)) << other;
}

TEST(TemplateTool, FoundBesideTheProgram) {
  auto tool = find_cli_tool();
  ASSERT_TRUE(tool) << "cw is built beside the test program";
  EXPECT_EQ(tool->filename(), "cw");
  // An absolute path stays valid whatever the current directory is.
  EXPECT_TRUE(tool->is_absolute());
}

// Points HOME into the test's temporary folder, so the tool, which inherits the environment, makes
// its projects there.
class TemplateImport : public session::testing::SessionTest {
 protected:
  ScopedEnv home{"HOME", temp.path().string()};
  fs::path projects_folder = temp / "Clipwright Projects";

  std::vector<fs::path> packages() {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code, a missing projects folder gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(projects_folder, ec))
      if (e.path().extension() == ".clipwright") out.push_back(e.path());
    return out;
  }
};

TEST_F(TemplateImport, SaleBecomesAProjectThatOpens) {
  // A default stop token has no stop state, so this run can't be cancelled.
  const Progress progress(std::stop_token{});
  auto made = import_into_project("template:Sale ", progress);
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(*made, projects_folder / "Sale.clipwright");
  EXPECT_EQ(progress.total(), 100u);
  EXPECT_EQ(progress.done(), 100u);
  auto package = project::load_project_folder(*made);
  ASSERT_TRUE(package) << project::to_string(package.error());
  EXPECT_EQ(package->project.name, "Sale");
  session::ProjectSession s = open(*made);
  EXPECT_EQ(s.folder(), *made);
  // A second one takes the next free name.
  auto again = import_into_project("template:sale", progress);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(*again, projects_folder / "Sale 2.clipwright");
}

TEST_F(TemplateImport, StopKillsTheToolAndLeavesNoPackage) {
  const auto stop = std::make_unique<std::stop_source>();
  stop->request_stop();  // seen before the tool's first line is handled
  const Progress progress(stop->get_token());
  auto made = import_into_project("template:sale", progress);
  ASSERT_FALSE(made);
  // A stop is reported as its own kind of error, without the prefix that tool failures carry.
  EXPECT_TRUE(made.error().cancelled());
  EXPECT_EQ(made.error().to_string(), "cancelled");
  EXPECT_TRUE(packages().empty());
}

TEST_F(TemplateImport, FailingToolGivesItsLastErrorLine) {
  // No projects folder can be made under a home that is a file.
  std::ofstream(temp / "home-file") << "x";
  // Overrides the fixture's HOME for the rest of this test.
  ScopedEnv file_home{"HOME", (temp / "home-file").string()};
  const Progress progress(std::stop_token{});
  auto made = import_into_project("template:sale", progress);
  ASSERT_FALSE(made);
  const std::string prefix = "The template could not be made into a project. ";
  ASSERT_TRUE(made.error().to_string().starts_with(prefix)) << made.error().to_string();
  EXPECT_NE(made.error().to_string().find("projects folder"), std::string::npos) << made.error().to_string();
  // The message stays on one line.
  EXPECT_EQ(made.error().to_string().find('\n'), std::string::npos);
  EXPECT_EQ(progress.done(), 100u);
}

// Tools that break the output contract, as small scripts.
TEST_F(TemplateImport, ContractBreakingToolsFail) {
  // The last script names this folder, which must exist so that the exit status is what makes the
  // run fail.
  fs::create_directories(projects_folder);
  std::ofstream(temp / "a-file") << "x";
  struct Case {
    const char* name;
    std::string script;
  };
  const Case cases[] = {
      {"only progress", "echo progress 1 2\necho progress 2 2\n"},
      {"names a file", "echo progress 1 2\necho " + (temp / "a-file").string() + "\n"},
      {"fails after naming a folder",
       "echo " + projects_folder.string() + "\necho 'disk full' >&2\nexit 1\n"},
  };
  for (const auto& c : cases) {
    const fs::path tool = temp / "tool.sh";
    // The temporary stream closes at the end of this statement. Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream(tool, std::ios::trunc) << "#!/bin/sh\n" << c.script;
    ::chmod(tool.c_str(), 0755);
    // A new Progress for each case keeps an earlier 100 from satisfying the check below.
    const Progress progress(std::stop_token{});
    auto made = run_template_tool(tool, "sale", progress);
    ASSERT_FALSE(made) << c.name;
    EXPECT_TRUE(made.error().to_string().starts_with("The template could not be made into a project. "))
        << c.name;
    EXPECT_EQ(progress.done(), 100u) << c.name;
  }
}

}  // namespace
}  // namespace cw::studio
