#include "cw/speech/whisper.hpp"

#include <dlfcn.h>
#include <fmt/format.h>
#include <ggml-backend.h>
#include <ggml.h>
#include <spdlog/spdlog.h>
#include <whisper.h>

#include <mutex>
#include <optional>
#include <string>

#include "cw/core/named_logger.hpp"
#include "cw/core/unicode.hpp"

namespace cw::speech {
namespace {

constexpr const char* kLoggerName = "cw_transcribe";

// The library reports why a load failed only in its log: while this thread
// loads, its error lines are kept as the cause.
thread_local std::string* load_errors = nullptr;

void library_log(ggml_log_level level, const char* text, void*) {
  if (text == nullptr) return;
  std::string_view line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return;
  if (level == GGML_LOG_LEVEL_ERROR && load_errors != nullptr) {
    // "whisper_init_from_file_with_params_no_state: failed to open '…'": the
    // function's name is the library's, not the user's.
    auto colon = line.find(": ");
    auto cause = colon == std::string_view::npos ? line : line.substr(colon + 2);
    if (!load_errors->empty()) *load_errors += "; ";
    *load_errors += cause;
  }
  auto logger = log::named_logger(kLoggerName);
  if (logger->should_log(spdlog::level::debug)) logger->debug("{}", line);
}

void route_library_logs() {
  static std::once_flag once;
  std::call_once(once, [] {
    ggml_log_set(library_log, nullptr);
    whisper_log_set(library_log, nullptr);
  });
}

// The folder the ggml library was loaded from: its CPU variants lie beside it.
std::optional<std::filesystem::path> ggml_folder() {
  void* symbol = ::dlsym(RTLD_DEFAULT, "ggml_backend_load_all_from_path");
  Dl_info info{};
  if (symbol == nullptr || ::dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return std::nullopt;
  return std::filesystem::path(info.dli_fname).parent_path();
}

// ggml registers no CPU back-end by itself here, and a model loaded without
// one aborts the process: the variants are loaded (once they are found, once
// per process) before the first model.
bool cpu_backend_ready(const std::filesystem::path& backends) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) != nullptr) return true;
  if (backends.empty()) return false;
  ggml_backend_load_all_from_path(backends.c_str());
  return ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) != nullptr;
}

}  // namespace

whisper_context_params whisper_load_params() {
  auto params = whisper_context_default_params();
  // The library's defaults turn both on; the models run on the CPU.
  params.use_gpu = false;
  params.flash_attn = false;
  return params;
}

std::expected<WhisperContext, SpeechError> load_whisper_model(const std::filesystem::path& path) {
  auto folder = ggml_folder();
  return load_whisper_model(path, folder.value_or(std::filesystem::path()));
}

std::expected<WhisperContext, SpeechError> load_whisper_model(const std::filesystem::path& path,
                                                              const std::filesystem::path& backends) {
  const std::string& text = path.native();
  // Handed on as a C string: the whole path, as UTF-8.
  if (!unicode::is_valid_utf8(text) || text.find('\0') != std::string::npos)
    return std::unexpected(model_path_not_utf8_error());
  SpeechError failed{fmt::format("loading {}", text)};
  route_library_logs();
  if (std::string_view version = whisper_version(); version != kWhisperVersion) {
    failed.causes.push_back(fmt::format("the speech library is {}, not {}", version, kWhisperVersion));
    return std::unexpected(failed);
  }
  if (!cpu_backend_ready(backends)) {
    failed.causes.emplace_back("no CPU back-end for the speech model");
    return std::unexpected(failed);
  }
  std::string errors;
  load_errors = &errors;
  whisper_context* context = whisper_init_from_file_with_params_no_state(text.c_str(), whisper_load_params());
  load_errors = nullptr;
  if (context == nullptr) {
    failed.causes.push_back(errors.empty() ? std::string("the speech library could not load the model")
                                           : errors);
    return std::unexpected(failed);
  }
  return WhisperContext(context, whisper_free);
}

}  // namespace cw::speech
