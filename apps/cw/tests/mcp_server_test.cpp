// The server's JSON-RPC side in-process: the version an older client is
// answered in, and what becomes of messages that are not well-formed
// requests. (tools/call and the rest run under the real MCP client in
// mcp_client_test.mjs.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/testing/files.hpp"
#include "mcp_server.hpp"

namespace cw::tool::mcp {
namespace {

struct Captured {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<json::Value> messages;
};

// The messages the server writes for `lines`; the input closes once
// `awaited` messages have come (calls still queued then are dropped).
std::vector<json::Value> answers_to(const std::vector<std::string>& lines, ToolsOptions options = {},
                                    std::size_t awaited = 0) {
  Captured out;
  {
    Server server(
        [&](std::string_view message) {
          std::lock_guard lock(out.mutex);
          auto parsed = json::parse(message);
          ASSERT_TRUE(parsed) << message;
          out.messages.push_back(std::move(*parsed));
          out.arrived.notify_all();
        },
        std::move(options));
    for (const auto& line : lines) server.handle_line(line);
    {
      std::unique_lock lock(out.mutex);
      EXPECT_TRUE(out.arrived.wait_for(lock, std::chrono::seconds(60),
                                       [&] { return out.messages.size() >= awaited; }))
          << "only " << out.messages.size() << " of " << awaited << " messages came";
    }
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

// A list of `count` zeros, without its brackets: "0,0,0".
std::string zeros(std::size_t count) {
  std::string list;
  list.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) list += i > 0 ? ",0" : "0";
  return list;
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
      // More values than any project that opens holds: refused unparsed.
      {R"({"jsonrpc":"2.0","id":3,"method":"ping","params":{"x":[)" + zeros(9'000'000) + "]}}",
       invalid_request, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 80));
    auto out = answers_to({c.line, R"({"jsonrpc":"2.0","id":"after","method":"ping"})"});
    ASSERT_EQ(out.size(), c.code == 0 ? 1u : 2u);
    if (c.code != 0) {
      EXPECT_EQ(out[0].get("error")->get("code")->as_int(), c.code);
      EXPECT_FALSE(out[0].get("error")->get("message")->as_string().empty());
      EXPECT_EQ(*out[0].get("id"), c.id);
    }
    EXPECT_EQ(out.back().get("id")->as_string(), "after");
    EXPECT_TRUE(out.back().get("result")->is_object());
  }
}

// A batch, as the 2025-03-26 revision has clients send them: one array of
// the answers to its requests, in the members' order, once all are in.
TEST(McpServer, ABatchIsAnsweredByOneArrayUnderTheRevisionThatHasBatches) {
  struct Answer {
    json::Value id;
    int code = 0;  // 0: a result
  };
  const std::string ping2 = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  const std::string ping3 = R"({"jsonrpc":"2.0","id":"three","method":"ping"})";
  const std::string told = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
  const struct {
    const char* version;
    std::string batch;
    bool refused;                 // one -32600 error with id null instead of an array
    std::vector<Answer> answers;  // empty (and not refused): no answer at all
  } cases[] = {
      {"2025-03-26", "[" + ping2 + "," + ping3 + "]", false, {{2}, {"three"}}},
      {"2025-03-26", "[" + told + "," + ping2 + "]", false, {{2}}},
      {"2025-03-26",
       "[" + told + R"(,{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9}}])",
       false,
       {}},
      {"2025-03-26", "[]", true, {}},
      {"2025-03-26", "[ ]", true, {}},
      // Members that are no request get their own error in the array.
      {"2025-03-26",
       R"([1,{"jsonrpc":"2.0","id":4,"method":"ping"},{"jsonrpc":"2.0","id":5,"method":"prompts/list"},)"
       R"({"jsonrpc":"2.0","id":6,"method":"ping","params":[1]},{"id":7,"method":"ping"},[]])",
       false,
       {{nullptr, invalid_request},
        {4},
        {5, method_not_found},
        {6, invalid_params},
        {7, invalid_request},
        {nullptr, invalid_request}}},
      // An answer to nothing the server asked needs none.
      {"2025-03-26", R"([{"jsonrpc":"2.0","id":9,"result":{}},)" + ping2 + "]", false, {{2}}},
      // A long call answers from the call thread; the quick one after it
      // waits its turn behind it, and the array waits for both.
      {"2025-03-26",
       R"([{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_projects"}},)" + ping3 +
           R"(,{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_project"}},)"
           R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"no_such"}}])",
       false,
       {{2}, {"three"}, {4}, {5, invalid_params}}},
      // The revisions before and after it have no batches.
      {"2025-06-18", "[" + ping2 + "," + ping3 + "]", true, {}},
      {"2025-11-25", "[" + ping2 + "]", true, {}},
      {"2024-11-05", "[" + ping2 + "]", true, {}},
  };
  for (const auto& c : cases) {
    const cw::testing::TempFolder home;
    ToolsOptions options;
    options.projects_folder = home / "projects";
    options.recordings_folder = home / "recordings";
    auto out = answers_to({initialize(R"("protocolVersion":")" + std::string(c.version) + "\","), c.batch,
                           R"({"jsonrpc":"2.0","id":"after","method":"ping"})"},
                          std::move(options), c.refused || !c.answers.empty() ? 3 : 2);
    ASSERT_GE(out.size(), 2u) << c.batch;
    EXPECT_EQ(out[0].get("result")->get("protocolVersion")->as_string(), c.version);
    out.erase(out.begin());
    // The ping after the batch may be answered before a long call in it.
    const auto after = std::ranges::find_if(out, [](const json::Value& m) {
      return m.get("id") != nullptr && *m.get("id") == json::Value("after");
    });
    ASSERT_NE(after, out.end()) << c.batch;
    out.erase(after);
    if (c.refused) {
      ASSERT_EQ(out.size(), 1u) << c.batch;
      ASSERT_TRUE(out[0].is_object()) << json::to_compact(out[0]);
      EXPECT_EQ(out[0].get("error")->get("code")->as_int(), invalid_request) << c.batch;
      EXPECT_TRUE(out[0].get("id")->is_null()) << c.batch;
      continue;
    }
    if (c.answers.empty()) {
      EXPECT_TRUE(out.empty()) << c.batch << " got " << (out.empty() ? "" : json::to_compact(out[0]));
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.batch;
    ASSERT_TRUE(out[0].is_array()) << c.batch << " got " << json::to_compact(out[0]);
    const json::Array& got = out[0].as_array();
    ASSERT_EQ(got.size(), c.answers.size()) << json::to_compact(out[0]);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].get("jsonrpc")->as_string(), "2.0");
      EXPECT_EQ(*got[i].get("id"), c.answers[i].id) << json::to_compact(got[i]);
      if (c.answers[i].code == 0)
        EXPECT_TRUE(got[i].get("result") != nullptr && got[i].get("result")->is_object())
            << json::to_compact(got[i]);
      else
        EXPECT_EQ(got[i].get("error")->get("code")->as_int(), c.answers[i].code) << json::to_compact(got[i]);
    }
  }
}

