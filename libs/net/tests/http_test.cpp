/*
 * Drives the HTTP client against a real HTTPS server in the same process, and checks the URL
 * helpers and the curl error mapping without a network. A fixture test registers handlers on the
 * server, sends a Request through a newly made Client, then compares the reply or the error's kind
 * with what the server logged. The log grows with every request inside one test, so tests that
 * count requests clear it first or count from the start. Handlers often capture test variables by
 * reference, so changing such a variable changes the next answer.
 */
#include "cw/net/http.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stop_token>

#include "cw/net/test_server.hpp"

namespace cw::net {
namespace {

using testing::TestHttpsServer;

// GoogleTest builds a new fixture object for each test, so handlers and logged requests do not
// carry over from one test to the next.
class Http : public ::testing::Test {
 protected:
  // Makes a new Client on every call, with the server's certificate file as its CA file. Without
  // that setting the TLS handshake fails, as the first fixture test shows with a plain Client().
  Client client() const {
    ClientSettings settings;
    settings.ca_file = server.ca_file();
    return Client(settings);
  }
  TestHttpsServer server;
};

TEST(HttpFailures, CurlCodesMapToTheirKindNames) {
  // Several codes may share one kind: a refused connection and a failed TLS handshake both read
  // "Connection Failed". The texts are compared exactly, so rewording a kind's name breaks its
  // row.
  const std::pair<CURLcode, std::string_view> rows[] = {
      {CURLE_COULDNT_RESOLVE_HOST, "Dns Failed"},
      {CURLE_COULDNT_RESOLVE_PROXY, "Proxy failed to connect"},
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
    EXPECT_EQ(TransportError::of_curl_code(code).kind_name(), name) << code;
  }
}

TEST(HttpUrls, ControlCharactersAndWhiteSpaceAreRefused) {
  EXPECT_TRUE(parse_url("https://example.org/a?b=c"));
  // The origin has its host in lower case and its port spelled out, 443 being filled in for https.
  // Two spellings of one origin therefore compare equal as strings.
  EXPECT_EQ(parse_url("https://Example.ORG:8443/x")->origin(), "https://example.org:8443");
  EXPECT_EQ(parse_url("https://example.org/x")->origin(), "https://example.org:443");
  // The first row holds a line break: copied into a request as it stands, the rest of the URL
  // would become a header line of its own.
  for (const char* bad : {"https://example.org/a\r\nX-Evil: 1", "https://exa mple.org/", "", "no scheme"}) {
    EXPECT_FALSE(parse_url(bad)) << bad;
  }
  // The relative name replaces the last path segment, and the base's query goes with it:
  // /a/b.m3u8?sig=1 and c.ts give /a/c.ts.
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
  // An ASSERT, not an EXPECT: the lines below dereference the reply, which is undefined when it
  // holds an error.
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(reply->head.status, 200);
  EXPECT_EQ(reply->body, R"({"a":1})");
  const auto logged = server.requests().at(0);
  // The request sets no user agent, so this value comes from the default ClientSettings.
  EXPECT_EQ(logged.header("user-agent"), "Clipwright");
  EXPECT_EQ(logged.header("accept"), "application/json");
  EXPECT_EQ(logged.body, R"({"a":1})");

  // Without our certificate the peer is not trusted.
  auto untrusted = Client().send(request);
  // The same request succeeded above, so the CA file makes the difference. A certificate that
  // fails the check is reported as ConnectionFailed, with no kind of its own.
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().is<TransportError::ConnectionFailed>());
}

TEST_F(Http, PrivateHeadersStayWithTheirOriginAcrossRedirects) {
  // The same server under a second host name. That makes it another origin for the client, while
  // both hops still land in one log.
  const std::string other = server.url("/landing", "localhost");
  server.server().Get("/start",
                      [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other); });
  server.server().Get("/landing", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("here", "text/plain");
  });
  Request request;
  request.url = server.url("/start");
  // The third field marks the cookie as private to its origin. X-Plain leaves it at its default
  // and so travels on to the second host.
  request.headers = {{"Cookie", "CloudFront-Signature=s", true}, {"X-Plain", "p"}};
  auto reply = client().send(request);
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(reply->body, "here");
  // The head carries the URL that finally answered, not the one requested.
  EXPECT_EQ(reply->head.url, other);
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("cookie"), "CloudFront-Signature=s");
  EXPECT_EQ(log[1].header("cookie"), "");
  EXPECT_EQ(log[1].header("x-plain"), "p");
}

