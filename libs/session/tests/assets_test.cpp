/*
 * Tests how assets are found, listed and extracted, from loose folders and from a packed archive.
 * The fixture gives each test a temporary folder with paths for two roots and an archive of known
 * bytes, so that expected contents can be counted out by offset. The first tests cover the archive
 * alone, the next ones lookups and listings across roots and archive, then the reuse of listings,
 * and the last one the discovery of roots from environment variables. Variables that name the
 * user's folders are pointed into the temporary folder, so the real ones stay out of play.
 */
#include "cw/session/assets.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "archive_fixture.hpp"
#include "cw/session/asset_archive.hpp"
#include "recording_fixture.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;
using namespace cw::session::testing;
using Names = std::vector<std::string>;

// Data: "0123456789" then "abcdef".
constexpr std::string_view archive_header = R"({"files": {
  "assets": {"files": {
    "backgrounds": {"files": {
      "Neon": {"files": {
        "a.JPG": {"size": 2, "offset": "0"},
        "dracula.jpg": {"size": 4, "offset": "+2"}
      }},
      "deep": {"files": {"er": {"files": {"b.png": {"size": 3, "offset": "10"}}}}},
      "Gone": {"files": {"far.png": {"size": 3, "offset": "9999"}}},
      "Out": {"files": {"unpacked.png": {"size": 1, "offset": "0", "unpacked": true}}}
    }},
    "background-audio": {"files": {"Calm": {"files": {"Lofi Beat-Qq11rr.mp3": {"size": 5, "offset": 3}}}}},
    "empty.txt": {"size": 0, "offset": "4"},
    "..": {"files": {"escape.txt": {"size": 1, "offset": "0"}}}
  }},
  "bad-offset": {"size": 1, "offset": "-1"},
  "plain": 7
}})";
// Sixteen bytes: offset 2 with size 4 is "2345" and offset 10 with size 3 is "abc", while offset
// 9999 lies far past the end.
constexpr std::string_view archive_data = "0123456789abcdef";

// Neither root exists until a test writes into it, so a test decides which root holds what.
class Assets : public ::testing::Test {
 protected:
  // Must stay the first member, as the initializers of first and second use it.
  TempFolder temp;
  fs::path first = temp / "first";
  fs::path second = temp / "second";

  // Writes the archive anew and opens it with an extraction folder beside it. A failed open is
  // noted here but still returned as null, so a test that dereferences it asserts first.
  std::shared_ptr<PackedAssetArchive> archive() {
    write_archive(temp / "app.asar", archive_header, archive_data);
    auto opened = PackedAssetArchive::open(temp / "app.asar", temp / "cache");
    EXPECT_TRUE(opened);
    return opened;
  }
};

