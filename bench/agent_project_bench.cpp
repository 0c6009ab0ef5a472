// get_project and patch_project on the dispatcher's busy generated project,
// against what they cannot do without: the compact JSON form of the project
// (get_project writes a summary of it), and writing then reading it back
// (patch_project's checked round trip).
#include <benchmark/benchmark.h>

#include <string>

#include "cw/agent/tools.hpp"
#include "cw/core/json.hpp"
#include "ratio_reporter.hpp"
#include "tool_context_copies.hpp"

namespace {

using namespace cw;

const agent::ToolContext& base() {
  static const agent::ToolContext c = cw::bench::busy_tool_context();
  return c;
}

void BM_GetProject(benchmark::State& state) {
  agent::ToolContext c = base();
  for (auto _ : state) {
    auto r = agent::run_tool(c, "get_project", json::Value());
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r->content.data());
  }
}

void BM_ProjectCompact(benchmark::State& state) {
  const agent::ToolContext& c = base();
  for (auto _ : state) {
    std::string text = json::to_compact(json::Value(project::Project::serialize(c.project).value()));
    benchmark::DoNotOptimize(text.data());
  }
}

void BM_PatchReplace(benchmark::State& state) {
  cw::bench::tool_on_copies(state, base(), "patch_project",
                            R"({"ops": [{"op": "replace", "path": "/config/cursor/size", "value": 64}]})");
}

void BM_SerializeDeserialize(benchmark::State& state) {
  cw::bench::on_copies(state, base(), [](agent::ToolContext& c) {
    auto doc = project::Project::serialize(c.project);
    c.project = project::Project::deserialize(json::Value(std::move(*doc))).value();
  });
}

BENCHMARK(BM_GetProject);
BENCHMARK(BM_ProjectCompact);
BENCHMARK(BM_PatchReplace);
BENCHMARK(BM_SerializeDeserialize);

}  // namespace

int main(int argc, char** argv) {
  cw::bench::RatioReporter reporter({
      {"get_project (run_tool / compact project JSON, target <= 1.2)", "BM_GetProject", "BM_ProjectCompact"},
      {"patch_project, one replace (run_tool / serialize + deserialize, target <= 1.15)", "BM_PatchReplace",
       "BM_SerializeDeserialize"},
  });
  return cw::bench::run_with_ratios(argc, argv, reporter);
}
