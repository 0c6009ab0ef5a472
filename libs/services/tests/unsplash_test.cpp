// Stock photos: the search reply's shapes as a table of texts, and the
// search, download and thumbnail cache against the loopback HTTPS server
// serving both the backend's "unsplash" function and the image host.
#include "cw/services/unsplash.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "cw/core/files.hpp"
#include "cw/net/test_server.hpp"
#include "cw/services/downloads.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/log_capture.hpp"
#include "pictures.hpp"

namespace cw::services {
namespace {

namespace fs = std::filesystem;
using net::testing::TestHttpsServer;

// The shortest photo entry these tests use that still reads: four members, with author, links and
// color left out.
constexpr std::string_view kPhoto = R"({"id":"p1","thumb":"t","full":"f","downloadLocation":"d"})";

// Both arguments go in as raw JSON text, so `photos` may hold several objects joined by commas and
// `rest` must bring its own leading comma. With kPhoto and `,"totalPages":3` the result is
// `{"results":[{...}],"totalPages":3}`. The doubled braces in the pattern are literal ones.
std::string reply_with(std::string_view photos, std::string_view rest = "") {
  return fmt::format(R"({{"results":[{}]{}}})", photos, rest);
}

// The table decides which texts read and how the others fail; the checks after it look at the
// values that were read and at the edges of the page count.
TEST(SearchReply, Shapes) {
  struct Case {
    std::string text;
    // Compared as a prefix, so a row can leave the end of the message open, as the one with a
    // numeric color does.
    std::string error;  // empty: reads
  };
  // Members the reader does not know (`x`, `y`) are passed over and a null author is accepted, but
  // a missing or repeated member is refused by name. The text cut at 20 characters ends inside the
  // first id: `{"results":[` is 12 of them and `{"id":"p` the other 8.
  const std::vector<Case> cases = {
      {R"({"results":[]})", ""},
      {reply_with(R"({"id":"a","thumb":"t","full":"f","downloadLocation":"d","author":null,"x":1})",
                  R"(,"y":2)"),
       ""},
      {reply_with(std::string(kPhoto) + R"(,{"id":"b","thumb":"t","full":"f"})"),
       "unexpected reply: missing field `downloadLocation`"},
      {reply_with(R"({"full":"f","downloadLocation":"d"})"), "unexpected reply: missing field `id`"},
      {R"({"totalPages":1})", "unexpected reply: missing field `results`"},
      {reply_with(kPhoto, R"(,"totalPages":4294967295)"), ""},
      {reply_with(R"({"id":"a","id":"b","thumb":"t","full":"f","downloadLocation":"d"})"),
       "unexpected reply: duplicate field `id`"},
      {reply_with(R"({"id":"a","thumb":"t","full":"f","downloadLocation":"d","color":3})"),
       "unexpected reply: "},
      // Text that is no JSON at all is the backend call's own failure.
      {reply_with(kPhoto).substr(0, 20), "Failed to read JSON: EOF while parsing"},
      {"", "Failed to read JSON: "},
      {R"({"results":[]}])", "Failed to read JSON: trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = read_search_reply(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error();
    } else {
      // Stops the test here if the text was read after all, since the next line needs an error to
      // look at.
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
    }
  }
  auto empty = read_search_reply(R"({"results":[]})");
  ASSERT_TRUE(empty);
  // A reply without `totalPages` still reads, and counts as zero pages.
  EXPECT_EQ(empty->total_pages, 0u);
  auto whole = read_search_reply(reply_with(kPhoto, R"(,"totalPages":4294967295)"));
  ASSERT_TRUE(whole);
  // 4294967295 is 2^32 - 1, the largest count that fits in 32 unsigned bits; the loop below shows
  // that one more is refused and not wrapped to 0.
  EXPECT_EQ(whole->total_pages, 4294967295u);
  EXPECT_EQ(whole->results.at(0).download_location, "d");
  // An author that is left out ends up as no value, not as an empty string.
  EXPECT_EQ(whole->results.at(0).author, std::nullopt);
  for (std::string_view pages : {"-1", "2.5", "4294967296"})
    EXPECT_FALSE(read_search_reply(reply_with(kPhoto, fmt::format(R"(,"totalPages":{})", pages)))) << pages;
  // Valid JSON of the wrong kind fails as an unexpected reply, not as a JSON reading error, so the
  // two causes stay apart in the message.
  for (std::string_view whole_reply : {R"("photos")", "12"}) {
    auto wrong = read_search_reply(whole_reply);
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().starts_with("unexpected reply: invalid type")) << wrong.error();
  }
}

// The id becomes part of a file name, so two different ids must not end up as the same name. An id
// that is already plain and short enough stays as it is; any other gets a suffix.
TEST(SafePhotoId, KeepsPlainIdsAndTellsReducedOnesApart) {
  EXPECT_EQ(safe_photo_id("Ab-9_x"), "Ab-9_x");
  // The slash and the colon are dropped, which leaves `abc_-1`; a dash and 8 more characters
  // follow, 15 in all.
  const std::string reduced = safe_photo_id("a/b:c_-1");
  EXPECT_TRUE(reduced.starts_with("abc_-1-")) << reduced;
  EXPECT_EQ(reduced.size(), std::string("abc_-1-").size() + 8);
  // Both ids lose their only character, so the suffix alone tells them apart.
  EXPECT_NE(safe_photo_id("/"), safe_photo_id(":"));
  // Without the suffix `ab/` would shrink to `ab` and share a file with the photo that really has
  // that id.
  EXPECT_NE(safe_photo_id("ab/"), safe_photo_id("ab"));
  // 128 characters is the longest id kept whole.
  const std::string longest(128, 'x');
  EXPECT_EQ(safe_photo_id(longest), longest);
  // One character over the bound: 119 of the id, a dash and 8 of suffix make 128 again, so a cut
  // id is no longer than the longest whole one.
  const std::string cut = safe_photo_id(longest + "x");
  EXPECT_EQ(cut.size(), 128u);
  EXPECT_TRUE(cut.starts_with(std::string(119, 'x') + "-")) << cut;
  // The two ids differ only in their 129th character, which the cut removes, so the suffix has to
  // be worked out from the whole id.
  EXPECT_NE(cut, safe_photo_id(longest + "y"));
}

// Covers the credit in both forms, the JSON value stored for a photo and the line of text made
// from such a value, and checks that a photo source gives the same as the free functions.
TEST(PhotoCredit, ValueAndLine) {
  Photo bare;
  bare.id = "p1";
  // Only the id is set, so each optional member has to appear as null and not be left out. The
  // comparison is on compact text, which also fixes the order of the members.
  const json::Value value = photo_credit_value(bare, "unsplash-p1.jpg");
  EXPECT_EQ(
      json::to_compact(value),
      R"({"image":"unsplash-p1.jpg","id":"p1","author":null,"authorUrl":null,"photoUrl":null,"color":null})");
  // The referral query is joined with `?`, or with `&` when the address already has a query, as
  // `A?x=1` does below.
  const std::string ref = "utm_source=clipwright&utm_medium=referral";
  // Each row is a stored credit and its line. An empty, null or missing author becomes `an
  // Unsplash photographer`, and without a usable author address the name has no link. A photo
  // address that is missing or not a string falls back to the site's own, and a credit that is not
  // an object at all gets every fallback.
  const std::vector<std::pair<std::string, std::string>> lines = {
      {R"({"author":"Ann Lee","authorUrl":"A","photoUrl":"P"})",
       "Photo by Ann Lee (A?" + ref + ") on Unsplash (P?" + ref + ")"},
      {R"({"author":"","photoUrl":"P"})", "Photo by an Unsplash photographer on Unsplash (P?" + ref + ")"},
      {R"({"author":null,"authorUrl":""})",
       "Photo by an Unsplash photographer on Unsplash (https://unsplash.com?" + ref + ")"},
      {R"({"author":"B","authorUrl":"A?x=1","photoUrl":3,"credit":"z"})",
       "Photo by B (A?x=1&" + ref + ") on Unsplash (https://unsplash.com?" + ref + ")"},
      {"null", "Photo by an Unsplash photographer on Unsplash (https://unsplash.com?" + ref + ")"},
      {R"("text")", "Photo by an Unsplash photographer on Unsplash (https://unsplash.com?" + ref + ")"},
  };
  // Even the source that stands in when photos are unavailable has to credit pictures already in a
  // project.
  const UnavailablePhotoSource stand_in;
  for (const auto& [credit, line] : lines) {
    const json::Value v = *json::parse(credit);
    EXPECT_EQ(photo_credit_text(v), line) << credit;
    EXPECT_EQ(stand_in.credit_text(v), line) << credit;
  }
  EXPECT_EQ(stand_in.credit_value(bare, "unsplash-p1.jpg"), value);
  EXPECT_EQ(stand_in.referral_link("https://x/?a"), "https://x/?a&" + ref);
}

// The backend's "unsplash" function and the image host on one server. A
// download's location names the reply's "url" in `download_replies`;
// "/img/<n>" serves a picture of n bytes (a small JPEG, with zeros after its
// end when n is larger), "/img/stall" a few bytes and then nothing.
class Unsplash : public ::testing::Test {
 protected:
  // The handlers read `search_reply` and `download_replies` when a request arrives, not when they
  // are registered, so a test can change the answers between calls.
  Unsplash() {
    settings.backend_url = server.url("");
    settings.api_key = "key";
    settings.ca_file = server.ca_file();
    origin = server.url("");
    server.server().Post("/functions/v1/unsplash", [this](const httplib::Request& req,
                                                          httplib::Response& res) {
      // One address serves both backend calls: a body with a `download` member is a download
      // lookup and is answered by its location; anything else gets the search reply.
      auto body = json::parse(req.body);
      if (body && body->is_object() && body->get("download") != nullptr) {
        // at() throws for an unknown location, so a test must enter each location it uses in the
        // map before the download.
        return res.set_content(download_replies.at(body->get("download")->as_string()), "application/json");
      }
      res.set_content(search_reply, "application/json");
    });
    server.server().Get("/img/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100, "image/jpeg",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The reply promises 100 bytes. The first call, at offset 0,
                                 // sends 3; the next waits until the server is released or 60
                                 // seconds have passed, then ends the transfer by returning false.
                                 if (offset == 0) return sink.write("abc", 3);
                                 server.wait_released(std::chrono::seconds(60));
                                 return false;
                               });
    });
    server.server().Get("/img/signed", [](const httplib::Request&, httplib::Response& res) {
      // The body really is 1000 bytes long, so only the plus sign in the length is wrong.
      res.set_header("Content-Length", "+1000");
      res.body = std::string(1000, 'j');
    });
    server.server().Get("/img/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      std::string picture = small_jpeg();
      // The maximum keeps the JPEG whole when n is smaller than it, so `/img/7` serves a readable
      // picture and not 7 bytes of one. A larger n gives a body of exactly that size.
      picture.resize(std::max<std::size_t>(picture.size(), std::stoull(req.matches[1])), '\0');
      res.set_content(picture, "image/jpeg");
    });
  }
  // `location` is a key of `download_replies`, not an address. The default full address is
  // `/img/7`, a path the download replies do not use, so a request for it shows that the download
  // fell back to the photo's own address.
  Photo photo(std::string location, std::string full = "") {
    Photo p;
    p.id = "p1";
    p.thumb = origin + "/img/5";
    p.full = full.empty() ? origin + "/img/7" : full;
    p.download_location = std::move(location);
    return p;
  }
  // Backend calls are POSTs, so keeping the GETs leaves what was asked of the image host, in order
  // and with the query.
  std::vector<std::string> image_paths() {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.method == "GET") out.push_back(r.path);
    return out;
  }
  TestHttpsServer server;
  ServiceSettings settings;
  std::string origin;
  std::string search_reply = R"({"results":[],"totalPages":0})";
  std::map<std::string, std::string> download_replies;
  testing::TempFolder package;
};

