// The narration panel, the own-voices list and the my-voice form in the
// harness over an editor on a real package, against in-test speech and
// voice services: the settings it derives, the language and voice rules,
// the speed's steps and undo, the add button, the takes list, where the job
// row goes, own voices' rename, delete and studio states, and the form's
// rows, totals, hints, meter history and job progress.
#include <gtest/gtest.h>

#include <fstream>

#include "cw/studio/panels.hpp"
#include "cw/testing/env.hpp"
#include "cw/ui/scroll.hpp"
#include "editor_screen/microphone_menu.hpp"
#include "look_fixture.hpp"
#include "sidebar/my_voice_form.hpp"
#include "sidebar/narration_panel.hpp"
#include "sidebar/own_voices.hpp"
#include "sidebar/voice/panel_pieces.hpp"
#include "voice_test_services.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using testing::TestCatalog;
using testing::TestSpeech;
using ui::testing::FrameRecord;

using testing::voice_over_take;

// Fixture that draws the narration panel over an open editor. The tests change the editor's state
// or the two in-test services, draw or click, and then read what the services recorded.
class NarrationTest : public testing::LookTest {
 protected:
  // The editor has to be open before install(), which writes into it.
  void SetUp() override {
    LookTest::SetUp();
    open_with();
    install();
  }
  // Runs after each open_with, so that the editor it opened gets the in-test services. The section
  // captures the fixture and not the editor, so each draw uses whatever e holds at that moment.
  void install() {
    e->services.voices = catalog;
    e->services.speech = speech;
    section = [this](ui::Ui& u) { narration_panel(*e, u); };
  }
  // Opens the package again with an edit applied to its project. The same catalog and speech
  // objects are put back, so anything they recorded before the call is still there afterwards.
  void reopen(const std::function<void(project::Project&)>& edit) {
    open_with(edit);
    install();
  }
  // Polls the editor's jobs until the narration job ends (bounded).
  void finish_job() {
    // The 30 second limit turns a job that never ends into a failed check below instead of a
    // hanging test run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (e->narration_state.busy() && std::chrono::steady_clock::now() < give_up) {
      (void)poll_narration_job(e->narration_state);
      std::this_thread::yield();
    }
    // A failed ASSERT leaves only this helper. The calling test goes on to its next line with the
    // job still busy.
    ASSERT_FALSE(e->narration_state.busy());
  }
  // Shared with the editor's services, so a test can change the voices or read the recorded calls
  // while the editor uses the same object.
  std::shared_ptr<TestCatalog> catalog = std::make_shared<TestCatalog>();
  std::shared_ptr<TestSpeech> speech = std::make_shared<TestSpeech>();
};

// Covers how the three stored keys become usable settings: speed is held to 0.7 through 1.3, an
// unusable voice becomes am_fenrir, and a language counts as unset when it is English or not a
// code.
TEST_F(NarrationTest, SettingsFromTheStoredKeys) {
  struct Case {
    std::optional<std::string> voice;
    std::optional<double> speed;
    std::optional<std::string> language;
    std::string want_voice;
    double want_speed;
    std::optional<std::string> want_language;
    std::string want_name;
  };
  // An infinite speed falls back to 1. Clamping it like the 2.0 in the row above would have given
  // 1.3.
  const double inf = std::numeric_limits<double>::infinity();
  // In the language column "EN" means English and so gives no language, " es " is trimmed to "es",
  // and "e1" is dropped for its digit. "sv" and "deu" are kept although no name is known for them,
  // so the code itself serves as the name.
  for (const Case& c : {
           Case{std::nullopt, std::nullopt, std::nullopt, "am_fenrir", 1, std::nullopt, "English"},
           Case{"af_bella", 0.5, "EN", "af_bella", 0.7, std::nullopt, "English"},
           Case{"el_es_1", 2.0, " es ", "el_es_1", 1.3, "es", "Spanish"},
           Case{"el_gone", inf, "sv", "am_fenrir", 1, "sv", "sv"},
           Case{"my_voice:gone", 1.1, "e1", "am_fenrir", 1.1, std::nullopt, "English"},
           Case{"my_voice", std::nullopt, "deu", "am_fenrir", 1, "deu", "deu"},
       }) {
    // Each row writes all three keys, including the empty ones, so nothing carries over from the
    // row before.
    e->project().config.audio.cw_narration_voice = c.voice;
    e->project().config.audio.cw_narration_speed = c.speed;
    e->project().config.audio.cw_narration_language = c.language;
    const NarrationSettings s = narration_settings(*e);
    EXPECT_EQ(s.voice, c.want_voice) << c.want_voice;
    EXPECT_DOUBLE_EQ(s.speed, c.want_speed);
    EXPECT_EQ(s.language, c.want_language);
    EXPECT_EQ(s.language_name, c.want_name);
  }
  // A stored voice that is gone is shown as Fenrir and stays stored.
  e->project().config.audio.cw_narration_voice = "my_voice:gone";
  // The last table row left "deu" stored. It is cleared because the check below expects no
  // Language row for Fenrir without a stored language.
  e->project().config.audio.cw_narration_language.reset();
  const FrameRecord f = draw();
  EXPECT_TRUE(f.text("Voice model") && f.text("Fenrir"));
  EXPECT_FALSE(f.text("Language"));
  EXPECT_FALSE(f.text("Narration takes"));
  // Drawing must not write the fallback into the project; otherwise a voice that is only missing
  // for now would be lost from it.
  EXPECT_EQ(e->project().config.audio.cw_narration_voice, "my_voice:gone");
  // With an own voice "my_voice" resolves to it.
  catalog->own = {{"my_voice:a", "Anna", 23.4, {}}};
  e->project().config.audio.cw_narration_voice = "my_voice";
  // The short id is kept as it is and not expanded to "my_voice:a". In the table above the same id
  // gave am_fenrir, because the catalog had no own voice then.
  EXPECT_EQ(narration_settings(*e).voice, "my_voice");
}

