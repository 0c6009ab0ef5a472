// The editor lends the assistant its files: an in-test assistant whose turn
// adds the overlay the user named; the editor shows it in the layer lane
// and its media lies in the package.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cw/agent/tools.hpp"
#include "cw/image/image.hpp"
#include "cw/testing/env.hpp"
#include "editor/assistant_answers.hpp"
#include "editor_fixture.hpp"
#include "sidebar/agent_chat.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The model's one tool call: add_overlay with the path the user wrote.
struct AddsTheLogo final : agent::Assistant {
  void answer(agent::AssistantRequest request, Sender<agent::AgentEvent> events, const Progress&) override {
    // The context brings what the editor lends the tools; the project is then moved in for the
    // tool to change. The prompt is copied and the history left in the request until the last
    // event returns it.
    agent::ToolContext context = std::move(request.context);
    context.project = std::move(request.project);
    context.request_text = request.prompt;
    auto outcome = agent::run_tool(
        context, "add_overlay", json::parse(R"({"path": "~/Pictures/logo.png", "start_ms": 500})").value());
    (void)events.send(agent::ToolStep{outcome ? outcome->summary : outcome.error(), !outcome});
    // The tool edits only the context's project, so the editor sees the overlay through this event
    // alone. A failed call skips it and shows as a failed step, and the answer still ends with
    // Final.
    if (outcome && outcome->project_changed) (void)events.send(agent::ProjectChanged{context.project});
    (void)events.send(agent::Final{std::move(request.history)});
  }
};

class AssistantHost : public testing::EditorTest {
 protected:
  bool answer_ends() {
    const auto give_up = Clock::now() + 30s;
    while (Clock::now() < give_up) {
      harness.advance(0.02);
      frame(*e);
      // Looked at after the frame, since it is the frame that takes in the worker's events and
      // clears the job.
      if (!e->assistant.job) return true;
      std::this_thread::yield();
    }
    return false;
  }
  std::unique_ptr<Editor> e;
};

TEST_F(AssistantHost, AnOverlayTheUserNamedComesIntoThePackage) {
  const fs::path home = temp / "home";
  fs::create_directories(home / "Pictures");
  std::vector<std::uint8_t> px(32 * 32 * 4, 255);
  const auto png = *image::encode_png({32, 32, px});
  ASSERT_TRUE(write_file_atomic(home / "Pictures" / "logo.png",
                                std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  // The ~ in the path stands for HOME, so this must be set before the prompt is sent. It is put
  // back when the test ends.
  cw::testing::ScopedEnv home_env("HOME", home.string());

  e = open_editor(package("host"));
  frame(*e);
  // Put in place before the prompt is sent, so that this assistant gives the answer.
  e->services.assistant = std::make_shared<AddsTheLogo>();
  ASSERT_TRUE(send_assistant_prompt(*e, "use ~/Pictures/logo.png as an overlay"));
  ASSERT_TRUE(answer_ends());

  auto lists = e->project().scenes.front().read_lists();
  ASSERT_TRUE(lists);
  ASSERT_EQ(lists->media.size(), 1u);
  EXPECT_TRUE(lists->media.front().path.starts_with("media/"));
  // The stored path is relative to the package, so it is joined to the editor's folder to find the
  // file.
  EXPECT_TRUE(fs::is_regular_file(e->folder / lists->media.front().path));
  std::size_t clips = 0;
  // Counted over all tracks, so the check holds whichever track the tool chose.
  for (const project::Track& t : lists->tracks) clips += t.clips.size();
  EXPECT_EQ(clips, 1u);
  bool failed = false;
  for (const ChatLine& l : e->assistant.lines) failed = failed || l.kind == ChatLine::Kind::Error;
  EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace cw::studio
