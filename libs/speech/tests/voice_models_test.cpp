// The voice model sets: the catalogue and the file lists, the installed test
// and removal, and whole-set downloads from the loopback HTTPS server (what
// is fetched, progress over the set, failures part way, the sets' locks).
#include "cw/speech/voice_models.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "cw/core/files.hpp"
#include "cw/speech/on_device.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "model_server.hpp"

namespace cw::speech {
namespace {

namespace fs = std::filesystem;
using cw::testing::ScopedEnv;
using cw::testing::TempFolder;
using testing::ModelServer;
using testing::Reply;
using testing::sha256_of;

// Every test works in a temporary folder, and the downloads that reach a server talk to a loopback
// one, so no real model is fetched. The first tests check the fixed tables, the installed test and
// removal with plain files. The fixture tests build a small set with small_set, which also records
// each file's bytes in bodies. They then register replies with the server, run download_model_set,
// and compare the disk, the request log and the progress reports with those bytes. A set has to be
// built before its files can be served, since the replies come from bodies.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(VoiceCatalogue, LooksUpExactIdsAndListsTheKokoroFiles) {
  ASSERT_TRUE(find_kokoro_voice("af_nicole"));
  EXPECT_EQ(find_kokoro_voice("af_nicole")->name, "Nicole");
  // The lookup neither folds case nor trims: a trailing space is enough to miss.
  for (const char* id : {"AF_NICOLE", "af_nicole ", ""}) EXPECT_FALSE(find_kokoro_voice(id)) << id;
  EXPECT_EQ(kEnglishPreview, "Hi! This is how I sound reading your video's narration.");

  const auto files = kokoro_model_files();
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.path);
  // The order matters as well as the names: other tests here pick entries by index, and downloads
  // follow it.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"model.onnx", "us_gold.json", "us_silver.json", "voices/am_fenrir.bin",
                                      "voices/am_michael.bin", "voices/am_puck.bin", "voices/af_heart.bin",
                                      "voices/af_bella.bin", "voices/af_nicole.bin"}));
  // A SHA-256 digest in hex is 64 characters, so a cut or empty digest in the table shows here.
  for (const auto& f : files) EXPECT_EQ(f.sha256.size(), 64u) << f.path;
  EXPECT_EQ(kokoro_download_size(), 334'765'658u);
  EXPECT_EQ(files[5].url,
            "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/"
            "1939ad2a8e416c0acfeecc08a694d14ef25f2231/voices/am_puck.bin");
  // Two sources in the order they are tried: the mirror, then the model's own page. The mirror's
  // name is flat, so voices/am_puck.bin becomes kokoro-voices-am_puck.bin. Only the end of the
  // mirror's address is checked.
  const auto puck = kokoro_download_sources(files[5]);
  ASSERT_EQ(puck.size(), 2u);
  EXPECT_TRUE(puck[0].ends_with("/models-v1/kokoro-voices-am_puck.bin")) << puck[0];
  EXPECT_EQ(puck[1], files[5].url);

  const ModelSet clone = voice_clone_model_set(fs::path("/m"));
  EXPECT_EQ(clone.folder, fs::path("/m/chatterbox-turbo-q4"));
  // The sum starts as a 64-bit value, the width the set's file sizes are added in, and pins the
  // total over all entries.
  std::uint64_t clone_size = 0;
  for (const auto& e : clone.entries) clone_size += e.file.size;
  EXPECT_EQ(clone_size, 724'919'508u);
  // This entry has a single source, with no mirror before it, unlike the Kokoro files above.
  EXPECT_EQ(
      clone.entries[2].sources,
      std::vector<std::string>{"https://huggingface.co/ResembleAI/chatterbox-turbo-ONNX/resolve/"
                               "d21799bd0354adb85e348b8a0442a8405110a2cf/onnx/speech_encoder_q4.onnx_data"});
}