// Checks which voice a language change leads to, first through voice_for_language alone and then
// through the menu, where the result is written to the project.
TEST_F(NarrationTest, LanguageChoiceMovesTheVoice) {
  // An empty code stands for English. An empty result means that the current voice stays.
  const auto voice = [&](const char* current, std::optional<std::string> code) {
    return voice_for_language(*catalog, catalog->find_cloud_voice(current), code);
  };
  EXPECT_EQ(voice("el_eric", "es"), "el_es_1") << "Spanish has native voices";
  EXPECT_EQ(voice("el_es_2", std::nullopt), "el_en_1");
  // The voice is already native to the language asked for, so it stays, even though el_es_1 is the
  // one picked when coming from another voice.
  EXPECT_EQ(voice("el_es_2", "es"), std::nullopt);
  EXPECT_EQ(voice("el_eric", std::nullopt), std::nullopt) << "a core voice reads English";
  EXPECT_EQ(voice("el_eric", "ja"), std::nullopt) << "no native Japanese voice to move to";
  // A voice native to Spanish does not stay for Japanese. With no native Japanese voice to take,
  // the choice goes back to a core voice.
  EXPECT_EQ(voice("el_es_1", "ja"), "el_eric");

  // Through the menu: one edit writes the language and the voice.
  e->project().config.audio.cw_narration_voice = "el_eric";
  // The language button carries the current language as its label, so clicking "English" opens the
  // menu and the next click picks from it.
  FrameRecord f = click_text("English");
  click_text("Spanish");
  EXPECT_EQ(e->project().config.audio.cw_narration_language, "es");
  EXPECT_EQ(e->project().config.audio.cw_narration_voice, "el_es_1");
  // A single step means that one undo takes back the language and the voice together. The voice
  // set directly above adds no step of its own.
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  f = draw();
  EXPECT_TRUE(shows(f,
                    "Write the script in Spanish: these native Spanish narrators read it as written, not "
                    "translated."));
  // With a code that has no native narrators the hint changes its wording, and the bare code
  // appears wherever a name would stand.
  e->project().config.audio.cw_narration_language = "sv";
  EXPECT_TRUE(shows(draw(),
                    "Write the script in sv: the voices read the script as written, not translated. There "
                    "are no native sv narrators yet; these voices read sv with a natural sv accent."));
}

TEST_F(NarrationTest, SpeedStepsAndOneUndoPerDrag) {
  // Speeds are stored in steps of 0.05, rounded to the nearest: 1.12 is 22.4 steps and becomes 22,
  // so 1.1, while 1.13 is 22.6 steps and becomes 23, so 1.15.
  EXPECT_DOUBLE_EQ(stored_narration_speed(1.12), 1.1);
  EXPECT_DOUBLE_EQ(stored_narration_speed(1.13), 1.15);
  EXPECT_DOUBLE_EQ(stored_narration_speed(0.7), 0.7);
  const FrameRecord f = draw();
  const Rail rail = rail_below(f, "Speed");
  // Drags from the middle of the rail to nine tenths in 8 moves. On an even scale from 0.7 to 1.3
  // that ends at 1.24, stored as 1.25; the check below asks only for more than 1.1, so small
  // layout changes do not break it.
  harness.drag(rail.at(0.5), rail.at(0.9), 8, body);
  draw();
  const auto stored = e->project().config.audio.cw_narration_speed;
  ASSERT_TRUE(stored);
  EXPECT_GT(*stored, 1.1);
  EXPECT_DOUBLE_EQ(*stored * 20, std::round(*stored * 20)) << "a multiple of 0.05";
  EXPECT_EQ(e->doc.history.undo.size(), 1u) << "one step for the whole drag";
  e->undo(1);
  // Undo has to bring back the missing key, not a stored speed of 1.
  EXPECT_EQ(e->project().config.audio.cw_narration_speed, std::nullopt);
}

