// The my-voice form's takes, its choice of recordings and its job, with
// in-test speech services and take files in a temporary folder.
#include "audio/my_voice.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "fixtures.hpp"
#include "voice_support.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using testing::held_capture;

// Plays the worker of the job: it keeps the input it was given, reports one stage, then sends
// `answer`, or returns without a result when `answer` is empty. The mutex covers `given`; `answer`
// is read without it, so a test changes it while no job runs.
struct JobSpeech : speech::SpeechServices {
  std::optional<speech::VoiceJobMsg::Finished> answer;
  std::mutex m;
  std::optional<speech::MyVoiceJobInput> given;
  void narration_worker(Sender<speech::NarrationMsg>, std::vector<speech::NarrationRequest>, fs::path,
                        const Progress&) override {}
  void my_voice_job(speech::MyVoiceJobInput input, Sender<speech::VoiceJobMsg> tx, const Progress&) override {
    {
      std::lock_guard lock(m);
      given = input;
    }
    (void)tx.send({speech::VoiceJobMsg::Stage{1, 0.5}});
    if (answer) (void)tx.send({*answer});
  }
  std::optional<std::string> remove_kokoro_model() override { return std::nullopt; }
};

// The worker's messages reach the form through poll_job, so the test's own thread has to keep
// calling it. A job still there after 30 seconds fails the assertion, which leaves this helper but
// not the calling test.
void run_job(MyVoiceRecorder& form, const fs::path& folder) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (form.job && std::chrono::steady_clock::now() < give_up) {
    form.poll_job(folder);
    std::this_thread::yield();
  }
  ASSERT_FALSE(form.job);
}

class MyVoiceForm : public ::testing::Test {
 protected:
  media::testing::TempDir dir;
  fs::path folder = dir / "my-voice-recordings";
  int clock_ms = 0;
  // Each reading is 1 ms after the one before, so two takes filed in one test do not share a time,
  // however fast they follow each other.
  WallClock clock = [this] {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1772600767000 + clock_ms++));
  };
  // Records and stops a take of `ms` at 48 kHz.
  void take(MyVoiceRecorder& form, double ms, std::uint32_t voiced = 10, std::uint32_t clipped = 0) {
    // 300 ms gives 300 * 48 = 14,400 samples. They are 0.1 in every case: what makes a take silent
    // or distorted is the `voiced` and `clipped` counts handed over beside them.
    form.capture =
        held_capture(std::vector<float>(static_cast<std::size_t>(ms * 48), 0.1f), 48000, voiced, clipped);
    form.finish_take(folder, clock);
  }
};

TEST_F(MyVoiceForm, TakesAreJudgedAndFiled) {
  MyVoiceRecorder form;
  form.finish_take(folder, clock);  // "Stop" with nothing running
  EXPECT_TRUE(form.takes.empty());
  EXPECT_FALSE(form.message);
  struct Step {
    const char* name;
    double ms;
    std::uint32_t voiced, clipped;
    std::optional<std::string> message;
    std::size_t rows;
    bool chosen;
  };
  // The steps run on one form, so `rows` counts up across them and each outcome has to replace the
  // message before it. 250 ms is refused and 300 ms kept; 3 voiced is judged silent and 10 is not.
  const std::vector<Step> steps = {
      {"250 ms is too short", 250, 10, 0, "Too short: hold on and read the text aloud, then press Stop.", 0,
       false},
      {"300 ms is saved", 300, 10, 0, std::nullopt, 1, true},
      {"a silent take is listed, not chosen", 1000, 3, 0,
       "That recording is silent: the microphone sent no voice (muted, or its input volume is too low?).", 2,
       false},
      {"a distorted take is listed and chosen", 1000, 10, 16,
       "That recording is distorted: the microphone was too loud. Lower its input volume or move back, and "
       "record "
       "again.",
       3, true},
      {"a good take clears the message", 1000, 10, 0, std::nullopt, 4, true},
  };
  for (const auto& s : steps) {
    take(form, s.ms, s.voiced, s.clipped);
    EXPECT_EQ(form.message, s.message) << s.name;
    ASSERT_EQ(form.takes.size(), s.rows) << s.name;
    if (s.rows > 0) {
      EXPECT_EQ(form.chosen(form.takes.back().path), s.chosen) << s.name;
    }
  }
  EXPECT_FALSE(form.capture);
  EXPECT_TRUE(form.takes[1].silent);
  EXPECT_TRUE(form.takes[2].clipped);

  // Without a cache folder the take is dropped without a word.
  form.capture = held_capture(std::vector<float>(48000, 0.1f), 48000);
  // The capture is still taken from the form, but the list stays at the four rows of the steps
  // above.
  form.finish_take(std::nullopt, clock);
  EXPECT_FALSE(form.capture);
  EXPECT_EQ(form.takes.size(), 4u);
}

