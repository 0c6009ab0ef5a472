// `cw mcp` as a coding agent runs it: the built tool as a process of its
// own, spoken to in JSON-RPC lines over its standard input and output, on a
// project imported from a real video, ended by real signals and measured by
// what /proc says of it.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/project/store.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"

namespace cw::tool {
namespace {

namespace fs = std::filesystem;
using cw::testing::ScopedEnv;
using cw::testing::TempFolder;

// The longest a message may take to come: a guard against a server that
// hangs, not a measure.
constexpr auto message_limit = std::chrono::seconds(120);

// A home of its own: projects, recordings and settings of the tests alone.
struct Home {
  TempFolder root;
  ScopedEnv home{"HOME", root.path().string()};
  ScopedEnv data{"XDG_DATA_HOME", (root / "data").string()};
  ScopedEnv cache{"XDG_CACHE_HOME", (root / "cache").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (root / "config").string()};
  ScopedEnv export_out{"CW_EXPORT_OUT", std::nullopt};
  [[nodiscard]] fs::path projects() const { return root / "Clipwright Projects"; }
};

// The tool's server, started as `cw mcp`, its log kept.
class ServerProcess {
 public:
  explicit ServerProcess(std::string_view protocol_version = "2025-11-25") {
    Command command(CW_TOOL, {"mcp"});
    command.stdin_mode = Stdio::Pipe;
    command.stdout_mode = Stdio::Pipe;
    command.stderr_mode = Stdio::Pipe;
    auto started = Process::start(command);
    if (!started) {
      ADD_FAILURE() << started.error().to_string();
      return;
    }
    process_ = std::move(*started);
    send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" +
         std::string(protocol_version) +
         R"(","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})");
    EXPECT_NE(answer(0).get("result"), nullptr);
    send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }

  [[nodiscard]] pid_t pid() const { return process_.pid(); }
  [[nodiscard]] std::string log() const { return process_.stderr_bytes(); }

  void send(std::string line) {
    line.push_back('\n');
    EXPECT_TRUE(process_.write_stdin(std::as_bytes(std::span(line))));
  }
  // Sends a tools/call, asking for progress reports under the token
  // "progress" when `progress` is set, and gives its id.
  int start(std::string_view tool, json::Object arguments, bool progress = false) {
    const int id = ++last_id_;
    json::Object params{{"name", tool}, {"arguments", std::move(arguments)}};
    if (progress) params.push_back("_meta", json::Object{{"progressToken", "progress"}});
    send(json::to_compact(json::Object{
        {"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", std::move(params)}}));
    return id;
  }
  // The result of a call, once it is answered.
  json::Value call(std::string_view tool, json::Object arguments) {
    const json::Value message = answer(start(tool, std::move(arguments)));
    const json::Value* result = message.get("result");
    EXPECT_NE(result, nullptr) << json::to_compact(message);
    return result != nullptr ? *result : json::Value(json::Object{});
  }
  // The next message whose id is `id`; null when the server ends first.
  json::Value answer(int id) {
    return next_where([&](const json::Value& m) {
      const json::Value* got = m.get("id");
      return got != nullptr && got->is_number() && got->as_number() == id;
    });
  }
  // The next message, whatever it answers (a batch's array among them).
  json::Value next() {
    return next_where([](const json::Value&) { return true; });
  }
  json::Value first_progress() {
    return next_where([](const json::Value& m) {
      const json::Value* method = m.get("method");
      return method != nullptr && method->is_string() && method->as_string() == "notifications/progress";
    });
  }

  // Closes the input, as a client that is done does.
  ExitStatus close() {
    process_.close_stdin();
    return wait();
  }
  ExitStatus wait() {
    auto status = process_.wait();
    EXPECT_TRUE(status) << status.error().to_string();
    return status.value_or(ExitStatus{});
  }