TEST_F(Unsplash, SearchSendsItsRequest) {
  search_reply = reply_with(kPhoto, R"(,"totalPages":3)");
  // The blanks around the words are trimmed before sending: the first request body below has plain
  // `sea`, and page 1.
  auto first = search_unsplash_first_page(settings, " \tsea\n");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 1u);
  // The quotes in the query must arrive escaped, or the request body would not be valid JSON.
  auto page = search_unsplash(settings, "a \"b\"", 2);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->total_pages, 3u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"query":"sea","page":1})");
  EXPECT_EQ(requests[1].body, R"({"query":"a \"b\"","page":2})");

  search_reply = R"({"totalPages":1})";
  auto bad = search_unsplash(settings, "sea", 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unexpected reply: missing field `results`");

  // A repeated member is seen in the reply as it came over the wire.
  search_reply = reply_with(R"({"id":"a","id":"b","thumb":"t","full":"f","downloadLocation":"d"})");
  auto twice = search_unsplash(settings, "sea", 1);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "unexpected reply: duplicate field `id`");

  // The reply ends inside the results array, so it fails as unreadable JSON and not as a missing
  // field.
  search_reply = R"({"results":[)";
  auto cut = search_unsplash(settings, "sea", 1);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("Failed to read JSON: EOF while parsing")) << cut.error();
}