TEST_F(Assets, ArchiveMembersAreReadCheckedAndExtractedOnce) {
  auto a = archive();
  ASSERT_TRUE(a);
  // Offsets in the header count from the first data byte, which follows the 16-byte prefix and the
  // JSON.
  const std::uint64_t base = 16 + archive_header.size();
  EXPECT_EQ(a->members().at("assets/backgrounds/Neon/dracula.jpg"), (ArchiveMember{base + 2, 4}));
  // A numeric offset, a sign, a non-object entry: all from the start of the data.
  EXPECT_EQ(a->members().at("assets/background-audio/Calm/Lofi Beat-Qq11rr.mp3"), (ArchiveMember{base, 5}));
  // The offset "-1" is read as 0 and does not reach back into the header.
  EXPECT_EQ(a->members().at("bad-offset"), (ArchiveMember{base, 1}));
  EXPECT_EQ(a->members().at("plain"), (ArchiveMember{base, 0}));
  // Unpacked members and members beyond the end of the file are not there.
  EXPECT_FALSE(a->members().contains("assets/backgrounds/Out/unpacked.png"));
  EXPECT_FALSE(a->members().contains("assets/backgrounds/Gone/far.png"));
  // The prefix is cut off and the order is by bytes, so the capital N comes before the small d.
  EXPECT_EQ(a->list_under("assets/backgrounds/"), (Names{"Neon/a.JPG", "Neon/dracula.jpg", "deep/er/b.png"}));

  auto dracula = a->extract("assets/backgrounds/Neon/dracula.jpg");
  ASSERT_TRUE(dracula);
  EXPECT_EQ(*dracula, temp / "cache" / "assets/backgrounds/Neon/dracula.jpg");
  EXPECT_EQ(read_text(*dracula), "2345");
  auto empty = a->extract("assets/empty.txt");
  ASSERT_TRUE(empty);
  EXPECT_EQ(read_text(*empty), "");
  // The header does hold a ".." folder with this file. Joined to the extraction folder, the name
  // would land at cache/escape.txt, which the next line checks.
  EXPECT_FALSE(a->extract("assets/../escape.txt"));
  EXPECT_FALSE(fs::exists(temp / "cache" / "escape.txt"));
  EXPECT_FALSE(a->extract("assets/backgrounds/Out/unpacked.png"));
  EXPECT_FALSE(a->extract("assets/none.jpg"));
  // No temporary file is left beside an extracted one.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(temp / "cache" / "assets/backgrounds/Neon")) {
    (void)entry;
    ++files;
  }
  // a.JPG belongs to the same folder but was never asked for, so a second entry could only be a
  // leftover.
  EXPECT_EQ(files, 1u);

  // The second request gives the recorded path without reading the archive.
  fs::remove(temp / "app.asar");
  // With the archive and the extracted file both gone, only a remembered path can still answer.
  fs::remove(*dracula);
  EXPECT_EQ(a->extract("assets/backgrounds/Neon/dracula.jpg"), dracula);
}

// The length is the sole test of a file already there: "WXYZ" has the member's 4 bytes and stays
// despite other contents, while "too long" has 8 instead of 3 and is replaced.
TEST_F(Assets, CachedFilesAreReusedOnlyAtTheMembersLength) {
  write_text(temp / "cache" / "assets/backgrounds/Neon/dracula.jpg", "WXYZ");
  write_text(temp / "cache" / "assets/backgrounds/deep/er/b.png", "too long");
  auto a = archive();
  EXPECT_EQ(read_text(*a->extract("assets/backgrounds/Neon/dracula.jpg")), "WXYZ");
  EXPECT_EQ(read_text(*a->extract("assets/backgrounds/deep/er/b.png")), "abc");
}

// Damage to the frame or the JSON gives no archive at all, whereas sound JSON without a "files"
// entry gives one without members.
TEST_F(Assets, BrokenArchivesOpenAsNoneOrEmpty) {
  struct Case {
    const char* label;
    std::string bytes;
    bool opens;
  };
  std::string long_length = archive_bytes("{}", "");
  // Bytes 12 to 15 hold the JSON length, lowest byte first. The 2 becomes 127 in a file of 18
  // bytes.
  long_length[12] = '\x7f';  // a JSON length far beyond the file
  std::vector<Case> cases{
      {"too short", "0123456789", false},
      {"length beyond the file", long_length, false},
      {"not JSON", archive_bytes("{\"files\": ", ""), false},
      {"trailing text", archive_bytes("{} x", ""), false},
      {"no files", archive_bytes("{\"other\": 1} \n", ""), true},
  };
  for (const auto& c : cases) {
    write_text(temp / "case.asar", c.bytes);
    auto a = PackedAssetArchive::open(temp / "case.asar", temp / "cache");
    EXPECT_EQ(a != nullptr, c.opens) << c.label;
    if (a) {
      EXPECT_TRUE(a->members().empty()) << c.label;
    }
  }
  EXPECT_FALSE(PackedAssetArchive::open(temp / "missing.asar", temp / "cache"));
  // A folder in place of the file is refused as well.
  EXPECT_FALSE(PackedAssetArchive::open(temp.path(), temp / "cache"));
}

