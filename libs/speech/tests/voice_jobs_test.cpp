/*
 * Exercises the work behind making a voice, reading narration and playing previews, using takes
 * made by ffmpeg, small test graphs and a loopback model server. The first tests call the plain
 * functions directly. The two fixtures then build an OnDeviceSpeech from settings whose callbacks
 * write into temporary folders, run one job and read its messages back from a channel. Jobs run on
 * the caller's thread and are drained once they return, except where a test stops one in mid-work
 * and needs a second thread. The callbacks capture the fixture by pointer, so it must outlive the
 * speech object.
 */
#include "cw/speech/voice_jobs.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "clone_graphs.hpp"
#include "cw/core/files.hpp"
#include "cw/media/audio.hpp"
#include "cw/speech/chatterbox.hpp"
#include "cw/speech/kokoro.hpp"
#include "cw/speech/on_device.hpp"
#include "cw/testing/files.hpp"
#include "kokoro_graphs.hpp"
#include "model_server.hpp"
// The media library's fixtures (ffmpeg at test time); this folder has a fixtures.hpp of its own.
#include <fixtures.hpp>

namespace cw::speech {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Samples per second of the generated takes, so 24'000 samples are one second throughout. The
// filter text in make_take spells the same rate out as s=24000, and the two must change together.
constexpr std::size_t kRate = 24000;

// A take: `lead` silent samples, `voiced` samples at `level`, `tail` silent
// samples, written by ffmpeg as 16-bit WAV at 24 kHz (exact to the sample).
fs::path make_take(const fs::path& folder, const std::string& name, std::size_t lead, std::size_t voiced,
                   std::size_t tail, double level = 0.5) {
  const fs::path path = folder / (name + ".wav");
  // aevalsrc evaluates this for each sample number n. The product of the two comparisons is 1 only
  // inside [lead, lead + voiced). The commas are escaped because a bare comma would end the filter
  // in ffmpeg's graph syntax.
  const std::string expr = fmt::format("if(gte(n\\,{})*lt(n\\,{})\\,{}\\,0)", lead, lead + voiced, level);
  const auto made =
      cw::media::testing::ffmpeg({"-f", "lavfi", "-i",
                                  fmt::format("aevalsrc=exprs={}:s=24000:n=1024:d={}", expr,
                                              static_cast<double>(lead + voiced + tail) / kRate),
                                  "-c:a", "pcm_s16le", path.string()});
  // A failed ffmpeg run is recorded without stopping the test, and the path is returned anyway, so
  // later failures in the same test may only be a result of this one.
  EXPECT_TRUE(made) << made.error();
  return path;
}

// Reads a file back as mono samples at the speech rate. A decode error is recorded as a test
// failure and gives an empty vector, so callers that compare sizes fail as well instead of reading
// past the end.
std::vector<float> decode(const fs::path& file) {
  auto pcm = media::extract_pcm(file, media::Origin::Imported, kSpeechRate, 1);
  EXPECT_TRUE(pcm) << (pcm ? "" : pcm.error().to_string());
  if (!pcm) return {};
  return {pcm->samples().begin(), pcm->samples().end()};
}

// Takes messages until try_recv gives something other than a message, without waiting. An empty
// channel ends the loop just as a closed one does, so call it only after the sending job has
// finished, or late messages are missed.
template <typename T>
std::vector<T> drain_all(Receiver<T>& rx) {
  std::vector<T> out;
  for (auto r = rx.try_recv(); std::holds_alternative<T>(r); r = rx.try_recv())
    out.push_back(std::get<T>(std::move(r)));
  return out;
}

// The refusal text for a given count of whole seconds. The count is rounded, not cut: 9.7 s of
// voice is reported as 10 s although it is still below the limit.
std::string too_little(int seconds) {
  return fmt::format(
      "These recordings have {} s of voice; at least 10 s are needed (about 20 s sounds best). Record more, "
      "or pick more takes.",
      seconds);
}

TEST(ReadVoiceTakes, CutsJoinsAndChecksTheVoice) {
  cw::testing::TempFolder dir;
  const fs::path silent = make_take(dir.path(), "silent", 48'000, 0, 0);
  const fs::path short_take = make_take(dir.path(), "short", 2'400, 21'600, 2'400);  // 0.9 s
  const fs::path one_second = make_take(dir.path(), "one", 2'400, 24'000, 2'400);
  // 11 s of voice, enough to pass the 10 s minimum alone. It is paired with the silent and short
  // takes so that their effect shows in the sample count and not as a refusal.
  const fs::path eleven = make_take(dir.path(), "eleven", 1'000, 264'000, 500);
  const fs::path six = make_take(dir.path(), "six", 12'000, 144'000, 7'000);
  const fs::path almost = make_take(dir.path(), "almost", 100, 232'800, 100);  // 9.7 s
  const fs::path fifty = make_take(dir.path(), "fifty", 0, 1'200'000, 0);
  const fs::path broken = dir.path() / "broken.wav";
  ASSERT_TRUE(write_file_atomic(broken, "not a recording"));

  // One call of read_voice_takes. An empty `error` means the call must succeed with exactly
  // `samples` samples; otherwise it must fail with a message that begins with `error`.
  struct Case {
    const char* what;
    std::vector<fs::path> takes;
    std::size_t samples = 0;
    std::string error{};
  };
  // The counts hold voiced samples only, as silent ends are cut from each take, plus a pause of
  // 7'200 samples (0.3 s) between kept takes. Two 6 s takes give 144'000 + 7'200 + 144'000 =
  // 295'200. Two 50 s takes would give 2'407'200 and are cut to 2'160'000, which is 90 s.
  const std::vector<Case> cases = {
      {"no recordings", {}, 0, too_little(0)},
      {"a silent take adds nothing, not even a pause", {silent, eleven}, 264'000},
      {"0.9 s is dropped", {short_take, eleven}, 264'000},
      {"1.0 s is kept", {one_second, eleven}, 24'000 + 7'200 + 264'000},
      {"two 6 s takes", {six, six}, 295'200},
      {"9.7 s is refused, said as 10 s", {almost}, 0, too_little(10)},
      // The broken third is never decoded: reading it would fail the job.
      {"90 s at most", {fifty, fifty, broken}, 2'160'000},
      {"an undecodable take", {six, broken}, 0, "Could not read " + broken.string() + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto joined = read_voice_takes(c.takes, false);
    if (c.error.empty()) {
      ASSERT_TRUE(joined) << joined.error();
      EXPECT_EQ(joined->size(), c.samples);
    } else {
      ASSERT_FALSE(joined);
      // Only the beginning is compared, because an undecodable take's message goes on with the
      // decoder's own reason after the path.
      EXPECT_TRUE(joined.error().starts_with(c.error)) << joined.error();
    }
  }
}

TEST(ReadVoiceTakes, LevelsToThePeakAndPassesTheNoiseFilter) {
  cw::testing::TempFolder dir;
  const fs::path quiet = make_take(dir.path(), "quiet", 0, 288'000, 0, 0.2);
  auto levelled = read_voice_takes(std::vector{quiet}, false);
  ASSERT_TRUE(levelled) << levelled.error();
  // The take is a constant 0.2, so scaling its peak to 0.89 multiplies every sample by 4.45 and
  // the whole result sits at the target.
  for (const float s : *levelled) ASSERT_NEAR(s, 0.89f, 1e-4f);

  // With the filter ffmpeg takes the steady level out (the high-pass), and
  // what is left is not voice: the same take has nothing to give.
  auto cleaned = read_voice_takes(std::vector{quiet}, true);
  ASSERT_FALSE(cleaned);
  // The filter is applied here by hand to show why the cleaned take was refused: a constant level
  // is 0 Hz, which an 80 Hz high-pass removes.
  const auto filter = media::voice_cleanup_filter("noise-reduction", 0);
  ASSERT_TRUE(filter);
  EXPECT_EQ(*filter, "highpass=f=80,afftdn=nr=18:nf=-30:tn=1");
  auto filtered = media::extract_pcm(quiet, media::Origin::Imported, kSpeechRate, 1, *filter);
  ASSERT_TRUE(filtered);
  const auto loud = std::ranges::count_if(filtered->samples(), [](float s) { return std::abs(s) > 0.01f; });
  // 240'000 samples are the 10 s minimum, so fewer loud ones than that cannot make up enough
  // voice.
  EXPECT_LT(loud, 240'000);
}

TEST(ReadVoiceTakes, AStopEndsTheReading) {
  cw::testing::TempFolder dir;
  const fs::path six = make_take(dir.path(), "six", 0, 144'000, 0);
  std::stop_source stop;
  // The stop is requested before the call, so the reading has to notice it by itself. The two
  // takes would otherwise join to 12.3 s and succeed.
  stop.request_stop();
  auto joined = read_voice_takes(std::vector{six, six}, false, Progress(stop.get_token()));
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error(), "cancelled");
}

TEST(OwnVoiceIds, StampsIdsAndTimes) {
  using std::chrono::sys_days;
  const auto noon = std::chrono::system_clock::time_point(sys_days{std::chrono::year{2024} / 1 / 1} + 12h);
  // The id is 14 digits of date and time followed by 3 of milliseconds, padded with zeros: 5 ms
  // becomes 005. That fixed width gives the 17 characters checked below.
  EXPECT_EQ(utc_timestamp_id(noon + 123ms), "20240101120000123");
  EXPECT_EQ(new_own_voice_id(noon + 5ms), "my_voice:20240101120000005");
  EXPECT_EQ(new_own_voice_id(noon).size(), std::string("my_voice:").size() + 17);
  // The fraction takes the shortest of 0, 3, 6 or 9 digits that loses nothing: 500 ms prints as
  // .500, 1 µs as .000001 and 7 ns as .000000007.
  EXPECT_EQ(rfc3339_utc(noon), "2024-01-01T12:00:00+00:00");
  EXPECT_EQ(rfc3339_utc(noon + 500ms), "2024-01-01T12:00:00.500+00:00");
  EXPECT_EQ(rfc3339_utc(noon + 1us), "2024-01-01T12:00:00.000001+00:00");
  EXPECT_EQ(rfc3339_utc(noon + std::chrono::nanoseconds(7)), "2024-01-01T12:00:00.000000007+00:00");
  // The bare name and the name followed by a colon both count. A longer word that merely starts
  // the same way does not, so a plain prefix test would be wrong.
  EXPECT_TRUE(is_own_voice_id("my_voice"));
  EXPECT_TRUE(is_own_voice_id("my_voice:abc"));
  EXPECT_FALSE(is_own_voice_id("my_voices"));
}

TEST(ReadingProgress, ChunksCountAtMost98PercentUntilRead) {
  const ReadingShare second{10, 10, 20};  // the second of two 10-character chunks
  // The fraction is (characters before + chunk × part read) / total. With 6 of 15 steps that is
  // (10 + 10 × 0.4) / 20 = 0.7. At 15 steps the part is held at 0.98, giving (10 + 9.8) / 20 =
  // 0.99, and 400 steps give no more.
  EXPECT_FLOAT_EQ(reading_fraction(second, 0), 0.5f);
  EXPECT_FLOAT_EQ(reading_fraction(second, 6), 0.7f);  // 6 / 15 of the chunk
  EXPECT_FLOAT_EQ(reading_fraction(second, 15), 0.99f);
  EXPECT_FLOAT_EQ(reading_fraction(second, 400), 0.99f);
  auto [tx, rx] = make_channel<VoiceJobMsg>(std::nullopt);
  report_reading_progress(tx, second, 6);
  const auto msgs = drain_all(rx);
  ASSERT_EQ(msgs.size(), 1u);
  const auto* stage = std::get_if<VoiceJobMsg::Stage>(&msgs[0].value);
  ASSERT_TRUE(stage);
  EXPECT_EQ(stage->stage, 1u);
  EXPECT_NEAR(stage->fraction, 0.7, 1e-6);
}

// The per-user folder's own voices and previews as the cloud side keeps
// them, written by the test itself.
class VoiceFolders {
 public:
  VoiceJobServices jobs() {
    VoiceJobServices j;
    // Maps an id to its folder, or to nothing when the id is malformed. The prefix has 9
    // characters, so a size of 9 means nothing follows it. Only letters and digits may follow,
    // which keeps separators and dots out of the path; "my_voice:a-b" is refused.
    j.own_voice_dir = [this](std::string_view id) -> std::optional<fs::path> {
      if (!id.starts_with("my_voice:") || id.size() == 9) return std::nullopt;
      for (const char c : id.substr(9))
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
      return own() / std::string(id.substr(9));
    };
    // The bare "my_voice" stands for the first voice in the list. With an empty list the loop body
    // never runs, so front() is not reached, and the answer is nothing.
    j.find_voice = [this](std::string_view id) -> std::optional<JobOwnVoice> {
      for (const auto& v : voices)
        if (v.id == id || (id == "my_voice" && &v == &voices.front())) return v;
      return std::nullopt;
    };
    j.own_voice_preview_path = [this](const JobOwnVoice& v) -> std::optional<fs::path> {
      // The colon becomes an underscore to form the file name: "my_voice:abc" is kept as
      // my_voice_abc.pcm.
      std::string name = v.id;
      std::ranges::replace(name, ':', '_');
      return root.path() / "voice-previews" / (name + ".pcm");
    };
    // Only records which id was asked for and deletes no file, so a test can check the call
    // itself.
    j.clear_voice_previews = [this](std::string_view id) {
      std::scoped_lock lock(mutex);
      cleared.emplace_back(id);
    };
    j.write_pcm16_file = [](const fs::path& path, std::span<const float> samples) {
      std::string bytes;
      for (const float s : samples) {
        // Clamping first keeps the product inside 16 bits; a sample beyond ±1 would otherwise not
        // fit the cast. The cast cuts toward zero, so 0.5 becomes 16'383.
        const auto v = static_cast<std::int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767);
        bytes.append(reinterpret_cast<const char*>(&v), 2);
      }
      fs::create_directories(path.parent_path());
      (void)write_file_atomic(path, bytes);
    };
    // Turns raw 16-bit samples back into floats. The bound i + 1 < size skips an odd last byte,
    // and memcpy is used because the bytes need not be aligned for a 16-bit read. Writing scales
    // by 32'767 and reading divides by 32'768, so a value comes back slightly smaller.
    j.decode_cloud_speech = [](std::string_view pcm) -> std::expected<Speech, std::string> {
      Speech speech;
      for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        std::int16_t v;
        std::memcpy(&v, pcm.data() + i, 2);
        speech.samples.push_back(static_cast<float>(v) / 32768.0f);
      }
      return speech;
    };
    // A returned string is the failure and nullopt means success. Setting json_failure makes this
    // step fail without writing anything, which lets a test break the job after its recordings
    // were written.
    j.write_voice_json = [this](const fs::path& folder, const JobOwnVoice& v) -> std::optional<std::string> {
      if (json_failure) return json_failure;
      (void)write_file_atomic(
          folder / "voice.json",
          fmt::format(R"({{"name":"{}","seconds":{},"createdAt":"{}"}})", v.name, v.seconds, v.created_at));
      return std::nullopt;
    };
    return j;
  }
  [[nodiscard]] fs::path own() const { return root.path() / "my-voice-local"; }

  cw::testing::TempFolder root;
  // What find_voice searches. Order matters, since the first entry answers for the bare id.
  std::vector<JobOwnVoice> voices;
  std::optional<std::string> json_failure;
  std::mutex mutex;
  std::vector<std::string> cleared;
};

// The voice-cloning set as two small files on the loopback host.
struct CloneSet {
  // `second` changes only the reply for the second file. The first is always served whole, so a
  // failure or a stall comes when part of the set can already be fetched.
  explicit CloneSet(testing::ModelServer& server, testing::Reply second = testing::Reply::Whole) {
    for (int i = 0; i < 2; ++i) {
      const std::string path = i == 0 ? "onnx/extra-a.bin" : "onnx/extra-b.bin";
      // Both size and seed differ between the files (3'000'000 bytes and 3'000'001), so mixing
      // them up would show in the checksum and in the byte total.
      const std::string bytes = testing::model_bytes(3'000'000 + i, 7 + i);
      const std::string url = server.server.url("/clone/" + path);
      server.serve("/clone/" + path, bytes, i == 0 ? testing::Reply::Whole : second);
      entries.push_back({{path, url, testing::sha256_of(bytes), bytes.size()}, {url}});
    }
  }
  std::vector<ModelSet::Entry> entries;
};

// A fixed time, 2024-03-05 09:30:00.123 UTC, so a new voice gets the id
// my_voice:20240305093000123. Every new voice in these tests therefore has the same id.
const auto kClock = [] {
  return std::chrono::system_clock::time_point(std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + 9h +
                                               30min + 123ms);
};

class MyVoiceJob : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two takes of 6 s of voice, neither long enough alone. Joined with the 0.3 s pause they give
    // 12.3 s, the length that the tests below expect.
    takes = {make_take(takes_dir.path(), "a", 2'000, 144'000, 2'000),
             make_take(takes_dir.path(), "b", 2'000, 144'000, 2'000)};
  }
  // The cloning set over the test graphs, present unless `set` names files to fetch.
  std::shared_ptr<OnDeviceSpeech> speech(std::optional<std::vector<ModelSet::Entry>> set = std::nullopt) {
    testing::write_clone_model(models.path() / "chatterbox-turbo-q4", testing::four_tokens_then_end());
    OnDeviceSettings s;
    s.models_folder = [this] { return std::optional(models.path()); };
    s.voice_clone_entries = std::move(set);
    s.client = server.client().settings();
    s.clock = kClock;
    s.voice_jobs = folders.jobs();
    return std::make_shared<OnDeviceSpeech>(std::move(s));
  }
  // Runs the job to its end on this thread and returns its messages in order. The channel has no
  // limit, because nothing receives while the job is running.
  std::vector<VoiceJobMsg> run(OnDeviceSpeech& speech, MyVoiceJobInput input) {
    auto [tx, rx] = make_channel<VoiceJobMsg>(std::nullopt);
    speech.my_voice_job(std::move(input), std::move(tx), Progress(stop.get_token()));
    return drain_all(rx);
  }
  // The job's result, which must be the last message: the list may not be empty, and std::get
  // throws if another kind came last. The reference points into `msgs`, so it is no longer valid
  // once that vector is reassigned.
  static const VoiceJobMsg::Finished& finished(const std::vector<VoiceJobMsg>& msgs) {
    return std::get<VoiceJobMsg::Finished>(msgs.back().value);
  }
  // Names of all entries beside the voices, whatever they are, so a working folder left behind by
  // a job would show up too. A folder that was never created counts as empty.
  [[nodiscard]] std::vector<std::string> own_folders() const {
    std::vector<std::string> names;
    if (fs::exists(folders.own()))
      for (const auto& e : fs::directory_iterator(folders.own()))
        names.push_back(e.path().filename().string());
    return names;
  }

  testing::ModelServer server;
  cw::testing::TempFolder models;
  cw::testing::TempFolder takes_dir;
  VoiceFolders folders;
  std::vector<fs::path> takes;
  std::stop_source stop;
};

TEST_F(MyVoiceJob, MakesTheVoiceFolderFromTwoTakes) {
  auto s = speech();
  const auto msgs = run(*s, {takes, "Anna", std::nullopt, false});
  // At least the opening download stage, three reading reports and the result. The loop below
  // covers everything between the first and last message.
  ASSERT_GE(msgs.size(), 5u);
  EXPECT_EQ(std::get<VoiceJobMsg::Stage>(msgs[0].value).stage, 0u);
  // No download (the set is there): the reading begins at once, its fractions rising to the end.
  double last = 0;
  for (std::size_t i = 1; i + 1 < msgs.size(); ++i) {
    const auto& st = std::get<VoiceJobMsg::Stage>(msgs[i].value);
    EXPECT_EQ(st.stage, 1u);
    EXPECT_GE(st.fraction, last);
    last = st.fraction;
  }
  EXPECT_DOUBLE_EQ(last, 1.0);
  const auto& done = finished(msgs);
  ASSERT_TRUE(done.ok) << done.text;
  EXPECT_EQ(done.text, "my_voice:20240305093000123");

  const fs::path folder = folders.own() / "20240305093000123";
  const auto expected = read_voice_takes(takes, false);
  ASSERT_TRUE(expected);
  // 295'200 / 24'000 = 12.3 s, the value found in voice.json. As this is under 15 s, the reference
  // is not shortened and both WAVs must hold the same samples.
  ASSERT_EQ(expected->size(), 295'200u);
  // Both WAVs hold the levelled join, to the 16-bit step.
  for (const auto* name : {"reference.wav", "recordings.wav"}) {
    SCOPED_TRACE(name);
    const auto back = decode(folder / name);
    ASSERT_EQ(back.size(), expected->size());
    for (std::size_t i = 0; i < back.size(); ++i) ASSERT_NEAR(back[i], (*expected)[i], 2.0 / 32768) << i;
  }
  EXPECT_EQ(read_file(folder / "voice.json").value_or(""),
            R"({"name":"Anna","seconds":12.3,"createdAt":"2024-03-05T09:30:00.123+00:00"})");
  EXPECT_EQ(folders.cleared, std::vector<std::string>{done.text});
  // The reading is kept as the voice's preview, raw 16-bit samples.
  const auto clip = read_file(folders.root.path() / "voice-previews" / "my_voice_20240305093000123.pcm");
  ASSERT_TRUE(clip);
  EXPECT_GT(clip->size(), 0u);
  EXPECT_EQ(clip->size() % 2, 0u);
  EXPECT_EQ(own_folders(), std::vector<std::string>{"20240305093000123"});
}

TEST_F(MyVoiceJob, TheReferenceIsTheFirst15Seconds) {
  // 600'000 samples are 25 s. The reference keeps 360'000 (15 s) while the recordings file keeps
  // them all, and the "seconds" in voice.json follows the reference.
  takes = {make_take(takes_dir.path(), "long", 0, 600'000, 0)};
  auto s = speech();
  const auto msgs = run(*s, {takes, "Long", std::nullopt, false});
  ASSERT_TRUE(finished(msgs).ok) << finished(msgs).text;
  const fs::path folder = folders.own() / "20240305093000123";
  EXPECT_EQ(decode(folder / "reference.wav").size(), 360'000u);
  EXPECT_EQ(decode(folder / "recordings.wav").size(), 600'000u);
  EXPECT_NE(read_file(folder / "voice.json").value_or("").find(R"("seconds":15,)"), std::string::npos);
}

TEST_F(MyVoiceJob, ARemakeKeepsAWellFormedIdAndReplacesTheFiles) {
  const fs::path old = folders.own() / "20200101000000000";
  fs::create_directories(old);
  ASSERT_TRUE(write_file_atomic(old / "reference.wav", "old"));
  // A file that the job does not write itself. Its absence afterwards shows that the folder was
  // replaced as a whole and not written over file by file.
  ASSERT_TRUE(write_file_atomic(old / "stale.txt", "old"));
  auto s = speech();
  auto msgs = run(*s, {takes, "Again", "my_voice:20200101000000000", false});
  ASSERT_TRUE(finished(msgs).ok) << finished(msgs).text;
  EXPECT_EQ(finished(msgs).text, "my_voice:20200101000000000");
  EXPECT_EQ(decode(old / "reference.wav").size(), 295'200u);
  EXPECT_FALSE(fs::exists(old / "stale.txt"));
  EXPECT_EQ(own_folders(), std::vector<std::string>{"20200101000000000"});

  // The hyphen makes own_voice_dir refuse this id, so the job does not fail but takes a new id
  // from the clock.
  msgs = run(*s, {takes, "Other", "my_voice:a-b", false});
  ASSERT_TRUE(finished(msgs).ok);
  EXPECT_EQ(finished(msgs).text, "my_voice:20240305093000123");
}

TEST_F(MyVoiceJob, AFailureAfterTheRecordingsLeavesNoVoiceFolder) {
  // The voice's files go in together: a failure after reference.wav must not
  // leave a folder that lists as a voice without voice.json.
  folders.json_failure = "Could not save your voice: no space left";
  auto s = speech();
  auto msgs = run(*s, {takes, "Anna", std::nullopt, false});
  EXPECT_EQ(finished(msgs).text, "Could not save your voice: no space left");
  // This rules out a half-written voice as well as any working folder left beside the voices.
  EXPECT_TRUE(own_folders().empty());

  // A remake that fails keeps the old voice whole.
  const fs::path old = folders.own() / "20200101000000000";
  fs::create_directories(old);
  ASSERT_TRUE(write_file_atomic(old / "reference.wav", "old"));
  msgs = run(*s, {takes, "Again", "my_voice:20200101000000000", false});
  EXPECT_FALSE(finished(msgs).ok);
  EXPECT_EQ(read_file(old / "reference.wav").value_or(""), "old");
  EXPECT_EQ(own_folders(), std::vector<std::string>{"20200101000000000"});
}

TEST_F(MyVoiceJob, FetchesTheCloningSetWithItsBytes) {
  CloneSet set(server);
  auto s = speech(set.entries);
  const auto msgs = run(*s, {takes, "Anna", std::nullopt, false});
  ASSERT_TRUE(finished(msgs).ok) << finished(msgs).text;
  const std::uint64_t total = set.entries[0].file.size + set.entries[1].file.size;
  std::uint64_t last = 0;
  std::size_t downloads = 0;
  ASSERT_EQ(std::get<VoiceJobMsg::Stage>(msgs[0].value).stage, 0u);
  // Message 0 opens the stage and is left out of the byte checks. The loop stops at the first
  // message of stage 1, so `i` points at it for the check after the loop.
  std::size_t i = 1;
  for (; i < msgs.size(); ++i) {
    const auto* st = std::get_if<VoiceJobMsg::Stage>(&msgs[i].value);
    ASSERT_TRUE(st);
    if (st->stage != 0) break;
    EXPECT_EQ(st->total, total);
    EXPECT_GE(st->done, last);
    last = st->done;
    ++downloads;
  }
  EXPECT_GE(downloads, 2u);
  // The last report must reach 6'000'001 bytes, the sum of both files, so progress is counted over
  // the set and not per file.
  EXPECT_EQ(last, total);
  EXPECT_EQ(std::get<VoiceJobMsg::Stage>(msgs[i].value).stage, 1u);
  // Compares the published constant with the sum over the real set's files, so changing the set
  // without the constant fails here. The folder given only serves to build the list.
  EXPECT_EQ(kVoiceCloneSetBytes, total_size([] {
              std::vector<ModelFile> files;
              for (const auto& e : voice_clone_model_set(fs::path("/m")).entries) files.push_back(e.file);
              return files;
            }()));
}

TEST_F(MyVoiceJob, FailsAndStopsWithoutWritingTheVoice) {
  {
    SCOPED_TRACE("a failed download");
    CloneSet set(server, testing::Reply::NotFound);
    auto s = speech(set.entries);
    const auto msgs = run(*s, {takes, "Anna", std::nullopt, false});
    EXPECT_TRUE(finished(msgs).text.starts_with("Could not download the voice model: "))
        << finished(msgs).text;
  }
  {
    SCOPED_TRACE("no models folder");
    OnDeviceSettings settings;
    settings.models_folder = [] { return std::optional<fs::path>(); };
    settings.voice_jobs = folders.jobs();
    OnDeviceSpeech s(settings);
    const auto msgs = run(s, {takes, "Anna", std::nullopt, false});
    EXPECT_EQ(finished(msgs).text, "Could not download the voice model: no folder for speech models");
  }
  {
    SCOPED_TRACE("a stop during the download");
    // A server and a models subfolder of its own: the stalled count then belongs to this download
    // alone, and files fetched by the earlier block are not found.
    testing::ModelServer stalling;
    CloneSet set(stalling, testing::Reply::Stall);
    OnDeviceSettings settings;
    settings.models_folder = [this] { return std::optional(models.path() / "stalling"); };
    settings.voice_clone_entries = set.entries;
    settings.client = stalling.client().settings();
    settings.voice_jobs = folders.jobs();
    OnDeviceSpeech s(settings);
    std::stop_source stopping;
    auto [tx, rx] = make_channel<VoiceJobMsg>(std::nullopt);
    std::jthread job([&, tx = std::move(tx)]() mutable {
      s.my_voice_job({takes, "Anna", std::nullopt, false}, std::move(tx), Progress(stopping.get_token()));
    });
    while (stalling.stalled.load() == 0) std::this_thread::yield();
    // Requested only once the server reports a stalled reply, so the job is certainly inside the
    // download by then.
    stopping.request_stop();
    // Joining comes before draining because drain_all does not wait: the job's last message has to
    // be in the channel first.
    job.join();
    const auto msgs = drain_all(rx);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(finished(msgs).text, "cancelled");
  }
  {
    SCOPED_TRACE("a stop while the voice reads");
    auto s = speech();
    // One message waits at a time, so the job is still reading when the stop comes.
    auto [tx, rx] = make_channel<VoiceJobMsg>(1);
    std::stop_source stopping;
    std::jthread job([&, tx = std::move(tx)]() mutable {
      s->my_voice_job({takes, "Anna", std::nullopt, false}, std::move(tx), Progress(stopping.get_token()));
    });
    std::vector<VoiceJobMsg> msgs;
    // Keeps receiving until the result arrives. With room for one message, the job could not go on
    // if this loop stopped reading after asking for the stop.
    while (msgs.empty() || !std::holds_alternative<VoiceJobMsg::Finished>(msgs.back().value)) {
      auto r = rx.try_recv();
      if (!std::holds_alternative<VoiceJobMsg>(r)) {
        std::this_thread::yield();
        continue;
      }
      msgs.push_back(std::get<VoiceJobMsg>(std::move(r)));
      // A fraction above 0 means that reading has begun. Later reports may ask for the stop again,
      // which has no further effect.
      if (const auto* st = std::get_if<VoiceJobMsg::Stage>(&msgs.back().value); st && st->fraction > 0)
        stopping.request_stop();
    }
    EXPECT_EQ(finished(msgs).text, "cancelled");
    // The clip is stored only after a complete reading, so a reading that was cut short leaves no
    // preview.
    EXPECT_FALSE(fs::exists(folders.root.path() / "voice-previews"));
  }
  // Checked once, after all four cases, as they share the same voices folder.
  EXPECT_TRUE(own_folders().empty());
}

TEST_F(MyVoiceJob, AFormThatIsGoneChangesNothingOfTheWork) {
  auto s = speech();
  // The receiver is destroyed before the job starts, so each message goes to a closed channel. The
  // job must ignore that and still save the voice.
  auto [tx, rx] = make_channel<VoiceJobMsg>(std::nullopt);
  { auto gone = std::move(rx); }
  s->my_voice_job({takes, "Anna", std::nullopt, false}, std::move(tx), Progress());
  EXPECT_TRUE(fs::exists(folders.own() / "20240305093000123" / "voice.json"));
}

// ---- narration readings and previews

struct Spoken {
  std::string text, voice;
  double speed = 0;
  std::optional<std::string> language;
};

class VoiceJobsTest : public ::testing::Test {
 protected:
  // `kokoro`/`clone`: the sets' entries (none: a present one-file set).
  std::shared_ptr<OnDeviceSpeech> speech(std::optional<std::vector<ModelSet::Entry>> kokoro = std::nullopt,
                                         std::optional<std::vector<ModelSet::Entry>> clone = std::nullopt) {
    OnDeviceSettings s;
    s.models_folder = [this] { return std::optional(models.path()); };
    // Puts a small file where its entry expects it, so the set counts as present and nothing is
    // fetched. It runs only for a set that the caller left out.
    const auto present = [&](const char* folder) {
      fs::create_directories(models.path() / folder / "onnx");
      (void)write_file_atomic(models.path() / folder / "here", "x");
      return std::vector<ModelSet::Entry>{{{"here", "https://127.0.0.1:1/x", "", 1}, {}}};
    };
    s.kokoro_entries = kokoro ? kokoro : present("kokoro-v1.0");
    s.voice_clone_entries = clone ? clone : present("chatterbox-turbo-q4");
    s.client = server.client().settings();
    s.voice_jobs = folders.jobs();
    s.voice_jobs.is_cloud_voice = [](std::string_view v) { return v.starts_with("el_"); };
    s.voice_jobs.speak_narration = [this](const fs::path& folder, const std::string& text,
                                          const std::string& voice, double speed,
                                          const std::optional<std::string>& language,
                                          const Progress&) -> std::expected<SpokenTake, std::string> {
      // The call is recorded before anything can fail, so the count that names the files and sets
      // the durations includes refused calls. The first take is narration-1.wav with 1000 ms, the
      // second narration-2.wav with 2000 ms.
      spoken.push_back({text, voice, speed, language});
      if (text == "refused") return std::unexpected(std::string("the voice service is not available yet"));
      const std::string name = fmt::format("narration-{}.wav", spoken.size());
      fs::create_directories(folder / "voiceovers");
      (void)write_file_atomic(folder / "voiceovers" / name, "RIFF");
      // The second take is still returned as a success. The worker looks for a stop before a
      // further request, so two requests end in Done while three end as cancelled after two files.
      if (spoken.size() == 2) stop.request_stop();  // the user cancels after the second
      return SpokenTake{name, 1000.0 * static_cast<double>(spoken.size())};
    };
    s.voice_jobs.read_voice_preview = [this](const std::string& voice, double speed,
                                             const std::optional<std::string>& language,
                                             const Progress&) -> std::expected<Speech, std::string> {
      spoken.push_back({"preview", voice, speed, language});
      return Speech{{0.5f}};
    };
    // 10 s of a constant level, standing in for the recorded voice when the cloning graphs read a
    // preview.
    s.voice_jobs.own_voice_reference = [](const std::string&,
                                          const Progress&) -> std::expected<std::vector<float>, std::string> {
      return std::vector<float>(240'000, 0.5f);
    };
    return std::make_shared<OnDeviceSpeech>(std::move(s));
  }
  std::vector<NarrationMsg> read(OnDeviceSpeech& s, std::vector<NarrationRequest> requests) {
    auto [tx, rx] = make_channel<NarrationMsg>(std::nullopt);
    s.narration_worker(std::move(tx), std::move(requests), project.path(), Progress(stop.get_token()));
    return drain(rx);
  }
  std::vector<NarrationMsg> preview(OnDeviceSpeech& s, const std::string& voice,
                                    std::optional<std::string> language = std::nullopt) {
    auto [tx, rx] = make_channel<NarrationMsg>(std::nullopt);
    s.voice_preview_job(voice, std::move(language), 1.0, std::move(tx), Progress(stop.get_token()));
    return drain(rx);
  }
  static std::vector<NarrationMsg> drain(Receiver<NarrationMsg>& rx) { return drain_all(rx); }
  // The text of a closing failure, or a fixed phrase when the job ended otherwise, so that a
  // comparison prints something readable. The list may not be empty.
  static std::string failure(const std::vector<NarrationMsg>& msgs) {
    const auto* f = std::get_if<NarrationMsg::Failed>(&msgs.back().value);
    return f ? f->text : "(no failure)";
  }
  // A one-file set of `name` on the loopback host.
  std::vector<ModelSet::Entry> served(const std::string& name) {
    // The seed is the length of the name, so "kokoro" (6) and "clone" (5) get different bytes and
    // checksums.
    const std::string bytes = testing::model_bytes(1'500'000, static_cast<unsigned>(name.size()));
    const std::string path = "/" + name;
    server.serve(path, bytes);
    return {{{name + ".bin", server.server.url(path), testing::sha256_of(bytes), bytes.size()},
             {server.server.url(path)}}};
  }

  testing::ModelServer server;
  cw::testing::TempFolder models;
  cw::testing::TempFolder project;
  VoiceFolders folders;
  std::vector<Spoken> spoken;
  // Passed to every job of the fixture and set by the second narration take. It stays set, so a
  // test that runs another job after that needs a new source.
  std::stop_source stop;
};

TEST_F(VoiceJobsTest, NarrationReadsTheRequestsInOrder) {
  auto s = speech();
  {
    SCOPED_TRACE("no requests");
    const auto msgs = read(*s, {});
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(std::get<NarrationMsg::Done>(msgs[0].value).results.empty());
  }
  {
    SCOPED_TRACE("cloud voices only: no model is fetched");
    auto cloud_only = speech(served("kokoro"), served("clone"));
    const auto msgs = read(*cloud_only, {{"One.", "el_eric", "de", std::nullopt, 1.25, 500},
                                         {"Two.", "el_jessica", std::nullopt, "take-1", 1.0, 900}});
    ASSERT_EQ(msgs.size(), 1u);
    const auto& results = std::get<NarrationMsg::Done>(msgs[0].value).results;
    ASSERT_EQ(results.size(), 2u);
    // The fourth request field and the last one come back unchanged. The language is not part of
    // the result, so it is checked through `spoken` instead.
    EXPECT_EQ(results[0], (NarrationResult{"narration-1.wav", "One.", "el_eric", std::nullopt, 1000, 500}));
    EXPECT_EQ(results[1], (NarrationResult{"narration-2.wav", "Two.", "el_jessica", "take-1", 2000, 900}));
    EXPECT_EQ(spoken[0].language, "de");
    EXPECT_EQ(spoken[0].speed, 1.25);
    // Both sets could be downloaded from the server, so an empty request list shows that the
    // worker did not ask for either.
    EXPECT_TRUE(server.server.requests().empty());
  }
}

TEST_F(VoiceJobsTest, NarrationFetchesTheKokoroSetThenTheCloningSet) {
  auto s = speech(served("kokoro"), served("clone"));
  // The own voice comes first although its set is fetched second: the order of downloads is fixed,
  // while the readings follow the requests.
  const auto msgs = read(*s, {{"Own.", "my_voice", std::nullopt, std::nullopt, 1.0, 0},
                              {"Kokoro.", "am_fenrir", std::nullopt, std::nullopt, 1.0, 0}});
  // Collapses runs of the same kind, as one download reports many times. The result {0, 1} means
  // that all Kokoro reports came before all cloning reports.
  std::vector<std::uint8_t> kinds;
  for (const auto& m : msgs)
    if (const auto* p = std::get_if<NarrationMsg::Progress>(&m.value))
      if (kinds.empty() || kinds.back() != p->report.kind) kinds.push_back(p->report.kind);
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{0, 1}));
  const auto requests = server.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/kokoro");
  EXPECT_EQ(requests[1].path, "/clone");
  ASSERT_TRUE(std::holds_alternative<NarrationMsg::Done>(msgs.back().value));
  ASSERT_EQ(spoken.size(), 2u);
  EXPECT_EQ(spoken[0].voice, "my_voice");
  EXPECT_EQ(spoken[1].voice, "am_fenrir");
}

TEST_F(VoiceJobsTest, NarrationEndsAtACancelOrAFailingRequest) {
  auto s = speech();
  const std::vector<NarrationRequest> three = {
      {"1", "el_eric", {}, {}, 1, 0}, {"2", "el_eric", {}, {}, 1, 0}, {"3", "el_eric", {}, {}, 1, 0}};
  auto msgs = read(*s, three);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(failure(msgs), "cancelled");
  // The message holds only the failure, yet the two takes already read stay on disk.
  EXPECT_EQ(std::distance(fs::directory_iterator(project.path() / "voiceovers"), fs::directory_iterator()),
            2);

  // Clearing the record restarts the file numbers, and the new source lifts the earlier stop.
  // "refused" is the second call but returns before the line that requests a stop, so the source
  // stays usable for the third run.
  spoken.clear();
  stop = std::stop_source();
  msgs = read(*s, {{"1", "el_eric", {}, {}, 1, 0}, {"refused", "el_eric", {}, {}, 1, 0}});
  ASSERT_EQ(msgs.size(), 1u);  // the reading before it is dropped from the message
  EXPECT_EQ(failure(msgs), "the voice service is not available yet");

  auto broken = speech(std::vector<ModelSet::Entry>{
      {{"gone.bin", server.server.url("/gone"), "00", 10}, {server.server.url("/gone")}}});
  // This voice needs the Kokoro set, whose only file the server does not have, so the run fails
  // before any speaking callback is reached.
  msgs = read(*broken, {{"1", "am_puck", {}, {}, 1, 0}});
  EXPECT_NE(failure(msgs).find("gone"), std::string::npos) << failure(msgs);
}

TEST_F(VoiceJobsTest, PreviewsByKindOfVoice) {
  auto s = speech();
  auto msgs = preview(*s, "el_eric", "fr");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(std::get<NarrationMsg::Preview>(msgs[0].value).speech.samples, std::vector<float>{0.5f});
  EXPECT_EQ(spoken.back().voice, "el_eric");
  EXPECT_EQ(spoken.back().language, "fr");

  EXPECT_EQ(failure(preview(*s, "my_voices")), "unknown voice");
  EXPECT_EQ(failure(preview(*s, "my_voice")),
            "You have not made your voice yet. Make it under Narration → My voice.");

  // An own voice is read once with the cloning graphs, then answered from its cached clip.
  testing::write_clone_model(models.path() / "chatterbox-turbo-q4", testing::four_tokens_then_end());
  folders.voices.push_back({"my_voice:abc", "Mine", "2024-01-01T00:00:00+00:00", 12});
  msgs = preview(*s, "my_voice");
  ASSERT_TRUE(std::holds_alternative<NarrationMsg::Preview>(msgs.back().value)) << failure(msgs);
  // A copy, because `msgs` is reassigned below while the count is still needed.
  const auto read = std::get<NarrationMsg::Preview>(msgs.back().value).speech.samples;
  ASSERT_FALSE(read.empty());
  const fs::path clip = folders.root.path() / "voice-previews" / "my_voice_abc.pcm";
  // The clip is raw 16-bit data without a header, so it has exactly two bytes per sample.
  EXPECT_EQ(fs::file_size(clip), 2 * read.size());
  // Taken after the first reading, so an unchanged sum at the end shows that the second preview
  // loaded no engine.
  const std::size_t loads = kokoro_engine_loads() + chatterbox_engine_loads();
  fs::remove_all(models.path());  // no model to load now
  // The full id names the same voice that the bare id found, so both lead to the same clip. It
  // must be answered from the file even with the models gone.
  msgs = preview(*s, "my_voice:abc");
  ASSERT_EQ(msgs.size(), 1u) << failure(msgs);
  EXPECT_EQ(std::get<NarrationMsg::Preview>(msgs[0].value).speech.samples.size(), read.size());
  EXPECT_EQ(kokoro_engine_loads() + chatterbox_engine_loads(), loads);
}

TEST_F(VoiceJobsTest, AnOnDeviceVoiceReadsTheEnglishSentenceInAnyLanguage) {
  // A Kokoro folder over the echo graph with the real Heart style file.
  const fs::path kokoro = models.path() / "kokoro-v1.0";
  fs::create_directories(kokoro / "voices");
  fs::copy_file(testing::kokoro_echo_graphs() / "model.onnx", kokoro / "model.onnx");
  ASSERT_TRUE(
      write_file_atomic(kokoro / "us_gold.json", R"({"hi": "hˈI", "this": "ðˈɪs", "sound": "sˈWnd"})"));
  ASSERT_TRUE(write_file_atomic(kokoro / "us_silver.json", "{}"));
  fs::copy_file(fs::path(CW_KOKORO_VOICES) / "af_heart.bin", kokoro / "voices" / "af_heart.bin");
  std::vector<ModelSet::Entry> present;
  for (const char* f : {"model.onnx", "us_gold.json", "us_silver.json", "voices/af_heart.bin"})
    present.push_back({{f, "https://127.0.0.1:1/x", "", 1}, {}});
  auto s = speech(present);

  // Spanish is asked for, but the samples must equal the English sentence read directly by the
  // same engine at speed 1.0.
  const auto msgs = preview(*s, "af_heart", "es");
  ASSERT_EQ(msgs.size(), 1u) << failure(msgs);
  auto engine = cached_kokoro_engine(kokoro);
  ASSERT_TRUE(engine);
  auto english = (*engine)->synthesize(kEnglishPreview, *find_kokoro_voice("af_heart"), 1.0f);
  ASSERT_TRUE(english) << english.error().with_causes();
  EXPECT_EQ(std::get<NarrationMsg::Preview>(msgs[0].value).speech.samples, english->samples);
  EXPECT_TRUE(server.server.requests().empty());
}

TEST_F(VoiceJobsTest, AJobWhosePanelIsGoneStillDoesItsWork) {
  auto s = speech();
  // The same rule as for the voice job: with the receiver already destroyed, the take must still
  // be written to the project folder.
  auto [tx, rx] = make_channel<NarrationMsg>(std::nullopt);
  { auto gone = std::move(rx); }
  s->narration_worker(std::move(tx), {{"1", "el_eric", {}, {}, 1, 0}}, project.path(), Progress());
  EXPECT_TRUE(fs::exists(project.path() / "voiceovers" / "narration-1.wav"));
}

}  // namespace
}  // namespace cw::speech