TEST(VoiceModelFolder, InstalledTestAndRemoval) {
  TempFolder temp;
  // Points the models folder at the temporary one. It is declared after temp, so the variable is
  // put back before the folder goes.
  ScopedEnv models("CW_WHISPER_MODELS", temp.path().string());
  const fs::path kokoro = temp / "kokoro-v1.0";
  EXPECT_EQ(kokoro_model_dir(), kokoro);
  EXPECT_EQ(chatterbox_model_dir(), temp / "chatterbox-turbo-q4");
  EXPECT_FALSE(kokoro_model_installed());
  for (const auto& f : kokoro_model_files()) write(kokoro / f.path, "x");  // any size counts
  EXPECT_TRUE(kokoro_model_installed());

  fs::remove(kokoro / "voices" / "af_heart.bin");
  // The name exists again but as a folder, so a bare existence test would wrongly pass here.
  fs::create_directory(kokoro / "voices" / "af_heart.bin");
  EXPECT_FALSE(kokoro_model_installed()) << "a folder is not the file";
  fs::remove(kokoro / "voices" / "af_heart.bin");
  write(temp / "elsewhere.bin", "x");
  // The link leads to a regular file, so a test that follows links would call the set installed.
  fs::create_symlink(temp / "elsewhere.bin", kokoro / "voices" / "af_heart.bin");
  EXPECT_FALSE(kokoro_model_installed()) << "a link is not the file";

  // A link to an outside folder goes as a link; its target stays.
  write(temp / "outside" / "keep.txt", "keep");
  // Removal has to delete this link without walking through it, or keep.txt would be lost.
  fs::create_directory_symlink(temp / "outside", kokoro / "voices" / "linked");
  ASSERT_TRUE(remove_kokoro_model());
  EXPECT_FALSE(fs::exists(kokoro));
  EXPECT_TRUE(fs::exists(temp / "outside" / "keep.txt"));
  EXPECT_TRUE(fs::exists(temp / "elsewhere.bin"));
  EXPECT_TRUE(remove_kokoro_model()) << "removing twice succeeds";
}

// Without a models folder nothing is installed, removal has nothing to do
// and a download says why it cannot start.
TEST(VoiceModelFolder, NoModelsFolder) {
  const ModelSet set = kokoro_model_set(std::nullopt);
  EXPECT_EQ(set.folder, std::nullopt);
  EXPECT_TRUE(remove_model_folder(std::nullopt));
  // No server is set up: the missing folder has to be reported before anything is requested.
  auto fetched = download_model_set(set, net::Client{}, Progress{});
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().with_causes(), "no folder for speech models");
}

// Shared state for the download tests: the loopback server, a temporary folder and the bytes each
// path should end up with. GoogleTest makes a new fixture for each test, so replies and bodies
// don't carry over.
class SetDownload : public ::testing::Test {
 protected:
  // A small set in the Kokoro layout: each file served at /f/<path>.
  ModelSet small_set(const fs::path& folder, std::mutex* lock, std::uint64_t scale = 1000) {
    // The lock is the caller's and may be null, as in the tests that run one download at a time.
    ModelSet set{folder, "voices", {}, lock};
    unsigned seed = 10;
    for (const char* path :
         {"model.onnx", "us_gold.json", "us_silver.json", "voices/am_fenrir.bin", "voices/am_michael.bin",
          "voices/am_puck.bin", "voices/af_heart.bin", "voices/af_bella.bin", "voices/af_nicole.bin"}) {
      // Seed and length both change per file: at the default scale model.onnx has 1010 bytes and
      // af_nicole.bin 1018. A file stored under the wrong name therefore differs in size as well
      // as digest.
      const std::string bytes = testing::model_bytes(scale + seed, seed);
      ++seed;
      set.entries.push_back(
          {{path, "", sha256_of(bytes), bytes.size()}, {host.server.url("/f/" + std::string(path))}});
      // Kept for serving and for comparing later. A second call with another scale would replace
      // these bytes.
      bodies[path] = bytes;
    }
    return set;
  }
  // Gives every recorded file the same reply. Before small_set has run, bodies is empty and
  // nothing is served.
  void serve_all(Reply reply = Reply::Whole) {
    for (const auto& [path, bytes] : bodies) host.serve("/f/" + path, bytes, reply);
  }

