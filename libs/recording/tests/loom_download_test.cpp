// The Loom requests, source search and downloads against an HTTPS server on
// loopback, with media that ffmpeg makes at test time.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <stop_token>
#include <thread>

#include "../src/import/loom_stream.hpp"
#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/probe.hpp"
#include "cw/net/test_server.hpp"
#include "cw/recording/import/loom.hpp"
#include "cw/testing/files.hpp"

namespace cw::recording {
namespace {

using net::testing::LoggedRequest;
using net::testing::TestHttpsServer;

// Goes into the session paths and the GraphQL bodies, so the requests and the expected texts are
// built from the same value.
const std::string video_id = "0123456789abcdef0123456789abcdef";

// A file that cannot be opened reads as an empty string, so a comparison of two read files means
// something only when at least one is known to have content.
std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs ffmpeg with the arguments in `folder`; fails the test when it fails.
void run_ffmpeg(const std::filesystem::path& folder, std::vector<std::string> args) {
  // With -y an existing output is overwritten, and the null stdin keeps ffmpeg from waiting for
  // keys. The ASSERTs below leave only this helper: a test that calls it goes on after the failure
  // is recorded.
  Command command(*media::ffmpeg_path(), {"-hide_banner", "-loglevel", "error", "-y"});
  for (auto& a : args) command.arg(std::move(a));
  command.working_dir = folder;
  command.stdin_mode = Stdio::Null;
  command.stderr_mode = Stdio::Pipe;
  auto child = Process::start(command);
  ASSERT_TRUE(child);
  auto status = child->wait();
  ASSERT_TRUE(status && status->success()) << child->stderr_bytes();
}

class Loom : public ::testing::Test {
 protected:
  Loom() {
    // Sessions and GraphQL calls share one server here and are told apart by path alone. The CA
    // file lets the client verify the certificate of the loopback server.
    settings.api_origin = server.url("");
    settings.graphql_origin = server.url("");
    settings.ca_file = server.ca_file();
  }

  // Replies to the sessions endpoint and GraphQL from a script: each request
  // takes the next reply (status and body) of its path.
  void script(std::map<std::string, std::vector<std::pair<int, std::string>>> replies) {
    // The handler looks at this member on each request instead of keeping a copy, so a later
    // script() call replaces the replies for handlers registered before it too.
    scripted = std::move(replies);
    server.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      std::string key = req.path;
      // All GraphQL calls use one path, so the key is extended by what the body asks for:
      // "/graphql:MP4" or "/graphql:M3U8" from the first accepted type, "/graphql:GetVideo" when
      // the variables name none.
      if (key == "/graphql") {
        auto body = json::parse(req.body);
        const auto* mimes = body ? body->get("variables")->get("acceptableMimes") : nullptr;
        key += mimes ? ":" + mimes->as_array().at(0).as_string() : ":GetVideo";
      }
      // A path that was never scripted gets an empty queue here and answers 404, as does one whose
      // replies are used up. Tests therefore list only the replies that matter to them.
      auto& queue = scripted[key];
      if (queue.empty()) {
        res.status = 404;
        return;
      }
      auto [status, text] = queue.front();
      queue.erase(queue.begin());
      // Status 0 stands for a transport failure. The request itself is still logged by this
      // server, but following the redirect ends in a refused connection.
      if (status == 0) {
        // A redirect to a port where nothing listens: no reply at all.
        res.set_redirect("https://127.0.0.1:1/gone");
        return;
      }
      res.status = status;
      if (!text.empty()) res.set_content(text, "application/json");
    });
  }

  std::string sessions(const std::string& endpoint) const {
    return "/api/campaigns/sessions/" + video_id + "/" + endpoint;
  }

  // Turns the request log into the same keys script() uses, in order of arrival, so a test can
  // compare the whole search path with one list.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
      std::string p = r.path;
      if (p == "/graphql") {
        auto body = json::parse(r.body);
        const auto* mimes = body->get("variables")->get("acceptableMimes");
        p += mimes ? ":" + mimes->as_array().at(0).as_string() : ":GetVideo";
      }
      out.push_back(p);
    }
    return out;
  }

  TestHttpsServer server;
  LoomSettings settings;
  // Held by the handler while it takes a reply, since requests can be served on different server
  // threads.
  std::mutex mutex;
  // Replies still to be given, by path key; the front of each list is the next one.
  std::map<std::string, std::vector<std::pair<int, std::string>>> scripted;
  cw::testing::TempFolder temp;
};