TEST_F(MyVoiceForm, TenSecondsChosenAndConsentEnableMakeMyVoice) {
  MyVoiceRecorder form;
  take(form, 4500);
  take(form, 5500);
  std::vector<TakeRow> rows;
  for (const auto& t : form.takes) rows.push_back({t.path, t.duration_ms});
  // 4,500 and 5,500 ms make exactly the 10 seconds asked for, and both takes were chosen when they
  // were filed. One millisecond less is refused below, even with consent given.
  const double total = chosen_total_ms(form, rows);
  EXPECT_EQ(total, 10000);
  EXPECT_EQ(make_voice_state(form, total).why, "Confirm that it is your own voice");
  form.own_voice_confirmed = true;
  EXPECT_TRUE(make_voice_state(form, total).enabled);
  EXPECT_EQ(make_voice_state(form, 9999).why, "Record at least 10 seconds");
  form.capture = held_capture({}, 48000);
  EXPECT_EQ(make_voice_state(form, total).why, "Stop the recording first");
  form.close();
  EXPECT_FALSE(form.capture);
  EXPECT_EQ(form.takes.size(), 2u);  // "Cancel" keeps the rows

  // A path chosen twice goes with one uncheck; the others keep their order.
  const fs::path project_take = dir / "project" / "voiceovers" / "take.wav";
  // Filing has already chosen takes[0] and takes[1], so the list runs takes[0], takes[1],
  // project_take. Choosing takes[0] again must leave no second entry behind once it is unchecked.
  form.set_chosen(project_take, true);
  form.set_chosen(form.takes[0].path, true);
  form.set_chosen(form.takes[0].path, false);
  EXPECT_EQ(form.chosen_takes, (std::vector<fs::path>{form.takes[1].path, project_take}));
}

TEST_F(MyVoiceForm, TheJobsSuccessDeletesOnlyTheFormsOwnTakes) {
  MyVoiceRecorder form;
  form.open = true;
  take(form, 6000);
  take(form, 6000);
  const fs::path project_take = dir / "project" / "voiceovers" / "voiceover-1.wav";
  fs::create_directories(project_take.parent_path());
  { std::ofstream(project_take) << "RIFF"; }
  form.set_chosen(project_take, true);
  form.own_voice_confirmed = true;
  // A copy, because success empties form.takes and the paths are needed afterwards to see that the
  // files are gone.
  const auto own = form.takes;

  auto speech = std::make_shared<JobSpeech>();
  // The failure comes first: it must keep the form open with its choice, so the second job can
  // start without choosing the recordings again.
  speech->answer = speech::VoiceJobMsg::Finished{false, "Could not save your voice: disk full"};
  form.make_voice(speech);
  run_job(form, folder);
  EXPECT_EQ(form.job_error, "Could not save your voice: disk full");
  EXPECT_TRUE(form.open);
  EXPECT_EQ(speech->given->name, "My voice");  // an empty name
  EXPECT_EQ(speech->given->takes.size(), 3u);

  speech->answer = speech::VoiceJobMsg::Finished{true, "Made"};
  form.make_voice(speech);
  EXPECT_FALSE(form.job_error);
  run_job(form, folder);
  EXPECT_FALSE(form.open);
  EXPECT_TRUE(form.takes.empty());
  EXPECT_TRUE(form.chosen_takes.empty());
  EXPECT_FALSE(form.own_voice_confirmed);
  for (const auto& t : own) EXPECT_FALSE(fs::exists(t.path)) << t.path;
  EXPECT_TRUE(fs::exists(project_take));

  // The worker still sends its stage and then ends. The form has to notice that end itself, or the
  // job would stay and run_job would time out.
  speech->answer.reset();  // a worker that returns without its result
  form.make_voice(speech);
  run_job(form, folder);
  EXPECT_EQ(form.job_error, std::string(kMyVoiceEndedUnanswered));
}

TEST_F(MyVoiceForm, ThrowAwayDeletesOnlyItsOwnListedTakes) {
  MyVoiceRecorder form;
  take(form, 1000);
  const fs::path outside = dir / "voiceover-elsewhere.wav";
  { std::ofstream(outside) << "x"; }
  form.takes.push_back({outside, std::nullopt, 1000, false, false});  // not a file of the folder
  // Deleting a file takes both a row in the list and a place in the folder. This path has the row
  // but lies elsewhere, so its file stays while its row goes; the next one has the place but no
  // row.
  form.throw_away(outside, folder);
  EXPECT_TRUE(fs::exists(outside));
  const fs::path unlisted = folder / "voiceover-unlisted.wav";
  { std::ofstream(unlisted) << "x"; }
  form.throw_away(unlisted, folder);
  EXPECT_TRUE(fs::exists(unlisted));
  // Copied before the call, since throw_away removes the row that holds the path.
  const fs::path mine = form.takes[0].path;
  form.throw_away(mine, folder);
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_TRUE(form.takes.empty());
  EXPECT_FALSE(form.chosen(mine));
}

TEST(SaveVoiceError, CarriesItsCauses) {
  EXPECT_EQ(format_save_voice_error({"could not write /v/a.wav", "No space left on device"}),
            "Could not save your voice: could not write /v/a.wav: No space left on device");
}

}  // namespace
}  // namespace cw::studio
