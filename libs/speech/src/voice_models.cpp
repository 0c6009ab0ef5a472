/*
 * Describes the files of the two speech models and downloads, finds and removes them under the
 * models folder. A file list is turned into a ModelSet, which carries the target folder, the
 * sources of each file and a pointer to that model's lock; download_model_set then works the same
 * way for either model. Presence is judged by a file standing at the expected path, while size and
 * digest go to the download step. A missing models folder is passed along as nullopt until an
 * operation has to decide what it means.
 */
#include "cw/speech/voice_models.hpp"

#include <algorithm>
#include <numeric>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/core/sys_error.hpp"
#include "cw/speech/download.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::speech {

namespace fs = std::filesystem;

// The published digests of files of exactly these sizes (the voices' are in
// the voice catalogue); they could not be checked here against a download.
const std::array<VoiceCloneFile, 9> kVoiceCloneFiles = {{
    {"tokenizer.json", 3'562'272, "3f04e34bea22f9144d1a19151154095bc9ce0430bf421304f5797e716288a906"},
    {"onnx/speech_encoder_q4.onnx", 1'200'346,
     "37956c20b67bed85a0da4bc83509d67b5969a1b257d1c546516a5236a17ad71e"},
    {"onnx/speech_encoder_q4.onnx_data", 229'560'112,
     "58956db217c6443e49c91bdd54d7cf76b4a243f225c748b7bf746459fc27bc7d"},
    {"onnx/embed_tokens_q4.onnx", 2'844, "fd6ba1d22902e8f539d3dd6d7c1c44b98ebb4c84ebbb5e47fcb826ddcf667561"},
    {"onnx/embed_tokens_q4.onnx_data", 37'286'384,
     "f54a51e234b509b64c3a03bb79e1149fba7e2eba6c2d9c222f18883379e1f5d8"},
    {"onnx/language_model_q4.onnx", 274'572,
     "b39d03d3f8b943b9e60c6fce3fb41191dbc1df4589f913291db1e214eef669b1"},
    {"onnx/language_model_q4.onnx_data", 204'456'572,
     "2c029dc0acf48752473d8c74c72b5ceaaad76b9886fe106eaf2022142d5b5d5e"},
    {"onnx/conditional_decoder_q4.onnx", 2'179'022,
     "dccb7a6cea3472dc7f7d070eeb70ade18e6327fb4ec61a3d62cf211bfed90ea2"},
    {"onnx/conditional_decoder_q4.onnx_data", 246'397'384,
     "b5c5317e0b79a1a19dd3d5e2b2091ea06b15716716ab801a54eaeb906c6971ec"},
}};

namespace {

// One size serves all the voice style files, so a voice whose file differs in length cannot simply
// be added to the catalogue.
constexpr std::uint64_t kVoiceStyleSize = 522'240;

// Passes a missing models folder through instead of building a relative path from nothing.
std::optional<fs::path> in_models(const std::optional<fs::path>& models, std::string_view name) {
  if (!models) return std::nullopt;
  return *models / name;
}

}  // namespace

std::optional<fs::path> kokoro_model_dir() {
  return in_models(models_dir(), kKokoroFolderName);
}

std::optional<fs::path> chatterbox_model_dir() {
  return in_models(models_dir(), kVoiceCloneFolderName);
}

// Each path is relative and serves both as the place under the model folder and, for voices, as
// the tail of the URL. A voice added to the catalogue becomes a required file here.
std::vector<ModelFile> kokoro_model_files(const ModelHosts& hosts) {
  const std::string hub = hosts.hub_site + std::string(kKokoroRepository);
  // The published digests of files of exactly these sizes; they could not
  // be checked here against a download of the model and the dictionaries.
  std::vector<ModelFile> files = {
      {"model.onnx", hub + "/onnx/model.onnx",
       "8fbea51ea711f2af382e88c833d9e288c6dc82ce5e98421ea61c058ce21a34cb", 325'532'232},
      {"us_gold.json", hosts.dictionaries + "/us_gold.json",
       "dc414872a49a28ae6c141463d502fd945f3b2fde040484fdc47d00cc4612686f", 3'000'469},
      {"us_silver.json", hosts.dictionaries + "/us_silver.json",
       "de8f67be911bb6c659187b4a65fd966b6a30e56350e0f790d763210b053ac475", 3'099'517},
  };
  for (const KokoroVoice& voice : kokoro_voices()) {
    const std::string path = "voices/" + std::string(voice.id) + ".bin";
    files.push_back({path, hub + "/" + path, std::string(voice.style_sha256), kVoiceStyleSize});
  }
  return files;
}

// Lists the mirror ahead of the file's own URL. The mirror's names are flat, so
// "voices/af_heart.bin" becomes "kokoro-voices-af_heart.bin" there.
std::vector<std::string> kokoro_download_sources(const ModelFile& file, const ModelHosts& hosts) {
  std::string flat = file.path;
  std::ranges::replace(flat, '/', '-');
  return {hosts.mirror + "/kokoro-" + flat, file.url};
}

// The typed zero sets the type of the running sum; a plain 0 would keep it in an int.
std::uint64_t total_size(std::span<const ModelFile> files) {
  return std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const ModelFile& f) { return sum + f.size; });
}