TEST_F(Loom, RequestsGoOutExactlyAsTheServiceExpects) {
  // Both session endpoints refuse twice and the GraphQL source queries are not scripted, so they
  // get 404 as well. This drives the search through every step it has.
  script({{"/graphql:GetVideo",
           {{200, R"({"data":{"getVideo":{"name":" Demo ","downloadable":true,"download_enabled":true}}})"}}},
          {sessions("transcoded-url"), {{404, ""}, {404, ""}}},
          {sessions("raw-url"), {{404, ""}, {404, ""}}}});
  // The spaces around the name in the reply are trimmed away.
  EXPECT_EQ(fetch_loom_video(video_id, Progress(), settings), (LoomVideo{"Demo", std::nullopt, true}));
  auto source = fetch_loom_source(video_id, Progress(), settings);
  ASSERT_FALSE(source);
  EXPECT_EQ(
      source.error().to_string(),
      "capture: Loom has no public video at that link. In Loom, set the video's sharing to “Anyone with "
      "the link” and try again. A video that is still uploading can be imported once it is done.");

  const auto log = server.requests();
  // One GetVideo, two rounds of transcoded-url and raw-url, then GraphQL for MP4 and for M3U8: 1 +
  // 4 + 2.
  ASSERT_EQ(log.size(), 7u);
  for (const auto& r : log) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("user-agent"), "Clipwright");
    EXPECT_EQ(r.header("accept"), "application/json");
  }
  EXPECT_EQ(
      log[0].body,
      R"({"operationName":"GetVideo","variables":{"videoId":")" + video_id +
          R"(","password":null},"query":"query GetVideo($videoId: ID!, $password: String) { getVideo(id: )"
          R"($videoId, password: $password) { ... on RegularUserVideo { id name createdAt downloadable )"
          R"(download_enabled } __typename } }"})");
  EXPECT_EQ(log[0].header("content-type"), "application/json");

  // The shape of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
  // 9, a or b. The value changes per request, so only its form can be checked.
  const std::regex with_id(
      R"(\{"anonID":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}","deviceID":null,"force_original":false,"password":null\})");
  EXPECT_EQ(log[1].path, sessions("transcoded-url"));
  EXPECT_EQ(log[2].path, sessions("raw-url"));
  EXPECT_TRUE(std::regex_match(log[1].body, with_id)) << log[1].body;
  EXPECT_TRUE(std::regex_match(log[2].body, with_id)) << log[2].body;
  EXPECT_NE(log[1].body, log[2].body);  // a fresh id per attempt
  // The second round asks the same two endpoints with no body and no content type, in case the
  // first round's JSON form is what was refused.
  EXPECT_EQ(log[3].path, sessions("transcoded-url"));
  EXPECT_EQ(log[4].path, sessions("raw-url"));
  EXPECT_EQ(log[3].body, "");
  EXPECT_EQ(log[3].header("content-type"), "");
  EXPECT_EQ(
      log[5].body,
      R"({"operationName":"GetVideoSource","variables":{"videoId":")" + video_id +
          R"(","password":null,"acceptableMimes":["MP4"]},"query":"query GetVideoSource($videoId: ID!, )"
          R"($password: String, $acceptableMimes: [CloudfrontVideoAcceptableMime]) { getVideo(id: )"
          R"($videoId, password: $password) { ... on RegularUserVideo { id nullableRawCdnUrl()"
          R"(acceptableMimes: $acceptableMimes, password: $password) { url credentials { Policy )"
          R"(Signature KeyPairId } } } __typename } }"})");
  EXPECT_EQ(paths().back(), "/graphql:M3U8");
}

// The search stops at the first MP4. A playlist is only remembered, the first one found, and used
// when no MP4 turns up. A busy reply (429) ends the search at once, and so does a transport
// failure while nothing has been found yet; after a playlist, a failure no longer matters.
TEST_F(Loom, SourceSearchOrder) {
  const std::string playlist1 = R"({"url":"https://cdn.example/one.m3u8"})";
  const std::string playlist2 = R"({"url":"https://cdn.example/two.m3u8"})";
  const std::string mp4 = R"({"url":"https://cdn.example/v.mp4"})";
  const std::string busy = "capture: Loom is busy right now. Wait a minute and try again.";
  const std::string unreachable =
      "capture: Could not reach Loom (Connection Failed). Check your connection and try again.";
  const std::string none = "no public video";
  struct Row {
    const char* name;
    std::map<std::string, std::vector<std::pair<int, std::string>>> replies;
    std::string expected;  // a URL, or the start of the error text
    std::vector<std::string> requests;
  };
  const auto t = sessions("transcoded-url");
  const auto r = sessions("raw-url");
  // In "playlists only", one.m3u8 from the first request beats the two.m3u8 replies that follow,
  // and the MP4 query is still tried before settling for it. The M3U8 query is made only when
  // there is no playlist at all, as in "six refusals". Credentials are appended to the URL as a
  // query, with KeyPairId written as Key-Pair-Id.
  const Row rows[] = {
      {"MP4 after a playlist",
       {{t, {{200, playlist1}}}, {r, {{200, mp4}}}},
       "https://cdn.example/v.mp4",
       {t, r}},
      {"playlists only",
       {{t, {{200, playlist1}, {200, playlist2}}},
        {r, {{200, playlist2}, {200, playlist2}}},
        {"/graphql:MP4", {{200, R"({"data":{"getVideo":{"nullableRawCdnUrl":null}}})"}}}},
       "https://cdn.example/one.m3u8",
       {t, r, t, r, "/graphql:MP4"}},
      {"busy", {{t, {{429, ""}}}}, busy, {t}},
      {"transport failure first", {{t, {{0, ""}}}}, unreachable, {t}},
      {"transport failure after a playlist",
       {{t, {{204, ""}}}, {r, {{200, playlist1}, {0, ""}}}, {t, {{200, "not json"}}}},
       "https://cdn.example/one.m3u8",
       {t, r, t, r, "/graphql:MP4"}},
      {"raw MP4 with credentials",
       {{"/graphql:MP4",
         {{200, R"({"data":{"getVideo":{"nullableRawCdnUrl":{"url":"https://cdn.example/r.mp4",)"
                R"("credentials":{"Policy":"P","Signature":"S","KeyPairId":"K"}}}}})"}}}},
       "https://cdn.example/r.mp4?Policy=P&Signature=S&Key-Pair-Id=K",
       {t, r, t, r, "/graphql:MP4"}},
      {"six refusals", {}, none, {t, r, t, r, "/graphql:MP4", "/graphql:M3U8"}},
  };
  for (const auto& row : rows) {
    // The server lives through all rows, so its request log is emptied first; otherwise paths()
    // would also return the requests of earlier rows.
    server.clear_requests();
    script(row.replies);
    auto source = fetch_loom_source(video_id, Progress(), settings);
    // The form of `expected` picks the check: a URL must match exactly, any other text has only to
    // occur somewhere in the error.
    if (row.expected.starts_with("https://")) {
      ASSERT_TRUE(source) << row.name << ": " << source.error().to_string();
      EXPECT_EQ(source->url, row.expected) << row.name;
    } else {
      ASSERT_FALSE(source) << row.name;
      EXPECT_NE(source.error().to_string().find(row.expected), std::string::npos) << row.name;
    }
    EXPECT_EQ(paths(), row.requests) << row.name;
  }
}

