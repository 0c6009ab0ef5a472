// The overlay media cache and the confinement of document paths.
#include "cw/session/media_cache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cw::session {
namespace {

project::Track track(project::TrackKind kind, std::optional<std::string> role,
                     std::vector<project::Clip> clips) {
  project::Track t;
  // Read before clips is moved from. Tracks with one clip each all get "t1", so the test tells
  // them apart by order and by clip.
  t.id = "t" + std::to_string(clips.size());
  t.kind = kind;
  t.role = std::move(role);
  t.clips = std::move(clips);
  return t;
}

// start is the stored output time; linked is a time in the recording that takes its place when it
// can be mapped to the output.
project::Clip clip(std::string id, std::optional<std::string> media, double start,
                   std::optional<double> linked = {}) {
  project::Clip c;
  c.id = std::move(id);
  c.media = std::move(media);
  c.output_start_ms = start;
  if (linked) c.link = project::Link{*linked};
  return c;
}

project::MediaItem item(std::string id, std::string path) {
  project::MediaItem m;
  m.id = std::move(id);
  m.path = std::move(path);
  return m;
}

TEST(MediaCache, KeepsOverlayTracksResolvesLinksAndDropsStaleEntries) {
  project::Project p;
  p.scenes.emplace_back();
  project::Scene& scene = p.scenes[0];
  using K = project::TrackKind;
  // The first two tracks are kept: text needs no role, while video needs exactly "overlay". The
  // other three fall out for a capital letter, a missing role and the audio kind.
  ASSERT_TRUE(scene.set_tracks({track(K::Text, std::nullopt, {clip("title", std::nullopt, 100, 1500)}),
                                track(K::Video, "overlay", {clip("v", "m1", 200, 4000)}),
                                track(K::Video, "Overlay", {clip("x1", "m2", 0)}),
                                track(K::Video, std::nullopt, {clip("x2", "m2", 0)}),
                                track(K::Audio, "overlay", {clip("x3", "m2", 0)})}));
  // The id m1 occurs twice on purpose; the later item wins.
  ASSERT_TRUE(scene.set_media({item("m1", "first.mp4"), item("m2", "b.mp4"), item("m1", "second.mp4")}));
  project::Slice a;
  a.source_start_ms = 1000;
  a.source_end_ms = 3000;
  project::Slice b;
  b.source_start_ms = 5000;
  b.source_end_ms = 6000;
  std::vector<project::Slice> slices{a, b};
  // The slices play 1000–3000 and then 5000–6000, so recording time 1500 becomes output 500, and
  // 4000 falls in the gap between them.
  auto segments = engine::build_timeline_segments(slices);

  MediaCache cache = new_media_cache(p, segments);
  ASSERT_EQ(cache.tracks.size(), 2u);
  EXPECT_EQ(cache.tracks[0].clips[0].output_start_ms, 500);  // 1500 in the recording
  EXPECT_EQ(cache.tracks[1].clips[0].output_start_ms, 200);  // cut away: stored start kept
  EXPECT_EQ(cache.media.at("m1").path, "second.mp4");

  // Decoders belong to clips: "v" is still shown, "x1" is on a track that is not drawn.
  cache.videos["v"] = VideoFrameSource{};
  cache.videos["x1"] = VideoFrameSource{};
  cache.titles["title"] = {"key", nullptr};
  cache.titles["old"] = {"key", nullptr};
  // Keyed by media id, not clip id. Just the dropped tracks use m2 and the entry holds no picture,
  // yet a refill must leave it.
  cache.images["m2"] = std::nullopt;
  fill_media_cache(cache, p, segments);
  EXPECT_TRUE(cache.videos.contains("v"));
  EXPECT_FALSE(cache.videos.contains("x1"));
  EXPECT_TRUE(cache.titles.contains("title"));
  EXPECT_FALSE(cache.titles.contains("old"));
  EXPECT_TRUE(cache.images.contains("m2"));  // images stay for the session

  // A track value of the wrong type reads as no tracks instead of failing. With no clips left, the
  // entries kept for clips go as well.
  scene.extras.insert("cwTracks", json::Value("not a list"));
  fill_media_cache(cache, p, segments);
  EXPECT_TRUE(cache.tracks.empty());
  EXPECT_TRUE(cache.videos.empty());
  EXPECT_TRUE(cache.titles.empty());
}

// The accepted paths are returned although the test creates no such files, so existence is not
// part of this check.
TEST(PackageMediaPath, OnlyPathsInsideThePackage) {
  const std::filesystem::path folder = "/p/Demo.clipwright";
  EXPECT_EQ(package_media_path(folder, "assets/a.png"), folder / "assets" / "a.png");
  EXPECT_EQ(package_media_path(folder, "media/clip.mp4"), folder / "media" / "clip.mp4");
  // Covers empty, absolute, climbing, doubled, dotted, trailing and backslash forms.
  // "assets/../../a.png" starts in an allowed folder and still leaves the package. The last entry
  // gives its length, since a view built from the bare literal would stop at the NUL and test just
  // "a".
  for (std::string_view bad :
       std::vector<std::string_view>{"", "/etc/passwd", "../a.png", "assets/../../a.png", "assets//a.png",
                                     "./a.png", "assets/", "a\\b.png", std::string_view("a\0b", 3)})
    EXPECT_FALSE(package_media_path(folder, bad)) << bad;
}

}  // namespace
}  // namespace cw::session
