/*
 * Checks where Whisper models are looked for, what they are called and which addresses they come
 * from, with no download. The folder tests steer the lookup through two environment variables and
 * a temporary folder. One process changes those variables between calls, so the lookup must read
 * them anew at each call and must not remember its first answer. Presence is tried on files made
 * in that same folder.
 */
#include "cw/speech/models.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"

namespace cw::speech {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

TEST(ModelsFolder, ComesFromTheEnvironmentOrTheDataFolder) {
  TempFolder temp;
  const auto missing = temp / "not-made" / "models";
  {
    ScopedEnv models("CW_WHISPER_MODELS", missing.string());
    ScopedEnv data("XDG_DATA_HOME", (temp / "data").string());
    EXPECT_EQ(models_dir(), missing);
    EXPECT_EQ(whisper_model_path(WhisperModel::Base), missing / "ggml-base.bin");
    EXPECT_FALSE(whisper_model_present(WhisperModel::Base));
    EXPECT_FALSE(fs::exists(temp / "not-made"));  // a path only: nothing is made
  }
  {
    ScopedEnv models("CW_WHISPER_MODELS", std::string());
    EXPECT_EQ(models_dir(), fs::path());  // set but empty: used unchanged
  }
  {
    ScopedEnv models("CW_WHISPER_MODELS", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", (temp / "data").string());
    EXPECT_EQ(models_dir(), temp / "data" / "Clipwright" / "models");
    EXPECT_EQ(whisper_model_path(WhisperModel::Small),
              temp / "data" / "Clipwright" / "models" / "ggml-small.bin");
    EXPECT_FALSE(fs::exists(temp / "data"));
    // The argument alone stands for the data folder here: XDG_DATA_HOME is still set, yet passing
    // none gives no models folder. The next block shows that CW_WHISPER_MODELS wins even then.
    EXPECT_EQ(models_dir_in(std::nullopt), std::nullopt);
  }
  {
    ScopedEnv models("CW_WHISPER_MODELS", missing.string());
    EXPECT_EQ(models_dir_in(std::nullopt), missing);
  }
}

TEST(ModelsFolder, NamesSizesAndSources) {
  struct Case {
    WhisperModel model;
    const char* word;
    const char* file;
    std::uint64_t size;
  };
  for (const auto& c : {Case{WhisperModel::Base, "base", "ggml-base.bin", 147'951'465},
                        Case{WhisperModel::Small, "small", "ggml-small.bin", 487'601'967}}) {
    EXPECT_EQ(whisper_size_word(c.model), c.word);
    EXPECT_EQ(whisper_model_file_name(c.model), c.file);
    EXPECT_EQ(whisper_model_size(c.model), c.size);
    EXPECT_EQ(whisper_model_sha256(c.model).size(), 64u);
  }
  auto sources = whisper_model_sources(WhisperModel::Small);
  EXPECT_EQ(sources[0], "https://download.clipwright.app/models-v1/ggml-small.bin");
  EXPECT_EQ(sources[1], "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.bin");
  // Hosts are given without a trailing slash, since the slash and file name are appended. Their
  // order is kept in the result.
  auto own =
      whisper_model_sources(WhisperModel::Base, ModelHosts{"http://127.0.0.1:1/m", "http://127.0.0.1:2/h"});
  EXPECT_EQ(own[0], "http://127.0.0.1:1/m/ggml-base.bin");
  EXPECT_EQ(own[1], "http://127.0.0.1:2/h/ggml-base.bin");
}

// Presence is the exact length alone: sparse files stand in for the model.
TEST(ModelsFolder, PresentOnlyAtTheExactSize) {
  TempFolder temp;
  ScopedEnv models("CW_WHISPER_MODELS", temp.path().string());
  const auto path = temp / "ggml-small.bin";
  EXPECT_FALSE(whisper_model_present(WhisperModel::Small));
  for (std::uint64_t size : {487'601'966ull, 487'601'967ull, 487'601'968ull}) {
    { std::ofstream(path, std::ios::binary); }
    // Opening the stream empties the file, then truncate sets its length without writing half a
    // gigabyte. The three lengths are one byte short, exact and one byte over, so a check for "at
    // least" would fail here.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    EXPECT_EQ(whisper_model_present(WhisperModel::Small), size == 487'601'967) << size;
  }
  // The file has to go first, as a folder cannot be made under a name already taken.
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_FALSE(whisper_model_present(WhisperModel::Small));  // a folder of that name
}

}  // namespace
}  // namespace cw::speech