// Media served from a folder; a path under /signed/ demands the cookie.
class LoomMedia : public Loom {
 protected:
  // The handler reads the folder, cookie, refused part and hook from the fixture on each request,
  // so a test can change them between downloads without calling this again. Without a cookie,
  // /signed/ answers like /open/.
  void serve(const std::filesystem::path& folder, std::optional<std::string> cookie) {
    media_folder = folder;
    expected_cookie = std::move(cookie);
    server.server().Get("/(signed|open)/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.matches[1] == "signed" && expected_cookie &&
          req.get_header_value("Cookie") != *expected_cookie) {
        res.status = 403;
        return;
      }
      const auto name = std::string(req.matches[2]);
      // Runs before the refusal and the file lookup, so the hook also sees names that will get a
      // 404.
      if (on_request) on_request(name);
      if (refused_part && name == *refused_part) {
        res.status = 404;
        return;
      }
      const auto path = media_folder / name;
      // The route's pattern also matches names with slashes; only a bare file name that exists in
      // the folder is served.
      if (!is_plain_file_name(name) || !std::filesystem::is_regular_file(path)) {
        res.status = 404;
        return;
      }
      res.set_content(read_whole(path), "application/octet-stream");
    });
  }

  // Makes a file in the test's temporary folder with one H.264 picture stream and one AAC sound
  // stream, and returns its full path.
  std::filesystem::path make_clip(const std::string& name, double seconds) {
    run_ffmpeg(temp.path(), {"-f",        "lavfi",
                             "-i",        "testsrc2=size=320x240:rate=30",
                             "-f",        "lavfi",
                             "-i",        "sine=frequency=1000:sample_rate=48000",
                             "-t",        std::to_string(seconds),
                             "-c:v",      "libx264",
                             "-preset",   "ultrafast",
                             "-g",        "15",
                             "-c:a",      "aac",
                             "-shortest", name});
    return temp / name;
  }

  // "media.m3u8" with half-second parts named by `parts` in `folder`
  // (MPEG-TS unless `extra` says otherwise).
  void make_playlist(const std::filesystem::path& folder, int seconds, std::vector<std::string> extra,
                     const std::string& parts = "seg%d.ts") {
    // ffmpeg can cut a segment only at a keyframe. At 30 frames a second, -g 15 places one every
    // half second, matching -hls_time 0.5, so 3 seconds give exactly seg0 to seg5 and 4 seconds
    // give eight parts. Tests that name the last part or count reports depend on this.
    std::vector<std::string> args = {"-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=size=320x240:rate=30",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=600:sample_rate=48000",
                                     "-t",
                                     std::to_string(seconds),
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-g",
                                     "15",
                                     "-c:a",
                                     "aac",
                                     "-f",
                                     "hls",
                                     "-hls_time",
                                     "0.5",
                                     "-hls_playlist_type",
                                     "vod"};
    // ffmpeg applies options to the output that follows them, so the extra ones have to come
    // before the playlist's name, which stays last.
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-hls_segment_filename", parts, "media.m3u8"});
    run_ffmpeg(folder, std::move(args));
  }

  // Expects exactly one picture and one sound stream, so a join that drops or doubles either is
  // caught even when the file plays.
  void expect_complete_mp4(const std::filesystem::path& file, double seconds) {
    auto info = media::probe_media(file);
    ASSERT_TRUE(info) << file;
    int video = 0, audio = 0;
    for (const auto& s : info->streams) {
      video += s.codec_type == "video";
      audio += s.codec_type == "audio";
    }
    EXPECT_EQ(video, 1);
    EXPECT_EQ(audio, 1);
    ASSERT_TRUE(info->format && info->format->duration);
    // The probe gives the duration as text. One frame (1/30 s) plus 0.03 s of slack is allowed,
    // about 0.063 s, because AAC frames do not end exactly where the picture does.
    EXPECT_NEAR(std::stod(*info->format->duration), seconds, 1.0 / 30 + 0.03);
    // It decodes to the end.
    run_ffmpeg(temp.path(), {"-v", "error", "-xerror", "-i", file.string(), "-f", "null", "-"});
  }

  // What ffmpeg's join of the playlist's own files gives.
  std::string joined_from_files(const std::filesystem::path& folder, const std::string& playlist) {
    // The result is compared byte for byte with a download, so a change to these options can break
    // that comparison. aac_adtstoasc turns the sound headers of transport streams into the form
    // MP4 needs, and the "?" lets a playlist without sound pass.
    run_ffmpeg(folder, {"-protocol_whitelist", "file,crypto", "-allowed_extensions", "ALL", "-i", playlist,
                        "-map", "0:v:0", "-map", "0:a:0?", "-c", "copy", "-bsf:a", "aac_adtstoasc", "-f",
                        "mp4", "-movflags", "+faststart", "reference.mp4"});
    return read_whole(folder / "reference.mp4");
  }

  std::filesystem::path media_folder;
  // When unset, the cookie check in serve() is off.
  std::optional<std::string> expected_cookie;
  // A file name as the playlist gives it; that one part answers 404 while the others are served.
  std::optional<std::string> refused_part;
  // Called with each requested name before it is served (on the server's thread).
  std::function<void(const std::string&)> on_request;
  // Stops every job() of the test.
  std::stop_source stop;
  // A job under `stop` that hands `seen` the fraction of each report, as a screen shows it.
  Progress job(std::function<void(double)> seen = {}) {
    // Reports without a known total are dropped, which also avoids a division by zero. A download
    // of unknown length therefore shows no progress at all.
    return Progress(stop.get_token(), [seen = std::move(seen)](std::uint64_t done, std::uint64_t total) {
      if (seen && total > 0) seen(static_cast<double>(done) / static_cast<double>(total));
    });
  }
};

