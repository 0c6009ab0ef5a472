// Editors over packages whose first scene holds overlay tracks: titles,
// pictures and videos built here, groups in their extras.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/engine/cards.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "editor_fixture.hpp"

namespace cw::studio::testing {

inline project::Clip title_clip(std::string id, double start_ms, double length_ms,
                                std::optional<std::string> group = {}) {
  project::Clip c;
  c.id = std::move(id);
  c.output_start_ms = start_ms;
  c.source_end_ms = length_ms;
  c.text = project::TextStyle{};
  c.text->content = c.id;
  if (group) c.extras.insert("cwGroup", json::Value(*group));
  return c;
}

inline project::Clip overlay_clip(std::string id, std::string media, double start_ms, double length_ms) {
  project::Clip c;
  c.id = std::move(id);
  c.media = std::move(media);
  c.output_start_ms = start_ms;
  c.source_end_ms = length_ms;
  return c;
}

inline project::Track text_track(std::string id, std::vector<project::Clip> clips) {
  project::Track t;
  t.id = std::move(id);
  t.kind = project::TrackKind::Text;
  t.clips = std::move(clips);
  return t;
}

inline project::Track video_track(std::string id, std::vector<project::Clip> clips, bool overlay = true) {
  project::Track t = overlay ? project::new_overlay_track() : project::Track{};
  t.id = std::move(id);
  t.clips = std::move(clips);
  return t;
}

inline project::MediaItem media_item(std::string id, project::MediaKind kind, std::string path,
                                     std::optional<double> duration_ms = {}) {
  project::MediaItem m;
  m.id = std::move(id);
  m.kind = kind;
  m.path = std::move(path);
  m.duration_ms = duration_ms;
  return m;
}

inline void set_tracks(project::Project& p, std::vector<project::Track> tracks) {
  ASSERT_TRUE(p.scenes.front().set_tracks(std::move(tracks)));
}

// A red picture at media/red.png of the package.
inline void write_red_png(const fs::path& folder) {
  fs::create_directories(folder / "media");
  const auto png = session::testing::png_bytes(64, 36, {255, 0, 0, 255});
  ASSERT_TRUE(write_file_atomic(folder / "media" / "red.png",
                                std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
}

inline std::vector<project::Track> tracks_of(const Editor& e) {
  return e.project().scenes.front().tracks();
}

// Editors over a package whose first scene has `slices` (title cards put
// before the slices of the given indexes first), `tracks` and `media`.
class LayerTest : public EditorTest {
 protected:
  std::unique_ptr<Editor> editor_with(std::vector<project::Track> tracks,
                                      std::vector<project::MediaItem> media = {},
                                      std::vector<project::Slice> slices = slices_of({{0, 2000}}),
                                      std::vector<std::pair<std::size_t, double>> cards = {}) {
    const fs::path folder = package("layers", [&](project::Project& p) {
      p.scenes.front().slices = slices;
      for (auto [at, ms] : cards) ASSERT_TRUE(engine::insert_card_slice(p.scenes.front(), at, ms));
      set_tracks(p, tracks);
      if (!media.empty()) {
        ASSERT_TRUE(p.scenes.front().set_media(media));
      }
    });
    auto e = open_editor(folder);
    EXPECT_TRUE(e);
    return e;
  }
};

}  // namespace cw::studio::testing