TEST_F(Unsplash, DownloadAddressAndHost) {
  const std::string full = origin + "/img/7";
  // The refused addresses each miss the allowed origin in one way: another host name for the same
  // server, a user part before the host, the allowed host only after a `#`, another port, or no
  // address at all.
  download_replies = {
      {"query", fmt::format(R"({{"url":"{}/img/9?ixid=1"}})", origin)},
      {"plain", fmt::format(R"({{"url":"{}/img/9"}})", origin)},
      {"null", R"({"url":null})"},
      {"number", R"({"url":3})"},
      {"none", R"({"other":"x"})"},
      {"array", "[1]"},
      {"lookalike", fmt::format(R"({{"url":"{}/img/9"}})", server.url("", "localhost"))},
      {"user", fmt::format(R"({{"url":"https://x@127.0.0.1:{}/img/9"}})", server.port())},
      {"fragment",
       fmt::format(R"({{"url":"https://localhost:{}#127.0.0.1:{}/img/9"}})", server.port(), server.port())},
      {"port", R"({"url":"https://127.0.0.1:1/img/9"})"},
      {"empty", R"({"url":""})"},
  };
  struct Case {
    std::string location;
    std::string fetched;  // the image request's path; empty: refused
  };
  // An accepted address gets the size and format parameters, after `&` if it has a query and after
  // `?` if not. When the reply has no `url` string, the photo's full address is fetched as it
  // stands. An empty string is still a string, so it is refused and does not fall back.
  const std::vector<Case> cases = {
      {"query", "/img/9?ixid=1&w=3840&fm=jpg&q=85"},
      {"plain", "/img/9?w=3840&fm=jpg&q=85"},
      {"null", "/img/7"},
      {"number", "/img/7"},
      {"none", "/img/7"},
      {"array", "/img/7"},
      {"lookalike", ""},
      {"user", ""},
      {"fragment", ""},
      {"port", ""},
      {"empty", ""},
  };
  const fs::path assets = package / "assets";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    // Clears the record so that image_paths() below holds this row's requests only.
    server.clear_requests();
    auto got = download_unsplash_photo(settings, origin, photo(c.location), assets);
    if (c.fetched.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "not an Unsplash image");
      // The refusal has to come before any request goes to the image host, not after a fetch.
      EXPECT_TRUE(image_paths().empty());
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->file_name, "unsplash-p1.jpg");
      EXPECT_EQ(image_paths(), std::vector<std::string>{c.fetched});
      // The image fetch follows the backend lookup, so the last request is the one the image host
      // saw; it carries no user agent text.
      EXPECT_EQ(server.requests().back().header("user-agent"), "");
    }
  }
}

TEST_F(Unsplash, DownloadSizeReplaceAndStop) {
  // 41943040 is 40 x 1024 x 1024, the largest size accepted; `over` asks for one byte more.
  download_replies = {{"max", fmt::format(R"({{"url":"{}/img/41943040"}})", origin)},
                      {"over", fmt::format(R"({{"url":"{}/img/41943041"}})", origin)},
                      {"stall", fmt::format(R"({{"url":"{}/img/stall"}})", origin)},
                      {"signed", fmt::format(R"({{"url":"{}/img/signed"}})", origin)}};
  const fs::path assets = package / "assets";
  fs::create_directory(assets);
  // An older picture under the same name shows that a failed or stopped download leaves the
  // existing file untouched, and that the last one replaces it.
  std::ofstream(assets / "unsplash-p1.jpg") << "old";

  auto over = download_unsplash_photo(settings, origin, photo("over"), assets);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "image too large");

  // A length is digits only: a signed one leaves open where the body ends,
  // so the reply is refused rather than read as 1,000.
  auto signed_length = download_unsplash_photo(settings, origin, photo("signed"), assets);
  ASSERT_FALSE(signed_length);
  EXPECT_TRUE(signed_length.error().starts_with("download failed: ")) << signed_length.error();
  EXPECT_EQ(read_file(assets / "unsplash-p1.jpg").value_or(""), "old");

  const auto stop = std::make_unique<std::stop_source>();
  // The first progress report asks for the stop. The host then sends nothing more, so the download
  // has to notice the stop while it waits for bytes, not only when some arrive.
  const Progress stopping(stop->get_token(), [&](std::uint64_t, std::uint64_t) { stop->request_stop(); });
  auto stopped = download_unsplash_photo(settings, origin, photo("stall"), assets, stopping);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "cancelled");
  EXPECT_EQ(read_file(assets / "unsplash-p1.jpg").value_or(""), "old");

  std::uint64_t last_done = 0;
  std::uint64_t last_total = 0;
  const Progress progress(std::stop_token{}, [&](std::uint64_t done, std::uint64_t total) {
    last_done = done;
    last_total = total;
  });
  auto max = download_unsplash_photo(settings, origin, photo("max"), assets, progress);
  ASSERT_TRUE(max) << max.error();
  // The whole body is stored, including the zeros after the end of the JPEG, and the progress ends
  // with done equal to total.
  EXPECT_EQ(fs::file_size(assets / "unsplash-p1.jpg"), 41943040u);
  EXPECT_EQ(last_done, 41943040u);
  EXPECT_EQ(last_total, 41943040u);
  EXPECT_EQ(std::distance(fs::directory_iterator(assets), fs::directory_iterator()), 1)
      << "no temporary left";
}

