// The voice panels' shared pieces in the harness over an editor on a real
// package: the time forms, the voice chooser against an in-test catalogue,
// the script card and the narration job row.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cw/core/channel.hpp"
#include "look_fixture.hpp"
#include "sidebar/script_card.hpp"
#include "sidebar/time_forms.hpp"
#include "sidebar/voice/panel_pieces.hpp"
#include "sidebar/voice_chooser.hpp"
#include "voice_test_services.hpp"

namespace cw::studio {
namespace {

using testing::TestCatalog;
using ui::Role;
using ui::testing::FrameRecord;

TEST(TimeForms, ShortAndPrecise) {
  struct Case {
    double ms;
    const char* short_form;
    const char* precise;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c :
       {Case{65000, "1:05", "1:05.00"}, Case{187000, "3:07", "3:07.00"}, Case{65300, "1:05", "1:05.30"},
        Case{7350, "0:07", "0:07.35"}, Case{-500, "0:00", "0:00.00"}, Case{nan, "0:00", "0:00.00"},
        // Rounded to hundredths before the minute is split off.
        Case{59999, "0:59", "1:00.00"}, Case{59994, "0:59", "0:59.99"}, Case{3600000, "60:00", "60:00.00"}}) {
    EXPECT_EQ(format_short_time(c.ms), c.short_form) << c.ms;
    EXPECT_EQ(format_precise_time(c.ms), c.precise) << c.ms;
  }
}

class VoiceChooserTest : public testing::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with();
    section = [this](ui::Ui& u) {
      got = voice_list(u, catalog, "test", current, switching, own, language);
      if (got) picks.push_back(*got);
    };
  }
  // Draws, clicks `text` and answers what that frame returned.
  std::optional<std::string> pick(std::string_view text) {
    picks.clear();
    click_text(text);
    return picks.empty() ? std::nullopt : std::optional(picks.front());
  }

  TestCatalog catalog;
  std::string current = "af_bella";
  bool switching = true;
  bool own = false;
  std::optional<std::string> language;
  std::optional<std::string> got;
  std::vector<std::string> picks;
};

TEST_F(VoiceChooserTest, TabsChipsAndSwitching) {
  // Bella shows on the on-device tab and is the selected chip: clicking it
  // picks nothing, Heart is picked.
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Fenrir") && f.text("Bella") && f.text("Male") && f.text("Female"));
  EXPECT_FALSE(f.text("Ava"));
  EXPECT_EQ(pick("Bella"), std::nullopt);
  EXPECT_EQ(pick("Heart"), "af_heart");

  // Switching to the cloud tab in the narration panel's way returns the
  // first English cloud voice at once, and back returns Fenrir.
  EXPECT_EQ(pick("ElevenLabs"), "el_en_1");
  current = "el_en_1";
  f = draw();
  EXPECT_TRUE(f.text("Ava") && f.text("Eric")) << "English voices, then the core voices";
  EXPECT_FALSE(f.text("Lucia"));
  EXPECT_EQ(pick("On this computer"), "am_fenrir");

  // The voice-over panel's way: only the tab changes, no cloud chip is
  // selected until one is clicked.
  current = "af_bella";
  switching = false;
  EXPECT_EQ(pick("ElevenLabs"), std::nullopt);
  f = draw();
  EXPECT_TRUE(f.text("Ava")) << "the tab stays while the voice does";
  EXPECT_EQ(pick("Ava"), "el_en_1");
  current = "el_sarah";  // another stored voice: the tab follows its kind
  EXPECT_TRUE(draw().text("Sarah"));
}

TEST_F(VoiceChooserTest, LanguagesAndYours) {
  current = "el_de_1";
  language = "de";  // German has only male voices: "Female" is still there
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Jonas") && f.text("Female"));
  EXPECT_FALSE(f.text("Eric")) << "a language with native voices shows only those";
  language = "ja";  // none native: the core voices
  f = draw();
  EXPECT_TRUE(f.text("Eric") && f.text("Sarah"));
  EXPECT_FALSE(f.text("Jonas"));

  // "Yours" on the cloud tab only with the user's cloud voice.
  EXPECT_FALSE(f.text("Yours"));
  catalog.mine = testing::cloud("el_my_voice", "Me online", std::nullopt, false);
  EXPECT_TRUE(draw().text("Yours"));
  EXPECT_EQ(pick("Me online"), "el_my_voice");

  // Own voices on the on-device tab only when asked for.
  catalog.own = {{"my_voice:a", "Anna", 12, {}}, {"my_voice:b", "Bert", 30, {}}};
  current = "my_voice";
  EXPECT_FALSE(draw().text("Anna"));
  own = true;
  EXPECT_TRUE(draw().text("Yours"));
  EXPECT_EQ(pick("Anna"), std::nullopt) << "\"my_voice\" selects the first own voice";
  EXPECT_EQ(pick("Bert"), "my_voice:b");
}

