// Editors over packages whose first scene holds overlay tracks: titles,
// pictures and videos (built by cw/testing/records.hpp), groups in their
// extras.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/engine/cards.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/testing/records.hpp"
#include "editor_fixture.hpp"

namespace cw::studio::testing {

using cw::testing::media_item;
using cw::testing::overlay_clip;
using cw::testing::text_track;
using cw::testing::title_clip;
using cw::testing::video_track;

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
