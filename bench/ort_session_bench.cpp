// One run of a Kokoro-shaped graph (input_ids, style, speed -> waveform)
// through the program's session layer (tensors over the caller's buffers,
// the named output copied out) against the bare C interface making the same
// calls on the same environment. The graph is written at start by
// libs/speech/tests/write_graphs.py with Debian's python3 and python3-onnx.
// The two differ by little against a run of the graph: on a shared machine
// compare them with --benchmark_enable_random_interleaving=true and
// --benchmark_repetitions=9 or more, so neither always runs first.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/speech/ort.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace cw::speech;

// What both benchmarks share: the folder with the graph, the runtime environment and the input
// buffers. Tensors are laid over these vectors without copying, so the vectors must not be resized
// or destroyed while a run uses them.
struct Fixture {
  std::filesystem::path folder;
  OrtEnvironmentHandle env;
  std::vector<std::int64_t> ids = std::vector<std::int64_t>(64);
  std::vector<float> style = std::vector<float>(256, 0.25f);
  std::vector<float> speed = {1.0f};
  std::vector<float> out;  // where each run's waveform ends up
};

// Stays empty when no benchmark asks for the fixture, for example under a filter; main tests for
// that before removing anything.
std::filesystem::path graphs_folder;  // removed at the end

// Runs its setup once, on the first call, and both benchmarks then see the same graph and inputs.
// A setup failure aborts the program, since neither side could run without it.
Fixture& fixture() {
  static Fixture f = [] {
    Fixture made;
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/cw-ort-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    made.folder = pattern;
    graphs_folder = made.folder;
    // The script gets the new folder as its argument; BM_BareC later opens model.onnx there.
    auto ran = cw::run_capture(cw::Command("/usr/bin/python3", {CW_GRAPHS_SCRIPT, made.folder.string()}));
    if (!ran || !ran->status.success()) {
      std::fprintf(stderr, "writing the graphs failed\n");
      std::abort();
    }
    auto env = ort_environment();
    if (!env) {
      std::fprintf(stderr, "%s\n", env.error().with_causes().c_str());
      std::abort();
    }
    made.env = *env;
    // Fixed ids from 0 to 177, stepping by 7 and wrapping: index 25 gives 175, and index 26 gives
    // 182 % 178 = 4.
    for (std::size_t i = 0; i < made.ids.size(); ++i) made.ids[i] = static_cast<std::int64_t>((i * 7) % 178);
    return made;
  }();
  return f;
}

void BM_SessionLayer(benchmark::State& state) {
  auto& f = fixture();
  // Opened before the loop, so loading the graph is not measured; BM_BareC does likewise.
  auto session = open_kokoro_session(f.env, f.folder, 1);
  if (!session) {
    state.SkipWithError(session.error().with_causes().c_str());
    return;
  }
  const std::array<const char*, 1> outputs = {"waveform"};
  for (auto _ : state) {
    // The inputs are wrapped anew in each iteration because BM_BareC also creates its tensors
    // inside the loop. Each shape must multiply out to its buffer's length: 1 x 64 ids, 1 x 256
    // style values, 1 speed.
    const std::array<NamedInput, 3> inputs = {
        NamedInput{"input_ids", InputTensor(f.ids, {1, static_cast<std::int64_t>(f.ids.size())})},
        NamedInput{"style", InputTensor(f.style, {1, 256})}, NamedInput{"speed", InputTensor(f.speed, {1})}};
    auto ran = session->run(inputs, outputs);
    if (!ran) {
      state.SkipWithError(ran.error().with_causes().c_str());
      return;
    }
    auto wave = ran->floats("waveform");
    // Keeps the compiler from dropping a result that nothing else reads.
    benchmark::DoNotOptimize(wave->data());
  }
}
BENCHMARK(BM_SessionLayer);

// Runs one call of the C interface, which returns null on success and otherwise a status the
// caller must release. The message belongs to the status, so it is handed over before the release.
// The macro expects variables named state and api in scope, and returns from the enclosing
// function on failure.
#define CHECK_ORT(call)                                \
  if (OrtStatus* status = (call)) {                    \
    state.SkipWithError(api->GetErrorMessage(status)); \
    api->ReleaseStatus(status);                        \
    return;                                            \
  }

