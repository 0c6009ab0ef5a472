/*
 * Checks how HLS playlists are read and rewritten for import, using text only and no network. A
 * master playlist yields the variant to fetch and perhaps a separate audio rendition. A media
 * playlist is rewritten so that it names local files, together with a list of which URL belongs in
 * which file, or is refused with a reason. The rewritten form can then be turned into a playlist
 * with a single segment, if its segments can be joined without changing how they read. Expected
 * texts are compared in full, so a change in tag order, number format or line ending breaks them.
 */
#include "cw/recording/import/hls.hpp"

#include <gtest/gtest.h>

namespace cw::recording {
namespace {

constexpr std::string_view master_url = "https://media.example/v/master.m3u8?Policy=p&Signature=s";

TEST(HlsAttribute, QuotedPlainAndSubstringMatches) {
  EXPECT_EQ(hls_attribute(R"(BANDWIDTH=800000,CODECS="avc1.64001f,mp4a.40.2")", "CODECS"),
            "avc1.64001f,mp4a.40.2");
  EXPECT_EQ(hls_attribute("BANDWIDTH=800000,RESOLUTION=640x360", "BANDWIDTH"), "800000");
  // The name is searched as plain text and the first hit counts, so BANDWIDTH is found inside
  // AVERAGE-BANDWIDTH and gives 5, not 9. The choice of a variant below depends on this.
  EXPECT_EQ(hls_attribute("AVERAGE-BANDWIDTH=5,BANDWIDTH=9", "BANDWIDTH"), "5");
  // A value whose closing quote is missing runs to the end of the line.
  EXPECT_EQ(hls_attribute(R"(URI="open)", "URI"), "open");
  EXPECT_EQ(hls_attribute("A=1", "B"), std::nullopt);
}

TEST(HlsUri, RelativeNamesFollowThePlaylistFolderWithoutItsQuery) {
  EXPECT_EQ(resolve_hls_uri(master_url, "seg1.ts"), "https://media.example/v/seg1.ts");
  EXPECT_EQ(resolve_hls_uri(master_url, "https://other.example/x.ts"), "https://other.example/x.ts");
  // The name is appended to everything up to the playlist's last slash, and a leading slash of its
  // own is kept, hence the two in a row. A base without a slash, as in the next check, serves
  // whole as the prefix.
  EXPECT_EQ(resolve_hls_uri(master_url, "/x.ts"), "https://media.example/v//x.ts");
  EXPECT_EQ(resolve_hls_uri("noslash", "x.ts"), "noslashx.ts");
}

TEST(HlsMaster, ChoosesTheHighestBandwidthAndItsAudioRendition) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<HlsChoice> expected;
  };
  // Both renditions belong to the group "aud"; the default one comes second, so picking it shows
  // that DEFAULT=YES outranks order.
  const std::string audio_group =
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"a\",URI=\"a1.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"b\",DEFAULT=YES,URI=\"a2.m3u8\"\n";
  // Of two variants at 2400000 the earlier, mid.m3u8, stays, so only a strictly higher value may
  // replace the choice. With averages 100 and 200 the second variant wins, although its BANDWIDTH
  // of 1000 is below 9000. An audio group without a match leaves the variant chosen and the audio
  // empty. A variant line followed by another tag has no URI and is skipped, which here leaves
  // nothing to choose.
  const Row rows[] = {
      {"equal bandwidths keep the earliest",
       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2400000\nmid."
       "m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=2400000\nhigh.m3u8\n",
       HlsChoice{"https://media.example/v/mid.m3u8", std::nullopt}},
      {"average bandwidth comes first",
       "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=100,BANDWIDTH=9000\na.m3u8\n"
       "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=200,BANDWIDTH=1000\nb.m3u8\n",
       HlsChoice{"https://media.example/v/b.m3u8", std::nullopt}},
      {"default rendition of the group",
       audio_group + "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aud\"\r\nv.m3u8\r\n",
       HlsChoice{"https://media.example/v/v.m3u8", "https://media.example/v/a2.m3u8"}},
      {"first rendition without a default",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",URI=\"a1.m3u8\"\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\","
       "URI=\"a2.m3u8\"\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"aud\"\nv.m3u8",
       HlsChoice{"https://media.example/v/v.m3u8", "https://media.example/v/a1.m3u8"}},
      {"unmatched group", audio_group + "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"other\"\nv.m3u8\n",
       HlsChoice{"https://media.example/v/v.m3u8", std::nullopt}},
      {"variant without URI is passed over", "#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-ENDLIST\n", std::nullopt},
      {"no variants", "#EXTM3U\n#EXTINF:4,\nseg.ts\n", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(choose_hls_variant(row.text, master_url), row.expected) << row.name;
}

TEST(HlsMedia, NamesPartsLocallyOnceEachWithTheirExtensions) {
  // Local names are the prefix, a running number and the extension. The repeated seg1.m4s gets
  // v1.m4s again and uses up no number, so "nodot" becomes v3. The extension is read without the
  // query; a missing one, the six letters of "abcdef" and the hyphen in "a-b" all give ".bin".
  // CRLF endings become LF, the blank line goes, and the last line gains a newline.
  const std::string text =
      "#EXTM3U\r\n#EXT-X-MAP:URI=\"init.mp4\"\r\n#EXTINF:4,\r\nseg1.m4s\r\n\r\n#EXTINF:4,\r\nseg2.m4s?x=1\r\n"
      "#EXTINF:4,\r\nseg1.m4s\r\nnodot\r\nlong.abcdef\r\nhy.a-b\r\n#EXT-X-ENDLIST";
  auto local = localize_media_playlist(text, "https://m.example/p/v.m3u8?sig=1", "v");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->text,
            "#EXTM3U\n#EXT-X-MAP:URI=\"v0.mp4\"\n#EXTINF:4,\nv1.m4s\n#EXTINF:4,\nv2.m4s\n#EXTINF:4,\nv1.m4s\n"
            "v3.bin\nv4.bin\nv5.bin\n#EXT-X-ENDLIST\n");
  // Parts stand in the order of their first use. A part keeps its own query, as seg2 does, but
  // does not take over the playlist's "?sig=1".
  const std::vector<HlsPart> parts = {
      {"https://m.example/p/init.mp4", "v0.mp4"},     {"https://m.example/p/seg1.m4s", "v1.m4s"},
      {"https://m.example/p/seg2.m4s?x=1", "v2.m4s"}, {"https://m.example/p/nodot", "v3.bin"},
      {"https://m.example/p/long.abcdef", "v4.bin"},  {"https://m.example/p/hy.a-b", "v5.bin"},
  };
  EXPECT_EQ(local->parts, parts);
}

TEST(HlsMedia, KeysAreFetchedAsPartsAndUnquotedUrisRefuseThePlaylist) {
  auto keyed = localize_media_playlist(
      "#EXT-X-KEY:METHOD=AES-128,URI=\"https://k.example/key?t=1\",IV=0x000102030405060708090a0b0c0d0e0f\n"
      "#EXT-X-KEY:METHOD=NONE\nseg.ts\n#EXT-X-ENDLIST\n",
      "https://m.example/a.m3u8", "a");
  ASSERT_TRUE(keyed);
  // The key takes number 0, and having no extension it becomes a0.bin. METHOD=NONE names no URI
  // and uses up no number, so the segment is a1.ts. The IV is copied unchanged, as decryption
  // needs the same value.
  EXPECT_EQ(keyed->text,
            "#EXT-X-KEY:METHOD=AES-128,URI=\"a0.bin\",IV=0x000102030405060708090a0b0c0d0e0f\n"
            "#EXT-X-KEY:METHOD=NONE\na1.ts\n#EXT-X-ENDLIST\n");
  EXPECT_EQ(keyed->parts.front().url, "https://k.example/key?t=1");

  // An unquoted URI is not rewritten to a local name but refuses the whole playlist, so a path
  // like this one does not reach the output.
  auto unquoted =
      localize_media_playlist("#EXT-X-MAP:URI=/etc/passwd\nseg.ts\n", "https://m.example/a.m3u8", "v");
  ASSERT_FALSE(unquoted);
  EXPECT_EQ(unquoted.error(), HlsRefusal::UnquotedUri);
}

TEST(HlsMedia, OnlyTheTagsThatShapeTheJoinAreWrittenAndEachValueAfresh) {
  // Comments, the date tag, the unknown tag, segment titles and the KEYFORMAT and OTHER attributes
  // all drop out. The text ends in a lone CR, which is accepted as part of the last line's ending;
  // the next test refuses a CR in the middle of a line.
  auto local = localize_media_playlist(
      "#EXTM3U\n# comment naming /etc/passwd\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n"
      "#EXT-X-MEDIA-SEQUENCE:3\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:00Z\n"
      "#EXT-X-UNKNOWN:URI=\"/etc/passwd\"\n#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"100@0\"\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",KEYFORMAT=\"identity\",OTHER=\"../x\"\n"
      "#EXTINF:2.002,title naming ../x\n#EXT-X-BYTERANGE:50@100\ns.m4s\n#EXT-X-DISCONTINUITY\n"
      "#EXTINF:1,\ns.m4s\n#EXT-X-ENDLIST\r",
      "https://m.example/p/v.m3u8", "v");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->text,
            "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:3\n"
            "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-MAP:URI=\"v0.mp4\",BYTERANGE=\"100@0\"\n"
            "#EXT-X-KEY:METHOD=AES-128,URI=\"v1.bin\"\n#EXTINF:2.002,\n#EXT-X-BYTERANGE:50@100\nv2.m4s\n"
            "#EXT-X-DISCONTINUITY\n#EXTINF:1,\nv2.m4s\n#EXT-X-ENDLIST\n");
  // The three are the map, the key and s.m4s. The segment is used once with a byte range and once
  // without, yet it is fetched only once.
  EXPECT_EQ(local->parts.size(), 3u);
}

// ffmpeg ends a line also at a lone CR or a NUL, and follows variant and
// rendition tags to other playlists: each would let the served text name a
// file here.
TEST(HlsMedia, HiddenLinesOtherPlaylistsAndLiveStreamsAreRefused) {
  // Completes a row with a segment and the end tag, so that the row is refused for its own fault
  // and not for being live.
  const std::string end = "#EXTINF:1,\nseg.ts\n#EXT-X-ENDLIST\n";
  // The comment and the unknown tag would not be written out anyway, yet a CR or NUL in them still
  // refuses the playlist. "Live" stands for a missing #EXT-X-ENDLIST. The IV 0x1 is too short:
  // AES-128 needs 16 bytes, which is 32 hex digits, as in the key test above.
  const struct {
    const char* name;
    std::string text;
    HlsRefusal refusal;
  } rows[] = {
      {"CR in the version tag", "#EXTM3U\n#EXT-X-VERSION:3\r/etc/passwd\n" + end, HlsRefusal::HiddenLine},
      {"NUL in an unknown tag", std::string("#EXTM3U\n#EXT-X-FOO:a\0/etc/passwd\n", 34) + end,
       HlsRefusal::HiddenLine},
      {"CR after a quoted key URI", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\r../secret.ts\n" + end,
       HlsRefusal::HiddenLine},
      {"CR in a comment", "#EXTM3U\n# x\r../../secret.ts\n" + end, HlsRefusal::HiddenLine},
      {"a rendition", "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"/tmp/a.m3u8\"\n" + end,
       HlsRefusal::NestedPlaylist},
      {"a variant", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n/tmp/v.m3u8\n" + end,
       HlsRefusal::NestedPlaylist},
      {"no end tag", "#EXTM3U\n#EXT-X-TARGETDURATION:100000\n#EXTINF:1,\nseg.ts\n", HlsRefusal::Live},
      {"a duration that is no number", "#EXTM3U\n#EXTINF:one,\nseg.ts\n#EXT-X-ENDLIST\n",
       HlsRefusal::Unreadable},
      {"an IV that is no IV", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x1\n" + end,
       HlsRefusal::Unreadable},
      {"a key method we do not join", "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n" + end,
       HlsRefusal::Unreadable},
      {"an attribute list that does not read", "#EXTM3U\n#EXT-X-MAP:URI=\"i.mp4\"x\n" + end,
       HlsRefusal::Unreadable},
  };
  for (const auto& row : rows) {
    auto local = localize_media_playlist(row.text, "https://m.example/p/v.m3u8", "v");
    ASSERT_FALSE(local) << row.name;
    EXPECT_EQ(local.error(), row.refusal) << row.name;
  }
}

TEST(HlsMedia, PartListsAreBounded) {
  std::string text;
  // The loop includes the limit itself, which makes one part too many. The names must differ,
  // because a repeated one would share its part. The end tag is missing too, so the expected
  // reason also shows that the limit is reported ahead of Live.
  for (std::size_t i = 0; i <= max_hls_parts; ++i) text += "s" + std::to_string(i) + ".ts\n";
  auto local = localize_media_playlist(text, "https://m.example/a.m3u8", "v");
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error(), HlsRefusal::TooManyParts);
}