// A body follows a redirect only on its own origin: a 307 or 308 elsewhere
// ends the call before anything is sent there, while a 302 turns the POST
// into a GET without the body, which may go anywhere.
TEST_F(Http, ABodyIsNeverSentToAnotherHost) {
  // The /agent handler reads target and status by reference at each request, so one handler serves
  // all the cases below.
  std::string target;
  int status = 307;
  server.server().Post("/agent", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", target);
  });
  server.server().Post("/landing", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "text/plain");
  });
  server.server().Get("/landing", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("got", "text/plain");
  });
  Request request;
  request.method = "POST";
  request.url = server.url("/agent");
  request.body = R"({"messages":["secret"]})";
  for (const int kept : {307, 308}) {
    SCOPED_TRACE(kept);
    status = kept;
    // Each round logs three requests, one refused and two for the followed redirect. Without
    // clearing, the count of one below would fail in the second round.
    server.clear_requests();
    target = server.url("/landing", "localhost");
    auto refused = client().send(request);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<TransportError::RedirectRefused>()) << refused.error().to_string();
    EXPECT_EQ(refused.error().kind_name(), "Redirected to another host");
    // The one request is /agent itself. A second entry would mean that the other host had been
    // contacted.
    EXPECT_EQ(server.requests().size(), 1u);

    target = server.url("/landing");
    auto same = client().send(request);
    ASSERT_TRUE(same) << same.error().to_string();
    // The POST handler echoes the body while the GET handler answers "got", so this shows that
    // both the method and the body survived the redirect.
    EXPECT_EQ(same->body, *request.body);
  }
  status = 302;
  target = server.url("/landing", "localhost");
  auto moved = client().send(request);
  ASSERT_TRUE(moved) << moved.error().to_string();
  EXPECT_EQ(moved->body, "got");
  // The log was not cleared after the loop, so back() picks the last hop, the GET on the other
  // host.
  EXPECT_EQ(server.requests().back().body, "");
}

TEST(HttpsAddressOn, TakesOnlyPathsOnThatOrigin) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {"https://share.test/s/abc", true},
      {"https://SHARE.test:443/s/abc?x=1", true},
      {"https://share.test", false},
      {"https://share.test?x", false},
      {"http://share.test/s/abc", false},
      {"javascript:alert(document.cookie)", false},
      {"https://share.test.evil.example/s/abc", false},
      {"https://share.test@evil.example/s/abc", false},
      {"https://u@share.test/s/abc", false},
      {"https://share.test:8443/s/abc", false},
      {"https://evil.example#share.test/s", false},
      {"https://share.test/s/a b", false},
      {"", false},
  };
  for (const auto& [url, on] : cases) EXPECT_EQ(is_https_address_on(url, "https://share.test"), on) << url;
}

TEST_F(Http, RedirectsAreLimitedAndMustStayOnHttps) {
  // The page redirects to itself, so nothing but the client's own limit ends the chain.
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
  EXPECT_TRUE(looped.error().is<TransportError::TooManyRedirects>());
  // The sixth answer is a redirect as well; following it would be the sixth hop, and the call
  // fails instead.
  EXPECT_EQ(server.requests().size(), 6u);  // the first request and five redirects

  Request plain;
  plain.url = server.url("/plain");
  auto refused = client().send(plain);
  ASSERT_FALSE(refused);
  // The kind shows that the target was turned down for its http scheme, not for a connection that
  // failed.
  EXPECT_TRUE(refused.error().is<TransportError::UnknownScheme>());
}

