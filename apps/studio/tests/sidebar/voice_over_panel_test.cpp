// The selected voice-over take's panel in the harness over an editor on a
// real package, with in-test voice services: where the take lies, its
// level controls and actions, the AI take's voice and script, and the
// enhancement section against an in-test worker that waits on a latch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "cw/services/cloud_voice_catalog.hpp"
#include "cw/studio/panels.hpp"
#include "cw/testing/records.hpp"
#include "editor/voice_commands.hpp"
#include "look_fixture.hpp"
#include "sidebar/sound/boost_control.hpp"
#include "sidebar/sound/voice_over_panel.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using cw::testing::reading_source;
using cw::testing::take;
using ui::testing::FrameRecord;
using namespace std::chrono_literals;

bool wait_for(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

// Keeps the requests it is given; never answers, so the job stays running
// until it is cancelled.
struct RecordingSpeech : speech::SpeechServices {
  std::mutex m;
  std::vector<speech::NarrationRequest> requests;
  void narration_worker(Sender<speech::NarrationMsg>, std::vector<speech::NarrationRequest> r, fs::path,
                        const Progress& progress) override {
    {
      std::lock_guard lock(m);
      requests = std::move(r);
    }
    wait_for([&] { return progress.cancelled(); });
  }
  void my_voice_job(speech::MyVoiceJobInput, Sender<speech::VoiceJobMsg>, const Progress&) override {}
  std::optional<std::string> remove_kokoro_model() override { return std::nullopt; }
  std::vector<speech::NarrationRequest> taken() {
    std::lock_guard lock(m);
    return requests;
  }
};

// Two cloud voices; an enhancement reports chunks and waits until the test
// lets it end with `finish` (or it is cancelled).
struct LatchedCatalog : services::VoiceCatalog {
  std::atomic<bool> release = false;
  std::optional<services::EnhanceMsg> finish;
  std::vector<services::EnhanceMsg::Progress> chunks;
  std::atomic<int> started = 0;
  std::vector<services::CloudVoice> cloud_voices() const override {
    return {{"el_anna", "Anna", "", std::nullopt, true}, {"el_bob", "Bob", "", std::nullopt, false}};
  }
  std::optional<services::CloudVoice> find_cloud_voice(std::string_view id) const override {
    for (auto& v : cloud_voices())
      if (v.id == id) return v;
    return std::nullopt;
  }
  std::optional<services::CloudVoice> my_cloud_voice() const override { return std::nullopt; }
  std::expected<services::SpokenNarration, std::string> speak_narration(
      const fs::path&, const std::string&, const std::string&, double,
      const std::optional<std::string>&) override {
    return std::unexpected(std::string("unused"));
  }
  void enhance_voice_over(Sender<services::EnhanceMsg> tx, fs::path, std::string, std::string,
                          std::optional<std::string>, const Progress& progress) override {
    for (auto c : chunks) (void)tx.send({c});
    ++started;
    wait_for([&] { return release.load() || progress.cancelled(); });
    if (progress.cancelled()) {
      (void)tx.send({services::EnhanceMsg::Failed{"cancelled"}});
      return;
    }
    if (finish) (void)tx.send(*finish);
  }
  std::optional<std::string> delete_studio_voice() override { return std::nullopt; }
  std::optional<std::string> delete_own_voice(const std::string&) override { return std::nullopt; }
};

class VoiceOverPanelTest : public testing::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with([](project::Project& p) {
      auto& scene = p.scenes.front();
      scene.slices = testing::slices_of({{0, 12000}});
      scene.voice_overs = {
          take("ai", 1000, 2000, "ai.wav", reading_source("Hello there", "am_fenrir")),
          take("mic", 5000, 2000, "mic-a.wav", json::Object{{"type", json::Value("microphone")}}),
          take("mic2", 8000, 1000, "mic-b.wav", json::Object{{"type", json::Value("microphone")}}),
          take("ai2", 10000, 1000, "ai2.wav", reading_source("Second", "am_fenrir"))};
    });
    e->services.speech = speech_services;
    e->services.voices = catalog;
    section = [this](ui::Ui& u) { voice_over_panel(*e, u); };
  }
  void TearDown() override {
    catalog->release = true;
    stop_voice_jobs(*e);
    LookTest::TearDown();
  }
  project::VoiceOver& stored(std::string_view id) {
    for (auto& t : e->project().scenes.front().voice_overs)
      if (t.id == id) return t;
    throw std::runtime_error("no take");
  }
  std::string tip_over(std::string_view label) {
    const FrameRecord f = draw();
    const ui::Shape* t = f.text(label);
    EXPECT_TRUE(t) << label;
    if (!t) return {};
    harness.move_to({t->points[0].x + 3, t->points[0].y + 5});
    const FrameRecord shown = draw();
    harness.leave();
    return shown.output.tooltips.empty() ? std::string() : shown.output.tooltips.back();
  }
  // Frames with the editor's job polling, until `done`.
  bool poll_until(const std::function<bool()>& done) {
    return wait_for([&] {
      (void)poll_voice_jobs(*e, 0);
      return done();
    });
  }

  std::shared_ptr<RecordingSpeech> speech_services = std::make_shared<RecordingSpeech>();
  std::shared_ptr<LatchedCatalog> catalog = std::make_shared<LatchedCatalog>();
};