void BM_BareC(benchmark::State& state) {
  auto& f = fixture();
  const OrtApi* api = f.env->api;
  OrtSessionOptions* options = nullptr;
  CHECK_ORT(api->CreateSessionOptions(&options));
  CHECK_ORT(
      api->SessionOptionsSetEpSelectionPolicy(options, OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY));
  // With one intra-op thread, a single operator's work is not split over a pool, which would add
  // scheduling noise to a small difference.
  CHECK_ORT(api->SetIntraOpNumThreads(options, 1));
  OrtSession* session = nullptr;
  CHECK_ORT(api->CreateSession(f.env->env, (f.folder / "model.onnx").c_str(), options, &session));
  // The session does not need the options once it has been created.
  api->ReleaseSessionOptions(options);
  const std::array<const char*, 3> input_names = {"input_ids", "style", "speed"};
  const std::array<const char*, 1> output_names = {"waveform"};
  const std::array<std::int64_t, 2> ids_shape = {1, static_cast<std::int64_t>(f.ids.size())};
  const std::array<std::int64_t, 2> style_shape = {1, 256};
  const std::array<std::int64_t, 1> speed_shape = {1};
  for (auto _ : state) {
    std::array<OrtValue*, 3> inputs{};
    // Wraps the caller's memory rather than copying it. The length is in bytes, 64 * 8 = 512 here,
    // while the 2 after the shape is its number of dimensions.
    CHECK_ORT(api->CreateTensorWithDataAsOrtValue(f.env->cpu_memory, f.ids.data(),
                                                  f.ids.size() * sizeof(std::int64_t), ids_shape.data(), 2,
                                                  ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &inputs[0]));
    CHECK_ORT(api->CreateTensorWithDataAsOrtValue(f.env->cpu_memory, f.style.data(),
                                                  f.style.size() * sizeof(float), style_shape.data(), 2,
                                                  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[1]));
    CHECK_ORT(api->CreateTensorWithDataAsOrtValue(f.env->cpu_memory, f.speed.data(), sizeof(float),
                                                  speed_shape.data(), 1, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                                                  &inputs[2]));
    // A null output asks Run to allocate the tensor itself; it is then ours to release.
    OrtValue* output = nullptr;
    CHECK_ORT(
        api->Run(session, nullptr, input_names.data(), inputs.data(), 3, output_names.data(), 1, &output));
    OrtTensorTypeAndShapeInfo* info = nullptr;
    CHECK_ORT(api->GetTensorTypeAndShape(output, &info));
    ONNXTensorElementDataType type{};
    std::size_t dims = 0;
    std::size_t count = 0;
    CHECK_ORT(api->GetTensorElementType(info, &type));
    CHECK_ORT(api->GetDimensionsCount(info, &dims));
    // GetDimensions fills a buffer supplied by the caller, so the number of dimensions has to be
    // known first.
    std::vector<std::int64_t> shape(dims);
    CHECK_ORT(api->GetDimensions(info, shape.data(), dims));
    // The product of the dimensions, which sizes the copy below.
    CHECK_ORT(api->GetTensorShapeElementCount(info, &count));
    api->ReleaseTensorTypeAndShapeInfo(info);
    void* data = nullptr;
    CHECK_ORT(api->GetTensorMutableData(output, &data));
    const auto* first = static_cast<const float*>(data);
    // The data pointer leads into output, so the floats must be copied before ReleaseValue. This
    // copy stands against the one the session layer makes.
    std::vector<float> wave(first, first + count);
    benchmark::DoNotOptimize(wave.data());
    api->ReleaseValue(output);
    // Frees the tensor wrappers but not the fixture's buffers, which the next iteration wraps
    // again.
    for (OrtValue* value : inputs) api->ReleaseValue(value);
  }
  api->ReleaseSession(session);
}
BENCHMARK(BM_BareC);

}  // namespace

int main(int argc, char** argv) {
  // Session layer over bare calls, so 1.0 means the layer costs nothing measurable and anything
  // above is its overhead.
  cw::bench::RatioReporter reporter({{"session layer / bare C interface", "BM_SessionLayer", "BM_BareC"}});
  int result = cw::bench::run_with_ratios(argc, argv, reporter);
  std::error_code ignored;
  // Runs after the benchmarks have finished with the graph. Errors go into ignored, so a failed
  // removal does not change the exit code.
  if (!graphs_folder.empty()) std::filesystem::remove_all(graphs_folder, ignored);
  return result;
}
