// The share upload against a loopback HTTPS server: the video PUT of
// 256 MiB (alone, and within make_share_link's whole conversation), streamed
// from the file through UploadBody, against a bare libcurl PUT of the same
// file, and 200
// backend calls, each with a client of its own, against 200 bare libcurl
// POSTs, each with a handle of its own.
//
// The ratios printed: the upload's throughput as a share of the bare PUT's
// (bare time / ours), and the calls' time over the bare POSTs'.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cw/core/files.hpp"
#include "cw/net/http.hpp"
#include "cw/net/test_server.hpp"
#include "cw/services/backend.hpp"
#include "cw/services/share.hpp"
#include "bare_curl.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;

// 268,435,456 bytes. The file's size test, the declared upload lengths and the throughput counters
// all use this one figure, so they change together.
constexpr std::uint64_t kVideoBytes = std::uint64_t{256} << 20;
constexpr int kCalls = 200;

// The POST handler keeps a pointer to this object, so it must stay at one address for as long as
// the server can answer. `video` is built from `folder` and has to be declared after it.
struct Served {
  cw::net::testing::TestHttpsServer server;
  fs::path folder = fs::temp_directory_path() / "cw-bench-share";
  fs::path video = folder / "video.mp4";
  cw::services::ShareService service;

  Served() {
    fs::create_directories(folder);
    // The file stays on disk between runs and is written again only when it is missing or its size
    // differs. A change to the byte pattern alone does not replace a file already there.
    if (!fs::exists(video) || fs::file_size(video) != kVideoBytes) {
      std::ofstream out(video, std::ios::binary);
      std::string block(1 << 20, '\0');
      // The pattern repeats every 251 bytes: 0, 131, 11 (262 % 251), 142 and so on.
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
      // 256 blocks of 1 MiB. The size has to stay a multiple of the block, or the division drops
      // the remainder and the file comes out short.
      for (std::uint64_t i = 0; i < kVideoBytes / block.size(); ++i)
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // The upload's bytes are read and dropped as they come.
    server.server().Put("/up/video", [](const httplib::Request&, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
      // Returning true asks for the next piece; false would break off the upload.
      reader([](const char*, std::size_t) { return true; });
      res.status = 200;
    });
    server.server().Post("/functions/v1/share", [this](const httplib::Request& req, httplib::Response& res) {
      // Only a body containing "create" in quotes gets an upload address. Any other action gets
      // the share's url, so the "get" calls of both call benchmarks receive the same reply.
      if (req.body.find("\"create\"") != std::string::npos)
        return res.set_content(R"({"id":"b1","upload":{"video":")" + server.url("/up/video") + R"("}})",
                               "application/json");
      res.set_content(R"({"url":"https://share.test/s/b1"})", "application/json");
    });
    service.settings.backend_url = server.url("");
    service.settings.api_key = "key";
    service.settings.share_origin = "https://share.test";
    service.settings.ca_file = server.ca_file();
    service.device_id = "device";
  }
};

// Built on the first call and then shared by the benchmarks. Each calls it ahead of its timed
// loop, which keeps writing the file out of the figures.
Served& served() {
  static Served s;
  return s;
}

void BM_ShareVideoPut(benchmark::State& state) {
  auto& s = served();
  for (auto _ : state) {
    auto link = cw::services::make_share_link(s.service, s.folder, s.video, {"Bench", "", {}},
                                              {1920, 1080, 60000}, cw::Progress());
    if (!link) state.SkipWithError(link.error().c_str());
    // Inside the timed loop in all five benchmarks, so both sides of a ratio carry its cost.
    s.server.clear_requests();
  }
  // Counts the video's bytes only, not the JSON exchanged around it.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVideoBytes));
}

// The video's PUT alone, as make_share_link sends it: its client settings
// and the file through UploadBody.
void BM_VideoPut(benchmark::State& state) {
  auto& s = served();
  cw::net::ClientSettings settings;
  settings.connect_timeout_s = 15;
  settings.read_timeout_s = 120;
  settings.user_agent.clear();
  settings.ca_file = s.server.ca_file();
  const cw::net::Client client(settings);
  const cw::Progress job;
  for (auto _ : state) {
    // Opened anew for each pass, since the body takes the file over and reads it through.
    auto file = cw::open_regular_file(s.video, cw::Links::Follow);
    cw::services::UploadBody body(std::move(*file), kVideoBytes, job);
    cw::net::Request put;
    put.method = "PUT";
    put.url = s.server.url("/up/video");
    put.headers = {{"Content-Type", "video/mp4"}};
    // The source holds `body` by reference, so `body` has to outlive the send.
    put.upload = cw::net::BodySource{kVideoBytes, [&body](std::span<std::byte> b) { return body.read(b); }};
    auto sent = client.send(put);
    if (!sent || sent->head.status != 200) state.SkipWithError("upload failed");
    s.server.clear_requests();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVideoBytes));
}

// fread returns items, libcurl expects bytes; the two agree because libcurl passes a size of 1. A
// return of 0 ends the upload.
std::size_t read_file(char* buffer, std::size_t size, std::size_t count, void* file) {
  return std::fread(buffer, size, count, static_cast<std::FILE*>(file));
}
// Claims the whole piece, as a smaller count would make libcurl fail the transfer. Without this
// callback the reply would go to stdout.
std::size_t drop(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

void BM_BareCurlPut(benchmark::State& state) {
  auto& s = served();
  const std::string ca = s.server.ca_file().string();
  const std::string url = s.server.url("/up/video");
  for (auto _ : state) {
    std::FILE* file = std::fopen(s.video.c_str(), "rb");
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: video/mp4");
    // A header name with no value removes the header, so libcurl does not wait for a "100
    // Continue" before sending the body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // The cast matters: the option is read as a curl_off_t from variadic arguments.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kVideoBytes));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &read_file);
    curl_easy_setopt(curl, CURLOPT_READDATA, file);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &drop);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("upload failed");
    // libcurl uses the list without copying it, so it is freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    std::fclose(file);
    s.server.clear_requests();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVideoBytes));
}

