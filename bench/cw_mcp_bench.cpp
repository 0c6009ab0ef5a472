// `cw mcp` answering tools/call of get_project on a saved project of 10,000
// items (1,000 slices, 2,000 zooms, 2,000 masks, 2,000 titles and 3,000
// audio clips): the whole round trip of one call, from the line written to
// the server's input to its answer read from its output, against the bare
// run_tool call on the same project in memory, in the same run; and the
// part of it the answer's text takes (the tool's JSON written again as a
// JSON string). Wall-clock times: the round trip waits on the other process.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "cw/agent/tools.hpp"
#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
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
  Session() {
    Command command(CW_TOOL, {"mcp"});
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

BENCHMARK(BM_RunTool)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerText)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The bare call under the server's own allocator settings (mcp_server.cpp),
  // so that both keep their large blocks.
  ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
  cw::bench::RatioReporter reporter({
      {"get_project on 10,000 items (cw mcp round trip / run_tool, target <= 1.5)", "BM_ServerRoundTrip",
       "BM_RunTool", true},
      {"of which the answer's text (answer text / run_tool)", "BM_AnswerText", "BM_RunTool", true},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
