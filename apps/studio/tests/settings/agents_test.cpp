#include "settings/agents.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <future>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/process.hpp"
#include "cw/testing/files.hpp"
#include "settings_support.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
namespace ms = mcp_setup;

const fs::path kTool = "/opt/clipwright/cw";

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  while (text.ends_with('=')) {
    out.pop_back();
    text.remove_suffix(1);
  }
  return out;
}

// The panel with the companion tool present and workers that send what the
// test hands them (or nothing, when the promise is dropped).
class AgentsSection : public ::testing::Test, public testing::PanelFixture {
 protected:
  AgentsSection() {
    agents.find_cli_tool = [] { return std::optional<fs::path>(kTool); };
    agents.check = [this](Sender<McpSetupMsg> tx, std::stop_token) {
      ++checks;
      auto answer = next_answer.get_future().get();
      if (answer) tx.send(std::move(*answer));
    };
    agents.register_server = [this](Sender<McpSetupMsg> tx, fs::path tool, std::stop_token) {
      registered_tool = tool;
      auto answer = next_answer.get_future().get();
      if (answer) tx.send(std::move(*answer));
    };
    agents.open_editor_link = [this](const EditorLink& link) { links.push_back(link.text()); };
  }
  ~AgentsSection() override {
    // A worker still waiting ends without an answer.
    try {
      next_answer.set_value(std::nullopt);
    } catch (const std::future_error&) {
    }
    if (agent_setup.job) agent_setup.job->join();
  }
  // Hands the running worker its answer and waits (bounded) for the frame that takes it.
  void answer(std::optional<McpSetupMsg> msg) {
    next_answer.set_value(std::move(msg));
    agent_setup.job->join();
    frame();
    next_answer = {};
  }
  std::promise<std::optional<McpSetupMsg>> next_answer;
  std::atomic<int> checks{0};
  fs::path registered_tool;
  std::vector<std::string> links;
};

TEST_F(AgentsSection, StatusesFromTheFirstCheckOn) {
  frame();
  EXPECT_TRUE(std::holds_alternative<ms::Looking>(agent_setup.status));
  EXPECT_TRUE(last.text("AI agents"));
  EXPECT_TRUE(last.text("Looking for Claude Code…"));
  // The first frame asks for the next at once, to bake the fonts it met;
  // from then on the check is polled.
  EXPECT_EQ(last.output.repaint_after, 0.0);
  frame();
  EXPECT_EQ(last.output.repaint_after, 0.15);
  // The section sits between the auto-zoom rows and the updates.
  const auto texts = last.texts();
  auto at = [&](std::string_view s) {
    return std::find_if(texts.begin(), texts.end(), [&](const ui::Shape* t) { return t->text == s; }) -
           texts.begin();
  };
  EXPECT_LT(at("Zooms follow typing"), at("AI agents"));
  EXPECT_LT(at("Copy MCP command"), at("Updates · v0.1.70"));
  answer(McpSetupMsg{ms::NotAdded{}});
  EXPECT_TRUE(last.text("Add to Claude Code"));
  EXPECT_EQ(checks, 1);
  // The registration: Looking, then Connected, drawn checked; a click starts nothing.
  EXPECT_FALSE(click("Add to Claude Code"));
  EXPECT_TRUE(std::holds_alternative<ms::Looking>(agent_setup.status));
  answer(McpSetupMsg{ms::Connected{}});
  EXPECT_EQ(registered_tool, kTool);
  EXPECT_TRUE(checked_rows().contains("Connected to Claude Code"));
  click("Connected to Claude Code");
  EXPECT_TRUE(std::holds_alternative<ms::Connected>(agent_setup.status));
  EXPECT_FALSE(agent_setup.job);
  EXPECT_EQ(checks, 1);
}

TEST_F(AgentsSection, RowsOfEachAnswer) {
  struct Case {
    McpSetupMsg msg;
    std::string row;
    std::string hover;
  };
  const std::string desc(kAgentDescription);
  const Case cases[] = {
      {ms::Connected{}, "Connected to Claude Code",
       desc + ". Ask Claude Code to record or edit a video; restart sessions that were already open."},
      {ms::NotAdded{}, "Add to Claude Code", desc + ". Runs claude mcp add for all your projects"},
      {ms::AddFailed{"no network"}, "Add to Claude Code",
       desc + ". Runs claude mcp add for all your projects (last try: no network)"},
      {ms::CliMissing{}, "Claude Code not found: copy the command below", ""},
  };
  for (const auto& c : cases) {
    agent_setup = {};
    frame();
    answer(c.msg);
    ASSERT_TRUE(last.text(c.row)) << c.row;
    if (!c.hover.empty()) {
      harness.move_to(where(c.row));
      frame();
      EXPECT_EQ(last.output.tooltips, std::vector<std::string>{c.hover});
      harness.leave();
    }
  }
}

TEST_F(AgentsSection, AWorkerThatEndsSilentlyOffersANewTry) {
  frame();
  answer(std::nullopt);
  const auto* failed = std::get_if<ms::AddFailed>(&agent_setup.status);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "the check stopped without an answer");
  EXPECT_TRUE(last.text("Add to Claude Code"));
  EXPECT_FALSE(last.text("Looking for Claude Code…"));
}

