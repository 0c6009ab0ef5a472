// The editor's voice commands and jobs over a real session, with in-test
// services: one undo step per change and none without, the jobs' results
// placed by the frame, and closing the editor stopping its jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cw/edits/voice_overs.hpp"
#include "cw/testing/records.hpp"
#include "editor/voice_commands.hpp"
#include "editor_fixture.hpp"

namespace cw::studio {
namespace {

using cw::testing::reading_source;
using cw::testing::take;
using testing::EditorTest;
using testing::slices_of;
namespace fs = std::filesystem;

// Waits for `done` with a generous bound, so a hang fails instead of hanging.
bool wait_for(const std::function<bool()>& done) {
  // The deadline is read only after `done` has returned false, so `done` runs at least once and a
  // condition that comes true late still counts. The steady clock keeps a change of the wall clock
  // from cutting the 30 s short.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

// A worker's wait for its stop; true when it came.
bool wait_for_cancel(const Progress& progress, std::atomic<int>& waiting) {
  // Counted before the wait begins, so a test that sees `waiting` at 1 knows the worker is inside
  // its job and not still on its way there.
  ++waiting;
  return wait_for([&] { return progress.cancelled(); });
}

// Reads every request at once, or waits until cancelled.
struct TestSpeech : speech::SpeechServices {
  // A plain bool, because a test sets it before it starts the job and leaves it alone afterwards.
  // The two atomics below are written on the worker's thread while the test's thread reads them.
  bool block = false;
  std::atomic<int> waiting = 0;
  std::atomic<bool> saw_cancel = false;
  // Names each result after the take it replaces, so a test can tell which reading landed where: a
  // request replacing "a" gives "new-a.wav", one that replaces nothing gives "new-n.wav". All
  // results travel in a single Done message. A blocked worker returns without sending any.
  void narration_worker(Sender<speech::NarrationMsg> tx, std::vector<speech::NarrationRequest> requests,
                        fs::path, const Progress& progress) override {
    if (block) {
      saw_cancel = wait_for_cancel(progress, waiting);
      return;
    }
    std::vector<speech::NarrationResult> results;
    for (const auto& r : requests)
      results.push_back(
          {"new-" + r.replace.value_or("n") + ".wav", r.text, r.voice, r.replace, 1500, r.at_source_ms});
    (void)tx.send({speech::NarrationMsg::Done{std::move(results)}});
  }
  void my_voice_job(speech::MyVoiceJobInput, Sender<speech::VoiceJobMsg>, const Progress&) override {}
  std::optional<std::string> remove_kokoro_model() override { return std::nullopt; }
};

// One cloud voice; enhancing answers at once, or waits until cancelled.
struct TestCatalog : services::VoiceCatalog {
  bool block = false;
  std::atomic<int> waiting = 0;
  std::atomic<bool> saw_cancel = false;
  std::vector<services::CloudVoice> cloud_voices() const override {
    return {{"el_anna", "Anna", "", std::nullopt, true}};
  }
  // Knows one id and answers nullopt for others. "Anna" is spelled only in this catalogue, so a
  // status that says "as Anna" shows the command looked the id "el_anna" up here.
  std::optional<services::CloudVoice> find_cloud_voice(std::string_view id) const override {
    if (id == "el_anna") return cloud_voices().front();
    return std::nullopt;
  }
  std::optional<services::CloudVoice> my_cloud_voice() const override { return std::nullopt; }
  std::expected<services::SpokenNarration, std::string> speak_narration(
      const fs::path&, const std::string&, const std::string&, double,
      const std::optional<std::string>&) override {
    return std::unexpected(std::string("unused"));
  }
  // Sends back the file it was given along with the new one, since results are matched to takes by
  // that file name. Without a voice the kind is "clean" and the file "take-clean.wav"; with
  // "el_anna" they are "el_anna" and "take-el_anna.wav".
  void enhance_voice_over(Sender<services::EnhanceMsg> tx, fs::path, std::string, std::string take_file,
                          std::optional<std::string> voice, const Progress& progress) override {
    if (block) {
      saw_cancel = wait_for_cancel(progress, waiting);
      return;
    }
    const std::string kind = voice.value_or("clean");
    (void)tx.send({services::EnhanceMsg::Done{take_file, "take-" + kind + ".wav", kind}});
  }
  std::optional<std::string> delete_studio_voice() override { return std::nullopt; }
  std::optional<std::string> delete_own_voice(const std::string&) override { return std::nullopt; }
};

// Clips at timeline 0 and 4,000 (the second from source 10 s); three
// narration takes, and a cleaned-up microphone take split in two pieces;
// a camera grade.
void voice_project(project::Project& p) {
  // The first clip shows source 0 to 4,000 ms and the second shows 10,000 to 16,000 ms from
  // timeline 4,000 on. Timeline 6,000 is therefore 2,000 ms into the second clip, source 12,000,
  // which the move test expects.
  auto& scene = p.scenes.front();
  scene.slices = slices_of({{0, 4000}, {10000, 16000}});
  auto narration = [](std::string text) { return reading_source(std::move(text), "am_fenrir"); };
  const json::Object cleaned{{"type", json::Value("microphone")},
                             {"cwEnhanced", json::Value("clean")},
                             {"cwOriginal", json::Value("voiceover-1.wav")}};
  // The narration takes a, b and c are interleaved with the microphone pieces m and m2, so
  // matching by position instead of by id would hit the wrong take. Both pieces name the same
  // file, which is what ties them together when one is enhanced or put back.
  scene.voice_overs = {take("a", 100, 800, "old-a.wav", narration("One")),
                       take("m", 500, 800, "voiceover-1-clean.wav", cleaned),
                       take("b", 1200, 800, "old-b.wav", narration("Two")),
                       take("m2", 1300, 800, "voiceover-1-clean.wav", cleaned),
                       take("c", 1500, 800, "old-c.wav", narration("Three"))};
  // Each take plays from 300 ms into its file.
  for (project::VoiceOver& t : scene.voice_overs) t.cw_file_offset_ms = 300;
  // Gives the reset command a grade to remove; without one the reset case would have nothing to
  // change and no undo step to count.
  p.config.camera.cw_color_grade = project::ColorGrade{};
  p.config.camera.cw_color_grade->saturation = 1.4;
}

// Opens the sample project and swaps in the two test services before any command runs. The fixture
// keeps its own shared pointers to them, so their flags can still be read once the editor is gone.
class VoiceCommandsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    editor = open_editor(package("voice", voice_project));
    ASSERT_TRUE(editor);
    editor->services.speech = speech;
    editor->services.voices = catalog;
  }

