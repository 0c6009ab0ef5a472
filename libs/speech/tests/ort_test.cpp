/*
 * Checks how ONNX Runtime is started and shared, then how sessions run graphs and word their
 * failures. The environment is one per process and stays once made, so tests that need a process
 * without one run in a child through in_fresh_process and report by exit code. The session tests
 * take the shared environment from their fixture, open small graphs from the fixtures folder and
 * compare outputs with values worked out by hand. Error texts are compared in full where the
 * program words them, and by a fragment or mere presence where the runtime does.
 */
#include "cw/speech/ort.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cw/testing/files.hpp"
#include "fixtures.hpp"

namespace cw::speech {
namespace {

namespace fs = std::filesystem;
using cw::testing::TempFolder;

// Copies an output into a vector so that it can be compared and printed. A failed read gives an
// empty vector, so comparing it with expected values fails the test instead of reading through an
// error.
template <typename T>
std::vector<T> values(const std::expected<std::span<const T>, SpeechError>& read) {
  if (!read) return {};
  return {read->begin(), read->end()};
}

TEST(OrtRuntime, TheConfiguredLibraryIsTheBuildsRelease) {
  EXPECT_EQ(ort_library_path(), fs::path(CW_ONNXRUNTIME_LIBRARY));
  EXPECT_TRUE(ort_library_path().is_absolute());
  auto env = ort_environment();
  ASSERT_TRUE(env) << env.error().with_causes();
  EXPECT_EQ((*env)->version, "1.31.1");
  EXPECT_EQ(kOrtLibraryVersion, "1.31.1");
  EXPECT_NE((*env)->api, nullptr);
}

// Runs `body` in a new process of this program (where no environment exists
// yet); it passes when the body returns true. The body says why it failed on
// its standard error, which the failure shows.
void in_fresh_process(bool (*body)()) {
  // The "threadsafe" style starts the program again for the child. The "fast" style only forks,
  // and the child would inherit an environment made by an earlier test, which would spoil the
  // counts of 0 and 1 checked in the bodies.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code is the whole verdict: the empty pattern accepts whatever was printed. _Exit
  // leaves without running static destructors or exit handlers. As `body` is a plain function
  // pointer, the lambdas passed in cannot capture anything.
  EXPECT_EXIT(std::_Exit(body() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Hands `ok` back so that checks can be chained with && or end the body early. A failed EXPECT in
// the child would not reach the parent, hence the printed line and the returned value. `why` is
// built even when `ok` is true, so callers must not read an error that may not exist.
bool says(bool ok, const std::string& why) {
  if (!ok) std::fprintf(stderr, "%s\n", why.c_str());
  return ok;
}

// A library that does not load leaves the slot empty: the next call, with
// the right library, makes the one environment.
TEST(OrtRuntimeDeathTest, AFailedStartIsTriedAgain) {
  in_fresh_process([] {
    // An absolute path with no file, a bare file name and a real library of another kind (zlib)
    // must fail alike, with the same text and exactly one cause that is not empty.
    for (const char* library :
         {"/nonexistent/libonnxruntime.so.1", "libonnxruntime.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"}) {
      auto failed = ort_environment(library);
      if (!says(!failed, std::string("started from ") + library)) return false;
      if (!says(failed.error().text == "starting ONNX Runtime" && failed.error().causes.size() == 1 &&
                    !failed.error().causes[0].empty(),
                failed.error().with_causes()))
        return false;
    }
    // Failed starts must not be counted, or the check for one environment below would see more.
    if (!says(ort_environments_made() == 0, "made one")) return false;
    auto env = ort_environment();
    // The message argument is evaluated before the call, so the error is read only when there is
    // no environment.
    return says(env.has_value(), env ? "" : env.error().with_causes()) &&
           says(ort_environments_made() == 1, "not made once");
  });
}

// Another release, even one that serves the API level asked for, is
// refused; the build's own starts afterwards.
TEST(OrtRuntimeDeathTest, AnotherReleaseIsRefused) {
  in_fresh_process([] {
    auto failed = ort_environment(CW_OTHER_ONNXRUNTIME);
    if (!says(!failed, "started from another release")) return false;
    // The other library hands on the real function table and differs in its version string alone,
    // so that string must be what is compared. The message gives the path, the release found and
    // the release wanted.
    const std::string want =
        "starting ONNX Runtime: " + std::string(CW_OTHER_ONNXRUNTIME) + " is ONNX Runtime 1.30.0, not 1.31.1";
    if (!says(failed.error().with_causes() == want, failed.error().with_causes())) return false;
    auto env = ort_environment();
    return says(env.has_value(), env ? "" : env.error().with_causes()) &&
           says(ort_environments_made() == 1, "not made once");
  });
}

// The vector has its full size before the threads start and each thread writes its own element, so
// no lock is needed; the joins come before the result is read. A failed start leaves a null.
// Callers compare the addresses and do not follow them.
std::vector<const OrtEnvironment*> from_eight_threads() {
  std::vector<const OrtEnvironment*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      auto env = ort_environment();
      seen[i] = env ? env->get() : nullptr;
    });
  for (auto& t : threads) t.join();
  return seen;
}

TEST(OrtRuntime, EnginesShareOneEnvironment) {
  auto first = ort_environment();
  auto second = ort_environment();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());
  for (const auto* env : from_eight_threads()) EXPECT_EQ(env, first->get());
  // The count covers the whole process, so it is 1 whether or not other tests have used the
  // environment before this one.
  EXPECT_EQ(ort_environments_made(), 1u);
}

// Eight threads at once in a process that has none yet: one is made.
TEST(OrtRuntimeDeathTest, ConcurrentFirstUseMakesOne) {
  in_fresh_process([] {
    auto seen = from_eight_threads();
    // Eight failed starts would give eight equal nulls, so equality alone would pass; the first
    // must also be a real environment.
    bool same = seen[0] != nullptr;
    for (const auto* env : seen) same = same && env == seen[0];
    return says(same, "not one environment") && says(ort_environments_made() == 1, "not made once");
  });
}

// Gets the shared environment before each session test. A fatal failure in SetUp keeps the test
// body from running, so the bodies use `env` without checking it.
class OrtSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = ort_environment();
    ASSERT_TRUE(made) << made.error().with_causes();
    env = *made;
  }
  OrtEnvironmentHandle env;
};