TEST_F(LoomMedia, SingleFileDownloads) {
  const auto clip = make_clip("clip.mp4", 2);
  serve(temp.path(), std::nullopt);
  std::vector<double> progress;
  const auto dest = temp / "Loom video.mp4.part";
  ASSERT_TRUE(download_loom_file(server.url("/open/clip.mp4"), dest,
                                 job([&](double f) { progress.push_back(f); }), settings));
  EXPECT_EQ(read_whole(dest), read_whole(clip));
  ASSERT_FALSE(progress.empty());
  // The last report must be the full size, and the fractions may never go back, as a progress bar
  // would jump.
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  // Refused: no file is made.
  const auto refused = temp / "refused.mp4.part";
  server.server().Get("/forbidden",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
  // The status has to be judged before the destination is opened, or a refusal would leave an
  // empty file behind.
  auto r = download_loom_file(server.url("/forbidden"), refused, job(), settings);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "capture: Loom refused the download (403). Try again in a moment.");
  EXPECT_FALSE(std::filesystem::exists(refused));
}

TEST_F(LoomMedia, CutBodiesUnannouncedLengthsAndCancel) {
  // Announces 1,000,000 bytes and sends 999,999. The second call of the provider, at offset
  // 999,999, returns false and ends the connection, so the body is short by a single byte, which
  // must already count as a failure.
  server.server().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1'000'000, "video/mp4",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               static const std::string chunk(999'999, 'x');
                               if (offset == 0) return sink.write(chunk.data(), chunk.size());
                               return false;
                             });
  });
  server.server().Get("/unsized", [](const httplib::Request&, httplib::Response& res) {
    // Chunked transfer carries no length up front. Three chunks of 100,000 bytes are sent, and
    // done() marks a proper end, so this body is complete although its size was never announced.
    res.set_chunked_content_provider("video/mp4", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset < 300'000) {
        const std::string chunk(100'000, 'y');
        return sink.write(chunk.data(), chunk.size());
      }
      sink.done();
      return true;
    });
  });
  server.server().Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
    // Sends 16 chunks of 65,536 bytes (1,048,576 in all, the first multiple past 1,000,000) and
    // then stalls, far short of the announced 100,000,000. Only a client that can give up while no
    // data arrives gets out quickly.
    res.set_content_provider(100'000'000, "video/mp4",
                             [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= 1'000'000) {
                                 server.wait_released(std::chrono::seconds(120));
                                 return false;
                               }
                               const std::string chunk(65'536, 'z');
                               return sink.write(chunk.data(), chunk.size());
                             });
  });

  auto cut = download_loom_file(server.url("/cut"), temp / "cut.part", job(), settings);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().to_string(), "capture: The download from Loom stopped before the end. Try again.");

  std::vector<double> progress;
  ASSERT_TRUE(download_loom_file(server.url("/unsized"), temp / "unsized.part",
                                 job([&](double f) { progress.push_back(f); }), settings));
  EXPECT_EQ(std::filesystem::file_size(temp / "unsized.part"), 300'000u);
  // No total is known, so job() passes no fraction on.
  EXPECT_TRUE(progress.empty());

  // The cancel comes after the first chunk; the server then stalls, and the
  // transfer under way ends anyway.
  auto cancelled = download_loom_file(server.url("/endless"), temp / "endless.part",
                                      job([&](double) { stop.request_stop(); }), settings);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().to_string(), "capture: cancelled");
  // A cancelled single file leaves its partial output for the caller, whereas the HLS tests below
  // expect the destination to be gone after a cancel.
  EXPECT_TRUE(std::filesystem::exists(temp / "endless.part"));
}

TEST_F(LoomMedia, HlsVariantsWithSeparateSoundInFragmentedMp4) {
  const auto hls = temp / "hls";
  std::filesystem::create_directory(hls);
  // Makes a master playlist with two picture variants, 320x240 at 400k and 160x120 at 100k, that
  // share one sound group. %v numbers the outputs, so p0 and p1 are the pictures and p2 is the
  // sound, and each has its own playlist and parts. A complete result thus needs files from two
  // playlists joined together.
  run_ffmpeg(hls, {"-f",
                   "lavfi",
                   "-i",
                   "testsrc2=size=320x240:rate=30",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=800:sample_rate=48000",
                   "-t",
                   "3",
                   "-map",
                   "0:v",
                   "-map",
                   "0:v",
                   "-map",
                   "1:a",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "ultrafast",
                   "-g",
                   "30",
                   "-b:v:0",
                   "400k",
                   "-s:v:1",
                   "160x120",
                   "-b:v:1",
                   "100k",
                   "-c:a",
                   "aac",
                   "-f",
                   "hls",
                   "-hls_time",
                   "1",
                   "-hls_playlist_type",
                   "vod",
                   "-hls_segment_type",
                   "fmp4",
                   "-master_pl_name",
                   "master.m3u8",
                   "-var_stream_map",
                   "v:0,agroup:aud v:1,agroup:aud a:0,agroup:aud",
                   "-hls_segment_filename",
                   "s%v_%d.m4s",
                   "p%v.m3u8"});
  const std::string query = "?Policy=POL&Signature=SIG&Key-Pair-Id=KP";
  // The query's signing values have to come back as cookies: Policy becomes CloudFront-Policy, and
  // so on. The playlists name their parts without any query, so the cookie is the only way the
  // parts can be authorised.
  serve(hls, "CloudFront-Policy=POL; CloudFront-Signature=SIG; CloudFront-Key-Pair-Id=KP");

  std::vector<double> progress;
  const auto dest = temp / "Demo.mp4.part";
  auto done = download_loom_hls(server.url("/signed/master.m3u8" + query), dest,
                                job([&](double f) { progress.push_back(f); }), settings);
  ASSERT_TRUE(done) << done.error().to_string();
  expect_complete_mp4(dest, 3);
  auto info = media::probe_media(dest);
  for (const auto& s : info->streams) {
    if (s.codec_type == "video") {
      EXPECT_EQ(s.width, 320u);  // the higher variant
    }
  }
  // The parts folder is named after the destination with an "s" added and has to be gone once the
  // file is joined.
  EXPECT_FALSE(std::filesystem::exists(temp / "Demo.mp4.parts"));
  // Fetching the parts accounts for 0.95 of the progress; download_loom_hls itself never reports
  // 1.0 here.
  EXPECT_DOUBLE_EQ(progress.back(), 0.95);
  // Covers the master, the media playlists and every part: each must be asked for with the cookie
  // and succeed at once, with no first try that gets a 403.
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.status, 200) << r.path;
    EXPECT_EQ(r.header("cookie"), *expected_cookie) << r.path;
  }
}