TEST_F(NarrationTest, AddAtNeedsAScriptAndReadsAtThePlayhead) {
  // Spaces, tabs and line breaks alone count as no script.
  e->narration_state.script = "  \n\n \t";
  click_text("Add at 0:00.00");
  EXPECT_FALSE(e->narration_state.busy()) << "a blank script reads nothing";
  // The button's label follows the playhead, 1250 ms being 0:01.25, so the next click also checks
  // the label by finding it.
  e->playhead_ms = 1250;
  e->narration_state.script = "  Hello there.\n";
  click_text("Add at 0:01.25");
  finish_job();
  // The recorded reads are guarded by the service's mutex, so they are read under the lock even
  // after the job has ended.
  std::lock_guard lock(speech->m);
  ASSERT_EQ(speech->read.size(), 1u);
  EXPECT_EQ(speech->read[0].text, "Hello there.");
  EXPECT_EQ(speech->read[0].voice, "am_fenrir");
  // An empty replace asks for a new take; reading an existing take again passes that take's id
  // here.
  EXPECT_EQ(speech->read[0].replace, std::nullopt);
  EXPECT_DOUBLE_EQ(speech->read[0].at_source_ms, 1250);
  // A playhead before the start is shown as zero in the label.
  e->playhead_ms = -5;
  EXPECT_TRUE(draw().text("Add at 0:00.00"));
}

// Takes a, b and c have scripts and are the three that the panel counts. Only a uses a voice other
// than the current Fenrir, which gives "1 of 3"; d has no script and e has no voice.
TEST_F(NarrationTest, TakesListAndReadAll) {
  reopen([](project::Project& p) {
    p.scenes.front().voice_overs = {voice_over_take("a", "af_bella", "One"),
                                    voice_over_take("b", "am_fenrir", "Two"),
                                    voice_over_take("c", "am_fenrir", "Three"),
                                    voice_over_take("d", "am_fenrir"), voice_over_take("e", std::nullopt)};
  });
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Narration takes"));
  EXPECT_TRUE(f.text("1 of 3 takes use another voice."));
  scroll = 500;  // the list is below the harness screen's bottom
  click_text("Read all with Fenrir");
  EXPECT_TRUE(e->narration_state.busy());
  finish_job();
  {
    std::lock_guard lock(speech->m);
    // Takes b and c are read again although they already use Fenrir; only having a script matters.
    ASSERT_EQ(speech->read.size(), 3u) << "the take without a script is not read again";
    // The reads follow the order of the takes, so the third one replaces c.
    EXPECT_EQ(speech->read[2].replace, "c");
  }
  // A single take that already has the current voice gets the singular sentence, with no count of
  // other voices.
  reopen(
      [](project::Project& p) { p.scenes.front().voice_overs = {voice_over_take("b", "am_fenrir", "Two")}; });
  EXPECT_TRUE(
      shows(draw(), "1 take read by Fenrir. Select one on the timeline to change its script or voice."));
}

// Walks job_row_place through its cases, so that the progress row shows up next to whatever
// started the job.
TEST_F(NarrationTest, WhereTheJobRowGoes) {
  using P = speech::DownloadProgress;
  struct Case {
    unsigned stage, count;
    std::optional<std::string> target;
    std::optional<P> progress;
    std::optional<std::string> selected;
    JobRowPlace want;
  };
  // With no take named, a count of 0 in stage 1 is a preview, 1 is the add button and 3 is a read
  // of several takes. The download row stays with the voice model while its progress holds 10
  // against 100 and moves on at 100 against 100. A job for the selected take gets no row here, but
  // one for another take does.
  for (const Case& c : {
           Case{0, 0, std::nullopt, std::nullopt, std::nullopt, JobRowPlace::VoiceModel},
           Case{2, 1, std::nullopt, P{0, 10, true, 100}, std::nullopt, JobRowPlace::VoiceModel},
           Case{2, 1, std::nullopt, P{0, 100, true, 100}, std::nullopt, JobRowPlace::UnderAdd},
           Case{2, 1, "t1", std::nullopt, "t1", JobRowPlace::Nowhere},
           Case{2, 1, "t1", std::nullopt, "t2", JobRowPlace::UnderTakes},
           Case{1, 0, std::nullopt, std::nullopt, std::nullopt, JobRowPlace::UnderPreview},
           Case{2, 3, std::nullopt, std::nullopt, std::nullopt, JobRowPlace::UnderTakes},
       }) {
    NarrationState n;
    // The test sends nothing on this channel. The adopted job is there only so that the state has
    // a job, and the fields set below decide the rest.
    auto [tx, rx] = make_channel<speech::NarrationMsg>();
    n.job.emplace(Job<speech::NarrationMsg>::adopt(std::move(rx), narration_final));
    n.stage = c.stage;
    n.count = c.count;
    n.reading_take = c.target;
    n.progress = c.progress;
    EXPECT_EQ(job_row_place(n, c.selected), c.want) << c.stage << " " << c.count;
  }
  // The first table row has the same default stage and count but goes to the voice model section,
  // so having a job is what makes the difference.
  EXPECT_EQ(job_row_place(NarrationState{}, std::nullopt), JobRowPlace::Nowhere);
}

