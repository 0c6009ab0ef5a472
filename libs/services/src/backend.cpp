/*
 * Posts JSON to a named function of the hosted backend and turns the outcome into either a reply
 * or one error that can be shown. The exchange happens once, in post_to_backend;
 * call_backend_function parses its text and keeps the status beside the message, while the two
 * call_backend_service forms reduce a failure to display text through service_message. Status 0 in
 * a BackendError means that no HTTP refusal lies behind it: the build is not configured, the
 * transport failed, or the reply was not JSON. Each call builds its own client and request and
 * blocks until the exchange ends.
 */
#include "cw/services/backend.hpp"

#include <fmt/format.h>

#include <utility>

#include "cw/core/log.hpp"
#include "cw/net/http.hpp"

namespace cw::services {

namespace {

// Matched anywhere in backend_url, since the placeholder stands inside a longer address.
constexpr std::string_view kPlaceholder = "SUPABASE_PROJECT_REF";

// The failures of the connection itself read as "unreachable"; the rest
// name their kind.
bool connection_failure(const net::TransportError& e) {
  return e.is<net::TransportError::DnsFailed>() || e.is<net::TransportError::ConnectionFailed>() ||
         e.is<net::TransportError::NetworkError>() || e.is<net::TransportError::TimedOut>();
}

// `status` is the reply head's, or 0 when no head arrived, and the order of the tests matters. A
// 503 whose body breaks off gives status 503 and "server returned 503"; a 200 that then times out
// gives the slow-reply message; a time-out with status 0 falls through to "unreachable". Testing
// connection_failure first would swallow the first two.
BackendError transport_error(const net::TransportError& e, long status) {
  // The reply's head came but its body did not: a failed reply keeps its
  // status, a slow successful one says it was slow.
  if (status >= 400) return {static_cast<std::uint16_t>(status), fmt::format("server returned {}", status)};
  if (e.is<net::TransportError::TimedOut>() && status != 0)
    return {0, std::string(backend_slow_reply_message)};
  if (connection_failure(e)) return {0, std::string(backend_unreachable_message)};
  return {0, backend_no_answer_message(e.kind_name())};
}

// Prefers the backend's own words: a 404 with {"error":"not found"} gives 404 and "not found". A
// body that is not JSON, is not an object or has no string under "error" falls back to the bare
// status text.
BackendError refusal(long status, std::string_view body) {
  const auto code = static_cast<std::uint16_t>(status);
  if (auto parsed = json::parse(body); parsed && parsed->is_object())
    if (const json::Value* error = parsed->get("error"); error != nullptr && error->is_string())
      return {code, error->as_string()};
  return {code, fmt::format("server returned {}", status)};
}

void log_call(BackendFunction name, std::string_view outcome) {
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, fmt::format("backend: {}: {}", name.name(), outcome));
}

}  // namespace

bool backend_configured(const ServiceSettings& settings) {
  return settings.backend_url.find(kPlaceholder) == std::string::npos;
}

std::string unreadable_reply_message(const json::Error& error) {
  return "Failed to read JSON: " + error.to_string();
}

std::string backend_no_answer_message(std::string_view kind) {
  return fmt::format("The Clipwright service did not answer ({}). Try again in a moment.", kind);
}

namespace {

// The exchange itself: a reply below 400 as the text that came.
std::expected<std::string, BackendError> post_to_backend(const ServiceSettings& settings,
                                                         BackendFunction name, const json::Value& body,
                                                         std::chrono::seconds time_limit,
                                                         const Progress& job) {
  // Tested before a client exists, so an unconfigured build makes no request.
  if (!backend_configured(settings))
    return std::unexpected(BackendError{0, std::string(backend_not_configured_message)});
  net::ClientSettings client_settings;
  client_settings.user_agent.clear();
  client_settings.ca_file = settings.ca_file;
  // The whole exchange is bounded by the time limit alone: a read time-out
  // would end a stalled body before the limit could say so.
  client_settings.read_timeout_s = 0;
  const net::Client client(client_settings);

  net::Request request;
  request.method = "POST";
  // backend_url carries no trailing slash, so the one written here is the only separator.
  request.url = fmt::format("{}/functions/v1/{}", settings.backend_url, name.name());
  request.headers = {{"apikey", settings.api_key, true},
                     {"Authorization", "Bearer " + settings.api_key, true},
                     {"Content-Type", "application/json"}};
  request.body = json::to_compact(body);
  request.deadline = time_limit;

  // Filled by the head callback because a failed stream returns only its error; this copy lets
  // transport_error know that a head had come before the body failed.
  long status = 0;
  std::string reply;
  auto head = client.stream(
      request,
      [&](const net::ResponseHead& h) {
        status = h.status;
        return net::BodyAction::Continue;
      },
      [&](std::span<const std::byte> bytes) {
        reply.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return net::BodyAction::Continue;
      },
      job);
  if (!head) {
    log_call(name, head.error().to_string());
    return std::unexpected(transport_error(head.error(), status));
  }
  // Logs the size of the reply, not its text.
  log_call(name, fmt::format("status {}, {} bytes", head->status, reply.size()));
  if (head->status >= 400) return std::unexpected(refusal(head->status, reply));
  return reply;
}

// A 404 loses the backend's own text here. A caller that must tell one 404 from another needs
// call_backend_function, which keeps both status and message.
std::string service_message(BackendFunction name, BackendError error) {
  if (error.status == 404) return fmt::format("the {} service is not available yet", name.name());
  return std::move(error.message);
}

}  // namespace

std::expected<json::Value, BackendError> call_backend_function(const ServiceSettings& settings,
                                                               BackendFunction name, json::Value body,
                                                               std::chrono::seconds time_limit,
                                                               const Progress& job) {
  auto reply = post_to_backend(settings, name, body, time_limit, job);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto parsed = json::parse(*reply);
  // Status 0 although the exchange succeeded, so service_message passes the parse error on
  // unchanged.
  if (!parsed) return std::unexpected(BackendError{0, unreadable_reply_message(parsed.error())});
  return std::move(*parsed);
}

std::expected<json::Value, std::string> call_backend_service(const ServiceSettings& settings,
                                                             BackendFunction name, json::Value body,
                                                             std::chrono::seconds time_limit,
                                                             const Progress& job) {
  auto reply = call_backend_function(settings, name, std::move(body), time_limit, job);
  if (reply) return std::move(*reply);
  return std::unexpected(service_message(name, std::move(reply.error())));
}

// Hands the reply over unparsed, for a caller with its own reader of the text; malformed JSON is
// therefore not an error here.
std::expected<std::string, std::string> call_backend_service_text(const ServiceSettings& settings,
                                                                  BackendFunction name,
                                                                  const json::Value& body,
                                                                  std::chrono::seconds time_limit,
                                                                  const Progress& job) {
  auto reply = post_to_backend(settings, name, body, time_limit, job);
  if (reply) return std::move(*reply);
  return std::unexpected(service_message(name, std::move(reply.error())));
}

}  // namespace cw::services