TEST_F(LoomMedia, HlsMediaPlaylistsTransportStreamsAndEncryptedParts) {
  const auto hls = temp / "ts";
  std::filesystem::create_directory(hls);
  // HLS encrypts with AES-128, so the key is exactly 16 bytes.
  std::ofstream(hls / "key.bin", std::ios::binary) << std::string("0123456789abcdef");
  // The first line is the key's name as written into the playlist, the second the path ffmpeg
  // reads it from. The client therefore has to fetch key.bin from the server like any other part.
  std::ofstream(hls / "keyinfo") << "key.bin\n" << (hls / "key.bin").string() << "\n";
  make_playlist(hls, 4, {"-hls_key_info_file", "keyinfo"});
  // This link is signed with Expires in place of Policy, and the cookie names have to follow.
  serve(hls, "CloudFront-Expires=99; CloudFront-Signature=S; CloudFront-Key-Pair-Id=K");
  const std::string query = "?Expires=99&Signature=S&Key-Pair-Id=K";

  std::vector<double> progress;
  const auto dest = temp / "Encrypted.mp4.part";
  auto done = download_loom_hls(server.url("/signed/media.m3u8" + query), dest,
                                job([&](double f) { progress.push_back(f); }), settings);
  ASSERT_TRUE(done) << done.error().to_string();
  expect_complete_mp4(dest, 4);
  // Eight segments and the key: nine parts, the playlist fetched once.
  ASSERT_EQ(progress.size(), 9u);
  // The parts count equally, whatever their size, and the key counts as one of them: the first
  // report is 0.95 / 9, about 0.106.
  EXPECT_DOUBLE_EQ(progress.front(), 0.95 / 9);
  EXPECT_DOUBLE_EQ(progress.back(), 0.95);
  // The nine parts and one request for the playlist. A higher number would mean something was
  // fetched twice.
  EXPECT_EQ(server.requests().size(), 10u);

  // A refused part ends the download; the parts folder goes either way.
  refused_part = "seg3.ts";
  auto refused =
      download_loom_hls(server.url("/signed/media.m3u8" + query), temp / "Refused.mp4.part", job(), settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "capture: Loom refused part of the video (404). Try again in a moment.");
  EXPECT_FALSE(std::filesystem::exists(temp / "Refused.mp4.parts"));
  // Neither the finished parts nor a half-made file may remain when one part is refused.
  EXPECT_FALSE(std::filesystem::exists(temp / "Refused.mp4.part"));
}

// A lone media playlist is joined while its parts arrive, through a pipe in
// the parts folder, into the same file the join of the part files gives.
TEST_F(LoomMedia, StreamedJoinsMatchTheJoinOfThePartFiles) {
  const auto ts = temp / "ts";
  std::filesystem::create_directory(ts);
  make_playlist(ts, 3, {});
  const auto fmp4 = temp / "fmp4";
  std::filesystem::create_directory(fmp4);
  // Fragmented MP4 also has an initialisation part next to its segments, so this covers a second
  // layout of the joined stream.
  make_playlist(fmp4, 3, {"-hls_segment_type", "fmp4"}, "seg%d.m4s");
  serve(ts, std::nullopt);

  // Counted on the server's thread and read on the test's, hence atomic.
  std::atomic<int> piped{0};
  std::string last_part;
  // substr(5) takes the extension of a name with one digit: "seg5.ts" gives "ts", so the pipe
  // looked for is vstream.ts, and vstream.m4s in the second round. The names must keep this length
  // for the check to work.
  on_request = [&](const std::string& name) {
    // The last part is asked for while ffmpeg already reads the pipe.
    if (name == last_part &&
        std::filesystem::is_fifo(temp / "Joined.mp4.parts" / ("vstream." + name.substr(5))))
      ++piped;
  };
  // Both rounds write the same destination, so the parts folder of the first must be gone before
  // the second begins; the last check in the loop confirms it.
  for (const auto& [folder, last] : {std::pair{ts, "seg5.ts"}, std::pair{fmp4, "seg5.m4s"}}) {
    media_folder = folder;
    last_part = last;
    std::vector<double> progress;
    const auto dest = temp / "Joined.mp4.part";
    auto done = download_loom_hls(server.url("/open/media.m3u8"), dest,
                                  job([&](double f) { progress.push_back(f); }), settings);
    ASSERT_TRUE(done) << folder << ": " << done.error().to_string();
    expect_complete_mp4(dest, 3);
    // Joining through the pipe has to give the very bytes that a join from files on disk gives, so
    // the faster way changes nothing in the result.
    EXPECT_EQ(read_whole(dest), joined_from_files(folder, "media.m3u8")) << folder;
    EXPECT_DOUBLE_EQ(progress.back(), 0.95);
    EXPECT_FALSE(std::filesystem::exists(temp / "Joined.mp4.parts"));
  }
  // Once for each folder. A lower count would mean the parts were joined only after they had all
  // arrived, even though the output is the same.
  EXPECT_EQ(piped.load(), 2);

  // A refused part or a cancel while the parts stream in stops ffmpeg; nothing stays behind.
  media_folder = ts;
  refused_part = "seg3.ts";
  const auto refused_dest = temp / "Refused.mp4.part";
  auto refused = download_loom_hls(server.url("/open/media.m3u8"), refused_dest, job(), settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "capture: Loom refused part of the video (404). Try again in a moment.");
  EXPECT_FALSE(std::filesystem::exists(refused_dest));
  EXPECT_FALSE(std::filesystem::exists(temp / "Refused.mp4.parts"));

  // The refusal is lifted so that the next download can end only by the cancel.
  refused_part.reset();
  const auto dest = temp / "Cancelled.mp4.part";
  auto cancelled = download_loom_hls(server.url("/open/media.m3u8"), dest, job([&](double f) {
                                       // Six equal parts advance the progress by 0.95 / 6, about
                                       // 0.158, so the stop comes after the second part (0.317),
                                       // with parts still to fetch. A stop source cannot be reset,
                                       // so every later job() in this test would start out
                                       // cancelled; this case has to stay last.
                                       if (f > 0.3) stop.request_stop();
                                     }),
                                     settings);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().to_string(), "capture: cancelled");
  EXPECT_FALSE(std::filesystem::exists(dest));
  EXPECT_FALSE(std::filesystem::exists(temp / "Cancelled.mp4.parts"));
}

