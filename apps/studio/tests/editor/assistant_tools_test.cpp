// The assistant's tool calls reaching the editor: an in-test assistant runs
// the tools on its own copy of the project and sends their effects as the
// answer's events; the editor shows them and takes them back in one undo,
// and lends the tools its files through the tool host.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "cw/agent/tools.hpp"
#include "cw/image/image.hpp"
#include "cw/testing/env.hpp"
#include "editor/assistant_answers.hpp"
#include "editor_fixture.hpp"
#include "sidebar/agent_chat.hpp"

namespace cw::studio {
namespace {

using namespace std::chrono_literals;
using testing::EditorTest;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// One turn that cuts 2-3 s and moves the playhead to 0.5 s, as the model's
// tool calls would.
struct CutAndSeek final : agent::Assistant {
  void answer(agent::AssistantRequest request, Sender<agent::AgentEvent> events, const Progress&) override {
    agent::ToolContext context;
    context.project = std::move(request.project);
    bool changed = false;
    for (auto [name, input] : {std::pair{"cut", R"({"ranges": [{"start_ms": 2000, "end_ms": 3000}]})"},
                               std::pair{"seek", R"({"at_ms": 500})"}}) {
      auto outcome = agent::run_tool(context, name, json::parse(input).value());
      (void)events.send(
          agent::ToolStep{outcome ? outcome->summary : name + std::string(": ") + outcome.error(), !outcome});
      changed = changed || (outcome && outcome->project_changed);
    }
    if (changed) (void)events.send(agent::ProjectChanged{context.project});
    if (context.seek) (void)events.send(agent::Seek{*context.seek});
    (void)events.send(agent::Final{std::move(request.history)});
  }
};

// The model's one tool call: add_overlay with the path the user wrote.
struct AddsTheLogo final : agent::Assistant {
  void answer(agent::AssistantRequest request, Sender<agent::AgentEvent> events, const Progress&) override {
    agent::ToolContext context = std::move(request.context);
    context.project = std::move(request.project);
    context.request_text = request.prompt;
    auto outcome = agent::run_tool(
        context, "add_overlay", json::parse(R"({"path": "~/Pictures/logo.png", "start_ms": 500})").value());
    (void)events.send(agent::ToolStep{outcome ? outcome->summary : outcome.error(), !outcome});
    if (outcome && outcome->project_changed) (void)events.send(agent::ProjectChanged{context.project});
    (void)events.send(agent::Final{std::move(request.history)});
  }
};

class AssistantTools : public EditorTest {
 protected:
  // Four seconds of recording: red for 2 s, then blue.
  std::filesystem::path four_seconds() {
    session::testing::RecordingPlan plan;
    plan.microphone_file = "mic.wav";
    return SessionTest::package("tools", testing::red_blue_with_tone(2), 4000, {}, plan);
  }
  bool answer_ends() {
    const auto give_up = Clock::now() + 30s;
    while (Clock::now() < give_up) {
      harness.advance(0.02);
      frame(*e);
      if (!e->assistant.job) return true;
      std::this_thread::yield();
    }
    return false;
  }
  std::unique_ptr<Editor> e;
};

TEST_F(AssistantTools, ACutAndASeekShowInTheEditorAndOneUndoTakesThemBack) {
  e = open_editor(four_seconds());
  frame(*e);
  const project::Project before = e->project();
  ASSERT_EQ(before.scenes.front().slices.size(), 1u);
  e->services.assistant = std::make_shared<CutAndSeek>();
  ASSERT_TRUE(send_assistant_prompt(*e, "Cut the pause and go to the start"));
  ASSERT_TRUE(answer_ends());

  const auto& slices = e->project().scenes.front().slices;
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0].source_end_ms, 2000);
  EXPECT_EQ(slices[1].source_start_ms, 3000);
  EXPECT_EQ(e->playhead_ms, 500);
  bool cut_line = false;
  for (const ChatLine& l : e->assistant.lines) cut_line = cut_line || l.text == "Cut 0:02.0 – 0:03.0";
  EXPECT_TRUE(cut_line);

  // Ctrl goes down a frame before Z; Z is released in a later frame.
  harness.set_ctrl(true);
  frame_at(*e, harness.time() + 0.05);
  harness.key(ui::Key::Z, true);
  frame_at(*e, harness.time() + 0.05);
  harness.key(ui::Key::Z, false);
  frame_at(*e, harness.time() + 0.05);
  harness.set_ctrl(false);
  frame_at(*e, harness.time() + 0.05);
  EXPECT_EQ(e->project().scenes, before.scenes);
}

TEST_F(AssistantTools, AnOverlayTheUserNamedComesIntoThePackage) {
  const fs::path home = temp / "home";
  fs::create_directories(home / "Pictures");
  std::vector<std::uint8_t> px(32 * 32 * 4, 255);
  const auto png = *image::encode_png({32, 32, px});
  ASSERT_TRUE(write_file_atomic(home / "Pictures" / "logo.png",
                                std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  cw::testing::ScopedEnv home_env("HOME", home.string());

  e = open_editor(package("host"));
  frame(*e);
  e->services.assistant = std::make_shared<AddsTheLogo>();
  ASSERT_TRUE(send_assistant_prompt(*e, "use ~/Pictures/logo.png as an overlay"));
  ASSERT_TRUE(answer_ends());

  auto lists = e->project().scenes.front().read_lists();
  ASSERT_TRUE(lists);
  ASSERT_EQ(lists->media.size(), 1u);
  EXPECT_TRUE(lists->media.front().path.starts_with("media/"));
  EXPECT_TRUE(fs::is_regular_file(e->folder / lists->media.front().path));
  std::size_t clips = 0;
  for (const project::Track& t : lists->tracks) clips += t.clips.size();
  EXPECT_EQ(clips, 1u);
  bool failed = false;
  for (const ChatLine& l : e->assistant.lines) failed = failed || l.kind == ChatLine::Kind::Error;
  EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace cw::studio
