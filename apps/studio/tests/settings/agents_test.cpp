/*
 * Checks the settings section that connects AI agents to the program, from the drawn rows down to
 * the processes it starts. The first fixture draws the panel with workers that wait for an answer
 * from the test, so each state can be seen before and after the answer. The second runs the real
 * search, check and registration workers against shell scripts in a temporary HOME. Between them,
 * tests of plain functions cover shell quoting and editor links. The last test joins the two
 * halves: the panel on the real workers.
 */
#include "settings/agents.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <map>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/process.hpp"
#include "cw/testing/files.hpp"
#include "settings_support.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
namespace ms = mcp_setup;

// The tests pass this path around and compare it as text; they do not run it.
const fs::path kTool = "/opt/clipwright/cw";

// Undoes percent encoding, to read back what the link builders made. An escape needs two
// characters after the sign: in %2B the test is 0 + 2 < 3, so it becomes a plus, while a cut-off
// %2 at the end is copied as it is.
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

// The OpenSSL call writes three bytes for every four characters and counts padding as zero bytes.
// One byte is therefore dropped for each equals sign: QUI= decodes to A, B and a zero, and the
// zero is removed.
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
    // The worker blocks on the promise until the test answers, which holds the panel in its
    // Looking state for as long as the test needs. A promise gives out its future once, so each
    // worker needs a fresh one.
    agents.check = [this](Sender<McpSetupMsg> tx, std::stop_token) {
      ++checks;
      auto answer = next_answer.get_future().get();
      // With no answer the sender is destroyed unused, which is how a worker that dies silently
      // looks to the panel.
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
    // The worker uses next_answer and the other members of this class, which are destroyed before
    // the base that holds the job. It has to be finished by then.
    if (agent_setup.job) agent_setup.job->join();
  }
  // Hands the running worker its answer and waits (bounded) for the frame that takes it.
  void answer(std::optional<McpSetupMsg> msg) {
    // The order matters. The join makes sure the message is in the channel before the frame looks
    // for it, and the promise is replaced after the worker has let go of the old one. A job must
    // be running when this is called.
    next_answer.set_value(std::move(msg));
    agent_setup.job->join();
    frame();
    next_answer = {};
  }
  std::promise<std::optional<McpSetupMsg>> next_answer;
  std::atomic<int> checks{0};
  // Written on the worker's thread without a lock; the tests read it after answer has joined that
  // thread.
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
  // Gives the position of a text in drawing order. A text that is not there counts as past the
  // end, so a missing left-hand text fails the comparison.
  auto at = [&](std::string_view s) {
    return std::find_if(texts.begin(), texts.end(), [&](const ui::Shape* t) { return t->text == s; }) -
           texts.begin();
  };
  EXPECT_LT(at("Zooms follow typing"), at("AI agents"));
  EXPECT_LT(at("Copy MCP command"), at("Updates · v0.1.70"));
  answer(McpSetupMsg{ms::NotAdded{}});
  EXPECT_TRUE(last.text("Add to Claude Code"));
  // Three frames have been drawn by now, yet the check was started once.
  EXPECT_EQ(checks, 1);
  // The registration: Looking, then Connected, drawn checked; a click starts nothing.
  EXPECT_FALSE(click("Add to Claude Code"));
  EXPECT_TRUE(std::holds_alternative<ms::Looking>(agent_setup.status));
  answer(McpSetupMsg{ms::Connected{}});
  EXPECT_EQ(registered_tool, kTool);
  EXPECT_TRUE(checked_rows().contains("Connected to Claude Code"));
  click("Connected to Claude Code");
  EXPECT_TRUE(std::holds_alternative<ms::Connected>(agent_setup.status));
  // A connected row is a statement and not a button: the click leaves the status alone and starts
  // no job.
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
    // Going back to the initial state makes the next frame start a new check, which then takes
    // this row's message.
    agent_setup = {};
    frame();
    answer(c.msg);
    ASSERT_TRUE(shows(c.row)) << c.row;
    if (!c.hover.empty()) {
      harness.move_to(where(c.row));
      frame();
      EXPECT_EQ(last.output.tooltips, std::vector<std::string>{c.hover});
      // The pointer is taken away so that it does not hover over a row in the next case.
      harness.leave();
    }
  }
}

