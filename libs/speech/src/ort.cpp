/*
 * Loads ONNX Runtime from an absolute path at run time and runs model graphs through its C API.
 * ort_environment makes the process's one environment and hands out shared handles to it; the
 * session openers build a Session on such a handle, and Session::run wraps borrowed input buffers
 * as runtime values, runs the graph and copies the results into Outputs. run_values stops earlier
 * and leaves the results in the runtime's memory, where float_view can read them. API failures
 * arrive as an OrtStatus, which message_of turns into text and releases, so a status must be
 * passed to it only once.
 */
#include "cw/speech/ort.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>

#include "cw/core/log.hpp"
#include "cw/core/unicode.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::speech {
namespace {

// The runtime's message of a failed call; the status is released.
std::string message_of(const OrtApi* api, OrtStatus* status) {
  // The text belongs to the status, so it is copied before the status is released.
  std::string message = api->GetErrorMessage(status);
  api->ReleaseStatus(status);
  return message;
}

// The runtime's own lines go into the log; its failures reach the caller as
// status messages anyway.
void ORT_API_CALL runtime_log(void*, OrtLoggingLevel, const char* category, const char*, const char* where,
                              const char* message) {
  // fmt throws on a null C string, and an exception must not leave a callback that C code calls,
  // so null pointers become empty text.
  log::write(log::Level::Debug,
             fmt::format("onnxruntime [{}] {}: {}", category != nullptr ? category : "",
                         where != nullptr ? where : "", message != nullptr ? message : ""));
}

// The mutex guards both other fields. A failed start leaves them as they were, so the next call
// tries again.
struct EnvironmentSlot {
  std::mutex mutex;
  OrtEnvironmentHandle environment;
  std::size_t made = 0;
};

// Kept until the process ends: sessions may outlive every static object.
EnvironmentSlot& slot() {
  // A function's static is initialised once even when threads race here, and as nothing deletes
  // the object, no destructor runs at exit.
  static auto* the_slot = new EnvironmentSlot;
  return *the_slot;
}

// Checks in turn that the library opens, has the entry point, reports the wanted version and
// offers the wanted API version, and only then makes the environment. A refusal closes the library
// again; a failure after that leaves it loaded.
std::expected<OrtEnvironmentHandle, std::string> make_environment(const std::filesystem::path& library) {
  // Only the configured library, never one found by the loader's search.
  if (!library.is_absolute())
    return std::unexpected(fmt::format("{} is not an absolute path", library.string()));
  // RTLD_NOW makes unresolved functions fail here and not in the middle of a run; RTLD_LOCAL keeps
  // the library's symbols out of the lookup for libraries loaded later.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(why != nullptr ? std::string(why) : "cannot open " + library.string());
  }
  using GetApiBase = const OrtApiBase* (*)();
  // A library without this symbol gives null, which leaves base and given null as well and ends in
  // the first refusal below.
  auto get_api_base = reinterpret_cast<GetApiBase>(::dlsym(handle, "OrtGetApiBase"));
  const OrtApiBase* base = get_api_base != nullptr ? get_api_base() : nullptr;
  // The version lies in the library's memory: it is copied before a refused
  // library is closed.
  const char* given = base != nullptr ? base->GetVersionString() : nullptr;
  const std::string version = given != nullptr ? given : "";
  std::string refusal;
  // The versions are compared as whole strings, so a library that differs only in its patch number
  // is refused too.
  if (given == nullptr)
    refusal = fmt::format("{} is no ONNX Runtime", library.string());
  else if (version != kOrtLibraryVersion)
    refusal = fmt::format("{} is ONNX Runtime {}, not {}", library.string(), version, kOrtLibraryVersion);
  // base is known to be non-null only while there is no refusal, so GetApi must not be called in
  // any other case.
  const OrtApi* api = refusal.empty() ? base->GetApi(kOrtApiVersion) : nullptr;
  if (refusal.empty() && api == nullptr)
    refusal = fmt::format("{} ({}) offers no API version {}", library.string(), version, kOrtApiVersion);
  if (!refusal.empty()) {
    ::dlclose(handle);
    return std::unexpected(std::move(refusal));
  }
  // The library stays loaded from here on: what it started may still run.
  auto environment = std::make_shared<OrtEnvironment>();
  environment->api = api;
  environment->version = version;
  if (OrtStatus* status = api->CreateEnvWithCustomLogger(runtime_log, nullptr, ORT_LOGGING_LEVEL_WARNING,
                                                         "clipwright", &environment->env))
    return std::unexpected(message_of(api, status));
  OrtStatus* status = api->EnableTelemetryEvents(environment->env);
  // A null status means success in this API. Testing it before the next step lets the first
  // failure skip what follows and leaves a single status to release.
  if (status == nullptr)
    status = api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &environment->cpu_memory);
  if (status != nullptr) {
    api->ReleaseEnv(environment->env);
    return std::unexpected(message_of(api, status));
  }
  return environment;
}