TEST_F(OrtSessions, RunsTheKokoroShapedGraphOverOurBuffers) {
  auto session = open_kokoro_session(env, testing::voice_graphs(), 2);
  ASSERT_TRUE(session) << session.error().with_causes();
  EXPECT_EQ(session->input_names(), (std::vector<std::string>{"input_ids", "style", "speed"}));
  EXPECT_EQ(session->output_names(), (std::vector<std::string>{"waveform"}));
  std::vector<std::int64_t> ids = {0, 5, 9};
  std::vector<float> style(256, 0.5f);
  std::vector<float> speed = {1.0f};
  std::vector<float> slow = {0.5f};
  const std::array<const char*, 1> outputs = {"waveform"};
  // Both runs share the ids and the style and differ in speed alone, so a difference in the sound
  // can only come from that input.
  auto run = [&](std::span<const float> pace) {
    const std::array<NamedInput, 3> inputs = {NamedInput{"input_ids", InputTensor(ids, {1, 3})},
                                              NamedInput{"style", InputTensor(style, {1, 256})},
                                              NamedInput{"speed", InputTensor(pace, {1})}};
    return session->run(inputs, outputs);
  };
  auto normal = run(speed);
  ASSERT_TRUE(normal) << normal.error().with_causes();
  auto halved = run(slow);
  ASSERT_TRUE(halved);
  auto wave = normal->floats("waveform");
  auto half = halved->floats("waveform");
  ASSERT_TRUE(wave && half);
  // The test graph gives 256 samples for each id: 3 ids make 768.
  ASSERT_EQ(wave->size(), 3u * 256u);
  EXPECT_EQ(values(normal->shape("waveform")), (std::vector<std::int64_t>{1, 768}));
  // The graph's samples scale with speed, so 0.5 in place of 1.0 halves them. A step of 97 checks
  // eight samples, 0 to 679, each at a different place within its block of 256.
  for (std::size_t i = 0; i < wave->size(); i += 97) EXPECT_FLOAT_EQ((*half)[i], (*wave)[i] * 0.5f) << i;
  // The values outlive the run's tensors: read them after a later run.
  EXPECT_FLOAT_EQ((*wave)[0] * 0.5f, (*half)[0]);

  // Asking for the wrong element type, or for a name the run did not give, is an error with its
  // own text and not an empty result.
  auto wrong_type = normal->int64s("waveform");
  ASSERT_FALSE(wrong_type);
  EXPECT_EQ(wrong_type.error().text, "the output waveform does not hold 64-bit integers");
  auto absent = normal->floats("audio");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().text, "the model gave no output audio");
}