void BM_BackendCalls(benchmark::State& state) {
  auto& s = served();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      auto reply = cw::services::call_backend_function(
          s.service.settings, cw::services::backend_functions::share,
          cw::json::Object{{"action", "get"}, {"id", "b1"}}, std::chrono::seconds(15));
      // Marks the run as failed but does not leave the inner loop; the remaining calls are still
      // made.
      if (!reply) state.SkipWithError(reply.error().message.c_str());
    }
    s.server.clear_requests();
  }
}

void BM_BareCurlPosts(benchmark::State& state) {
  auto& s = served();
  const std::string ca = s.server.ca_file().string();
  const std::string url = s.server.url("/functions/v1/share");
  const std::string body = R"({"action":"get","id":"b1"})";
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      std::string reply;
      if (!cw::bench::bare_curl_post(url, ca, body, reply)) state.SkipWithError("post failed");
    }
    s.server.clear_requests();
  }
}

// Wall time, because the work includes waiting for the server, which the calling thread's CPU time
// would miss. Each repetition enters the function again for a single pass. `main` repeats these
// names as strings, so a rename has to be made in both places.
BENCHMARK(BM_VideoPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ShareVideoPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BareCurlPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BackendCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BareCurlPosts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // The first name is the ratio's numerator, the second its denominator. A bare PUT of 90 ms
  // against ours of 100 ms gives 0.9; calls taking 120 ms against 100 ms of bare POSTs give 1.2.
  cw::bench::RatioReporter reporter(
      {{"video PUT throughput share of the bare PUT (bare time / ours, target >= 0.9)", "BM_BareCurlPut",
        "BM_VideoPut", true},
       {"whole share (create, PUT, complete, get) as a share of the bare PUT alone", "BM_BareCurlPut",
        "BM_ShareVideoPut", true},
       {"200 backend calls over 200 bare POSTs (ours / bare, target <= 1.2)", "BM_BackendCalls",
        "BM_BareCurlPosts", true}});
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
