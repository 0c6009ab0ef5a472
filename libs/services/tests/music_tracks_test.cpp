// The music records' pure rules: the service's links, licence kinds, labels
// and credit lines, the names tracks stand for, built-in tracks' records,
// and the reply and library records as the reader takes them.
#include "cw/services/music_tracks.hpp"

#include <gtest/gtest.h>

#include "cw/core/records.hpp"
#include "cw/services/downloads.hpp"
#include "cw/services/jamendo.hpp"

namespace cw::services {
namespace {

// Sets the two sites that links are checked against. The music port keeps its default, under which
// a link must not name a port at all.
ServiceSettings music_settings() {
  ServiceSettings s;
  s.music_domain = "jamendo.com";
  s.licence_domain = "creativecommons.org";
  return s;
}

// The host must be the service's domain or end in a dot followed by it. Looking for the domain
// somewhere in the text would accept several of the refused rows.
TEST(MusicTracks, ServiceLinksAreJudgedOnTheParsedHost) {
  const ServiceSettings s = music_settings();
  ServiceSettings with_port = s;
  with_port.music_port = "8443";
  struct Case {
    std::string link;
    bool ok;
  };
  // The refused rows include ones that contain the right domain after "#", "?", "/", a backslash
  // or "@", where it isn't the plain host. "eviljamendo.com" lacks the dot before the domain.
  // Capitals in scheme or host and an explicit ":443" are refused too, although a browser would
  // treat them as equal.
  const std::vector<Case> cases = {
      {"https://jamendo.com", true},
      {"https://jamendo.com/", true},
      {"https://prod-1.storage.jamendo.com/?trackid=1", true},
      {"https://usercontent.jamendo.com?type=album", true},
      {"http://jamendo.com/", false},
      {"HTTPS://jamendo.com/", false},
      {"https://Jamendo.com/", false},
      {"https://jamendo.com:443/", false},
      {"https://jamendo.com:8443/", false},
      {"https://jamendo.com.evil/", false},
      {"https://eviljamendo.com/", false},
      {"https://evil.example#.jamendo.com/", false},
      {"https://evil.example?.jamendo.com/", false},
      {"https://evil.example@jamendo.com/", false},
      {"https://user@jamendo.com/", false},
      {"https://evil.example\\.jamendo.com/", false},
      {"https://evil.example/.jamendo.com/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_jamendo_url(c.link, s), c.ok) << c.link;
  // Once a port is set, the link must carry exactly that one. The same link without it is refused
  // on the next line.
  EXPECT_TRUE(is_jamendo_url("https://a.jamendo.com:8443/x", with_port));
  EXPECT_FALSE(is_jamendo_url("https://a.jamendo.com/x", with_port));
}

TEST(MusicTracks, LicenceKindsLabelsAndCredits) {
  const ServiceSettings s = music_settings();
  struct Kind {
    std::optional<std::string> url;
    std::optional<std::string> kind;
  };
  // The kind is the path part after "/licenses/", in lower case. The version may be missing, and
  // http counts as well as https, but an empty part or another site gives no kind.
  const std::vector<Kind> kinds = {
      {std::nullopt, std::nullopt},
      {"https://creativecommons.org/licenses/by-nc-sa/3.0/", "by-nc-sa"},
      {"http://creativecommons.org/licenses/BY/4.0", "by"},
      {"https://creativecommons.org/licenses//3.0", std::nullopt},
      {"https://creativecommons.org/licenses/by-nc", "by-nc"},
      {"https://example.com/licenses/by-nc/4.0/", std::nullopt},
  };
  for (const auto& k : kinds) EXPECT_EQ(parse_cc_license(k.url, s), k.kind) << k.url.value_or("none");

  // The label is built from the address alone and takes no settings, which is why it can't check
  // the site as the kind does. Without a "/licenses/" part there is no label.
  EXPECT_EQ(license_label("https://creativecommons.org/licenses/by-nc-sa/3.0/"), "CC BY-NC-SA 3.0");
  EXPECT_EQ(license_label("https://creativecommons.org/licenses/by"), "CC BY");
  EXPECT_EQ(license_label("https://example.com/licenses/by/2.0/"), "CC BY 2.0");  // any site
  EXPECT_FALSE(license_label("https://example.com/terms"));
  EXPECT_FALSE(license_label(std::nullopt));

  EXPECT_TRUE(is_noncommercial("https://creativecommons.org/licenses/by-nc/4.0/", s));
  // The "nc" part counts wherever it stands among the licence's parts, not just at the end.
  EXPECT_TRUE(is_noncommercial("https://creativecommons.org/licenses/by-nc-nd/4.0/", s));
  EXPECT_FALSE(is_noncommercial("https://creativecommons.org/licenses/by-sa/4.0/", s));
  EXPECT_FALSE(is_noncommercial("https://example.com/licenses/by-nc/4.0/", s));  // off the licence site

  struct Line {
    Credit credit;
    std::string line;
  };
  // Without a share link the line names the service's site instead. A licence that gives no label
  // is left out entirely, and an http licence link is printed as https.
  const std::vector<Line> lines = {
      {{"Song", "https://www.jamendo.com/track/1", "Ann", "http://creativecommons.org/licenses/by-nc/3.0/"},
       "Music: \"Song\" by Ann (https://www.jamendo.com/track/1), licensed under CC BY-NC 3.0 "
       "(https://creativecommons.org/licenses/by-nc/3.0/)"},
      {{"Song", std::nullopt, "Ann", std::nullopt}, "Music: \"Song\" by Ann (jamendo.com)"},
      {{"Song", std::nullopt, "Ann", "https://example.com/terms"}, "Music: \"Song\" by Ann (jamendo.com)"},
  };
  for (const auto& l : lines) EXPECT_EQ(credit_line(l.credit, s), l.line);

  MusicTrack t;
  t.name = "Song";
  t.artist = "Ann";
  t.share_url = "https://www.jamendo.com/track/1";
  t.license_url = "https://creativecommons.org/licenses/by/4.0/";
  // Credit is filled by position: title, link, artist, licence. The two links have the same type,
  // so swapping them would compile without complaint.
  EXPECT_EQ(credit_of_track(t), (Credit{"Song", t.share_url, "Ann", t.license_url}));
}

TEST(MusicTracks, EntitiesAndCapitals) {
  EXPECT_EQ(decode_html_entities("Rock &amp; Roll &quot;live&quot; &#039;a&#39; &lt;b&gt;"),
            "Rock & Roll \"live\" 'a' <b>");
  // The text is decoded in one pass. "&amp;lt;" becomes "&lt;" and stays so, because decoding the
  // result again would turn text about markup into markup.
  EXPECT_EQ(decode_html_entities("&amp;lt;"), "&lt;");
  // An entity outside the known set stays as it was written, so no text is lost.
  EXPECT_EQ(decode_html_entities("&eacute;"), "&eacute;");
  struct Case {
    std::string text, capital;
  };
  // The first letter may take two bytes, and its capital may be two letters, as with "ß". The
  // literals are split because a hex escape runs on through every hex digit, and would swallow the
  // "a" that follows it.
  const std::vector<Case> cases = {
      {"", ""},
      {"\xc3\x9f"
       "a",
       "SSa"},  // ß
      {"\xc2\xb5"
       "x",
       "\xce\x9c"
       "x"},                     // µ → Μ
      {"\xc3\xbf", "\xc5\xb8"},  // ÿ → Ÿ
      {"calm", "Calm"},
      {"1st", "1st"},
  };
  for (const auto& c : cases) EXPECT_EQ(capitalize_first(c.text), c.capital) << c.text;
}

TEST(MusicTracks, FilesTracksStandFor) {
  MusicTrack service;
  // Slashes and dots in an id must not reach the file name, where they could form a path. They are
  // dropped, which leaves "12 ab".
  service.id = "12 ab/../";
  EXPECT_EQ(track_file_name(service), "jamendo_12 ab.mp3");
  EXPECT_EQ(jamendo_file_name(service), "jamendo_" + sanitize_file_stem(service.id) + ".mp3");
  // Matching looks at the last part of the path, so the folder a file lies in makes no difference.
  EXPECT_TRUE(matches_file(service, "sub/jamendo_12 ab.mp3"));
  service.id = "Caf\xc3\xa9 7";  // letters beyond ASCII stay, as in every stored name
  EXPECT_EQ(jamendo_file_name(service), "jamendo_Caf\xc3\xa9 7.mp3");

  MusicTrack own;
  own.kind = TrackKind::own;
  own.id = "file:beat.wav";
  own.download = "beat 2.wav";
  // An own track goes by the name in its id. The download is the name of the stored copy, which
  // may carry an added number.
  EXPECT_EQ(track_file_name(own), "beat.wav");
  EXPECT_TRUE(matches_file(own, "C:\\proj\\assets\\beat.wav"));
  // A path that ends in a slash has no file name, so it matches no track.
  EXPECT_FALSE(matches_file(own, "assets/"));
  MusicTrack capital = own;
  capital.id = "file:Beat.wav";
  // Own files are compared with their capitals, so "Beat.wav" and "beat.wav" are two different
  // files.
  EXPECT_FALSE(matches_file(capital, "C:\\proj\\assets\\beat.wav"));
  // The "file:" prefix is taken off as often as it occurs, so an id that was given it twice still
  // leads to the plain name.
  own.id = "file:file:x.mp3";
  EXPECT_EQ(track_file_name(own), "x.mp3");

  // The folder gives the artist, with a capital, and the file gives the title without its
  // "-AbC123x" ending. The id uses the title in lower case, so it doesn't depend on that ending.
  const MusicTrack waves = from_library_asset("calm/Ocean Waves-AbC123x.m4a");
  EXPECT_EQ(waves.id, "library:ocean waves");
  EXPECT_EQ(waves.name, "Ocean Waves");
  EXPECT_EQ(waves.artist, "Calm");
  EXPECT_EQ(waves.kind, TrackKind::library);
  EXPECT_EQ(waves.download, "calm/Ocean Waves-AbC123x.m4a");
  EXPECT_EQ(track_file_name(waves), waves.download);
  // A built-in track is matched by its title, without regard to capitals, so a project file
  // lacking the ending is still recognised.
  EXPECT_TRUE(matches_file(waves, "assets/ocean waves.m4a"));
  EXPECT_EQ(library_track_id("calm/Ocean Waves-AbC123x.m4a"), waves.id);
  EXPECT_EQ(from_library_asset("ocean.m4a").artist, "Library");
  // A leading slash means there is a folder part but it is empty, so the artist is empty too.
  // "Library" is used when there is no folder part at all.
  EXPECT_EQ(from_library_asset("/ocean.m4a").artist, "");
  EXPECT_EQ(from_library_asset("\xc3\x9ftill/a.mp3").artist, "SStill");

  struct Identity {
    std::string file, id, key;
  };
  // A service id needs the exact prefix, some text after it and a lower-case ".mp3". The file key
  // is filled in either way and keeps the capitals of the bare name.
  const std::vector<Identity> identities = {
      {"assets/jamendo_123.mp3", "123", "file:jamendo_123.mp3"},
      {"jamendo_123.MP3", "", "file:jamendo_123.MP3"},
      {"jamendo_.mp3", "", "file:jamendo_.mp3"},
      {"C:\\music\\beat.wav", "", "file:beat.wav"},
  };
  for (const auto& i : identities) {
    const FileIdentity got = audio_file_identity(i.file);
    EXPECT_EQ(got.service_id, i.id) << i.file;
    EXPECT_EQ(got.file_key, i.key) << i.file;
  }
}

// One bad record fails the whole reply, so the caller doesn't get a shortened list without being
// told.
TEST(MusicTracks, RepliesReadOrFailWhole) {
  const std::string by = R"("licenseUrl":"https://creativecommons.org/licenses/by/4.0/")";
  struct Case {
    std::string text;
    // Compared as the beginning of the message, so a row can pin the kind of failure and leave the
    // parser's details open.
    std::string error;  // empty: reads
  };
  // Errors come in two kinds: "unexpected reply" for valid JSON of the wrong shape, and "Failed to
  // read JSON" for text that doesn't parse. Unknown keys cause neither. When several fields are
  // missing, the message names the first, "id" before "name".
  const std::vector<Case> cases = {
      {R"({"results":[]})", ""},
      {R"({"results":[{"id":"1","name":"n","artist":"a","download":"d","album":"x"}],"x":1})", ""},
      {R"({"results":[{"id":"1","name":"n","artist":"a"}]})", "unexpected reply: missing field `download`"},
      {R"({"results":[{"download":"d"}]})", "unexpected reply: missing field `id`"},
      {R"({"results":[{"id":"1","name":"n","artist":"a","download":"d","duration":212.5}]})",
       "unexpected reply: "},
      {R"({"results":[{"id":"1","name":"n","artist":"a","download":"d","duration":-1}]})",
       "unexpected reply: "},
      {R"({"results":[{"id":"1","name":"n","artist":"a","download":"d","kind":"stock"}]})",
       "unexpected reply: unknown variant"},
      {R"({"results":[{"id":"1","id":"2","name":"n","artist":"a","download":"d"}]})",
       "unexpected reply: duplicate field `id`"},
      {R"({"totalPages":2})", "unexpected reply: missing field `results`"},
      {R"("tracks")", "unexpected reply: invalid type"},
      // Text that is no JSON at all is the backend call's own failure.
      {R"({"results":[)", "Failed to read JSON: EOF while parsing"},
      {"", "Failed to read JSON: "},
      {R"({"results":[]} x)", "Failed to read JSON: trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = read_music_reply(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error();
    } else {
      // Must stop the test here, because the next line reads the error, which exists only when the
      // read has failed.
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
    }
  }
  auto plain = read_music_reply(R"({"results":[{"id":"1","name":"n","artist":"a","download":"d"}]})");
  ASSERT_TRUE(plain);
  // Fields that may be missing get plain defaults: no page count reads as 0, no duration as 0, no
  // kind as a service track and no image as absent.
  EXPECT_EQ(plain->total_pages, 0u);
  EXPECT_EQ(plain->tracks.at(0).duration, 0u);
  EXPECT_EQ(plain->tracks.at(0).kind, TrackKind::jamendo);
  EXPECT_EQ(plain->tracks.at(0).image, std::nullopt);
}

}  // namespace
}  // namespace cw::services
