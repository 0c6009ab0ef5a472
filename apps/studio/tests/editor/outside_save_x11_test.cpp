// The real program with an unsaved edit from the keyboard (M adds a blur
// mask) while the real `cw mcp` beside it adds a chapter to the same
// project: the editor takes the outside save in with its edit on top, and
// project.json ends with both. Its own binary: it holds the desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "cw/core/process.hpp"
#include "cw/project/store.hpp"
#include "cw/testing/services.hpp"
#include "editor_fixture.hpp"
#include "program_window.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;

class OutsideSaveProgram : public testing::ProgramWindowTest {};

// `cw mcp` (beside the program) answering one call: its whole output.
std::string mcp_call(std::string_view tool_call) {
  Command c((fs::path(CW_PROGRAM).parent_path() / "cw").string(), {"mcp"});
  c.stdin_mode = Stdio::Pipe;
  c.stdout_mode = Stdio::Pipe;
  c.stderr_mode = Stdio::Null;
  auto p = Process::start(c);
  EXPECT_TRUE(p) << p.error().to_string();
  if (!p) return {};
  const std::string lines =
      std::string(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                  R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})") +
      "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n" + std::string(tool_call) +
      "\n";
  EXPECT_TRUE(p->write_stdin(std::as_bytes(std::span(lines.data(), lines.size()))));
  p->close_stdin();
  auto out = p->read_stdout_to_end();
  (void)p->wait();
  return out ? *out : std::string();
}

TEST_F(OutsideSaveProgram, AnAgentsChapterAndTheEditorsUnsavedMaskBothReachTheProject) {
  const fs::path folder =
      package("Shared", studio::testing::red_blue_with_tone(3), 6000, session::testing::plain_full_frame);
  start({folder.string()}, 1440, 900);
  const Geometry g = window_geometry();
  const auto a_while = std::chrono::seconds(30);
  ASSERT_TRUE(editor_shows_red(a_while));

  // The pointer rests on the preview, then M: a mask, unsaved for 1.5 s.
  tool("xdotool", {"mousemove", std::to_string(g.x + 500), std::to_string(g.y + 400)});
  activate();
  key("m");
  const auto called = std::chrono::steady_clock::now();
  const std::string answer =
      mcp_call(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"add_chapter","arguments":{)"
               R"("project":")" +
               folder.string() + R"(","start_ms":0,"title":"Intro"}}})");
  EXPECT_NE(answer.find(R"("id":1,"result")"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("isError":false)"), std::string::npos) << answer;
  // Saved while the mask was still unsaved (the autosave waits 1.5 s).
  EXPECT_LT(std::chrono::steady_clock::now() - called, std::chrono::milliseconds(1500));

  auto both = [&] {
    auto saved = project::load_project_folder(folder);
    if (!saved) return false;
    const project::Scene& scene = saved->project.scenes.front();
    const auto chapters = scene.chapters();
    return scene.masks.size() == 1 && chapters.size() == 1 && chapters.front().title == "Intro";
  };
  EXPECT_TRUE(eventually(both, a_while));
  testing::grab_screen((temp / "outside-save.png").string());
  if (const char* keep = std::getenv("CW_KEEP_SCREENSHOT")) testing::grab_screen(keep);
  // Still both once the editor has settled (no later save drops either).
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(both());
  EXPECT_TRUE(close_editor_then_program());
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(both());
  // The editor took the agent's save in under its unsaved mask.
  EXPECT_NE(logged().find("changed on disk: merged"), std::string::npos) << logged();
}

}  // namespace
}  // namespace cw::studio
