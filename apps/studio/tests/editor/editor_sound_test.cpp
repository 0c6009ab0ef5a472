// The editor's preview played for real into the tests' null sink: a click
// on the picture plays, the playhead follows the mixer, the monitor hears
// the recording's 440 Hz microphone.
#include <gtest/gtest.h>

#include "cw/testing/services.hpp"
#include "editor_fixture.hpp"
#include "preview_support.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using testing::EditorTest;
using testing::Monitor;

TEST_F(EditorTest, AClickPlaysThePreviewWithItsSound) {
  CW_REQUIRE_PULSEAUDIO();
  const fs::path folder = package("sound", session::testing::plain_full_frame);
  auto e = open_editor(folder, EditorOptions{});
  ASSERT_TRUE(e->preview_audio->wait_idle(std::chrono::seconds(60)));
  ASSERT_TRUE(e->preview_audio->has_output());
  Monitor monitor;
  ASSERT_TRUE(monitor.stream);

  auto f = frame_at(*e, 0);
  auto images = f.of_kind(ui::ShapeKind::Image);
  ASSERT_EQ(images.size(), 1u);
  const ui::Rect image{images[0]->points[0], images[0]->points[1]};
  const std::size_t started_at = monitor.heard();
  harness.click(image.center(), [&](ui::Ui& root) { e->update(root, window); });
  ASSERT_TRUE(e->playing);

  // A second of sound heard; the frame clock has hardly moved, so only the
  // mixer can have moved the playhead this far.
  ASSERT_TRUE(monitor.wait([&] { return monitor.samples.size() >= started_at + 48'000; }));
  harness.advance(0.01);
  frame(*e);
  EXPECT_GT(e->playhead_ms, 300);
  EXPECT_LE(e->playhead_ms, 2000);
  {
    std::lock_guard lock(e->preview_audio->shared().mutex);
    EXPECT_LE(e->playhead_ms, e->preview_audio->shared().position_ms);
  }

  EXPECT_GT(monitor.tone_power_after(started_at, 440), 0.0005);
}

}  // namespace
}  // namespace cw::studio