  // A missing take fails the test but still yields an empty record, so the checks that follow run
  // without following a null pointer. The reference otherwise points into the project, so it
  // should be used before the next command or undo changes the takes.
  const project::VoiceOver& take_of(std::string_view id) {
    const project::VoiceOver* t = edits::find_take(editor->project(), id);
    EXPECT_TRUE(t) << id;
    static const project::VoiceOver none;
    return t ? *t : none;
  }

  // Frames until the editor's voice jobs have ended.
  void frames_until_idle() {
    // The frame is drawn inside the condition because it is the frame that collects what the
    // workers sent. Waiting for the workers alone would never clear the jobs. Drawing first also
    // means the idle check sees the state after that frame's results were placed.
    Editor& e = *editor;
    EXPECT_TRUE(wait_for([&] {
      frame(e);
      return !e.narration_state.busy() && !e.voice_enhance.job;
    }));
  }

  std::shared_ptr<TestSpeech> speech = std::make_shared<TestSpeech>();
  std::shared_ptr<TestCatalog> catalog = std::make_shared<TestCatalog>();
  // Declared last, so it is destroyed first, while the fixture still holds both services that its
  // workers use.
  std::unique_ptr<Editor> editor;
};

// Runs the commands directly, without workers, from one table. A case that changes the project
// must add one undo step, set `dirty` and be fully reverted by one undo; the others must leave the
// project, the history and `dirty` as they were.
TEST_F(VoiceCommandsTest, EachCommandIsOneUndoStepOnlyWhenItChangesTheProject) {
  Editor& e = *editor;
  // With no take to replace, this reading becomes a new take at source 4,000 ms. The next one
  // names the take "gone", which the project lacks, so it has nowhere to go.
  const speech::NarrationResult new_reading{"n.wav", "Hi", "el_anna", std::nullopt, 900, 4000};
  const speech::NarrationResult deleted_reading{"n.wav", "Hi", "el_anna", "gone", 900, 0};
  struct Case {
    const char* name;
    double playhead_ms;
    std::function<bool()> run;
    bool changes;
    std::string status;  // empty: none set
    std::function<void()> check;
  } cases[] = {
      {"move to playhead takes the playhead's source time", 6000,
       [&] { return move_voice_over_to_playhead(e, "b", 1); }, true, "",
       [&] { EXPECT_EQ(take_of("b").source_start_ms, 12000); }},
      {"move to playhead where the take starts is still a step", 100,
       [&] { return move_voice_over_to_playhead(e, "a", 1); }, true, "",
       [&] { EXPECT_EQ(take_of("a").source_start_ms, 100); }},
      {"move of a take that is gone",
       0,
       [&] { return move_voice_over_to_playhead(e, "gone", 1); },
       false,
       "",
       {}},
      {"reset grade", 0, [&] { return reset_camera_grade(e, 1); }, true, "",
       [&] { EXPECT_FALSE(e.project().config.camera.cw_color_grade); }},
      {"use original switches both pieces back", 0, [&] { return use_original_take(e, "m2", 1); }, true,
       "Back to the voice-over as recorded",
       [&] {
         // The command was given only "m2", yet "m" must switch as well, because both pieces play
         // the same recording.
         for (const char* id : {"m", "m2"}) {
           EXPECT_EQ(take_of(id).file_name, "voiceover-1.wav") << id;
           EXPECT_FALSE(take_of(id).enhancement()) << id;
         }
       }},
      {"use original on a take that is gone",
       0,
       [&] { return use_original_take(e, "gone", 1); },
       false,
       "",
       {}},
      {"a re-voiced result switches both pieces", 0,
       [&] {
         // The result names a file and no take, so both takes that play "voiceover-1-clean.wav"
         // move to the new file. Their original stays "voiceover-1.wav", not the cleaned file just
         // replaced, so going back still reaches the first recording.
         return apply_enhanced_take(e, {"voiceover-1-clean.wav", "take-anna.wav", "el_anna"}, 1);
       },
       true, "Re-voiced the voice-over as Anna",
       [&] {
         for (const char* id : {"m", "m2"}) {
           EXPECT_EQ(take_of(id).file_name, "take-anna.wav") << id;
           EXPECT_EQ(take_of(id).original_file(), "voiceover-1.wav") << id;
         }
       }},
      {"a clean-up result", 0,
       [&] {
         return apply_enhanced_take(e, {"voiceover-1-clean.wav", "take-clean2.wav", "clean"}, 1);
       },
       true, "Cleaned up the voice-over", [&] { EXPECT_EQ(take_of("m").enhancement(), "clean"); }},
      {"a result for a take deleted meanwhile",
       0,
       [&] {
         // No take plays "voiceover-9.wav", which is how a take deleted during the job looks to
         // the result that arrives for it.
         return apply_enhanced_take(e, {"voiceover-9.wav", "take-clean.wav", "clean"}, 1);
       },
       false,
       "The voice-over was deleted while ElevenLabs was working on it",
       {}},
      {"one new narration is added and selected", 0,
       [&] { return place_narration_results(e, std::span(&new_reading, 1), 1); }, true, "Added the narration",
       [&] {
         // The new take is expected at the end of the list, and its id is read from there because
         // the command chooses it.
         const auto& added = e.project().scenes.front().voice_overs.back();
         EXPECT_EQ(added.file_name, "n.wav");
         EXPECT_EQ(added.source_start_ms, 4000);
         EXPECT_EQ(e.selection.voice_over, added.id);
       }},
      {"a reading of a deleted take",
       0,
       [&] { return place_narration_results(e, std::span(&deleted_reading, 1), 1); },
       false,
       "The take was deleted while it was being read",
       {}},
  };
  // A full copy, compared after each case. Since a changing case is undone at its end, the next
  // one starts from this same project.
  const project::Project original = e.project();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.playhead_ms = c.playhead_ms;
    // Cleared along with the status, because the previous case or its undo may have set them and
    // would hide what this one does.
    e.dirty = false;
    e.status.reset();
    const std::size_t steps = e.doc.history.undo.size();
    EXPECT_EQ(c.run(), c.changes);
    EXPECT_EQ(e.doc.history.undo.size(), steps + (c.changes ? 1 : 0));
    EXPECT_EQ(e.dirty, c.changes);
    EXPECT_EQ(e.status ? e.status->text : "", c.status);
    // Cases that change nothing carry an empty `check`, and calling an empty std::function throws,
    // so they must leave the loop here. The undo further down would also have no step of theirs to
    // take back.
    if (!c.changes) {
      EXPECT_EQ(e.project(), original);
      continue;
    }
    c.check();
    e.undo(2);
    EXPECT_EQ(e.project(), original);  // the one step is the whole change
  }
}