TEST_F(Http, CancelEndsATransferThatHasStalled) {
  server.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000000, "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // Four of the announced 1,000,000 bytes go out, then the next call
                               // blocks for up to 120 seconds. The client has an unfinished body
                               // and no incoming data to wake it.
                               if (offset == 0) return sink.write("abcd", 4);
                               server.wait_released(std::chrono::seconds(120));
                               return false;
                             });
  });
  std::stop_source stop;
  Request request;
  request.url = server.url("/stall");
  std::size_t received = 0;
  auto head = client().stream(
      request, {},
      [&](std::span<const std::byte> bytes) {
        received += bytes.size();
        // The callback still returns Continue, so it does not end the transfer itself. The client
        // has to notice the stop token while no bytes arrive.
        stop.request_stop();  // the peer now sends nothing more
        return BodyAction::Continue;
      },
      Progress(stop.get_token()));
  ASSERT_FALSE(head);
  EXPECT_TRUE(head.error().is<TransportError::Cancelled>());
  EXPECT_EQ(received, 4u);
}

TEST_F(Http, ABodyShorterThanItsLengthIsCutShort) {
  server.server().Get("/short", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // Ten bytes of the announced 100 are sent; the false on the next
                               // call then ends the response early.
                               if (offset == 0) return sink.write("0123456789", 10);
                               return false;
                             });
  });
  Request request;
  request.url = server.url("/short");
  auto reply = client().send(request);
  ASSERT_FALSE(reply);
  // The two flags together tell that the answer had begun and that its body stopped before the
  // announced length.
  EXPECT_TRUE(reply.error().cause().cut_short);
  EXPECT_TRUE(reply.error().cause().during_body);
}

// A body that never ends, and one that trickles 20 bytes a second.
class HttpLimits : public Http {
 protected:
  HttpLimits() {
    server.server().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      // A chunked answer announces no length, so the client can enforce its limit just by counting
      // what arrives.
      res.set_chunked_content_provider("application/json", [](std::size_t, httplib::DataSink& sink) {
        static const std::string chunk(65'536, ' ');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    server.server().Get("/trickle", [this](const httplib::Request& req, httplib::Response& res) {
      // The query sets the announced length, so each test picks its own. Keep it even, since the
      // provider writes two bytes at a time.
      const auto length = static_cast<std::size_t>(std::stoul(req.get_param_value("length")));
      res.set_content_provider(length, "application/octet-stream",
                               [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 // Waits up to 100 ms before every two bytes, which makes the 20
                                 // bytes a second. Once the server is released the wait is over
                                 // and the provider returns false, so a long body does not hold it
                                 // up.
                                 server.wait_released(std::chrono::milliseconds(100));
                                 return !server.released() && sink.write("ab", 2);
                               });
    });
  }
  static Request get(std::string url) {
    Request request;
    request.url = std::move(url);
    return request;
  }
};

TEST_F(HttpLimits, BodiesOverTheLimitAreRefused) {
  auto request = get(server.url("/endless"));
  // 4 MiB is 4,194,304 bytes, exactly 64 chunks of 65,536; the chunk after those goes over the
  // limit.
  request.max_body_bytes = std::size_t{4} << 20;
  auto endless = client().send(request);
  ASSERT_FALSE(endless);
  EXPECT_TRUE(endless.error().is<TransportError::TooLarge>());
  EXPECT_EQ(endless.error().kind_name(), "Too Large");

  // An announced length over the limit is refused before the body.
  auto announced = get(server.url("/trickle?length=5000000"));
  announced.max_body_bytes = 1000;
  std::size_t received = 0;
  auto refused = client().stream(announced, {}, [&](std::span<const std::byte> bytes) {
    received += bytes.size();
    return BodyAction::Continue;
  });
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<TransportError::TooLarge>());
  // Zero bytes shows that the Content-Length alone decided. Had the client counted instead, the
  // callback would have seen the first pieces of the trickle.
  EXPECT_EQ(received, 0u);
}