// A package moved away during a download is not made again.
TEST_F(Unsplash, DownloadMakesOnlyTheAssetsFolder) {
  download_replies = {{"plain", fmt::format(R"({{"url":"{}/img/9"}})", origin)}};
  // The assets folder does not exist yet and is created, but only that last level: below, its
  // parent is missing too and the download fails.
  auto made = download_unsplash_photo(settings, origin, photo("plain"), package / "assets");
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::is_regular_file(package / "assets" / "unsplash-p1.jpg"));
  const fs::path gone = package / "moved.clipwright";
  auto missing = download_unsplash_photo(settings, origin, photo("plain"), gone / "assets");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(fs::exists(gone));
}

// What a hostile or broken image host and backend send instead: nothing of
// it is kept, and the user reads one short line.
TEST_F(Unsplash, AnswersThatAreNoPictureOrNameAreRefused) {
  server.server().Get("/img/page", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><html><body>Sign in to continue</body></html>", "text/html");
  });
  download_replies = {{"page", fmt::format(R"({{"url":"{}/img/page"}})", origin)},
                      {"plain", fmt::format(R"({{"url":"{}/img/9"}})", origin)}};
  const fs::path assets = package / "assets";
  // Has to exist before the download, so that the line it logs is captured.
  testing::LogCapture log;
  auto page = download_unsplash_photo(settings, origin, photo("page"), assets);
  ASSERT_FALSE(page);
  // The panel and the tools put the service's name before it: once is enough.
  EXPECT_EQ(page.error(), "the photo's address did not give a picture");
  // The full address and the exact reason go to the log, once, while the caller gets the short
  // message.
  EXPECT_EQ(log.count("unsplash: " + origin +
                      "/img/page?w=3840&fm=jpg&q=85 not kept: not a PNG, JPEG, WebP or GIF image"),
            1u)
      << log.text();
  // is_empty throws for a missing folder, so this also shows that the assets folder was made
  // although nothing was kept in it.
  EXPECT_TRUE(fs::is_empty(assets));
  std::ofstream(assets / "unsplash-p1.jpg") << "old";
  EXPECT_FALSE(download_unsplash_photo(settings, origin, photo("page"), assets));
  EXPECT_EQ(read_file(assets / "unsplash-p1.jpg").value_or(""), "old");

  testing::TempFolder cache;
  // A thumbnail's address comes straight from the caller without a backend lookup, yet the same
  // picture check applies and the cache stays empty.
  auto thumbnail = fetch_unsplash_thumbnail(settings, origin, cache / "unsplash", "p1", origin + "/img/page");
  ASSERT_FALSE(thumbnail);
  EXPECT_EQ(thumbnail.error(), unsplash_not_a_picture_message);
  EXPECT_TRUE(fs::is_empty(cache / "unsplash"));

  // An id far longer than a file name may be is cut, with its hash.
  fs::remove(assets / "unsplash-p1.jpg");
  Photo long_id = photo("plain");
  long_id.id = std::string(5000, 'L');
  auto stored = download_unsplash_photo(settings, origin, long_id, assets);
  ASSERT_TRUE(stored) << stored.error();
  // The fixed parts of the name are 13 characters, so the whole name is at most 141, whatever the
  // length of the id.
  EXPECT_LE(stored->file_name.size(), std::string_view("unsplash-.jpg").size() + 128);
  EXPECT_TRUE(fs::is_regular_file(assets / stored->file_name));
  // Only the last of 5000 characters changes, far behind the cut, and the second photo must still
  // get its own file beside the first.
  long_id.id.back() = 'M';
  auto other = download_unsplash_photo(settings, origin, long_id, assets);
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(other->file_name, stored->file_name);
  EXPECT_EQ(std::distance(fs::directory_iterator(assets), fs::directory_iterator()), 2);
}

