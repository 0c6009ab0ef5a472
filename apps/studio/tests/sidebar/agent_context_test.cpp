#include "sidebar/agent_context.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace cw::studio {
namespace {

TEST(AgentContext, FormatsTheClock) {
  EXPECT_EQ(format_clock(0), "00:00.00");
  EXPECT_EQ(format_clock(75500), "01:15.50");
  EXPECT_EQ(format_clock(3725250), "62:05.25");
  EXPECT_EQ(format_clock(-20), "00:00.00");
}

TEST(AgentContext, NamesThePlayheadAndTheSelection) {
  std::vector<engine::ClipSegment> segments(3);
  segments[1].slice_index = 2;
  segments[1].timeline_start_ms = 5000;
  segments[1].timeline_end_ms = 10000;
  segments[2].slice_index = 3;
  segments[2].timeline_end_ms = 150000;
  EXPECT_EQ(editor_context_text(75500, segments, {}),
            "Playhead at 01:15.50 (75500 ms) of 02:30.00. Selected: nothing.");
  EXPECT_EQ(editor_context_text(1234.5, {}, {}),
            "Playhead at 00:01.23 (1235 ms) of 00:00.00. Selected: nothing.");

  Selection clip;
  clip.clip = 2;
  EXPECT_TRUE(
      editor_context_text(0, segments, clip).ends_with(" Selected: clip 2 (00:05.00 \u2013 00:10.00)."));
  Selection music;
  music.music_clip = "m1";
  EXPECT_TRUE(editor_context_text(0, segments, music).ends_with(" Selected: audio clip m1."));
  Selection overlay;
  overlay.layer_item = "o1";
  EXPECT_TRUE(editor_context_text(0, segments, overlay).ends_with(" Selected: nothing."));
  // A clip that is no longer on the timeline falls through to the next kind.
  Selection gone;
  gone.clip = 9;
  gone.zoom = "z1";
  EXPECT_TRUE(editor_context_text(0, segments, gone).ends_with(" Selected: zoom z1."));
}

}  // namespace
}  // namespace cw::studio
