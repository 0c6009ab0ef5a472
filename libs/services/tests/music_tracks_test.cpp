// The music records' pure rules: which file a track names, a built-in
// track's record, the licence's label and the credit line.
#include "cw/services/music_tracks.hpp"

#include <gtest/gtest.h>

namespace cw::services {
namespace {

MusicTrack service_track(std::string id) {
  MusicTrack t;
  t.id = std::move(id);
  t.name = "Song";
  t.artist = "Ann";
  t.download = "https://prod-1.storage.jamendo.com/?trackid=" + t.id;
  t.license_url = "https://creativecommons.org/licenses/by/4.0/";
  return t;
}

TEST(MusicTracks, FilesLibraryTracksLicencesAndCredits) {
  MusicTrack t = service_track("12 ab/../");
  EXPECT_EQ(jamendo_file_name(t), "jamendo_12 ab.mp3");
  EXPECT_TRUE(matches_file(t, "sub/jamendo_12 ab.mp3"));
  EXPECT_TRUE(matches_file(from_library_asset("calm/Brook-9F3Ea1.mp3"), "calm/brook.mp3"));
  const MusicTrack lib = from_library_asset("calm/brook.mp3");
  EXPECT_EQ(lib.id, "library:brook");
  EXPECT_EQ(lib.artist, "Calm");
  EXPECT_EQ(from_library_asset("solo.mp3").artist, "Library");
  EXPECT_EQ(license_label("https://creativecommons.org/licenses/by-nc-sa/3.0/"), "CC BY-NC-SA 3.0");
  EXPECT_EQ(license_label("https://creativecommons.org/licenses/by"), "CC BY");
  EXPECT_FALSE(license_label("https://example.com/terms"));
  EXPECT_TRUE(is_noncommercial("https://creativecommons.org/licenses/by-nc/4.0/"));
  EXPECT_FALSE(is_noncommercial("https://creativecommons.org/licenses/by/4.0/"));
  EXPECT_EQ(credit_line(Credit{"Song", "https://j/1", "Ann", "https://creativecommons.org/licenses/by/4.0/"}),
            "Music: \"Song\" by Ann (https://j/1), licensed under CC BY 4.0");
}

}  // namespace
}  // namespace cw::services
