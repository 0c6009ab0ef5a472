// The music service's search, pasted links and track downloads against the
// loopback HTTPS server, which plays the backend's "jamendo" function, the
// music host ("localhost" on its port) and the file-sharing host
// ("127.0.0.1" on its port).
#include "cw/services/jamendo.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stop_token>

#include "cw/core/files.hpp"
#include "cw/net/test_server.hpp"
#include "cw/services/downloads.hpp"
#include "cw/services/music_tracks.hpp"
#include "cw/testing/files.hpp"
#include "fmt/format.h"
#include "pictures.hpp"

namespace cw::services {
namespace {

namespace fs = std::filesystem;
using net::testing::TestHttpsServer;

// 64 bytes with an ID3 start are enough to be taken for an MP3; the rest need not be playable, as
// the downloads go by the first bytes.
const std::string kMp3 = std::string("ID3\x04") + std::string(60, 'm');
// The length 12 is given because the text starts with zero bytes and would otherwise come out
// empty. It is split after \x20 since the "f" that follows is a hex digit and would be read as
// part of the escape.
const std::string kM4a = std::string(
                             "\0\0\0\x20"
                             "ftypM4A ",
                             12) +
                         std::string(60, 'a');

// An empty licence leaves the licenseUrl member out altogether instead of sending an empty text;
// "by-nc" gives ".../licenses/by-nc/4.0/". The name goes in unescaped, so it must already be valid
// inside a JSON string.
std::string track_json(std::string_view id, std::string_view licence, std::string_view name = "Song") {
  const std::string licence_key =
      licence.empty()
          ? std::string()
          : fmt::format(R"(,"licenseUrl":"https://creativecommons.org/licenses/{}/4.0/")", licence);
  return fmt::format(R"({{"id":"{}","name":"{}","artist":"Ann","download":"https://localhost/{}"{}}})", id,
                     name, id, licence_key);
}

class Jamendo : public ::testing::Test {
 protected:
  Jamendo() {
    settings.backend_url = server.url("");
    settings.api_key = "key";
    settings.ca_file = server.ca_file();
    settings.music_domain = "localhost";
    settings.music_port = std::to_string(server.port());
    settings.file_sharing_domain = fmt::format("127.0.0.1:{}", server.port());
    fs::create_directories(assets);
    server.server().Post("/functions/v1/jamendo", [this](const httplib::Request&, httplib::Response& res) {
      // The reply is read when the request arrives, so a test may assign a new one between two
      // searches.
      res.set_content(search_reply, "application/json");
    });
    // "/<anything>": the body and the Content-Disposition `files` give for the path.
    server.server().Get("/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      // The key has no leading slash and no query: "/s/a.mp3?dl=1" looks up "s/a.mp3". Paths
      // without an entry get the small MP3 and no name. The content type is the same for all of
      // them, so the kind of file has to be found from the bytes.
      const auto found = files.find(req.matches[1]);
      const File file = found == files.end() ? File{kMp3, ""} : found->second;
      if (!file.disposition.empty()) res.set_header("Content-Disposition", file.disposition);
      res.set_content(file.body, "application/octet-stream");
    });
  }
  // Returns the GET paths with their queries and then clears the whole log, POSTs included, so a
  // call covers what was asked for since the last one.
  std::vector<std::string> fetched() {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.method == "GET") out.push_back(r.path);
    server.clear_requests();
    return out;
  }
  MusicTrack track(std::string id, std::optional<std::string> licence) {
    MusicTrack t;
    t.id = id;
    t.name = "Song";
    t.artist = "Ann";
    // The link uses the music host, so a track from here passes the host check; tests that want a
    // refusal change the link or the licence afterwards.
    t.download = server.url("/" + id, "localhost");
    if (licence) t.license_url = "https://creativecommons.org/licenses/" + *licence + "/4.0/";
    t.share_url = "https://www.jamendo.com/track/" + id;
    return t;
  }

