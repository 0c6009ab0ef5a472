// The music library file, the favourites' copies and credit files, and a
// favourite brought into a project, on real files in temporary folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "cw/core/files.hpp"
#include "cw/services/jamendo.hpp"
#include "cw/services/music_tracks.hpp"
#include "cw/testing/files.hpp"

namespace cw::services {
namespace {

namespace fs = std::filesystem;

// Binary mode puts the bytes on disk as given, and an existing file is emptied and rewritten in
// place, so it keeps its inode. The parent folder must exist already, because a stream creates
// files but not folders.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be read gives "<missing>" instead of an empty optional, so a comparison
// against it fails with readable text and nothing is dereferenced.
std::string read_text(const fs::path& path) {
  auto text = read_file(path);
  return text ? *text : std::string("<missing>");
}

// The id is worked into the name and the download link, so tracks with different ids also differ
// in those fields: "9" gives "Song 9" and a link ending in "trackid=9". Duration, image, share
// link and kind keep their defaults.
MusicTrack service_track(std::string id) {
  MusicTrack t;
  t.id = std::move(id);
  t.name = "Song " + t.id;
  t.artist = "Ann";
  t.download = "https://prod-1.storage.jamendo.com/?trackid=" + t.id;
  t.license_url = "https://creativecommons.org/licenses/by/4.0/";
  return t;
}

// A data folder and a project's assets folder, and the program's source over them.
class MusicLibrary : public ::testing::Test {
 protected:
  // The members below are initialised before this body runs, so the paths are ready here. The
  // assets folder is made on disk, while the data folder is just a path: the first save has to
  // create it, and tests that put files there themselves make it first.
  MusicLibrary() {
    fs::create_directories(assets);
    source = jamendo_music_source(ServiceSettings{}, data);
  }
  fs::path favorites() const { return data / "music-favorites"; }
  // Members are initialised in the order they are declared, so this must stand before the two
  // paths built from it. Destruction runs the other way, so the source is let go before the
  // temporary folder.
  testing::TempFolder temp;
  fs::path data = temp / "data" / "Clipwright";
  fs::path assets = temp / "project.clipwright" / "assets";
  std::shared_ptr<MusicSource> source;
};

// The reader takes a credit whole or not at all. Extra keys are passed over, but a missing artist,
// a repeated key, a wrong type or a second object after the first gives no credit.
TEST(MusicCredits, SidecarsReadStrictlyAndAreWrittenAsTheGolden) {
  testing::TempFolder folder;
  struct Case {
    std::string text;
    std::optional<Credit> credit;
  };
  // The first row is the one that reads. Its null url comes back as an absent value, the same as a
  // missing one would, and its "album" key is ignored.
  const std::vector<Case> cases = {
      {R"({"title":"T","artist":"A","url":null,"licenseUrl":"L","album":"x"})",
       Credit{"T", std::nullopt, "A", "L"}},
      {R"({"title":"T","url":"U"})", std::nullopt},
      {R"({"title":"T","artist":"A"} {"title":"T","artist":"A"})", std::nullopt},
      {R"({"title":"T","artist":"A","artist":"B"})", std::nullopt},
      {R"({"title":"T","artist":3})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every row overwrites the same credit file, so a row can't pass on what an earlier one left.
    // The name asked for ends in ".mp3" and the file in ".credit.json": the extension is replaced,
    // not added to.
    write_text(folder / "jamendo_1.credit.json", c.text);
    EXPECT_EQ(read_track_credit(folder.path(), "jamendo_1.mp3"), c.credit) << c.text;
  }
  // A name without an extension is its own stem, so "song" leads to "song.credit.json".
  write_text(folder / "song.credit.json", R"({"title":"S","artist":"A"})");
  EXPECT_EQ(read_track_credit(folder.path(), "song")->title, "S");
  // With ".x" everything from the dot on counts as the extension. The stem is empty and the credit
  // file is plain ".credit.json".
  write_text(folder / ".credit.json", R"({"title":"D","artist":"A"})");
  EXPECT_EQ(read_track_credit(folder.path(), ".x")->title, "D");
  EXPECT_EQ(read_track_credit(folder.path(), "sub/My Song.final.wav"), std::nullopt);
  // Just the last extension is dropped, so "My Song.final.wav" keeps ".final". The backslash ends
  // a folder part here too, although this system's own paths don't treat it as a separator.
  EXPECT_EQ(credit_file_name("a\\My Song.final.wav"), "My Song.final.credit.json");

  ASSERT_TRUE(
      write_track_credit(folder.path(), "jamendo_1.mp3", Credit{"T", std::nullopt, "A", "https://l"}));
  // The layout is fixed byte for byte: two spaces of indent, this key order, absent values written
  // as null and no newline at the end.
  EXPECT_EQ(
      read_text(folder / "jamendo_1.credit.json"),
      "{\n  \"title\": \"T\",\n  \"artist\": \"A\",\n  \"url\": null,\n  \"licenseUrl\": \"https://l\"\n}");
  // Replaced through a new file, never rewritten in place.
  struct stat before {};
  ::stat((folder / "jamendo_1.credit.json").c_str(), &before);
  ASSERT_TRUE(
      write_track_credit(folder.path(), "jamendo_1.mp3", Credit{"U", "https://u", "B", std::nullopt}));
  struct stat after {};
  ::stat((folder / "jamendo_1.credit.json").c_str(), &after);
  // Writing in place would keep the inode number. A new file that is complete before it takes the
  // old one's name exists beside it for a moment, so the two numbers must differ.
  EXPECT_NE(before.st_ino, after.st_ino);
}

// Pins the stored text exactly and then reads it back, so a change of key order, indent or default
// shows up here before it reaches files that users already have.
TEST_F(MusicLibrary, TheFileIsTheGoldenAndReadsBack) {
  Library library;
  MusicTrack fav = service_track("1234567");
  fav.duration = 185;
  fav.image = "https://usercontent.jamendo.com/?id=1";
  library.favorites.push_back(fav);
  MusicTrack own;
  own.id = "file:beat.wav";
  own.name = "beat";
  own.artist = "Your track";
  own.download = "beat 2.wav";
  // The kind is what makes the record below end in "kind": "own". The service track above has the
  // default kind, and its record leaves the key out.
  own.kind = TrackKind::own;
  library.recent.push_back(own);
  ASSERT_TRUE(source->save_library(library));
  // Absent links are written as null and an unset duration as 0, so each record has the same keys
  // apart from "kind".
  const std::string golden = R"({
  "favorites": [
    {
      "id": "1234567",
      "name": "Song 1234567",
      "artist": "Ann",
      "duration": 185,
      "download": "https://prod-1.storage.jamendo.com/?trackid=1234567",
      "image": "https://usercontent.jamendo.com/?id=1",
      "licenseUrl": "https://creativecommons.org/licenses/by/4.0/",
      "shareUrl": null
    }
  ],
  "recent": [
    {
      "id": "file:beat.wav",
      "name": "beat",
      "artist": "Your track",
      "duration": 0,
      "download": "beat 2.wav",
      "image": null,
      "licenseUrl": null,
      "shareUrl": null,
      "kind": "own"
    }
  ]
})";
  EXPECT_EQ(read_text(data / "music-library.json"), golden);
  EXPECT_EQ(source->load_library(), library);
  // The fixture didn't make the data folder, so these permissions come from the save: full access
  // for the owner and none for group or others.
  EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);

