/*
 * Maps a choice of two speech model sizes to a file name, an exact byte count, a digest, a place
 * on disk and two download addresses. The name built from the size word ties these together, since
 * the local path and both addresses end in it. The folder comes from an environment variable or
 * the data home, and having neither makes the model count as absent.
 */
#include "cw/speech/models.hpp"

#include <cstdlib>
#include <system_error>

#include "cw/platform/folders.hpp"

namespace cw::speech {

std::string_view whisper_size_word(WhisperModel model) {
  return model == WhisperModel::Small ? "small" : "base";
}

std::string whisper_model_file_name(WhisperModel model) {
  return "ggml-" + std::string(whisper_size_word(model)) + ".bin";
}

std::uint64_t whisper_model_size(WhisperModel model) {
  return model == WhisperModel::Small ? 487'601'967 : 147'951'465;
}

std::string_view whisper_model_sha256(WhisperModel model) {
  // The published digests of the model files of exactly these sizes; not
  // checked here against a download of them.
  return model == WhisperModel::Small ? "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b"
                                      : "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe";
}

std::optional<std::filesystem::path> models_dir() {
  return models_dir_in(platform::data_home());
}

// The environment variable wins even when there is no data home, and its value is taken as the
// whole folder, with no subfolders added.
std::optional<std::filesystem::path> models_dir_in(const std::optional<std::filesystem::path>& data_home) {
  if (const char* folder = std::getenv("CW_WHISPER_MODELS")) return std::filesystem::path(folder);
  if (!data_home) return std::nullopt;
  return *data_home / "Clipwright" / "models";
}

std::optional<std::filesystem::path> whisper_model_path(WhisperModel model) {
  auto folder = models_dir();
  if (!folder) return std::nullopt;
  return *folder / whisper_model_file_name(model);
}

bool whisper_model_present(WhisperModel model) {
  auto path = whisper_model_path(model);
  if (!path) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) return false;
  auto size = std::filesystem::file_size(*path, ec);
  // A file cut short, one byte less than 147951465 for the base size, counts as absent; the digest
  // is not computed here.
  return !ec && size == whisper_model_size(model);
}

std::array<std::string, 2> whisper_model_sources(WhisperModel model, const ModelHosts& hosts) {
  const auto name = whisper_model_file_name(model);
  return {hosts.mirror + "/" + name, hosts.hub + "/" + name};
}

}  // namespace cw::speech
