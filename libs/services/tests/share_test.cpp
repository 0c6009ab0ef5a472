// Share links on a fixture package against the loopback backend: the whole
// conversation as it goes out, the edge cases as one table, the upload's
// reader, the poster and the page address.
#include "cw/services/share.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>

#include "cw/core/files.hpp"
#include "cw/net/test_server.hpp"
#include "cw/session/preview.hpp"
#include "session_fixture.hpp"
#include "tls_peer.hpp"

namespace cw::services {
namespace {

namespace fs = std::filesystem;
using net::testing::LoggedRequest;
using net::testing::TestHttpsServer;

constexpr std::string_view kDevice = "d3v1ce5ecret0000000000000000beef";
constexpr std::string_view kKey = "eyJ0ZXN0.a2V5.c2lnbg";

json::Value parsed(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::Value();
}

// The JPEG's segments up to the scan: marker and body.
std::vector<std::pair<std::uint8_t, std::string>> jpeg_segments(const std::string& jpeg) {
  std::vector<std::pair<std::uint8_t, std::string>> out;
  if (jpeg.size() < 4 || jpeg.compare(0, 2, "\xFF\xD8") != 0) return out;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<std::uint8_t>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
    // The big-endian length counts its own two bytes but not the marker's. For example 00 43 is
    // 67: a body of 65 bytes, and the next marker 69 bytes on.
    const std::size_t length =
        static_cast<std::uint8_t>(jpeg[at + 2]) * 256u + static_cast<std::uint8_t>(jpeg[at + 3]);
    out.emplace_back(marker, jpeg.substr(at + 4, length - 2));
    if (marker == 0xDA) break;  // the scan follows
    at += 2 + length;
  }
  return out;
}

// Runs the share service against a fake backend on loopback. SetUp leaves a package, a one-second
// video and replies that succeed; a test changes a reply or a file and then reads the order of
// requests from the server's log.
class Share : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // A fatal failure in the base SetUp only returns from that call, so it is asked for here
    // before anything is built on it.
    if (HasFatalFailure()) return;
    folder = package("Demo", session::testing::red_then_blue(0.5, 0.5), 1000);
    ASSERT_FALSE(folder.empty());
    // Done before write_preview below, so that a preview writer still at work can't replace the
    // fixture's picture.
    session::join_preview_writers();
    project_id = project::load_project_folder(folder)->project.id;
    video = temp / "Demo.mp4";
    // 64 x 36 and one second are the numbers that the expected create body repeats.
    ASSERT_TRUE(media::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=25:duration=1", "-c:v",
                                        "libx264", "-pix_fmt", "yuv420p", video.string()}));
    write_preview();
    service.settings.backend_url = server.url("");
    service.settings.api_key = std::string(kKey);
    // The page address in the complete reply must be on this origin, or the share fails with
    // foreign_link.
    service.settings.share_origin = "https://share.test";
    service.settings.ca_file = server.ca_file();
    service.device_id = std::string(kDevice);
    // Counts the calls, so a row can tell whether a preview was written or an existing one was
    // used.
    service.write_preview = [this](const fs::path& f) {
      ++previews_written;
      (void)session::write_preview_image(f);
    };
    server.server().Post("/functions/v1/share", [this](const httplib::Request& req, httplib::Response& res) {
      const json::Value body = parsed(req.body);
      const std::string action = body.get("action")->as_string();
      std::lock_guard lock(mutex);
      const auto& answer = action == "create" ? create : action == "complete" ? complete : get;
      res.status = answer.first;
      res.set_content(answer.second, "application/json");
    });
    server.server().Put("/up/(.*)", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex);
      res.status = upload_status;
      // If the client followed the redirect, a PUT to /up/elsewhere would appear in the log.
      if (upload_status == 307) res.set_header("Location", server.url("/up/elsewhere"));
    });
    // Last, because the replies are built from the settings and the project id set above.
    reset_backend();
  }

  void reset_backend() {
    std::lock_guard lock(mutex);
    create = {200,
              json::to_compact(json::Object{{"id", "sh1"},
                                            {"upload", json::Object{{"video", server.url("/up/video")},
                                                                    {"poster", server.url("/up/poster")}}}})};
    complete = {200, json::to_compact(json::Object{{"url", share_page_url(service.settings, project_id)}})};
    get = {200, R"({"video":"https://cdn.test/v.mp4","poster":"https://cdn.test/p.jpg"})"};
    upload_status = 200;
  }

  // An 80 x 44 picture with some transparency: the poster keeps its size and drops the alpha.
  void write_preview() {
    // Also called before each table row, since rows delete the picture, spoil it or put a link in
    // its place.
    fs::create_directories(folder / "QuickLook");
    const auto png = session::testing::png_bytes(80, 44, {200, 40, 40, 128});
    ASSERT_TRUE(write_file_atomic(folder / "QuickLook" / "Preview.png",
                                  std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  }

  std::vector<LoggedRequest> requests_to(std::string_view path) const {
    std::vector<LoggedRequest> out;
    for (auto& r : server.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  // Turns the log into one ordered list: the action name for calls to the share function, method
  // and path for the uploads.
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (auto& r : server.requests())
      out.push_back(r.path == "/functions/v1/share" ? parsed(r.body).get("action")->as_string()
                                                    : r.method + " " + r.path);
    return out;
  }

  TestHttpsServer server;
  fs::path folder;
  fs::path video;
  std::string project_id;
  ShareService service;
  // The spaces and line break around the description are there to be trimmed: the create body
  // carries only "A demo."
  ShareDetails details{"Demo", "  A demo.\n", {"a", "b"}};
  int previews_written = 0;
  std::mutex mutex;  // the replies below, read on the server's threads
  std::pair<int, std::string> create, complete, get;
  int upload_status = 200;
};

TEST_F(Share, TheConversationGoesOutAsWritten) {
  cw::testing::LogCapture log;
  // At trace level even the most detailed messages are captured; otherwise the search for the key
  // and the device id at the end would prove little. The level goes back before the first ASSERT,
  // which could leave the test.
  spdlog::set_level(spdlog::level::trace);
  auto link = share_exported_video(service, folder, video, details, {});
  spdlog::set_level(spdlog::level::err);
  ASSERT_TRUE(link) << link.error();
  EXPECT_EQ(*link, (ShareLink{"https://share.test/s/" + share_slug(project_id), "https://cdn.test/v.mp4",
                              "https://cdn.test/p.jpg"}));
  // The poster goes up before the video, and complete is sent only after both, so positions 0, 3
  // and 4 used below are create, complete and get.
  EXPECT_EQ(actions(),
            (std::vector<std::string>{"create", "PUT /up/poster", "PUT /up/video", "complete", "get"}));
  const auto log_of = server.requests();

  const auto poster = requests_to("/up/poster").at(0);
  EXPECT_EQ(poster.header("content-type"), "image/jpeg");
  EXPECT_EQ(poster.header("content-length"), std::to_string(poster.body.size()));
  // The upload addresses get the file only: the backend's key must not be sent along.
  EXPECT_FALSE(poster.headers.contains("apikey"));
  const std::string bytes = *read_file(video);
  // Compared as text, so the order of the keys matters too. The video's size is taken from the
  // file and the poster's from what was uploaded; doubled braces are fmt's escape for single ones.
  const std::string expected_create = fmt::format(
      R"({{"device":"{}","action":"create","project":"{}","title":"Demo","description":"A demo.","tags":["a","b"],)"
      R"("bytes":{},"width":64,"height":36,"duration_ms":1000,"poster":{}}})",
      kDevice, project_id, bytes.size(), poster.body.size());
  EXPECT_EQ(log_of[0].body, expected_create);

  const auto put = requests_to("/up/video").at(0);
  EXPECT_EQ(put.header("content-type"), "video/mp4");
  EXPECT_EQ(put.header("content-length"), std::to_string(bytes.size()));
  EXPECT_FALSE(put.headers.contains("transfer-encoding"));
  EXPECT_FALSE(put.headers.contains("authorization"));
  // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch doesn't print the whole video.
  EXPECT_TRUE(put.body == bytes);
  EXPECT_EQ(log_of[3].body, fmt::format(R"({{"device":"{}","action":"complete","id":"sh1"}})", kDevice));
  EXPECT_EQ(log_of[4].body, R"({"action":"get","id":"sh1"})");

  // The poster: the preview's size, baseline, colour, the tables of quality 85, no metadata.
  const auto segments = jpeg_segments(poster.body);
  bool sof0 = false;
  std::vector<std::pair<int, int>> first_entries;  // table id, entry 0
  for (const auto& [marker, body] : segments) {
    EXPECT_NE(marker, 0xE1) << "APP1 (EXIF)";
    EXPECT_NE(marker, 0xE2) << "APP2 (ICC)";
    // Baseline frame header: a precision byte, two bytes of height, two of width, then the number
    // of components. Three components means colour with no alpha.
    if (marker == 0xC0) {
      sof0 = true;
      EXPECT_EQ(static_cast<std::uint8_t>(body[1]) * 256 + static_cast<std::uint8_t>(body[2]), 44);
      EXPECT_EQ(static_cast<std::uint8_t>(body[3]) * 256 + static_cast<std::uint8_t>(body[4]), 80);
      EXPECT_EQ(body[5], 3);
    }
    // A segment can hold several tables of 65 bytes: one byte whose low four bits are the table
    // id, then 64 entries.
    if (marker == 0xDB)
      for (std::size_t at = 0; at + 65 <= body.size(); at += 65)
        first_entries.emplace_back(body[at] & 15, static_cast<std::uint8_t>(body[at + 1]));
  }
  EXPECT_TRUE(sof0);
  // Quality 85 scales the standard tables by 200 - 2 * 85 = 30 percent. Their first entries, 16
  // and 17, become (16 * 30 + 50) / 100 and (17 * 30 + 50) / 100, both 5 in whole numbers.
  EXPECT_EQ(first_entries, (std::vector<std::pair<int, int>>{{0, 5}, {1, 5}}));

  // Neither the key nor the device id is logged.
  const std::string text = log.text();
  EXPECT_EQ(text.find(kKey), std::string::npos);
  EXPECT_EQ(text.find("Bearer"), std::string::npos);
  EXPECT_EQ(text.find(kDevice), std::string::npos);
}

TEST_F(Share, EdgeCases) {
  const std::string cut_reply;
  // A peer with an address of its own, apart from the server. The 8 MiB file below is 128 times
  // the 64 KiB given here, so the upload can't be complete when the connection ends.
  testing::OneRequestTlsPeer cutter(server, cut_reply, 64 * 1024);
  const fs::path large = temp / "large.mp4";
  ASSERT_TRUE(write_file_atomic(large, std::string(8 << 20, 'v')));
  const fs::path empty = temp / "empty.mp4";
  ASSERT_TRUE(write_file_atomic(empty, ""));
  // Size and duration are handed in, so rows can use files that are no video at all, such as the
  // empty one.
  const ShareVideoInfo info{64, 36, 1000};
  const fs::path preview = folder / "QuickLook" / "Preview.png";

  // One case: setup changes the starting state, then the error or link, the requests and the
  // optional checks are compared. An empty file path means the fixture's video.
  struct Row {
    std::string name;
    std::function<void()> setup;
    std::string error;  // empty: a link
    std::vector<std::string> actions;
    std::function<void(const ShareLink&)> check_link = {};
    fs::path file = {};
    std::function<void()> check = {};
  };
  const auto writer = service.write_preview;
  auto create_body = [&] { return parsed(requests_to("/functions/v1/share").at(0).body); };
  const std::vector<std::string> all{"create", "PUT /up/poster", "PUT /up/video", "complete", "get"};
  Row rows[] = {
      {"no device",
       [&] {
         // The preview is removed too, to show that the device id is checked before a preview is
         // written.
         service.device_id.reset();
         fs::remove(preview);
       },
       std::string(share_messages::no_device),
       {},
       {},
       {},
       [&] {
         EXPECT_EQ(previews_written, 0);
         EXPECT_FALSE(fs::exists(preview));
       }},
      {"missing preview",
       [&] { fs::remove(preview); },
       "",
       all,
       {},
       {},
       [&] {
         EXPECT_EQ(previews_written, 1);
         EXPECT_TRUE(fs::is_regular_file(preview));
         EXPECT_TRUE(create_body().get("poster"));
       }},
      {"undecodable preview",
       [&] { ASSERT_TRUE(write_file_atomic(preview, "not a picture")); },
       "",
       {"create", "PUT /up/video", "complete", "get"},
       {},
       {},
       [&] {
         // An existing preview that doesn't decode is not rewritten; the share goes on without a
         // poster.
         EXPECT_EQ(previews_written, 0);
         EXPECT_FALSE(create_body().get("poster"));
       }},
      {"blank details",
       [&] {
         details = {"", " \n\t ", {}};
       },
       "",
       all,
       {},
       {},
       [&] {
         const json::Value body = create_body();
         // An empty title is still sent, while a description of white space and an empty tag list
         // are left out.
         EXPECT_EQ(body.get("title")->as_string(), "");
         EXPECT_FALSE(body.get("description"));
         EXPECT_FALSE(body.get("tags"));
       }},
      {"no id",
       [&] {
         create = {200, json::to_compact(
                            json::Object{{"upload", json::Object{{"video", server.url("/up/video")}}}})};
       },
       std::string(share_messages::no_link_id),
       {"create"}},
      {"no upload address",
       [&] {
         create = {200, R"({"id":"sh1","upload":{"poster":"x"}})"};
       },
       std::string(share_messages::no_upload_address),
       {"create"}},
      {"plain http upload",
       [&] {
         create = {200, R"({"id":"sh1","upload":{"video":"http://127.0.0.1:1/v"}})"};
       },
       std::string(share_messages::no_upload_address),
       {"create"}},
      {"upload address with a user",
       [&] {
         // Host, port and path are the test server's, so the user part alone makes the address
         // unacceptable; no PUT is logged.
         create = {
             200, json::to_compact(json::Object{
                      {"id", "sh1"},
                      {"upload", json::Object{{"video", "https://u:p@127.0.0.1:" +
                                                            std::to_string(server.port()) + "/up/video"}}}})};
       },
       std::string(share_messages::no_upload_address),
       {"create"}},
      {"numeric url",
       [&] {
         // The files are already uploaded by now, so the failure comes after both PUTs, and get is
         // not asked.
         complete = {200, R"({"url":5})"};
       },
       std::string(share_messages::no_link),
       {"create", "PUT /up/poster", "PUT /up/video", "complete"}},
      // The page is shown, copied and opened: only our share site's pages.
      {"script page address",
       [&] {
         // The x delimiter is needed because the text itself contains )" and would end a plain raw
         // string early.
         complete = {200, R"x({"url":"javascript:alert(document.cookie)"})x"};
       },
       std::string(share_messages::foreign_link),
       {"create", "PUT /up/poster", "PUT /up/video", "complete"}},
      {"page address on another host",
       [&] {
         // Begins with the share origin's text, so comparing prefixes would accept it; the host is
         // a longer name.
         complete = {200, R"({"url":"https://share.test.evil.example/s/x"})"};
       },
       std::string(share_messages::foreign_link),
       {"create", "PUT /up/poster", "PUT /up/video", "complete"}},
      {"page address with a user part",
       [&] {
         // Same prefix again, but what stands before the @ is a user part and the host is
         // evil.example.
         complete = {200, R"({"url":"https://share.test@evil.example/s/x"})"};
       },
       std::string(share_messages::foreign_link),
       {"create", "PUT /up/poster", "PUT /up/video", "complete"}},
      {"plain http page address",
       [&] {
         complete = {200, R"({"url":"http://share.test/s/x"})"};
       },
       std::string(share_messages::foreign_link),
       {"create", "PUT /up/poster", "PUT /up/video", "complete"}},
      {"plain http video address",
       [&] {
         // The two file addresses are judged one by one: the http one is dropped, the https one
         // stays, and the share still succeeds.
         get = {200, R"({"video":"http://cdn.test/v.mp4","poster":"https://cdn.test/p.jpg"})"};
       },
       "", all,
       [](const ShareLink& l) {
         EXPECT_EQ(l.video, std::nullopt);
         EXPECT_EQ(l.poster, "https://cdn.test/p.jpg");
       }},
      {"failed get",
       [&] {
         // The page exists once complete has answered, so a failing get costs only the direct
         // addresses.
         get = {500, R"({"error":"down"})"};
       },
       "", all,
       [](const ShareLink& l) {
         EXPECT_EQ(l.video, std::nullopt);
         EXPECT_EQ(l.poster, std::nullopt);
       }},
      {"unknown share",
       [&] {
         // 404 has its own message; the reply's text isn't passed on, unlike the refusal in the
         // next row.
         complete = {404, R"({"error":"not found"})"};
       },
       std::string(share_messages::link_gone),
       {"create", "PUT /up/poster", "PUT /up/video", "complete"}},
      {"backend refusal",
       [&] {
         create = {403, R"({"error":"Sharing is off for this account"})"};
       },
       "Sharing is off for this account",
       {"create"}},
      {"refused upload",
       [&] { upload_status = 403; },
       "The upload was refused (403). Try sharing again.",
       {"create", "PUT /up/poster", "PUT /up/video"}},
      {"redirected upload",
       [&] { upload_status = 307; },
       "The upload was refused (307). Try sharing again.",
       {"create", "PUT /up/poster", "PUT /up/video"}},
      {"cut upload",
       [&] {
         // No poster address is offered, so no poster goes up, and the video goes to the peer; the
         // server logs only create.
         create = {200, json::to_compact(json::Object{
                            {"id", "sh1"}, {"upload", json::Object{{"video", cutter.url("/v")}}}})};
       },
       "The upload stopped (Network Error). Check your connection and try again.",
       {"create"},
       {},
       large},
      {"empty video",
       [] {},
       "",
       all,
       {},
       empty,
       [&] {
         EXPECT_EQ(create_body().get("bytes")->as_uint(), 0u);
         EXPECT_EQ(requests_to("/up/video").at(0).header("content-length"), "0");
       }},
      {"missing video",
       [] {},
       "The rendered video is missing: No such file or directory",
       {},
       {},
       temp / "gone.mp4"},
      // A preview that is a link is not followed (and, with no writer, not replaced): no poster.
      {"linked preview",
       [&] {
         // The link points at a good picture, so the missing poster is due to the link and not to
         // its content.
         fs::rename(preview, temp / "elsewhere.png");
         fs::create_symlink(temp / "elsewhere.png", preview);
         service.write_preview = nullptr;
       },
       "",
       {"create", "PUT /up/video", "complete", "get"},
       {},
       {},
       [&] { EXPECT_FALSE(create_body().get("poster")); }},
      // A named pipe is never waited on.
      {"pipe for a video",
       [&] { ASSERT_EQ(::mkfifo((temp / "pipe.mp4").c_str(), 0600), 0); },
       "…",
       {},
       {},
       temp / "pipe.mp4"},
      // Last: the server may log the cut-off request after the call has returned.
      {"stopped", [] {}, "cancelled", {"create", "PUT /up/poster"}, {}, large},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.clear_requests();
    reset_backend();
    write_preview();
    service.device_id = std::string(kDevice);
    details = {"Demo", "A demo.", {"a"}};
    previews_written = 0;
    service.write_preview = writer;
    row.setup();
    std::stop_source stop;
    // "stopped": the stop comes with the first piece of the video sent.
    const Progress job(stop.get_token(), [&](std::uint64_t, std::uint64_t) {
      if (row.name == "stopped") stop.request_stop();
    });
    auto link = make_share_link(service, folder, row.file.empty() ? video : row.file, details, info, job);
    if (row.error.empty()) {
      ASSERT_TRUE(link) << link.error();
      if (row.check_link) row.check_link(*link);
    } else {
      ASSERT_FALSE(link);
      // The rest of this message isn't fixed, so the mark stands for a comparison of the beginning
      // only.
      if (row.error == "…") {
        EXPECT_TRUE(link.error().starts_with("The rendered video is missing: ")) << link.error();
      } else {
        EXPECT_EQ(link.error(), row.error);
      }
    }
    auto seen = actions();
    // The cut upload went to the peer and the stopped one may or may not have reached the server.
    if (row.name == "stopped") std::erase(seen, "PUT /up/video");
    EXPECT_EQ(seen, row.actions);
    if (row.check) row.check();
  }
}

TEST(UploadBody, ReportsEachWholePercentAndStopsOnTheStop) {
  cw::testing::TempFolder temp;
  auto open = [&](std::size_t size) {
    const fs::path file = temp / ("f" + std::to_string(size));
    EXPECT_TRUE(write_file_atomic(file, std::string(size, 'x')));
    return std::move(*open_regular_file(file, Links::NoFollow));
  };
  struct Case {
    std::size_t size;
    std::size_t piece;
    std::vector<double> fractions;  // none: only the count matters
    std::size_t reports;
  };
  // Pieces of 100 out of 1000 move 10 percent each: 10 reports. With 999 single bytes most reads
  // stay within the same percent, leaving 100 reports, one for each percent from 1 to 100. An
  // empty file has nothing to report.
  const Case cases[] = {
      {1000, 100, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}, 10},
      {999, 1, {}, 100},
      {0, 100, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<double> seen;
    const Progress job(std::stop_token{}, [&](std::uint64_t done, std::uint64_t total) {
      seen.push_back(static_cast<double>(static_cast<float>(done) / static_cast<float>(total)));
    });
    UploadBody body(open(c.size), c.size, job);
    std::vector<std::byte> buffer(c.piece);
    std::size_t total = 0;
    for (;;) {
      auto n = body.read(buffer);
      ASSERT_TRUE(n);
      if (*n == 0) break;
      total += *n;
    }
    EXPECT_EQ(total, c.size);
    EXPECT_EQ(seen.size(), c.reports) << c.size;
    for (std::size_t i = 0; i < c.fractions.size() && i < seen.size(); ++i)
      EXPECT_NEAR(seen[i], c.fractions[i], 1e-6) << i;
    if (c.size > 0) {
      EXPECT_EQ(seen.back(), 1.0);
    }
  }

  std::stop_source stop;
  const Progress job(stop.get_token());
  UploadBody body(open(1000), 1000, job);
  std::vector<std::byte> buffer(100);
  ASSERT_EQ(body.read(buffer), 100u);
  stop.request_stop();
  // The stop is noticed at the next read, which fails without taking more: sent() stays at 100 of
  // 1000.
  EXPECT_EQ(body.read(buffer), std::unexpected(std::string("cancelled")));
  EXPECT_EQ(body.sent(), 100u);
}

TEST(SharePage, TheSlugIsTheIdsDigestInTwelveCharacters) {
  // Ids that differ only in case get different slugs, so the id is used as it stands. The slug is
  // part of the page address, so another way of making it would move the pages.
  EXPECT_EQ(share_slug("abc"), "HN2fFR7xmpcP");
  EXPECT_EQ(share_slug("ABC"), "Ru5Rponca9PX");
  EXPECT_EQ(share_slug("Abc"), "1uM8EMCnLUEx");
  ServiceSettings s;
  s.share_origin = "https://share.test";
  EXPECT_EQ(share_page_url(s, "abc"), "https://share.test/s/HN2fFR7xmpcP");
  EXPECT_TRUE(share_page_url(build_service_settings(), "abc").ends_with("/s/HN2fFR7xmpcP"));
}

}  // namespace
}  // namespace cw::services
