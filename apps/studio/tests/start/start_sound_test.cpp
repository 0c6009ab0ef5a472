// The start screen's microphone meter on the tests' sound server, whose
// default source is the pipe.
#include <gtest/gtest.h>

#include "cw/ui/harness.hpp"
#include "pipe_tone.hpp"
#include "start/start_screen.hpp"

namespace cw::studio {
namespace {

TEST(StartScreenSound, TheSystemDefaultOpensOneStreamAndNoMicrophoneClosesIt) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/test-services";
  ui::testing::Harness h({1200, 720});
  Prefs prefs;
  StartScreenState s;
  s.microphones = {{"default", "System default (Pipe-Input)"}, {"cw_pipe_source", "Pipe-Input"}};
  auto draw = [&](ui::Ui& ui) { (void)draw_start(ui, s, StartView{prefs, {}, false}); };
  for (int i = 0; i < 3; ++i) h.frame(draw);
  EXPECT_EQ(testing::source_outputs_on("cw_pipe_source"), 0);
  // The chooser's label shows where to click; its popup lists the rows.
  auto f = h.frame(draw);
  const ui::Shape* label = f.text("No microphone");
  ASSERT_NE(label, nullptr);
  h.click({label->points[0].x - 20, s.bar_rect.center().y}, draw);
  h.frame(draw);
  f = h.frame(draw);
  const ui::Shape* row = f.text("System default (Pipe-Input)");
  ASSERT_NE(row, nullptr);
  h.click(ui::Rect{row->points[0], row->points[1]}.center(), draw);
  EXPECT_EQ(s.microphone, "default");
  // The opener runs on its job: frames until the meter is in.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!s.mic_meter->meter() && std::chrono::steady_clock::now() < give_up) h.frame(draw);
  ASSERT_NE(s.mic_meter->meter(), nullptr);
  EXPECT_EQ(testing::source_outputs_on("cw_pipe_source"), 1);
  for (int i = 0; i < 5; ++i) h.frame(draw);  // kept, not reopened
  EXPECT_EQ(testing::source_outputs_on("cw_pipe_source"), 1);

  // The choice closed the menu: open it again from the chooser.
  f = h.frame(draw);
  EXPECT_EQ(f.text("Don't record microphone"), nullptr);
  label = nullptr;
  for (const auto* t : f.texts())
    if (t->text.starts_with("System default") && s.bar_rect.contains(t->points[0])) label = t;
  ASSERT_NE(label, nullptr);
  h.click({label->points[0].x - 20, s.bar_rect.center().y}, draw);
  h.frame(draw);
  f = h.frame(draw);
  row = f.text("Don't record microphone");
  ASSERT_NE(row, nullptr);
  h.click(ui::Rect{row->points[0], row->points[1]}.center(), draw);
  EXPECT_FALSE(s.microphone);
  h.frame(draw);  // the next frame's upkeep drops it
  EXPECT_EQ(testing::source_outputs_on("cw_pipe_source"), 0);
}

}  // namespace
}  // namespace cw::studio
