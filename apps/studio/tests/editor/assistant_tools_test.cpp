// The assistant's tool calls reaching the editor: an in-test assistant runs
// the tools on its own copy of the project and sends their effects as the
// answer's events; the editor shows them and takes them back in one undo,
// and lends the tools its files through the tool host.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cw/agent/tool_host.hpp"
#include "cw/agent/tools.hpp"
#include "cw/ui/palette.hpp"
#include "cw/image/image.hpp"
#include "cw/testing/env.hpp"
#include "editor/assistant_answers.hpp"
#include "editor/job_slots.hpp"
#include "editor_fixture.hpp"
#include "sidebar/agent_chat.hpp"

namespace cw::studio {
namespace {

using testing::EditorTest;
namespace fs = std::filesystem;

// One turn that runs the given tool calls in order and sends their effects
// once, as the turn loop does after a step.
struct RunsTools final : agent::Assistant {
  std::vector<std::pair<std::string, std::string>> calls;
  void answer(agent::AssistantRequest request, Sender<agent::AgentEvent> events, const Progress&) override {
    agent::ToolContext context = std::move(request.context);
    context.project = std::move(request.project);
    bool changed = false;
    for (const auto& [name, input] : calls) {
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
  // A press and a release a frame apart, the pointer resting there first.
  ui::testing::FrameRecord click(ui::Vec2 at) {
    harness.move_to(at);
    frame_at(*e, harness.time() + 0.05);
    harness.press();
    frame_at(*e, harness.time() + 0.05);
    harness.release();
    return frame_at(*e, harness.time() + 0.05);
  }
  // Whether `s` is painted right of `x` (the sidebar starts at 1,060).
  static bool shown_right_of(const ui::testing::FrameRecord& f, std::string_view s, float x) {
    for (const ui::Shape* t : f.texts())
      if (t->text == s && t->points[0].x > x) return true;
    return false;
  }
  // Whether a menu row labelled `label` carries its check mark (lines in
  // the accent colour just left of the label).
  static bool checked(const ui::testing::FrameRecord& f, std::string_view label) {
    const ui::Color accent = ui::active_palette()[ui::Role::accent];
    for (const ui::Shape* text : f.texts()) {
      if (text->text != label) continue;
      for (const ui::Shape* line : f.of_kind(ui::ShapeKind::Line)) {
        const float y = line->points[0].y;
        if (line->color == accent && line->points[0].x < text->points[0].x &&
            line->points[0].x > text->points[0].x - 24 && y >= text->points[0].y - 6 &&
            y <= text->points[0].y + text->font_size + 6)
          return true;
      }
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
  auto turn = std::make_shared<RunsTools>();
  turn->calls = {{"cut", R"({"ranges": [{"start_ms": 2000, "end_ms": 3000}]})"},
                 {"seek", R"({"at_ms": 500})"}};
  e->services.assistant = turn;
  ASSERT_TRUE(send_assistant_prompt(*e, "Cut the pause and go to the start"));
  ASSERT_TRUE(answer_ends(*e));

  const auto& slices = e->project().scenes.front().slices;
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0].source_end_ms, 2000);
  EXPECT_EQ(slices[1].source_start_ms, 3000);
  EXPECT_EQ(e->playhead_ms, 500);
  bool cut_line = false;
  for (const ChatLine& l : e->assistant.lines) cut_line = cut_line || l.text == "Cut 0:02.0 – 0:03.0";
  EXPECT_TRUE(cut_line);

  press_ctrl_z(*e);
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
  ASSERT_TRUE(answer_ends(*e));

  // The second request came while the first job ran: only one started.
  EXPECT_EQ(started, std::vector<std::filesystem::path>{e->folder});
  EXPECT_EQ(e->transcription.language, "de");
  EXPECT_TRUE(e->transcription.job);
  int step_lines = 0;
  for (const ChatLine& l : e->assistant.lines) step_lines += l.text == "Started transcribing" ? 1 : 0;
  EXPECT_EQ(step_lines, 2);
  e->transcription.job.reset();
}

// A turn that makes the video vertical for TikTok, writes a title and
// sets the cut's transition: the editor shows all three where a person
// looks for them, the title is the layer inspector's to edit, and one
// Ctrl+Z takes the whole answer back.
TEST_F(AssistantTools, AFormatATitleAndATransitionShowInTheEditorAndOneUndoTakesThemBack) {
  session::testing::RecordingPlan plan;
  plan.microphone_file = "mic.wav";
  e = open_editor(SessionTest::package(
      "layers", testing::red_blue_with_tone(3), 6000,
      [](project::Project& p) {
        p.scenes.front().slices = testing::slices_of({{0, 4000}, {4500, 6000}});
      },
      plan));
  frame(*e);
  const project::Project before = e->project();
  auto turn = std::make_shared<RunsTools>();
  turn->calls = {{"set_format", R"({"platform": "tiktok"})"},
                 {"add_title", R"({"content": "Hello", "start_ms": 500})"},
                 {"set_transition", R"({"at_ms": 4030, "kind": "blur"})"}};
  e->services.assistant = turn;
  ASSERT_TRUE(send_assistant_prompt(*e, "Make it a TikTok with a title"));
  ASSERT_TRUE(answer_ends(*e));
  for (const ChatLine& l : e->assistant.lines) EXPECT_FALSE(l.failed) << l.text;

  // The format menu has "Vertical 9:16" checked.
  frame(*e);
  auto f = frame(*e);
  const ui::Shape* format = f.text("Vertical");
  ASSERT_TRUE(format) << "the format button names the vertical format";
  f = click({format->points[0].x + 4, format->points[0].y + 6});
  EXPECT_TRUE(checked(f, "Vertical 9:16"));
  EXPECT_FALSE(checked(f, "Auto"));
  harness.key(ui::Key::Escape, true);
  frame_at(*e, harness.time() + 0.05);
  harness.key(ui::Key::Escape, false);
  f = frame_at(*e, harness.time() + 0.05);

  // The cut carries the blur; its badge is drawn on the clip after the cut.
  const auto& slices = e->project().scenes.front().slices;
  ASSERT_EQ(slices.size(), 2u);
  ASSERT_TRUE(slices[1].cw_transition);
  EXPECT_EQ(slices[1].cw_transition->kind, "blur");
  const ui::Color accent = ui::active_palette()[ui::Role::accent];
  bool badge = false;
  for (const ui::Shape* r : f.of_kind(ui::ShapeKind::RectStroke))
    badge = badge || (r->color == accent && r->points[1].x - r->points[0].x == 20 &&
                      r->points[1].y - r->points[0].y == 16);
  EXPECT_TRUE(badge);

  // The layer lane shows the title; a click selects it for the layer
  // inspector, whose font choice is one step of its own.
  const auto tracks = e->project().scenes.front().tracks();
  ASSERT_EQ(tracks.size(), 1u);
  ASSERT_EQ(tracks.front().clips.size(), 1u);
  const std::string title = tracks.front().clips.front().id;
  const ui::Shape* lane = nullptr;
  for (const ui::Shape* t : f.texts())
    if (t->text.find("Hello") != std::string::npos && t->points[0].y > 500) lane = t;
  ASSERT_TRUE(lane) << "the layer lane names the title";
  // The inspector shows under a section's panel, not beside the chat.
  e->section = SidebarSection::general;
  frame(*e);
  f = click({lane->points[0].x + 4, lane->points[0].y + 6});
  EXPECT_EQ(e->selection.layer_item, title);
  f = frame(*e);  // the inspector of the selection as its frame began
  EXPECT_TRUE(shown_right_of(f, "Hello", 1000)) << "the inspector's words field holds the title";
  const ui::Shape* serif = f.text("Serif");
  ASSERT_TRUE(serif) << "the layer inspector shows the title's fonts";
  const std::size_t steps = e->doc.history.undo.size();
  click({serif->points[0].x + 4, serif->points[0].y + 6});
  EXPECT_EQ(e->doc.history.undo.size(), steps + 1);
  EXPECT_EQ(e->project().scenes.front().tracks().front().clips.front().text->font, "serif");
  press_ctrl_z(*e);  // the font

  press_ctrl_z(*e);  // the whole answer
  EXPECT_EQ(e->project().scenes, before.scenes);
  EXPECT_EQ(e->project().config.output, before.config.output);
  f = frame(*e);
  EXPECT_FALSE(f.text("Vertical"));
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
  ASSERT_TRUE(answer_ends(*e));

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