TEST_F(Assets, InstalledArchiveLiesInTheHomeFolderAndCachesPerUser) {
  ScopedEnv home("HOME", temp.path().string());
  ScopedEnv cache("XDG_CACHE_HOME", (temp / "xdg-cache").string());
  // Nothing is installed in the temporary home yet; this shows that the later success comes from
  // the file written below.
  EXPECT_FALSE(PackedAssetArchive::open_installed());
  fs::path bundle = temp / "Applications/Screen Studio.app/Contents/Resources/app.asar";
  write_archive(bundle, archive_header, archive_data);
  auto a = PackedAssetArchive::open_installed();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->archive_path(), bundle);
  EXPECT_EQ(a->cache_dir(), temp / "xdg-cache" / "Clipwright" / "assets");

  // The variable counts by being set, even to nothing: the archive that open_installed found above
  // is absent from the discovered roots.
  ScopedEnv no_studio("CW_NO_SCREEN_STUDIO", "");
  // discover also brings in the wallpaper folder under the data home, so that has to be a
  // temporary one too.
  ScopedEnv data("XDG_DATA_HOME", (temp / "data").string());
  ScopedEnv shared("XDG_DATA_DIRS", (temp / "shared").string());
  ScopedEnv no_assets("CW_ASSETS", std::nullopt);
  EXPECT_FALSE(AssetRoots::discover().archive);
}

// Covers the order of search, first root, second root, archive, and then names that must find
// nothing.
TEST_F(Assets, LookupsPreferEarlierRootsAndNeverLeaveThem) {
  write_text(first / "backgrounds/Neon/dracula.jpg", "first");
  write_text(second / "backgrounds/Neon/dracula.jpg", "second");
  write_text(second / "backgrounds/x.jpg", "loose");
  write_text(second / "luts/Film.cube", "lut");
  write_text(temp / "secret.jpg", "secret");
  // A folder with an image's name, to show that only files are found.
  fs::create_directories(first / "backgrounds/Neon/folder.jpg");
  AssetRoots roots{{first, second}, archive()};

  EXPECT_EQ(background_image_path(roots, "Neon/dracula.jpg"), first / "backgrounds/Neon/dracula.jpg");
  EXPECT_EQ(background_image_path(roots, "x.jpg"), second / "backgrounds/x.jpg");
  // The extension may be left out: "Film" and "Film.cube" lead to the same file.
  EXPECT_EQ(lut_path(roots, "Film"), second / "luts/Film.cube");
  EXPECT_EQ(lut_path(roots, "Film.cube"), second / "luts/Film.cube");
  // Found in no root: the archive's member.
  auto from_archive = background_image_path(roots, "deep/er/b.png");
  ASSERT_TRUE(from_archive);
  EXPECT_EQ(read_text(*from_archive), "abc");

  // The two climbing names would reach the existing secret.jpg from the first root, and the
  // doubled slash and "./" forms would reach dracula.jpg. They are refused for their form, not for
  // want of a file.
  for (std::string_view name : {"../../secret.jpg", "Neon/../../../secret.jpg", "/etc/passwd", "",
                                "Neon//dracula.jpg", "./Neon/dracula.jpg", "Neon/folder.jpg", "Neon"})
    EXPECT_FALSE(background_image_path(roots, name)) << name;
  // The explicit length keeps the zero byte after the 28 characters of the path. Cut at that byte,
  // as a C string would be, the name would match an existing file.
  EXPECT_FALSE(find_asset(roots, std::string("backgrounds/Neon/dracula.jpg\0x", 30)));
}