  // Only "favorites", extra keys: read; the next save writes both lists.
  write_text(data / "music-library.json", R"({"favorites":[],"other":1})");
  // A missing "recent" list reads as empty and the unknown key is ignored, so this file counts as
  // well formed and equals a new library.
  EXPECT_EQ(source->load_library(), Library{});
  ASSERT_TRUE(source->save_library(source->load_library()));
  // The extra key is gone after a load and save, because the library holds just the two lists.
  // Empty lists are written as [] on one line.
  EXPECT_EQ(read_text(data / "music-library.json"), "{\n  \"favorites\": [],\n  \"recent\": []\n}");
}

// Each text breaks one rule: an unknown kind, a fractional duration, a missing name, and null
// where a list belongs. One bad record spoils the whole file, and the user's text must survive the
// save that replaces it.
TEST_F(MusicLibrary, AMalformedFileIsKeptAsideBeforeTheNextSave) {
  for (std::string_view bad :
       {R"({"favorites":[{"id":"1","name":"n","artist":"a","download":"d","kind":"x"}]})",
        R"({"favorites":[{"id":"1","name":"n","artist":"a","download":"d","duration":12.5}]})",
        R"({"favorites":[{"id":"1","artist":"a","download":"d"}]})", R"({"recent":null})"}) {
    SCOPED_TRACE(bad);
    // Needed in the first round, when nothing has been saved yet. In later rounds the folder
    // exists and the call does nothing.
    fs::create_directories(data);
    write_text(data / "music-library.json", bad);
    // Loading a malformed file gives an empty library and no error, so saving that result would
    // wipe the user's lists if the old file weren't set aside.
    Library library = source->load_library();
    EXPECT_EQ(library, Library{});
    ASSERT_TRUE(source->save_library(library));
    // From the second round on a ".bad" file is already there. It must then hold the newest bad
    // text, so the later one replaces the earlier.
    EXPECT_EQ(read_text(data / "music-library.json.bad"), bad);
  }
  // Without a data folder there is no file to look for: the library is empty and has no
  // modification time.
  EXPECT_EQ(load_music_library(std::nullopt), Library{});
  EXPECT_EQ(music_library_modified(std::nullopt), std::nullopt);
}

