// The my-voice form on the tests' sound server, whose default source is a
// pipe the test feeds: the bars follow the meter, Record closes the meter
// and records, Stop saves the take in the form's folder and lists it with
// its verdict. Frames run on the harness clock, 50 ms apart.
#include <gtest/gtest.h>

#include "cw/testing/env.hpp"
#include "fixtures.hpp"
#include "look_fixture.hpp"
#include "pipe_tone.hpp"
#include "sidebar/my_voice_form.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using ui::testing::FrameRecord;

class MyVoiceSound : public testing::LookTest {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/test-services";
    LookTest::SetUp();
    open_with();
    e->my_voice.open = true;
    section = [this](ui::Ui& u) { my_voice_recorder(*e, u, false); };
  }
  void TearDown() override {
    e->my_voice.close();  // the streams go before the server's pipe does
    LookTest::TearDown();
  }
  // Frames 50 ms apart until `done` holds (bounded by the wall clock).
  template <typename Done>
  bool frames_until(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      harness.advance(0.05);
      last = draw();
      if (done()) return true;
    }
    return false;
  }
  // The strip's bars: the small rounded rectangles of the 42-point box.
  std::size_t bars() const {
    std::size_t n = 0;
    for (const ui::Shape* s : last.of_kind(ui::ShapeKind::RectFilled))
      if (s->radius == 1) ++n;
    return n;
  }
  media::testing::TempDir cache;
  cw::testing::ScopedEnv xdg{"XDG_CACHE_HOME", cache.path().string()};
  FrameRecord last;
};

TEST_F(MyVoiceSound, BarsFollowTheMeterThenATakeIsRecorded) {
  MyVoiceRecorder& form = e->my_voice;
  testing::PipeTone tone(0.9995);  // a peak of full scale: it clips
  ASSERT_TRUE(tone.ok());
  ASSERT_TRUE(frames_until([&] { return strip_levels(form)[kLevelBars - 1] > 0.9f; }))
      << "the meter never showed the tone";
  EXPECT_TRUE(form.meter);
  EXPECT_LE(form.level_history.size(), kLevelHistory);
  EXPECT_EQ(bars(), kLevelBars);
  ASSERT_TRUE(frames_until([&] { return form.level_history.size() == kLevelHistory; }));
  harness.advance(0.05);
  draw();
  EXPECT_EQ(form.level_history.size(), kLevelHistory) << "at most 48 entries";

  click_text("Record");
  ASSERT_TRUE(form.recording());
  EXPECT_FALSE(form.meter) << "one input stream at a time";
  ASSERT_TRUE(frames_until([&] {
    std::lock_guard lock(form.capture->state->mutex);
    return form.capture->state->state.samples.size() >= 1.5 * form.capture->sample_rate;
  }));
  click_text("Stop");
  EXPECT_FALSE(form.recording());
  ASSERT_EQ(form.takes.size(), 1u) << form.message.value_or("");
  const fs::path folder = cache.path() / "Clipwright" / "my-voice-recordings";
  EXPECT_EQ(form.takes[0].path.parent_path(), folder);
  EXPECT_TRUE(fs::is_regular_file(form.takes[0].path));
  EXPECT_TRUE(form.takes[0].clipped);
  EXPECT_TRUE(shows(draw(), "Recording 1 · too loud"));
}

TEST_F(MyVoiceSound, SilenceIsListedButNotChosen) {
  MyVoiceRecorder& form = e->my_voice;
  testing::PipeTone quiet(0);  // the source runs, with nothing in it
  ASSERT_TRUE(quiet.ok());
  draw();
  click_text("Record");
  ASSERT_TRUE(form.recording());
  ASSERT_TRUE(frames_until([&] {
    std::lock_guard lock(form.capture->state->mutex);
    return form.capture->state->state.samples.size() >= 2.2 * form.capture->sample_rate;
  }));
  EXPECT_TRUE(shows(last, "No sound from " + form.capture->label + ": is it muted, or used by a call?"));
  click_text("Stop");
  ASSERT_EQ(form.takes.size(), 1u) << form.message.value_or("");
  EXPECT_TRUE(form.takes[0].silent);
  EXPECT_TRUE(form.chosen_takes.empty());
  EXPECT_TRUE(shows(draw(), "Recording 1 · silent"));
}

}  // namespace
}  // namespace cw::studio