// The key of a model's metadata that holds the rate of its sound.
constexpr const char* kSampleRateKey = "sample_rate";
// Declared ahead for open_session. nullopt accepts the model; a text is the reason to refuse it.
std::optional<std::string> sample_rate_refusal(const std::optional<std::string>& declared);

// The path reaches the runtime as a C string, which would end at an embedded NUL and name another
// file, so such a path is refused along with invalid UTF-8.
bool complete_utf8(const std::filesystem::path& path) {
  const std::string& text = path.native();
  return unicode::is_valid_utf8(text) && text.find('\0') == std::string::npos;
}

// Serves error messages; only the two types that copy_out can copy have a name of their own.
const char* type_name(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return "32-bit floats";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      return "64-bit integers";
    default:
      return "another type";
  }
}

// OrtValues of one run, released together.
class Values {
 public:
  // Every slot starts null: Run allocates an output whose slot is null, and the destructor can
  // tell filled slots from empty ones.
  explicit Values(const OrtApi* api, std::size_t count) : api_(api), values_(count, nullptr) {}
  // A copy would release the same values a second time.
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;
  ~Values() {
    for (OrtValue* value : values_)
      if (value != nullptr) api_->ReleaseValue(value);
  }
  OrtValue** data() { return values_.data(); }
  // Returns a reference so that run_values can take a value out and leave null behind, which hands
  // over the ownership.
  OrtValue*& operator[](std::size_t i) { return values_[i]; }

 private:
  const OrtApi* api_;
  std::vector<OrtValue*> values_;
};

// A tensor's element type, shape and values where the runtime keeps them.
struct TensorData {
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::vector<std::int64_t> shape;
  // The product of the dimensions: shape [2, 3] gives 6, and a scalar, whose shape is empty, gives
  // 1.
  std::size_t count = 0;
  // Null when the tensor has no values; otherwise borrowed from the OrtValue and valid only while
  // that lives.
  const void* data = nullptr;
};

// Reads type, shape and count through an info object, then the address of the values. Only the
// shape is copied, and the caller must look at the type before casting data.
std::expected<TensorData, std::string> tensor_data(const OrtApi* api, const OrtValue* value) {
  OrtTensorTypeAndShapeInfo* info = nullptr;
  if (OrtStatus* status = api->GetTensorTypeAndShape(value, &info))
    return std::unexpected(message_of(api, status));
  TensorData tensor;
  std::size_t dims = 0;
  OrtStatus* status = api->GetTensorElementType(info, &tensor.type);
  if (status == nullptr) status = api->GetDimensionsCount(info, &dims);
  if (status == nullptr) {
    // GetDimensions fills a buffer of the caller's, so the vector needs its full size first.
    tensor.shape.resize(dims);
    status = api->GetDimensions(info, tensor.shape.data(), dims);
  }
  if (status == nullptr) status = api->GetTensorShapeElementCount(info, &tensor.count);
  // Released before the status is examined, so success and failure both free it.
  api->ReleaseTensorTypeAndShapeInfo(info);
  if (status != nullptr) return std::unexpected(message_of(api, status));
  if (tensor.count > 0) {
    void* data = nullptr;
    // The getter asks for a mutable value; the address is handed on as const.
    if (OrtStatus* failed = api->GetTensorMutableData(const_cast<OrtValue*>(value), &data))
      return std::unexpected(message_of(api, failed));
    tensor.data = data;
  }
  return tensor;
}