TEST_F(VoiceChooserTest, DeleteMarkThenCancelOrDelete) {
  catalog.own = {{"my_voice:a", "Anna", 12, {}}, {"my_voice:b", "Bert", 30, {}}};
  own = true;
  current = "my_voice:a";
  EXPECT_FALSE(draw().text("Delete Bert?"));
  mark_own_voice_delete(harness.ctx(), "my_voice:b");
  EXPECT_TRUE(draw().text("Delete Bert?"));
  click_text("Cancel");
  EXPECT_FALSE(draw().text("Delete Bert?"));
  EXPECT_TRUE(catalog.deleted.empty());

  // A failed delete stays readable under the chips until the next mark.
  catalog.delete_failure = "Could not delete your voice: disk full";
  mark_own_voice_delete(harness.ctx(), "my_voice:b");
  click_text("Delete");
  for (int i = 0; i < 3; ++i) {
    FrameRecord f = draw();
    EXPECT_FALSE(f.text("Delete Bert?"));
    const ui::Shape* failure = f.text("Could not delete your voice: disk full");
    ASSERT_TRUE(failure) << "frame " << i;
    EXPECT_EQ(failure->color, ui::active_palette()[Role::danger]);
  }
  mark_own_voice_delete(harness.ctx(), "my_voice:a");
  EXPECT_FALSE(draw().text("Could not delete your voice: disk full"));

  catalog.delete_failure.reset();
  click_text("Delete");
  EXPECT_EQ(catalog.deleted, (std::vector<std::string>{"my_voice:b", "my_voice:a"}));
  FrameRecord f = draw();
  EXPECT_FALSE(f.text("Anna"));
  EXPECT_FALSE(f.text("Delete Anna?"));
  // A mark naming a voice that is gone draws nothing.
  mark_own_voice_delete(harness.ctx(), "my_voice:gone");
  EXPECT_FALSE(draw().text("Delete"));
}

// The narration take's chooser: a picked voice reads the take's stored
// script again; switching the engine picks nothing; own voices are offered;
// the engine tab is kept per take.
TEST_F(VoiceChooserTest, NarrationTakePickerReadsTheStoredScript) {
  catalog.own = {{"my_voice:a", "Anna", 12, {}}};
  std::string take = "t1";
  bool enabled = true;
  std::optional<voice::ReadAgain> slot;
  section = [&](ui::Ui& u) {
    std::optional<voice::ReadAgain> frame_slot;
    voice::narration_take_voice_picker(u, catalog, enabled, take, current, language, frame_slot,
                                       "Stored script");
    if (frame_slot) slot = frame_slot;
  };
  struct Case {
    const char* name;
    bool enabled;
    const char* press;
    std::optional<std::string> voice;  // none: the slot stays empty
  };
  for (const Case& c : {Case{"another voice", true, "Heart", "af_heart"},
                        Case{"the take's own voice", true, "Bella", std::nullopt},
                        Case{"an own voice", true, "Anna", "my_voice:a"},
                        Case{"while a narration job runs", false, "Heart", std::nullopt},
                        Case{"the engine switch", true, "ElevenLabs", std::nullopt}}) {
    enabled = c.enabled;
    slot.reset();
    click_text(c.press);
    EXPECT_EQ(slot ? std::optional(slot->voice) : std::nullopt, c.voice) << c.name;
    if (slot) {
      EXPECT_EQ(slot->text, "Stored script") << c.name;
    }
  }
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Ava")) << "the cloud tab of t1";
  click_text("Ava");
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->voice, "el_en_1");
  take = "t2";
  f = draw();
  EXPECT_TRUE(f.text("Fenrir") && f.text("Yours")) << "t2 keeps its own tab";
}

