#include "cw/project/ids.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "cw/core/records.hpp"

namespace cw::project {
namespace {

TEST(NewId, TenCharactersOfTheAlphabetAllEquallyUsed) {
  std::array<int, 62> seen{};
  std::set<std::string> ids;
  for (int i = 0; i < 2000; ++i) {
    std::string id = new_id();
    ASSERT_EQ(id.size(), 10u);
    for (char c : id) {
      auto at = id_alphabet.find(c);
      ASSERT_NE(at, std::string_view::npos) << id;
      ++seen[at];
    }
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 2000u);
  // 20,000 characters: about 323 of each. A character that is never drawn,
  // or drawn twice as often (a biased mapping of 62 and 63), falls far outside.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GT(seen[i], 200) << id_alphabet[i];
    EXPECT_LT(seen[i], 460) << id_alphabet[i];
  }
}

TEST(NewItems, ClipLengths) {
  MediaItem video;
  video.id = "media-1";
  video.kind = MediaKind::Video;
  video.duration_ms = 1500;
  MediaItem short_video = video;
  short_video.duration_ms = 100;
  MediaItem unknown_video = video;
  unknown_video.duration_ms.reset();
  MediaItem nan_video = video;
  nan_video.duration_ms = std::numeric_limits<double>::quiet_NaN();
  MediaItem image = video;
  image.kind = MediaKind::Image;
  const double nan = std::numeric_limits<double>::quiet_NaN();

  struct Case {
    const char* what;
    Clip clip;
    double length;
  };
  const Case cases[] = {
      {"title of 50 ms", new_title_clip(0, 50, "Hi"), 200},
      {"title of 3000 ms", new_title_clip(0, 3000, "Hi"), 3000},
      {"title of NaN", new_title_clip(0, nan, "Hi"), 200},
      {"1500 ms video asked for 5000", new_overlay_clip(video, 0, 5000), 1500},
      {"1500 ms video asked for 800", new_overlay_clip(video, 0, 800), 800},
      {"image asked for 5000", new_overlay_clip(image, 0, 5000), 5000},
      {"100 ms video", new_overlay_clip(short_video, 0, 5000), 200},
      {"video of unknown length", new_overlay_clip(unknown_video, 0, 5000), 5000},
      {"video whose length is NaN", new_overlay_clip(nan_video, 0, 5000), 5000},
      {"overlay asked for NaN", new_overlay_clip(image, 0, nan), 200},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.clip.source_start_ms, 0) << c.what;
    EXPECT_EQ(c.clip.source_end_ms, c.length) << c.what;
  }
}

TEST(NewItems, ZoomsRoundDownOtherRangesKeepTheirTimes) {
  Zoom zoom = new_zoom(1234.9, 2000.2, 2);
  EXPECT_EQ(zoom.source_start_ms, 1234);
  EXPECT_EQ(zoom.source_end_ms, 2000);
  EXPECT_EQ(zoom.type, "follow-click-groups");
  EXPECT_FALSE(zoom.manual_target_point);
  EXPECT_EQ(new_zoom(-0.5, 10, 2).source_start_ms, -1);

  Zoom manual = new_manual_zoom(1234.9, 2000.2, 2, 0.25, 0.75);
  EXPECT_EQ(manual.type, "manual");
  EXPECT_EQ(manual.source_start_ms, 1234);
  ASSERT_TRUE(manual.manual_target_point);
  EXPECT_EQ(*manual.manual_target_point, (Point{0.25, 0.75}));

  Layout layout = new_layout(1234.9, 2000.2, "camera-overlay");
  EXPECT_EQ(layout.source_start_ms, 1234.9);
  EXPECT_EQ(layout.source_end_ms, 2000.2);
  Mask mask = new_mask(1234.9, 2000.2, "highlight", {Rect{0.1, 0.2, 0.3, 0.4}});
  EXPECT_EQ(mask.source_start_ms, 1234.9);
  EXPECT_EQ(mask.bounds.size(), 1u);
}

// The written forms of new items, key by key as a save writes them.
TEST(NewItems, WrittenForms) {
  Scene scene = new_recording_scene("Recording 1", 3);
  EXPECT_EQ(
      json::to_compact(json::Value(Scene::serialize(scene))),
      R"({"type":"recording","id":")" + scene.id +
          R"(","name":"Recording 1","index":3,"zooms":[],"slices":[],"layouts":[],"masks":[],"voiceOvers":[]})");

  Layout layout = new_layout(0, 1000, "split-screen");
  EXPECT_EQ(
      json::to_compact(json::serialize(layout)),
      R"({"id":")" + layout.id +
          R"(","sourceStartMs":0.0,"sourceEndMs":1000.0,"version":2,"type":"split-screen","isDisabled":false,)"
          R"("cameraOverlay":{"overlayCameraPosition01":{"x":1,"y":1}},"splitScreen":{},"fullscreenCamera":{},)"
          R"("screenOnly":{},"cutoutCamera":{"cutoutCameraPositionX01":1}})");

  Mask mask = new_mask(0, 1000, "sensitive-data", {});
  EXPECT_EQ(json::to_compact(json::serialize(mask)),
            R"({"id":")" + mask.id +
                R"(","sourceStartMs":0.0,"sourceEndMs":1000.0,"isDisabled":false,"type":"sensitive-data",)"
                R"("bounds":[],"blur":32.0,"highlightMaskOpacity":0.5})");

  EXPECT_EQ(
      json::to_compact(json::serialize(new_text_style("Hello"))),
      R"({"content":"Hello","font":"sans-serif","sizeRatio":0.06,"color":"#ffffff","accentColor":"#8ea2ff",)"
      R"("subtitleColor":"#a1a1aa","align":"left","position01":{"x":0.06,"y":0.8},"shadow":false})");

  Clip title = new_title_clip(500, 3000, "Hello");
  EXPECT_EQ(
      json::to_compact(json::Value(Clip::serialize(title))),
      R"({"id":")" + title.id +
          R"(","outputStartMs":500.0,"sourceStartMs":0.0,"sourceEndMs":3000.0,"speed":1.0,)"
          R"("text":{"content":"Hello","font":"sans-serif","sizeRatio":0.06,"color":"#ffffff",)"
          R"("accentColor":"#8ea2ff","subtitleColor":"#a1a1aa","align":"left","position01":{"x":0.06,"y":0.8},)"
          R"("shadow":false},"animIn":{"kind":"words","durationMs":450.0},"animOut":{"kind":"blur","durationMs":450.0}})");

  MediaItem image;
  image.id = "media-1";
  image.kind = MediaKind::Image;
  Clip overlay = new_overlay_clip(image, 500, 5000);
  EXPECT_EQ(
      json::to_compact(json::Value(Clip::serialize(overlay))),
      R"({"id":")" + overlay.id +
          R"(","media":"media-1","outputStartMs":500.0,"sourceStartMs":0.0,"sourceEndMs":5000.0,"speed":1.0,)"
          R"("volume":0.0,"placement":"center","animIn":{"kind":"fade","durationMs":450.0},)"
          R"("animOut":{"kind":"fade","durationMs":450.0},"cornerRatio":0.03,"shadow":0.5})");
}

}  // namespace
}  // namespace cw::project
