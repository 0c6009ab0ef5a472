// The video service's request profile and the messages its failures give,
// shared by the lookup, the source search and the downloads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cw/core/progress.hpp"
#include "cw/net/http.hpp"
#include "cw/recording/import/loom.hpp"

namespace cw::recording {

// The request under the job's stop.
std::expected<net::ResponseHead, net::TransportError> loom_stream(const net::Client& client,
                                                                  const net::Request& request,
                                                                  const net::HeadHandler& on_head,
                                                                  const net::BodyHandler& on_body,
                                                                  const Progress& job);

inline constexpr std::string_view loom_busy_message = "Loom is busy right now. Wait a minute and try again.";
inline constexpr std::string_view loom_no_public_video_message =
    "Loom has no public video at that link. In Loom, set the video's sharing to “Anyone with the link” and "
    "try again. A video that is still uploading can be imported once it is done.";

// A new client with the profile: 15 s to connect, 60 s without data, five
// redirects, https only, "User-Agent: Clipwright".
// A pool lets the parts of one download share their connections.
net::Client loom_client(const LoomSettings& settings, std::shared_ptr<net::ConnectionPool> pool = nullptr);

// A JSON POST ("Accept" always, "Content-Type" with a body), its reply held
// to the settings' reply size and request deadline.
std::expected<net::Response, net::TransportError> loom_post_json(const LoomSettings& settings,
                                                                 const std::string& url,
                                                                 const std::optional<std::string>& body,
                                                                 const Progress& job);

// "Could not reach Loom (<reason>). Check your connection and try again."
std::string loom_transport_message(std::string_view reason);
// The reason is the failure's kind name, or libcurl's words for a failure
// while a body was being read.
std::string loom_transport_message(const net::TransportError& error);

}  // namespace cw::recording