 private:
  template <class Match>
  json::Value next_where(const Match& match) {
    const auto end = std::chrono::steady_clock::now() + message_limit;
    for (;;) {
      for (std::size_t at; (at = pending_.find('\n')) != std::string::npos;) {
        auto parsed = json::parse(std::string_view(pending_).substr(0, at));
        EXPECT_TRUE(parsed) << pending_.substr(0, at);
        pending_.erase(0, at + 1);
        if (parsed && match(*parsed)) return *parsed;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd ready{process_.stdout_fd(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0) {
        ADD_FAILURE() << "no such message came; the server's log:\n" << log();
        return nullptr;
      }
      char chunk[1 << 16];
      const ssize_t n = ::read(process_.stdout_fd(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ADD_FAILURE() << "the server ended first; its log:\n" << log();
        return nullptr;
      }
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  Process process_;
  std::string pending_;
  int last_id_ = 0;
};

std::string text_of(const json::Value& result) {
  const json::Value* content = result.get("content");
  if (content == nullptr || !content->is_array() || content->as_array().empty()) return {};
  const json::Value* text = content->as_array().front().get("text");
  return text != nullptr && text->is_string() ? text->as_string() : std::string();
}

json::Value tool_json(const json::Value& result) {
  EXPECT_FALSE(result.get("isError") != nullptr && result.get("isError")->as_bool()) << text_of(result);
  auto parsed = json::parse(text_of(result));
  EXPECT_TRUE(parsed) << text_of(result);
  return parsed ? *parsed : json::Value(json::Object{});
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::ranges::sort(out);
  return out;
}

// One line of /proc/<pid>/<file>'s fields, e.g. "VmRSS" of status.
std::string proc_field(pid_t pid, const char* file, std::string_view key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return line.substr(key.size() + 1);
  return {};
}

long resident_kb(pid_t pid) {
  return std::atol(proc_field(pid, "status", "VmRSS").c_str());
}

// Whether `pid` still runs (a zombie waiting for its reaper does not).
bool runs(pid_t pid) {
  const std::string state = proc_field(pid, "status", "State");
  return !state.empty() && state.find('Z') == std::string::npos;
}

// The programs `pid` itself started.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream list(task.path() / "children");
    for (pid_t child = 0; list >> child;) out.push_back(child);
  }
  return out;
}

// The programs `pid` started, and theirs, by pid and name.
std::vector<std::pair<pid_t, std::string>> descendants(pid_t pid) {
  std::vector<std::pair<pid_t, std::string>> out;
  for (const pid_t child : children_of(pid)) {
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string name;
    std::getline(comm, name);
    out.emplace_back(child, name);
    for (auto& further : descendants(child)) out.push_back(std::move(further));
  }
  return out;
}

// A 20-second video made by ffmpeg and imported through the server, once
// for all the cases.
class McpProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = std::make_unique<Home>();
    const fs::path clip = home_->root / "clip.mp4";
    const auto& ffmpeg = media::ffmpeg_path();
    ASSERT_TRUE(ffmpeg);
    auto made = run_capture(Command(
        *ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=20", "-f",
                  "lavfi", "-i", "sine=duration=20", "-shortest", "-pix_fmt", "yuv420p", clip.string()}));
    ASSERT_TRUE(made && made->status.success()) << (made ? made->stderr_bytes : made.error().to_string());
    ServerProcess server;
    const json::Value imported = tool_json(server.call("new_project", {{"video", clip.string()}}));
    package_ = imported.get("path")->as_string();
    EXPECT_EQ(server.close(), ExitStatus{});
  }
  static void TearDownTestSuite() { home_.reset(); }

  static std::unique_ptr<Home> home_;
  static fs::path package_;
};
std::unique_ptr<Home> McpProcess::home_;
fs::path McpProcess::package_;

// A client that stops the server with a signal in the middle of an export
// gets its call answered as cancelled, and nothing of the export is left:
// no hidden file in the output folder, no encoder running. The server then
// ends by that signal, as a program stopped by it does.
TEST_F(McpProcess, AStopSignalCancelsTheExportAndEndsTheServerByIt) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const fs::path out = home_->root / ("exports " + std::to_string(signal));
    fs::create_directories(out);
    ServerProcess server;
    const int id = server.start("export_video",
                                {{"project", package_.string()},
                                 {"path", (out / "video.mp4").string()},
                                 {"height", 720},
                                 {"frame_rate", 30}},
                                true);
    ASSERT_TRUE(server.first_progress().is_object());
    const auto children = descendants(server.pid());
    ASSERT_TRUE(std::ranges::any_of(children, [](const auto& c) { return c.second == "ffmpeg"; }))
        << "the export runs no encoder";