// A worker that ends without a message must not leave the section at Looking for ever. The panel
// turns the closed channel into a failure, and the Add row comes back for another try.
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
  // A path made of harmless characters stays bare; anything else goes in single quotes, where the
  // shell expands nothing, so $USER stays literal. A single quote inside closes the quotes, adds
  // an escaped quote and opens them again: it's becomes 'it'\''s'.
  const Case cases[] = {
      {"/opt/clipwright/cw", "/opt/clipwright/cw"},   {"/home/a b/cw", "'/home/a b/cw'"},
      {"/home/it's/cw", "'/home/it'\\''s/cw'"},       {"/home/$USER/cw", "'/home/$USER/cw'"},
      {"/home/tab\there/cw", "'/home/tab\there/cw'"}, {"/home/nb\u00a0sp/cw", "'/home/nb\u00a0sp/cw'"},
      {"C:\\It's\\cw.exe", "'C:\\It'\\''s\\cw.exe'"}, {"/opt/a+b,c:d@e%f=g/cw", "/opt/a+b,c:d@e%f=g/cw"},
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
  // A real shell judges the quoting. After set, a path that was split or expanded to several words
  // gives a count other than one, and an empty path left unquoted gives zero. The final printf
  // adds no newline, so a path that itself ends in newlines is still compared exactly.
  for (const auto& path : hostile) {
    const auto out = run_capture(
        Command("/bin/sh", {"-c", "set -- " + shell_word(path) + "; [ $# -eq 1 ] && printf %s \"$1\""}));
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_TRUE(out->status.success()) << path << ": " << out->stderr_bytes;
    EXPECT_EQ(out->stdout_bytes, path) << shell_word(path);
  }
  // The clock is moved on first, so the notice time checked below has to be the time of the click.
  harness.advance(12.5);
  click("Copy MCP command");
  EXPECT_EQ(last.output.copied, std::vector<std::string>{registration_command(kTool)});
  EXPECT_EQ(notice,
            "Copied the Claude Code command; other agents run the same program with the argument mcp");
  EXPECT_EQ(notice_time, harness.time());
}

// The program's own table: `cw` is found beside the program (the test
// program's folder holds the built tool) and every row is live.
TEST_F(AgentsSection, TheProgramsOwnTableFindsTheToolBesideItAndIsLive) {
  AgentRegistration own = default_agent_registration();
  const auto tool = own.find_cli_tool();
  ASSERT_TRUE(tool) << "cw is built beside the test program";
  EXPECT_EQ(tool->filename(), "cw");
  EXPECT_TRUE(tool->is_absolute());
  // The fixture's workers and opener, the program's lookup and everything else.
  own.check = agents.check;
  // The real registration worker would run the user's own claude, so the fixture's functions are
  // put in. They are copied out of agents before agents is overwritten.
  own.register_server = agents.register_server;
  own.open_editor_link = agents.open_editor_link;
  agents = own;
  frame();
  EXPECT_TRUE(last.text("Looking for Claude Code…"));
  answer(McpSetupMsg{ms::NotAdded{}});
  EXPECT_EQ(checks.load(), 1);
  click("Add to Claude Code");
  EXPECT_TRUE(std::holds_alternative<ms::Looking>(agent_setup.status));
  answer(McpSetupMsg{ms::Connected{}});
  // One lookup must serve every action: the registration, the Cursor link and the copied command
  // all name the tool that was found.
  EXPECT_EQ(registered_tool, *tool);
  click("Add to Cursor");
  EXPECT_EQ(links, std::vector<std::string>{cursor_install_link(*tool).text()});
  click("Copy MCP command");
  EXPECT_EQ(last.output.copied, std::vector<std::string>{registration_command(*tool)});
}