TEST_F(VoiceOverPanelTest, PlaceLevelsAndActions) {
  e->selection.voice_over = "mic";
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Voice-over"));
  EXPECT_TRUE(f.text("0:05.00 \u2013 0:07.00 on the timeline"));

  // "Split at playhead": on at the take's start, off at its end.
  struct Case {
    double playhead;
    bool enabled;
  };
  for (const Case c : {Case{5000, true}, Case{6999, true}, Case{7000, false}, Case{4999, false}}) {
    e->playhead_ms = c.playhead;
    EXPECT_EQ(tip_over("Split at playhead") == "S", c.enabled) << c.playhead;
  }
  e->playhead_ms = 6000;
  const std::size_t takes = e->project().scenes.front().voice_overs.size();
  click_text("Split at playhead");
  EXPECT_EQ(e->project().scenes.front().voice_overs.size(), takes + 1);
  e->undo(0);
  e->selection.voice_over = "mic";

  // "Move to playhead": one undo step, undone in one.
  e->doc.history.undo.clear();
  e->playhead_ms = 9500;
  click_text("Move to playhead");
  EXPECT_DOUBLE_EQ(stored("mic").source_start_ms, 9500);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  e->undo(0);
  EXPECT_DOUBLE_EQ(stored("mic").source_start_ms, 5000);

  // The volume: one undo entry per drag.
  e->doc.history.undo.clear();
  f = draw();
  const Rail rail = rail_below(f, "Volume");
  harness.drag(rail.at(0.5), rail.at(0.8), 6, body);
  draw();
  EXPECT_NEAR(stored("mic").volume, 1.6, 0.05);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  e->undo(0);
  EXPECT_DOUBLE_EQ(stored("mic").volume, 1.0);

  // 30 dB shows as 24 placed: no chip selected, so "Off" can be chosen.
  stored("mic").cw_boost_db = 30;
  e->after_edit(0);
  click_text("Off");
  EXPECT_DOUBLE_EQ(stored("mic").cw_boost_db, 0);

  // Deleting the take hides the panel and clears the selection.
  click_text("Delete");
  f = draw();
  EXPECT_FALSE(e->selection.voice_over);
  EXPECT_FALSE(f.text("Voice-over"));
}

TEST_F(VoiceOverPanelTest, AiTakeReadsAgainOnlyAChangedScript) {
  e->selection.voice_over = "ai";
  draw();
  ASSERT_TRUE(e->voice_over_script);
  EXPECT_EQ(e->voice_over_script->script, "Hello there");
  for (const std::string edit : {"   ", "  Hello there  "}) {
    e->voice_over_script->script = edit;
    EXPECT_EQ(tip_over("Read again"), "Change the script to read it again") << edit;
    click_text("Read again");
    EXPECT_FALSE(e->narration_state.busy()) << edit;
  }

  // Speed 2.0 goes as 1.3; the edited script is read in place of the take.
  e->project().config.audio.cw_narration_speed = 2.0;
  e->voice_over_script->script = "Goodbye";
  click_text("Read again");
  ASSERT_TRUE(wait_for([&] { return !speech_services->taken().empty(); }));
  auto r = speech_services->taken().front();
  EXPECT_EQ(r.text, "Goodbye");
  EXPECT_EQ(r.voice, "am_fenrir");
  EXPECT_EQ(r.replace, "ai");
  EXPECT_DOUBLE_EQ(r.speed, 1.3);
  EXPECT_DOUBLE_EQ(r.at_source_ms, 1000);
  stop_voice_jobs(*e);

  // Another AI take's selection starts from its own stored script, and so
  // does coming back.
  e->selection.voice_over = "ai2";
  draw();
  EXPECT_EQ(e->voice_over_script->script, "Second");
  e->selection.voice_over = "ai";
  draw();
  EXPECT_EQ(e->voice_over_script->script, "Hello there");

  // NaN speed goes as 1.0.
  e->project().config.audio.cw_narration_speed = std::nan("");
  e->voice_over_script->script = "Again";
  speech_services->requests.clear();
  click_text("Read again");
  ASSERT_TRUE(wait_for([&] { return !speech_services->taken().empty(); }));
  EXPECT_DOUBLE_EQ(speech_services->taken().front().speed, 1.0);
}

