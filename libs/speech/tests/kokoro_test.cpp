/*
 * Tests the Kokoro engine over a small model that echoes its inputs as samples, so the audio shows
 * which ids, style row and speed reached it. KokoroFolder lays out the files, the fixture loads an
 * engine from them, and say() reads a text. The expected audio is built beside it: echo() gives
 * one chunk as the model would, and reading() trims, joins and levels the chunks. The later tests
 * load engines themselves, to check load errors, the thread count and the cache.
 */
#include "cw/speech/kokoro.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "cw/core/files.hpp"
#include "cw/core/threads.hpp"
#include "cw/testing/affinity.hpp"
#include "cw/testing/files.hpp"
#include "kokoro_graphs.hpp"

namespace cw::speech {
namespace {

namespace fs = std::filesystem;

// "ab" is in both dictionaries with different sounds. The tests expect ids 43 and 44 for it, which
// is gold's "ab"; silver's "æb" would start with 72.
const std::string kGold =
    R"({"ab": "ab", "bad": "bˈæd", "odd": "aǂb", "hush": "ǂǂ", "long": ")" + std::string(600, 'a') + "\"}";
constexpr std::string_view kSilver = R"({"ab": "æb"})";

// A Kokoro folder over the echo graph, with the real Heart style file.
class KokoroFolder {
 public:
  KokoroFolder() {
    fs::copy_file(testing::kokoro_echo_graphs() / "model.onnx", temp_ / "model.onnx");
    write("us_gold.json", kGold);
    write("us_silver.json", kSilver);
    fs::create_directories(temp_ / "voices");
    fs::copy_file(fs::path(CW_KOKORO_VOICES) / "af_heart.bin", temp_ / "voices" / "af_heart.bin");
  }
  void write(const std::string& name, std::string_view bytes) const {
    // ASSERT_TRUE leaves just this function, so after a failed write the caller still goes on,
    // with the test marked as failed.
    ASSERT_TRUE(write_file_atomic(temp_ / name, bytes));
  }
  // A style table of `rows` rows, each value `value`.
  void voice(std::string_view id, std::size_t rows, float value) const {
    const std::vector<float> table(rows * 256, value);
    // The file is the floats' raw bytes with no header, 1024 bytes to a row of 256.
    write("voices/" + std::string(id) + ".bin",
          std::string_view(reinterpret_cast<const char*>(table.data()), table.size() * sizeof(float)));
  }
  [[nodiscard]] const fs::path& path() const { return temp_.path(); }

 private:
  cw::testing::TempFolder temp_;
};

KokoroVoice voice(std::string_view id) {
  // The result is dereferenced without a check, so the id must be one that find_kokoro_voice()
  // knows, even where its file is absent from the folder.
  return *find_kokoro_voice(id);
}

std::vector<float> heart_row(std::size_t row) {
  auto bytes = read_file(fs::path(CW_KOKORO_VOICES) / "af_heart.bin");
  // 522240 bytes are 510 rows of 1024, so row must be 0 to 509.
  EXPECT_TRUE(bytes && bytes->size() == 522240u);
  std::vector<float> values(256);
  std::memcpy(values.data(), bytes->data() + row * 1024, 1024);
  return values;
}

// What the echo graph gives for the ids between the padding.
std::vector<float> echo(const std::vector<std::int64_t>& ids, std::span<const float> style, float speed) {
  // The zeros before and after the ids stand for the padding. With 256 style values and the speed,
  // n ids give n + 259 samples: {43, 44} gives 0, 43/256, 44/256, 0, then the style row and
  // speed/16384.
  std::vector<float> out{0.0f};
  for (const auto id : ids) out.push_back(static_cast<float>(id) * testing::kEchoIdScale);
  out.push_back(0.0f);
  out.insert(out.end(), style.begin(), style.end());
  out.push_back(speed * testing::kEchoSpeedScale);
  return out;
}

// A reading of the chunks' trimmed samples with `pauses[i]` zeros after
// chunk i, levelled to 0.89.
std::vector<float> reading(const std::vector<std::vector<float>>& chunks,
                           const std::vector<std::size_t>& pauses) {
  std::vector<float> out;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const auto kept = trim_silence(chunks[i]);
    out.insert(out.end(), kept.samples.begin(), kept.samples.end());
    if (i < pauses.size()) out.insert(out.end(), pauses[i], 0.0f);
  }
  // One peak is taken over the joined chunks, so their loudness relative to each other is kept.
  // The floor under the peak avoids dividing by zero when every sample is zero.
  float peak = 0;
  for (const float s : out) peak = std::max(peak, std::abs(s));
  for (float& s : out) s *= 0.89f / std::max(peak, 0.000001f);
  return out;
}