class ScriptCardTest : public testing::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with();
    section = [this](ui::Ui& u) {
      script_card(u, script, "Type what the voice should say…");
      below = u.cursor().y;
    };
  }
  std::string script;
  float below = 0;
};

TEST_F(ScriptCardTest, HintTypingAndGrowth) {
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Type what the voice should say…"));
  const float empty_bottom = below;
  click_text("Type what the voice should say…");
  harness.type(U"Hello");
  f = draw();
  EXPECT_EQ(script, "Hello");
  EXPECT_FALSE(f.text("Type what the voice should say…"));
  script = "1\n2\n3\n4\n5\n6\n7\n8";
  draw();
  draw();
  EXPECT_GT(below, empty_bottom + 20) << "eight lines make the card taller than five rows";
}

class JobRowTest : public testing::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with();
    section = [this](ui::Ui& u) {
      const float before = u.cursor().y;
      narration_job_row(*e, u);
      moved = u.cursor().y - before;
    };
  }
  void run(unsigned stage, unsigned count, std::optional<speech::DownloadProgress> progress, bool cloud) {
    auto [tx, rx] = make_channel<speech::NarrationMsg>();
    sender.emplace(std::move(tx));
    auto& s = e->narration_state;
    s.job.emplace(Job<speech::NarrationMsg>::adopt(std::move(rx), narration_final));
    s.stage = stage;
    s.count = count;
    s.progress = progress;
    s.all_cloud = cloud;
  }
  std::optional<Sender<speech::NarrationMsg>> sender;
  float moved = -1;
};

TEST_F(JobRowTest, NothingWithoutAJob) {
  const FrameRecord f = draw();
  EXPECT_TRUE(f.texts().empty());
  EXPECT_EQ(moved, 0) << "not even the 4 px of space";
}

TEST_F(JobRowTest, TextsAndBars) {
  using P = speech::DownloadProgress;
  struct Case {
    unsigned stage, count;
    std::optional<P> progress;
    bool cloud;
    const char* text;
    bool bar;
    float fraction;
  };
  for (const Case& c : {
           Case{0, 0, std::nullopt, false, "Downloading the voice model…", false, 0},
           Case{0, 0, P{0, 5, false, 0}, false, "Downloading the voice model…", false, 0},
           Case{0, 0, P{0, 25, true, 100}, false, "Downloading the voice model… 25%", true, 0.25f},
           Case{0, 0, P{0, 100, true, 100}, false, "Downloading the voice model…", true, 1},
           Case{2, 1, P{0, 100, true, 100}, false, "Reading the narration…", false, 0},
           Case{2, 1, P{0, 40, true, 100}, true, "Downloading the voice model… 40%", true, 0.4f},
           Case{0, 0, P{0, 0, true, 0}, false, "Downloading the voice model…", true, 0},  // 0 / max(0, 1)
           Case{0, 0, P{0, 7, true, 0}, false, "Downloading the voice model…", true, 1},
           Case{1, 0, std::nullopt, false, "Preparing the preview…", false, 0},
           Case{2, 1, std::nullopt, true, "ElevenLabs is reading the narration…", false, 0},
           Case{2, 3, std::nullopt, false, "Reading 3 takes…", false, 0},
           Case{2, 3, std::nullopt, true, "ElevenLabs is reading 3 takes…", false, 0},
           Case{2, 0, P{1, 5, true, 10}, false, "Reading 0 takes…", false, 0},
       }) {
    run(c.stage, c.count, c.progress, c.cloud);
    const JobRowLook look = narration_job_look(e->narration_state);
    EXPECT_EQ(look.text, c.text);
    EXPECT_EQ(look.bar, c.bar) << c.text;
    EXPECT_FLOAT_EQ(look.fraction, c.fraction) << c.text;
    const FrameRecord f = draw();
    EXPECT_TRUE(f.text(c.text)) << c.text;
    EXPECT_TRUE(f.text("Cancel"));
    EXPECT_GT(moved, 4);
  }
}

TEST_F(JobRowTest, CancelRaisesTheFlag) {
  run(2, 1, std::nullopt, false);
  click_text("Cancel");
  ASSERT_TRUE(e->narration_state.job);
  EXPECT_TRUE(e->narration_state.job->stop_requested());
  click_text("Cancel");  // twice is harmless
  EXPECT_TRUE(e->narration_state.job->stop_requested());
}

}  // namespace
}  // namespace cw::studio