TEST_F(HttpLimits, DeadlinesHoldAgainstATrickleAndGrowWithTheAnnouncedLength) {
  // At 20 bytes a second this body would take 50,000 seconds. Data keeps arriving, so a check for
  // idle time would not end it; the deadline covers the whole call.
  auto fixed = get(server.url("/trickle?length=1000000"));
  fixed.deadline = std::chrono::milliseconds(500);
  auto slow = client().send(fixed);
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().is<TransportError::TimedOut>());
  EXPECT_EQ(slow.error().kind_name(), "Timed Out");

  // Half a second, plus 20 bytes at 10 a second: the 20 a second arrive in time.
  auto scaled = get(server.url("/trickle?length=20"));
  scaled.deadline = std::chrono::milliseconds(500);
  // The deadline becomes 0.5 + 20 / 10 = 2.5 seconds. The body needs ten writes of 100 ms, about
  // one second, which the fixed half second alone would not allow.
  scaled.min_bytes_per_s = 10;
  auto in_time = client().send(scaled);
  ASSERT_TRUE(in_time) << in_time.error().to_string();
  EXPECT_EQ(in_time->body, "abababababababababab");
  // A rate the peer does not keep up fails, however long the body is.
  scaled.url = server.url("/trickle?length=200");
  // Now 0.5 + 200 / 200 = 1.5 seconds are allowed, but 100 writes of 100 ms take about ten.
  scaled.min_bytes_per_s = 200;
  auto behind = client().send(scaled);
  ASSERT_FALSE(behind);
  EXPECT_TRUE(behind.error().is<TransportError::TimedOut>());
}

TEST_F(HttpLimits, TheJobsStopEndsTheCall) {
  // On the heap: GCC 12 at -Og warns about a stop_source on the stack here.
  const auto source = std::make_unique<std::stop_source>();
  const Progress job(source->get_token());
  auto request = get(server.url("/trickle?length=1000000"));
  auto head = client().stream(
      request, {},
      [&](std::span<const std::byte>) {
        source->request_stop();  // the peer then sends its next bytes only after a pause
        return BodyAction::Continue;
      },
      job);
  ASSERT_FALSE(head);
  EXPECT_TRUE(head.error().is<TransportError::Cancelled>());
}

TEST_F(Http, DisagreeingContentLengthsAreRefused) {
  server.server().Get("/lengths/(.*)", [](const httplib::Request& req, httplib::Response& res) {
    // The last path segment chooses the form: two headers that differ, one header with a list, or
    // the same value twice.
    const std::string form = req.matches[1];
    if (form == "two") {
      res.set_header("Content-Length", "4");
      res.set_header("Content-Length", "10");
    } else if (form == "listed") {
      res.set_header("Content-Length", "4, 10");
    } else {
      res.set_header("Content-Length", "4");
      res.set_header("Content-Length", "4");
    }
    res.body = "abcd";
  });
  for (const char* form : {"two", "listed"}) {
    auto reply = client().send(Request{"GET", server.url(std::string("/lengths/") + form), {}, {}});
    ASSERT_FALSE(reply) << form;
    // With lengths of 4 and 10 the end of the body is ambiguous, so the reply is an error even
    // though four bytes were sent.
    EXPECT_TRUE(reply.error().is<TransportError::BadHeader>()) << form;
  }
  auto same = client().send(Request{"GET", server.url("/lengths/same"), {}, {}});
  ASSERT_TRUE(same) << same.error().to_string();
  EXPECT_EQ(same->body, "abcd");
  // Repeated but equal lengths leave no doubt and count as one.
  EXPECT_EQ(same->head.content_length(), 4u);
}

// A body from a reader over `bytes`, `piece` bytes at most per read.
BodySource reading(const std::string& bytes, std::size_t piece = 1 << 20) {
  // The position sits behind a shared pointer because the lambda is not mutable, and so that
  // copies of the reader continue from one place. A source can thus be read through once; each
  // request needs a new one.
  auto at = std::make_shared<std::size_t>(0);
  return BodySource{bytes.size(), [bytes, piece, at](std::span<std::byte> buffer) {
                      // The smallest of the buffer's room, the piece size and what is left. At the
                      // end, or for empty bytes, this is 0, which tells the caller that the body
                      // is complete.
                      const std::size_t n = std::min({buffer.size(), piece, bytes.size() - *at});
                      std::memcpy(buffer.data(), bytes.data() + *at, n);
                      *at += n;
                      return std::expected<std::size_t, std::string>(n);
                    }};
}