TEST_F(OrtSessions, AShortTensorFailsBeforeTheRun) {
  auto session = open_kokoro_session(env, testing::voice_graphs(), 1);
  ASSERT_TRUE(session);
  std::vector<std::int64_t> ids = {1};
  // One value short of the 256 that the first case's shape asks for.
  std::vector<float> style(255, 0.5f);
  std::vector<float> speed = {1.0f};
  const std::array<const char*, 1> outputs = {"waveform"};
  struct Case {
    std::vector<std::int64_t> style_shape;
    const char* text;
  };
  // The first shape multiplies out to 256 against 255 values held. The second has the right count
  // but for its sign, and the message must speak of the sign, not of the count.
  for (const auto& c : {Case{{1, 256}, "the input style holds 255 values, its shape [1, 256] takes 256"},
                        Case{{-1, 255}, "the input style has a negative dimension"}}) {
    const std::array<NamedInput, 3> inputs = {NamedInput{"input_ids", InputTensor(ids, {1, 1})},
                                              NamedInput{"style", InputTensor(style, c.style_shape)},
                                              NamedInput{"speed", InputTensor(speed, {1})}};
    auto ran = session->run(inputs, outputs);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().with_causes(), c.text);
  }
  // The runtime's own refusal comes as its message alone.
  const std::array<NamedInput, 1> only_ids = {NamedInput{"input_ids", InputTensor(ids, {1, 1})}};
  auto ran = session->run(only_ids, outputs);
  ASSERT_FALSE(ran);
  EXPECT_TRUE(ran.error().causes.empty());
  // The wording belongs to the runtime, so the test looks only for the name of an input that was
  // left out.
  EXPECT_NE(ran.error().text.find("style"), std::string::npos) << ran.error().text;
}

TEST_F(OrtSessions, Q4GraphsReadTheirWeightsFile) {
  auto session = open_q4_session(env, 1, testing::voice_graphs(), "speech_encoder");
  ASSERT_TRUE(session) << session.error().with_causes();
  std::vector<float> audio = {0.25f, -1.0f, 3.0f};
  const std::array<NamedInput, 1> inputs = {NamedInput{"audio_values", InputTensor(audio, {1, 3})}};
  const std::array<const char*, 2> outputs = {"audio_features", "audio_tokens"};
  auto ran = session->run(inputs, outputs);
  ASSERT_TRUE(ran) << ran.error().with_causes();
  // Each feature is twice its audio value, as 0.25 gives 0.5. These doublings are exact in binary
  // floats, so plain equality will do.
  EXPECT_EQ(values(ran->floats("audio_features")), (std::vector<float>{0.5f, -2.0f, 6.0f}));
  EXPECT_EQ(values(ran->int64s("audio_tokens")), (std::vector<std::int64_t>{1, 3}));
  auto wrong_type = ran->floats("audio_tokens");
  ASSERT_FALSE(wrong_type);
  EXPECT_EQ(wrong_type.error().text, "the output audio_tokens does not hold 32-bit floats");
}

