// Loading a whisper model into a recognition context of whisper.cpp 1.8.3,
// the speech-recognition library linked from the build's library folder.
//
// The library and ggml log into the program's log (logger "cw_transcribe",
// debug level). Any thread; loads are serialised only where ggml needs it.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "cw/speech/error.hpp"

struct whisper_context;
struct whisper_context_params;

namespace cw::speech {

// The library version this build is made against (its header, its ABI).
inline constexpr std::string_view kWhisperVersion = "1.8.3";

// A loaded model without decoding state, freed through the library when the
// last holder lets go. One decoding state per audio source is made on it.
using WhisperContext = std::shared_ptr<whisper_context>;

// Loads the model file. Errors: "model path is not UTF-8"; "loading {path}"
// with the library's cause (a missing or broken file, a library other than
// kWhisperVersion, no CPU back-end).
std::expected<WhisperContext, SpeechError> load_whisper_model(const std::filesystem::path& path);
// The same, with ggml's CPU back-ends loaded from `backends` (instead of
// the folder of the ggml library) when none is registered yet.
std::expected<WhisperContext, SpeechError> load_whisper_model(const std::filesystem::path& path,
                                                              const std::filesystem::path& backends);

// The context parameters every load passes: the library's defaults with the
// GPU and flash attention off.
whisper_context_params whisper_load_params();

}  // namespace cw::speech
