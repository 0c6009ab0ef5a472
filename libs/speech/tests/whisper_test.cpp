#include "cw/speech/whisper.hpp"

#include <ggml-backend.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <whisper.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cw/testing/files.hpp"
#include "fixtures.hpp"

namespace cw::speech {
namespace {

namespace fs = std::filesystem;
using cw::testing::TempFolder;

// The header this build compiles against and the library it loads are the same release.
TEST(WhisperLibrary, HeaderAndLibraryAgree) {
  EXPECT_STREQ(whisper_version(), "1.8.3");
  for (auto strategy : {WHISPER_SAMPLING_GREEDY, WHISPER_SAMPLING_BEAM_SEARCH}) {
    // The by-value copy goes through our struct layout, the pointer's through
    // the library's: both byte for byte the same when the layouts agree.
    std::vector<unsigned char> by_value(sizeof(whisper_full_params), 0);
    auto value = whisper_full_default_params(strategy);
    std::memcpy(by_value.data(), &value, sizeof value);
    whisper_full_params* by_ref = whisper_full_default_params_by_ref(strategy);
    ASSERT_NE(by_ref, nullptr);
    EXPECT_EQ(std::memcmp(by_value.data(), by_ref, sizeof value), 0);
    // The last fields: where a layout that disagrees shows first.
    EXPECT_FALSE(value.vad);
    EXPECT_EQ(value.vad_model_path, nullptr);
    EXPECT_FLOAT_EQ(value.vad_params.threshold, 0.5f);
    EXPECT_EQ(value.vad_params.min_speech_duration_ms, 250);
    EXPECT_EQ(value.vad_params.min_silence_duration_ms, 100);
    EXPECT_EQ(value.vad_params.max_speech_duration_s, FLT_MAX);
    EXPECT_EQ(value.vad_params.speech_pad_ms, 30);
    EXPECT_FLOAT_EQ(value.vad_params.samples_overlap, 0.1f);
    EXPECT_FLOAT_EQ(value.grammar_penalty, 100.0f);
    whisper_free_params(by_ref);
  }
}

// The library's defaults are on for both; the loader passes them off and
// leaves every other default alone.
TEST(WhisperLibrary, LoadsWithTheGpuAndFlashAttentionOff) {
  auto defaults = whisper_context_default_params();
  auto passed = whisper_load_params();
  EXPECT_FALSE(passed.use_gpu);
  EXPECT_FALSE(passed.flash_attn);
  EXPECT_EQ(passed.gpu_device, defaults.gpu_device);
  EXPECT_EQ(passed.dtw_token_timestamps, defaults.dtw_token_timestamps);
  EXPECT_EQ(passed.dtw_aheads_preset, defaults.dtw_aheads_preset);
}

TEST(WhisperModelLoad, LoadsSharesAndRunsADecodingState) {
  TempFolder temp;
  const auto path = temp / "ggml-base.bin";
  testing::write_tiny_whisper_model(path);
  auto loaded = load_whisper_model(path);
  ASSERT_TRUE(loaded) << loaded.error().with_causes();
  WhisperContext context = *loaded;
  std::weak_ptr<whisper_context> watch = context;
  EXPECT_EQ(context.use_count(), 2);

  whisper_state* state = whisper_init_state(context.get());
  ASSERT_NE(state, nullptr);
  auto params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.n_threads = 1;
  params.no_timestamps = true;
  params.single_segment = true;
  params.max_tokens = 4;
  params.temperature_inc = 0;  // one pass, no fallbacks
  params.print_progress = false;
  params.language = "en";
  std::vector<float> audio(2 * WHISPER_SAMPLE_RATE);
  for (std::size_t i = 0; i < audio.size(); ++i)
    audio[i] = 0.1f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
  EXPECT_EQ(
      whisper_full_with_state(context.get(), state, params, audio.data(), static_cast<int>(audio.size())), 0);
  EXPECT_GE(whisper_full_n_segments_from_state(state), 0);
  whisper_free_state(state);

  loaded = std::unexpected(SpeechError{"dropped"});
  EXPECT_FALSE(watch.expired());  // one holder left
  context.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(WhisperModelLoad, FailuresNameThePathAndTheCause) {
  TempFolder temp;
  const auto missing = temp / "ggml-small.bin";
  auto loaded = load_whisper_model(missing);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text, "loading " + missing.string());
  ASSERT_EQ(loaded.error().causes.size(), 1u);
  EXPECT_NE(loaded.error().causes[0].find("failed to open"), std::string::npos) << loaded.error().causes[0];

  const fs::path not_utf8 = temp.path() / std::string("ggml-\xff.bin");
  testing::write_tiny_whisper_model(not_utf8);  // there, but not to be named to the library
  loaded = load_whisper_model(not_utf8);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().with_causes(), "model path is not UTF-8");
}

// A process whose CPU back-ends cannot be found gets an error, not ggml's
// abort. Run in a fresh process, where no back-end is registered yet.
TEST(WhisperModelLoadDeathTest, NoCpuBackEndIsAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TempFolder temp;
        fs::create_directory(temp / "empty");
        testing::write_tiny_whisper_model(temp / "ggml-base.bin");
        auto loaded = load_whisper_model(temp / "ggml-base.bin", temp / "empty");
        bool right = !loaded && loaded.error().with_causes() == "loading " +
                                                                    (temp / "ggml-base.bin").string() +
                                                                    ": no CPU back-end for the speech model";
        std::_Exit(right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Both libraries write into the log, never to the terminal on their own.
TEST(WhisperModelLoad, LibraryLinesGoToTheLog) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096);
  auto logger = std::make_shared<spdlog::logger>("cw_transcribe", sink);
  logger->set_level(spdlog::level::debug);
  logger->set_pattern("%n %l %v");
  spdlog::drop("cw_transcribe");
  spdlog::register_logger(logger);
  TempFolder temp;
  testing::write_tiny_whisper_model(temp / "ggml-base.bin");
  ASSERT_TRUE(load_whisper_model(temp / "ggml-base.bin"));
  spdlog::drop("cw_transcribe");
  bool whisper_line = false;
  for (const auto& line : sink->last_formatted()) {
    EXPECT_EQ(line.rfind("cw_transcribe debug ", 0), 0u) << line;
    whisper_line = whisper_line || line.find("whisper_") != std::string::npos;
  }
  EXPECT_TRUE(whisper_line);
}

}  // namespace
}  // namespace cw::speech