TEST_F(AgentsSection, EditorLinksCarryTheEncodedConfiguration) {
  // The quote marks need escaping in JSON, and the space, plus, equals sign and braces need
  // escaping in a link, so a missed layer of encoding shows up.
  const fs::path odd = "/home/o'neil/my tools+/cw=\"{x}\"";
  const std::string cursor = cursor_install_link(odd).text();
  const std::string prefix = "cursor://anysphere.cursor-deeplink/mcp/install?name=clipwright&config=";
  ASSERT_TRUE(cursor.starts_with(prefix));
  const std::string config = cursor.substr(prefix.size());
  // Base64 itself uses the plus, slash and equals signs, so it must be percent-encoded as well
  // before it goes into the query.
  EXPECT_EQ(config.find_first_of("+/=\"{}"), std::string::npos) << config;
  // The layers come off in reverse: percent encoding first, then base64, which leaves the JSON.
  EXPECT_EQ(base64_decode(percent_decode(config)),
            R"({"command":"/home/o'neil/my tools+/cw=\"{x}\"","args":["mcp"]})");
  const std::string vscode = vscode_install_link(odd).text();
  ASSERT_TRUE(vscode.starts_with("vscode:mcp/install?"));
  const std::string v = vscode.substr(std::string("vscode:mcp/install?").size());
  EXPECT_EQ(v.find_first_of("+/=\"{}"), std::string::npos) << v;
  // This link carries the JSON percent-encoded without base64, and the server's name is a field
  // inside it instead of a query parameter.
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
  // The script writes its argument count and first argument into a file beside itself, so a link
  // split in two would show as 2 and not 1.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/got\"\n";
  fs::permissions(program, fs::perms::owner_all);
  EditorLinkOpener opener(program);
  const EditorLink link = vscode_install_link("/opt/a b/cw");
  opener.open(link);
  opener.wait_all();
  EXPECT_EQ(*cw::read_file(temp / "got"), "1|" + link.text());
}

// Claude Code's tool and the login shell are stand-in scripts in a test
// HOME: they record their arguments and input outside it and answer with
// the exit codes and texts the real tool gives.
class ClaudeTool : public ::testing::Test {
 protected:
  ClaudeTool() {
    fs::create_directories(home);
    fs::create_directories(records);
    // The search is pointed wholly inside the temporary folder. The shell path names a file that
    // does not exist, so asking the shell finds nothing unless a test puts a script there.
    search.home = home;
    search.system_candidates = {temp / "opt/homebrew/bin/claude", temp / "usr/local/bin/claude"};
    search.shell = temp / "no-shell";
  }
  static void script(const fs::path& at, const std::string& body) {
    fs::create_directories(at.parent_path());
    std::ofstream(at) << "#!/bin/sh\n" << body;
    fs::permissions(at, fs::perms::owner_all);
  }
  // A claude that records "$#", its arguments and its input, prints `out`
  // and `err` and exits with `code`.
  fs::path claude(const std::string& out, const std::string& err, int code, const fs::path& at = fs::path()) {
    const fs::path path = at.empty() ? home / ".local/bin/claude" : at;
    // The texts are placed inside single quotes in the script, so they must not contain one. The
    // cat reads until end of input, so the caller has to close the tool's input or the script
    // would hang.
    script(path, fmt::format("printf '%s\\n' \"$#\" \"$@\" > '{0}/args'\ncat > '{0}/stdin'\n"
                             "printf '%s' '{1}'\nprintf '%s' '{2}' >&2\nexit {3}\n",
                             records.string(), out, err, code));
    return path;
  }
  // What the last run of claude got.
  std::string args() { return cw::read_file(records / "args").value_or("(not run)"); }
  // The one message a worker sent; it must have sent exactly one.
  static McpSetupMsg only_message(Receiver<McpSetupMsg>& rx) {
    // The worker functions run on the test's own thread and have returned by now, so nothing needs
    // waiting for. Disconnected on the second read shows both that no other message was queued and
    // that the sender is gone.
    auto first = rx.try_recv();
    EXPECT_TRUE(std::holds_alternative<McpSetupMsg>(first));
    EXPECT_EQ(std::get<RecvError>(rx.try_recv()), RecvError::Disconnected);
    if (auto* msg = std::get_if<McpSetupMsg>(&first)) return std::move(*msg);
    return ms::NotChecked{};
  }
  McpSetupMsg checked() {
    auto [tx, rx] = make_channel<McpSetupMsg>(std::nullopt);
    check_mcp_server(std::move(tx), search, {});
    return only_message(rx);
  }
  McpSetupMsg registered(const fs::path& tool = "/opt/my tools/cw") {
    auto [tx, rx] = make_channel<McpSetupMsg>(std::nullopt);
    register_mcp_server(std::move(tx), tool, search, {});
    return only_message(rx);
  }
  // Every file under HOME with its bytes.
  std::map<fs::path, std::string> home_tree() {
    // Folders are entered too, so even an empty folder left behind makes two snapshots differ.
    std::map<fs::path, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(home))
      tree[entry.path()] = entry.is_regular_file() ? cw::read_file(entry.path()).value_or("") : "(folder)";
    return tree;
  }
  // Whether the process named in `pid_file` ends: a SIGKILL sent to it may
  // still be under way, so its end is waited for (bounded) on a pidfd.
  static bool gone(const fs::path& pid_file) {
    const auto text = cw::read_file(pid_file);
    if (!text || trim_copy(*text).empty()) {
      ADD_FAILURE() << "no pid in " << pid_file;
      return false;
    }
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(*text), 0));
    // ESRCH means that the process has already gone. Any other error leaves the question open and
    // counts as a failure.
    if (fd < 0) return errno == ESRCH;
    pollfd ended{fd, POLLIN, 0};
    // A pidfd becomes readable when its process ends; the wait gives up after 20 seconds.
    const bool done = ::poll(&ended, 1, 20000) == 1;
    ::close(fd);
    return done;
  }
  static std::string trim_copy(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  // The order of declaration matters: home and records are built from temp, so it has to come
  // first.
  cw::testing::TempFolder temp;
  fs::path home = temp / "home";
  fs::path records = temp / "records";
  ClaudeSearch search;
};

