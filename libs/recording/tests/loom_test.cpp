/*
 * Checks how outside text about a Loom video is turned into values the import can use: a pasted
 * link into an id, two JSON replies into title, dates and a media source, a title into a file
 * name, and a signed URL into a cookie header. The tests share no state and work from literal
 * strings, so they can run in any order. Refused input is expected as an empty optional or a
 * default value.
 */
#include <gtest/gtest.h>

#include <regex>

#include "cw/recording/import/loom.hpp"

namespace cw::recording {
namespace {

TEST(LoomLink, TheLinkRule) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  // The host may be in any case, but the scheme and the path word must be lower case. The length
  // rows use 15 digits and id + id + "0", 65 digits; both are refused, while 64 pass below.
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"https://www.loom.com/share/my-demo-video-" + id + "?sid=1#t=3", id},
      {"https://www.loom.com/share/my-demo-" + std::string("0123456789ABCDEF0123456789ABCDEF"), id},
      {"  \n https://loom.com/embed/" + id + " \r\n", id},
      {"loom.com/v/" + id, id},
      {"http://LOOM.com/share/" + id, id},
      {"https://www.loom.com/Share/" + id, std::nullopt},
      {"HTTPS://www.loom.com/share/" + id, std::nullopt},
      {"https://notloom.com/share/" + id, std::nullopt},
      {"https://loom.com.evil.example/share/" + id, std::nullopt},
      {"https://www.loom.com:443/share/" + id, std::nullopt},
      {"https://www.loom.com/share/" + id.substr(0, 15), std::nullopt},
      {"https://www.loom.com/share/" + id + id + "0", std::nullopt},
      {"https://www.loom.com/share/" + id.substr(0, 31) + "g", std::nullopt},
      {"https://www.loom.com/share", std::nullopt},
      {"https://www.loom.com/share/", std::nullopt},
      {"https://www.loom.com", std::nullopt},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(parse_loom_link(text), expected) << text;
  EXPECT_EQ(parse_loom_link("https://www.loom.com/share/" + id + id), id + id);  // 64 digits
}

TEST(LoomVideoReply, TitleDatesAndDownloadPermission) {
  auto reply = [](const char* text) { return read_loom_video(*json::parse(text)); };
  // The two permission fields disagree here, and download_enabled decides.
  EXPECT_EQ(reply(R"({"data":{"getVideo":{"name":"  Demo  ","createdAt":"2026-01-02T03:04:05Z",)"
                  R"("downloadable":true,"download_enabled":false}}})"),
            (LoomVideo{"Demo", "2026-01-02T03:04:05Z", false}));
  EXPECT_EQ(reply(R"({"data":{"getVideo":{"download_enabled":true}}})"), (LoomVideo{{}, {}, true}));
  // A blank name counts as no title, and "yes" is not a boolean, so the result equals the default.
  EXPECT_EQ(reply(R"({"data":{"getVideo":{"name":"   ","downloadable":"yes"}}})"), LoomVideo{});
  EXPECT_EQ(reply(R"({"data":null})"), LoomVideo{});
}

TEST(LoomFileName, UnsafeCharactersGoAndLongTitlesAreCut) {
  // The row of 120 dots and an "x" fixes the order of steps: cutting to 100 characters first
  // leaves dots alone, which then fall back to the default name. In the last row the unfinished
  // pair e2 82 becomes one U+FFFD, not two.
  const std::pair<std::optional<std::string>, std::string> rows[] = {
      {std::nullopt, "Loom video"},
      {"", "Loom video"},
      {"   Weekly: update for “Friday”?..", "Weekly update for “Friday”"},
      {"?"
       "?//..",
       "Loom video"},
      {"tab\there\x7f\xc2\x85 end", "tabhere end"},
      {std::string(150, 'x'), std::string(100, 'x')},
      // Never a dots-only name; bytes that are no UTF-8 become U+FFFD.
      {". .", "Loom video"},
      {".. . ..", "Loom video"},
      {std::string(120, '.') + "x", "Loom video"},
      {"a\xff\xc3"
       "b\xe2\x82",
       "a\xef\xbf\xbd\xef\xbf\xbd"
       "b\xef\xbf\xbd"},
  };
  for (const auto& [title, expected] : rows) EXPECT_EQ(loom_file_name(title), expected) << title.value_or("");
  // 100 CJK characters are 300 bytes, more than a file name may hold.
  std::string cjk;
  for (int i = 0; i < 100; ++i) cjk += "語";
  const auto name = loom_file_name(cjk);
  // The cut falls between characters: 240 bytes are 80 whole characters of 3 bytes.
  EXPECT_EQ(name.size(), 240u);
  EXPECT_EQ(name, cjk.substr(0, 240));
}