TEST_F(LoomMedia, TheCookieNeverLeavesTheSourceHost) {
  const auto hls = temp / "ts";
  std::filesystem::create_directory(hls);
  make_playlist(hls, 2, {});
  // One part named on another host, one that redirects there.
  auto text = read_whole(hls / "media.m3u8");
  // The same server is reached under the name localhost, which counts as another host than the one
  // in the signed link. The replaced length, 7, is that of "seg0.ts".
  text.replace(text.find("seg0.ts"), 7, server.url("/open/seg0.ts", "localhost"));
  text.replace(text.find("seg1.ts"), 7, server.url("/hop/seg1.ts"));
  std::ofstream(hls / "mixed.m3u8", std::ios::binary) << text;
  server.server().Get("/hop/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    // Here the playlist names the source host and only the redirect leads away, so the cookie has
    // to be dropped in the middle of following it.
    res.set_redirect(server.url("/open/" + std::string(req.matches[1]), "localhost"));
  });
  serve(hls, "CloudFront-Policy=P; CloudFront-Signature=S; CloudFront-Key-Pair-Id=K");

  // The remaining parts have relative names and resolve under /signed/, where a request without
  // the cookie gets 403. Success therefore shows that the cookie was still sent where it belongs.
  auto done = download_loom_hls(server.url("/signed/mixed.m3u8?Policy=P&Signature=S&Key-Pair-Id=K"),
                                temp / "Mixed.mp4.part", job(), settings);
  ASSERT_TRUE(done) << done.error().to_string();
  int elsewhere = 0;
  for (const auto& r : server.requests()) {
    if (r.host.starts_with("localhost")) {
      ++elsewhere;
      EXPECT_EQ(r.header("cookie"), "") << r.path;
    }
  }
  // One request for the part named on localhost and one for the redirected part. Without this
  // count the loop would also pass if neither had been made.
  EXPECT_EQ(elsewhere, 2);

  // A playlist that names a part over plain http is not fetched.
  text = read_whole(hls / "media.m3u8");
  // Nothing listens on port 1, yet the expected error is about the scheme and not a failed
  // connection: the address is turned down before any attempt to connect.
  text.replace(text.find("seg0.ts"), 7, "http://127.0.0.1:1/seg0.ts");
  std::ofstream(hls / "plain.m3u8", std::ios::binary) << text;
  auto plain = download_loom_hls(server.url("/open/plain.m3u8"), temp / "Plain.mp4.part", job(), settings);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().to_string(),
            "capture: Could not reach Loom (Unknown Scheme). Check your connection and try again.");
}

TEST_F(LoomMedia, AFailedJoinReportsFfmpegsLastLine) {
  const auto folder = temp / "bad";
  std::filesystem::create_directory(folder);
  // ffmpeg gives up while the parts still come: the download does not wait for a reader that is gone.
  std::ofstream(folder / "media.m3u8")
      << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nseg0.ts\n#EXTINF:1,\nseg1.ts\n#EXT-X-ENDLIST\n";
  std::ofstream(folder / "seg0.ts") << "this is no transport stream";
  // 24 MiB is far more than a pipe holds, so writing this part can finish only if somebody reads
  // it. With ffmpeg gone, the writer has to notice and stop instead of blocking.
  std::ofstream(folder / "seg1.ts") << std::string(std::size_t{24} << 20, 'x');
  serve(folder, std::nullopt);
  auto failed = download_loom_hls(server.url("/open/media.m3u8"), temp / "Bad.mp4.part", job(), settings);
  ASSERT_FALSE(failed);
  // What follows the colon is ffmpeg's own wording, which varies between its versions, so only the
  // start is compared.
  EXPECT_TRUE(failed.error().to_string().starts_with("capture: Could not put the Loom video together: "))
      << failed.error().to_string();
  EXPECT_FALSE(std::filesystem::exists(temp / "Bad.mp4.parts"));
  EXPECT_FALSE(std::filesystem::exists(temp / "Bad.mp4.part"));
}

