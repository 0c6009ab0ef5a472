// The conversation with the model service as the turn loop grows it, and
// the token usage of one reply. Pure functions on values the caller owns;
// they run on the assistant's worker thread and never fail.
#pragma once

#include <span>
#include <vector>

#include "cw/agent/events.hpp"
#include "cw/core/json.hpp"

namespace cw::agent {

// Adds content blocks from the user's side: into the last message when it is
// a user message (role exactly "user") whose content is an array, else as a
// new user message. The blocks are moved in as they are, never looked into.
void push_user_content(std::vector<ModelMessage>& messages, json::Array blocks);

// The conversation as a model request's `messages`: {role, content} objects.
json::Array messages_json(std::span<const ModelMessage> messages);

// The token counts of one reply and their cost at the list price of the
// model it names (0 for a model the program does not know). A count that is
// not a non-negative integer (12.0, 1e3, -1, a text) counts as 0.
TokenUsage read_usage(const json::Value& reply);

}  // namespace cw::agent
