// The assistant's tool calls reaching the editor: an in-test assistant runs
// the tools on its own copy of the project and sends their effects as the
// answer's events; the editor shows them and takes them back in one undo.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "cw/agent/tool_host.hpp"
#include "cw/agent/tools.hpp"
#include "editor/assistant_answers.hpp"
#include "editor/job_slots.hpp"
#include "editor_fixture.hpp"
#include "sidebar/agent_chat.hpp"

namespace cw::studio {
namespace {

using namespace std::chrono_literals;
using testing::EditorTest;
using Clock = std::chrono::steady_clock;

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

// A tool host that lends nothing: transcribe only needs one to be there.
struct NoServices final : agent::ToolHost {
  template <typename T>
  static agent::HostResult<T> none() {
    return std::unexpected(std::string("not in this test"));
  }
  json::Value catalogue() const override { return json::Object{}; }
  agent::HostResult<void> apply_preset(std::string_view, project::Project&) const override {
    return none<void>();
  }
  agent::HostResult<json::Value> search_photos(std::string_view) const override {
    return none<json::Value>();
  }
  agent::HostResult<json::Value> use_photo(std::string_view) const override { return none<json::Value>(); }
  agent::HostResult<json::Value> search_music(std::string_view, bool) const override {
    return none<json::Value>();
  }
  agent::HostResult<json::Value> use_music(std::string_view) const override { return none<json::Value>(); }
  agent::HostResult<json::Value> favorite_music(std::string_view, bool) const override {
    return none<json::Value>();
  }
  agent::HostResult<std::string> import_music_link(std::string_view) const override {
    return none<std::string>();
  }
  agent::HostResult<std::string> import_file(std::string_view) const override { return none<std::string>(); }
  agent::HostResult<std::vector<agent::MotionSegment>> motion() const override {
    return none<std::vector<agent::MotionSegment>>();
  }
  agent::HostResult<std::vector<std::vector<std::uint8_t>>> frame_at(
      const std::vector<double>&) const override {
    return none<std::vector<std::vector<std::uint8_t>>>();
  }
  agent::HostResult<project::MediaItem> import_overlay_file(std::string_view) const override {
    return none<project::MediaItem>();
  }
  agent::HostResult<project::MediaItem> import_svg_overlay(std::string_view) const override {
    return none<project::MediaItem>();
  }
  agent::HostResult<agent::SpokenTake> speak(std::string_view, std::string_view, double,
                                             std::optional<std::string_view>) const override {
    return none<agent::SpokenTake>();
  }
};

// One turn whose model asks twice for a transcription in German; each
// request the tools queued goes to the editor as its event.
struct TranscribeTwice final : agent::Assistant {
  void answer(agent::AssistantRequest request, Sender<agent::AgentEvent> events, const Progress&) override {
    agent::ToolContext context;
    context.project = std::move(request.project);
    context.host = std::make_shared<NoServices>();
    for (int i = 0; i < 2; ++i) {
      auto outcome = agent::run_tool(context, "transcribe", json::parse(R"({"language": " de "})").value());
      (void)events.send(agent::ToolStep{outcome ? outcome->summary : outcome.error(), !outcome});
    }
    for (auto& r : context.editor_requests) {
      if (auto* t = std::get_if<agent::Transcribe>(&r)) (void)events.send(std::move(*t));
    }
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

TEST_F(AssistantTools, TranscribeStartsTheEditorsTranscriptionInTheLanguageAsked) {
  e = open_editor(four_seconds());
  frame(*e);
  std::vector<std::filesystem::path> started;
  std::optional<Sender<speech::TranscriptionMsg>> running;
  e->transcription.language = "en";
  e->transcription.start =
      [&](const std::filesystem::path& folder) -> std::expected<TranscriptionJob, std::string> {
    started.push_back(folder);
    auto [tx, rx] = make_channel<speech::TranscriptionMsg>();
    running.emplace(std::move(tx));  // it runs until the test ends
    return TranscriptionJob::adopt(std::move(rx), transcription_final);
  };
  e->services.assistant = std::make_shared<TranscribeTwice>();
  ASSERT_TRUE(send_assistant_prompt(*e, "Transcribe it, it is in German"));
  ASSERT_TRUE(answer_ends());

  // The second request came while the first job ran: only one started.
  EXPECT_EQ(started, std::vector<std::filesystem::path>{e->folder});
  EXPECT_EQ(e->transcription.language, "de");
  EXPECT_TRUE(e->transcription.job);
  int step_lines = 0;
  for (const ChatLine& l : e->assistant.lines) step_lines += l.text == "Started transcribing" ? 1 : 0;
  EXPECT_EQ(step_lines, 2);
  e->transcription.job.reset();
}

}  // namespace
}  // namespace cw::studio
