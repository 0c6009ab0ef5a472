/*
 * Checks reading a text aloud in a cloned voice: the demands on the reference recording, the
 * pauses, the word times, the progress messages and the download of the model files. Small made
 * graphs take the model's place and give 204 samples a chunk, so the expected lengths and times
 * follow by arithmetic. The first fixture lays the files on disk beforehand, while the second
 * serves them from a local server so that they have to be fetched. The engine stays loaded between
 * calls and its load counter is shared, so a test compares with the count it read at its start.
 */
#include "cw/speech/voice_clone.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clone_graphs.hpp"
#include "cw/core/files.hpp"
#include "cw/speech/chatterbox.hpp"
#include "cw/speech/clone_text.hpp"
#include "cw/testing/files.hpp"
#include "model_server.hpp"

namespace cw::speech {
namespace {

namespace fs = std::filesystem;

// Each chunk reads as the reference's two tokens, four 7s, three silences,
// 192 speaker values and the features' shape: 204 samples, all loud.
constexpr std::size_t kChunkSamples = 2 + 4 + 3 + 192 + 3;

class VoiceCloneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files go into the subfolder that the model set looks for beneath its models folder;
    // anywhere else, models() would describe files that are not there.
    testing::write_clone_model(temp / std::string(kVoiceCloneFolderName), testing::four_tokens_then_end());
  }
  // The set over the test's models folder; present files are never fetched.
  [[nodiscard]] ModelSet models() const { return voice_clone_model_set(temp.path()); }

  // The default of 120,000 samples is 5 s at 24 kHz, the shortest reference that is accepted; one
  // sample fewer is refused.
  std::expected<Speech, std::string> speak(std::string_view text, std::size_t samples = 120'000,
                                           const Progress& cancel = {}) {
    const std::vector<float> reference(samples, 0.1f);
    return speak_with_voice_clone(text, reference, cancel, models(), client);
  }

  cw::testing::TempFolder temp;
  net::Client client;
};

// The lengths of the runs of zeros, in order.
std::vector<std::size_t> silences(const std::vector<float>& samples) {
  std::vector<std::size_t> runs;
  std::size_t run = 0;
  for (const float s : samples) {
    // Comparing with exact zero works because the samples of a chunk are all loud, so a zero can
    // only belong to a pause.
    if (s == 0.0f) {
      ++run;
    } else if (run > 0) {
      runs.push_back(run);
      run = 0;
    }
  }
  // A run that reaches the end has no loud sample after it to close it, so it is added here.
  if (run > 0) runs.push_back(run);
  return runs;
}

float peak(const std::vector<float>& samples) {
  float p = 0;
  for (const float s : samples) p = std::max(p, std::abs(s));
  return p;
}