TEST_F(MusicLibrary, ListsChangeAndSave) {
  Library library;
  // These list helpers return a value that tests false when all went well, so ASSERT_FALSE is the
  // check for success.
  for (const char* id : {"a", "b", "c"}) ASSERT_FALSE(add_recent(*source, library, service_track(id)));
  // The list runs newest first, so it was c, b, a. Adding "a" again moves it to the front and
  // gives a, c, b with no second entry.
  ASSERT_FALSE(add_recent(*source, library, service_track("a")));  // third: to the front, once
  ASSERT_EQ(library.recent.size(), 3u);
  EXPECT_EQ(library.recent[0].id, "a");
  EXPECT_EQ(library.recent[1].id, "c");
  // Ids 0 to 30 come on top of the three already there, 34 in all. The list is cut to 30 from its
  // old end, which leaves "30" down to "1".
  for (int i = 0; i < 31; ++i) ASSERT_FALSE(add_recent(*source, library, service_track(std::to_string(i))));
  EXPECT_EQ(library.recent.size(), 30u);
  EXPECT_EQ(library.recent.front().id, "30");
  // No save is called in this test, so the match shows that the helper saved the list as it
  // changed it.
  EXPECT_EQ(source->load_library(), library);

  // Kept to show that switching a favourite on and off again leaves both lists as they were, in
  // memory and on disk.
  const Library before = library;
  ASSERT_FALSE(toggle_favorite(*source, library, service_track("9")));
  EXPECT_EQ(library.favorites.size(), 1u);
  // Setting states the wanted result, so asking twice changes nothing. Toggling flips whatever is
  // there, which is why the call below removes the entry.
  ASSERT_FALSE(set_favorite(*source, library, service_track("9"), true));  // twice on: one entry
  EXPECT_EQ(library.favorites.size(), 1u);
  ASSERT_FALSE(toggle_favorite(*source, library, service_track("9")));
  EXPECT_EQ(library, before);
  EXPECT_EQ(source->load_library(), before);
}

TEST_F(MusicLibrary, TheStampChangesWithEverySave) {
  // Nothing has been saved yet, so there is no file and no stamp.
  EXPECT_EQ(source->library_stamp(), std::nullopt);
  ASSERT_TRUE(source->save_library({}));
  const auto first = source->library_stamp();
  ASSERT_TRUE(first);
  EXPECT_EQ(source->library_stamp(), first) << "an unchanged file";
  // The same empty library gives the same bytes, so the size can't tell this save from the first.
  ASSERT_TRUE(source->save_library({}));
  // Within one tick of the file system's clock: the same time.
  fs::last_write_time(data / "music-library.json", first->modified);
  const auto second = source->library_stamp();
  ASSERT_TRUE(second);
  // With the time set back and the size equal, the stamp has to hold something more than those
  // two. Otherwise a second save within one clock tick would go unnoticed.
  EXPECT_NE(*first, *second);
  fs::remove(data / "music-library.json");
  EXPECT_EQ(source->library_stamp(), std::nullopt);
}

