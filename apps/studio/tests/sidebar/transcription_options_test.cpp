// The transcription options over an editor on a real package: the model
// and the language are the editor's, never an undo step or an unsaved
// project, and nothing reacts while a transcription runs.
#include <gtest/gtest.h>

#include "cw/core/channel.hpp"
#include "look_fixture.hpp"
#include "sidebar/transcription_options.hpp"

namespace cw::studio {
namespace {

using testing::LookTest;

constexpr std::string_view kHint = "Detect automatically (or en, de, fr \u2026)";

class TranscriptionOptionsTest : public LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with();
    section = [this](ui::Ui& u) {
      transcription_options(!e->transcription.job.has_value(), e->transcription.model,
                            e->transcription.language, u);
    };
  }
  void type_into_field(std::u32string_view text) {
    click_text(kHint);
    harness.type(text);
    draw();
  }
};

TEST_F(TranscriptionOptionsTest, ModelAndLanguageAreTheEditorsAlone) {
  ui::testing::FrameRecord f = draw();
  for (std::string_view t : std::initializer_list<std::string_view>{"AI model", "Base (142 MB)",
                                                                    "Small (466 MB)", "Language", kHint})
    EXPECT_TRUE(f.text(t)) << t;
  e->dirty = false;

  click_text("Small (466 MB)");
  EXPECT_EQ(e->transcription.model, 1);
  click_text("Base (142 MB)");
  EXPECT_EQ(e->transcription.model, 0);

  type_into_field(U" De ");
  EXPECT_EQ(e->transcription.language, " De ") << "kept as typed";
  f = draw();
  EXPECT_FALSE(f.text(kHint)) << "the hint only while empty";

  EXPECT_TRUE(e->doc.history.undo.empty());
  EXPECT_FALSE(e->dirty);
}

TEST_F(TranscriptionOptionsTest, NothingReactsWhileATranscriptionRuns) {
  auto [tx, rx] = make_channel<speech::TranscriptionMsg>(std::nullopt);
  e->transcription.job = TranscriptionJob::adopt(std::move(rx), transcription_final);
  e->transcription.model = 1;
  click_text("Base (142 MB)");
  type_into_field(U"fr");
  EXPECT_EQ(e->transcription.model, 1);
  EXPECT_EQ(e->transcription.language, "");
  EXPECT_TRUE(draw().text(kHint));

  // Once it ends the block takes input again.
  e->transcription.job.reset();
  click_text("Base (142 MB)");
  EXPECT_EQ(e->transcription.model, 0);
}

}  // namespace
}  // namespace cw::studio