TEST_F(ClaudeTool, CandidatesInOrderThenTheLoginShell) {
  const fs::path candidates[] = {
      home / ".local/bin/claude",    home / ".claude/local/claude",   temp / "opt/homebrew/bin/claude",
      temp / "usr/local/bin/claude", home / ".npm-global/bin/claude", home / ".bun/bin/claude",
  };
  for (const auto& c : candidates) script(c, "exit 0\n");
  // All candidates exist at the start, and removing each one once it is found makes the next in
  // line the answer, which proves the order.
  for (const auto& c : candidates) {
    EXPECT_EQ(find_claude_cli(search), c);
    fs::remove(c);
  }
  // A folder named claude does not count; a link to the tool does.
  fs::create_directories(home / ".local/bin/claude");
  const fs::path real = claude("", "", 0, temp / "elsewhere/claude-2");
  fs::create_directories(home / ".bun/bin");
  fs::create_symlink(real, home / ".bun/bin/claude");
  EXPECT_EQ(find_claude_cli(search), home / ".bun/bin/claude");
  fs::remove(home / ".bun/bin/claude");
  EXPECT_EQ(find_claude_cli(search), std::nullopt) << "no shell to ask";

  // The login shell's first line, CR LF and blanks trimmed; only an absolute path to a file.
  search.shell = temp / "shell";
  struct Case {
    std::string printed;
    std::optional<fs::path> found;
  };
  // The first row has a leading blank, a CR LF and a second line, and must still give the bare
  // path. The third is relative and the fourth is a folder, so both are refused.
  const Case cases[] = {
      {" " + real.string() + "\r\n/bin/true\n", real},
      {real.string(), real},
      {"elsewhere/claude-2\n", std::nullopt},
      {(temp / "elsewhere").string() + "\n", std::nullopt},
      {"", std::nullopt},
  };
  const fs::path cwd = fs::current_path();
  for (const auto& c : cases) {
    script(search.shell, fmt::format("printf '%s\\n' \"$@\" > '{}/shell-args'\nprintf '{}'\n",
                                     records.string(), c.printed));
    fs::current_path(temp.path());  // a relative answer would name a real file from here
    EXPECT_EQ(find_claude_cli(search), c.found) << c.printed;
    fs::current_path(cwd);
  }
  EXPECT_EQ(*cw::read_file(records / "shell-args"), "-lic\ncommand -v claude\n");
  // Without HOME only the fixed places and the shell are tried.
  search.home.reset();
  // This script would be the first candidate if HOME were known. The shell script left from the
  // last case prints nothing, so no other answer is possible.
  script(home / ".local/bin/claude", "exit 0\n");
  EXPECT_EQ(find_claude_cli(search), std::nullopt);
}