    ASSERT_EQ(::kill(server.pid(), signal), 0);
    const json::Value answer = server.answer(id);
    const json::Value* result = answer.get("result");
    EXPECT_EQ(result != nullptr ? text_of(*result) : json::to_compact(answer),
              "The export failed: cancelled");
    EXPECT_EQ(server.wait(), (ExitStatus{ExitStatus::Kind::Signaled, signal})) << server.log();
    EXPECT_EQ(entries(out), std::vector<std::string>{});
    for (const auto& [pid, name] : children) EXPECT_FALSE(runs(pid)) << name << " " << pid << " is left";
  }

  // The project opens and exports as before.
  ServerProcess server;
  EXPECT_EQ(tool_json(server.call("open_project", {{"project", package_.string()}})).get("path")->as_string(),
            package_.string());
  const fs::path video = home_->root / "after.mp4";
  const json::Value exported =
      tool_json(server.call("export_video", {{"path", video.string()}, {"height", 180}, {"frame_rate", 5}}));
  EXPECT_EQ(exported.get("path")->as_string(), video.string());
  EXPECT_EQ(exported.get("frames")->as_number(), 100);
  EXPECT_TRUE(project::load_project_folder(package_));
  EXPECT_GT(fs::file_size(video), 1000u);
  EXPECT_EQ(server.close(), ExitStatus{});
}

