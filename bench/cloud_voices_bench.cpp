// Cloud voice readings against a loopback HTTPS server: 200 readings of a
// 10-second reply (base64 PCM with its character times) through
// read_with_cloud_voice, against a bare libcurl loop that posts the same
// bodies and base64-decodes the replies' audio; and the enhancement's cut of
// a 10-minute take against one pass that squares and sums every sample.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cmath>
#include <string>
#include <vector>

#include "bare_curl.hpp"
#include "cw/core/base64.hpp"
#include "cw/net/test_server.hpp"
#include "cw/services/cloud_voices.hpp"
#include "cw/services/enhance.hpp"
#include "cw/services/own_voices.hpp"
#include "ratio_reporter.hpp"

namespace {

// Times two parts of the cloud voice services against minimal baselines. For readings, a loopback
// HTTPS server gives one prepared reply to both read_with_cloud_voice and a plain libcurl loop, so
// the two handle the same payload. For the enhancement, enhance_pieces and a simple summing loop
// go over the same cached samples. main names each pair for the RatioReporter.
constexpr int kReadings = 200;
constexpr std::size_t kReplySamples = 240'000;  // 10 s at 24 kHz

// Builds the JSON reply around 480,000 bytes of 16-bit PCM, low byte first: sample 1 is 399
// (0x018F), stored as 8F 01. The six characters spell the "Hi you" that both benchmarks send, and
// each needs its own start and end time.
std::string reply_body() {
  std::string pcm(kReplySamples * 2, '\0');
  for (std::size_t i = 0; i < kReplySamples; ++i) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.05));
    pcm[2 * i] = static_cast<char>(v & 0xff);
    pcm[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  return R"({"audio":")" + cw::encode_base64(pcm) +
         R"(","alignment":{"characters":["H","i"," ","y","o","u"],)"
         R"("character_start_times_seconds":[0,0.1,0.2,0.3,0.4,0.5],)"
         R"("character_end_times_seconds":[0.1,0.2,0.3,0.4,0.5,0.6]}})";
}

// The handler captures this and reads reply on each request, so the object must stay at one
// address while the server runs; the static in served() sees to that. The settings are filled last
// because the address and CA file come from the server.
struct Served {
  cw::net::testing::TestHttpsServer server;
  std::string reply = reply_body();
  cw::services::ServiceSettings settings;
  Served() {
    server.server().Post("/functions/v1/voice", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(reply, "application/json");
    });
    settings.backend_url = server.url("");
    settings.api_key = "key";
    settings.ca_file = server.ca_file();
  }
};

Served& served() {
  static Served s;
  return s;
}

void BM_CloudReadings(benchmark::State& state) {
  auto& s = served();
  for (auto _ : state) {
    for (int i = 0; i < kReadings; ++i) {
      auto speech = cw::services::read_with_cloud_voice(s.settings, std::string("device"), "Hi you",
                                                        "el_eric", 1.0, std::nullopt, {});
      if (!speech) {
        state.SkipWithError(speech.error().c_str());
        return;
      }
      benchmark::DoNotOptimize(speech->samples.data());
    }
    // Both reading benchmarks do this inside the timed loop, once per 200 requests, so it weighs
    // on them alike.
    s.server.clear_requests();
  }
}

// bare_curl_post makes a new handle per call, so each post pays for its own connection and TLS
// handshake.
void BM_BareCurlReadings(benchmark::State& state) {
  auto& s = served();
  const std::string ca = s.server.ca_file().string();
  const std::string url = s.server.url("/functions/v1/voice");
  const std::string body = R"({"device":"device","voice":"el_eric","text":"Hi you","speed":1.0})";
  for (auto _ : state) {
    for (int i = 0; i < kReadings; ++i) {
      // Must start empty for each post, because the write callback appends to it.
      std::string reply;
      if (!cw::bench::bare_curl_post(url, ca, body, reply)) state.SkipWithError("post failed");
      // 9 is the length of the searched text, so from points at the first base64 character: the
      // match is at 1 here and from becomes 10. The audio ends at the next quote, which base64
      // cannot contain.
      const std::size_t from = reply.find("\"audio\":\"") + 9;
      auto pcm =
          cw::services::decode_base64(std::string_view(reply).substr(from, reply.find('"', from) - from));
      if (!pcm) state.SkipWithError("bad base64");
      benchmark::DoNotOptimize(pcm->data());
    }
    s.server.clear_requests();
  }
}

// Ten minutes at the enhancement's rate: speech-like bursts between pauses.
const std::vector<float>& long_take() {
  static const std::vector<float> samples = [] {
    std::vector<float> out(static_cast<std::size_t>(cw::services::kEnhanceRate) * 600);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const double t = static_cast<double>(i) / cw::services::kEnhanceRate;
      // The last 0.5 s of each 7.3 s is silent: t = 7.0 falls in a pause, and sound resumes at
      // 7.3.
      const bool pause = std::fmod(t, 7.3) > 6.8;
      out[i] = pause ? 0.0f : static_cast<float>(0.3 * std::sin(t * 1400) * std::sin(t * 3.1));
    }
    return out;
  }();
  return samples;
}

void BM_EnhanceCut(benchmark::State& state) {
  const auto& samples = long_take();
  for (auto _ : state) benchmark::DoNotOptimize(cw::services::enhance_pieces(samples).data());
}

// The baseline reads each sample once, widening to double before multiplying.
void BM_SquareSum(benchmark::State& state) {
  const auto& samples = long_take();
  for (auto _ : state) {
    double sum = 0;
    for (const float s : samples) sum += static_cast<double>(s) * s;
    benchmark::DoNotOptimize(sum);
  }
}

// One iteration is already 200 requests, so the spread comes from five repetitions. Wall time is
// used because much of a request is spent waiting.
BENCHMARK(BM_CloudReadings)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BareCurlReadings)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_EnhanceCut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquareSum)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter(
      {{"200 cloud readings over 200 bare libcurl posts with base64 decoding (target <= 1.3)",
        "BM_CloudReadings", "BM_BareCurlReadings", true},
       {"cut of a 10-minute take over one squaring pass (target <= 1.5)", "BM_EnhanceCut", "BM_SquareSum"}});
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
