// The update's download of a 64 MiB installer from a loopback HTTPS server:
// download_update (SHA-256 as it streams, the private part file, progress
// every MiB, the rename) against a bare libcurl transfer of the same bytes
// into memory, hashed with SHA-256 afterwards.
//
// The ratio printed is the baseline's wall time over ours: our throughput as
// a share of the bare transfer's.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <filesystem>
#include <string>

#include "cw/core/sha256.hpp"
#include "cw/net/test_server.hpp"
#include "ratio_reporter.hpp"
#include "settings/update/self_update.hpp"

namespace {

namespace fs = std::filesystem;

struct Served {
  cw::net::testing::TestHttpsServer server;
  std::string asset;
  std::string digest;
  Served() {
    asset.resize(64u << 20);
    for (std::size_t i = 0; i < asset.size(); ++i) asset[i] = static_cast<char>((i * 2654435761u) >> 13);
    digest = cw::sha256_hex(asset);
    server.server().Get("/asset", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(asset, "application/octet-stream");
    });
  }
};

Served& served() {
  static Served s;
  return s;
}

void BM_DownloadUpdate(benchmark::State& state) {
  auto& s = served();
  cw::studio::UpdateSettings settings;
  settings.ca_file = s.server.ca_file();
  const fs::path work = fs::temp_directory_path() / "cw-bench-update";
  const cw::studio::ReleaseAsset asset{s.server.url("/asset"), s.digest, s.asset.size()};
  for (auto _ : state) {
    auto folder = cw::studio::prepare_work_folder(work);
    if (!folder) state.SkipWithError(folder.error().c_str());
    auto done = cw::studio::download_update(asset, *folder, "clipwright_amd64.deb", "9.9.9", settings);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  fs::remove_all(work);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.asset.size()));
}

std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_BareCurlIntoMemory(benchmark::State& state) {
  auto& s = served();
  const std::string ca = s.server.ca_file().string();
  const std::string url = s.server.url("/asset");
  for (auto _ : state) {
    std::string body;
    body.reserve(s.asset.size());
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("transfer failed");
    curl_easy_cleanup(curl);
    if (cw::sha256_hex(body) != s.digest) state.SkipWithError("digest differs");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.asset.size()));
}

BENCHMARK(BM_DownloadUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_BareCurlIntoMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter(
      {{"throughput share of the bare libcurl transfer (bare time / ours, target >= 0.9)",
        "BM_BareCurlIntoMemory", "BM_DownloadUpdate", true}});
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
