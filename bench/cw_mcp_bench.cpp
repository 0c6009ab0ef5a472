// `cw mcp` answering tools/call of get_project on a saved project of 10,000
// items (1,000 slices, 2,000 zooms, 2,000 masks, 2,000 titles and 3,000
// audio clips): the whole round trip of one call, from the line written to
// the server's input to its answer read from its output, against the bare
// run_tool call on the same project in memory, in the same run; and the
// part of it the answer's text takes (the tool's JSON written again as a
// JSON string). Wall-clock times: the round trip waits on the other process.
//
// Then export_video of a project imported from a 10-second video, through
// the server, against `cw export` of the same project alone (the process
// the server's export runs in), with the server's resident memory at rest,
// after the exports and five seconds later, beside main's tool as a
// baseline (CW_BENCH_BEFORE_TOOL). The tools run in a home of the bench's own.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>

#include "cw/agent/tools.hpp"
#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/store.hpp"
#include "ratio_reporter.hpp"
#include "tool_context_copies.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cw;

project::Project ten_thousand_items() {
  project::Project p;
  p.version = std::string(project::current_project_version);
  p.id = "busy";
  p.name = "Busy";
  project::Scene scene;
  for (int i = 0; i < 1000; ++i) {
    project::Slice s;
    s.id = "slice" + std::to_string(i);
    s.source_start_ms = i * 12000.0;
    s.source_end_ms = s.source_start_ms + 10000;
    scene.slices.push_back(s);
  }
  for (int i = 0; i < 2000; ++i) {
    scene.zooms.push_back(project::new_zoom(i * 6000.0, i * 6000.0 + 1000, 2));
    scene.masks.push_back(project::new_mask(i * 6000.0 + 2000, i * 6000.0 + 3000, "highlight", {}));
  }
  project::Track titles;
  titles.kind = project::TrackKind::Text;
  for (int i = 0; i < 2000; ++i) titles.clips.push_back(project::new_title_clip(i * 5000.0, 3000, "Title"));
  (void)scene.set_tracks({titles});
  std::vector<project::AudioClip> clips;
  for (int i = 0; i < 3000; ++i) {
    project::AudioClip a;
    a.id = "clip" + std::to_string(i);
    a.output_start_ms = i * 3000.25;
    a.source_start_ms = i * 3000.0;
    a.source_end_ms = a.source_start_ms + 2400;
    a.layer = static_cast<std::uint32_t>(i % 2);
    clips.push_back(a);
  }
  (void)scene.set_audio_clips(clips);
  p.scenes.push_back(std::move(scene));
  cw::bench::repack(p);
  return p;
}

struct Fixture {
  fs::path folder;
  agent::ToolContext context;
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture made;
    const fs::path root = fs::temp_directory_path() / "cw-mcp-bench";
    (void)remove_tree(root);
    made.folder = root / "Busy.clipwright";
    fs::create_directories(made.folder);
    project::ProjectPackage package;
    package.folder = made.folder;
    package.meta = project::PackageMeta::make_default();
    package.project = ten_thousand_items();
    if (auto saved = project::save_project(package); !saved)
      throw std::runtime_error(project::to_string(saved.error()));
    // The project as the server reads it back.
    auto loaded = project::load_project_folder(made.folder);
    if (!loaded) throw std::runtime_error(project::to_string(loaded.error()));
    made.context.project = std::move(loaded->project);
    made.context.folder = made.folder;
    return made;
  }();
  return f;
}

void BM_RunTool(benchmark::State& state) {
  agent::ToolContext c = fixture().context;
  for (auto _ : state) {
    auto r = agent::run_tool(c, "get_project", json::Value());
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r->content.data());
  }
}

// The answer's own cost over run_tool: the content written as a JSON text.
void BM_AnswerText(benchmark::State& state) {
  agent::ToolContext c = fixture().context;
  const std::string content = agent::run_tool(c, "get_project", json::Value())->content;
  for (auto _ : state) {
    json::Value reply = json::Object{
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"result",
         json::Object{{"content", json::Array{json::Object{{"type", "text"}, {"text", content}}}}}}};
    std::string text = json::to_compact(reply);
    benchmark::DoNotOptimize(text.data());
  }
}

// One message line to the server, one line back.
class Session {
 public:
  explicit Session(const std::string& tool = CW_TOOL) {
    Command command(tool, {"mcp"});
    command.stdin_mode = Stdio::Pipe;
    command.stdout_mode = Stdio::Pipe;
    command.stderr_mode = Stdio::Null;
    process_ = Process::start(command).value();
    (void)exchange(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
        R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
    send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  ~Session() {
    process_.close_stdin();
    (void)process_.wait();
  }
  [[nodiscard]] pid_t pid() const { return process_.pid(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void send(std::string line) {
    line.push_back('\n');
    (void)process_.write_stdin(std::as_bytes(std::span(line)));
  }
  const std::string& exchange(std::string line) {
    send(std::move(line));
    answer_.clear();
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        answer_.assign(pending_, 0, end);
        pending_.erase(0, end + 1);
        return answer_;
      }
      static std::byte chunk[1 << 20];
      const ssize_t n = ::read(process_.stdout_fd(), chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the server ended");
      pending_.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n));
    }
  }

 private:
  Process process_;
  std::string pending_;
  std::string answer_;
};

void BM_ServerRoundTrip(benchmark::State& state) {
  Session session;
  const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_project",)"
                           R"("arguments":{"project":")" +
                           fixture().folder.string() + R"("}}})";
  if (session.exchange(call).find("\"isError\":false") == std::string::npos)
    state.SkipWithError("get_project failed");
  for (auto _ : state) {
    const std::string& answer = session.exchange(call);
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["answer_bytes"] = static_cast<double>(session.exchange(call).size());
}