bool is_hidden_temporary(const std::string& name) {
  return name.starts_with(".cw-") && name.find(".tmp") != std::string::npos;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The export's own process, killed or stopped from outside while it writes
// (the server asked nothing): the agent hears that it was stopped from
// outside, the hidden file it wrote goes, the earlier export at that path
// stays as it was, and the next export into the folder and the project
// work as before.
TEST_F(McpProcess, AnExportChildStoppedFromOutsideLeavesNothingOfItsOwn) {
  const struct {
    int signal;
    const char* answer;
  } cases[] = {
      {SIGKILL, "The export failed: the export was stopped from outside (SIGKILL)"},
      {SIGTERM, "The export failed: the export was stopped from outside (SIGTERM)"},
      {SIGINT, "The export failed: the export was stopped from outside (SIGINT)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    const fs::path out = home_->root / ("child stopped " + std::to_string(c.signal));
    fs::create_directories(out);
    const fs::path video = out / "video.mp4";
    // What an earlier export left there.
    std::ofstream(video, std::ios::binary) << "an earlier export";
    std::ofstream(out / "video.details.txt", std::ios::binary) << "its details\n";
    const std::vector<std::string> earlier = entries(out);

    ServerProcess server;
    const int id = server.start(
        "export_video", {{"project", package_.string()}, {"path", video.string()}, {"height", 720}}, true);
    // The first frame is encoded only once the hidden file has been claimed.
    ASSERT_TRUE(server.first_progress().is_object());
    const auto names = entries(out);
    ASSERT_TRUE(std::ranges::any_of(names, is_hidden_temporary)) << "no hidden file in " << out;
    const std::vector<pid_t> children = children_of(server.pid());
    ASSERT_EQ(children.size(), 1u) << "the server runs no export of its own";
    const auto encoders = descendants(children[0]);

    ASSERT_EQ(::kill(children[0], c.signal), 0);
    const json::Value answer = server.answer(id);
    const json::Value* result = answer.get("result");
    EXPECT_EQ(result != nullptr ? text_of(*result) : json::to_compact(answer), c.answer);
    EXPECT_EQ(entries(out), earlier);
    EXPECT_EQ(file_text(video), "an earlier export");
    EXPECT_EQ(file_text(out / "video.details.txt"), "its details\n");
    for (const auto& [pid, name] : encoders) EXPECT_FALSE(runs(pid)) << name << " " << pid << " is left";

    // The same server exports the project into that folder again.
    const json::Value again = tool_json(server.call(
        "export_video",
        {{"project", package_.string()}, {"path", video.string()}, {"height", 90}, {"frame_rate", 2}}));
    EXPECT_EQ(again.get("frames")->as_number(), 40);
    EXPECT_GT(fs::file_size(video), 1000u);
    EXPECT_FALSE(std::ranges::any_of(entries(out), is_hidden_temporary))
        << ::testing::PrintToString(entries(out));
    EXPECT_TRUE(project::load_project_folder(package_));
    EXPECT_EQ(server.close(), ExitStatus{});
  }
}

// A signal while the screen is recorded makes the recording a project, as
// the end of the input does.
TEST_F(McpProcess, AStopSignalMakesTheRecordingAProject) {
  ServerProcess server;
  const json::Value started = tool_json(server.call(
      "record_screen", {{"area", json::Object{{"x", 0}, {"y", 0}, {"width", 320}, {"height", 240}}}}));
  ASSERT_TRUE(started.get("recording") != nullptr && started.get("recording")->as_bool());
  const fs::path folder = started.get("folder")->as_string();
  // Until the recorder has written its first segment (two seconds).
  const auto end = std::chrono::steady_clock::now() + message_limit;
  auto segment_written = [&] {
    return std::ranges::any_of(entries(folder),
                               [](const std::string& name) { return name.ends_with(".m4s"); });
  };
  while (!segment_written() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(segment_written()) << server.log();
  const auto before = entries(home_->projects());

  ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
  EXPECT_EQ(server.wait(), (ExitStatus{ExitStatus::Kind::Signaled, SIGTERM})) << server.log();
  std::vector<std::string> made;
  std::ranges::set_difference(entries(home_->projects()), before, std::back_inserter(made));
  ASSERT_EQ(made.size(), 1u) << server.log();
  EXPECT_TRUE(made[0].ends_with(".clipwright")) << made[0];
  auto package = project::load_project_folder(home_->projects() / made[0]);
  ASSERT_TRUE(package) << project::to_string(package.error());
  EXPECT_GT(package->project.scenes.size(), 0u);
}

// What an export or a recording takes goes back once it is done: the
// server stays within 20 MB of its size at rest (the software renderer
// alone maps some 60 MB of code).
TEST_F(McpProcess, TheServerGivesItsMemoryBackAfterAnExportOrARecording) {
  constexpr long slack_kb = 20 * 1024;
  ServerProcess server;
  tool_json(server.call("open_project", {{"project", package_.string()}}));
  const long rest = resident_kb(server.pid());
  ASSERT_GT(rest, 0);

  const fs::path video = home_->root / "measured.mp4";
  tool_json(server.call("export_video", {{"path", video.string()}, {"height", 360}, {"frame_rate", 10}}));
  EXPECT_LT(resident_kb(server.pid()) - rest, slack_kb) << "at rest " << rest << " kB";

  tool_json(server.call(
      "record_screen",
      {{"area", json::Object{{"x", 0}, {"y", 0}, {"width", 320}, {"height", 240}}}, {"seconds", 1}}));
  EXPECT_LT(resident_kb(server.pid()) - rest, slack_kb) << "at rest " << rest << " kB";
  EXPECT_EQ(server.close(), ExitStatus{});
}

// Every file under `folder` with its bytes, to show that nothing in it changed.
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    files[fs::relative(e.path(), folder).string()] =
        e.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in), {}) : "<folder>";
  }
  return files;
}

// The last line of a child's error output.
std::string last_line_of(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.find_last_of('\n') + 1);
}