TEST_F(VoiceCommandsTest, JobResultsArePlacedByTheFrameAsOneStepEach) {
  Editor& e = *editor;
  const project::Project original = e.project();
  std::vector<speech::NarrationRequest> requests;
  for (const edits::NarrationTake& t : edits::narration_takes(e.project()))
    requests.push_back({t.text, "el_anna", std::nullopt, t.id, 1.0, t.source_start_ms});
  // Five takes are in the scene, but only the three read from text can be read again; the two
  // microphone pieces must not be among them.
  ASSERT_EQ(requests.size(), 3u);
  start_narration(e, std::move(requests));
  // Asked before any frame is drawn, so the job must count as busy even if its worker has already
  // sent the results.
  ASSERT_TRUE(e.narration_state.busy());
  frames_until_idle();

  // "Read all": three takes read again in place, one step.
  EXPECT_EQ(e.doc.history.undo.size(), 1u);
  ASSERT_TRUE(e.status);
  EXPECT_EQ(e.status->text, "Read 3 narration takes again");
  // Replacing takes leaves the selection empty, unlike a single new narration, which gets
  // selected.
  EXPECT_FALSE(e.selection.voice_over);
  for (const char* id : {"a", "b", "c"}) {
    SCOPED_TRACE(id);
    const project::VoiceOver& t = take_of(id);
    EXPECT_EQ(t.file_name, std::string("new-") + id + ".wav");
    EXPECT_EQ(t.source_start_ms, edits::find_take(original, id)->source_start_ms);
    // The old takes started 300 ms into their files. That offset belongs to the old recording, so
    // a new reading has to play from its beginning.
    EXPECT_EQ(t.cw_file_offset_ms, 0);
    ASSERT_TRUE(t.source.is_object());
    // Both the number of keys and their order are fixed: type, text, voiceId. An extra key left
    // over from the old reading, or a changed order, fails here.
    const json::Object& o = t.source.as_object();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o.at_index(0).first, "type");
    EXPECT_EQ(o.at_index(1).first, "text");
    EXPECT_EQ(o.at_index(2).first, "voiceId");
    EXPECT_EQ(o.at_index(2).second, json::Value("el_anna"));
  }

  // An enhancement of one piece switches both, as one more step.
  const project::Project read = e.project();
  start_take_enhancement(e, "m2", "el_anna");
  ASSERT_TRUE(e.voice_enhance.job);
  frames_until_idle();
  EXPECT_EQ(e.doc.history.undo.size(), 2u);
  EXPECT_EQ(take_of("m").file_name, "take-el_anna.wav");
  EXPECT_EQ(take_of("m2").file_name, "take-el_anna.wav");
  EXPECT_EQ(e.status->text, "Re-voiced the voice-over as Anna");

  e.undo(3);
  EXPECT_EQ(e.project(), read);
  e.undo(3);
  EXPECT_EQ(e.project(), original);
}