// The most RSS this process has held so far, in bytes.
std::uint64_t peak_rss_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in units of 1024 bytes. The figure is a peak and never falls, so the
  // difference of two readings tells how far the peak rose in between.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// A picture of more pixels than the frames draw (a background the export
// would skip for the old one) is refused from its header, whatever the
// bytes after it: nothing decoded, nothing kept, and the line names the bound.
TEST_F(Unsplash, APictureTooLargeToDrawIsRefusedFromItsHeader) {
  struct Case {
    std::string path;
    std::string body;
    std::string error;
  };
  const std::string square = "the photo is 16384 x 16384 pixels, more than the 8192 x 8192 (67108864 pixels) a "
                             "project can show";
  // The bound is on the pixels: 8192 x 8192 is 67108864, and 8193 x 8192 is 67117056, one column
  // too many. 16000 x 12000 makes 192000000.
  const std::vector<Case> cases = {
      {"/huge/square", huge_png(16384, 16384), square},
      {"/huge/wide", huge_png(16000, 12000),
       "the photo is 16000 x 12000 pixels, more than the 8192 x 8192 (67108864 pixels) a project can show"},
      // Nothing but the header: only a read of the header can tell its size.
      {"/huge/header", huge_png(16384, 16384, true), square},
      {"/huge/one-over", huge_png(8193, 8192),
       "the photo is 8193 x 8192 pixels, more than the 8192 x 8192 (67108864 pixels) a project can show"},
  };
  for (const Case& c : cases) {
    // Keeps the byte limit out of the test: each body is small enough to download, so the refusal
    // can only come from the pixel count.
    ASSERT_LT(c.body.size(), photo_download_limit) << c.path;
    // The handler holds its own copy of the body, because it is called after this loop has ended.
    // The path serves both as the route and as the key of the download reply.
    server.server().Get(c.path, [body = c.body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "image/png");
    });
    download_replies[c.path] = fmt::format(R"({{"url":"{}{}"}})", origin, c.path);
  }
  const fs::path assets = package / "assets";
  testing::LogCapture log;
  // Read after the bodies are built, so their memory is not counted. The growth allowed is 64 MiB,
  // while 16384 x 16384 pixels at 4 bytes each would need 1 GiB.
  const std::uint64_t peak_before = peak_rss_bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto refused = download_unsplash_photo(settings, origin, photo(c.path), assets);
    // Turns an unexpected success into text as well, so a failure names the file that was kept and
    // the loop goes on to the next row.
    EXPECT_EQ(refused ? "kept as " + refused->file_name : refused.error(), c.error);
    EXPECT_EQ(log.count("unsplash: " + origin + c.path + "?w=3840&fm=jpg&q=85 not kept: PNG: image is"), 1u)
        << log.text();
    EXPECT_TRUE(fs::is_empty(assets));
    // Each row starts without the folder, so nothing from an earlier row can count for it.
    fs::remove_all(assets);
  }
  // Decoded, the square alone is a gigabyte of pixels.
  EXPECT_LT(peak_rss_bytes() - peak_before, std::uint64_t{64} << 20);

  testing::TempFolder covers;
  // Covers have the same pixel bound but their own wording, and here too nothing may be left in
  // the folder.
  auto cover = fetch_cover(settings, covers.path(), "c1", origin + "/huge/square");
  ASSERT_FALSE(cover);
  EXPECT_EQ(cover.error(),
            "the cover is 16384 x 16384 pixels, more than the 8192 x 8192 (67108864 pixels) a project can show");
  EXPECT_TRUE(fs::is_empty(covers.path()));
  EXPECT_LT(peak_rss_bytes() - peak_before, std::uint64_t{64} << 20);
}