// Both ways of opening a session must apply the same rule: a graph that states no rate is
// accepted, as is one that states 24000, while another number and a text that is no number are
// refused with different messages.
TEST_F(OrtSessions, AGraphMustMakeItsSoundAtTheProgramsRate) {
  struct Case {
    const char* folder;
    const char* refusal;  // none: opens
  };
  const std::vector<Case> cases = {
      {"", nullptr},  // states no rate
      {"rate-24000", nullptr},
      {"rate-22050", "the model makes its sound at 22050 Hz, the program at 24000 Hz"},
      {"rate-text", "the model's sample_rate \"24 kHz\" is not a number of samples a second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Appending the empty name of the first case gives the same folder with a trailing slash, so
    // that case opens the plain graphs.
    const auto folder = testing::voice_graphs() / c.folder;
    auto kokoro = open_kokoro_session(env, folder, 1);
    auto encoder = open_q4_session(env, 1, folder, "speech_encoder");
    // Cases that open stop here: a null refusal must not reach the lines below, which join it to a
    // string.
    if (c.refusal == nullptr) {
      EXPECT_TRUE(kokoro) << kokoro.error().with_causes();
      EXPECT_TRUE(encoder) << encoder.error().with_causes();
      continue;
    }
    ASSERT_FALSE(kokoro);
    EXPECT_EQ(kokoro.error().with_causes(), c.refusal);
    ASSERT_FALSE(encoder);
    // The refusal is the same, but this opener puts it as a cause under its own text naming the
    // graph, where the Kokoro one gives it bare.
    EXPECT_EQ(encoder.error().with_causes(),
              std::string("loading the voice model (speech_encoder): ") + c.refusal);
  }
  auto stated = open_kokoro_session(env, testing::voice_graphs() / "rate-24000", 1);
  ASSERT_TRUE(stated);
  const auto rate = stated->metadata("sample_rate");
  ASSERT_TRUE(rate) << rate.error().with_causes();
  EXPECT_EQ(*rate, "24000");
  const auto speaker = stated->metadata("speaker");
  ASSERT_TRUE(speaker) << speaker.error().with_causes();
  // A key the graph does not have is a successful read holding nothing. The outer result fails
  // only when reading itself fails, so the two cases stay apart.
  EXPECT_EQ(*speaker, std::nullopt);
}

TEST_F(OrtSessions, MissingFilesNameTheGraph) {
  TempFolder temp;
  auto missing = open_q4_session(env, 1, temp.path(), "speech_encoder");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "loading the voice model (speech_encoder)");
  ASSERT_EQ(missing.error().causes.size(), 1u);
  EXPECT_NE(missing.error().causes[0].find("speech_encoder_q4.onnx"), std::string::npos)
      << missing.error().causes[0];

  // The graph without its weights file beside it.
  fs::create_directory(temp / "onnx");
  fs::copy_file(testing::voice_graphs() / "onnx" / "speech_encoder_q4.onnx",
                temp / "onnx" / "speech_encoder_q4.onnx");
  // The graph file is found this time and loading fails later, for want of its weights, yet the
  // caller sees the same text. The cause is checked only for being there.
  auto no_data = open_q4_session(env, 1, temp.path(), "speech_encoder");
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error().text, "loading the voice model (speech_encoder)");
  ASSERT_EQ(no_data.error().causes.size(), 1u);
  EXPECT_FALSE(no_data.error().causes[0].empty());

  auto no_kokoro = open_kokoro_session(env, temp.path(), 1);
  ASSERT_FALSE(no_kokoro);
  EXPECT_TRUE(no_kokoro.error().causes.empty());  // the engine words it
  EXPECT_NE(no_kokoro.error().text.find("model.onnx"), std::string::npos) << no_kokoro.error().text;

  // The byte 0xfe never occurs in UTF-8, though a Linux path may hold it. That folder does not
  // exist either, so the expected cause shows that the encoding is refused before a missing file
  // is reported.
  auto not_utf8 = open_q4_session(env, 1, temp.path() / std::string("\xfe"), "speech_encoder");
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().with_causes(),
            "loading the voice model (speech_encoder): model path is not UTF-8");
}

}  // namespace
}  // namespace cw::speech