  ModelServer host;
  TempFolder temp;
  // Keyed by the path within the set. A map iterates in sorted order, not in the set's download
  // order, so tests that care about order go through the entries.
  std::map<std::string, std::string> bodies;
};

// The real Kokoro table: model and dictionaries as placeholders, three
// voices present, the other three served as the package's style files.
TEST_F(SetDownload, TheRealTableFetchesTheMissingVoicesAgainstTheirDigests) {
  const fs::path voices_dir = CW_KOKORO_VOICES;
  ASSERT_TRUE(fs::is_directory(voices_dir)) << voices_dir << " is missing: run scripts/setup";
  // All three hosts are turned to the loopback server, so a file fetched by mistake would show in
  // its request log.
  ModelHosts hosts;
  hosts.mirror = host.server.url("/models-v1");
  hosts.hub_site = host.server.url("/hub");
  hosts.dictionaries = host.server.url("/dictionaries");
  const fs::path kokoro = temp / "kokoro-v1.0";
  for (const char* path : {"model.onnx", "us_gold.json", "us_silver.json", "voices/am_fenrir.bin",
                           "voices/am_michael.bin", "voices/am_puck.bin"})
    write(kokoro / path, "placeholder");  // wrong content: present all the same
  for (const char* id : {"af_heart", "af_bella", "af_nicole"}) {
    // The real style files are needed: the table's digests are the built-in ones, and made-up
    // bytes would not match them.
    auto bytes = read_file(voices_dir / (std::string(id) + ".bin"));
    ASSERT_TRUE(bytes);
    host.serve("/models-v1/kokoro-voices-" + std::string(id) + ".bin", std::move(*bytes));
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  // A default stop token can't be stopped, so this job runs to its end.
  const Progress job(std::stop_token{},
                     [&](std::uint64_t d, std::uint64_t t) { reports.emplace_back(d, t); });
  auto got = download_model_set(kokoro_model_set(temp.path(), hosts), host.client(), job);
  ASSERT_TRUE(got) << got.error().with_causes();
  EXPECT_EQ(*got, kokoro);
  // One request per voice also shows that the first source was enough and the second was not
  // asked.
  EXPECT_EQ(host.server.requests().size(), 3u) << "only the three missing voices";
  // Files already present count at their listed sizes, not at the placeholder's 11 bytes: the
  // model, two dictionaries and three voices of 522,240 bytes make 333,198,938.
  const std::uint64_t there = 325'532'232 + 3'000'469 + 3'099'517 + 1'566'720;
  // One report as each voice completes: 333,721,178, then 334,243,418, then 334,765,658, which
  // equals the total.
  EXPECT_EQ(reports,
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{there + 522'240, 334'765'658},
                                                                  {there + 2 * 522'240, 334'765'658},
                                                                  {there + 3 * 522'240, 334'765'658}}));
  for (const char* id : {"af_heart", "af_bella", "af_nicole"})
    EXPECT_EQ(fs::file_size(kokoro / "voices" / (std::string(id) + ".bin")), 522'240u);
  EXPECT_EQ(*read_file(kokoro / "model.onnx"), "placeholder");
}

TEST_F(SetDownload, ACompleteSetReturnsAtOnce) {
  const ModelSet set = small_set(temp / "set", nullptr);
  for (const auto& [path, bytes] : bodies) write(temp / "set" / path, bytes);
  int reports = 0;
  const Progress job(std::stop_token{}, [&](std::uint64_t, std::uint64_t) { ++reports; });
  ASSERT_TRUE(download_model_set(set, host.client(), job));
  EXPECT_TRUE(host.server.requests().empty());
  // With nothing to fetch there is not even a final report, so a caller can't rely on seeing one.
  EXPECT_EQ(reports, 0);
}

// A failure part way keeps what was fetched; the next call fetches the rest.
// Progress never passes a file's listed size.
TEST_F(SetDownload, AFailurePartWayKeepsTheFilesBeforeIt) {
  ModelSet set = small_set(temp / "set", nullptr, 1'500'000);
  // The endless reply sits on the eighth of nine files, so there are files before it to keep and
  // one after it still to fetch.
  for (const auto& [path, bytes] : bodies)
    host.serve("/f/" + path, bytes, path == "voices/af_bella.bin" ? Reply::Endless : Reply::NoLength);
  std::vector<std::uint64_t> done;
  const Progress job(std::stop_token{}, [&](std::uint64_t d, std::uint64_t) { done.push_back(d); });
  auto got = download_model_set(set, host.client(), job);
  ASSERT_FALSE(got);
  // The limit in the message is the listed size, here 1,500,017 bytes, and the address names the
  // source that failed.
  EXPECT_EQ(got.error().with_causes(), "could not download the speech model:\n" +
                                           host.server.url("/f/voices/af_bella.bin") + ": longer than " +
                                           std::to_string(bodies["voices/af_bella.bin"].size()) + " bytes");
  // Adds up the seven files ahead of af_bella, 10,500,091 bytes, and checks that each is on disk
  // whole.
  std::uint64_t before_bella = 0;
  for (const auto& e : set.entries) {
    if (e.file.path == "voices/af_bella.bin") break;
    before_bella += e.file.size;
    EXPECT_TRUE(*read_file(temp / "set" / e.file.path) == bodies[e.file.path]) << e.file.path;
  }
  // The ceiling is 10,500,091 + 1,500,017 = 12,000,108: bytes past the listed size must not be
  // reported.
  for (std::uint64_t d : done) EXPECT_LE(d, before_bella + bodies["voices/af_bella.bin"].size());
  // Neither the final name nor the partial file may remain, or the next call could take a bad file
  // as present.
  EXPECT_FALSE(fs::exists(temp / "set" / "voices" / "af_bella.bin"));
  EXPECT_FALSE(fs::exists(temp / "set" / "voices" / "af_bella.part"));

  host.server.clear_requests();
  // Index 7 is af_bella. It gets a new address with a whole reply, while the digest and size stay
  // the same.
  set.entries[7].sources = {host.server.url("/g/af_bella.bin")};
  host.serve("/g/af_bella.bin", bodies["voices/af_bella.bin"]);
  ASSERT_TRUE(download_model_set(set, host.client(), Progress{}));
  std::vector<std::string> asked;
  for (const auto& r : host.server.requests()) asked.push_back(r.path);
  // The seven kept files are not asked for again, and the fetch goes on in table order.
  EXPECT_EQ(asked, (std::vector<std::string>{"/g/af_bella.bin", "/f/voices/af_nicole.bin"}));
}

// Two jobs on one set: the second waits for the first and finds its files.
// The two sets have locks of their own and download at the same time.
TEST_F(SetDownload, LocksKeepOneFetchPerSet) {
  const ModelSet kokoro = small_set(temp / "k", &kokoro_model_lock());
  // The first file in the set stalls, so the first job stops there while it holds the set's lock.
  host.serve("/f/model.onnx", bodies["model.onnx"], Reply::Stall);
  for (const auto& [path, bytes] : bodies)
    if (path != "model.onnx") host.serve("/f/" + path, bytes);
  const std::map<std::string, std::string> kokoro_bodies = bodies;

  ModelSet clone = voice_clone_model_set(temp.path());
  ASSERT_EQ(clone.lock, &voice_clone_model_lock());
  // Keeps the real folder and lock but cuts the set to one entry, which is then replaced by a
  // small file this server can supply.
  clone.entries.resize(1);
  const std::string tokenizer = testing::model_bytes(2000, 99);
  clone.entries[0] = {{"tokenizer.json", "", sha256_of(tokenizer), tokenizer.size()},
                      {host.server.url("/c/tokenizer.json")}};
  host.serve("/c/tokenizer.json", tokenizer);

  // Each result is written by one thread and read only after that thread is joined. An empty
  // optional would mean the job never finished.
  std::optional<std::expected<fs::path, SpeechError>> first, second;
  std::jthread a([&] { first = download_model_set(kokoro, host.client(), Progress{}); });
  // A time limit, so that a first job that never reaches the server fails the test rather than
  // spinning forever.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (host.stalled.load() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  ASSERT_EQ(host.stalled.load(), 1);
  std::jthread b([&] { second = download_model_set(kokoro, host.client(), Progress{}); });
  // The other set goes ahead while this one is stalled.
  auto cloned = download_model_set(clone, host.client(), Progress{});
  // This finishes before resume is called. With one lock for both sets it would wait behind the
  // stalled job.
  ASSERT_TRUE(cloned) << cloned.error().with_causes();
  EXPECT_TRUE(*read_file(temp / "chatterbox-turbo-q4" / "tokenizer.json") == tokenizer);
  host.resume();
  a.join();
  b.join();
  ASSERT_TRUE(first && *first && second && *second);
  // Two jobs ran, yet each file was asked for once: the second job found them all present.
  for (const auto& [path, bytes] : kokoro_bodies) EXPECT_EQ(host.requests_for("/f/" + path), 1u) << path;
}

// The program's class: its download job reports the set's progress as kind
// 0 and ends with ModelReady, or with Failed and the error's causes.
TEST_F(SetDownload, TheDownloadJobReportsAndEnds) {
  // The folder matches the one the class derives from models_folder, as only the entries are
  // handed over below.
  const ModelSet set = small_set(temp / "kokoro-v1.0", nullptr, 1'200'000);
  serve_all();
  OnDeviceSettings settings;
  settings.models_folder = [&] { return std::optional<fs::path>(temp.path()); };
  // The loopback server's certificate is accepted only through its own CA file.
  settings.client.ca_file = host.server.ca_file();
  settings.kokoro_entries = set.entries;
  OnDeviceSpeech speech(settings);
  EXPECT_EQ(speech.kokoro_download_size(), total_size([&] {
              std::vector<ModelFile> files;
              for (const auto& e : set.entries) files.push_back(e.file);
              return files;
            }()));
  EXPECT_FALSE(speech.kokoro_model_installed());
  EXPECT_FALSE(speech.unavailable_reason());
  auto [tx, rx] = make_channel<NarrationMsg>();
  // The job runs on this thread and has sent all its messages by the time it returns, so the loop
  // below can read without waiting.
  speech.kokoro_download_job(std::move(tx), Progress{});
  std::vector<NarrationMsg> got;
  for (auto msg = rx.try_recv(); received(msg) != nullptr; msg = rx.try_recv())
    got.push_back(std::move(*received(msg)));
  ASSERT_GE(got.size(), 2u);
  // Stops one short of the end: all messages but the last must be progress, and the last is
  // checked on its own.
  for (std::size_t i = 0; i + 1 < got.size(); ++i) {
    const auto* p = std::get_if<NarrationMsg::Progress>(&got[i].value);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->report.kind, 0);
    EXPECT_TRUE(p->report.has_total);
    EXPECT_EQ(p->report.total, speech.kokoro_download_size());
  }
  EXPECT_TRUE(std::holds_alternative<NarrationMsg::ModelReady>(got.back().value));
  EXPECT_TRUE(speech.kokoro_model_installed());
  // Here an empty result means success; a value would be the error.
  EXPECT_EQ(speech.remove_kokoro_model(), std::nullopt);
  EXPECT_FALSE(fs::exists(temp / "kokoro-v1.0"));

  settings.models_folder = [] { return std::optional<fs::path>(); };
  OnDeviceSpeech nowhere(settings);
  EXPECT_FALSE(nowhere.kokoro_model_installed());
  EXPECT_EQ(nowhere.remove_kokoro_model(), std::nullopt);
  auto [tx2, rx2] = make_channel<NarrationMsg>();
  nowhere.kokoro_download_job(std::move(tx2), Progress{});
  auto last = rx2.try_recv();
  ASSERT_TRUE(received(last));
  // Points into last, which has to stay alive while the text is read.
  const auto* failed = std::get_if<NarrationMsg::Failed>(&received(last)->value);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "no folder for speech models");
}

}  // namespace
}  // namespace cw::speech