TEST_F(Unsplash, ThumbnailCache) {
  testing::TempFolder cache;
  testing::TempFolder elsewhere;
  const fs::path folder = cache / "unsplash";
  const std::string picture = small_jpeg();
  server.server().Get("/picture", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(picture, "image/jpeg");
  });
  // The same source is used for the whole test; the check on the kept connection at the end
  // depends on that.
  auto source = unsplash_photo_source(settings, origin);
  auto fetched = source->fetch_thumbnail(folder, "p1", origin + "/picture", {});
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(*fetched, folder / "p1.jpg");
  EXPECT_EQ(read_file(*fetched).value_or(""), picture);
  server.clear_requests();
  // The second call has to be answered from the file alone, with no request at all, not even one
  // to ask whether the picture changed.
  ASSERT_TRUE(source->fetch_thumbnail(folder, "p1", origin + "/picture", {}));
  EXPECT_TRUE(server.requests().empty()) << "a whole cached thumbnail is used as it is";

  // Thumbnails are stored without a flush: what a crash can leave (an empty
  // or cut file), or a file that is no picture, is fetched again, not shown.
  for (const auto& broken : broken_pictures(picture)) {
    // Puts the damaged file where the cache looks for it; each one must cause exactly one new
    // request and be replaced by the whole picture.
    ASSERT_TRUE(write_file_atomic(folder / "p1.jpg", broken));
    server.clear_requests();
    auto again = source->fetch_thumbnail(folder, "p1", origin + "/picture", {});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(image_paths(), std::vector<std::string>{"/picture"}) << broken.size() << " bytes";
    EXPECT_EQ(read_file(*again).value_or(""), picture);
  }

  std::ofstream(elsewhere / "target") << "outside";
  // A link in the cache must be replaced by a real file. Writing through it would change the file
  // outside the folder.
  fs::create_symlink(elsewhere / "target", folder / "p2.jpg");
  ASSERT_TRUE(source->fetch_thumbnail(folder, "p2", origin + "/img/3", {}));
  // NoFollow looks at the entry itself; following a link to a file would report a file as well and
  // hide the failure.
  EXPECT_EQ(entry_kind(folder / "p2.jpg", Links::NoFollow), EntryKind::File);
  EXPECT_EQ(read_file(elsewhere / "target").value_or(""), "outside");
  // The host is not the allowed origin, so the thumbnail is refused.
  EXPECT_FALSE(source->fetch_thumbnail(folder, "p3", "https://elsewhere.test/img/3", {}));

  // A page of thumbnails comes over one kept connection.
  std::mutex ports_lock;
  // The client's port tells connections apart: three fetches over one kept connection leave a
  // single entry, while a connection opened anew would normally add another port.
  std::set<int> ports;
  server.server().Get("/thumb/(\\w+)", [&](const httplib::Request& req, httplib::Response& res) {
    // Handlers run on the server's threads, so the set is locked both here and where the test
    // reads it.
    const std::lock_guard hold(ports_lock);
    ports.insert(req.remote_port);
    res.set_content(picture, "image/jpeg");
  });
  for (const std::string id : {"t1", "t2", "t3"})
    ASSERT_TRUE(source->fetch_thumbnail(folder, id, origin + "/thumb/" + id, {}));
  const std::lock_guard hold(ports_lock);
  EXPECT_EQ(ports.size(), 1u);
}

}  // namespace
}  // namespace cw::services