  struct File {
    std::string body;
    std::string disposition;
  };
  TestHttpsServer server;
  ServiceSettings settings;
  std::string search_reply = R"({"results":[]})";
  std::map<std::string, File> files;
  testing::TempFolder temp;
  // Members are initialised in the order they are declared, so this must stay below temp. The
  // constructor body then creates the folder, which the imports expect to find.
  fs::path assets = temp / "p.clipwright" / "assets";
};

TEST_F(Jamendo, SearchSendsItsBodyAndKeepsUsableLicences) {
  // Four licences in one reply: plain "by" is kept in both searches, "by-nc" just when
  // noncommercial is true, and "by-sa" and a track without a licence in neither. The page count is
  // passed on as sent, although tracks were dropped.
  search_reply =
      fmt::format(R"({{"results":[{},{},{},{}],"totalPages":7}})", track_json("1", "by", "Rock &amp; Roll"),
                  track_json("2", "by-nc"), track_json("3", "by-sa"), track_json("4", ""));
  auto strict = search_jamendo(settings, "  calm piano\n", 2, true, false);
  ASSERT_TRUE(strict) << strict.error();
  ASSERT_EQ(strict->tracks.size(), 1u);
  EXPECT_EQ(strict->tracks[0].id, "1");
  EXPECT_EQ(strict->tracks[0].name, "Rock & Roll");
  EXPECT_EQ(strict->total_pages, 7u);
  auto loose = search_jamendo(settings, "", 1, false, true);
  ASSERT_TRUE(loose) << loose.error();
  ASSERT_EQ(loose->tracks.size(), 2u);
  EXPECT_EQ(loose->tracks[1].id, "2");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The exact text fixes the order of the members as well as the trimmed query; the last two
  // arguments of the call arrive as instrumental and noncommercial.
  EXPECT_EQ(requests[0].body, R"({"query":"calm piano","page":2,"instrumental":true,"noncommercial":false})");
  EXPECT_EQ(requests[1].body, R"({"query":"","page":1,"instrumental":false,"noncommercial":true})");

  // One track without a required member fails the whole reply; it is not skipped the way an
  // unusable licence is.
  search_reply = R"({"results":[{"id":"1","name":"n","artist":"a"}]})";
  EXPECT_EQ(search_jamendo(settings, "x", 1, false, false).error(),
            "unexpected reply: missing field `download`");
  search_reply = R"({"results":[{"id":"1","name":"n","artist":"a","download":"d"},)";
  EXPECT_TRUE(search_jamendo(settings, "x", 1, false, false).error().starts_with("Failed to read JSON: EOF"));
  // The reply is read as it came: a member named twice is seen.
  search_reply = R"({"results":[],"results":[]})";
  EXPECT_EQ(search_jamendo(settings, "x", 1, false, false).error(),
            "unexpected reply: duplicate field `results`");
}

TEST_F(Jamendo, PastedLinksAreTurnedIntoFilesAndNamed) {
  const std::string share = fmt::format("https://127.0.0.1:{}", server.port());
  // filename* wins over filename, and its percent escapes are decoded as UTF-8. A plain filename
  // is not decoded: in "a%20b.mp3" the percent sign is merely dropped as unfit for a name, which
  // gives "a20b.mp3".
  files["named"] = {kMp3, "attachment; filename*=UTF-8''Caf%C3%A9%20song.mp3; filename=\"plain.mp3\""};
  files["quoted"] = {kMp3, "attachment; filename=\"a%20b.mp3\""};
  // Decoded, this name is "../../evil.mp3". From the assets folder it would lead to evil.mp3
  // directly in the temporary folder, which is why that place is checked at the end.
  files["evil"] = {kMp3, "attachment; filename*=UTF-8''..%2F..%2Fevil.mp3"};
  files["punct/!!!.mp3"] = {kMp3, ""};
  files["m4a.mp3"] = {kM4a, ""};
  struct Case {
    std::string link;
    std::string fetched;  // the path asked for
    std::string name;
  };
  // The cases share one folder, so their order matters: the last link gets "a 2.mp3" because the
  // first one stored "a.mp3", and "linked-audio 2.mp3" follows the plain name in the same way. On
  // the file-sharing host dl=0 becomes dl=1, a missing dl is added with "?" or "&", and raw=1 is
  // left alone; on the other host links are fetched unchanged.
  const std::vector<Case> cases = {
      {" " + share + "/s/a.mp3?dl=0 ", "/s/a.mp3?dl=1", "a.mp3"},
      {share + "/s/b.mp3", "/s/b.mp3?dl=1", "b.mp3"},
      {share + "/s/c.mp3?x=1", "/s/c.mp3?x=1&dl=1", "c.mp3"},
      {share + "/s/d.mp3?raw=1", "/s/d.mp3?raw=1", "d.mp3"},
      {server.url("/named", "localhost"), "/named", "Caf\xc3\xa9 song.mp3"},
      {server.url("/quoted", "localhost"), "/quoted", "a20b.mp3"},
      {server.url("/evil", "localhost"), "/evil", "evil.mp3"},
      {server.url("/music/track/", "localhost"), "/music/track/", "track.mp3"},
      {server.url("", "localhost"), "/", "linked-audio.mp3"},
      {server.url("/punct/!!!.mp3", "localhost"), "/punct/!!!.mp3", "linked-audio 2.mp3"},
      {server.url("/m4a.mp3", "localhost"), "/m4a.mp3", "m4a.m4a"},
      {server.url("/s/a.mp3", "localhost"), "/s/a.mp3", "a 2.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto name = import_music_link(settings, c.link, assets);
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, c.name);
    // Exactly one request per link, and with the rewritten address; fetched() also empties the log
    // for the next case.
    EXPECT_EQ(fetched(), std::vector<std::string>{c.fetched});
    EXPECT_TRUE(fs::is_regular_file(assets / *name));
  }
  EXPECT_FALSE(fs::exists(temp / "evil.mp3"));
  // The address ends in .mp3 but the bytes are M4A, and the bytes decide the extension.
  EXPECT_FALSE(fs::exists(assets / "m4a.mp3"));
}

TEST_F(Jamendo, PastedLinksThatAreNotAudioStoreNothing) {
  // The blank lines and the capitals check that a page is recognised past leading white space and
  // in either case. It gets a more helpful message than other content that is not audio.
  files["page"] = {"\n\n  <!DOCTYPE HTML><html><body>hi</body></html>", ""};
  files["text"] = {"just some text, no audio here", ""};
  const std::string paste = "Paste a link that starts with https://";
  struct Case {
    std::string link, error;
  };
  // The scheme is compared as written, so capital letters are refused like a foreign scheme or a
  // missing one, with the same hint.
  const std::vector<Case> cases = {
      {"HTTPS://localhost/x.mp3", paste},
      {"ftp://localhost/x.mp3", paste},
      {"localhost/x.mp3", paste},
      {server.url("/page", "localhost"),
       "That link opens a web page, not an audio file. Use the page's download link instead."},
      {server.url("/text", "localhost"),
       "That file is not audio Clipwright can play (MP3, M4A, AAC, WAV, OGG, FLAC or AIFF)."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(import_music_link(settings, c.link, assets).error(), c.error) << c.link;
  std::stop_source stop;
  // The stop is already requested when the import starts, so it must end as "cancelled" although
  // the server would answer this path.
  stop.request_stop();
  EXPECT_EQ(import_music_link(settings, server.url("/x.mp3"), assets, Progress(stop.get_token())).error(),
            "cancelled");
  // The user's own plain http link is tried (nothing listens here).
  EXPECT_TRUE(
      import_music_link(settings, "http://127.0.0.1:9/x.mp3", assets).error().starts_with("download failed"));
  // No refused or failed import may leave anything behind, temporary files included.
  EXPECT_TRUE(fs::is_empty(assets));
  // A package that went away is not made again.
  EXPECT_FALSE(import_music_link(settings, server.url("/x.mp3"), temp / "gone.clipwright" / "assets"));
  EXPECT_FALSE(fs::exists(temp / "gone.clipwright"));
}

TEST_F(Jamendo, TrackDownloadsCheckTheHostAndTheLicence) {
  // A noncommercial licence is refused by a strict search but accepted here: the download does not
  // know the search's choice and turns down just those licences that fit neither setting.
  MusicTrack nc = track("77", "by-nc");
  auto name = download_jamendo_track(settings, nc, assets);
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(*name, "jamendo_77.mp3");
  EXPECT_EQ(*read_file(assets / "jamendo_77.mp3"), kMp3);
  EXPECT_EQ(read_track_credit(assets, *name), credit_of_track(nc));
  EXPECT_EQ(fetched(), std::vector<std::string>{"/77"});

  // Already there: no request, the credit written from the record again.
  nc.name = "Renamed";
  EXPECT_EQ(download_jamendo_track(settings, nc, assets), "jamendo_77.mp3");
  EXPECT_TRUE(fetched().empty());
  EXPECT_EQ(read_track_credit(assets, "jamendo_77.mp3")->title, "Renamed");

  const std::string licence = "this track's licence does not allow it under a video";
  MusicTrack off_host = track("1", "by");
  off_host.download = server.url("/1");  // 127.0.0.1: not the music host
  MusicTrack user_part = track("1", "by");
  // The real host of this link is localhost, since what stands before the @ is a user name. It is
  // refused all the same: a link with a user part is not accepted even when its host is right.
  user_part.download = fmt::format("https://127.0.0.1@localhost:{}/1", server.port());
  struct Case {
    MusicTrack track;
    std::string error;
  };
  // Each case has one thing wrong, so the error shows which check fired: the first two have a good
  // licence and a bad link, the others a good link and a licence that is refused or missing.
  const std::vector<Case> cases = {
      {off_host, "not a Jamendo download"},
      {user_part, "not a Jamendo download"},
      {track("2", "by-sa"), licence},
      {track("3", std::nullopt), licence},
  };
  for (const auto& c : cases) EXPECT_EQ(download_jamendo_track(settings, c.track, assets).error(), c.error);
  // The refusals come before any transfer, so the server saw no request.
  EXPECT_TRUE(fetched().empty());

  // An id far longer than a file name may be is cut, with its hash.
  const MusicTrack long_id = track(std::string(5000, '7'), "by");
  auto long_name = download_jamendo_track(settings, long_id, assets);
  ASSERT_TRUE(long_name) << long_name.error();
  // The prefix and the extension take 12 bytes, and the part made from the id is bounded
  // separately. File and credit must both be found under the shortened name.
  EXPECT_LE(long_name->size(), std::string_view("jamendo_.mp3").size() + id_file_stem_bytes);
  EXPECT_EQ(read_file(assets / *long_name).value_or(""), kMp3);
  EXPECT_EQ(read_track_credit(assets, *long_name), credit_of_track(long_id));
  ASSERT_TRUE(fs::remove(assets / *long_name));
  fetched();

  files["4"] = {kM4a, ""};
  // The stored name always ends in .mp3 for a track, so other audio is refused here, unlike with a
  // pasted link, where the extension follows the bytes. Neither the file nor its credit may
  // remain.
  EXPECT_EQ(download_jamendo_track(settings, track("4", "by"), assets).error(),
            "Jamendo did not send an MP3");
  EXPECT_FALSE(fs::exists(assets / "jamendo_4.mp3"));
  EXPECT_FALSE(fs::exists(assets / "jamendo_4.credit.json"));
}

TEST_F(Jamendo, TheSourceBringsTheServiceAndTheLibraryTogether) {
  auto source = jamendo_music_source(settings, temp / "data" / "Clipwright");
  // The host decides: the same server and port count as the music service under "localhost" but
  // not under 127.0.0.1.
  EXPECT_TRUE(source->is_jamendo_url(server.url("/a", "localhost")));
  EXPECT_FALSE(source->is_jamendo_url(server.url("/a")));
  EXPECT_EQ(source->unavailable_reason(), std::nullopt);
  // A copy is changed so that the settings of the fixture still work for the downloads below. The
  // reason is worked out from the settings, without a request.
  ServiceSettings unconfigured = settings;
  unconfigured.backend_url = "https://SUPABASE_PROJECT_REF.supabase.co";
  EXPECT_EQ(jamendo_music_source(unconfigured, std::nullopt)->unavailable_reason(),
            "not available in this build yet");
  auto name = source->download_jamendo_track(track("5", "by"), assets, {});
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(source->read_track_credit(assets, *name)->title, "Song");
  files["cover.jpg"] = {small_jpeg(), ""};
  // The covers folder does not exist yet, so the call has to make it. The file is named after the
  // id it is given, "5", not after the address.
  auto cover = source->fetch_cover(temp / "covers", "5", server.url("/cover.jpg", "localhost"), {});
  ASSERT_TRUE(cover) << cover.error();
  EXPECT_EQ(*cover, temp / "covers" / "5.jpg");
}

}  // namespace
}  // namespace cw::services