TEST(LoomSourceReply, UrlsCredentialsAndKinds) {
  auto read = [](const char* text) { return read_loom_source(*json::parse(text)); };
  using K = LoomSourceKind;
  // The signed parameters replace the URL's own query, so old=1 is gone.
  EXPECT_EQ(
      read(
          R"({"url":"https://cdn.example/v.mp4?old=1","part_credentials":{"Policy":"P","Signature":"S","Key-Pair-Id":"K"}})"),
      (LoomSource{K::Mp4, "https://cdn.example/v.mp4?Policy=P&Signature=S&Key-Pair-Id=K"}));
  // An empty Policy gives way to Expires, whose plus sign is dropped.
  EXPECT_EQ(
      read(
          R"({"url":"https://cdn.example/v.mp4","part_credentials":{"Policy":"","Expires":"+1700000000","Signature":"S","Key-Pair-Id":"K"}})"),
      (LoomSource{K::Mp4, "https://cdn.example/v.mp4?Expires=1700000000&Signature=S&Key-Pair-Id=K"}));
  // A negative Expires is left out, yet the other two parameters are still added.
  EXPECT_EQ(
      read(
          R"({"url":"https://cdn.example/v.mp4","part_credentials":{"Expires":-5,"Signature":"S","Key-Pair-Id":"K"}})"),
      (LoomSource{K::Mp4, "https://cdn.example/v.mp4?Signature=S&Key-Pair-Id=K"}));
  // Without a Key-Pair-Id the credentials are ignored, and the URL keeps its own query.
  EXPECT_EQ(read(R"({"url":"https://cdn.example/v.mp4?keep=1","part_credentials":{"Signature":"S"}})"),
            (LoomSource{K::Mp4, "https://cdn.example/v.mp4?keep=1"}));
  // The path's extension decides the kind, in any case; the .mp4 in the query does not count.
  EXPECT_EQ(read(R"({"url":"https://cdn.example/V.M3U8?file=x.mp4"})"),
            (LoomSource{K::M3u8, "https://cdn.example/V.M3U8?file=x.mp4"}));
  EXPECT_EQ(read(R"({"url":"https://cdn.example/a.mpd"})")->kind, K::Mpd);
  EXPECT_EQ(read(R"({"url":"http://cdn.example/v.mp4"})"), std::nullopt);
  EXPECT_EQ(read(R"({"url":"HTTPS://cdn.example/v.mp4"})"), std::nullopt);
  EXPECT_EQ(read(R"({"other":1})"), std::nullopt);
}

TEST(LoomAnonymousId, IsAFreshVersionFourUuid) {
  // The fixed 4 is the UUID version, and [89ab] holds the variant bits.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const auto a = new_anonymous_id();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, new_anonymous_id());
}

TEST(LoomCookie, QueryParametersAndTheSignedCookie) {
  // The first "b" wins. Present but empty gives "", which differs from the empty optional of a
  // missing name.
  EXPECT_EQ(url_query_param("https://h/p?a=1&b=&c&b=2", "b"), "");
  EXPECT_EQ(url_query_param("https://h/p?a=1", "z"), std::nullopt);
  EXPECT_EQ(url_query_param("https://h/p", "a"), std::nullopt);
  EXPECT_EQ(loom_cookie_header("https://h/p.m3u8?Policy=P&Signature=S&Key-Pair-Id=K"),
            "CloudFront-Policy=P; CloudFront-Signature=S; CloudFront-Key-Pair-Id=K");
  EXPECT_EQ(loom_cookie_header("https://h/p.m3u8?Expires=9&Signature=S&Key-Pair-Id=K"),
            "CloudFront-Expires=9; CloudFront-Signature=S; CloudFront-Key-Pair-Id=K");
  EXPECT_EQ(loom_cookie_header("https://h/p.m3u8?Policy=P&Key-Pair-Id=K"), std::nullopt);
  // A key pair and signature with neither Policy nor Expires give no header at all.
  EXPECT_EQ(loom_cookie_header("https://h/p.m3u8?Signature=S&Key-Pair-Id=K"), std::nullopt);
}

}  // namespace
}  // namespace cw::recording
