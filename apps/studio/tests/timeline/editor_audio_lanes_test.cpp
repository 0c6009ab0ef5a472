// The recording's waveform in the real editor: built from the package's
// microphone file on the job thread, drawn in the clip lane in the first
// frame after the build, and kept in the package's cache.
#include <gtest/gtest.h>

#include "cw/ui/palette.hpp"
#include "editor_fixture.hpp"
#include "editor_screen/timeline_host.hpp"

namespace cw::studio {
namespace {

using testing::EditorTest;
namespace fs = std::filesystem;

TEST_F(EditorTest, TheClipLaneShowsTheWaveformInTheFirstFrameAfterTheBuild) {
  const fs::path folder = package("wave");
  auto e = open_editor(folder);
  e->recording_waveform.wait();
  const ui::testing::FrameRecord f = frame_at(*e, 0);
  ASSERT_TRUE(e->timeline);
  EXPECT_TRUE(e->timeline->clips.recording_peaks.ready);
  EXPECT_EQ(e->timeline->clips.recording_peaks.channel, 0);
  const ui::Color wave = scale_color(ui::active_palette()[ui::Role::clip], 0.7f);
  int lines = 0;
  for (const ui::Shape* s : f.of_kind(ui::ShapeKind::Line))
    if (s->color == wave && std::fabs(s->points[1].y - s->points[0].y) > 1) ++lines;
  EXPECT_GT(lines, 20);
  EXPECT_TRUE(fs::is_regular_file(folder / "cache" / "waveform-microphone.bin"));
}

}  // namespace
}  // namespace cw::studio