TEST_F(VoiceCommandsTest, RunningJobsRepaintAndClosingTheEditorCancelsAndJoinsThem) {
  speech->block = true;
  catalog->block = true;
  // The same call is made again once the jobs run, so the delay seen there must come from them.
  EXPECT_FALSE(poll_voice_jobs(*editor, 0));  // nothing runs: no repaint asked
  start_narration(*editor, {{"Hello", "el_anna", std::nullopt, std::nullopt, 1.0, 0}});
  start_take_enhancement(*editor, "m", std::nullopt);
  ASSERT_TRUE(editor->narration_state.busy());
  ASSERT_TRUE(editor->voice_enhance.job);
  // Both workers must be inside their waits before the editor goes; otherwise the test could pass
  // without a running job ever being stopped.
  ASSERT_TRUE(wait_for([&] { return speech->waiting == 1 && catalog->waiting == 1; }));
  EXPECT_EQ(poll_voice_jobs(*editor, 0), 0.15);  // the running jobs keep the frames coming

  // The flags are read right after this with no further wait. They can be relied on only because
  // destroying the editor cancels both jobs and waits for their threads to end; a worker left
  // running might not have set its flag yet.
  editor.reset();
  // Both workers saw their flag and had returned when the editor went.
  EXPECT_TRUE(speech->saw_cancel);
  EXPECT_TRUE(catalog->saw_cancel);
}

}  // namespace
}  // namespace cw::studio
