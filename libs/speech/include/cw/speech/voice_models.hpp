// The two voice model sets in the models folder: Kokoro (the six on-device
// voices, kokoro-v1.0) and the voice-cloning set (chatterbox-turbo-q4).
// Their file lists, where each file is fetched from, whether a set is
// there, its removal, and the download of a whole set with progress over
// the set.
//
// Threads: the downloads run on the calling job's thread and hold the set's
// process-wide lock for their whole length, so one set is never fetched
// twice at once; the two sets have separate locks. The rest is cheap (a
// sum, one lstat per file) and may run on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/progress.hpp"
#include "cw/net/http.hpp"
#include "cw/speech/error.hpp"
#include "cw/speech/models.hpp"

namespace cw::speech {

// One file of a download list.
struct ModelFile {
  std::string path;  // relative to the set's folder, "/" between folders
  std::string url;   // its public source
  std::string sha256;
  std::uint64_t size = 0;
  friend bool operator==(const ModelFile&, const ModelFile&) = default;
};

inline constexpr std::string_view kKokoroFolderName = "kokoro-v1.0";
inline constexpr std::string_view kVoiceCloneFolderName = "chatterbox-turbo-q4";
// A fixed revision of each model's repository on the hub.
inline constexpr std::string_view kKokoroRepository =
    "/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/1939ad2a8e416c0acfeecc08a694d14ef25f2231";
inline constexpr std::string_view kVoiceCloneRepository =
    "/ResembleAI/chatterbox-turbo-ONNX/resolve/d21799bd0354adb85e348b8a0442a8405110a2cf";

struct VoiceCloneFile {
  std::string_view path;
  std::uint64_t size;
  std::string_view sha256;
};
// The voice-cloning set: the tokenizer, then each graph with its data file.
extern const std::array<VoiceCloneFile, 9> kVoiceCloneFiles;

// models folder / "kokoro-v1.0" (or "chatterbox-turbo-q4"); none without a
// models folder. Nothing is made or checked.
std::optional<std::filesystem::path> kokoro_model_dir();
std::optional<std::filesystem::path> chatterbox_model_dir();

// The nine Kokoro files: model.onnx, the two dictionaries, the six voices'
// style files in catalogue order.
std::vector<ModelFile> kokoro_model_files(const ModelHosts& hosts = {});
// The mirror's "kokoro-<path with '-' for '/'>", then the file's own url.
std::vector<std::string> kokoro_download_sources(const ModelFile& file, const ModelHosts& hosts = {});
// 334,765,658.
std::uint64_t kokoro_download_size();
std::uint64_t total_size(std::span<const ModelFile> files);

// Every file lies under `folder` as a regular file (links and folders do
// not count); sizes and contents are not looked at.
bool model_files_present(const std::filesystem::path& folder, std::span<const ModelFile> files);
bool kokoro_model_installed();
// Removes the set's folder with everything in it, never following a link
// (a link inside goes as a link, its target stays). No models folder, or no
// set folder: nothing to do.
std::expected<void, SpeechError> remove_model_folder(const std::optional<std::filesystem::path>& folder);
std::expected<void, SpeechError> remove_kokoro_model();

std::mutex& kokoro_model_lock();
std::mutex& voice_clone_model_lock();

// A set to fetch: its folder, the subfolder its files need, each file with
// its sources in the order tried, and its lock.
struct ModelSet {
  struct Entry {
    ModelFile file;
    std::vector<std::string> sources;
  };
  std::optional<std::filesystem::path> folder;
  std::string subfolder;
  std::vector<Entry> entries;
  std::mutex* lock = nullptr;
};
// The Kokoro set over a models folder (none: there is none).
ModelSet kokoro_model_set(const std::optional<std::filesystem::path>& models, const ModelHosts& hosts = {});
// The voice-cloning set; each file comes from the hub alone.
ModelSet voice_clone_model_set(const std::optional<std::filesystem::path>& models,
                               const ModelHosts& hosts = {});

// Fetches the files of the set that are not there (as regular files) one
// after the other, and gives the set's folder. Reports bytes done over the
// set (the files already there at their listed sizes, plus the current
// file's bytes up to its listed size) against the set's total, at the
// downloader's pace; a complete set returns at once without a report. After
// a failure the files completed stay.
std::expected<std::filesystem::path, SpeechError> download_model_set(const ModelSet& set,
                                                                     const net::Client& client,
                                                                     const Progress& job);
std::expected<std::filesystem::path, SpeechError> download_kokoro_model(const net::Client& client,
                                                                        const Progress& job,
                                                                        const ModelHosts& hosts = {});
std::expected<std::filesystem::path, SpeechError> download_voice_clone_model(const net::Client& client,
                                                                             const Progress& job,
                                                                             const ModelHosts& hosts = {});

}  // namespace cw::speech
