/*
 * Builds the message list a model call sends and reads token counts and cost from the reply.
 */
#include "cw/agent/conversation.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "cw/agent/models.hpp"

namespace cw::agent {

void push_user_content(std::vector<ModelMessage>& messages, json::Array blocks) {
  // Blocks that follow a user message join it instead of starting a second one in a row. A user
  // message whose content is not an array cannot take blocks, so a new message is added.
  if (!messages.empty() && messages.back().role == "user" && messages.back().content.is_array()) {
    json::Array& content = messages.back().content.as_array();
    content.insert(content.end(), std::make_move_iterator(blocks.begin()),
                   std::make_move_iterator(blocks.end()));
    return;
  }
  messages.push_back(ModelMessage{"user", json::Value(std::move(blocks))});
}

json::Array messages_json(std::span<const ModelMessage> messages) {
  json::Array out;
  out.reserve(messages.size());
  for (const ModelMessage& m : messages) {
    json::Object message;
    message.push_back("role", m.role);
    message.push_back("content", m.content);
    out.emplace_back(std::move(message));
  }
  return out;
}

namespace {

// Only a number written as a plain non-negative integer counts; the reader
// keeps 12.0 and 1e3 as floats and -1 as a signed integer.
std::uint64_t count(const json::Value* usage, std::string_view key) {
  // A reply without usage, or without this key, counts as 0.
  const json::Value* v = usage ? usage->get(key) : nullptr;
  return v && v->kind() == json::Kind::UInt ? v->as_uint() : 0;
}

}  // namespace

TokenUsage read_usage(const json::Value& reply) {
  const json::Value* usage = reply.get("usage");
  TokenUsage u;
  u.input = count(usage, "input_tokens");
  u.output = count(usage, "output_tokens");
  u.cache_read = count(usage, "cache_read_input_tokens");
  u.cache_creation = count(usage, "cache_creation_input_tokens");
  const json::Value* model = reply.get("model");
  const ModelInfo* info = model && model->is_string() ? find_model(model->as_string()) : nullptr;
  // An unknown or missing model leaves the cost at its initial value, while the token counts are
  // still filled. Prices are per million tokens: 200,000 cache-creation tokens at an input price
  // of 4 add 200,000 * 4 * 1.25 / 1,000,000 = 1.
  if (info) {
    // Writing to the prompt cache costs 1.25 times the input price.
    u.cost = (static_cast<double>(u.input) * info->input + static_cast<double>(u.output) * info->output +
              static_cast<double>(u.cache_read) * info->cache_read +
              static_cast<double>(u.cache_creation) * info->input * 1.25) /
             1'000'000;
  }
  return u;
}

}  // namespace cw::agent