// The same name in both roots must appear once, and the archive's members are sorted in among the
// loose files.
TEST_F(Assets, ListingsJoinRootsAndArchiveSortedOnce) {
  write_text(first / "backgrounds/Neon/dracula.jpg", "1");
  write_text(second / "backgrounds/Neon/dracula.jpg", "2");
  write_text(second / "backgrounds/x.jpg", "loose");
  write_text(second / "backgrounds/Collection/notes.txt", "n");
  fs::create_directories(second / "backgrounds/Collection/old");
  write_text(first / "luts/Film.CUBE", "l");
  write_text(second / "luts/Film.CUBE", "l");
  write_text(second / "luts/Warm.cube", "l");
  write_text(second / "luts/readme.txt", "t");
  fs::create_directories(second / "luts/sub.cube.d");
  write_text(first / "background-audio/Calm/Quick\xe2\x80\x93Start.m4a", "a");
  AssetRoots roots{{first, second}, archive()};

  // Loose x.jpg lies in no category and is left out, while a text file and even a folder inside a
  // category are listed. The archive's Neon/a.JPG is not in the result either.
  EXPECT_EQ(list_backgrounds(roots),
            (Names{"Collection/notes.txt", "Collection/old", "Neon/dracula.jpg", "deep/er/b.png"}));
  // The extension matches in either case; the text file and the folder sub.cube.d stay out.
  EXPECT_EQ(list_luts(roots), (Names{"Film.CUBE", "Warm.cube"}));
  EXPECT_EQ(list_background_audio(roots),
            (Names{"Calm/Lofi Beat-Qq11rr.mp3", "Calm/Quick\xe2\x80\x93Start.m4a"}));

  // A stored name whose file is gone is matched by its key.
  auto audio = find_background_audio(roots, "Calm/Lofi Beat-Zz99yy.mp3");
  ASSERT_TRUE(audio);
  EXPECT_EQ(read_text(*audio), "01234");  // a numeric offset reads from the start
  // The key also passes over letter case, the extension and the kind of dash: the stored name has
  // an en dash, the one asked for a hyphen.
  EXPECT_EQ(find_background_audio(roots, "Calm/quick-start.wav"),
            first / "background-audio/Calm/Quick\xe2\x80\x93Start.m4a");
  EXPECT_FALSE(find_background_audio(roots, "Calm/Other.mp3"));

  // A root that does not exist, with no archive beside it, gives empty lists and no failure.
  AssetRoots none{{temp / "missing"}, nullptr};
  EXPECT_TRUE(list_backgrounds(none).empty());
  EXPECT_TRUE(list_luts(none).empty());
}

// Every folder from `root` down an hour back, as folders look that have not
// changed for a while.
void settle(const fs::path& root) {
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(root, past);
  // Setting a folder's time does not touch its parent's, so the order of the walk does not matter.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_directory()) fs::last_write_time(entry.path(), past);
}