// Copies the values into vectors, so the result stays valid after the runtime's value is released.
std::expected<Outputs::Tensor, std::string> copy_out(const OrtApi* api, const OrtValue* value,
                                                     const char* name) {
  auto data = tensor_data(api, value);
  if (!data) return std::unexpected(std::move(data.error()));
  Outputs::Tensor tensor{name, std::move(data->shape), {}};
  if (data->type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    // For an empty tensor data is null and count is 0, so the range is empty and nothing is read.
    const auto* first = static_cast<const float*>(data->data);
    tensor.values = std::vector<float>(first, first + data->count);
  } else if (data->type == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64) {
    const auto* first = static_cast<const std::int64_t*>(data->data);
    tensor.values = std::vector<std::int64_t>(first, first + data->count);
  } else {
    return std::unexpected(fmt::format("the output {} holds {}", name, type_name(data->type)));
  }
  return tensor;
}

// Both openers for callers go through here. A model is accepted only after its declared sample
// rate has been checked, which needs a finished session to read the metadata from.
std::expected<Session, std::string> open_session(const OrtEnvironmentHandle& env,
                                                 const std::filesystem::path& model, int intra_threads) {
  if (!complete_utf8(model)) return std::unexpected(model_path_not_utf8_error().text);
  const OrtApi* api = env->api;
  OrtSessionOptions* options = nullptr;
  if (OrtStatus* status = api->CreateSessionOptions(&options))
    return std::unexpected(message_of(api, status));
  OrtStatus* status =
      api->SessionOptionsSetEpSelectionPolicy(options, OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY);
  if (status == nullptr) status = api->SetIntraOpNumThreads(options, intra_threads);
  ::OrtSession* session = nullptr;
  if (status == nullptr) status = api->CreateSession(env->env, model.c_str(), options, &session);
  // The options are needed only while the session is created, so they are released here whether or
  // not that worked.
  api->ReleaseSessionOptions(options);
  if (status != nullptr) return std::unexpected(message_of(api, status));
  // From here on the Session owns the raw pointer, so a failed metadata read or a refused rate
  // releases it on return.
  Session opened(env, session);
  auto declared = opened.metadata(kSampleRateKey);
  if (!declared) return std::unexpected(declared.error().with_causes());
  if (auto refused = sample_rate_refusal(*declared)) return std::unexpected(std::move(*refused));
  return opened;
}

// The models' sound is played and taken at the program's one rate; a graph
// that says it works at another is refused rather than heard at the wrong
// pitch. One that says nothing is taken at the program's rate.
std::optional<std::string> sample_rate_refusal(const std::optional<std::string>& declared) {
  if (!declared) return std::nullopt;
  unsigned long long hz = 0;
  const auto* end = declared->data() + declared->size();
  // The whole text must be one unsigned number: "24000" is read to its end, "24000 Hz" stops at
  // the space, and "-1" does not parse at all. A number too large for the type sets ec and is
  // refused too.
  const auto [at, ec] = std::from_chars(declared->data(), end, hz);
  if (ec != std::errc() || at != end || declared->empty())
    return fmt::format("the model's {} {:?} is not a number of samples a second", kSampleRateKey, *declared);
  if (hz != kSpeechRate)
    return fmt::format("the model makes its sound at {} Hz, the program at {} Hz", hz, kSpeechRate);
  return std::nullopt;
}

}  // namespace

const std::string_view kOrtLibraryVersion = CW_ONNXRUNTIME_VERSION;

std::filesystem::path ort_library_path() {
  return CW_ONNXRUNTIME_LIBRARY;
}

std::expected<OrtEnvironmentHandle, SpeechError> ort_environment() {
  return ort_environment(ort_library_path());
}

// The first success decides the library: later calls get the kept environment whatever path they
// pass. The lock is held while the library loads, so callers that arrive together start it once.
std::expected<OrtEnvironmentHandle, SpeechError> ort_environment(const std::filesystem::path& library) {
  auto& the_slot = slot();
  std::lock_guard lock(the_slot.mutex);
  if (the_slot.environment) return the_slot.environment;
  auto made = make_environment(library);
  if (!made) return std::unexpected(SpeechError{"starting ONNX Runtime", {std::move(made.error())}});
  the_slot.environment = std::move(*made);
  ++the_slot.made;
  return the_slot.environment;
}

// Failed starts are not counted, and the slot never gives its environment up, so the result is 0
// or 1.
std::size_t ort_environments_made() {
  auto& the_slot = slot();
  std::lock_guard lock(the_slot.mutex);
  return the_slot.made;
}

std::size_t InputTensor::count() const {
  return std::visit([](auto values) { return values.size(); }, values_);
}

