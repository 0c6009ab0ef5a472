// The hosted assistant in a real editor, against the loopback model server:
// the model's tool calls run on the request's copy, the drain applies the
// answer as one undo step, and closing the editor cuts a call short.
#include <gtest/gtest.h>

#include <future>

#include "cw/agent/turn.hpp"
#include "cw/project/transcript_files.hpp"
#include "editor/assistant_answers.hpp"
#include "editor_fixture.hpp"
#include "model_server.hpp"
#include "sidebar/agent_chat.hpp"
#include "sidebar/agent_context.hpp"

namespace cw::studio {
namespace {

using agent::testing::ModelServer;
using agent::testing::Reply;
using testing::EditorTest;

Reply model_reply(json::Array content, std::string stop_reason) {
  return {200, json::to_compact(
                   json::Object{{"model", "claude-haiku-5-5"},
                                {"content", std::move(content)},
                                {"stop_reason", std::move(stop_reason)},
                                {"usage", json::Object{{"input_tokens", 120}, {"output_tokens", 30}}}})};
}

class HostedAnswer : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    e = open_editor(package("hosted", {}, 4000));
    frame(*e);
    e->services.assistant = agent::hosted_assistant(model.config(), [] { return std::string("haiku"); });
  }

  ModelServer model;
  std::unique_ptr<Editor> e;
};

TEST_F(HostedAnswer, TheModelsCutIsAppliedAsOneUndoStep) {
  model.script(
      {model_reply(
           {json::Object{
               {"type", "tool_use"},
               {"id", "c1"},
               {"name", "cut"},
               {"input", json::parse(R"({"ranges": [{"start_ms": 1000, "end_ms": 2000}]})").value()}}},
           "tool_use"),
       model_reply({json::Object{{"type", "text"}, {"text", "I cut the second second."}}}, "end_turn")});
  const project::Project before = e->project();
  ASSERT_TRUE(send_assistant_prompt(*e, "Cut the pause"));
  ASSERT_TRUE(answer_ends(*e));

  const auto& slices = e->project().scenes.front().slices;
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0].source_end_ms, 1000);
  EXPECT_EQ(slices[1].source_start_ms, 2000);
  std::vector<std::string> texts;
  for (const ChatLine& line : e->assistant.lines) texts.push_back(line.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Cut the pause", "Cut 0:01.0 – 0:02.0", "I cut the second second."}));
  EXPECT_EQ(model.served(), 2u);
  // The conversation goes on from the answer: words, call, result, text.
  EXPECT_EQ(e->assistant.history.size(), 4u);
  EXPECT_EQ(e->assistant.usage.input, 240u);
  ASSERT_EQ(e->assistant.snapshots.size(), 1u);
  EXPECT_EQ(e->assistant.snapshots.front().scenes, before.scenes);

  press_ctrl_z(*e);
  EXPECT_EQ(e->project().scenes, before.scenes);
}

TEST_F(HostedAnswer, ClosingTheEditorEndsTheModelCallUnderWay) {
  std::promise<void> asked;
  model.on_call = [&] { asked.set_value(); };
  model.script({{200, "", "", Reply::Mode::Stall}});
  ASSERT_TRUE(send_assistant_prompt(*e, "Tighten it"));
  asked.get_future().wait();
  // The Stop button lets a call finish; closing does not wait for it: the
  // editor is gone while the model server still holds the call.
  e->assistant.job->run.stop();
  e.reset();
  EXPECT_EQ(model.stalls_ended.load(), 0);
}

// What a request takes of the editor for its tools: the caption words in
// recording milliseconds (get_transcript places them, so a cut start must
// not move them here) and the recording's sound sources.
class AssistantSnapshot : public EditorTest {};

TEST_F(AssistantSnapshot, HoldsTheWordsInRecordingTimeAndTheRecordedSound) {
  const auto folder = package(
      "snapshot",
      [](project::Project& p) {
        p.scenes.front().slices = testing::slices_of({{1000, 4000}});
      },
      4000);
  ASSERT_TRUE(project::write_transcript_file(
      folder, project::transcript_for_microphone_session(
                  0, {"whisper"},
                  {{0, 1500, 1800, "Hello", std::nullopt, {}}, {1, 2000, 2400, "world", std::nullopt, {}}})));
  auto e = open_editor(folder);
  frame(*e);
  const agent::ToolContext c = assistant_tool_context(*e);
  EXPECT_EQ(c.transcript, (std::vector<agent::CaptionWord>{{"Hello", 1500, 1800}, {"world", 2000, 2400}}));
  EXPECT_EQ(c.recorded_audio, std::vector<agent::RecordedAudioKind>{agent::RecordedAudioKind::Microphone});
  EXPECT_GT(c.recording_width, 0);
  EXPECT_GT(c.recording_height, 0);
  EXPECT_EQ(c.folder, e->folder);
  EXPECT_TRUE(c.host == nullptr);
}

}  // namespace
}  // namespace cw::studio