// Follows the voice model section through download, installed and failed removal, then a preview
// that fails.
TEST_F(NarrationTest, VoiceModelAndPreview) {
  FrameRecord f = draw();
  EXPECT_TRUE(
      shows(f, "Kokoro, about 337 MB, is downloaded once. Without it, the first narration downloads it."));
  click_text("Download voice model");
  EXPECT_TRUE(draw().text("Downloading the voice model…")) << "the row in the voice model section";
  finish_job();
  EXPECT_EQ(speech->downloads, 1);
  // The test sets the installed state itself, and the next draw shows the other text and the
  // button to remove the model.
  speech->installed = true;
  f = draw();
  EXPECT_TRUE(shows(f, "Kokoro is downloaded (337 MB) and works offline."));
  speech->remove_failure = "removing /models/kokoro: busy";
  click_text("Remove download");
  // The removal is counted although it fails, so the click did reach the service before its error
  // was shown.
  EXPECT_EQ(speech->removes, 1);
  f = draw();
  const ui::Shape* error = f.text("removing /models/kokoro: busy");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->color, ui::active_palette()[ui::Role::danger]);
  click_text("Preview");
  finish_job();
  EXPECT_EQ(speech->previews, std::vector<std::string>{"am_fenrir"});
  EXPECT_TRUE(draw().text("no sound here")) << "a failed preview is the last error";
}

// With the program's stand-ins the panel and the form say before any click
// that the on-device voices are missing, never quote a size, and a click on
// the disabled buttons starts nothing.
TEST_F(NarrationTest, StandInServicesSaySoBeforeAnyClick) {
  // Replaces the services that install() put in, before the first draw, so the panel never sees
  // the in-test ones.
  e->services.speech = speech::unavailable_speech_services();
  e->services.voices = services::unavailable_voice_catalog();
  const std::string line = "Kokoro, the on-device voice model, is not available in this build yet.";
  FrameRecord f = draw();
  EXPECT_TRUE(shows(f, line));
  for (const ui::Shape* t : f.texts()) EXPECT_EQ(t->text.find(" MB"), std::string::npos) << t->text;
  const ui::Shape* download = f.text("Download voice model");
  ASSERT_TRUE(download);
  // A text's first point is its corner, so the small offset puts the pointer inside the button's
  // label.
  harness.move_to({download->points[0].x + 3, download->points[0].y + 5});
  draw();
  // The same sentence has to serve as the disabled button's tooltip. It is read from the second
  // frame after the pointer moved.
  EXPECT_EQ(draw().output.tooltips, std::vector<std::string>{line});
  click_text("Download voice model");
  EXPECT_FALSE(e->narration_state.busy()) << "nothing started";

  MyVoiceRecorder& form = e->my_voice;
  form.open = true;
  bool busy = false;
  section = [&](ui::Ui& u) { (void)voice::my_voice_form_frame(*e, u, busy); };
  // Several frames are drawn because a card takes its height from the frame before.
  for (int i = 0; i < 3; ++i) f = draw();
  EXPECT_TRUE(shows(f, "Making your own voice is not available in this build yet."));
  click_text("Make my voice");
  EXPECT_FALSE(form.job) << "nothing started";
}

// Draws only the list of own voices, with Anna and Bert in the catalog, and keeps the ids that the
// list returns.
class OwnVoicesTest : public NarrationTest {
 protected:
  // The base SetUp must come first: it opens the editor and sets a section for the whole panel,
  // which is replaced here.
  void SetUp() override {
    NarrationTest::SetUp();
    catalog->own = {{"my_voice:a", "Anna", 23.4, {}}, {"my_voice:b", "Bert", 30, {}}};
    section = [this](ui::Ui& u) {
      got = my_voice_list_panel(*e, u, current);
      if (got) picks.push_back(*got);
    };
  }
  // The voice passed to the list as chosen. The section reads it on each draw, so a test can
  // change it between frames.
  std::string current = "my_voice:a";
  std::optional<std::string> got;
  // Collects picks over several frames, since got is overwritten by the next draw.
  std::vector<std::string> picks;
};