// Bytes, not elements: three 64-bit integers give 24 here and 3 in count().
std::size_t InputTensor::bytes() const {
  return std::visit([](auto values) { return values.size_bytes(); }, values_);
}

const void* InputTensor::data() const {
  return std::visit([](auto values) { return static_cast<const void*>(values.data()); }, values_);
}

ONNXTensorElementDataType InputTensor::element_type() const {
  // Whatever is not a float span is reported as 64-bit integers, so a further alternative in
  // values_ would need its own case here.
  return std::holds_alternative<std::span<const float>>(values_) ? ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT
                                                                 : ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
}

// The pointer leads into tensors_, so it, and the spans that floats, int64s and shape make from
// it, last only as long as those tensors. Of two tensors with one name the first is found.
std::expected<const Outputs::Tensor*, SpeechError> Outputs::find(std::string_view name) const {
  for (const auto& tensor : tensors_)
    if (tensor.name == name) return &tensor;
  return std::unexpected(SpeechError{fmt::format("the model gave no output {}", name)});
}

namespace {

// Nothing is converted: the stored vector must have exactly the element type T, or the error names
// the type that was wanted.
template <typename T>
std::expected<std::span<const T>, SpeechError> values_as(const Outputs::Tensor& tensor, const char* wanted) {
  if (const auto* values = std::get_if<std::vector<T>>(&tensor.values)) return std::span<const T>(*values);
  return std::unexpected(SpeechError{fmt::format("the output {} does not hold {}", tensor.name, wanted)});
}

}  // namespace

std::expected<std::span<const float>, SpeechError> Outputs::floats(std::string_view name) const {
  auto tensor = find(name);
  if (!tensor) return std::unexpected(std::move(tensor.error()));
  return values_as<float>(**tensor, "32-bit floats");
}

std::expected<std::span<const std::int64_t>, SpeechError> Outputs::int64s(std::string_view name) const {
  auto tensor = find(name);
  if (!tensor) return std::unexpected(std::move(tensor.error()));
  return values_as<std::int64_t>(**tensor, "64-bit integers");
}

std::expected<std::span<const std::int64_t>, SpeechError> Outputs::shape(std::string_view name) const {
  auto tensor = find(name);
  if (!tensor) return std::unexpected(std::move(tensor.error()));
  return std::span<const std::int64_t>((*tensor)->shape);
}

// Takes over the session. The shared handle is kept with it because the session is released
// through the environment's api.
Session::Session(OrtEnvironmentHandle env, ::OrtSession* session) noexcept
    : env_(std::move(env)), session_(session) {}

// The source is left with a null session, which its destructor skips, so the session is released
// once.
Session::Session(Session&& other) noexcept
    : env_(std::move(other.env_)), session_(std::exchange(other.session_, nullptr)) {}

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    // The old session goes through the old environment's api, so this must happen before env_ is
    // replaced.
    if (session_ != nullptr) env_->api->ReleaseSession(session_);
    env_ = std::move(other.env_);
    session_ = std::exchange(other.session_, nullptr);
  }
  return *this;
}

Session::~Session() {
  if (session_ != nullptr) env_->api->ReleaseSession(session_);
}

namespace {

using CountFn = OrtStatus*(ORT_API_CALL*)(const ::OrtSession*, size_t*);
using NameFn = OrtStatus*(ORT_API_CALL*)(const ::OrtSession*, size_t, OrtAllocator*, char**);

// Serves input and output names alike; the caller passes the matching pair of API functions. The
// first failure ends the loop and drops the names read so far.
std::expected<std::vector<std::string>, SpeechError> names_of(const OrtApi* api, const ::OrtSession* session,
                                                              CountFn count_of, NameFn name_of) {
  OrtAllocator* allocator = nullptr;
  std::size_t count = 0;
  OrtStatus* status = api->GetAllocatorWithDefaultOptions(&allocator);
  if (status == nullptr) status = count_of(session, &count);
  std::vector<std::string> names;
  for (std::size_t i = 0; status == nullptr && i < count; ++i) {
    char* name = nullptr;
    status = name_of(session, i, allocator, &name);
    if (status == nullptr) {
      // The runtime's allocator made the name, so it is copied and then given back to that same
      // allocator.
      names.emplace_back(name);
      status = api->AllocatorFree(allocator, name);
    }
  }
  if (status != nullptr) return std::unexpected(SpeechError{message_of(api, status)});
  return names;
}

}  // namespace

