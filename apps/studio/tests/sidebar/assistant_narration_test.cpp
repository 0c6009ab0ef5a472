// A narration take the assistant reads through the editor: its turn runs
// add_narration against an in-test host that writes a real WAV into the
// package; the narration panel then treats the take as one of its own, and
// one Ctrl+Z takes the answer back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "cw/agent/tools.hpp"
#include "cw/edits/voice_overs.hpp"
#include "cw/studio/panels.hpp"
#include "look_fixture.hpp"
#include "narration_host.hpp"
#include "sidebar/agent_chat.hpp"
#include "sidebar/narration_panel.hpp"
#include "voice_test_services.hpp"

namespace cw::studio {
namespace {

using Clock = std::chrono::steady_clock;

// One turn: add_narration with the words the model wrote, on the host it
// was lent.
struct Narrates final : agent::Assistant {
  std::shared_ptr<agent::ToolHost> host;
  void answer(agent::AssistantRequest request, Sender<agent::AgentEvent> events, const Progress&) override {
    agent::ToolContext context = std::move(request.context);
    context.project = std::move(request.project);
    context.request_text = request.prompt;
    context.host = host;
    const auto input =
        json::parse(R"({"text": "Welcome to the tour.", "start_ms": 500, "voice": "af_bella"})");
    auto outcome = agent::run_tool(context, "add_narration", input.value());
    (void)events.send(agent::ToolStep{outcome ? outcome->summary : outcome.error(), !outcome});
    if (outcome && outcome->project_changed) (void)events.send(agent::ProjectChanged{context.project});
    (void)events.send(agent::Final{std::move(request.history)});
  }
};

class AssistantNarration : public testing::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with({}, "narrated", 4000);
    e->services.voices = catalog;
    e->services.speech = speech;
    section = [this](ui::Ui& u) { narration_panel(*e, u); };
  }
  void finish_reading() {
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (e->narration_state.busy() && Clock::now() < give_up) {
      (void)poll_narration_job(e->narration_state);
      std::this_thread::yield();
    }
    ASSERT_FALSE(e->narration_state.busy());
  }
  std::shared_ptr<testing::TestCatalog> catalog = std::make_shared<testing::TestCatalog>();
  std::shared_ptr<testing::TestSpeech> speech = std::make_shared<testing::TestSpeech>();
};

TEST_F(AssistantNarration, TheTakeIsListedReadAgainWithThePanelsVoiceAndUndoneInOneStep) {
  auto host = std::make_shared<agent::fixture::NarrationHost>(e->folder);
  auto turn = std::make_shared<Narrates>();
  turn->host = host;
  e->services.assistant = turn;
  ASSERT_TRUE(send_assistant_prompt(*e, "Add a voice-over with Bella"));
  ASSERT_TRUE(answer_ends(*e));
  ASSERT_EQ(host->asked.size(), 1u);
  EXPECT_EQ(host->asked.front().voice, "af_bella");

  const auto takes = edits::narration_takes(e->project());
  ASSERT_EQ(takes.size(), 1u);
  EXPECT_EQ(takes.front().text, "Welcome to the tour.");
  EXPECT_EQ(takes.front().voice, "af_bella");
  const auto& stored = e->project().scenes.front().voice_overs;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(e->folder / "voiceovers" / stored.front().file_name));

  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Narration takes"));
  EXPECT_TRUE(f.text("1 of 1 takes use another voice."));
  scroll = 500;  // the list is below the harness screen's bottom
  click_text("Read all with Fenrir");
  finish_reading();
  scroll = 0;
  {
    std::lock_guard lock(speech->m);
    ASSERT_EQ(speech->read.size(), 1u);
    EXPECT_EQ(speech->read[0].text, "Welcome to the tour.");
    EXPECT_EQ(speech->read[0].voice, "am_fenrir");
    EXPECT_EQ(speech->read[0].replace, stored.front().id);
  }

  press_ctrl_z(*e);
  EXPECT_TRUE(e->project().scenes.front().voice_overs.empty());
  EXPECT_FALSE(draw().text("Narration takes"));
}

}  // namespace
}  // namespace cw::studio
