// The backend call against the loopback HTTPS server: its outcomes as one
// table, the request as it goes out, and the proxy failures.
#include "cw/services/backend.hpp"

#include <gtest/gtest.h>

#include "cw/net/test_server.hpp"
#include "cw/testing/log_capture.hpp"
#include "tls_peer.hpp"

namespace cw::services {
namespace {

using net::testing::TestHttpsServer;

constexpr std::string_view kKey = "eyJ0ZXN0.a2V5.c2lnbg";
constexpr auto kLimit = std::chrono::seconds(15);

// The backend URL is the bare origin; the call itself adds /functions/v1/ and the function's name.
ServiceSettings loopback(const TestHttpsServer& server) {
  ServiceSettings s;
  s.backend_url = server.url("");
  s.api_key = std::string(kKey);
  s.share_origin = "https://share.test";
  s.ca_file = server.ca_file();
  return s;
}

void reply_json(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.set_content(std::move(body), "application/json");
}

// The backend's functions of the table below, each answering in its own way.
class Backend : public ::testing::Test {
 protected:
  Backend() {
    // One route serves every function: the captured end of the path picks the answer, and a name
    // not listed gets its own body back.
    server.server().Post("/functions/v1/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.matches[1];
      if (name == "e500") return reply_json(res, 500, R"({"error":"x"})");
      if (name == "e500-empty") return reply_json(res, 500, R"({"error":""})");
      if (name == "e401") return reply_json(res, 401, R"({"error":"Sign in again"})");
      if (name == "e429") {
        res.set_header("Retry-After", "1");
        return reply_json(res, 429, R"({"error":"Too many requests"})");
      }
      // The error is a number here, not a text, so the caller has to word the failure from the
      // status.
      if (name == "unsplash") return reply_json(res, 404, R"({"error":404})");
      if (name == "e502") {
        res.status = 502;
        return res.set_content("<html><body>Bad gateway</body></html>", "text/html");
      }
      // The same server under the name localhost, which is another origin. A 307 keeps the method
      // and body, so a client that followed it would post everything again and get a 200 from the
      // echo.
      if (name == "moved") return res.set_redirect(server.url("/functions/v1/landing", "localhost"), 307);
      if (name == "ok-empty") return reply_json(res, 200, "");
      if (name == "ok-trailing") return reply_json(res, 200, "{}x");
      if (name == "ok-text") return reply_json(res, 200, "hello");
      if (name == "silent") {
        // Not even the status line goes out while this waits, so a one second limit ends the call
        // before any answer.
        server.wait_released(std::chrono::seconds(60));
        return reply_json(res, 200, "{}");
      }
      if (name == "stall") {
        // Promises 100 bytes but sends one and then waits: the headers have arrived when the limit
        // runs out, which gives the slow reply message and not the unreachable one.
        res.set_content_provider(100, "application/json",
                                 [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   // httplib asks again with the offset moved on by what was
                                   // written, so offset 0 is the first call only.
                                   if (offset == 0) return sink.write("{", 1);
                                   server.wait_released(std::chrono::seconds(60));
                                   return false;
                                 });
        return;
      }
      if (name == "cut") {
        res.set_content_provider(100, "application/json",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   // Ten of the promised 100 bytes go out; the second call returns
                                   // false, which breaks off the reply. The caller must take this
                                   // as a lost connection, not as bad JSON.
                                   return offset == 0 && sink.write(R"({"a":12345)", 10);
                                 });
        return;
      }
      reply_json(res, 200, req.body);  // my-voice and the rest echo their body
    });
  }
  TestHttpsServer server;
};

TEST_F(Backend, OutcomesAreWordedByTheirKind) {
  static constexpr BackendFunction e500{"e500"}, e500_empty{"e500-empty"}, e401{"e401"}, e429{"e429"},
      e502{"e502"}, ok_empty{"ok-empty"}, ok_trailing{"ok-trailing"}, ok_text{"ok-text"}, silent{"silent"},
      stall{"stall"}, cut{"cut"};
  struct Row {
    BackendFunction function;
    std::chrono::seconds limit;
    // 0 when the failure is not an HTTP error status; a 200 with an unreadable body counts as such
    // too.
    std::uint16_t status;
    std::string message;  // a prefix when it ends in "…"
  };
  const Row rows[] = {
      {e500, kLimit, 500, "x"},
      {e500_empty, kLimit, 500, ""},
      {e401, kLimit, 401, "Sign in again"},
      {e429, kLimit, 429, "Too many requests"},
      {backend_functions::unsplash, kLimit, 404, "server returned 404"},
      {e502, kLimit, 502, "server returned 502"},
      {ok_empty, kLimit, 0, "Failed to read JSON: …"},
      {ok_trailing, kLimit, 0, "Failed to read JSON: trailing characters…"},
      {ok_text, kLimit, 0, "Failed to read JSON: …"},
      {silent, std::chrono::seconds(1), 0, std::string(backend_unreachable_message)},
      {stall, std::chrono::seconds(1), 0, std::string(backend_slow_reply_message)},
      {cut, kLimit, 0, std::string(backend_unreachable_message)},
  };
  for (const Row& row : rows) {
    // The request count below is for this row alone.
    server.clear_requests();
    auto reply = call_backend_function(loopback(server), row.function, json::Object{{"a", 1}}, row.limit);
    const std::string name(row.function.name());
    ASSERT_FALSE(reply) << name;
    EXPECT_EQ(reply.error().status, row.status) << name;
    if (row.message.ends_with("…")) {
      // The closing "…" is three bytes in UTF-8, so this cuts just that character off the expected
      // text.
      EXPECT_TRUE(reply.error().message.starts_with(row.message.substr(0, row.message.size() - 3)))
          << name << ": " << reply.error().message;
    } else {
      EXPECT_EQ(reply.error().message, row.message) << name;
    }
    // Nothing is retried, a 429 with Retry-After included.
    if (name != "silent" && name != "stall") {
      EXPECT_EQ(server.requests().size(), 1u) << name;
    }
  }

  // Through the service wrapper a missing function has its own text.
  auto service = call_backend_service(loopback(server), backend_functions::unsplash, json::Object{}, kLimit);
  ASSERT_FALSE(service);
  // The same 404 that call_backend_function words as "server returned 404" in the table.
  EXPECT_EQ(service.error(), "the unsplash service is not available yet");
  auto other = call_backend_service(loopback(server), e500, json::Object{}, kLimit);
  // Other failures keep their message, but the wrapper's error is the text alone, without the
  // status.
  EXPECT_EQ(other.error(), "x");
}

