// The hosted model's client: one model request posted to the backend's
// "agent" function, with its retries and the texts the user reads when it
// fails; and the user's model choice kept in agent.json.
//
// Threads: post_agent_request blocks for the whole exchange, waits included
// (minutes), so it runs on the assistant's worker, never the UI thread.
// The API key goes only to the backend's origin and is never logged.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "cw/core/json.hpp"
#include "cw/services/settings.hpp"

namespace cw::agent {

inline constexpr std::string_view kNoDeviceIdentifier =
    "Clipwright cannot identify this computer, so the agent is not available.";

// Where the model requests go.
struct AgentConfig {
  std::string url;  // "<backend>/functions/v1/agent"
  std::string api_key;
  std::string device;
  std::filesystem::path ca_file;  // empty: the system's certificates

  // Limits of one attempt and the waits between attempts; tests shorten
  // the deadline and count the waits instead of sleeping.
  std::chrono::milliseconds deadline{std::chrono::seconds(600)};
  std::function<void(std::chrono::seconds, const std::stop_token&)> sleep;
};

// The hosted assistant's endpoint for `settings`, or the text the user is
// shown: without a device identifier kNoDeviceIdentifier, in a build
// without a backend the backend's not-configured message.
std::expected<AgentConfig, std::string> hosted_agent_config(const services::ServiceSettings& settings,
                                                            const std::optional<std::string>& device);

// Replies past this size fail.
inline constexpr std::uint64_t kMaxReplyBytes = 16u << 20;

// Posts `request` with `model` as its last key in the envelope
// {device, request}; up to three attempts (transport failures, 429, 529 and
// 5xx are retried). The reply's JSON, or the text for the user. `cancel`
// (the user's Stop, the editor closing) ends a transfer or a wait under way
// at once.
std::expected<json::Value, std::string> post_agent_request(const AgentConfig& config, std::string_view model,
                                                           json::Value request, std::stop_token cancel = {});

// The model id a setting asks for: one of the three choosable models
// (trimmed, case kept), else the default, claude-sonnet-5-5.
std::string_view resolve_model_id(std::string_view setting);

struct Settings {
  std::string model = "auto";

  // Never fails: anything but an object with one string `model` gives "auto".
  static Settings load(const std::filesystem::path& path);
  // Creates the folder, then replaces the file whole (readers on other
  // threads see the old file or the new one).
  [[nodiscard]] std::expected<void, std::string> save(const std::filesystem::path& path) const;
};

// The model setting kept in `config_dir`/agent.json; "auto" without a folder.
std::string read_agent_settings(const std::optional<std::filesystem::path>& config_dir);

}  // namespace cw::agent