// A key the model does not have gives nullopt, which sample_rate_refusal accepts; an error means
// that the runtime itself failed.
std::expected<std::optional<std::string>, SpeechError> Session::metadata(const char* key) const {
  const OrtApi* api = env_->api;
  OrtAllocator* allocator = nullptr;
  OrtModelMetadata* metadata = nullptr;
  OrtStatus* status = api->GetAllocatorWithDefaultOptions(&allocator);
  if (status == nullptr) status = api->SessionGetModelMetadata(session_, &metadata);
  char* value = nullptr;
  if (status == nullptr) status = api->ModelMetadataLookupCustomMetadataMap(metadata, allocator, key, &value);
  // The value found is an allocation of its own, so it outlives the metadata released here and is
  // freed separately below.
  if (metadata != nullptr) api->ReleaseModelMetadata(metadata);
  if (status != nullptr) return std::unexpected(SpeechError{message_of(api, status)});
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (OrtStatus* failed = api->AllocatorFree(allocator, value))
    return std::unexpected(SpeechError{message_of(api, failed)});
  return text;
}

std::expected<std::vector<std::string>, SpeechError> Session::input_names() const {
  return names_of(env_->api, session_, env_->api->SessionGetInputCount, env_->api->SessionGetInputName);
}

std::expected<std::vector<std::string>, SpeechError> Session::output_names() const {
  return names_of(env_->api, session_, env_->api->SessionGetOutputCount, env_->api->SessionGetOutputName);
}

// Results come in the order of output_names. The input buffers are used in place, so they must
// stay valid until this returns.
std::expected<Outputs, SpeechError> Session::run(std::span<const NamedInput> inputs,
                                                 std::span<const char* const> output_names) {
  // Every tensor is checked before the first is made, so nothing runs on a bad one.
  std::vector<OwnedValue> owned;
  std::vector<const char*> input_names;
  std::vector<const OrtValue*> input_values;
  owned.reserve(inputs.size());
  for (const auto& input : inputs) {
    auto value = make_input_value(*env_, input);
    if (!value) return std::unexpected(std::move(value.error()));
    input_names.push_back(input.name);
    // Moving the owner into `owned` does not change the address, so this raw pointer stays right,
    // and `owned` keeps the value alive through the run.
    input_values.push_back(value->get());
    owned.push_back(std::move(*value));
  }
  auto output_values = run_values(input_names, input_values, output_names);
  if (!output_values) return std::unexpected(std::move(output_values.error()));
  std::vector<Outputs::Tensor> tensors;
  tensors.reserve(output_names.size());
  for (std::size_t i = 0; i < output_names.size(); ++i) {
    auto tensor = copy_out(env_->api, (*output_values)[i].get(), output_names[i]);
    if (!tensor) return std::unexpected(SpeechError{std::move(tensor.error())});
    tensors.push_back(std::move(*tensor));
  }
  return Outputs(std::move(tensors));
}

// input_names and inputs must match in length and order, since inputs.size() is passed for both.
// The outputs are not copied, so they can serve a later call as inputs directly.
std::expected<std::vector<OwnedValue>, SpeechError> Session::run_values(
    std::span<const char* const> input_names, std::span<const OrtValue* const> inputs,
    std::span<const char* const> output_names) {
  const OrtApi* api = env_->api;
  Values output_values(api, output_names.size());
  if (OrtStatus* status = api->Run(session_, nullptr, input_names.data(), inputs.data(), inputs.size(),
                                   output_names.data(), output_names.size(), output_values.data()))
    return std::unexpected(SpeechError{message_of(api, status)});
  std::vector<OwnedValue> outputs;
  // With the room reserved, no reallocation can fail between taking a value out of its slot and
  // giving it to its new owner.
  outputs.reserve(output_names.size());
  for (std::size_t i = 0; i < output_names.size(); ++i)
    outputs.emplace_back(std::exchange(output_values[i], nullptr), ValueRelease{api});
  return outputs;
}

