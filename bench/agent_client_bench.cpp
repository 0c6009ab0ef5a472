// The hosted model's client against a loopback HTTPS server: 100 calls, each
// posting a conversation of about 1 MB and reading a 50 KB reply, against a
// bare libcurl POST loop that sends the same envelope and parses the same
// replies with cw::json.
//
// The ratio printed: our calls' wall time over the bare loop's (target <= 1.2).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "cw/agent/client.hpp"
#include "cw/core/json.hpp"
#include "cw/net/test_server.hpp"
#include "ratio_reporter.hpp"

namespace {

// Posts one prepared conversation to a local HTTPS server 100 times an iteration, once through
// post_agent_request and once through hand-written libcurl code. Both loops share a single Served
// object, which holds the server, the client settings, the request and the canned reply, and is
// built on the first call of served(). main pairs the two benchmarks by name for the ratio.
constexpr int kCalls = 100;
constexpr std::string_view kModel = "claude-sonnet-5-5";

// A conversation of about 1 MB: 200 turns of a 5 KB text each.
cw::json::Value conversation_request() {
  cw::json::Array messages;
  // The sentence is 52 bytes, so the loop stops at 97 copies, 5,044 bytes; 200 turns then give
  // 1,008,800 bytes of text before the indexes and the JSON around it.
  std::string words;
  while (words.size() < 5000) words += "Cut the pause after the intro and zoom on the menu. ";
  for (int i = 0; i < 200; ++i) {
    cw::json::Array content{cw::json::Object{{"type", "text"}, {"text", words + std::to_string(i)}}};
    messages.emplace_back(
        cw::json::Object{{"role", i % 2 == 0 ? "user" : "assistant"}, {"content", std::move(content)}});
  }
  return cw::json::Object{
      {"max_tokens", 16000}, {"system", "You edit videos."}, {"messages", std::move(messages)}};
}

// A model reply of about 50 KB.
std::string model_reply() {
  std::string text;
  while (text.size() < 50000) text += "I cut the pause and added a zoom on the menu. ";
  return cw::json::to_compact(
      cw::json::Object{{"model", std::string(kModel)},
                       {"content", cw::json::Array{cw::json::Object{{"type", "text"}, {"text", text}}}},
                       {"stop_reason", "end_turn"},
                       {"usage", cw::json::Object{{"input_tokens", 250000}, {"output_tokens", 12000}}}});
}

struct Served {
  cw::net::testing::TestHttpsServer server;
  cw::agent::AgentConfig config;
  cw::json::Value request = conversation_request();
  std::string reply = model_reply();

  // The handler captures this and reads reply when a post arrives, so the object must stay at one
  // address while the server runs; the static in served() sees to that.
  Served() {
    server.server().Post("/functions/v1/agent", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(reply, "application/json");
    });
    config.url = server.url("/functions/v1/agent");
    config.api_key = "eyJ0ZXN0.a2V5.c2lnbg";
    config.device = "0123456789abcdef0123456789abcdef";
    config.ca_file = server.ca_file();
  }
};

Served& served() {
  static Served s;
  return s;
}

void BM_AgentCalls(benchmark::State& state) {
  // Fetched before the loop, so building the server and the texts stays out of the timing.
  auto& s = served();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      auto reply = cw::agent::post_agent_request(s.config, kModel, s.request);
      if (!reply) state.SkipWithError(reply.error().c_str());
      benchmark::DoNotOptimize(reply);
    }
    s.server.clear_requests();
  }
}

void BM_BareCurlCalls(benchmark::State& state) {
  auto& s = served();
  const std::string ca = s.server.ca_file().string();
  const std::string url = s.config.url;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      // A fresh copy for each call, since the model key is appended to it; on the shared request
      // the keys would pile up from call to call.
      cw::json::Value request = s.request;
      request.as_object().push_back("model", kModel);
      const std::string body = cw::json::to_compact(
          cw::json::Object{{"device", s.config.device}, {"request", std::move(request)}});
      // A new handle per call means a new connection and TLS handshake each time, as the
      // connections are kept with the handle and closed by its cleanup.
      CURL* curl = curl_easy_init();
      curl_slist* headers = curl_slist_append(nullptr, ("apikey: " + s.config.api_key).c_str());
      headers = curl_slist_append(headers, ("Authorization: Bearer " + s.config.api_key).c_str());
      headers = curl_slist_append(headers, "Content-Type: application/json");
      std::string reply;
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      // libcurl keeps only the pointer here, so body has to live until curl_easy_perform returns.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      // The plus turns the lambda into a plain function pointer, which a variadic call needs.
      // Returning less than size * count would make libcurl abort the transfer.
      curl_easy_setopt(
          curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
          });
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
      if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("post failed");
      curl_slist_free_all(headers);
      curl_easy_cleanup(curl);
      auto parsed = cw::json::parse(reply);
      if (!parsed) state.SkipWithError("reply did not parse");
      benchmark::DoNotOptimize(parsed);
    }
    // Inside the timed loop on both sides, so it weighs on both times alike.
    s.server.clear_requests();
  }
}

// Wall time is what counts here: the CPU time of the calling thread would leave out its waits for
// the server.
BENCHMARK(BM_AgentCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BareCurlCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter(
      {{"100 model calls (1 MB conversation, 50 KB reply) over the bare libcurl "
        "loop (ours / bare, target <= 1.2)",
        "BM_AgentCalls", "BM_BareCurlCalls", true}});
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