TEST_F(VoiceOverPanelTest, EnhancementStatesAndJobs) {
  // Never enhanced: "Clean up voice-over" enabled.
  e->selection.voice_over = "mic";
  EXPECT_EQ(tip_over("Clean up voice-over"), "ElevenLabs works on the whole take (0:02.00), online");

  // After a clean-up: "Cleaned up", the button off until Re-voice.
  stored("mic").set_enhanced("el_1.wav", "clean");
  e->after_edit(0);
  EXPECT_TRUE(draw().text("Cleaned up"));
  EXPECT_EQ(tip_over("Clean up voice-over"), "This take already sounds like this");
  click_text("Clean up voice-over");
  EXPECT_FALSE(e->voice_enhance.job);
  click_text("Re-voice");
  EXPECT_TRUE(draw().text("Re-voice as Anna"));

  // A job on take A (chunked): its row with "9 of 9", never "10 of 9"; take B disabled.
  catalog->chunks = {{8, 9}, {9, 9}};
  click_text("Re-voice as Anna");
  ASSERT_TRUE(e->voice_enhance.job);
  ASSERT_TRUE(poll_until([&] { return e->voice_enhance.progress.part == 9; }));
  EXPECT_TRUE(draw().text("ElevenLabs is re-voicing it as Anna\u2026 9 of 9"));
  e->selection.voice_over = "mic2";
  EXPECT_EQ(tip_over("Clean up voice-over"), "ElevenLabs is working on a voice-over");
  EXPECT_FALSE(draw().text("Cancel"));

  // "cancelled" shows no error.
  e->selection.voice_over = "mic";
  click_text("Cancel");
  ASSERT_TRUE(poll_until([&] { return !e->voice_enhance.job; }));
  EXPECT_FALSE(e->voice_enhance.error);

  // A take deleted meanwhile: its status and no change.
  catalog->chunks.clear();
  catalog->release = false;
  catalog->finish = services::EnhanceMsg{services::EnhanceMsg::Done{"mic-b.wav", "el_2.wav", "clean"}};
  e->selection.voice_over = "mic2";
  click_text("Clean up voice-over");
  ASSERT_TRUE(wait_for([&] { return catalog->started.load() == 2; }));
  e->delete_selection(0);
  const project::Project before = e->project();
  catalog->release = true;
  ASSERT_TRUE(poll_until([&] { return !e->voice_enhance.job; }));
  EXPECT_EQ(e->status->text, "The voice-over was deleted while ElevenLabs was working on it");
  EXPECT_EQ(e->project(), before);
}

// Without the cloud service the clean-up says so before the click (the
// stand-in's reason in a line, the unconfigured backend's sentence alone),
// and a click on its disabled button starts nothing.
TEST_F(VoiceOverPanelTest, WithoutTheServiceTheCleanUpSaysSoBeforeTheClick) {
  services::ServiceSettings unconfigured;
  unconfigured.backend_url = "https://SUPABASE_PROJECT_REF.supabase.co";
  const struct {
    std::shared_ptr<services::VoiceCatalog> catalog;
    std::string line;
  } cases[] = {
      {services::unavailable_voice_catalog(), "Clean up is not available in this build yet."},
      {std::make_shared<services::CloudVoiceCatalog>(
           services::VoiceCatalogOptions{unconfigured, std::nullopt}),
       "The Clipwright online service is not configured in this build."},
  };
  for (const auto& c : cases) {
    e->services.voices = c.catalog;
    e->selection.voice_over = "mic";
    EXPECT_TRUE(shows(draw(), c.line)) << c.line;
    EXPECT_EQ(tip_over("Clean up voice-over"), c.line);
    click_text("Clean up voice-over");
    draw();
    EXPECT_FALSE(e->voice_enhance.job) << "nothing started";
    EXPECT_FALSE(e->voice_enhance.error) << "no failure after the fact";
  }
}

TEST_F(VoiceOverPanelTest, UseOriginalRevertsEveryPieceThatPlaysTheFile) {
  // A split take: two ids, one enhanced file.
  auto& takes = e->project().scenes.front().voice_overs;
  takes[1].set_enhanced("el_9.wav", "el_anna");
  project::VoiceOver piece = takes[1];
  piece.id = "mic-piece";
  piece.source_start_ms = 6500;
  takes.push_back(piece);
  e->after_edit(0);
  e->selection.voice_over = "mic";
  EXPECT_TRUE(draw().text("Re-voiced as Anna"));
  EXPECT_EQ(tip_over("Use original"), "Play mic-a.wav as recorded");
  e->doc.history.undo.clear();
  click_text("Use original");
  for (std::string_view id : {"mic", "mic-piece"}) {
    EXPECT_EQ(stored(id).file_name, "mic-a.wav") << id;
    EXPECT_FALSE(stored(id).enhancement()) << id;
  }
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_EQ(e->status->text, "Back to the voice-over as recorded");
}

}  // namespace
}  // namespace cw::studio