// Replies that never end or barely move, for the JSON calls and downloads.
class LoomLimits : public LoomMedia {
 protected:
  LoomLimits() {
    // Spaces are allowed before a JSON value, so the content gives a reader no reason to stop;
    // only a limit on size or time ends this reply.
    auto endless = [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
        static const std::string chunk(65'536, ' ');
        return sink.write(chunk.data(), chunk.size());
      });
    };
    // Sends two bytes every 100 ms, about 20 a second, until the server is released. Data keeps
    // arriving, so a timeout between reads would not fire; only a deadline for the whole request
    // does. The "length" parameter chooses how many bytes are announced.
    auto trickle = [this](const httplib::Request& req, httplib::Response& res) {
      // A length of 0 sends no length at all.
      const auto length = req.has_param("length") ? std::stoul(req.get_param_value("length")) : 0;
      auto provider = [this](std::size_t, httplib::DataSink& sink) {
        server.wait_released(std::chrono::milliseconds(100));
        return !server.released() && sink.write("ab", 2);
      };
      if (length == 0) {
        res.set_chunked_content_provider(
            "application/json",
            [provider](std::size_t offset, httplib::DataSink& sink) { return provider(offset, sink); });
      } else {
        res.set_content_provider(length, "video/mp4",
                                 [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   return provider(offset, sink);
                                 });
      }
    };
    server.server().Post("/endless/.*", endless);
    server.server().Get("/endless/.*", endless);
    server.server().Post("/trickle/.*", trickle);
    server.server().Get("/trickle/.*", trickle);
    // Short enough to keep the tests quick, while the trickle has sent only about ten bytes by
    // then.
    settings.request_deadline = std::chrono::milliseconds(500);
  }
};

TEST_F(LoomLimits, JsonCallsHoldAgainstEndlessAndSlowRepliesAndStopWithTheJob) {
  const std::string unreachable = "capture: Could not reach Loom (";
  struct Row {
    const char* name;
    std::string origin;
    bool stop;
    std::string expected;
  };
  // The endless reply comes fast enough to hit the size limit before the 500 ms are over, the
  // trickle runs into the deadline, and a stopped job must report the cancel rather than either of
  // these.
  const Row rows[] = {
      {"endless", server.url("/endless"), false,
       unreachable + "Too Large). Check your connection and try again."},
      {"slow", server.url("/trickle"), false,
       unreachable + "Timed Out). Check your connection and try again."},
      {"stopped", server.url("/trickle"), true, "capture: cancelled"},
  };
  for (const auto& row : rows) {
    // The origin carries a path, so the calls go to addresses such as /endless/graphql, which the
    // fixture's patterns catch.
    settings.api_origin = settings.graphql_origin = row.origin;
    // A new source for each row keeps the stopped row from affecting others.
    const auto source = std::make_unique<std::stop_source>();
    if (row.stop) source->request_stop();
    const Progress job(source->get_token());
    // Video details are optional: a failure gives an empty LoomVideo and no error. The reason
    // comes out of the source search that follows.
    EXPECT_EQ(fetch_loom_video(video_id, job, settings), LoomVideo{}) << row.name;
    auto found = fetch_loom_source(video_id, job, settings);
    ASSERT_FALSE(found) << row.name;
    EXPECT_EQ(found.error().to_string(), row.expected) << row.name;
  }
}

TEST_F(LoomLimits, DownloadsHaveASizeCapADeadlineAndOneLength) {
  settings.max_download_bytes = 100'000;
  const auto dest = temp / "big.part";
  // Without a length, and with one over the cap: the second writes nothing.
  for (const char* path : {"/endless/video", "/trickle/video?length=5000000"}) {
    auto big = download_loom_file(server.url(path), dest, Progress(), settings);
    ASSERT_FALSE(big) << path;
    EXPECT_EQ(big.error().to_string(), "capture: The download from Loom is larger than 100000 bytes.")
        << path;
    EXPECT_LE(std::filesystem::file_size(dest), 100'000u) << path;
  }
  // The second attempt emptied the file and wrote nothing, so the size is zero and not the remains
  // of the first.
  EXPECT_EQ(std::filesystem::file_size(dest), 0u);

  // Half a second plus the length at 1000 bytes a second; 20 bytes a second arrive.
  settings.download_grace = std::chrono::milliseconds(500);
  // The deadline is 0.5 s + 1000 / 1000 s = 1.5 s. At 20 bytes a second only about 30 of the 1000
  // bytes have arrived by then; the full body would take 50 s.
  settings.min_download_bytes_per_s = 1000;
  auto slow = download_loom_file(server.url("/trickle/video?length=1000"), dest, Progress(), settings);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().to_string(),
            "capture: Could not reach Loom (Timed Out). Check your connection and try again.");

  server.server().Get("/two-lengths", [](const httplib::Request&, httplib::Response& res) {
    // set_header adds a header and does not replace the earlier one, so both lengths are sent. The
    // body fits the first, yet the reply has to be refused and not read by picking one of them.
    res.set_header("Content-Length", "4");
    res.set_header("Content-Length", "40");
    res.body = "abcd";
  });
  auto conflicting = download_loom_file(server.url("/two-lengths"), dest, Progress(), settings);
  ASSERT_FALSE(conflicting);
  EXPECT_EQ(conflicting.error().to_string(),
            "capture: Could not reach Loom (Bad Header). Check your connection and try again.");
}