TEST_F(Backend, APlaceholderBuildSendsNothing) {
  ServiceSettings s = loopback(server);
  // Only the URL changes; the key and the CA file stay valid, so the refusal can come from nothing
  // else.
  s.backend_url = "https://SUPABASE_PROJECT_REF.supabase.co";
  auto reply = call_backend_function(s, backend_functions::share, json::Object{{"action", "get"}}, kLimit);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), (BackendError{0, std::string(backend_not_configured_message)}));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Backend, TheRequestCarriesTheBodyAsWrittenAndTheKeyOnlyHome) {
  cw::testing::LogCapture log;
  // At trace level the checks for the key below cover the most talkative log the call can write.
  spdlog::set_level(spdlog::level::trace);
  auto reply = call_backend_function(loopback(server), backend_functions::my_voice,
                                     json::Object{{"query", "sea"}, {"page", 1}}, kLimit);
  // Set before the first ASSERT, because a failed ASSERT leaves the test at once and trace would
  // stay on for the tests after it.
  spdlog::set_level(spdlog::level::err);
  ASSERT_TRUE(reply) << reply.error().message;
  // my-voice echoes its body, so the reply equals what was sent.
  EXPECT_EQ(*reply, (json::Value(json::Object{{"query", "sea"}, {"page", 1}})));
  const auto logged = server.requests().at(0);
  EXPECT_EQ(logged.method, "POST");
  EXPECT_EQ(logged.path, "/functions/v1/my-voice");
  // Compared as text, not as parsed JSON, to hold the keys to the order they were given in: query
  // before page.
  EXPECT_EQ(logged.body, R"({"query":"sea","page":1})");
  EXPECT_EQ(logged.header("apikey"), kKey);
  EXPECT_EQ(logged.header("authorization"), "Bearer " + std::string(kKey));
  EXPECT_EQ(logged.header("content-type"), "application/json");
  EXPECT_FALSE(logged.headers.contains("user-agent"));
  // Shows that the call did log something; on an empty log the two checks for the key would pass
  // without meaning anything.
  EXPECT_NE(log.count("my-voice"), 0u);
  EXPECT_EQ(log.text().find(kKey), std::string::npos);
  EXPECT_EQ(log.text().find("Bearer"), std::string::npos);

  // A redirect to another origin gets neither the key headers nor the body:
  // the call ends there.
  server.clear_requests();
  static constexpr BackendFunction moved{"moved"};
  auto refused = call_backend_function(loopback(server), moved, json::Object{{"a", 1}}, kLimit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (BackendError{0, backend_no_answer_message("Redirected to another host")}));
  const auto hops = server.requests();
  // A followed redirect would show up as a second request, for landing.
  ASSERT_EQ(hops.size(), 1u);
  EXPECT_EQ(hops[0].path, "/functions/v1/moved");
}

TEST_F(Backend, TheKeyHeadersComeFirstInTheirOrder) {
  // The order of the headers can be read only from the raw head, so this peer stands in for the
  // usual server and gives one fixed reply.
  testing::OneRequestTlsPeer peer(server,
                                  "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  ServiceSettings s = loopback(server);
  s.backend_url = peer.url("");
  auto reply = call_backend_function(s, backend_functions::voice, json::Object{}, kLimit);
  ASSERT_TRUE(reply) << reply.error().message;
  const std::string head = peer.head();
  std::vector<std::string> names;
  // Here "at" is the line break before a header. Starting from the first one skips the request
  // line: from "POST /x HTTP/1.1\r\nHost: h" the first line taken is "Host: h". The last line has
  // no break after it and runs to the end.
  for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string line =
        head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    // An empty line would add an empty name and fail the comparison below.
    names.push_back(line.substr(0, line.find(':')));
    at = next;
  }
  // libcurl puts Host (and Accept) first; ours follow in the order given.
  std::vector<std::string> ours;
  for (const auto& n : names)
    if (n != "Host" && n != "Accept" && n != "Content-Length") ours.push_back(n);
  // Names are compared with their case as sent, unlike the lookups by lower-case name in the test
  // above.
  EXPECT_EQ(ours, (std::vector<std::string>{"apikey", "Authorization", "Content-Type"})) << head;
  EXPECT_EQ(head.find("User-Agent"), std::string::npos);
}

TEST_F(Backend, ProxyFailuresNameTheirKind) {
  net::testing::for_each_failing_proxy([&](const std::string& proxy, std::string_view kind) {
    auto reply = call_backend_function(loopback(server), backend_functions::jamendo, json::Object{}, kLimit);
    // A failed ASSERT leaves only this lambda, so the remaining proxies are still tried.
    ASSERT_FALSE(reply) << proxy;
    EXPECT_EQ(reply.error(), (BackendError{0, backend_no_answer_message(kind)})) << proxy;
  });
  // A failing proxy must not make the call fall back to a direct connection.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace cw::services
