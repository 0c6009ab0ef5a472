// The speech model downloader fetching a 256 MiB body from a loopback HTTPS
// server (SHA-256 as it streams, the partial file, progress every MiB, the
// flush and the rename) against a bare libcurl transfer of the same bytes
// that writes them to a file and hashes them on the way.
//
// The ratio printed is the baseline's wall time over ours: our throughput as
// a share of the bare loop's.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cw/core/sha256.hpp"
#include "cw/net/test_server.hpp"
#include "cw/speech/download.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;

// Returns an empty string when the hash yields no value.
std::string sha256_of(std::string_view bytes) {
  cw::Sha256 h;
  h.add(bytes);
  return h.hex().value_or("");
}

struct Served {
  cw::net::testing::TestHttpsServer server;
  std::string body;
  std::string digest;
  fs::path work = fs::temp_directory_path() / "cw-bench-model-download";
  Served() {
    body.resize(256u << 20);
    // Fills the body with a fixed, non-repeating-looking pattern, the same on each run. The cast
    // keeps bits 13 to 20 of the product: i = 1 gives 2654435761 >> 13 = 324027, whose low byte is
    // 187, and i = 2 gives 119.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
    digest = sha256_of(body);
    // The handler captures this, so a Served must stay at one address while its server runs;
    // served() sees to that with a static.
    server.server().Get("/model", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
    fs::create_directories(work);
  }
  ~Served() { fs::remove_all(work); }
};

// Built on the first call, which both benchmarks make before their timed loop, so filling and
// hashing 256 MiB is never measured.
Served& served() {
  static Served s;
  return s;
}

void BM_DownloadModelFile(benchmark::State& state) {
  auto& s = served();
  cw::net::ClientSettings settings;
  // The loopback server's certificate is verified against this CA file; the bare transfer gets the
  // same file through CURLOPT_CAINFO.
  settings.ca_file = s.server.ca_file();
  const cw::net::Client client(settings);
  const std::vector<std::string> sources{s.server.url("/model")};
  const fs::path dest = s.work / "model.onnx";
  for (auto _ : state) {
    auto done =
        cw::speech::download_model_file(dest, sources, s.digest, s.body.size(), client, cw::Progress{});
    if (!done) state.SkipWithError(done.error().with_causes().c_str());
    // Deleting the file is kept out of the timing, and the next download again starts with nothing
    // at dest.
    state.PauseTiming();
    fs::remove(dest);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.body.size()));
}

struct Sink {
  std::FILE* file;
  cw::Sha256 hash;
};

// libcurl takes a return value other than size * count as a write error and ends the transfer, so
// a short fwrite surfaces as "transfer failed" in the benchmark.
std::size_t write_and_hash(char* data, std::size_t size, std::size_t count, void* out) {
  auto* sink = static_cast<Sink*>(out);
  const std::size_t n = size * count;
  sink->hash.add(std::string_view(data, n));
  return std::fwrite(data, 1, n, sink->file);
}

void BM_BareCurlWriteAndHash(benchmark::State& state) {
  auto& s = served();
  const std::string ca = s.server.ca_file().string();
  const std::string url = s.server.url("/model");
  const fs::path dest = s.work / "bare.bin";
  for (auto _ : state) {
    Sink sink{std::fopen(dest.c_str(), "wb"), {}};
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &write_and_hash);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("transfer failed");
    curl_easy_cleanup(curl);
    // Closing inside the timed part makes the baseline pay for writing out what stdio still
    // buffers.
    std::fclose(sink.file);
    // A hash without a value also compares unequal, so it is reported as a mismatch.
    if (sink.hash.hex() != s.digest) state.SkipWithError("digest differs");
    state.PauseTiming();
    fs::remove(dest);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.body.size()));
}

// One iteration is one whole transfer, so five repetitions fetch the body five times. Real time is
// used because the transfer also waits on the server's threads.
BENCHMARK(BM_DownloadModelFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BareCurlWriteAndHash)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // The baseline is named first, the reverse of the other ratios in these benchmarks: 900 ms bare
  // over 1000 ms ours prints 0.9, and higher is better. The strings must follow any renaming of
  // the functions.
  cw::bench::RatioReporter reporter(
      {{"throughput share of the bare libcurl loop (bare time / ours, target >= 0.9)",
        "BM_BareCurlWriteAndHash", "BM_DownloadModelFile", true}});
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