TEST_F(OwnVoicesTest, InfoDeleteAndRename) {
  // The stored 23.4 seconds are shown as whole seconds.
  EXPECT_TRUE(draw().text("23 s of voice · on this computer"));
  // The delete question in the info line's place; Cancel keeps the voice.
  harness.ctx().memory_put(own_voice_delete_key("my_voice:a"), true);
  EXPECT_TRUE(draw().text("Delete Anna?"));
  click_text("Cancel");
  EXPECT_TRUE(draw().text("23 s of voice · on this computer"));
  EXPECT_TRUE(catalog->deleted.empty());
  harness.ctx().memory_put(own_voice_delete_key("my_voice:a"), true);
  // Set before the click, so that the call is recorded but fails. Its message then has to appear
  // in the panel.
  catalog->delete_failure = "Could not delete your voice: busy";
  click_text("Delete");
  EXPECT_EQ(catalog->deleted, std::vector<std::string>{"my_voice:a"});
  EXPECT_TRUE(draw().text("Could not delete your voice: busy"));

  // Rename: typing stops at 40 characters, the name is trimmed, and an
  // unchanged name calls nothing. "my_voice" stands for the first voice.
  current = "my_voice";
  // Putting a text under the rename key opens the field with that text in it. Enter then commits
  // whatever has been typed.
  const auto rename = [&](std::string start, std::u32string typed) {
    harness.ctx().memory_put(own_voice_rename_key("my_voice:a"), std::move(start));
    draw();
    draw();  // the field takes the focus
    harness.type(typed);
    draw();
    harness.tap(ui::Key::Enter, body);
    draw();
  };
  rename("", U"  Annabel  ");
  EXPECT_EQ(catalog->renamed, std::vector<std::string>{"my_voice:a=Annabel"});
  rename("Anna", U"");
  EXPECT_EQ(catalog->renamed.size(), 1u) << "an unchanged name renames nothing";
  harness.ctx().memory_put(own_voice_rename_key("my_voice:a"), std::string());
  draw();
  draw();
  // Types 45 letters, the 26 small ones and A to S. The field keeps the first 40, which end at N.
  // Enter is not pressed, so the text is read from the field's memory and not from the catalog.
  harness.type(U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS");
  draw();
  EXPECT_EQ(*harness.ctx().memory_get<std::string>(own_voice_rename_key("my_voice:a")),
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN");
}

// A voice that was just made is returned by the list as if it had been clicked, but for one frame
// only.
TEST_F(OwnVoicesTest, MadeVoiceOnceAndChipsWin) {
  e->my_voice.made_voice = "my_voice:b";
  draw();
  EXPECT_EQ(picks, std::vector<std::string>{"my_voice:b"});
  picks.clear();
  draw();
  EXPECT_TRUE(picks.empty()) << "returned once";
  // A chip clicked in the frame that brings a made voice wins over it.
  const FrameRecord f = draw();
  const ui::Shape* anna = f.text("Anna");
  ASSERT_TRUE(anna);
  harness.move_to({anna->points[0].x + 3, anna->points[0].y + 5});
  harness.press();
  // The press gets a frame of its own, so the click completes in the frame after the release, the
  // same one that finds the made voice.
  draw();
  harness.release();
  e->my_voice.made_voice = "my_voice:b";
  picks.clear();
  draw();
  EXPECT_EQ(picks, std::vector<std::string>{"my_voice:a"});
}

// Four voice-overs and one recording from the form give only two rows, with the form's recording
// first.
TEST_F(OwnVoicesTest, RecordingsRowsComeFromTheFormAndThePackage) {
  const fs::path voiceovers = e->folder / "voiceovers";
  auto& takes = e->project().scenes.front().voice_overs;
  // The take "read" has a narration voice, so it is not a recording of the user and gets no row.
  takes = {testing::voice_over_take("rec", std::nullopt), testing::voice_over_take("read", "am_fenrir"),
           testing::voice_over_take("again", std::nullopt), testing::voice_over_take("out", std::nullopt)};
  takes[2].file_name = "rec.wav";        // the same file as the first take: listed once
  takes[3].file_name = "../../etc.wav";  // outside the package: never a row
  e->my_voice.takes.push_back({"/cache/voiceover-1.wav", std::nullopt, 4000, true, true});
  const auto rows = my_voice_rows(*e);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "Recording 1 · silent") << "silent wins over too loud";
  EXPECT_TRUE(rows[0].is_take);
  // The bare file name is resolved inside the package's voiceovers folder.
  EXPECT_EQ(rows[1].path, voiceovers / "rec.wav");
  EXPECT_EQ(rows[1].label, "Voice-over rec");
  EXPECT_DOUBLE_EQ(rows[1].duration_ms, 1500) << "the stored length when the preview has not decoded it";
  EXPECT_FALSE(rows[1].is_take);
  EXPECT_FALSE(e->my_voice.chosen(rows[1].path)) << "voice-over rows start unticked";
}

TEST_F(OwnVoicesTest, TheOwnVoiceJobCanBeCancelled) {
  MyVoiceRecorder& form = e->my_voice;
  // Starts a job with the answer set before it and polls until the form drops the job, which is
  // when job_error or the made voice has been set.
  const auto run = [&] {
    form.make_voice(speech, e->services.spawn);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (form.job && std::chrono::steady_clock::now() < give_up) {
      form.poll_job(std::nullopt);
      std::this_thread::yield();
    }
    ASSERT_FALSE(form.job);
  };
  // A running job shows its progress and "Cancel", which raises its flag.
  auto [tx, rx] = make_channel<speech::VoiceJobMsg>();
  form.job.emplace(Job<speech::VoiceJobMsg>::adopt(std::move(rx), my_voice_final));
  EXPECT_TRUE(draw().text("Making your voice… 0% · getting the voice model ready"));
  click_text("Cancel");
  // Cancel only asks the job to stop; the form keeps the job until it ends.
  EXPECT_TRUE(form.job->stop_requested());
  // Nothing will be sent on this channel, so the job is dropped by hand before run() starts real
  // ones.
  form.job.reset();
  // Ending as cancelled shows no failure; a made voice is chosen once.
  speech->voice_answer = {false, "cancelled"};
  run();
  EXPECT_EQ(form.job_error, std::nullopt);
  speech->voice_answer = {false, "Could not download the voice model: offline"};
  run();
  EXPECT_EQ(form.job_error, "Could not download the voice model: offline");
  speech->voice_answer = {true, "my_voice:b"};
  run();
  // Earlier draws may have added picks; clearing them leaves only what the finished job brings.
  picks.clear();
  draw();
  EXPECT_EQ(picks, std::vector<std::string>{"my_voice:b"});
}

TEST_F(OwnVoicesTest, StudioStates) {
  EXPECT_FALSE(draw().text("Studio quality")) << "not offered";
  catalog->studio_enabled = true;
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Make studio version"));
  catalog->mine = testing::cloud("el_my_voice", "Studio Bert", std::nullopt, false);
  // The studio voice remembers that it was made from Bert. For Anna the panel therefore offers a
  // new one and warns that it replaces Bert's, while for Bert it offers to use it.
  catalog->studio = services::StudioVoice{*catalog->mine, "my_voice:b"};
  f = draw();
  EXPECT_TRUE(shows(f,
                    "ElevenLabs can make a more realistic version of Anna from its recordings, which are "
                    "uploaded to ElevenLabs. "
                    "Making it confirms this is your own voice and that you agree to ElevenLabs cloning it "
                    "for your narration. "
                    "It replaces your studio version Studio Bert."));
  current = "my_voice:b";
  f = draw();
  EXPECT_TRUE(f.text("Use studio version"));
  click_text("Use studio version");
  EXPECT_EQ(picks.back(), "el_my_voice");
  current = "my_voice:a";
  // With no studio version left, the offer for Anna replaces nothing, and the click goes straight
  // to making one.
  catalog->studio.reset();
  catalog->mine.reset();
  click_text("Make studio version");
  ASSERT_TRUE(e->studio_voice.busy());
  EXPECT_TRUE(draw().text("ElevenLabs is working on your studio voice…"));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (e->studio_voice.busy() && std::chrono::steady_clock::now() < give_up) {
    poll_studio_voice_job(e->studio_voice);
    std::this_thread::yield();
  }
  // The job is given the own voice's id, not the name shown.
  EXPECT_EQ(catalog->made, std::vector<std::string>{"my_voice:a"});
}

// Checks that the frame returns the rectangle it really paints, that the form's texts lie inside
// it, and that a running job takes the place of the buttons.
TEST_F(OwnVoicesTest, TheFormFrameIsACardAroundTheForm) {
  MyVoiceRecorder& form = e->my_voice;
  form.open = true;
  bool busy = false;
  ui::Rect card;
  section = [&](ui::Ui& u) { card = voice::my_voice_form_frame(*e, u, busy); };
  // Cards take their content's height from the frame before: the sample
  // text's card, then the form's.
  FrameRecord f;
  for (int i = 0; i < 4; ++i) f = draw();
  const ui::Shape* top = f.text("Read this aloud");
  const ui::Shape* make = f.text("Make my voice");
  ASSERT_TRUE(top && make);
  for (const ui::Shape* t : {top, make}) {
    EXPECT_GT(t->points[0].y, card.min.y);
    EXPECT_LT(t->points[0].y, card.max.y);
  }
  const auto p = ui::active_palette();
  // Looks for a shape with exactly the card's corners and the given colour, so a shape of another
  // size cannot match.
  const auto at_card = [&](ui::ShapeKind kind, ui::Color color) {
    return std::ranges::any_of(f.of_kind(kind), [&](const ui::Shape* s) {
      return s->points[0] == card.min && s->points[1] == card.max && s->color == color;
    });
  };
  EXPECT_TRUE(at_card(ui::ShapeKind::RectFilled, p[ui::Role::panel]));
  EXPECT_TRUE(at_card(ui::ShapeKind::RectStroke, p[ui::Role::border]));

  // While a job runs the form shows its progress in place of the actions.
  auto [tx, rx] = make_channel<speech::VoiceJobMsg>();
  form.job.emplace(Job<speech::VoiceJobMsg>::adopt(std::move(rx), my_voice_final));
  // The caller passes busy in, so the test sets it together with the job and clears both again
  // below.
  busy = true;
  f = draw();
  EXPECT_FALSE(f.text("Make my voice"));
  EXPECT_TRUE(f.text("Making your voice… 0% · getting the voice model ready"));
  form.job.reset();
  busy = false;
  // With the job gone, the only action named Cancel is the form's; during a job that word stops
  // the job instead.
  click_text("Cancel");
  EXPECT_FALSE(form.open) << "the form's own Cancel closes it";
}

// The form's microphone button opens the microphone menu under it (its
// outline muted while open); the menu's first entry, the system default,
// replaces the chosen microphone.
TEST_F(OwnVoicesTest, TheFormsMicrophonePickerOpensItsMenu) {
  e->my_voice.open = true;
  // The button shows the name kept with the choice, so the test needs no such microphone to be
  // present.
  e->mic_choice = MicrophoneChoice{"gone_source", "Desk mic", false};
  e->microphone_popup = [this](ui::Ui& ui, float width) { voice_over_microphone_popup(ui, *e, width); };
  section = [&](ui::Ui& u) { voice::my_voice_form_frame(*e, u, false); };
  draw();
  const FrameRecord closed = draw();
  const ui::Shape* label = closed.text("Desk mic");
  ASSERT_TRUE(label);
  // Finds the 34-point-high outline that encloses the label. When there is none it returns a
  // default colour, and the comparison then fails.
  const auto outline_at = [&](const FrameRecord& f) {
    for (const ui::Shape* s : f.of_kind(ui::ShapeKind::RectStroke))
      if (s->points[1].y - s->points[0].y == 34 && s->points[0].y < label->points[0].y &&
          s->points[1].y > label->points[0].y)
        return s->color;
    return ui::Color{};
  };
  const auto p = ui::active_palette();
  EXPECT_EQ(outline_at(closed), p[ui::Role::border]);
  FrameRecord open = click_text("Desk mic");
  // Moves the pointer away, so that the colour checked next comes from the open menu and not from
  // hovering.
  harness.leave();
  open = draw();
  EXPECT_EQ(outline_at(open), p[ui::Role::text_muted]) << "muted while the menu is open";
  // The menu's rows are the texts the open frame adds below the button.
  const ui::Shape* first_row = nullptr;
  // A text is new when the closed frame had no equal text at the same place. Of the new ones below
  // the button, the topmost is the menu's first entry.
  for (const ui::Shape* t : open.texts()) {
    const bool before = std::ranges::any_of(closed.texts(), [&](const ui::Shape* c) {
      return c->text == t->text && c->points[0] == t->points[0];
    });
    if (!before && t->points[0].y > label->points[0].y + 10 &&
        (first_row == nullptr || t->points[0].y < first_row->points[0].y))
      first_row = t;
  }
  ASSERT_TRUE(first_row) << "no menu under the button";
  click_at({first_row->points[0].x + 3, first_row->points[0].y + 5});
  EXPECT_FALSE(e->mic_choice) << "the system default replaces the choice";
}

// With the switch set, the panel scrolls to the open form by itself. This must happen once, or the
// user could not scroll away from it.
TEST_F(OwnVoicesTest, TheDeveloperSwitchScrollsToTheFormOnce) {
  cw::testing::ScopedEnv form_switch{"CW_MY_VOICE_FORM", "1"};
  e->my_voice.open = true;
  // The panel in a 400-point scroll area that lends its view, as the sidebar does.
  body = [this](ui::Ui& root) {
    root.child(ui::Rect{{0, 0}, {420, 400}}, ui::Layout::top_down(), [&](ui::Ui& u) {
      ui::scroll_area(u, "test-section", ui::ScrollAxis::Vertical, {0, 0},
                      [&](ui::Ui& in, ui::ScrollView& view) {
                        // The view is lent only while the panel draws. It is erased right after,
                        // because the pointer would not stay valid beyond this scroll area's
                        // callback.
                        in.ctx().memory_put<ui::ScrollView*>(kSidebarScrollKey, &view);
                        narration_panel(*e, in);
                        in.ctx().memory_erase(kSidebarScrollKey);
                      });
    });
  };
  // Returns -1 when the heading is not drawn, which the check for at least 0 below catches.
  const auto heading_y = [&] {
    const FrameRecord f = draw();
    const ui::Shape* t = f.text("Read this aloud");
    return t ? t->points[0].y : -1.0f;
  };
  const float before = heading_y();
  float y = before;
  // Further frames give the scroll time to settle before the position is compared.
  for (int i = 0; i < 4; ++i) y = heading_y();
  EXPECT_LT(y, before) << "scrolled towards the form";
  EXPECT_GE(y, 0);
  EXPECT_LT(y, 400);
  // The pointer has to be over the area for the wheel to reach it.
  harness.move_to({200, 200});
  harness.scroll({0, 10});  // the user scrolls back up
  for (int i = 0; i < 4; ++i) heading_y();
  EXPECT_GT(heading_y(), y) << "no second jump to the form";
}

TEST(MyVoiceFormLines, TotalsAndMissingSteps) {
  struct Case {
    double total;
    bool recording, consent;
    const char* total_line;
    std::optional<std::string> missing;
  };
  // Missing time is rounded up to whole seconds: 7350 ms lacks 2650 ms and asks for 3 more, and
  // 9999.5 ms still asks for 1 although its total already reads 0:10.00. From exactly 10000 ms
  // only a running recording or the missing tick holds the voice back.
  for (const Case& c : {
           Case{0, false, false, "About 20 seconds of your voice sounds best; at least 10 seconds.",
                "Record at least 10 seconds (step 1), and tick \"This is my own voice\" to make your voice."},
           Case{7350, false, true, "0:07.35 of at least 0:10",
                "Record 3 more seconds (step 1) to make your voice."},
           Case{9999.5, false, true, "0:10.00 of at least 0:10",
                "Record 1 more seconds (step 1) to make your voice."},
           Case{10000, false, true, "0:10.00: enough, 20 seconds sounds better", std::nullopt},
           Case{10000, true, false, "0:10.00: enough, 20 seconds sounds better",
                "Stop the recording, and tick \"This is my own voice\" to make your voice."},
           Case{20000, false, true, "0:20.00: plenty", std::nullopt},
       }) {
    EXPECT_EQ(total_hint(c.total), c.total_line) << c.total;
    EXPECT_EQ(missing_steps_hint(c.recording, c.total, c.consent), c.missing) << c.total;
  }
}

TEST(MyVoiceFormLines, MeterHistoryAndBars) {
  MyVoiceRecorder form;
  EXPECT_FLOAT_EQ(meter_scale(0), 0);
  EXPECT_FLOAT_EQ(meter_scale(1), 1);
  // The scale is not linear: a tenth of the full level already fills 0.6 of the height.
  EXPECT_NEAR(meter_scale(0.1f), 0.6f, 1e-5);
  sample_level(form, 1, 0);
  // Only 0.02 seconds after the last sample; the loop below shows that a spacing of 0.05 is kept.
  sample_level(form, 1, 0.02);  // too soon: not kept
  EXPECT_EQ(form.level_history.size(), 1u);
  auto bars = strip_levels(form);
  EXPECT_FLOAT_EQ(bars[13], 1) << "the newest on the right";
  EXPECT_FLOAT_EQ(bars[0], 0) << "a short history leaves the left bars empty";
  // Even steps are loud and odd ones silent, so step 60 gives a full last bar and step 59 an empty
  // one before it. The 60 added samples also fill the history to its limit.
  for (int i = 1; i <= 60; ++i) sample_level(form, i % 2 == 0 ? 1.0f : 0.0f, 0.05 * i);
  EXPECT_EQ(form.level_history.size(), kLevelHistory);
  bars = strip_levels(form);
  EXPECT_FLOAT_EQ(bars[13], 1);
  EXPECT_FLOAT_EQ(bars[12], 0);
}

TEST(MyVoiceFormLines, JobProgress) {
  struct Case {
    std::uint8_t phase;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> download;
    bool making;
    float progress;
    float fraction;
    const char* text;
  };
  // The download fills the first 70 percent of the bar, so half of it gives 0.35. A total of 0 is
  // divided as 1: 5 times 0.7 is 3.5, cut to 1, so the limit applies to the whole bar and not to
  // the download's share. Without a download, making the voice uses a larger part, and half done
  // gives 0.55.
  for (const Case& c : {
           Case{0, std::nullopt, false, 0, 0, "Making your voice… 0% · getting the voice model ready"},
           Case{0, std::pair<std::uint64_t, std::uint64_t>{500'000'000, 1'000'000'000}, false, 0, 0.35f,
                "Making your voice… 35% · downloading the voice model (once, about 1.0 GB)"},
           Case{0, std::pair<std::uint64_t, std::uint64_t>{5, 0}, false, 0, 1, ""},  // 5 / max(0, 1), capped
           Case{1, std::pair<std::uint64_t, std::uint64_t>{1, 1}, false, 0, 0.73f,
                "Making your voice… 73% · loading the voice model"},
           Case{1, std::nullopt, true, 0.5f, 0.55f, "Making your voice… 55% · getting your voice ready"},
       }) {
    MyVoiceRecorder form;
    form.job_phase = c.phase;
    form.download_progress = c.download;
    form.making = c.making;
    form.making_progress = c.progress;
    const JobProgressLook look = my_voice_job_look(form);
    EXPECT_NEAR(look.fraction, c.fraction, 1e-5) << c.text;
    // An empty text marks a row that checks only the fraction.
    if (*c.text) {
      EXPECT_EQ(look.text, c.text);
    }
  }
}

}  // namespace
}  // namespace cw::studio