// `cw export` checks where its video would go while it reads its flags,
// before it loads the project or draws a frame: into a package, whatever the
// package's folder is named (here copies named without the suffix and with
// it in capitals), an extension the format does not take, a folder at the
// path, a path without a file name. It fails with the reason as its last
// line, changes nothing in the package and leaves nothing in the output
// folder; the projects then export, a GIF without --out by a .gif name.
TEST_F(McpProcess, CwExportRefusesAnOutputItCannotWriteBeforeDrawing) {
  const TempFolder place;
  const fs::path out = place / "out";
  fs::create_directories(out / "existing.mp4");
  const fs::path plain = place / "Demo";
  const fs::path capital = place / "Demo.Clipwright";
  fs::copy(package_, plain, fs::copy_options::recursive);
  fs::copy(package_, capital, fs::copy_options::recursive);
  const auto plain_before = tree(plain);
  const auto capital_before = tree(capital);
  auto inside = [](const fs::path& package) {
    return "Exports can't be saved inside a project package (" + package.string() +
           "): they would overwrite or clutter the project's own files. Choose a folder outside it, such "
           "as " +
           package.parent_path().string() + ".";
  };
  auto is_folder = [](const fs::path& path) {
    return path.string() + " is a folder: the export needs a file name of its own";
  };
  struct Case {
    fs::path project;
    std::vector<std::string> flags;
    std::string says;
  };
  std::vector<Case> cases;
  for (const auto& e : fs::directory_iterator(plain / "recording")) {
    const fs::path name = e.path().filename();
    cases.push_back({plain, {"--out", (plain / "recording" / name).string()}, inside(plain)});
    cases.push_back({capital, {"--out", (capital / "recording" / name).string()}, inside(capital)});
  }
  ASSERT_GE(cases.size(), 2u);
  const std::vector<Case> more = {
      {plain, {"--out", (plain / "new.mp4").string()}, inside(plain)},
      {capital, {"--out", (capital / "exports" / "v.mp4").string()}, inside(capital)},
      {plain, {"--gif", "--out", (out / "y.mp4").string()}, "path must end in .gif for the GIF format"},
      {plain, {"--out", (out / "x.txt").string()}, "path must end in .mp4 for the MP4 format"},
      {plain, {"--out", (out / "no extension").string()}, "path must end in .mp4 for the MP4 format"},
      {plain, {"--out", (out / "existing.mp4").string()}, is_folder(out / "existing.mp4")},
      {plain, {"--out", plain.string()}, is_folder(plain)},
      {plain, {"--out", (out / "v.mp4").string() + "/"}, "the export has no output file name"},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  for (const auto& c : cases) {
    std::vector<std::string> args = {"export", c.project.string()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(args.back());
    auto ran = run_capture(Command(CW_TOOL, args));
    ASSERT_TRUE(ran) << ran.error().to_string();
    EXPECT_EQ(ran->status, (ExitStatus{ExitStatus::Kind::Exited, 1})) << ran->stderr_bytes;
    EXPECT_EQ(last_line_of(ran->stderr_bytes), c.says);
    EXPECT_TRUE(ran->stdout_bytes.empty()) << ran->stdout_bytes;
    EXPECT_TRUE(tree(plain) == plain_before) << "the package changed";
    EXPECT_TRUE(tree(capital) == capital_before) << "the package changed";
    EXPECT_EQ(entries(out), std::vector<std::string>{"existing.mp4"});
    EXPECT_TRUE(fs::is_empty(out / "existing.mp4"));
  }

  const fs::path video = out / "ok.mp4";
  auto exported = run_capture(Command(
      CW_TOOL, {"export", plain.string(), "--out", video.string(), "--height", "90", "--frame-rate", "5"}));
  ASSERT_TRUE(exported) << exported.error().to_string();
  EXPECT_EQ(exported->status, ExitStatus{}) << exported->stderr_bytes;
  EXPECT_EQ(exported->stdout_bytes, video.string() + "\n");
  EXPECT_GT(fs::file_size(video), 1000u);

  const fs::path gif = home_->projects() / "Demo.gif";
  auto animated = run_capture(
      Command(CW_TOOL, {"export", capital.string(), "--gif", "--height", "90", "--frame-rate", "5"}));
  ASSERT_TRUE(animated) << animated.error().to_string();
  EXPECT_EQ(animated->status, ExitStatus{}) << animated->stderr_bytes;
  EXPECT_EQ(animated->stdout_bytes, gif.string() + "\n");
  std::ifstream in(gif, std::ios::binary);
  std::string magic(6, '\0');
  in.read(magic.data(), 6);
  EXPECT_EQ(magic, "GIF89a");
  std::error_code ec;
  fs::remove(gif, ec);
}

// `cw export`, which the server's exports run in: what it refuses, by the
// usage's exit code and a last line that says why.
TEST(CwExportCommand, RefusesWhatItCannotExport) {
  const TempFolder home;
  const std::string out = (home / "video.mp4").string();
  const struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{}, 2, "the project is missing"},
      {{"p.clipwright", "--height", "1"}, 2, "--height needs a number of pixels from 2 to 4320"},
      {{"p.clipwright", "--height", "720px"}, 2, "--height needs"},
      {{"p.clipwright", "--frame-rate", "fast"}, 2, "--frame-rate needs"},
      {{"p.clipwright", "--frame-rate", "121"}, 2, "--frame-rate needs"},
      {{"p.clipwright", "--compression", "4"}, 2, "--compression needs"},
      {{"p.clipwright", "--out"}, 2, "--out needs a file"},
      {{"p.clipwright", "other.clipwright"}, 2, "unexpected argument"},
      {{"p.clipwright", "--fast"}, 2, "unexpected argument"},
      {{(home / "nowhere.clipwright").string(), "--out", out}, 1, "nowhere.clipwright"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto ran = run_capture(Command(CW_TOOL, args));
    ASSERT_TRUE(ran) << ran.error().to_string();
    EXPECT_EQ(ran->status, (ExitStatus{ExitStatus::Kind::Exited, c.code})) << ran->stderr_bytes;
    std::string last = ran->stderr_bytes;
    while (!last.empty() && last.back() == '\n') last.pop_back();
    last = last.substr(last.find_last_of('\n') + 1);
    EXPECT_NE(last.find(c.says), std::string::npos) << last;
    EXPECT_TRUE(ran->stdout_bytes.empty()) << ran->stdout_bytes;
  }
  EXPECT_EQ(entries(home.path()), std::vector<std::string>{});
}

long peak_kb(pid_t pid) {
  return std::atol(proc_field(pid, "status", "VmHWM").c_str());
}

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string error_text(const json::Value& message, int code) {
  const json::Value* error = message.get("error");
  if (error == nullptr || error->get("code") == nullptr || error->get("code")->as_int() != code)
    return "not a " + std::to_string(code) + " error: " + json::to_compact(message).substr(0, 300);
  return error->get("message")->as_string();
}

// One message costs what its bound allows: a batch of 10,000 lists, whose
// answer would be some 440 MB, is refused as a whole, naming its bound,
// while a batch of some hundreds is answered; the server stays small and
// answers the next request.
TEST_F(McpProcess, ABatchPastItsBoundIsRefusedAndTheServerStaysSmall) {
  ServerProcess server("2025-03-26");
  auto lists = [](int count) {
    std::string batch = "[";
    for (int i = 1; i <= count; ++i)
      batch += std::string(i > 1 ? "," : "") + R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
               R"(,"method":"tools/list"})";
    return batch + "]";
  };
  server.send(lists(10000));
  const json::Value refused = server.next();
  EXPECT_NE(error_text(refused, -32600).find("at most 1000 messages"), std::string::npos)
      << error_text(refused, -32600);
  EXPECT_TRUE(refused.get("id") != nullptr && refused.get("id")->is_null());
  EXPECT_LT(peak_kb(server.pid()), 512 * 1024);

  server.send(lists(300));
  const json::Value answered = server.next();
  ASSERT_TRUE(answered.is_array()) << json::to_compact(answered).substr(0, 300);
  ASSERT_EQ(answered.as_array().size(), 300u);
  for (const json::Value& a : answered.as_array()) EXPECT_NE(a.get("result"), nullptr);
  EXPECT_LT(peak_kb(server.pid()), 512 * 1024);

  server.send(R"({"jsonrpc":"2.0","id":"after","method":"ping"})");
  EXPECT_NE(server.next().get("result"), nullptr);
  EXPECT_EQ(server.close(), ExitStatus{});
}

// A patch whose project.json would be past what the open takes is refused
// before it is made: a line longer than such a file (the patch of some
// 160 MB) unread, one that fits with the size of the patched project
// named. The server stays within 1 GB, answers on, and the project on disk
// is as it was: it opens and exports.
TEST_F(McpProcess, APatchPastTheLargestProjectIsRefusedBeforeItIsMade) {
  const fs::path file = package_ / "project.json";
  const std::string before = file_bytes(file);
  auto envelope = json::parse(before);
  ASSERT_TRUE(envelope);
  json::Value slice = envelope->get("json")->get("scenes")->as_array()[0].get("slices")->as_array()[0];
  // One second each: the copies keep within the longest timeline.
  slice.as_object().insert("sourceStartMs", 0);
  slice.as_object().insert("sourceEndMs", 1000);
  const std::string add =
      json::to_compact(json::Object{{"op", "add"}, {"path", "/scenes/0/slices/-"}, {"value", slice}});
  // A list of 30 million numbers, which a 60 MB line holds and no project
  // that opens does (each takes a line of its own there).
  std::string numbers = R"({"op":"add","path":"/config/numbers","value":[0)";
  numbers.reserve(numbers.size() + 60'000'000 + 8);
  for (int i = 1; i < 30'000'000; ++i) numbers += ",0";
  numbers += "]}";

  ServerProcess server;
  const struct {
    int copies;
    const std::string& op;
    int code;  // 0: the tool's own refusal
    const char* says;
  } cases[] = {
      {415000, add, -32600, "the message is longer than 65 MB, the most one message may hold"},
      {200000, add, 0, "the patched project is not valid: the project is "},
      {1, numbers, -32600, "the message holds more than 8388608 values, the most one message may hold"},
  };
  int id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) +
                       R"(,"method":"tools/call","params":{"name":"patch_project","arguments":{"project":)" +
                       json::to_compact(json::Value(package_.string())) + R"(,"ops":[)";
    line.reserve(line.size() + (c.op.size() + 1) * c.copies + 8);
    for (int i = 0; i < c.copies; ++i) line.append(i > 0 ? "," : "").append(c.op);
    line += "]}}}";
    server.send(std::move(line));
    const json::Value answer = c.code != 0 ? server.next() : server.answer(id);
    if (c.code != 0) {
      EXPECT_NE(error_text(answer, c.code).find(c.says), std::string::npos) << error_text(answer, c.code);
    } else {
      const json::Value* result = answer.get("result");
      ASSERT_NE(result, nullptr) << json::to_compact(answer).substr(0, 300);
      EXPECT_TRUE(result->get("isError")->as_bool());
      EXPECT_TRUE(text_of(*result).starts_with(c.says)) << text_of(*result);
      EXPECT_NE(text_of(*result).find("; projects up to 64 MB open"), std::string::npos) << text_of(*result);
    }
    EXPECT_LT(peak_kb(server.pid()), 1024 * 1024);
    EXPECT_EQ(file_bytes(file), before);
    server.send(R"({"jsonrpc":"2.0","id":"after","method":"ping"})");
    EXPECT_NE(server.next().get("result"), nullptr);
  }

  const fs::path video = home_->root / "after patch.mp4";
  const json::Value exported = tool_json(server.call(
      "export_video",
      {{"project", package_.string()}, {"path", video.string()}, {"height", 180}, {"frame_rate", 5}}));
  EXPECT_EQ(exported.get("frames")->as_number(), 100);
  EXPECT_TRUE(project::load_project_folder(package_));
  EXPECT_EQ(server.close(), ExitStatus{});
}

}  // namespace
}  // namespace cw::tool