TEST(HlsStream, SegmentsBecomeOneSegmentOnlyWhereTheyReadTheSame) {
  const std::string url = "https://m.example/p/v.m3u8";
  // Runs both steps in turn. The first must accept the text, so an empty result comes from the
  // second step, and the rows refused below are all valid media playlists.
  auto streamed = [&](const std::string& text) {
    auto local = localize_media_playlist(text, url, "v");
    EXPECT_TRUE(local) << text;
    return stream_media_playlist(*local, "v");
  };

  auto ts = streamed(
      "#EXTM3U\r\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n# a comment\n#EXTINF:0.5,\nseg0.ts\n"
      "#EXTINF:0.25,title\nseg1.ts?x=1\n#EXT-X-ENDLIST");
  ASSERT_TRUE(ts);
  // The durations add up, 0.5 + 0.25 = 0.75, and are written with six decimals. The joined file
  // takes its extension from the segments.
  EXPECT_EQ(ts->text,
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.750000,\nvstream.ts\n"
            "#EXT-X-ENDLIST\n");
  EXPECT_EQ(ts->stream_name, "vstream.ts");
  EXPECT_EQ(ts->leading_parts, 0u);

  // The map stays a file of its own, fetched first.
  auto fmp4 = streamed("#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:2,\na.m4s\n#EXT-X-ENDLIST\n");
  ASSERT_TRUE(fmp4);
  EXPECT_EQ(fmp4->text,
            "#EXTM3U\n#EXT-X-MAP:URI=\"v0.mp4\"\n#EXTINF:2.000000,\nvstream.m4s\n#EXT-X-ENDLIST\n");
  // Counts the parts to fetch ahead of the stream: here just the map, v0.mp4. The MPEG-TS playlist
  // above has no map and so counts 0.
  EXPECT_EQ(fmp4->leading_parts, 1u);

  // One joined segment has a single duration and no inner borders. A key, a byte range, a
  // discontinuity or a map that comes late or twice applies to a certain place in the list, which
  // one entry cannot express. A missing duration would leave the sum unknown, and a segment named
  // twice is only one part in the list.
  const struct {
    const char* name;
    std::string text;
  } refused[] = {
      {"no #EXTM3U first", "#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n"},
      {"a key", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n"},
      {"a byte range", "#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:10@0\na.ts\n#EXT-X-ENDLIST\n"},
      {"a discontinuity",
       "#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:1,\nb.ts\n#EXT-X-ENDLIST\n"},
      {"a segment named twice", "#EXTM3U\n#EXTINF:1,\na.ts\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n"},
      {"a segment without duration", "#EXTM3U\na.ts\n#EXTINF:1,\nb.ts\n#EXT-X-ENDLIST\n"},
      {"a map after a segment", "#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-MAP:URI=\"i.mp4\"\n#EXT-X-ENDLIST\n"},
      {"a second map",
       "#EXTM3U\n#EXT-X-MAP:URI=\"i.mp4\"\n#EXT-X-MAP:URI=\"j.mp4\"\n#EXTINF:1,\na.m4s\n"
       "#EXT-X-ENDLIST\n"},
      {"a map with a byte range",
       "#EXTM3U\n#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"10@0\"\n#EXTINF:1,\na.m4s\n"
       "#EXT-X-ENDLIST\n"},
      {"no segment", "#EXTM3U\n#EXT-X-ENDLIST\n"},
  };
  for (const auto& row : refused) EXPECT_FALSE(streamed(row.text)) << row.name;
}

}  // namespace
}  // namespace cw::recording