// What one batch may cost: a batch of more than 1000 messages is refused
// whole, and the answers of one batch hold at most 32 MB: a member whose
// answer would pass that gets an error naming the bound, under its own id,
// and may be sent again on its own.
TEST(McpServer, ABatchPastItsBoundsIsRefusedOrAnsweredItemByItem) {
  auto batch_of = [](int count, std::string_view method) {
    std::string batch = "[";
    for (int i = 1; i <= count; ++i)
      batch += std::string(i > 1 ? "," : "") + R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
               R"(,"method":")" + std::string(method) + "\"}";
    return batch + "]";
  };
  const cw::testing::TempFolder home;
  ToolsOptions options;
  options.projects_folder = home / "projects";
  options.recordings_folder = home / "recordings";
  auto out = answers_to(
      {initialize(R"("protocolVersion":"2025-03-26",)"), batch_of(1001, "ping"), batch_of(1000, "ping"),
       batch_of(1000, "tools/list"), R"({"jsonrpc":"2.0","id":"after","method":"ping"})"},
      std::move(options), 5);
  ASSERT_EQ(out.size(), 5u);

  EXPECT_TRUE(out[1].get("id") != nullptr && out[1].get("id")->is_null());
  ASSERT_NE(out[1].get("error"), nullptr) << json::to_compact(out[1]).substr(0, 300);
  EXPECT_EQ(out[1].get("error")->get("code")->as_int(), invalid_request);
  EXPECT_EQ(out[1].get("error")->get("message")->as_string(),
            "Invalid Request: a batch holds at most 1000 messages; this one holds 1001");

  ASSERT_TRUE(out[2].is_array());
  EXPECT_EQ(out[2].as_array().size(), 1000u);
  for (const json::Value& a : out[2].as_array()) EXPECT_NE(a.get("result"), nullptr);

  ASSERT_TRUE(out[3].is_array());
  const json::Array& lists = out[3].as_array();
  ASSERT_EQ(lists.size(), 1000u);
  std::size_t answered = 0;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    EXPECT_EQ(lists[i].get("id")->as_number(), static_cast<double>(i + 1));
    if (lists[i].get("result") != nullptr) {
      EXPECT_EQ(answered, i) << "an answer after a refused one";
      ++answered;
      bytes += json::to_compact(lists[i]).size();
    } else {
      ASSERT_NE(lists[i].get("error"), nullptr);
      EXPECT_EQ(lists[i].get("error")->get("code")->as_int(), internal_error);
      EXPECT_EQ(lists[i].get("error")->get("message")->as_string(),
                "the answers to one batch hold at most 32 MB; send this request on its own or in a "
                "smaller batch");
    }
  }
  EXPECT_GT(answered, 300u);
  EXPECT_LT(answered, 1000u);
  EXPECT_LE(bytes, std::size_t{32} << 20);
  EXPECT_EQ(out[4].get("id")->as_string(), "after");
}

}  // namespace
}  // namespace cw::tool::mcp