// Counts the reads of the disk: a listing may be reused while its folders are unchanged, but every
// kind of change must show in the very next call.
TEST_F(Assets, ListingsAreKeptUntilTheirFoldersChange) {
  write_text(first / "backgrounds/Neon/a.jpg", "a");
  write_text(first / "backgrounds/Neon/b.jpg", "b");
  write_text(first / "luts/Film.cube", "l");
  fs::create_directories(second);
  AssetRoots roots{{first, second}, nullptr};
  const AssetListings& kept = *roots.listings;

  // Folders changed a moment ago may change again within the clock's tick
  // without a new time: read again at every call.
  EXPECT_EQ(list_backgrounds(roots), (Names{"Neon/a.jpg", "Neon/b.jpg"}));
  EXPECT_EQ(list_backgrounds(roots), (Names{"Neon/a.jpg", "Neon/b.jpg"}));
  EXPECT_EQ(kept.reads(), 2u);

  using List = std::vector<std::string> (*)(const AssetRoots&);
  // One change to the tree, the listing it affects and the names expected right after it.
  struct Step {
    std::string what;
    List list;
    std::function<void()> change;
    Names want;
  };
  const fs::path bg = first / "backgrounds";
  // The steps build on each other and cannot be reordered: Neon starts with a and b, gains c,
  // loses a, has b renamed to d, becomes Glow and is then removed.
  const std::vector<Step> steps{
      {"a file added inside a category",
       list_backgrounds,
       [&] { write_text(bg / "Neon/c.jpg", "c"); },
       {"Neon/a.jpg", "Neon/b.jpg", "Neon/c.jpg"}},
      {"a file removed",
       list_backgrounds,
       [&] { fs::remove(bg / "Neon/a.jpg"); },
       {"Neon/b.jpg", "Neon/c.jpg"}},
      {"a file renamed",
       list_backgrounds,
       [&] { fs::rename(bg / "Neon/b.jpg", bg / "Neon/d.jpg"); },
       {"Neon/c.jpg", "Neon/d.jpg"}},
      {"a category added",
       list_backgrounds,
       [&] { write_text(bg / "Space/e.png", "e"); },
       {"Neon/c.jpg", "Neon/d.jpg", "Space/e.png"}},
      {"a category renamed",
       list_backgrounds,
       [&] { fs::rename(bg / "Neon", bg / "Glow"); },
       {"Glow/c.jpg", "Glow/d.jpg", "Space/e.png"}},
      {"a category removed", list_backgrounds, [&] { fs::remove_all(bg / "Glow"); }, {"Space/e.png"}},
      {"the kind folder made in a root without it",
       list_backgrounds,
       [&] { write_text(second / "backgrounds/Aqua/f.jpg", "f"); },
       {"Aqua/f.jpg", "Space/e.png"}},
      {"a look added",
       list_luts,
       [&] { write_text(first / "luts/Warm.cube", "w"); },
       {"Film.cube", "Warm.cube"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Needed in every round, since the step before has just changed folders and fresh times would
    // force a read at each call.
    settle(temp.path());
    const Names before = step.list(roots);  // the times set back are a change: read once
    const std::uint64_t reads = kept.reads();
    EXPECT_EQ(step.list(roots), before);
    EXPECT_EQ(kept.reads(), reads) << "an unchanged listing is not read again";
    step.change();
    EXPECT_EQ(step.list(roots), step.want);
    // Exactly one more read: the change gave a folder the present time in place of the one an hour
    // back.
    EXPECT_EQ(kept.reads(), reads + 1);
  }

  // A copy shares the listings, and answers for its own roots.
  settle(temp.path());
  // Copying the struct copies the pointer to the listings, so both objects use one store. What is
  // kept for one set of roots must not answer for the other.
  AssetRoots copy = roots;
  copy.roots = {second};
  EXPECT_EQ(list_backgrounds(copy), (Names{"Aqua/f.jpg"}));
  EXPECT_EQ(list_backgrounds(roots), (Names{"Aqua/f.jpg", "Space/e.png"}));
  // Without a store for listings the folders are still read and the answer is the same.
  AssetRoots unkept{{first}, nullptr, nullptr};
  EXPECT_EQ(list_backgrounds(unkept), (Names{"Space/e.png"}));
}

// Whatever CW_ASSETS holds, the wallpaper folder must remain the last root.
TEST(AssetRootsDiscover, AssetsVariableIsTheFirstRootWhenItIsAFolder) {
  TempFolder temp;
  write_text(temp / "file", "x");
  fs::create_directories(temp / "assets");
  ScopedEnv data("XDG_DATA_HOME", (temp / "data").string());
  ScopedEnv shared("XDG_DATA_DIRS", (temp / "shared").string());
  // Keeps an archive installed on the machine out of the result.
  ScopedEnv no_studio("CW_NO_SCREEN_STUDIO", "1");
  fs::path wallpapers = temp / "data" / "Clipwright" / "system-wallpapers";
  struct Case {
    std::string value;
    bool root;
  };
  std::vector<Case> cases{
      {(temp / "assets").string(), true},           {(temp / "file").string(), false},
      {(temp / "missing").string(), false},         {"", false},
      {(temp / "assets").string() + "\xff", false},
  };
  // This folder really exists, so the value ending in the byte ff is refused for not being valid
  // UTF-8, not for being missing.
  fs::create_directories(temp / ((temp / "assets").filename().string() + "\xff"));
  for (const auto& c : cases) {
    ScopedEnv assets("CW_ASSETS", c.value);
    AssetRoots roots = AssetRoots::discover();
    // An assertion, because front and back on an empty vector would be undefined.
    ASSERT_FALSE(roots.roots.empty());
    EXPECT_EQ(roots.roots.front() == fs::path(c.value), c.root) << c.value;
    EXPECT_EQ(roots.roots.back(), wallpapers);
    EXPECT_FALSE(roots.archive);
  }
}

}  // namespace
}  // namespace cw::session
