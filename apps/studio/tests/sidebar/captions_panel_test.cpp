// The captions panel in the harness over an editor on a real package,
// against in-test speech services: which block it shows, the style
// choices and their edits, the transcription's start, progress, cancel and
// outcomes, and the caption export through the dialog seam into real files.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "cw/studio/panels.hpp"
#include "editor/job_results.hpp"
#include "fixtures.hpp"
#include "look_fixture.hpp"
#include "sidebar/captions_panel.hpp"
#include "voice_test_services.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using testing::TestSpeech;
using ui::testing::FrameRecord;

// Joins a frame's texts in the order texts() gives them, with a space after each one, the last
// included, which is why the exact comparison in WhichBlockShows ends in a space. Line breaks
// inside a text become spaces, so a sentence can be searched for however it was broken.
std::string painted(const FrameRecord& f) {
  std::string out;
  for (const ui::Shape* t : f.texts()) out += t->text + " ";
  std::ranges::replace(out, '\n', ' ');
  return out;
}

// A take counts as narration through its voice: true sets "am_fenrir", false leaves the voice
// absent, as for a recorded take.
project::VoiceOver voice_take(std::string id, bool narration) {
  return testing::voice_over_take(std::move(id),
                                  narration ? std::optional<std::string>("am_fenrir") : std::nullopt);
}

// Runs the panel on an editor whose speech service belongs to the test. Transcription and export
// report back only when polled, so a test clicks, calls finish() or finish_export(), and then
// looks at the panel or the status.
class CaptionsTest : public testing::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with();
    install();
  }
  void install() {
    e->services.speech = speech;
    // The lambda reads keep_captions when a frame is drawn, so a test can call with_captions()
    // long after SetUp.
    section = [this](ui::Ui& u) {
      // An edit's refresh builds the captions again from the (absent)
      // transcripts: the test's lines are put back every frame.
      if (keep_captions) with_captions();
      captions_panel(*e, u);
    };
  }
  // Puts in one line from 100 to 1200 ms with two words. It assigns the list instead of adding to
  // it, so running again on each frame never makes a second line.
  void with_captions() {
    keep_captions = true;
    engine::CaptionLine line;
    line.words = {{"Hello", 100, 400}, {"there", 450, 800}};
    line.start_ms = 100;
    line.end_ms = 1200;
    e->session->captions.lines = {line};
  }
  // Polls the transcription until it ends (bounded).
  void finish() {
    // The steady clock keeps the 30 s limit right if the system time changes; a job still there at
    // the end fails the assertion below.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (e->transcription.job && std::chrono::steady_clock::now() < give_up) {
      (void)poll_transcription(*e);
      std::this_thread::yield();
    }
    ASSERT_FALSE(e->transcription.job);
  }
  // Waits for the caption export's task (bounded) and takes its outcome.
  void finish_export() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (e->captions_export && std::chrono::steady_clock::now() < give_up) {
      (void)poll_captions_export(*e, 0);
      std::this_thread::yield();
    }
    ASSERT_FALSE(e->captions_export);
  }
  // Gives the live configuration. Writing through it makes no undo step, so tests can set up
  // stored values and still count only the steps that clicks make.
  project::CaptionsConfig& captions() { return e->project().config.captions; }
  // Shared with the editor's services, so a test can change the answer or read the recorded calls
  // after the editor has it.
  std::shared_ptr<TestSpeech> speech = std::make_shared<TestSpeech>();
  bool keep_captions = false;
};

TEST_F(CaptionsTest, WhichBlockShows) {
  auto& recorders = e->session->package.recording_metadata->recorders;
  EXPECT_EQ(captions_block(*e), CaptionsBlock::Transcribe) << "the package records a microphone";
  auto mic = std::ranges::find(recorders, "microphone", &project::Recorder::type);
  ASSERT_NE(mic, recorders.end());
  mic->sessions.clear();  // a microphone recorder without sessions is none
  EXPECT_EQ(captions_block(*e), CaptionsBlock::NoMicrophone);
  EXPECT_EQ(painted(draw()), "Captions No microphone recorded. Record a voice-over to caption it. ");
  auto& takes = e->project().scenes.front().voice_overs;
  // Takes are looked at even though the microphone has no sessions now: two narrated ones move the
  // panel from NoMicrophone to NarrationOnly.
  takes = {voice_take("n1", true), voice_take("n2", true)};
  EXPECT_EQ(captions_block(*e), CaptionsBlock::NarrationOnly);
  with_captions();
  FrameRecord f = draw();
  EXPECT_NE(painted(f).find("The captions come from the narration script"), std::string::npos);
  EXPECT_TRUE(f.text("Style"));
  EXPECT_FALSE(f.text("Generate transcript"));
  EXPECT_FALSE(f.text("Re-generate transcript"));
  takes.push_back(voice_take("r1", false));
  EXPECT_EQ(captions_block(*e), CaptionsBlock::Transcribe) << "one recorded take among narration";
  // With captions in place the button reads "Re-generate transcript"; without them it is "Generate
  // transcript", as in the transcription test.
  EXPECT_TRUE(draw().text("Re-generate transcript"));
}