TEST_F(Http, AStreamedBodyGoesWithItsLengthAndItsRedirectIsTheAnswer) {
  server.server().Put("/put", [](const httplib::Request&, httplib::Response& res) { res.status = 201; });
  server.server().Put("/moved", [&](const httplib::Request&, httplib::Response& res) {
    // A 307 asks for the same body again, which a reader that has already been read cannot supply.
    // The client therefore hands the redirect back as its reply.
    res.set_redirect(server.url("/put"), 307);
  });
  std::string bytes(300'000, 'x');
  // Repeats a to z. A piece of 1000 bytes moves the pattern on by 1000 % 26 = 12 letters, so two
  // neighbouring pieces swapped would show in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  // The empty body must still announce a length of 0.
  for (const std::string& body : {bytes, std::string()}) {
    server.clear_requests();
    Request request;
    request.method = "PUT";
    request.url = server.url("/put");
    request.upload = reading(body, 1000);
    auto reply = client().send(request);
    ASSERT_TRUE(reply) << reply.error().to_string();
    EXPECT_EQ(reply->head.status, 201);
    const auto logged = server.requests().at(0);
    EXPECT_EQ(logged.method, "PUT");
    EXPECT_EQ(logged.header("content-length"), std::to_string(body.size()));
    // Chunked encoding is for bodies of unknown length, and this one is known. curl may also add
    // an Expect header to uploads and wait for the server's go-ahead; neither header may go out.
    EXPECT_FALSE(logged.headers.contains("transfer-encoding"));
    EXPECT_FALSE(logged.headers.contains("expect"));
    EXPECT_EQ(logged.body, body);
  }

  server.clear_requests();
  Request moved;
  moved.method = "PUT";
  moved.url = server.url("/moved");
  moved.upload = reading(bytes);
  auto redirect = client().send(moved);
  ASSERT_TRUE(redirect) << redirect.error().to_string();
  EXPECT_EQ(redirect->head.status, 307);
  // One logged request means that /put was never contacted.
  EXPECT_EQ(server.requests().size(), 1u);

  // A reader that fails ends the request with its reason.
  Request failing;
  failing.method = "PUT";
  failing.url = server.url("/put");
  // Promises ten bytes but fails on the first read, so the request cannot be completed.
  failing.upload = BodySource{10, [](std::span<std::byte>) {
                                return std::expected<std::size_t, std::string>(std::unexpected("disk gone"));
                              }};
  auto failed = client().send(failing);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<TransportError::NetworkError>());
  // The reader's own text is kept, behind a prefix that tells which step failed.
  EXPECT_EQ(failed.error().cause().detail, "reading the body: disk gone");
}

TEST_F(Http, AnEmptyUserAgentSendsNone) {
  server.server().Get("/ua", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  ClientSettings settings;
  settings.ca_file = server.ca_file();
  settings.user_agent.clear();
  auto reply = Client(settings).send(Request{"GET", server.url("/ua"), {}, {}});
  ASSERT_TRUE(reply) << reply.error().to_string();
  // Looks for the key itself, because comparing the value with "" would also accept a header sent
  // empty.
  EXPECT_FALSE(server.requests().at(0).headers.contains("user-agent"));
}

TEST_F(Http, ProxyFailuresHaveKindsOfTheirOwn) {
  server.server().Get("/p", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  testing::for_each_failing_proxy([&](const std::string& proxy, std::string_view kind) {
    // The client is made inside the callback, once for each failing proxy. The proxy string is not
    // passed to it and just labels a failure here.
    auto reply = client().send(Request{"GET", server.url("/p"), {}, {}});
    ASSERT_FALSE(reply) << proxy;
    EXPECT_EQ(reply.error().kind_name(), kind) << proxy << ": " << reply.error().to_string();
  });
  // A client that fell back to a direct connection would have left /p in the log.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace cw::net