// The value points at the caller's buffer and copies nothing, so the buffer must outlive it.
std::expected<OwnedValue, SpeechError> make_input_value(const OrtEnvironment& env, const NamedInput& input) {
  const auto& tensor = input.tensor;
  // Starting at 1 lets an empty shape, a scalar, take one value; [2, 3] takes 6, and a zero
  // dimension makes it 0.
  std::size_t fits = 1;
  for (std::int64_t dim : tensor.shape()) {
    // Tested before the cast, which would turn -1 into a huge unsigned number.
    if (dim < 0)
      return std::unexpected(SpeechError{fmt::format("the input {} has a negative dimension", input.name)});
    fits *= static_cast<std::size_t>(dim);
  }
  if (fits != tensor.count())
    return std::unexpected(
        SpeechError{fmt::format("the input {} holds {} values, its shape [{}] takes {}", input.name,
                                tensor.count(), fmt::join(tensor.shape(), ", "), fits)});
  OrtValue* value = nullptr;
  // The runtime only reads an input's buffer.
  if (OrtStatus* status = env.api->CreateTensorWithDataAsOrtValue(
          env.cpu_memory, const_cast<void*>(tensor.data()), tensor.bytes(), tensor.shape().data(),
          tensor.shape().size(), tensor.element_type(), &value))
    return std::unexpected(SpeechError{message_of(env.api, status)});
  return OwnedValue(value, ValueRelease{env.api});
}

// Unlike in make_input_value, the runtime allocates the memory and the value owns it, so the
// result depends on no buffer of the caller's.
std::expected<OwnedValue, SpeechError> make_zero_floats(const OrtEnvironment& env,
                                                        std::span<const std::int64_t> shape) {
  const OrtApi* api = env.api;
  OrtAllocator* allocator = nullptr;
  OrtValue* value = nullptr;
  OrtStatus* status = api->GetAllocatorWithDefaultOptions(&allocator);
  if (status == nullptr)
    status = api->CreateTensorAsOrtValue(allocator, shape.data(), shape.size(),
                                         ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value);
  if (status != nullptr) return std::unexpected(SpeechError{message_of(api, status)});
  // Owned before the fill, so a failure below still releases it.
  OwnedValue owned(value, ValueRelease{api});
  std::size_t count = 1;
  // Shape [1, 4, 2] gives 8 floats, 32 bytes to clear; a zero dimension gives 0 and the fill is
  // skipped.
  for (std::int64_t dim : shape) count *= static_cast<std::size_t>(std::max<std::int64_t>(dim, 0));
  if (count > 0) {
    void* data = nullptr;
    if (OrtStatus* failed = api->GetTensorMutableData(value, &data))
      return std::unexpected(SpeechError{message_of(api, failed)});
    // The allocator does not promise cleared memory, and a float whose bytes are all zero is 0.0.
    std::memset(data, 0, count * sizeof(float));
  }
  return owned;
}

// The view borrows the values, so the OrtValue must outlive it; the shape is its own copy. The
// name is used for the error text only.
std::expected<FloatView, SpeechError> float_view(const OrtEnvironment& env, const OrtValue* value,
                                                 std::string_view name) {
  auto data = tensor_data(env.api, value);
  if (!data) return std::unexpected(SpeechError{std::move(data.error())});
  if (data->type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
    return std::unexpected(SpeechError{fmt::format("the output {} holds {}", name, type_name(data->type))});
  return FloatView{{static_cast<const float*>(data->data), data->count}, std::move(data->shape)};
}

std::expected<Session, SpeechError> open_kokoro_session(const OrtEnvironmentHandle& env,
                                                        const std::filesystem::path& folder,
                                                        int intra_threads) {
  // open_session fails with plain text. Here it becomes the error's message; open_q4_session puts
  // it beneath a message of its own as the cause.
  auto session = open_session(env, folder / "model.onnx", intra_threads);
  if (!session) return std::unexpected(SpeechError{std::move(session.error())});
  return std::move(*session);
}

// The graph's name becomes a file name: "a" opens onnx/a_q4.onnx below the folder.
std::expected<Session, SpeechError> open_q4_session(const OrtEnvironmentHandle& env, int intra_threads,
                                                    const std::filesystem::path& folder,
                                                    std::string_view graph) {
  auto model = folder / "onnx" / (std::string(graph) + "_q4.onnx");
  auto session = open_session(env, model, intra_threads);
  if (!session)
    return std::unexpected(
        SpeechError{fmt::format("loading the voice model ({})", graph), {std::move(session.error())}});
  return std::move(*session);
}

}  // namespace cw::speech
