// The keys and titles of asset names: hash suffixes, dashes, letter case.
#include "cw/project/asset_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cw::project {
namespace {

// The title keeps the letter case and the key is its lower-case form, for "Ä" too. Suffixes of 6
// and 7 characters are dropped, those of 5 and 13 stay, and so does the all-lower-case "abcdef".
TEST(AssetKey, KeysAndTitles) {
  struct Case {
    std::string name, key, title;
  };
  // The name with two dashes is split into several literals because "B" and "C" are hex digits and
  // would otherwise be read as part of the escape before them.
  std::vector<Case> cases{
      {"Neon/dracula.jpg", "dracula", "dracula"},
      {"Neon/Dracula.jpg", "dracula", "Dracula"},
      {"Calm/Lofi Beat-AbC123x.mp3", "lofi beat", "Lofi Beat"},
      {"Calm/Lofi-abcdef.mp3", "lofi-abcdef", "Lofi-abcdef"},
      {"Calm/Lofi-A1b2C.mp3", "lofi-a1b2c", "Lofi-A1b2C"},
      {"Calm/Lofi-A1b2C3d4E5f6G.mp3", "lofi-a1b2c3d4e5f6g", "Lofi-A1b2C3d4E5f6G"},  // 13 characters
      {"Calm/Lofi-ABC_12.mp3", "lofi", "Lofi"},
      {"Tips/Quick\xe2\x80\x93Start.m4a", "quick-start", "Quick-Start"},
      {"Tips/A\xe2\x80\x91"
       "B\xe2\x80\x90"
       "C.m4a",
       "a-b-c", "A-B-C"},
      {"C:\\music\\Song.mp3", "c:\\music\\song", "C:\\music\\Song"},
      {"/home/me/Track.Final.wav", "track.final", "Track.Final"},
      {"Plain", "plain", "Plain"},
      {".hidden", "", ""},
      {"\xc3\x84rger-XYZ123.mp3", "\xc3\xa4rger", "\xc3\x84rger"},
  };
  for (const auto& c : cases) {
    // The name is printed on failure, as the cases share these lines.
    EXPECT_EQ(asset_key(c.name), c.key) << c.name;
    EXPECT_EQ(asset_title(c.name), c.title) << c.name;
  }
}

}  // namespace
}  // namespace cw::project
