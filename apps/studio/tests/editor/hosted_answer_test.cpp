// The hosted assistant in a real editor, against the loopback model server:
// the model's tool calls run on the request's copy, the drain applies the
// answer as one undo step, and closing the editor cuts a call short.
#include <gtest/gtest.h>

#include <future>
#include <semaphore>
#include <thread>

#include "cw/agent/turn.hpp"
#include "cw/project/store.hpp"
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

  // Frames until `done` holds, for at most 30 s.
  bool frames_until(Editor& editor, const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      harness.advance(0.02);
      frame(editor);
      if (done()) return true;
      std::this_thread::yield();
    }
    return false;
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

// A model that patches in what the editor cannot hold (a clip ending at
// 10^12 ms, a background and a camera look outside the package): each call
// is refused with its reason, shown as a failed step; the editor draws on,
// and its project, saved and opened again, is as it was.
TEST_F(HostedAnswer, PatchesTheEditorCouldNotHoldAreRefusedWithTheirReasons) {
  const auto patch = [](const char* id, const char* path, json::Value value) {
    json::Array ops{
        json::Value(json::Object{{"op", "replace"}, {"path", path}, {"value", std::move(value)}})};
    return json::Value(json::Object{{"type", "tool_use"},
                                    {"id", id},
                                    {"name", "patch_project"},
                                    {"input", json::Object{{"ops", std::move(ops)}}}});
  };
  model.script({model_reply({patch("c1", "/scenes/0/slices/0/sourceEndMs", json::Value(1e12)),
                             patch("c2", "/config/styles/background/image",
                                   json::Value("../../../../../../etc/passwd")),
                             patch("c3", "/config/camera/lut", json::Value("/etc/passwd"))},
                            "tool_use"),
                model_reply({json::Object{{"type", "text"}, {"text", "Done."}}}, "end_turn")});
  const project::Project before = e->project();
  ASSERT_TRUE(send_assistant_prompt(*e, "Make it long"));
  ASSERT_TRUE(answer_ends(*e));
  frame(*e);

  std::vector<std::string> failed;
  for (const ChatLine& line : e->assistant.lines)
    if (line.failed) failed.push_back(line.text);
  ASSERT_EQ(failed.size(), 3u);
  const std::string invalid = "the patched project is not valid: ";
  EXPECT_NE(failed[0].find(invalid + "scenes[0].slices[0].sourceEndMs is 1000000000000 ms, past the longest "
                                     "time the program takes (1000000000 ms)"),
            std::string::npos)
      << failed[0];
  EXPECT_NE(failed[1].find(invalid + "config.styles.background.image"), std::string::npos) << failed[1];
  EXPECT_NE(failed[2].find(invalid + "config.camera.lut"), std::string::npos) << failed[2];
  EXPECT_EQ(e->project().scenes, before.scenes);
  EXPECT_EQ(e->project().config, before.config);

  ASSERT_TRUE(e->save(true, 1));
  auto again = project::load_project_folder(e->folder);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(again->project.scenes, before.scenes);
  EXPECT_EQ(again->project.config, before.config);
}

TEST_F(HostedAnswer, ClosingTheEditorEndsTheModelCallUnderWay) {
  std::promise<void> asked;
  model.on_call = [&] { asked.set_value(); };
  model.script({{200, "", "", Reply::Mode::Stall}});
  ASSERT_TRUE(send_assistant_prompt(*e, "Tighten it"));
  asked.get_future().wait();
  // Closing does not wait for the call: the editor is gone while the model
  // server still holds it.
  e.reset();
  EXPECT_EQ(model.stalls_ended.load(), 0);
}

// Stop while the model's answer never comes: the call under way ends (the
// server still holds it), the chat says "Stopped.", and the cut an earlier
// step applied stays as the answer's undo step.
TEST_F(HostedAnswer, StopEndsAModelCallThatNeverAnswers) {
  model.script(
      {model_reply(
           {json::Object{
               {"type", "tool_use"},
               {"id", "c1"},
               {"name", "cut"},
               {"input", json::parse(R"({"ranges": [{"start_ms": 1000, "end_ms": 2000}]})").value()}}},
           "tool_use"),
       {200, "", "", Reply::Mode::Stall}});
  const project::Project before = e->project();
  ASSERT_TRUE(send_assistant_prompt(*e, "Cut the pause"));
  ASSERT_TRUE(frames_until(*e, [&] { return model.served() == 2 && e->project().scenes != before.scenes; }));
  e->assistant.job->run.stop();  // as the chat's Stop button does
  ASSERT_TRUE(answer_ends(*e)) << "the call was not cancelled";
  EXPECT_EQ(model.stalls_ended.load(), 0) << "ended by the client, not by the server";
  EXPECT_EQ(e->assistant.lines.back(), (ChatLine{ChatLine::Kind::Error, "Stopped.", false}));
  EXPECT_EQ(e->project().scenes.front().slices.size(), 2u);
  EXPECT_EQ(e->assistant.snapshots.size(), 1u);
  press_ctrl_z(*e);
  EXPECT_EQ(e->project().scenes, before.scenes);
}

// A hand edit while the model thinks: the copy its reply's zoom made
// reveals it, and no further model call is made; no step that the project
// does not hold is shown.
TEST_F(HostedAnswer, AHandEditDuringACallMakesNoFurtherCall) {
  std::binary_semaphore edited{0};
  model.on_call = [&] {
    if (model.served() == 1) edited.acquire();
  };
  model.script({model_reply({json::Object{{"type", "tool_use"},
                                          {"id", "z1"},
                                          {"name", "add_zoom"},
                                          {"input", json::Object{{"start_ms", 2000}, {"end_ms", 3000}}}}},
                            "tool_use"),
                model_reply({json::Object{{"type", "text"}, {"text", "Added the zoom."}}}, "end_turn")});
  const auto zooms = e->project().scenes.front().zooms;
  ASSERT_TRUE(send_assistant_prompt(*e, "Zoom in at two seconds"));
  ASSERT_TRUE(frames_until(*e, [&] { return model.served() == 1; }));
  // The hand edit, then the reply: its zoom goes onto the copy without it.
  e->snapshot_undo();
  e->project().name = "Hand";
  e->after_edit(harness.time());
  edited.release();
  // No frame drains the copy for a while: a worker that does not wait for the editor calls again.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
       model.served() == 1 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(answer_ends(*e));
  EXPECT_EQ(model.served(), 1u);
  EXPECT_EQ(e->project().name, "Hand");
  EXPECT_EQ(e->project().scenes.front().zooms, zooms);
  std::vector<std::string> texts;
  for (const ChatLine& line : e->assistant.lines) texts.push_back(line.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Zoom in at two seconds", std::string(kStoppedByHandEdit)}));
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