TEST_F(ClaudeTool, TheShellIsSetOrThePasswordEntrysOrSh) {
  const char* saved = std::getenv("SHELL");
  // The text is copied because changing the environment can invalidate the pointer that getenv
  // returned.
  const std::string keep = saved ? saved : "";
  ::setenv("SHELL", "/usr/bin/fish", 1);
  EXPECT_EQ(ClaudeSearch::from_environment().shell, "/usr/bin/fish");
  ::unsetenv("SHELL");
  const fs::path fallback = ClaudeSearch::from_environment().shell;
  // The fallback differs between machines, so the test asks just for an absolute path.
  EXPECT_TRUE(fallback.is_absolute()) << fallback;
  if (saved) ::setenv("SHELL", keep.c_str(), 1);
}

TEST_F(ClaudeTool, RegistrationAnswers) {
  claude("Added stdio MCP server clipwright\n", "", 0);
  const auto before = home_tree();
  EXPECT_TRUE(std::holds_alternative<ms::Connected>(registered()));
  // The first line is the argument count. The path with a space arrives as one argument, and the
  // double dash keeps the words after it from being read as claude's own options.
  EXPECT_EQ(args(), "8\nmcp\nadd\n--scope\nuser\nclipwright\n--\n/opt/my tools/cw\nmcp\n");
  EXPECT_EQ(*cw::read_file(records / "stdin"), "");
  EXPECT_EQ(home_tree(), before) << "nothing of the tool's is written";

  struct Case {
    std::string out, err;
    int code;
    std::optional<std::string> failed;  // none: Connected
  };
  // An existing entry counts as connected in spite of exit code 1. Otherwise the message is the
  // first line that is not blank, trimmed, or a fixed text if there is none. The invalid byte ff
  // becomes the replacement character ef bf bd, so the row gets valid UTF-8.
  const Case cases[] = {
      {"", "MCP server clipwright already exists in user config\n", 1, std::nullopt},
      {"\n  \n", "Error: bad scope\nusage: …\n", 1, "Error: bad scope"},
      {"", "", 1, "claude mcp add failed"},
      {"", "\xff broken\n", 2, "\xef\xbf\xbd broken"},
  };
  for (const auto& c : cases) {
    claude(c.out, c.err, c.code);
    const McpSetupMsg got = registered();
    if (!c.failed) {
      EXPECT_TRUE(std::holds_alternative<ms::Connected>(got)) << c.err;
    } else {
      const auto* failed = std::get_if<ms::AddFailed>(&got);
      ASSERT_TRUE(failed) << c.err;
      EXPECT_EQ(failed->text, *c.failed);
    }
  }
  // A tool that cannot be started reports the system's reason.
  script(home / ".local/bin/claude", "");
  // The file can be read but not executed. The search still accepts it, so the result is a failed
  // start and not a missing tool.
  fs::permissions(home / ".local/bin/claude", fs::perms::owner_read);
  const McpSetupMsg got_failed = registered();
  const auto* failed = std::get_if<ms::AddFailed>(&got_failed);
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->text.find("ermission denied"), std::string::npos) << failed->text;
}