TEST_F(CaptionsTest, StyleChoices) {
  EXPECT_FALSE(draw().text("Style")) << "no captions: no style block";
  with_captions();
  captions().font = "serif";
  captions().position01 = {0.5, 1};
  // One click changes three fields together: the style, the font from serif to heavy, and y from 1
  // to 0.5.
  click_text("Highlight");
  EXPECT_EQ(captions().cw_style, "highlight");
  EXPECT_EQ(captions().font, "heavy");
  EXPECT_DOUBLE_EQ(captions().position01.y, 0.5);
  EXPECT_EQ(e->doc.history.undo.size(), 1u) << "one edit";
  // Red shows for an absent colour: clicking it writes nothing.
  FrameRecord f = click_text("Red");
  EXPECT_EQ(captions().cw_highlight_color, std::nullopt);
  EXPECT_EQ(e->doc.history.undo.size(), 1u);
  EXPECT_FALSE(f.text("Light")) << "Color is the boxed style's";
  click_text("Yellow");
  EXPECT_EQ(captions().cw_highlight_color, "#ffd60a");
  click_text("Box");
  EXPECT_EQ(captions().cw_highlight_box, true);
  // "Text" is stored as an absent value, not as false.
  click_text("Text");
  EXPECT_EQ(captions().cw_highlight_box, std::nullopt);
  // "Boxed" is the absent style. It turns the heavy font into sans-serif but leaves y at 0.5; the
  // earlier 1 does not come back.
  click_text("Boxed");
  EXPECT_EQ(captions().cw_style, std::nullopt);
  EXPECT_EQ(captions().font, "sans-serif");
  EXPECT_DOUBLE_EQ(captions().position01.y, 0.5);
  // The mono font is lost on the way: Highlight overwrites it with heavy, and Boxed then replaces
  // heavy with sans-serif.
  captions().font = "mono";
  click_text("Highlight");
  click_text("Boxed");
  EXPECT_EQ(captions().font, "sans-serif") << "Highlight made it heavy";
  // Here the style is set directly, so the font is still mono when Boxed is clicked, and Boxed
  // leaves it alone.
  captions().font = "mono";
  captions().cw_style = "highlight";
  click_text("Boxed");
  EXPECT_EQ(captions().font, "mono");

  // y 0.3 shows Bottom: clicking it writes nothing; Top writes y 0.
  captions().position01 = {0.5, 0.3};
  const auto steps = e->doc.history.undo.size();
  click_text("Bottom");
  EXPECT_EQ(e->doc.history.undo.size(), steps);
  click_text("Top");
  EXPECT_DOUBLE_EQ(captions().position01.y, 0);
  EXPECT_DOUBLE_EQ(captions().position01.x, 0.5);

  // Line growth only for word-by-word; the stored value stays.
  captions().line_growth = "centered";
  EXPECT_FALSE(draw().text("Line growth"));
  click_text("Word by word");
  EXPECT_EQ(captions().words_reveal, "word-by-word");
  EXPECT_TRUE(draw().text("Line growth"));
  EXPECT_EQ(captions().line_growth, "centered");
  click_text("Expanding");
  EXPECT_EQ(captions().line_growth, "left-anchored");
}

TEST_F(CaptionsTest, TranscriptionSavesFirstThenShowsItsEnd) {
  // Set beforehand so that a clear flag after the click can only come from the save.
  e->dirty = true;
  // The spaces are there to be trimmed: the service must receive "fr".
  e->transcription.language = "  fr ";
  click_text("Generate transcript");
  EXPECT_FALSE(e->dirty) << "saved in full before the start";
  ASSERT_TRUE(e->transcription.job);
  (void)poll_transcription(*e);
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Cancel"));
  EXPECT_FALSE(f.text("Generate transcript"));
  click_text("Cancel");
  finish();
  EXPECT_TRUE(draw().text("Cancelled."));
  {
    // The service's list is read under its own mutex. Its single entry also shows that the
    // cancelled run did reach the service, once.
    std::lock_guard lock(speech->m);
    EXPECT_EQ(speech->transcribed_languages, std::vector<std::optional<std::string>>{"fr"});
  }

  struct Case {
    std::expected<std::uint64_t, std::string> answer;
    const char* line;
    bool red;
  };
  for (const Case& c :
       {Case{0, "No speech was found in the microphone recording or voice-overs.", false},
        Case{12, "Transcribed 12 words.", false},
        Case{std::unexpected(std::string("no model")), "Transcription failed: no model", true}}) {
    // Set before the click that starts the job; the finish() of the round before ensures no job is
    // running meanwhile.
    speech->transcript_answer = speech::TranscriptionMsg::Finished{c.answer};
    // The label stays "Generate transcript" even after the 12-word round, because the test
    // service's answer leaves no captions in the session.
    click_text("Generate transcript");
    finish();
    f = draw();
    const ui::Shape* line = nullptr;
    for (const ui::Shape* t : f.texts()) {
      // The panel may break a long sentence over rows, so the text is joined before comparing. The
      // pointer kept in line belongs to f, which must outlive the colour check.
      std::string joined = t->text;
      std::ranges::replace(joined, '\n', ' ');
      if (joined == c.line) line = t;
    }
    ASSERT_TRUE(line) << c.line << "\n" << painted(f);
    EXPECT_EQ(line->color == ui::active_palette()[ui::Role::danger], c.red) << c.line;
  }
}