// Playlists that try to make ffmpeg read files of this machine: a line
// hidden behind a CR or NUL, renditions and variants naming local
// playlists, a master naming itself, paths relative to the parts folder.
// A watch on the folder of those files sees that none is opened.
TEST_F(LoomMedia, PlaylistsNamingLocalFilesNeverReachThem) {
  const auto ts = temp / "ts";
  std::filesystem::create_directory(ts);
  make_playlist(ts, 1, {});
  serve(ts, std::nullopt);
  const auto outside = temp / "outside";
  std::filesystem::create_directory(outside);
  // A real, playable segment: if a playlist did lead ffmpeg to it, the join could succeed, and the
  // check for failure would show it.
  std::filesystem::copy_file(ts / "seg0.ts", outside / "secret.ts");
  const auto secret = (outside / "secret.ts").string();
  std::ofstream(outside / "secret.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\n"
                                         << secret << "\n#EXT-X-ENDLIST\n";
  const auto secret_list = (outside / "secret.m3u8").string();

  std::map<std::string, std::string> playlists;
  // The map is captured by reference, so the entry added further down is served without another
  // route.
  server.server().Get("/evil/(.*)", [&](const httplib::Request& req, httplib::Response& res) {
    auto it = playlists.find(req.matches[1]);
    if (it == playlists.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second, "application/vnd.apple.mpegurl");
  });
  const std::string head = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  // Each list ends with a part that exists and an end mark, so it would pass as an ordinary
  // finished playlist if the planted line went unnoticed.
  const std::string tail = "#EXTINF:0.5,\n" + server.url("/open/seg0.ts") + "\n#EXT-X-ENDLIST\n";
  // Built by length, because a string literal would end at the NUL.
  const std::string nul(1, '\0');
  // The relative path starts from the parts folder beside the destination:
  // Evil.mp4.parts/../outside is the watched folder. variant.m3u8 is not downloaded directly but
  // reached through master.m3u8, so nested playlists are checked as well.
  playlists = {
      {"cr.m3u8", head + "#EXT-X-VERSION:3\r#EXTINF:0.5,\r" + secret + "\n" + tail},
      {"nul.m3u8", head + "#EXT-X-FOO:1" + nul + "#EXTINF:0.5," + nul + secret + "\n" + tail},
      {"key.m3u8", head + "#EXT-X-KEY:METHOD=NONE,URI=\"k\"\r#EXTINF:0.5,\r" + secret + "\n" + tail},
      {"relative.m3u8", head + "#EXT-X-VERSION:3\r#EXTINF:0.5,\r../outside/secret.ts\n" + tail},
      {"rendition.m3u8", head + "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"a\",DEFAULT=YES,URI=\"" +
                             secret_list + "\"\n" + tail},
      {"master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n" + server.url("/evil/variant.m3u8") + "\n"},
      {"variant.m3u8", head + "#EXT-X-STREAM-INF:BANDWIDTH=1\n" + secret_list + "\n" + tail},
      {"self.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n" + server.url("/evil/self.m3u8") +
                        "\n#EXTINF:0.5,\n" + secret + "\n#EXT-X-ENDLIST\n"},
  };

  // Set up only after the files were written, so their making leaves no events. Non-blocking, so
  // that a read with nothing to report returns at once, and closed on exec, so that ffmpeg does
  // not inherit it.
  const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(watch);
  // The watch sits on the folder and not on this process, so an open by a child such as ffmpeg is
  // seen too.
  ASSERT_GE(::inotify_add_watch(watch.get(), outside.c_str(), IN_OPEN | IN_ACCESS), 0);
  for (const char* name :
       {"cr.m3u8", "nul.m3u8", "key.m3u8", "relative.m3u8", "rendition.m3u8", "master.m3u8", "self.m3u8"}) {
    const auto dest = temp / "Evil.mp4.part";
    auto done = download_loom_hls(server.url(std::string("/evil/") + name), dest, Progress(), settings);
    ASSERT_FALSE(done) << name;
    EXPECT_EQ(done.error().to_string(),
              "capture: Loom's playlist for this video is not one Clipwright can read.")
        << name;
    alignas(inotify_event) char events[4096];
    // With no events queued, read returns -1; a positive count means a file in the folder was
    // opened or read, even if the download failed afterwards. The buffer is aligned for the event
    // records the kernel writes.
    EXPECT_LE(::read(watch.get(), events, sizeof events), 0) << name << ": a file outside was opened";
    EXPECT_FALSE(std::filesystem::exists(temp / "Evil.mp4.parts")) << name;
  }

  // A live playlist is refused before any part is asked for.
  playlists["live.m3u8"] = head + "#EXTINF:0.5,\n" + server.url("/open/seg0.ts") + "\n";
  server.clear_requests();
  auto live = download_loom_hls(server.url("/evil/live.m3u8"), temp / "Live.mp4.part", Progress(), settings);
  ASSERT_FALSE(live);
  EXPECT_EQ(live.error().to_string(),
            "capture: Loom's playlist for this video is still being recorded: a live stream cannot be "
            "downloaded.");
  // The playlist itself is the single request; its part, though available, was not asked for.
  EXPECT_EQ(server.requests().size(), 1u);
}

// Every ffmpeg of the link import goes when the job stops, also one that
// would never end by itself.
TEST(LoomJoin, TheJobsStopKillsFfmpeg) {
  // The test source has no end, and -re holds it to real time, so this ffmpeg runs until something
  // kills it.
  Command endless(*media::ffmpeg_path(), {"-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                                          "testsrc2=size=64x64:rate=10", "-f", "null", "-"});
  endless.stdin_mode = Stdio::Null;
  endless.stdout_mode = Stdio::Null;
  endless.stderr_mode = Stdio::Pipe;
  auto child = Process::start(endless);
  ASSERT_TRUE(child);
  const auto source = std::make_unique<std::stop_source>();
  const Progress progress(source->get_token());
  // Runs beside the wait, so the stop may come before wait_for_child starts or while it is
  // waiting; both must end the child. The jthread is joined at the end of the test, before
  // `source` is destroyed.
  std::jthread stopper([&] { source->request_stop(); });
  auto end = wait_for_child(*child, progress);
  EXPECT_TRUE(end.cancelled);
  // A cancelled wait still has to collect the exit status, so the killed child does not stay
  // behind as a zombie. SIGKILL cannot be caught, which rules out ffmpeg finishing its output
  // first.
  ASSERT_TRUE(end.status);
  EXPECT_EQ(*end.status, (ExitStatus{ExitStatus::Kind::Signaled, SIGKILL}));
}

}  // namespace
}  // namespace cw::recording