TEST_F(ClaudeTool, CheckAnswers) {
  claude("", "", 0);
  EXPECT_TRUE(std::holds_alternative<ms::Connected>(checked()));
  EXPECT_EQ(args(), "3\nmcp\nget\nclipwright\n");
  // A non-zero exit from mcp get is taken as not registered yet.
  claude("", "No MCP server found\n", 1);
  EXPECT_TRUE(std::holds_alternative<ms::NotAdded>(checked()));
  fs::remove(home / ".local/bin/claude");
  EXPECT_TRUE(std::holds_alternative<ms::CliMissing>(checked()));
  EXPECT_TRUE(std::holds_alternative<ms::CliMissing>(registered()));
}

// A shell rc file or a tool that waits for ever is cut off at its limit,
// with everything it started.
TEST_F(ClaudeTool, AProcessThatHangsIsKilledWithItsGroup) {
  search.shell_limit = std::chrono::milliseconds(1000);
  search.tool_limit = std::chrono::milliseconds(1000);
  search.shell = temp / "shell";
  // The script starts a sleeping child, notes its process id and waits. Killing just the script
  // would leave the child running for 1000 seconds, and gone would then time out.
  script(search.shell, fmt::format("sleep 1000 &\necho $! > '{}/shell-child'\nwait\n", records.string()));
  EXPECT_TRUE(std::holds_alternative<ms::CliMissing>(checked()));
  EXPECT_TRUE(gone(records / "shell-child"));

  script(home / ".local/bin/claude",
         fmt::format("sleep 1000 &\necho $! > '{}/tool-child'\nwait\n", records.string()));
  // The tool now exists as a candidate, so the hanging shell is not asked. A check that runs out
  // of time is treated like a plain no, while a registration reports the timeout as its failure
  // text.
  EXPECT_TRUE(std::holds_alternative<ms::NotAdded>(checked()));
  EXPECT_TRUE(gone(records / "tool-child"));
  // Without this, the last check could read the process id of the earlier run and pass on it.
  fs::remove(records / "tool-child");
  const McpSetupMsg got_failed = registered();
  const auto* failed = std::get_if<ms::AddFailed>(&got_failed);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "claude mcp add did not finish");
  EXPECT_TRUE(gone(records / "tool-child"));
}

// The section on the real workers: each answer shows.
TEST_F(ClaudeTool, TheSectionShowsEachAnswer) {
  struct Section : testing::PanelFixture {
  } panel;
  panel.agents.find_cli_tool = [] { return std::optional<fs::path>(kTool); };
  panel.agents.check = [this](Sender<McpSetupMsg> tx, std::stop_token stop) {
    check_mcp_server(std::move(tx), search, std::move(stop));
  };
  panel.agents.register_server = [this](Sender<McpSetupMsg> tx, fs::path tool, std::stop_token stop) {
    register_mcp_server(std::move(tx), tool, search, std::move(stop));
  };
  // Waiting for the worker before drawing makes the result certain: its message is already there
  // when the frame looks for it.
  auto settle = [&] {
    panel.agent_setup.job->join();
    panel.frame();
  };
  panel.frame();
  settle();
  EXPECT_TRUE(panel.shows("Claude Code not found: copy the command below"));
  claude("", "", 1);
  // The section does not check again by itself after an answer, so it is reset to make it look for
  // the new tool.
  panel.agent_setup = {};
  panel.frame();
  settle();
  EXPECT_TRUE(panel.last.text("Add to Claude Code"));
  claude("", "Error: bad scope\n", 1);
  panel.click("Add to Claude Code");
  settle();
  EXPECT_EQ(std::get<ms::AddFailed>(panel.agent_setup.status).text, "Error: bad scope");
  EXPECT_EQ(args(), "8\nmcp\nadd\n--scope\nuser\nclipwright\n--\n/opt/clipwright/cw\nmcp\n");
  claude("", "", 0);
  // After a failure the same row is offered again, and a second click starts a fresh registration
  // that can succeed.
  panel.click("Add to Claude Code");
  settle();
  EXPECT_TRUE(panel.last.text("Connected to Claude Code"));
}

}  // namespace
}  // namespace cw::studio