TEST_F(CaptionsTest, ExportThroughTheDialog) {
  with_captions();
  media::testing::TempDir dir;
  std::optional<platform::SaveFileRequest> asked;
  SaveChoice answer;
  // Called from the export's task, with the test's locals held by reference. That works because
  // answer is set before the click and asked is read after finish_export().
  e->save_captions_dialog = [&](const platform::SaveFileRequest& r) {
    asked = r;
    return answer;
  };
  // The slash would make a folder of "Demo"; the suggested file name has a dash in its place.
  e->project().name = "Demo/cut";
  // A file that cannot be opened reads as an empty string, so the search for "Hello" then fails.
  const auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    const char* name;
    bool vtt;
  };
  // Only the last extension decides, in either case: "a.VTT" is WebVTT, "e.vtt.txt" is not, and
  // ".vtt" is a bare name without an extension. The rest become SubRip, and the chosen name is
  // used as it is, with nothing added to "c".
  for (const Case& c : {Case{"a.VTT", true}, Case{"b.vtt", true}, Case{"c", false}, Case{".vtt", false},
                        Case{"d.srt", false}, Case{"e.vtt.txt", false}}) {
    answer = std::optional<fs::path>(dir / c.name);
    scroll = 400;
    click_text("Export captions (.srt / .vtt)…");
    finish_export();
    const std::string text = read(dir / c.name);
    EXPECT_EQ(text.starts_with("WEBVTT"), c.vtt) << c.name;
    EXPECT_NE(text.find("Hello"), std::string::npos) << c.name;
    ASSERT_TRUE(e->status);
    EXPECT_EQ(e->status->text, std::string("Saved ") + c.name);
  }
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->current_name, "Demo-cut.srt");
  ASSERT_EQ(asked->filters.size(), 2u);
  EXPECT_EQ(asked->filters[0].name, "SubRip");
  EXPECT_EQ(asked->filters[1].name, "WebVTT");

  // A cancelled dialog says nothing; a failed write says why and leaves
  // what is there.
  e->status.reset();
  // A choice that holds no path means the dialog was cancelled, which is different from an error.
  answer = std::optional<fs::path>();
  click_text("Export captions (.srt / .vtt)…");
  finish_export();
  EXPECT_FALSE(e->status);
  // A folder with something in it stands where the file should go, so the write must fail, and the
  // inner folder shows whether anything was removed.
  fs::create_directories(dir / "taken.srt" / "inside");
  answer = std::optional<fs::path>(dir / "taken.srt");
  click_text("Export captions (.srt / .vtt)…");
  finish_export();
  ASSERT_TRUE(e->status);
  EXPECT_TRUE(e->status->text.starts_with("Could not save captions: ")) << e->status->text;
  EXPECT_TRUE(fs::is_directory(dir / "taken.srt" / "inside"));
  EXPECT_TRUE(caption_file_is_vtt("/x/Name.Vtt"));
  EXPECT_FALSE(caption_file_is_vtt("/x.vtt/name"));
}

// The dialog and the write run on a task: the click's frame returns while
// the dialog is still open, and the file appears once it answers.
TEST_F(CaptionsTest, TheFrameGoesOnWhileTheExportsDialogIsOpen) {
  with_captions();
  media::testing::TempDir dir;
  // Frames are drawn on the test's own thread, so its id stands for the UI thread.
  const std::thread::id ui_thread = std::this_thread::get_id();
  std::promise<void> answer_now;
  std::shared_future<void> answered = answer_now.get_future().share();
  int asked = 0;
  e->save_captions_dialog = [&, answered](const platform::SaveFileRequest&) -> SaveChoice {
    ++asked;
    // Waiting here on the UI thread would hang for ever, since that same thread sets the promise
    // later; an error is returned instead.
    if (std::this_thread::get_id() == ui_thread)
      return std::unexpected(std::string("asked on the UI thread"));
    answered.wait();
    return std::optional<fs::path>(dir / "late.srt");
  };
  scroll = 400;
  click_text("Export captions (.srt / .vtt)…");
  ASSERT_TRUE(e->captions_export);
  EXPECT_TRUE(poll_captions_export(*e, 0).has_value()) << "still running";
  EXPECT_FALSE(fs::exists(dir / "late.srt"));
  EXPECT_FALSE(e->status);
  // A second click while the dialog is open asks nothing more.
  click_text("Export captions (.srt / .vtt)…");
  // Released only after the second click, so that click surely met an export still in progress.
  answer_now.set_value();
  finish_export();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(fs::is_regular_file(dir / "late.srt"));
  ASSERT_TRUE(e->status);
  EXPECT_EQ(e->status->text, "Saved late.srt");
}

}  // namespace
}  // namespace cw::studio
