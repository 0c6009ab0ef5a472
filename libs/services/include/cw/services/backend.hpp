// The one call through which the online features (share links, stock
// photos, music, cloud voices) reach the hosted backend: a JSON body posted
// to one named function, its JSON reply or a worded BackendError.
//
//   auto reply = call_backend_service(settings, backend_functions::unsplash,
//                                     json::Object{{"query", "sea"}, {"page", 1}},
//                                     std::chrono::seconds(15), job);
//
// Each call builds its own HTTP client and keeps nothing; nothing is
// retried. The API key goes only to the backend's own origin (never to a
// host a redirect names) and is never logged.
//
// Threads: blocking; call it on a worker thread, never the UI thread. Any
// number of calls may run at once. The job's stop ends a call under way
// (its message then names the kind "Cancelled": callers that were stopped
// say "cancelled" themselves).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "cw/core/json.hpp"
#include "cw/core/progress.hpp"
#include "cw/core/records.hpp"
#include "cw/services/settings.hpp"

namespace cw::services {

// A backend function's name: a constant of lower-case letters, digits and
// "-", checked when the program is compiled (it goes into the address
// unescaped).
class BackendFunction {
 public:
  consteval BackendFunction(const char* name) : name_(name) {  // implicit: a literal names it
    bool ok = *name != '\0';
    for (const char* c = name; *c != '\0'; ++c)
      ok = ok && ((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-');
    if (!ok) throw "a backend function name is [a-z0-9-]+";
  }
  [[nodiscard]] constexpr std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

// The functions the program calls, and what for.
namespace backend_functions {
inline constexpr BackendFunction share{"share"};        // share links: create, complete, get
inline constexpr BackendFunction unsplash{"unsplash"};  // stock-photo search and a photo's address
inline constexpr BackendFunction jamendo{"jamendo"};    // music search
inline constexpr BackendFunction voice{"voice"};        // cloud narration and the voice list
inline constexpr BackendFunction my_voice{"my-voice"};  // the studio voice: create, status, rename, delete
inline constexpr BackendFunction voice_enhance{"voice-enhance"};  // voice-over clean-up
}  // namespace backend_functions

struct BackendError {
  // The reply's HTTP status; 0 when no reply came, the build is not
  // configured, or a reply below 400 did not read as JSON.
  std::uint16_t status = 0;
  // What the user is shown.
  std::string message;
  friend bool operator==(const BackendError&, const BackendError&) = default;
};

// The call's own messages.
inline constexpr std::string_view backend_not_configured_message =
    "The Clipwright online service is not configured in this build.";
inline constexpr std::string_view backend_unreachable_message =
    "Could not reach the Clipwright service. Check your internet connection and try again.";
// "The Clipwright service did not answer (<kind>). Try again in a moment."
std::string backend_no_answer_message(std::string_view kind);
// A reply whose body stopped coming before the time limit ran out.
inline constexpr std::string_view backend_slow_reply_message =
    "The Clipwright service took too long to send its answer. Try again in a moment.";

// Posts `body` (written as compact JSON) to "<backend>/functions/v1/<name>"
// with the headers "apikey", "Authorization: Bearer <key>" and
// "Content-Type: application/json", no User-Agent; the whole exchange is
// limited to `time_limit`. A reply below 400 must be one JSON value; a reply
// of 400 or more gives its status and its "error" text when the body is an
// object holding one as a string (else "server returned <status>").
std::expected<json::Value, BackendError> call_backend_function(const ServiceSettings& settings,
                                                               BackendFunction name, json::Value body,
                                                               std::chrono::seconds time_limit,
                                                               const Progress& job = {});

// The same, worded as one text: a 404 becomes "the <name> service is not
// available yet"; any other error its message.
std::expected<json::Value, std::string> call_backend_service(const ServiceSettings& settings,
                                                             BackendFunction name, json::Value body,
                                                             std::chrono::seconds time_limit,
                                                             const Progress& job = {});

// The same, with a successful reply's text as it came, unread: for callers
// that read it with read_backend_reply(), whose field table sees what
// parsing would hide (a member named twice).
std::expected<std::string, std::string> call_backend_service_text(const ServiceSettings& settings,
                                                                  BackendFunction name,
                                                                  const json::Value& body,
                                                                  std::chrono::seconds time_limit,
                                                                  const Progress& job = {});

// "Failed to read JSON: " and the reader's description of the fault: a
// successful reply that is not one JSON value.
std::string unreadable_reply_message(const json::Error& error);

// A successful reply's text read as a T with T's field table: a text that is
// not one JSON value gives unreadable_reply_message(); a JSON value of
// another shape "unexpected reply: " and the reader's message ("unexpected
// reply: missing field `results`").
template <typename T>
std::expected<T, std::string> read_backend_reply(std::string_view text) {
  auto read = json::from_json<T>(text);
  if (read) return std::move(*read);
  // Told apart only on failure: a good reply is read once.
  if (auto parsed = json::parse(text); !parsed)
    return std::unexpected(unreadable_reply_message(parsed.error()));
  return std::unexpected("unexpected reply: " + read.error().message);
}

}  // namespace cw::services
