// The server's JSON-RPC side in-process: the version an older client is
// answered in, and what becomes of messages that are not well-formed
// requests. (tools/call and the rest run under the real MCP client in
// mcp_client_test.mjs.)
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "cw/core/json.hpp"
#include "mcp_server.hpp"

namespace cw::tool::mcp {
namespace {

struct Captured {
  std::mutex mutex;
  std::vector<json::Value> messages;
};

std::vector<json::Value> answers_to(const std::vector<std::string>& lines) {
  Captured out;
  {
    Server server(
        [&](std::string_view message) {
          std::lock_guard lock(out.mutex);
          auto parsed = json::parse(message);
          ASSERT_TRUE(parsed) << message;
          out.messages.push_back(std::move(*parsed));
        },
        {});
    for (const auto& line : lines) server.handle_line(line);
    server.finish();
  }
  return out.messages;
}

std::string initialize(std::string_view version_field) {
  return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{)" + std::string(version_field) +
         R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
}

TEST(McpServer, AnswersInTheClientsVersionWhenItSpeaksIt) {
  const struct {
    const char* asked;
    const char* answered;
  } cases[] = {
      {R"("protocolVersion":"2025-11-25",)", "2025-11-25"},
      {R"("protocolVersion":"2025-06-18",)", "2025-06-18"},
      {R"("protocolVersion":"2025-03-26",)", "2025-03-26"},
      {R"("protocolVersion":"2024-11-05",)", "2024-11-05"},
      {R"("protocolVersion":"2023-01-01",)", "2025-11-25"},
      {R"("protocolVersion":7,)", "2025-11-25"},
      {"", "2025-11-25"},
  };
  for (const auto& c : cases) {
    auto out = answers_to({initialize(c.asked)});
    ASSERT_EQ(out.size(), 1u) << c.asked;
    const json::Value* result = out[0].get("result");
    ASSERT_NE(result, nullptr) << c.asked;
    EXPECT_EQ(result->get("protocolVersion")->as_string(), c.answered) << c.asked;
    EXPECT_EQ(result->get("serverInfo")->get("name")->as_string(), "clipwright");
    EXPECT_TRUE(result->get("capabilities")->get("tools")->is_object());
  }
}

TEST(McpServer, ABadMessageGetsItsErrorAndTheNextIsAnswered) {
  const struct {
    std::string line;
    int code;  // 0: no answer
    json::Value id;
  } cases[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":", parse_error, nullptr},
      {"\xff\xfe", parse_error, nullptr},
      {R"([{"jsonrpc":"2.0","id":3,"method":"ping"}])", invalid_request, nullptr},
      {R"({"id":3,"method":"ping"})", invalid_request, 3},
      {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", invalid_request, 3},
      {R"({"jsonrpc":"2.0","id":{"n":3},"method":"ping"})", invalid_request, nullptr},
      {R"({"jsonrpc":"2.0","id":3,"method":5})", invalid_request, 3},
      {R"({"jsonrpc":"2.0","id":3,"method":"ping","params":[1]})", invalid_params, 3},
      {R"({"jsonrpc":"2.0","id":3,"method":"prompts/list"})", method_not_found, 3},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"arguments":{}}})", invalid_params, 3},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"cut","arguments":"x"}})",
       invalid_params, 3},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"no_such"}})", invalid_params, 3},
      // Notifications and answers to nothing get no answer.
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 0, nullptr},
      {R"({"jsonrpc":"2.0","method":"notifications/whatever","params":{}})", 0, nullptr},
      {R"({"jsonrpc":"2.0","id":9,"result":{}})", 0, nullptr},
      {"   ", 0, nullptr},
  };
  for (const auto& c : cases) {
    auto out = answers_to({c.line, R"({"jsonrpc":"2.0","id":"after","method":"ping"})"});
    ASSERT_EQ(out.size(), c.code == 0 ? 1u : 2u) << c.line;
    if (c.code != 0) {
      EXPECT_EQ(out[0].get("error")->get("code")->as_int(), c.code) << c.line;
      EXPECT_FALSE(out[0].get("error")->get("message")->as_string().empty());
      EXPECT_EQ(*out[0].get("id"), c.id) << c.line;
    }
    EXPECT_EQ(out.back().get("id")->as_string(), "after") << c.line;
    EXPECT_TRUE(out.back().get("result")->is_object()) << c.line;
  }
}

}  // namespace
}  // namespace cw::tool::mcp
