#include "cw/net/http.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>

#include "cw/net/test_server.hpp"

namespace cw::net {
namespace {

using testing::TestHttpsServer;

class Http : public ::testing::Test {
 protected:
  Client client() const {
    ClientSettings settings;
    settings.ca_file = server.ca_file();
    return Client(settings);
  }
  TestHttpsServer server;
};

TEST(HttpFailures, CurlCodesMapToTheirKindNames) {
  const std::pair<CURLcode, std::string_view> rows[] = {
      {CURLE_COULDNT_RESOLVE_HOST, "Dns Failed"},
      {CURLE_COULDNT_CONNECT, "Connection Failed"},
      {CURLE_SSL_CONNECT_ERROR, "Connection Failed"},
      {CURLE_TOO_MANY_REDIRECTS, "Too Many Redirects"},
      {CURLE_URL_MALFORMAT, "Bad URL"},
      {CURLE_UNSUPPORTED_PROTOCOL, "Unknown Scheme"},
      {CURLE_WEIRD_SERVER_REPLY, "Bad Status"},
      {CURLE_RECV_ERROR, "Network Error"},
      {CURLE_PARTIAL_FILE, "Network Error"},
  };
  for (const auto& [code, name] : rows) {
    EXPECT_EQ(transport_kind_name(transport_kind_of_curl_code(code)), name) << code;
  }
}

TEST(HttpUrls, ControlCharactersAndWhiteSpaceAreRefused) {
  EXPECT_TRUE(parse_url("https://example.org/a?b=c"));
  EXPECT_EQ(parse_url("https://Example.ORG:8443/x")->origin(), "https://example.org:8443");
  EXPECT_EQ(parse_url("https://example.org/x")->origin(), "https://example.org:443");
  for (const char* bad : {"https://example.org/a\r\nX-Evil: 1", "https://exa mple.org/", "", "no scheme"}) {
    EXPECT_FALSE(parse_url(bad)) << bad;
  }
  EXPECT_EQ(resolve_url("https://h/a/b.m3u8?sig=1", "c.ts"), "https://h/a/c.ts");
}

TEST_F(Http, PostsTheBodyWithTheProfileHeadersAndTrustsOnlyTheGivenCertificate) {
  server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "application/json");
  });
  Request request;
  request.method = "POST";
  request.url = server.url("/echo");
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  request.body = R"({"a":1})";
  auto reply = client().send(request);
  ASSERT_TRUE(reply) << reply.error().detail;
  EXPECT_EQ(reply->head.status, 200);
  EXPECT_EQ(reply->body, R"({"a":1})");
  const auto logged = server.requests().at(0);
  EXPECT_EQ(logged.header("user-agent"), "Clipwright");
  EXPECT_EQ(logged.header("accept"), "application/json");
  EXPECT_EQ(logged.body, R"({"a":1})");

  // Without our certificate the peer is not trusted.
  auto untrusted = Client().send(request);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, TransportKind::ConnectionFailed);
}

TEST_F(Http, PrivateHeadersStayWithTheirOriginAcrossRedirects) {
  const std::string other = server.url("/landing", "localhost");
  server.server().Get("/start",
                      [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other); });
  server.server().Get("/landing", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("here", "text/plain");
  });
  Request request;
  request.url = server.url("/start");
  request.headers = {{"Cookie", "CloudFront-Signature=s", true}, {"X-Plain", "p"}};
  auto reply = client().send(request);
  ASSERT_TRUE(reply) << reply.error().detail;
  EXPECT_EQ(reply->body, "here");
  EXPECT_EQ(reply->head.url, other);
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("cookie"), "CloudFront-Signature=s");
  EXPECT_EQ(log[1].header("cookie"), "");
  EXPECT_EQ(log[1].header("x-plain"), "p");
}

TEST_F(Http, RedirectsAreLimitedAndMustStayOnHttps) {
  server.server().Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.url("/loop"));
  });
  server.server().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:1/x");
  });
  Request loop;
  loop.url = server.url("/loop");
  auto looped = client().send(loop);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind, TransportKind::TooManyRedirects);
  EXPECT_EQ(server.requests().size(), 6u);  // the first request and five redirects

  Request plain;
  plain.url = server.url("/plain");
  auto refused = client().send(plain);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, TransportKind::UnknownScheme);
}

TEST_F(Http, CancelEndsATransferThatHasStalled) {
  server.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000000, "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("abcd", 4);
                               server.wait_released(std::chrono::seconds(120));
                               return false;
                             });
  });
  std::atomic<bool> cancel{false};
  Request request;
  request.url = server.url("/stall");
  std::size_t received = 0;
  auto head = client().stream(
      request, {},
      [&](std::span<const std::byte> bytes) {
        received += bytes.size();
        cancel = true;  // the peer now sends nothing more
        return BodyAction::Continue;
      },
      &cancel);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().kind, TransportKind::Cancelled);
  EXPECT_EQ(received, 4u);
}

TEST_F(Http, ABodyShorterThanItsLengthIsCutShort) {
  server.server().Get("/short", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("0123456789", 10);
                               return false;
                             });
  });
  Request request;
  request.url = server.url("/short");
  auto reply = client().send(request);
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().cut_short);
  EXPECT_TRUE(reply.error().during_body);
}

}  // namespace
}  // namespace cw::net
