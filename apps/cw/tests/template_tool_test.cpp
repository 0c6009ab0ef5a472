// `cw template <key>` run as the program's shell runs it: the real tool, the
// real ffmpeg, packages read back through the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/project/store.hpp"
#include "cw/session/builtin_templates.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "template_plan.hpp"

namespace cw::tool {
namespace {

namespace fs = std::filesystem;
using cw::testing::ScopedEnv;
using cw::testing::TempFolder;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct ToolRun {
  ExitStatus status;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

Command tool_command(std::vector<std::string> args) {
  Command c{CW_TOOL, std::move(args)};
  c.stdin_mode = Stdio::Null;
  c.stdout_mode = Stdio::Pipe;
  c.stderr_mode = Stdio::Pipe;
  return c;
}

ToolRun finish(Process& p) {
  auto out = p.read_stdout_to_end();
  auto status = p.wait();
  EXPECT_TRUE(out && status);
  return {status.value_or(ExitStatus{}), lines_of(out.value_or("")), lines_of(p.stderr_bytes())};
}

ToolRun run(std::vector<std::string> args) {
  auto p = Process::start(tool_command(std::move(args)));
  EXPECT_TRUE(p) << p.error().to_string();
  return p ? finish(*p) : ToolRun{};
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The title texts of the scene, by their start and then their height on the card.
std::vector<std::string> titles_in_order(const project::Scene& scene) {
  std::vector<const project::Clip*> clips;
  for (const auto& track : scene.tracks())
    for (const auto& clip : track.clips)
      if (clip.text) clips.push_back(&clip);
  std::sort(clips.begin(), clips.end(), [](const project::Clip* a, const project::Clip* b) {
    if (a->output_start_ms != b->output_start_ms) return a->output_start_ms < b->output_start_ms;
    return a->text->position01.y < b->text->position01.y;
  });
  std::vector<std::string> out;
  for (const auto* c : clips) out.push_back(c->text->content);
  return out;
}

bool in_order(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
  auto at = all.begin();
  for (const auto& w : wanted) {
    at = std::find(at, all.end(), w);
    if (at == all.end()) return false;
    ++at;
  }
  return true;
}

TEST(CwTemplate, EveryKeyMakesAWholePackage) {
  TempFolder temp;
  const auto records = session::builtin_templates();
  // All nine at once, each into a folder of its own.
  std::vector<ToolRun> runs(records.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < records.size(); ++i)
      threads.emplace_back([&, i] {
        const std::string key(records[i].key);
        runs[i] = run({"template", key, "--progress", "--out", (temp / key).string()});
      });
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const session::BuiltinTemplate& r = records[i];
    SCOPED_TRACE(std::string(r.key));
    const ToolRun& got = runs[i];
    ASSERT_TRUE(got.status.success()) << (got.err.empty() ? "" : got.err.back());
    ASSERT_GE(got.out.size(), 5u);
    // Progress lines that never fall, the last one complete, then the folder.
    std::uint64_t last_a = 0, last_b = 0;
    for (std::size_t k = 0; k + 1 < got.out.size(); ++k) {
      std::istringstream words(got.out[k]);
      std::string word;
      std::uint64_t a = 0, b = 0;
      ASSERT_TRUE(words >> word >> a >> b) << got.out[k];
      ASSERT_EQ(word, "progress");
      ASSERT_GT(b, 0u);
      if (k > 0) {
        EXPECT_GE(a * last_b, last_a * b) << got.out[k];
      }
      last_a = a;
      last_b = b;
    }
    EXPECT_EQ(last_a, last_b);
    const fs::path folder = got.out.back();
    EXPECT_EQ(folder, temp / std::string(r.key) / (std::string(r.title) + ".clipwright"));
    // Nothing else is left in the projects folder.
    EXPECT_EQ(entries(folder.parent_path()), std::vector<std::string>{folder.filename().string()});

    auto package = project::load_project_folder(folder);
    ASSERT_TRUE(package) << project::to_string(package.error());
    EXPECT_EQ(package->project.name, r.title);
    const project::Scene& scene = package->project.scenes.at(0);
    const TemplatePlan plan = template_plan(r);
    ASSERT_EQ(scene.slices.size(), plan.cards.size());
    double length = 0;
    for (const auto& s : scene.slices) {
      ASSERT_TRUE(s.cw_card);
      length += s.cw_card->duration_ms;
    }
    EXPECT_NEAR(length, r.key == "quick-tip" ? 15'000 : 20'000, 1);
    const auto titles = titles_in_order(scene);
    for (const auto& t : titles) EXPECT_EQ(t.find("orem"), std::string::npos) << t;
    std::vector<std::string> labels;
    for (const auto& card : plan.cards)
      if (!card.label.empty()) labels.push_back(card.label);
    EXPECT_TRUE(in_order(titles, labels));
    if (r.key == "how-to-steps") {
      EXPECT_TRUE(in_order(titles, {"STEP 1", "STEP 2", "STEP 3"}));
    }
    if (r.key == "top-three") {
      EXPECT_TRUE(in_order(titles, {"NUMBER 3", "NUMBER 2", "NUMBER 1"}));
    }
    if (r.key == "quick-tip") {
      EXPECT_TRUE(in_order(titles, {"THE PROBLEM", "THE FIX", "THE RESULT"}));
    }
    // Every title and panel enters with the template's animation.
    for (const auto& track : scene.tracks())
      for (const auto& clip : track.clips) {
        ASSERT_TRUE(clip.anim_in);
        EXPECT_EQ(clip.anim_in->kind, session::title_animation_name(r.title_animation));
      }
  }
}

TEST(CwTemplate, NameComesFromTheTitleAndNoLinkIsFollowed) {
  TempFolder temp;
  const fs::path out = temp / "made" / "here";  // made with its parents
  fs::create_directories(temp / "elsewhere");
  fs::create_directories(out);
  fs::create_directory_symlink(temp / "elsewhere", out / "Sale.clipwright");
  ToolRun got = run({"template", " SALE ", "--out", out.string()});
  ASSERT_TRUE(got.status.success()) << (got.err.empty() ? "" : got.err.back());
  ASSERT_EQ(got.out.size(), 1u);  // no progress without --progress
  EXPECT_EQ(got.out.back(), (out / "Sale 2.clipwright").string());
  EXPECT_TRUE(fs::is_symlink(out / "Sale.clipwright"));
  EXPECT_TRUE(entries(temp / "elsewhere").empty());

  ToolRun fresh = run({"template", "quick-tip", "--out", (temp / "new" / "deeper").string()});
  ASSERT_TRUE(fresh.status.success());
  EXPECT_EQ(fresh.out.back(), (temp / "new" / "deeper" / "Quick tip.clipwright").string());
}

TEST(CwTemplate, FailuresExplainThemselvesAndLeaveNothing) {
  TempFolder temp;
  std::ofstream(temp / "a-file") << "x";
  fs::create_directories(temp / "empty-bin");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string_view says;
    int code = 1;
  };
  const std::string out = (temp / "out").string();
  const Case cases[] = {
      {"unknown key", {"template", "sales", "--out", out}, "there is no built-in template \"sales\""},
      {"inner space", {"template", "quick tip", "--out", out}, "there is no built-in template"},
      {"out is a file",
       {"template", "sale", "--out", (temp / "a-file").string()},
       "could not make the projects folder"},
      {"out under a file",
       {"template", "sale", "--out", (temp / "a-file" / "x").string()},
       "could not make the projects folder"},
      {"no key", {"template", "--progress"}, "the template's key is missing", 2},
      {"no folder after --out", {"template", "sale", "--out"}, "--out needs a folder", 2},
      {"unknown option", {"template", "sale", "--force"}, "unexpected argument \"--force\"", 2},
      {"unknown command", {"mcp-later"}, "unknown command \"mcp-later\"", 2},
      {"no command", {}, "a command is missing", 2},
  };
  for (const auto& c : cases) {
    ToolRun got = run(c.args);
    EXPECT_EQ(got.status, (ExitStatus{ExitStatus::Kind::Exited, c.code})) << c.name;
    ASSERT_FALSE(got.err.empty()) << c.name;
    EXPECT_NE(got.err.back().find(c.says), std::string::npos) << c.name << ": " << got.err.back();
    EXPECT_TRUE(got.out.empty()) << c.name;
  }
  EXPECT_TRUE(entries(temp / "out").empty());

  // No ffmpeg anywhere the tool looks.
  {
    ScopedEnv path("PATH", (temp / "empty-bin").string());
    ScopedEnv ffmpeg("CW_FFMPEG", std::nullopt);
    ToolRun got = run({"template", "sale", "--progress", "--out", out});
    EXPECT_EQ(got.status.value, 1);
    ASSERT_FALSE(got.err.empty());
    EXPECT_NE(got.err.back().find("ffmpeg not found"), std::string::npos) << got.err.back();
    EXPECT_TRUE(entries(temp / "out").empty());
  }
  // A disk that fills up: no file may grow past 64 KiB.
  {
    Command full{"/usr/bin/prlimit", {"--fsize=65536", CW_TOOL, "template", "sale", "--out", out}};
    if (!fs::exists(full.program)) GTEST_SKIP() << "prlimit is not installed";
    full.stderr_mode = Stdio::Pipe;
    full.stdout_mode = Stdio::Pipe;
    full.stdin_mode = Stdio::Null;
    auto p = Process::start(full);
    ASSERT_TRUE(p);
    ToolRun got = finish(*p);
    EXPECT_EQ(got.status.value, 1);
    ASSERT_FALSE(got.err.empty());
    EXPECT_NE(got.err.back().find("File too large"), std::string::npos) << got.err.back();
    EXPECT_TRUE(entries(temp / "out").empty());
  }
}

}  // namespace
}  // namespace cw::tool
