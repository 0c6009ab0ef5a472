// The written details of an export (title, description, tags) asked of the
// hosted model: the request, the reading of its answer, and the details
// thread's body, which falls back to the locally composed details on any
// failure.
//
// Threads: video_details_thread blocks in the model call (minutes with its
// retries) on the export's "export-details" thread; `stop` ends the call
// at once. The other two are pure.
#pragma once

#include <expected>
#include <optional>
#include <stop_token>
#include <string>

#include "cw/agent/client.hpp"
#include "cw/core/json.hpp"
#include "cw/engine/details.hpp"

namespace cw::agent {

// The transcript is cut here (characters, not bytes).
inline constexpr std::size_t kDetailsTranscriptChars = 24000;

// The model request (without `model`): the system prompt, the structured
// answer's schema and the user text built from `input`. The transcript
// goes in as data inside the user text.
json::Value write_video_details(const engine::DetailsInput& input);

// The details in the model's reply, or why they cannot be used.
std::expected<engine::VideoDetails, std::string> read_details_reply(const json::Value& reply,
                                                                    const engine::DetailsInput& input);

// The model's details for `input` when `config` is given and the call and
// its answer succeed; otherwise (and after a stop) the composed details.
engine::VideoDetails video_details_thread(const engine::DetailsInput& input,
                                          const std::expected<AgentConfig, std::string>& config,
                                          std::string_view model_setting, std::stop_token stop);

}  // namespace cw::agent
