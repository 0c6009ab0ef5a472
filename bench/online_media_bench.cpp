// Online media against a loopback HTTPS server: download_bytes of 150 MiB
// (the music download's limit) against a bare libcurl GET into memory, and
// 30 stock-photo thumbnails through the photo source's fetch_thumbnail into
// an empty cache against a bare loop of 30 GETs over one reused handle.
//
// The ratios printed are ours over the bare loops' wall-clock times.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "cw/net/test_server.hpp"
#include "cw/services/downloads.hpp"
#include "cw/services/unsplash.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;

// The song is exactly as long as the limit that BM_DownloadBytes passes, so it measures the
// largest body that limit is meant to admit.
constexpr std::uint64_t kSongBytes = cw::services::music_download_limit;
constexpr std::size_t kThumbnailBytes = 24 << 10;
constexpr int kThumbnails = 30;

struct Served {
  cw::net::testing::TestHttpsServer server;
  cw::services::ServiceSettings settings;
  // Depends on server being declared above it: members are initialized in declaration order, and
  // the URL needs a constructed server.
  std::string origin = server.url("");
  std::string song = std::string(kSongBytes, 's');
  std::string thumbnail = std::string(kThumbnailBytes, 't');
  fs::path cache = fs::temp_directory_path() / "cw-bench-online-media";

  Served() {
    settings.ca_file = server.ca_file();
    server.server().Get("/song.mp3", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(song, "audio/mpeg");
    });
    // Any id made of word characters gets the same 24,576 bytes, so p0 to p29 differ in URL but
    // not in content.
    server.server().Get("/thumb/(\\w+)", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(thumbnail, "image/jpeg");
    });
  }
};

// One server serves the four benchmarks. Its first use falls before a timed loop, so allocating
// the song is not measured.
Served& served() {
  static Served s;
  return s;
}

// Appends to the string given as CURLOPT_WRITEDATA. Returning less than size * count would make
// libcurl abort the transfer.
std::size_t into_string(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_DownloadBytes(benchmark::State& state) {
  auto& s = served();
  const std::string url = s.server.url("/song.mp3");
  for (auto _ : state) {
    auto body = cw::services::download_bytes(s.settings, url, kSongBytes);
    // The size is checked as well as the result, so a truncated body cannot pass as a fast
    // download. The error text is read only when there is no body.
    if (!body || body->body.size() != kSongBytes)
      state.SkipWithError(body ? "short body" : body.error().c_str());
    // Clearing the server's requests is inside the timing here and in BM_BareCurlIntoMemory, so
    // both sides carry it.
    s.server.clear_requests();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSongBytes));
}

void BM_BareCurlIntoMemory(benchmark::State& state) {
  auto& s = served();
  const std::string ca = s.server.ca_file().string();
  const std::string url = s.server.url("/song.mp3");
  for (auto _ : state) {
    std::string body;
    // A new handle for each GET means a new connection and TLS handshake each time, unlike the
    // thumbnail baseline.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &into_string);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK || body.size() != kSongBytes) state.SkipWithError("get failed");
    curl_easy_cleanup(curl);
    s.server.clear_requests();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSongBytes));
}

// Each iteration starts from an empty cache (emptied outside the timing).
void BM_Thumbnails(benchmark::State& state) {
  auto& s = served();
  // Made once, outside the loop, so its construction is not timed and the same source serves all
  // iterations.
  auto source = cw::services::unsplash_photo_source(s.settings, s.origin);
  const fs::path folder = s.cache / "unsplash";
  std::error_code ignored;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, thumbnails cached by an earlier iteration could be found again and the loop
    // would no longer measure fetching. The error_code overload lets the first pass go on when the
    // folder does not exist yet.
    fs::remove_all(folder, ignored);
    s.server.clear_requests();
    state.ResumeTiming();
    for (int i = 0; i < kThumbnails; ++i) {
      // The id is also the last part of the URL and must match the \w+ in the server's route.
      const std::string id = "p" + std::to_string(i);
      auto got = source->fetch_thumbnail(folder, id, s.origin + "/thumb/" + id, {});
      if (!got) state.SkipWithError(got.error().c_str());
    }
  }
  // Removes the parent of folder too, leaving nothing of the cache behind.
  fs::remove_all(s.cache, ignored);
}

void BM_BareThumbnails(benchmark::State& state) {
  auto& s = served();
  const std::string ca = s.server.ca_file().string();
  for (auto _ : state) {
    // One handle spans the 30 GETs, which lets libcurl keep the connection and skip repeated
    // handshakes. It is made anew per iteration, so each iteration pays for its own first
    // connection.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &into_string);
    for (int i = 0; i < kThumbnails; ++i) {
      std::string body;
      const std::string url = s.origin + "/thumb/p" + std::to_string(i);
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      // Set again for each thumbnail because body is a new string each time round; the callback
      // and CA file set above stay in force on the handle.
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      if (curl_easy_perform(curl) != CURLE_OK || body.size() != kThumbnailBytes)
        state.SkipWithError("get failed");
    }
    curl_easy_cleanup(curl);
    s.server.clear_requests();
  }
}

// One iteration is a whole 150 MiB body, so five repetitions are five transfers per side.
BENCHMARK(BM_DownloadBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BareCurlIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
// Three iterations of 30 thumbnails make 90 fetches per repetition.
BENCHMARK(BM_Thumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_BareThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // Ours over bare, so lower is better: 165 ms against 150 ms prints 1.1. The names must match the
  // benchmark functions.
  cw::bench::RatioReporter reporter(
      {{"download_bytes of 150 MiB over a bare GET into memory (target <= 1.1)", "BM_DownloadBytes",
        "BM_BareCurlIntoMemory", true},
       {"30 thumbnails through fetch_thumbnail over a bare loop on one handle (target <= 1.5)",
        "BM_Thumbnails", "BM_BareThumbnails", true}});
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