TEST_F(MusicLibrary, FavouritesOfProjectFilesKeepCopiesWithTheirCredits) {
  Library library;
  write_text(assets / "beat.wav", "RIFF-beat");
  write_text(assets / "beat.credit.json",
             R"({"title":"Beat","artist":"Bo","url":"https://t","licenseUrl":null})");
  fs::create_directories(favorites());
  // Another file already has the name in the favourites folder, so the new copy must step aside to
  // "beat 2.wav" and leave "older" as it is.
  write_text(favorites() / "beat.wav", "older");
  // The folder part of the path is dropped, backslash included, and "beat.wav" is looked up in the
  // assets folder. The last argument asks for the favourite to be on, and the result is its title,
  // here taken from the credit file.
  auto done = source->add_favorite_track(library, assets, "assets\\beat.wav", {}, true);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, "Beat");
  ASSERT_EQ(library.favorites.size(), 1u);
  const MusicTrack beat = library.favorites[0];
  // The id keeps the name the file has in the project, while the download holds the name of the
  // copy. They differ as soon as a number had to be added, so neither can stand in for the other.
  EXPECT_EQ(beat.id, "file:beat.wav");
  EXPECT_EQ(beat.download, "beat 2.wav");
  EXPECT_EQ(beat.artist, "Bo");
  EXPECT_EQ(beat.share_url, "https://t");
  EXPECT_EQ(beat.kind, TrackKind::own);
  EXPECT_EQ(read_text(favorites() / "beat.wav"), "older");
  EXPECT_EQ(read_text(favorites() / "beat 2.wav"), "RIFF-beat");
  // The credit is stored under the copy's name, not the project file's, so that a lookup by the
  // download finds it.
  EXPECT_EQ(read_track_credit(favorites(), "beat 2.wav")->title, "Beat");
  EXPECT_EQ(source->load_library(), library);
  // The result points into the list itself, so it must not be used after favourites have been
  // added or removed. The lookup goes by the last part of the path.
  EXPECT_EQ(find_favorite(library, "elsewhere/beat.wav"), &library.favorites[0]);

  // No extension, no credit: "loop.mp3", "Your track".
  write_text(assets / "loop", "loop");
  ASSERT_TRUE(source->add_favorite_track(library, assets, "loop", {}, true));
  // New favourites go to the front, so index 0 is now "loop" and the beat has moved down.
  EXPECT_EQ(library.favorites[0].download, "loop.mp3");
  EXPECT_EQ(library.favorites[0].artist, "Your track");
  EXPECT_FALSE(fs::exists(favorites() / "loop.credit.json"));

  // A known service track is the favourite itself: nothing copied.
  write_text(assets / "jamendo_123.mp3", "ID3-song");
  // The digits in "jamendo_123.mp3" give the service id "123", which matches this track. The
  // record already has its own download link, so no local copy is needed.
  const std::vector<MusicTrack> known = {service_track("123")};
  auto song = source->add_favorite_track(library, assets, "jamendo_123.mp3", known, true);
  ASSERT_TRUE(song) << song.error();
  EXPECT_EQ(*song, "Song 123");
  EXPECT_EQ(library.favorites[0].id, "123");
  EXPECT_FALSE(fs::exists(favorites() / "jamendo_123.mp3"));

  // Off for a file that is no favourite: its title, nothing changes.
  const Library before = library;
  // The title comes from the file name without its extension and the "-AbC123x" ending. The file
  // doesn't exist in the assets folder, and switching off doesn't require it to.
  EXPECT_EQ(source->add_favorite_track(library, assets, "Other-AbC123x.mp3", {}, false), "Other");
  EXPECT_EQ(library, before);

  // Gone, a folder, a link out of the project: not in this project.
  fs::create_directories(assets / "dir.wav");
  // A link can be made before its target. The target is written on the next line, so the refusal
  // below is for leading out of the project and not for a missing file.
  fs::create_symlink(temp / "secret.wav", assets / "link.wav");
  write_text(temp / "secret.wav", "secret");
  for (const std::string name : {"gone.wav", "dir.wav", "link.wav"}) {
    auto refused = source->add_favorite_track(library, assets, name, {}, true);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "\"" + name + "\" is not in this project any more");
  }
  EXPECT_EQ(library, before);

  // Removing the own favourite deletes its copy and credit, and nothing else.
  auto removed = source->add_favorite_track(library, assets, "beat.wav", {}, false);
  ASSERT_TRUE(removed);
  EXPECT_FALSE(fs::exists(favorites() / "beat 2.wav"));
  EXPECT_FALSE(fs::exists(favorites() / "beat 2.credit.json"));
  EXPECT_TRUE(fs::exists(favorites() / "beat.wav"));
  EXPECT_TRUE(fs::exists(assets / "beat.wav"));
}

TEST_F(MusicLibrary, ForgettingACopyDeletesOnlyInsideTheFavouritesFolder) {
  fs::create_directories(favorites());
  // The favourites folder lies two levels below "data", so "../../x" from there leads exactly to
  // this file. It must really exist, or its survival would prove nothing.
  write_text(temp / "data" / "x", "outside");
  write_text(temp / "y", "outside");
  write_text(favorites() / "beat 2.wav", "b");
  write_text(favorites() / "beat 2.credit.json", "{}");
  Library library;
  for (const std::string& download :
       std::vector<std::string>{"../../x", (temp / "y").string(), "beat 2.wav"}) {
    MusicTrack t;
    t.id = "file:" + download;
    t.download = download;
    t.kind = TrackKind::own;
    library.favorites.push_back(t);
  }
  // The loop runs over a copy, because each call removes an entry from the list being walked.
  for (const MusicTrack& t : std::vector(library.favorites))
    ASSERT_FALSE(remove_favorite(*source, library, t.id));
  // All three entries leave the list, including the two whose downloads lead outside. Just the
  // deletion of their files is withheld.
  EXPECT_TRUE(library.favorites.empty());
  EXPECT_TRUE(fs::exists(temp / "data" / "x"));
  EXPECT_TRUE(fs::exists(temp / "y"));
  EXPECT_FALSE(fs::exists(favorites() / "beat 2.wav"));
  EXPECT_FALSE(fs::exists(favorites() / "beat 2.credit.json"));
}

