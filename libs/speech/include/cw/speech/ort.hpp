// ONNX Runtime for the on-device voices: the runtime library of one release
// opened from the build's configured absolute path and used only through
// its C interface at the API version of the header it is built with; one
// environment per process; sessions, inputs over the caller's own buffers
// and outputs copied out by name.
//
// Threads: ort_environment() from any thread. A session is used by one thread
// at a time (its engine holds a lock per session).
#pragma once

#include <onnxruntime_c_api.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cw/speech/error.hpp"

namespace cw::speech {

// The API level the program asks the library for: the one its header
// describes. The library is a later release (kOrtLibraryVersion), whose
// table begins with that one; no functions past it are used.
inline constexpr std::uint32_t kOrtApiVersion = ORT_API_VERSION;
// The one release of the runtime library the program takes (the build's).
extern const std::string_view kOrtLibraryVersion;

// The one environment, with the runtime's function table. Never released
// before the process ends.
struct OrtEnvironment {
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;
  OrtMemoryInfo* cpu_memory = nullptr;  // where every input tensor lies
  std::string version;                  // the runtime's GetVersionString()
};
using OrtEnvironmentHandle = std::shared_ptr<const OrtEnvironment>;

// The process's environment, made on first use (name "clipwright", telemetry
// events on) from the configured runtime library. A failure is "starting
// ONNX Runtime: …" and leaves nothing behind: the next call tries again. A
// library of another release is refused ("… is ONNX Runtime 1.30.0, not
// 1.31.1").
std::expected<OrtEnvironmentHandle, SpeechError> ort_environment();
// The same with the runtime library at `library` (an absolute path) when no
// environment exists yet.
std::expected<OrtEnvironmentHandle, SpeechError> ort_environment(const std::filesystem::path& library);
// How many environments this process has made (1 once any exists).
std::size_t ort_environments_made();
// The runtime library the program opens.
std::filesystem::path ort_library_path();

// An input: element type, shape and values in row-major order, over a buffer
// the caller keeps alive for the run. The runtime reads it in place.
class InputTensor {
 public:
  InputTensor(std::span<const float> values, std::vector<std::int64_t> shape)
      : values_(values), shape_(std::move(shape)) {}
  InputTensor(std::span<const std::int64_t> values, std::vector<std::int64_t> shape)
      : values_(values), shape_(std::move(shape)) {}

  [[nodiscard]] const std::vector<std::int64_t>& shape() const { return shape_; }
  [[nodiscard]] std::size_t count() const;
  [[nodiscard]] std::size_t bytes() const;
  [[nodiscard]] const void* data() const;
  [[nodiscard]] ONNXTensorElementDataType element_type() const;

 private:
  std::variant<std::span<const float>, std::span<const std::int64_t>> values_;
  std::vector<std::int64_t> shape_;
};

struct NamedInput {
  const char* name;
  InputTensor tensor;
};

// A runtime value held by the program: released with its holder.
struct ValueRelease {
  const OrtApi* api = nullptr;
  void operator()(OrtValue* value) const {
    if (value != nullptr) api->ReleaseValue(value);
  }
};
using OwnedValue = std::unique_ptr<OrtValue, ValueRelease>;

// The input as a runtime value over its buffer, which the caller keeps alive
// while the value lives. A tensor whose values do not fill its shape is
// refused before the runtime sees it.
std::expected<OwnedValue, SpeechError> make_input_value(const OrtEnvironment& env, const NamedInput& input);
// A zero-filled float tensor of the shape, in the runtime's own memory.
std::expected<OwnedValue, SpeechError> make_zero_floats(const OrtEnvironment& env,
                                                        std::span<const std::int64_t> shape);
// A float output read in place: its values and its shape.
struct FloatView {
  std::span<const float> values;
  std::vector<std::int64_t> shape;
};
std::expected<FloatView, SpeechError> float_view(const OrtEnvironment& env, const OrtValue* value,
                                                 std::string_view name);

// The outputs of one run, copied out of the runtime: read each by its name
// as the element type it holds.
class Outputs {
 public:
  struct Tensor {
    std::string name;
    std::vector<std::int64_t> shape;
    std::variant<std::vector<float>, std::vector<std::int64_t>> values;
  };
  explicit Outputs(std::vector<Tensor> tensors) : tensors_(std::move(tensors)) {}

  // The values in order, whatever the shape; an error when there is no such
  // output or it holds another type.
  [[nodiscard]] std::expected<std::span<const float>, SpeechError> floats(std::string_view name) const;
  [[nodiscard]] std::expected<std::span<const std::int64_t>, SpeechError> int64s(std::string_view name) const;
  [[nodiscard]] std::expected<std::span<const std::int64_t>, SpeechError> shape(std::string_view name) const;

 private:
  [[nodiscard]] std::expected<const Tensor*, SpeechError> find(std::string_view name) const;
  std::vector<Tensor> tensors_;
};

// One loaded graph. Move-only; released with its owner.
class Session {
 public:
  Session(OrtEnvironmentHandle env, ::OrtSession* session) noexcept;
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  [[nodiscard]] const OrtEnvironmentHandle& environment() const { return env_; }
  // The value of a key of the model's own metadata; none when it has none.
  [[nodiscard]] std::expected<std::optional<std::string>, SpeechError> metadata(const char* key) const;
  // The graph's input and output names, in the graph's order.
  [[nodiscard]] std::expected<std::vector<std::string>, SpeechError> input_names() const;
  [[nodiscard]] std::expected<std::vector<std::string>, SpeechError> output_names() const;

  // Runs the graph on the inputs (in this order) and copies out the outputs
  // named. A tensor whose values do not fill its shape fails before anything
  // runs; the runtime's failures are its own message.
  std::expected<Outputs, SpeechError> run(std::span<const NamedInput> inputs,
                                          std::span<const char* const> output_names);
  // The same over values the caller holds, handing over the runtime's own
  // output values unread: a cache passed from run to run is never copied.
  std::expected<std::vector<OwnedValue>, SpeechError> run_values(std::span<const char* const> input_names,
                                                                 std::span<const OrtValue* const> inputs,
                                                                 std::span<const char* const> output_names);

 private:
  OrtEnvironmentHandle env_;
  ::OrtSession* session_ = nullptr;
};

// Every graph that states the rate of its sound in its metadata
// ("sample_rate") must state the program's (kSpeechRate, 24 kHz): another
// rate, or one that is no number, fails the opening with "the model makes
// its sound at 22050 Hz, the program at 24000 Hz" (or "the model's
// sample_rate "…" is not a number of samples a second"). A graph that
// states none is taken at the program's rate.

// `<folder>/model.onnx` with `intra_threads` threads per operation; the
// runtime's error as it is (the engine words it).
std::expected<Session, SpeechError> open_kokoro_session(const OrtEnvironmentHandle& env,
                                                        const std::filesystem::path& folder,
                                                        int intra_threads);
// `<folder>/onnx/<graph>_q4.onnx`, its weights read by the runtime from
// `…_q4.onnx_data` beside it; any failure is "loading the voice model
// (<graph>): <runtime message>".
std::expected<Session, SpeechError> open_q4_session(const OrtEnvironmentHandle& env, int intra_threads,
                                                    const std::filesystem::path& folder,
                                                    std::string_view graph);

}  // namespace cw::speech