void expect_samples(const std::vector<float>& actual, const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    // The tolerance is absolute up to 1 and grows with the expected value above that.
    ASSERT_NEAR(actual[i], expected[i], 1e-6f * std::max(1.0f, std::abs(expected[i]))) << "sample " << i;
  }
}

// GoogleTest makes a new fixture for each test, so voice files added by one test are not seen by
// another. The engine is declared after the folder and so is released before the folder is
// removed.
class KokoroEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = KokoroEngine::load(folder.path());
    // A fatal failure in SetUp keeps the test body from running, so no test uses a null engine.
    ASSERT_TRUE(loaded) << loaded.error().with_causes();
    engine = *loaded;
  }
  std::expected<Speech, SpeechError> say(std::string_view text, std::string_view id = "af_heart",
                                         float speed = 1.0f) const {
    return engine->synthesize(text, voice(id), speed);
  }
  KokoroFolder folder;
  std::shared_ptr<KokoroEngine> engine;
};

TEST_F(KokoroEngineTest, TheModelSeesIdsStyleRowAndSpeed) {
  EXPECT_EQ(engine->token_count(), 114u);
  struct Case {
    const char* text;
    std::vector<std::int64_t> ids;
    std::size_t row;
    float speed;
  };
  // The expected row is the number of ids less one: "Bad!" has five and uses row 4. At the ends it
  // is held to the file's rows: 600 ids use the last row, 509, and no ids use row 0. The 600
  // letters are one word and stay in one chunk.
  const Case cases[] = {
      // ǂ has no id: left out; two tokens use row 1.
      {"odd", {43, 44}, 1, 1.0f},
      {"ab.", {43, 44, 4}, 2, 0.7f},
      {"Bad!", {44, 156, 72, 46, 5}, 4, 1.3f},
      {"long", std::vector<std::int64_t>(600, 43), 509, 1.0f},
      {"hush", {}, 0, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto speech = say(c.text, "af_heart", c.speed);
    ASSERT_TRUE(speech) << speech.error().with_causes();
    expect_samples(speech->samples, reading({echo(c.ids, heart_row(c.row), c.speed)}, {}));
  }
}

TEST_F(KokoroEngineTest, ParagraphsAndSentencesAreJoinedWithPauses) {
  const auto ab = echo({43, 44, 4}, heart_row(2), 1.0f);
  const auto bad = echo({44, 156, 72, 46, 4}, heart_row(4), 1.0f);
  struct Case {
    const char* text;
    std::size_t pause;
  };
  // At 24000 samples a second, 5280 is 220 ms between sentences, and 5520 adds 230 ms between
  // paragraphs. Further blank lines add nothing. In the "\r\n\r\n" case no two line feeds touch,
  // so just the sentence pause is expected.
  const Case cases[] = {
      {"ab.\n\nbad.", 5280 + 5520},
      {"  ab. \n\n\n\n\n bad.\n\n", 5280 + 5520},
      {"ab.\n\n\nbad.", 5280 + 5520},
      {"ab.\r\n\r\nbad.", 5280},
      {"ab. bad.", 5280},
      {"ab.\nbad.", 5280},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto speech = say(c.text);
    ASSERT_TRUE(speech) << speech.error().with_causes();
    expect_samples(speech->samples, reading({ab, bad}, {c.pause}));
    // Each chunk's word over its voiced time, the second after the first
    // chunk and the pause.
    const auto first = trim_silence(ab);
    const auto second = trim_silence(bad);
    // The chunk's own times start at its first kept sample, so the second chunk is moved by the
    // samples kept from the first plus the pause, in milliseconds.
    const double offset = static_cast<double>(first.samples.size() + c.pause) * 1000 / 24000;
    ASSERT_EQ(speech->words.size(), 2u);
    EXPECT_EQ(speech->words[0].text, "ab.");
    EXPECT_DOUBLE_EQ(speech->words[0].start, first.voice_start_ms);
    // "ab." is three characters and the word fills two, so it ends at 2/3 of the voiced time. By
    // the same count "bˈæd." gives 4/5 below.
    EXPECT_DOUBLE_EQ(speech->words[0].end,
                     first.voice_start_ms + 2 * (first.voice_end_ms - first.voice_start_ms) / 3);
    EXPECT_EQ(speech->words[1].text, "bad.");
    EXPECT_DOUBLE_EQ(speech->words[1].start, offset + second.voice_start_ms);
    EXPECT_DOUBLE_EQ(speech->words[1].end,
                     offset + second.voice_start_ms + 4 * (second.voice_end_ms - second.voice_start_ms) / 5);
  }
}

TEST_F(KokoroEngineTest, WordsShareTheVoicedTimeByPhonemePosition) {
  auto speech = say("ab bad, odd.");
  ASSERT_TRUE(speech) << speech.error().with_causes();
  // "ab bˈæd, aǂb." : 13 characters, 11 ids.
  const auto kept = trim_silence(echo({43, 44, 16, 44, 156, 72, 46, 3, 16, 43, 44, 4}, heart_row(11), 1.0f));
  // Time is shared by characters, not ids: ǂ has no id but still takes a step, so "odd." runs from
  // 9 to 12. Marks and spaces take a step each and belong to no word.
  const double step = (kept.voice_end_ms - kept.voice_start_ms) / 13;
  const double s = kept.voice_start_ms;
  EXPECT_EQ(speech->words, (std::vector<WordTime>{{"ab", s + 0 * step, s + 2 * step},
                                                  {"bad,", s + 3 * step, s + 7 * step},
                                                  {"odd.", s + 9 * step, s + 12 * step}}));
}

TEST_F(KokoroEngineTest, AQuietChunkIsKeptWholeAndRaised) {
  folder.voice("af_bella", 1, 0.0f);
  auto speech = say("hush", "af_bella");
  ASSERT_TRUE(speech) << speech.error().with_causes();
  // Padding, the zero style row and the speed: all below the threshold.
  ASSERT_EQ(speech->samples.size(), 2u + 256 + 1);
  // The speed sample, 1/16384 or about 0.00006, is the loudest one and above the floor of
  // 0.000001, so levelling brings it to 0.89. The word then ends at the last sample, index 258 of
  // 259.
  EXPECT_FLOAT_EQ(speech->samples.back(), 0.89f);
  EXPECT_EQ(speech->words, (std::vector<WordTime>{{"hush", 0, 258.0 * 1000 / 24000}}));
}

TEST_F(KokoroEngineTest, AOneRowVoiceFileServesEveryChunk) {
  folder.voice("am_puck", 1, 0.25f);
  auto speech = say("ab. Bad!", "am_puck");
  ASSERT_TRUE(speech) << speech.error().with_causes();
  // The chunks have three and five ids, which would pick rows 2 and 4 in a full file; here both
  // must use the single row.
  const std::vector<float> row(256, 0.25f);
  expect_samples(speech->samples,
                 reading({echo({43, 44, 4}, row, 1.0f), echo({44, 156, 72, 46, 5}, row, 1.0f)}, {5280}));
}

TEST_F(KokoroEngineTest, RefusesWhatCannotBeRead) {
  EXPECT_EQ(say("ab.", "am_fenrir").error().text,
            "reading " + (folder.path() / "voices/am_fenrir.bin").string());
  // 1000 bytes are not a whole number of 1024-byte rows, and the empty file has no row at all.
  folder.write("voices/am_michael.bin", std::string(1000, '\0'));
  folder.write("voices/af_nicole.bin", "");
  for (const auto* id : {"am_michael", "af_nicole"}) {
    EXPECT_EQ(say("ab.", id).error(),
              SpeechError{(folder.path() / "voices" / (std::string(id) + ".bin")).string() +
                          " is not a voice file"});
  }
  // The style file is opened without following a link.
  fs::create_symlink(folder.path() / "voices/af_heart.bin", folder.path() / "voices/af_bella.bin");
  // The link's target is a good style file, so the refusal comes from the link itself.
  EXPECT_EQ(say("ab.", "af_bella").error().text,
            "reading " + (folder.path() / "voices/af_bella.bin").string());

  for (const auto* text : {"", "   ", "( )", "\n\n.\n\n"}) {
    EXPECT_EQ(say(text).error(), SpeechError{"there is nothing to say in the text"}) << text;
  }
  // NaN compares false with any number and infinity is greater than zero, so a test for speed <= 0
  // would let both through.
  for (const float speed :
       {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(say("ab.", "af_heart", speed).error(), SpeechError{"speed must be a positive number"}) << speed;
  }
}

// The narration's stop reaches the reading: a raised stop runs no more of
// the model and answers "cancelled"; an unraised one changes nothing.
TEST_F(KokoroEngineTest, AStopEndsTheReading) {
  const std::string text = "ab bad. Odd ab!\n\nBad, bad ab.";
  std::stop_source stop;
  const auto read = engine->synthesize(text, voice("af_heart"), 1.0f, stop.get_token());
  ASSERT_TRUE(read) << read.error().with_causes();
  EXPECT_EQ(read->samples, say(text)->samples);
  // A stop cannot be taken back, so the undisturbed reading comes first. Raising it before the
  // call makes the answer independent of timing.
  stop.request_stop();
  EXPECT_EQ(engine->synthesize(text, voice("af_heart"), 1.0f, stop.get_token()).error(),
            SpeechError{"cancelled"});
}

TEST_F(KokoroEngineTest, TwoThreadsAtOnceReadAsOneAfterTheOther) {
  const std::string a = "ab bad. Odd ab!\n\nBad, bad ab.";
  const std::string b = "odd odd. ab";
  const auto alone_a = say(a);
  const auto alone_b = say(b, "af_heart", 1.2f);
  ASSERT_TRUE(alone_a && alone_b);
  std::expected<Speech, SpeechError> together_a, together_b;
  {
    // Both threads share one engine but write to separate results. A jthread joins when it is
    // destroyed, so the closing brace ends both before the results are compared. The different
    // texts and speeds would show inputs mixed between them.
    std::jthread first([&] {
      for (int i = 0; i < 20; ++i) together_a = say(a);
    });
    std::jthread second([&] {
      for (int i = 0; i < 20; ++i) together_b = say(b, "af_heart", 1.2f);
    });
  }
  ASSERT_TRUE(together_a && together_b);
  EXPECT_EQ(together_a->samples, alone_a->samples);
  EXPECT_EQ(together_a->words, alone_a->words);
  EXPECT_EQ(together_b->samples, alone_b->samples);
  EXPECT_EQ(together_b->words, alone_b->words);
}

TEST(KokoroEngineLoad, SessionThreadsFollowTheUsableCpus) {
  EXPECT_EQ(kokoro_session_threads(), static_cast<int>(std::min(usable_cpus(), 8u)));
  cw::testing::NarrowedAffinity narrowed(2);
  ASSERT_EQ(narrowed.cpus(), 2u) << "the test needs two CPUs";
  // The second call must give 2, so the count has to follow the CPUs usable at the time of the
  // call, not a value kept from the first.
  EXPECT_EQ(kokoro_session_threads(), 2);
}

TEST(KokoroEngineLoad, NamesWhatFailed) {
  {
    KokoroFolder folder;
    fs::remove(folder.path() / "us_gold.json");
    auto loaded = KokoroEngine::load(folder.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text, "reading us_gold.json");
    EXPECT_EQ(loaded.error().causes.size(), 1u);
  }
  {
    KokoroFolder folder;
    fs::remove(folder.path() / "us_silver.json");
    auto loaded = KokoroEngine::load(folder.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text, "reading us_silver.json");
  }
  {
    KokoroFolder folder;
    folder.write("us_gold.json", "[1]");
    auto loaded = KokoroEngine::load(folder.path());
    ASSERT_FALSE(loaded);
    // "[1]" is valid JSON but not an object. Comparing with build_lexicon()'s own error checks
    // that load passes it on unchanged.
    EXPECT_EQ(loaded.error(), build_lexicon("[1]", kSilver).error());
  }
  {
    KokoroFolder folder;
    fs::remove(folder.path() / "model.onnx");
    auto loaded = KokoroEngine::load(folder.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text, "loading the voice model");
    ASSERT_EQ(loaded.error().causes.size(), 1u);
    EXPECT_NE(loaded.error().causes[0].find("model.onnx"), std::string::npos) << loaded.error().causes[0];
  }
  {
    KokoroFolder folder;
    // The constructor has already put a model.onnx there, so the copy must overwrite it. This
    // graph loads without error; the missing output shows up at the first synthesis.
    fs::copy_file(testing::kokoro_echo_graphs() / "no-waveform" / "model.onnx", folder.path() / "model.onnx",
                  fs::copy_options::overwrite_existing);
    auto loaded = KokoroEngine::load(folder.path());
    ASSERT_TRUE(loaded) << loaded.error().with_causes();
    auto speech = (*loaded)->synthesize("ab.", voice("af_heart"), 1.0f);
    ASSERT_FALSE(speech);
    EXPECT_NE(speech.error().with_causes().find("waveform"), std::string::npos)
        << speech.error().with_causes();
  }
}

// A runtime that cannot start is the load's error as the runtime words it.
// In a new process of this program (no environment yet) the address space is
// capped below what the runtime library needs to be mapped, so its real
// loader fails; the dictionaries before it still read.
bool load_fails_to_start_the_runtime() {
  // Made before the cap, since writing the graphs may start Python, and a child process inherits
  // the limit.
  const KokoroFolder folder;
  const auto fail = [](const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
  };
  if (ort_environments_made() != 0) return fail("an environment exists already");
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages <= 0) return fail("no address-space size");
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return fail("getrlimit");
  const rlimit before = limit;
  // The first number in statm is the mapped size in pages; turned into bytes, it gets 16 MiB of
  // headroom for the dictionaries. Just the soft limit is lowered, so the process may raise it
  // again afterwards.
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (16u << 20);
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return fail("setrlimit");
  auto loaded = KokoroEngine::load(folder.path());
  ::setrlimit(RLIMIT_AS, &before);
  if (loaded) return fail("loaded");
  if (loaded.error().text != "starting ONNX Runtime" || loaded.error().causes.size() != 1 ||
      loaded.error().causes[0].empty())
    return fail(loaded.error().with_causes());
  return true;
}

TEST(KokoroEngineLoadDeathTest, ARuntimeThatCannotStartIsPassedUp) {
  // In this style GoogleTest starts the program anew for the child and runs this test alone, so no
  // earlier test has made an environment there. A plain fork would inherit one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(load_fails_to_start_the_runtime() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(CachedKokoroEngine, LoadsOncePerFolder) {
  KokoroFolder one;
  KokoroFolder two;
  auto first = cached_kokoro_engine(one.path());
  ASSERT_TRUE(first) << first.error().with_causes();
  // Taken as a baseline, so loads made by earlier tests in the same process do not matter.
  const auto loads = kokoro_engine_loads();
  // The same folder again reads no file.
  fs::remove(one.path() / "model.onnx");
  // With the model gone a new load would fail, so success here means the held engine was returned.
  auto same = cached_kokoro_engine(one.path());
  ASSERT_TRUE(same);
  EXPECT_EQ(same->get(), first->get());
  EXPECT_EQ(kokoro_engine_loads(), loads);

  // A folder that fails leaves the cache as it was.
  KokoroFolder broken;
  fs::remove(broken.path() / "us_gold.json");
  EXPECT_FALSE(cached_kokoro_engine(broken.path()));
  auto still = cached_kokoro_engine(one.path());
  ASSERT_TRUE(still);
  EXPECT_EQ(still->get(), first->get());

  auto other = cached_kokoro_engine(two.path());
  ASSERT_TRUE(other);
  // The first engine is still held here, so the new one cannot have been given its address.
  EXPECT_NE(other->get(), first->get());
  EXPECT_EQ(other->get()->folder(), two.path());
  // The first engine stays usable by whoever holds it.
  EXPECT_TRUE((*first)->synthesize("ab.", voice("af_heart"), 1.0f));
}

}  // namespace
}  // namespace cw::speech