TEST_F(MusicLibrary, AFavouriteIsAddedToAProjectOnce) {
  fs::create_directories(favorites());
  write_text(favorites() / "beat 2.wav", "RIFF-mine");
  write_text(favorites() / "beat 2.credit.json", R"({"title":"Beat","artist":"Bo"})");
  MusicTrack beat;
  // The id supplies the name wanted in the project and the download names the copy to read, so
  // "beat 2.wav" arrives as "beat.wav".
  beat.id = "file:beat.wav";
  beat.name = "Beat";
  beat.download = "beat 2.wav";
  beat.kind = TrackKind::own;

  auto first = source->add_track_to_project(beat, assets);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "beat.wav");
  EXPECT_EQ(read_text(assets / "beat.wav"), "RIFF-mine");
  // The credit file comes along unchanged but takes the name of the new project file.
  EXPECT_EQ(read_text(assets / "beat.credit.json"), R"({"title":"Beat","artist":"Bo"})");
  struct stat copied {};
  ::stat((assets / "beat.wav").c_str(), &copied);
  EXPECT_EQ(source->add_track_to_project(beat, assets), "beat.wav");
  struct stat again {};
  ::stat((assets / "beat.wav").c_str(), &again);
  // The same inode after the second call shows that the file already in the project was recognised
  // and left alone, not written again with equal content.
  EXPECT_EQ(copied.st_ino, again.st_ino) << "copied twice";

  // A different file of the same name and size stays; the favourite goes to " 2".
  write_text(assets / "beat.wav", "RIFF-your");
  auto second = source->add_track_to_project(beat, assets);
  ASSERT_TRUE(second) << second.error();
  // Both texts are nine bytes long, so comparing sizes wouldn't tell them apart: the content has
  // to be compared before a file is reused.
  EXPECT_EQ(*second, "beat 2.wav");
  EXPECT_EQ(read_text(assets / "beat.wav"), "RIFF-your");
  EXPECT_EQ(read_text(assets / "beat 2.wav"), "RIFF-mine");
  EXPECT_TRUE(fs::exists(assets / "beat 2.credit.json"));

  // No credit file: added without one.
  MusicTrack loop = beat;
  // This id has no extension, so the project name takes the copy's and becomes "loop.mp3". That is
  // free even though a different "loop" is there, and no number is added.
  loop.id = "file:loop";
  write_text(favorites() / "loop.mp3", "ID3-loop");
  loop.download = "loop.mp3";
  write_text(assets / "loop", "different");
  EXPECT_EQ(source->add_track_to_project(loop, assets), "loop.mp3");
  EXPECT_FALSE(fs::exists(assets / "loop.credit.json"));

  // Gone, or a download naming anything but a plain file of the folder.
  write_text(temp / "outside.wav", "outside");
  // The second and third names lead to a file that exists, so they are refused for where they
  // point. The user sees the same message as for a missing copy.
  for (const std::string& download :
       std::vector<std::string>{"gone.wav", "../../outside.wav", (temp / "outside.wav").string()}) {
    MusicTrack t = beat;
    t.download = download;
    auto missing = source->add_track_to_project(t, assets);
    ASSERT_FALSE(missing) << download;
    EXPECT_EQ(missing.error(),
              "The favourite \"Beat\" is missing; heart it again from a project that has it");
  }

  // Only the folder itself is made, inside a package that exists.
  EXPECT_TRUE(source->add_track_to_project(beat, temp / "project.clipwright" / "music"));
  // The folder above "assets" doesn't exist, so the call fails. Creating it would leave a stray
  // project folder where a moved project used to be.
  EXPECT_FALSE(source->add_track_to_project(beat, temp / "moved.clipwright" / "assets"));
  EXPECT_FALSE(fs::exists(temp / "moved.clipwright"));

  // A source can be made without a data folder. Asking it for an own favourite then gives an error
  // message, as there is no place to copy from.
  auto no_data = jamendo_music_source(ServiceSettings{}, std::nullopt);
  EXPECT_EQ(no_data->add_track_to_project(beat, assets).error(), "Clipwright has no folder of favourites");
}

}  // namespace
}  // namespace cw::services