TEST_F(VoiceCloneTest, TheReferenceIsCheckedAfterTheEngineLoads) {
  // The counter is not reset between tests, so only the difference from this value says anything.
  const std::size_t loads = chatterbox_engine_loads();
  auto short_one = speak("Hello.", 119'999);
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error(), "the recording of your voice is too short (at least 5 s)");
  EXPECT_EQ(chatterbox_engine_loads(), loads + 1);
  // A text with nothing to read is only found out after that check.
  EXPECT_EQ(speak(" \n\n \n ", 119'999).error(), "the recording of your voice is too short (at least 5 s)");
  EXPECT_EQ(speak(" \n\n \n ").error(), "there is nothing to say in the text");
  auto enough = speak("Hello.");
  ASSERT_TRUE(enough) << enough.error();
  // Still one load after four calls: the engine loaded for the refused recording is used again by
  // the later ones.
  EXPECT_EQ(chatterbox_engine_loads(), loads + 1);

  ModelSet nowhere = models();
  // The missing folder is reported even though the calls above have left an engine loaded.
  nowhere.folder.reset();
  EXPECT_EQ(speak_with_voice_clone("Hello.", std::vector<float>(120'000, 0.1f), {}, nowhere, client).error(),
            "no folder for speech models");
  // A raised cancel stops the reading before its first chunk.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(speak("Hello.", 120'000, Progress(stop.get_token())).error(), "cancelled");
}

// The reference's second token is its length as the encoder saw it: the
// first 15 s of 20 when speaking, all of it for the voice job.
TEST_F(VoiceCloneTest, OnlyTheFirstFifteenSecondsAreEncodedWhenSpeaking) {
  // 20 s at 24 kHz; the first 15 s of it are 360,000 samples.
  const std::vector<float> reference(480'000, 0.1f);
  // The finished speech is scaled to a fixed peak, so a sample no longer holds the token's own
  // value. Dividing by the first sample cancels the scale.
  const auto encoded = [](const Speech& speech) { return speech.samples.at(1) / speech.samples.at(0); };
  auto spoken = speak_with_voice_clone("Hello.", reference, {}, models(), client);
  ASSERT_TRUE(spoken) << spoken.error();
  EXPECT_NEAR(encoded(*spoken), 360'000.0f, 1.0f);
  auto [tx, rx] = make_channel<VoiceJobMsg>();
  auto job = run_voice_job(reference, {}, tx, models(), client);
  ASSERT_TRUE(job) << job.error();
  EXPECT_NEAR(encoded(*job), 480'000.0f, 1.0f);
}

TEST_F(VoiceCloneTest, PausesBetweenChunksAndParagraphs) {
  // At 24 kHz, 5280 samples are 220 ms, the pause between chunks, and 10,800 are 450 ms, the pause
  // between paragraphs. Further empty lines add nothing, and blank paragraphs at either end give
  // no pause. A full stop before a space ends a chunk, even in "Dr. Smith came.", while the one
  // within 3.14 does not.
  const struct {
    std::string text;
    std::vector<std::size_t> silences;
  } cases[] = {
      {"One.", {}},
      {"One. Two.", {5280}},
      {"One.\n\nTwo.", {10'800}},
      {"One. Two.\n\n\n\nThree.", {5280, 10'800}},
      {"One.\n\n\nTwo.", {10'800}},
      {"  One.  \n\n\n\n  \n\nTwo.\n\n", {10'800}},
      // Carriage returns do not make paragraphs.
      {"One.\r\n\r\nTwo.", {5280}},
      {"Dr. Smith came.", {5280}},
      {"It cost 3.14 today.", {}},
  };
  for (const auto& c : cases) {
    auto speech = speak(c.text);
    ASSERT_TRUE(speech) << c.text << ": " << speech.error();
    EXPECT_EQ(silences(speech->samples), c.silences) << c.text;
    std::size_t pauses = 0;
    for (const auto s : c.silences) pauses += s;
    // There is one chunk more than there are pauses. "One. Two.\n\n\n\nThree." gives 3 × 204 +
    // 5280 + 10,800 = 16,692 samples.
    EXPECT_EQ(speech->samples.size(), (c.silences.size() + 1) * kChunkSamples + pauses) << c.text;
    EXPECT_FLOAT_EQ(peak(speech->samples), 0.89f) << c.text;
  }
}

TEST_F(VoiceCloneTest, WordTimesFollowEachChunk) {
  auto speech = speak("Hello big world. Bye now.\n\nAgain.");
  ASSERT_TRUE(speech) << speech.error();
  // Every chunk's speech runs over all its samples: the first to the last.
  const double voiced = (kChunkSamples - 1) * 1000.0 / 24'000;
  // Each offset is the number of samples ahead of the chunk, turned into milliseconds: (204 +
  // 5280) / 24 = 228.5 for the second and (408 + 16,080) / 24 = 687 for the third.
  const double second = (kChunkSamples + 5280) * 1000.0 / 24'000;
  const double third = (2 * kChunkSamples + 5280 + 10'800) * 1000.0 / 24'000;
  std::vector<WordTime> expected;
  for (const auto& [chunk, offset] : std::vector<std::pair<std::string, double>>{
           {"Hello big world.", 0.0}, {"Bye now.", second}, {"Again.", third}}) {
    // Words are estimated within their own chunk, starting from zero, and then moved by its
    // offset. An estimate over the whole text would spread them across the pauses.
    for (WordTime w : estimate_word_times(chunk, 0, voiced)) {
      w.start += offset;
      w.end += offset;
      expected.push_back(w);
    }
  }
  EXPECT_EQ(speech->words, expected);
  EXPECT_EQ(speech->words.size(), 6u);
  // Words 0 to 2 are the first chunk and word 3 opens the second, so the pause has to lie between
  // these two times.
  EXPECT_LE(speech->words[2].end, voiced);
  EXPECT_GE(speech->words[3].start, second);
}

// The job's messages: 0, then each chunk's rising shares (capped at 0.98 of
// the chunk, one a token) and its end. The preview's two sentences are
// "Hi!" (3 characters) and 51 more.
TEST_F(VoiceCloneTest, TheVoiceJobReportsItsProgress) {
  auto [tx, rx] = make_channel<VoiceJobMsg>();
  auto speech = run_voice_job(std::vector<float>(120'000, 0.1f), {}, tx, models(), client);
  ASSERT_TRUE(speech) << speech.error();
  EXPECT_EQ(speech->words.front().text, "Hi!");
  std::vector<double> fractions;
  std::deque<VoiceJobMsg> messages;
  // The job has returned by now, so everything it sent is already queued and nothing has to be
  // waited for.
  rx.try_recv_all(messages);
  for (const auto& msg : messages) {
    const auto* stage = std::get_if<VoiceJobMsg::Stage>(&msg.value);
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->stage, 1u);
    EXPECT_EQ(stage->done, 0u);
    EXPECT_FALSE(stage->total);
    fractions.push_back(stage->fraction);
  }
  const double total = 54;
  // A token counts for 1 / (1.5 × c) of a chunk of c characters, up to 0.98, weighted by the
  // chunk's part of the 54. The first token of the second chunk gives (51 / 76.5 + 3) / 54, about
  // 0.068. The casts bring the rounding down to single precision.
  const auto share = [&](double done, double c, double tokens) {
    return static_cast<double>(
        static_cast<float>((std::min(static_cast<float>(tokens / (1.5 * c)), 0.98f) * c + done) / total));
  };
  std::vector<double> expected{0};
  for (const auto& [done, c] : {std::pair{0.0, 3.0}, std::pair{3.0, 51.0}}) {
    // Five steps a chunk, for the four tokens and the end mark, and then the chunk's end: 13
    // messages with the leading 0. In the chunk of 3 characters the fifth step would be 5 / 4.5,
    // more than the whole, so there the cap takes hold.
    for (int t = 1; t <= 5; ++t) expected.push_back(share(done, c, t));
    expected.push_back(static_cast<double>(static_cast<float>((done + c) / total)));
  }
  ASSERT_EQ(fractions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(fractions[i], expected[i], 1e-6) << i;
  // The first chunk's fifth token is capped below its end.
  EXPECT_NEAR(fractions[5], 0.98 * 3 / total, 1e-6);
  EXPECT_TRUE(std::ranges::is_sorted(fractions));
  EXPECT_EQ(fractions.back(), 1.0);
}

class VoiceCloneDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_clone_model(temp / "source", testing::four_tokens_then_end());
    set = voice_clone_model_set(temp / "models");
    for (auto& entry : set.entries) {
      auto bytes = read_file(temp / "source" / entry.file.path);
      ASSERT_TRUE(bytes);
      // The made graphs differ from the files the set describes, so size and digest are taken from
      // what the server will send. The bytes are moved into `bodies` only after both have been
      // read.
      entry.file.size = bytes->size();
      entry.file.sha256 = testing::sha256_of(*bytes);
      entry.sources = {host.server.url("/f/" + entry.file.path)};
      bodies[entry.file.path] = std::move(*bytes);
    }
  }
  // Keeps the order in which the requests arrived, so a test can check both which files were
  // fetched and in what sequence.
  [[nodiscard]] std::vector<std::string> asked() const {
    std::vector<std::string> paths;
    for (const auto& r : host.server.requests()) paths.push_back(r.path);
    return paths;
  }

  cw::testing::TempFolder temp;
  testing::ModelServer host;
  ModelSet set;
  std::map<std::string, std::string> bodies;
  const std::vector<float> reference = std::vector<float>(120'000, 0.1f);
};

TEST_F(VoiceCloneDownload, AReadingWithEveryFilePresentAsksForNothing) {
  testing::write_clone_model(temp / "models" / std::string(kVoiceCloneFolderName),
                             testing::four_tokens_then_end());
  auto speech = speak_with_voice_clone("Hello.", reference, {}, set, host.client());
  ASSERT_TRUE(speech) << speech.error();
  EXPECT_TRUE(asked().empty());
}

// A cancel while the sixth file comes keeps the five before it; the next
// reading fetches only the rest.
TEST_F(VoiceCloneDownload, ACancelPartWayKeepsTheFilesFetched) {
  // The reply to the sixth file stalls, which holds the download open until the test cancels it.
  for (std::size_t i = 0; i < set.entries.size(); ++i) {
    const auto& path = set.entries[i].file.path;
    host.serve("/f/" + path, bodies[path], i == 5 ? testing::Reply::Stall : testing::Reply::Whole);
  }
  std::stop_source stop;
  std::optional<std::expected<Speech, std::string>> cancelled;
  // The thread writes `cancelled`, and the test reads it only after the join, so the two do not
  // touch it at the same time.
  std::jthread reading([&] {
    cancelled = speak_with_voice_clone("Hello.", reference, Progress(stop.get_token()), set, host.client());
  });
  // Waits for the server to report the stall, because an earlier stop could hit one of the first
  // five files. The limit of 60 s turns a download that never gets there into a failed check.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (host.stalled.load() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  ASSERT_EQ(host.stalled.load(), 1);
  stop.request_stop();
  reading.join();
  ASSERT_TRUE(cancelled && !*cancelled);
  EXPECT_EQ(cancelled->error(), "cancelled");
  const fs::path folder = temp / "models" / std::string(kVoiceCloneFolderName);
  // The stalled file has to be absent too: the part of it that arrived must not appear under its
  // final name.
  for (std::size_t i = 0; i < set.entries.size(); ++i)
    EXPECT_EQ(fs::exists(folder / set.entries[i].file.path), i < 5) << set.entries[i].file.path;

  // Forgets the first reading's requests, so asked() shows only those of the second.
  host.server.clear_requests();
  for (std::size_t i = 5; i < set.entries.size(); ++i) {
    const auto& path = set.entries[i].file.path;
    // The remaining files get new addresses with whole replies, since the old one of the sixth
    // would stall again. The first five keep theirs, so fetching one of them again would show up
    // as a path under /f/.
    set.entries[i].sources = {host.server.url("/g/" + path)};
    host.serve("/g/" + path, bodies[path]);
  }
  auto speech = speak_with_voice_clone("Hello.", reference, {}, set, host.client());
  ASSERT_TRUE(speech) << speech.error();
  EXPECT_EQ(asked(), (std::vector<std::string>{
                         "/g/onnx/language_model_q4.onnx", "/g/onnx/language_model_q4.onnx_data",
                         "/g/onnx/conditional_decoder_q4.onnx", "/g/onnx/conditional_decoder_q4.onnx_data"}));
}

}  // namespace
}  // namespace cw::speech