TEST_F(AgentsSection, CopiedCommandQuotesThePathWhenItMust) {
  struct Case {
    std::string path;
    std::string word;
  };
  const Case cases[] = {
      {"/opt/clipwright/cw", "/opt/clipwright/cw"},   {"/home/a b/cw", "'/home/a b/cw'"},
      {"/home/it's/cw", "'/home/it'\\''s/cw'"},       {"/home/$USER/cw", "'/home/$USER/cw'"},
      {"/home/tab\there/cw", "'/home/tab\there/cw'"}, {"/home/nb\u00a0sp/cw", "'/home/nb\u00a0sp/cw'"},
      {"C:\\It's\\cw.exe", "'C:\\It'\\''s\\cw.exe'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_word(c.path), c.word) << c.path;
    EXPECT_EQ(registration_command(c.path), "claude mcp add --scope user clipwright -- " + c.word + " mcp");
  }
  // Pasted into a shell, each quoted path must come back as one word, unchanged.
  const std::string hostile[] = {
      "/opt/a;b/cw",
      "/opt/a&b/cw",
      "/opt/a|b/cw",
      "/opt/a(b)/cw",
      "/opt/a<b>/cw",
      "/opt/*/cw",
      "/opt/a?/cw",
      "/opt/#a/cw",
      "~/cw",
      "/opt/a!b/cw",
      "/opt/{a,b}/cw",
      "/opt/a\nb/cw",
      "/opt/a\n\n",
      "/opt/a b/c'd",
      "/opt/$(id)",
      "/opt/`id`",
      "/opt/a=b/cw",
      "-cw",
      "/opt/[ab]/cw",
      "/opt/a\\b",
      "/opt/a%b^",
      "/opt/a\"b\"",
      "",
  };
  for (const auto& path : hostile) {
    const auto out = run_capture(
        Command("/bin/sh", {"-c", "set -- " + shell_word(path) + "; [ $# -eq 1 ] && printf %s \"$1\""}));
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_TRUE(out->status.success()) << path << ": " << out->stderr_bytes;
    EXPECT_EQ(out->stdout_bytes, path) << shell_word(path);
  }
  harness.advance(12.5);
  click("Copy MCP command");
  EXPECT_EQ(last.output.copied, std::vector<std::string>{registration_command(kTool)});
  EXPECT_EQ(notice,
            "Copied the Claude Code command; other agents run the same program with the argument mcp");
  EXPECT_EQ(notice_time, harness.time());
}

// While the companion tool cannot serve agents, the section says so before
// any click: nothing is checked, and its rows start, open and copy nothing.
TEST_F(AgentsSection, AServerThisBuildLacksIsSaidBeforeAnyClick) {
  agents.server_unavailable = "not available in this build yet";
  frame();
  EXPECT_TRUE(last.text("Not available in this build yet"));
  for (const char* row : {"Add to Claude Code", "Add to Cursor", "Add to VS Code", "Copy MCP command"}) {
    SCOPED_TRACE(row);
    click(row);
  }
  EXPECT_EQ(checks.load(), 0);
  EXPECT_FALSE(agent_setup.job);
  EXPECT_TRUE(links.empty());
  EXPECT_TRUE(last.output.copied.empty());
  EXPECT_FALSE(notice);
  EXPECT_TRUE(default_agent_registration().server_unavailable) << "the program's own table marks it";
}

TEST_F(AgentsSection, EditorLinksCarryTheEncodedConfiguration) {
  const fs::path odd = "/home/o'neil/my tools+/cw=\"{x}\"";
  const std::string cursor = cursor_install_link(odd).text();
  const std::string prefix = "cursor://anysphere.cursor-deeplink/mcp/install?name=clipwright&config=";
  ASSERT_TRUE(cursor.starts_with(prefix));
  const std::string config = cursor.substr(prefix.size());
  EXPECT_EQ(config.find_first_of("+/=\"{}"), std::string::npos) << config;
  EXPECT_EQ(base64_decode(percent_decode(config)),
            R"({"command":"/home/o'neil/my tools+/cw=\"{x}\"","args":["mcp"]})");
  const std::string vscode = vscode_install_link(odd).text();
  ASSERT_TRUE(vscode.starts_with("vscode:mcp/install?"));
  const std::string v = vscode.substr(std::string("vscode:mcp/install?").size());
  EXPECT_EQ(v.find_first_of("+/=\"{}"), std::string::npos) << v;
  EXPECT_EQ(percent_decode(v),
            R"({"name":"clipwright","command":"/home/o'neil/my tools+/cw=\"{x}\"","args":["mcp"]})");
  EXPECT_EQ(percent_encode("aZ09-._~ +/"), "aZ09-._~%20%2B%2F");
  EXPECT_EQ(percent_encode("\xc3\xa9"), "%C3%A9");
  // Clicks go through the narrow opener.
  click("Add to Cursor");
  click("Add to VS Code");
  EXPECT_EQ(links,
            (std::vector<std::string>{cursor_install_link(kTool).text(), vscode_install_link(kTool).text()}));
  EXPECT_TRUE(std::holds_alternative<ms::Looking>(agent_setup.status));  // the links change no status
}

TEST(EditorLinkOpener, HandsTheLinkAsOneArgument) {
  cw::testing::TempFolder temp;
  const fs::path program = temp / "opener";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/got\"\n";
  fs::permissions(program, fs::perms::owner_all);
  EditorLinkOpener opener(program);
  const EditorLink link = vscode_install_link("/opt/a b/cw");
  opener.open(link);
  opener.wait_all();
  EXPECT_EQ(*cw::read_file(temp / "got"), "1|" + link.text());
}

}  // namespace
}  // namespace cw::studio