// The export rows' folder, the tools' home among it.
fs::path bench_root() {
  return fs::temp_directory_path() / "cw-mcp-bench-export";
}

// The project of a 10-second test pattern (640x360, 30 fps, with a tone),
// imported by the server as new_project does.
const fs::path& video_package() {
  static const fs::path package = [] {
    (void)remove_tree(bench_root() / "home");
    fs::create_directories(bench_root());
    const fs::path clip = bench_root() / "clip.mp4";
    auto made = run_capture(
        Command(*media::ffmpeg_path(),
                {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30:duration=10", "-f",
                 "lavfi", "-i", "sine=duration=10", "-shortest", "-pix_fmt", "yuv420p", clip.string()}));
    if (!made || !made->status.success()) throw std::runtime_error("ffmpeg could not make the clip");
    Session session;
    const std::string answer =
        session.exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"new_project",)"
                         R"("arguments":{"video":")" +
                         clip.string() + R"("}}})");
    auto parsed = json::parse(answer);
    const json::Value* result = parsed ? parsed->get("result") : nullptr;
    if (result == nullptr || result->get("isError")->as_bool()) throw std::runtime_error(answer);
    return fs::path(json::parse(result->get("content")->as_array()[0].get("text")->as_string())
                        ->get("path")
                        ->as_string());
  }();
  return package;
}

double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

constexpr const char* export_height = "360";

// The server's resident size at rest (the project open), right after the
// export's answer and five seconds later. Argument 0: this build's tool;
// 1: the one CW_BENCH_BEFORE_TOOL names (main's), as a baseline.
void BM_ExportThroughServer(benchmark::State& state) {
  std::string tool = CW_TOOL;
  if (state.range(0) == 1) {
    const char* before = std::getenv("CW_BENCH_BEFORE_TOOL");
    if (before == nullptr || *before == '\0') {
      state.SkipWithError("CW_BENCH_BEFORE_TOOL names no tool");
      return;
    }
    tool = before;
  }
  const fs::path& package = video_package();
  const fs::path out = bench_root() / "server.mp4";
  Session session(tool);
  const std::string call = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"export_video",)"
                           R"("arguments":{"project":")" +
                           package.string() + R"(","path":")" + out.string() + R"(","height":)" +
                           export_height + R"(,"frame_rate":30}}})";
  (void)session.exchange(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"open_project",)"
                         R"("arguments":{"project":")" +
                         package.string() + R"("}}})");
  const double rest = resident_mb(session.pid());
  for (auto _ : state)
    if (session.exchange(call).find("\"isError\":false") == std::string::npos)
      state.SkipWithError("export_video failed");
  state.counters["rest_MB"] = rest;
  state.counters["after_MB"] = resident_mb(session.pid());
  std::this_thread::sleep_for(std::chrono::seconds(5));
  state.counters["after_5s_MB"] = resident_mb(session.pid());
  state.counters["after_5s_over_rest_MB"] = state.counters["after_5s_MB"] - rest;
}

void BM_ExportCommand(benchmark::State& state) {
  const fs::path& package = video_package();
  const fs::path out = bench_root() / "command.mp4";
  for (auto _ : state) {
    auto ran = run_capture(Command(CW_TOOL, {"export", package.string(), "--out", out.string(), "--height",
                                             export_height, "--frame-rate", "30"}));
    if (!ran || !ran->status.success()) state.SkipWithError("cw export failed");
  }
}

BENCHMARK(BM_RunTool)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerText)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCommand)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportThroughServer)
    ->ArgName("before")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The bare call under the server's own allocator settings (mcp_server.cpp),
  // so that both keep their large blocks.
  ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
  const fs::path home = bench_root() / "home";
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
    ::setenv(name, (home / name).string().c_str(), 1);
  ::unsetenv("CW_EXPORT_OUT");
  cw::bench::RatioReporter reporter({
      {"get_project on 10,000 items (cw mcp round trip / run_tool, target <= 1.5)", "BM_ServerRoundTrip",
       "BM_RunTool", true},
      {"of which the answer's text (answer text / run_tool)", "BM_AnswerText", "BM_RunTool", true},
      {"export_video of 10 s at 360p (cw mcp / cw export alone, target <= 1.1)", "BM_ExportThroughServer",
       "BM_ExportCommand", true},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