// Computed on the first call and kept, since sizes do not depend on the hosts. The three fixed
// files and six voices of 522'240 bytes come to 334'765'658.
std::uint64_t kokoro_download_size() {
  static const std::uint64_t size = total_size(kokoro_model_files());
  return size;
}

// Looks at the entry itself, so a symbolic link does not count as a present file. An empty list
// counts as present.
bool model_files_present(const fs::path& folder, std::span<const ModelFile> files) {
  return std::ranges::all_of(files, [&](const ModelFile& f) {
    return entry_kind(folder / f.path, Links::NoFollow) == EntryKind::File;
  });
}

// A single missing voice file is enough to make the model count as not installed.
bool kokoro_model_installed() {
  const auto folder = kokoro_model_dir();
  return folder && model_files_present(*folder, kokoro_model_files());
}

// With no folder there is nothing to remove, which counts as success.
std::expected<void, SpeechError> remove_model_folder(const std::optional<fs::path>& folder) {
  if (!folder) return {};
  if (auto removed = remove_tree(*folder); !removed)
    return std::unexpected(SpeechError{"removing " + folder->string(), {removed.error().cause_text()}});
  return {};
}

std::expected<void, SpeechError> remove_kokoro_model() {
  return remove_model_folder(kokoro_model_dir());
}

// The function-local static is created on first use and is the same object for each caller, so a
// ModelSet can hold its address.
std::mutex& kokoro_model_lock() {
  static std::mutex lock;
  return lock;
}

std::mutex& voice_clone_model_lock() {
  static std::mutex lock;
  return lock;
}

ModelSet kokoro_model_set(const std::optional<fs::path>& models, const ModelHosts& hosts) {
  ModelSet set{in_models(models, kKokoroFolderName), "voices", {}, &kokoro_model_lock()};
  for (ModelFile& file : kokoro_model_files(hosts)) {
    // Built before the push, because the file's path and URL are read here and then moved away.
    auto sources = kokoro_download_sources(file, hosts);
    set.entries.push_back({std::move(file), std::move(sources)});
  }
  return set;
}

// Unlike the Kokoro set, each file has a single source, the hub URL.
ModelSet voice_clone_model_set(const std::optional<fs::path>& models, const ModelHosts& hosts) {
  ModelSet set{in_models(models, kVoiceCloneFolderName), "onnx", {}, &voice_clone_model_lock()};
  const std::string base = hosts.hub_site + std::string(kVoiceCloneRepository);
  for (const VoiceCloneFile& f : kVoiceCloneFiles) {
    const std::string url = base + "/" + std::string(f.path);
    set.entries.push_back({{std::string(f.path), url, std::string(f.sha256), f.size}, {url}});
  }
  return set;
}

std::expected<fs::path, SpeechError> download_model_set(const ModelSet& set, const net::Client& client,
                                                        const Progress& job) {
  std::unique_lock<std::mutex> lock;
  // Held until return, so a second caller for the same model waits and then finds the files
  // already there. A set without a lock is allowed and runs unguarded.
  if (set.lock != nullptr) lock = std::unique_lock(*set.lock);
  if (!set.folder) return std::unexpected(no_models_folder_error());
  const fs::path& folder = *set.folder;
  std::error_code ec;
  // Creates the model folder and its subfolder in one call, before any file is written into them;
  // folders that already exist are not an error.
  fs::create_directories(folder / set.subfolder, ec);
  if (ec) return std::unexpected(SpeechError{"creating " + folder.string(), {os_error_text(ec.value())}});

  const auto present = [&](const ModelFile& f) {
    return entry_kind(folder / f.path, Links::NoFollow) == EntryKind::File;
  };
  // Files already present count as done from the start, so a resumed download does not begin at
  // zero. With just model.onnx there, Kokoro starts at 325'532'232 of 334'765'658 bytes, about 97
  // %.
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  for (const auto& entry : set.entries) {
    total += entry.file.size;
    if (present(entry.file)) done += entry.file.size;
  }
  for (const auto& [file, sources] : set.entries) {
    if (present(file)) continue;
    // Turns one file's byte count into progress over the whole set. The min stops a file from
    // counting for more than its listed size, and sharing the stop token lets a cancel of the job
    // reach the download.
    const Progress progress(job.stop_token(), [&, size = file.size](std::uint64_t received, std::uint64_t) {
      job.report(done + std::min(received, size), total);
    });
    auto fetched = download_model_file(folder / file.path, sources, file.sha256, file.size, client, progress);
    // Files fetched before the failure are left in place, and the next call skips them.
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    // Adds the listed size, the same figure that went into the total, so the sum ends exactly at
    // the total.
    done += file.size;
  }
  return folder;
}

// Resolves the models folder at the time of the call; without one, the download returns an error.
std::expected<fs::path, SpeechError> download_kokoro_model(const net::Client& client, const Progress& job,
                                                           const ModelHosts& hosts) {
  return download_model_set(kokoro_model_set(models_dir(), hosts), client, job);
}

std::expected<fs::path, SpeechError> download_voice_clone_model(const net::Client& client,
                                                                const Progress& job,
                                                                const ModelHosts& hosts) {
  return download_model_set(voice_clone_model_set(models_dir(), hosts), client, job);
}

}  // namespace cw::speech
