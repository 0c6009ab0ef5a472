// The models folder, where every speech and voice model lives, and the
// whisper model files in it: their names, sizes, digests and sources.
//
// Reads the environment: any thread, as long as nobody changes it meanwhile.
// Nothing here creates a folder or reads a model's content.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cw/speech/speech_services.hpp"

namespace cw::speech {

// "base" or "small".
std::string_view whisper_size_word(WhisperModel model);
// "ggml-{size word}.bin".
std::string whisper_model_file_name(WhisperModel model);
// The exact length of the model file in bytes.
std::uint64_t whisper_model_size(WhisperModel model);
// The file's SHA-256 digest, 64 lower-case hex digits, checked after a download.
std::string_view whisper_model_sha256(WhisperModel model);

// The folder: CW_WHISPER_MODELS unchanged when set (even empty), else the
// per-user data folder's Clipwright/models; none when neither is known.
// Worked out again on every call.
std::optional<std::filesystem::path> models_dir();
// The same rule over a given per-user data folder (none: not known).
std::optional<std::filesystem::path> models_dir_in(const std::optional<std::filesystem::path>& data_home);
// models_dir() / the model's file name.
std::optional<std::filesystem::path> whisper_model_path(WhisperModel model);
// The file is there (a regular file, symlinks followed) and exactly the
// model's size; its content is not read.
bool whisper_model_present(WhisperModel model);

// Where models are downloaded from, tried in this order.
struct ModelHosts {
  std::string mirror = "https://download.clipwright.app/models-v1";
  std::string hub = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";
  // The hub itself, for the voice models' repositories.
  std::string hub_site = "https://huggingface.co";
  // The phonemizer's dictionaries (us_gold.json, us_silver.json); their
  // digests pin the content, whatever the address serves.
  std::string dictionaries = "https://raw.githubusercontent.com/hexgrad/misaki/main/misaki/data";
  friend bool operator==(const ModelHosts&, const ModelHosts&) = default;
};
// The model file's URLs: the mirror's, then the hub's.
std::array<std::string, 2> whisper_model_sources(WhisperModel model, const ModelHosts& hosts = {});

}  // namespace cw::speech
