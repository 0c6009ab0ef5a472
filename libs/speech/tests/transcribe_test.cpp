/*
 * Tests transcription from its pure text helpers up to whole jobs that run the real whisper
 * library, with ffmpeg making the sounds and a local server handing out tiny models. A test builds
 * a project package on disk, saves it and gives its folder to a job; the job's messages pass
 * through a channel into a JobRun, and the transcripts are read back from the package. Tests that
 * need a model share a fixture whose job() takes size and digest from the current model bytes, so
 * a test that swaps the model does so before it builds the job. The last group uses models that
 * say chosen tokens, which makes texts and times predictable.
 */
#include "cw/speech/transcribe.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <whisper.h>

#include <fstream>
#include <map>
#include <stop_token>
#include <thread>

#include "cw/core/process.hpp"
#include "cw/engine/captions.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/project/store.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/speech/on_device.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/records.hpp"
#include "fixtures.hpp"
#include "model_server.hpp"

namespace cw::speech {
namespace {

namespace fs = std::filesystem;
using cw::testing::TempFolder;

// The real ffmpeg, quiet, overwriting.
bool ffmpeg(std::vector<std::string> args) {
  // Without an ffmpeg program the result is false, so the assertions in sine() and tone() fail
  // instead of the tests being skipped.
  const auto& program = media::ffmpeg_path();
  if (!program) return false;
  // These options go in front of the caller's inputs and outputs. The -y matters where tone()
  // writes over a session file that microphone() has already made: ffmpeg would otherwise ask or
  // refuse.
  args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-y"});
  Command command(*program, std::move(args));
  // ffmpeg listens for keys on its standard input, so it must not share the test runner's.
  command.stdin_mode = Stdio::Null;
  auto status = run_status(std::move(command));
  return status && status->success();
}

// Makes the parent folders first, since an ofstream creates only the file itself. The stream is a
// temporary, so it is flushed and closed at the end of the statement, and the next line of a test
// can already read the bytes.
void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The streambuf iterator skips no whitespace, so binary content comes back byte for byte. A file
// that cannot be opened gives an empty string.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Makes a 440 Hz tone; ffmpeg picks the format from the extension, so this serves both .wav takes
// and .m4a sessions. A failed assertion only leaves this helper: the calling test is marked as
// failed but runs on.
void sine(const fs::path& path, double seconds) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(
      ffmpeg({"-f", "lavfi", "-i", fmt::format("sine=frequency=440:sample_rate=16000:duration={}", seconds),
              path.string()}));
}

// A tone of `hz` for `seconds`, made at `rate` with `channels` in the
// format the file's name asks for.
void tone(const fs::path& path, int hz, double seconds, int rate, int channels) {
  fs::create_directories(path.parent_path());
  // The sine source has one channel; -ac, placed after the input, spreads it over `channels` in
  // the output.
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                      fmt::format("sine=frequency={}:sample_rate={}:duration={}", hz, rate, seconds), "-ac",
                      std::to_string(channels), path.string()}));
}

// Counts the sign changes between neighbours, with zero taken as positive. A pure tone crosses
// zero twice a cycle, so one second of 440 Hz gives about 880, and the caller halves the count to
// get the pitch. An empty span or a single sample gives 0.
std::size_t zero_crossings(std::span<const float> samples) {
  std::size_t n = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) n += (samples[i - 1] < 0) != (samples[i] < 0);
  return n;
}

// A mono 16 kHz WAV file that holds no sample at all.
void empty_wav(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::string h = "RIFF";
  // Both helpers append the number's bytes as they lie in memory, which gives the little-endian
  // fields of a WAV header on a little-endian machine.
  auto u32 = [&](std::uint32_t v) { h.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { h.append(reinterpret_cast<const char*>(&v), 2); };
  // The bytes that follow this field when there is no data: 4 for "WAVE", 24 for the format chunk
  // with its header and 8 for the header of the data chunk.
  u32(36);
  h += "WAVEfmt ";
  u32(16);
  // Plain PCM in one channel. The 32000 bytes a second further down are 16000 samples of 2 bytes,
  // so rate, byte rate, frame size and bits have to change together.
  u16(1);
  u16(1);
  u32(16000);
  u32(32000);
  u16(2);
  u16(16);
  h += "data";
  u32(0);
  write_text(path, h);
}

// A project package in the recorder's layout: a microphone recorder whose
// sessions name (or do not name) their media, and one scene of takes.
struct ProjectFixture {
  // Comes before `folder`, which is built from it: members are initialised in the order of their
  // declaration.
  TempFolder temp;
  fs::path folder = temp / "Talk.clipwright";
  project::ProjectPackage package;

  // Leaves one empty scene behind, because take() adds to scenes[0] without checking that it
  // exists.
  ProjectFixture() {
    fs::create_directories(folder);
    package.folder = folder;
    package.meta = project::PackageMeta::make_default();
    package.project.version = "4.0.0";
    package.project.scenes.emplace_back();
  }
  // One session per entry: its media file made when `seconds` is given.
  void microphone(const std::vector<std::optional<double>>& sessions) {
    std::string list;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      const std::string name = fmt::format("channel-2-microphone-{}.m4a", i);
      // An entry without a length is still listed in the metadata but gets no file, so {nullopt,
      // 1.0} describes two sessions of which only number 1 has media.
      if (sessions[i]) sine(folder / "recording" / name, *sessions[i]);
      // The comma goes in front of each entry but the first, which keeps the JSON valid for any
      // number of sessions. The metadata says 1000 ms whatever the sound's real length, so a test
      // about length has to look at the decoded samples.
      list += fmt::format(
          "{}{{\"durationMs\": 1000, \"processTimeStartMs\": 100, \"processTimeEndMs\": 1100, "
          "\"unixStartMs\": 1800000000000, \"unixEndMs\": 1800000001000, \"outputFilename\": \"{}\"}}",
          i ? ", " : "", name);
    }
    write_text(folder / "recording" / "metadata.json",
               "{\"omnirecorderVersion\": \"1.0.0\", \"state\": \"complete\", \"recorders\": [{\"id\": "
               "\"channel-2-microphone\", \"type\": \"microphone\", \"sessions\": [" +
                   list + "]}], \"sessions\": []}");
  }
  // Adds the take to the project in memory and makes no sound file, so a test can name a file that
  // is missing or make something else in its place. Giving a `voice` makes it a narration take,
  // which is not transcribed. The number in "take-0", "take-1" comes from the current count, so
  // two takes of one file still differ.
  void take(const std::string& file, std::optional<std::string> voice = std::nullopt) {
    auto t = cw::testing::voice_over_take(
        "take-" + std::to_string(package.project.scenes[0].voice_overs.size()), voice);
    t.file_name = file;
    package.project.scenes[0].voice_overs.push_back(std::move(t));
  }
  fs::path voice_over(const std::string& file) const { return folder / "voiceovers" / file; }
  // A recorded take with its file, a sine of `seconds`.
  void recorded_take(const std::string& file, double seconds) {
    take(file);
    sine(voice_over(file), seconds);
  }
  // Has to come after the last take(), because a job reads the package from its folder and knows
  // nothing of this object. The microphone's metadata is written to disk at once and does not
  // depend on it.
  void save() { ASSERT_TRUE(project::save_project(package)); }
};

// One job's messages in the order they were sent. finished() relies on the last one being
// Finished: back() needs at least one message, and std::get throws if the last is of another kind.
struct JobRun {
  std::vector<TranscriptionMsg> messages;
  [[nodiscard]] const TranscriptionMsg::Finished& finished() const {
    return std::get<TranscriptionMsg::Finished>(messages.back().value);
  }
  // Gives "no error" for a success, so a test can compare or print the text without first checking
  // that the job failed.
  [[nodiscard]] std::string error() const {
    return finished().words ? std::string("no error") : finished().words.error();
  }
  // `kind` is the position of an alternative in the message's variant. The tests use 0 for
  // Preparing, 1 for Downloading and 3 for Finished, so reordering the alternatives would change
  // what they check.
  [[nodiscard]] std::size_t count(std::size_t kind) const {
    std::size_t n = 0;
    for (const auto& m : messages) n += m.value.index() == kind;
    return n;
  }
};

// Takes what is already queued and returns at the first result that is no message, whether the
// channel is empty or closed. It does not wait, so it suits a job that has ended; a job still
// running on another thread has to be read with recv().
JobRun drain(Receiver<TranscriptionMsg>& rx) {
  JobRun run;
  for (;;) {
    auto m = rx.try_recv();
    auto* value = std::get_if<TranscriptionMsg>(&m);
    if (value == nullptr) return run;
    run.messages.push_back(std::move(*value));
  }
}

// Runs the job on the calling thread and reads its messages afterwards. The channel is made
// without a bound for that reason: with a bound, a send could wait for a reader that starts only
// once the job has returned.
JobRun run_job(const TranscriptionJob& job, const Progress& progress = {}) {
  auto [tx, rx] = make_channel<TranscriptionMsg>(std::nullopt);
  transcription_thread(job, progress, std::move(tx));
  return drain(rx);
}

// ---- pure parts

TEST(TranscribeText, SoundLabels) {
  // After trimming, a label needs a mark at each end that belongs together. "**" passes as an
  // opening and a closing star, while a lone "*" cannot be both, and "[laughs)" mixes two kinds of
  // bracket.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"(music)", true}, {"[laughs]", true}, {"  (applause)  ", true}, {"**", true},
      {"*sigh*", true},  {"*", false},       {"(music", false},        {"[laughs)", false},
      {"hello", false},  {"", false},        {"   ", false},           {"music)", false},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(is_sound_label(text), label) << '"' << text << '"';
}

TEST(TranscribeText, SegmentsBecomeItems) {
  // Segment times are in hundredths of a second, so 50 becomes 500 ms. The blank, the missing and
  // the [BLANK_AUDIO] texts give no item, and indexes count only what is kept: " world." is the
  // fifth segment but item 1. Its end, 118, lies before its start, 120, and is raised to it, which
  // gives 1200 to 1200.
  const auto items = transcript_items({{"hello", 0, 50},
                                       {" [BLANK_AUDIO] ", 50, 60},
                                       {"   ", 60, 70},
                                       {std::nullopt, 70, 80},
                                       {" world.", 120, 118},
                                       {" (music)", 200, 300},
                                       {"[laughs]", 300, 310}});
  // Has to end the test on a mismatch, since the loop below runs over `items` and uses the same
  // index in `want`.
  ASSERT_EQ(items.size(), 4u);
  const std::vector<std::tuple<std::string, double, double, std::optional<std::string>>> want = {
      {"hello", 0, 500, std::nullopt},
      {"world.", 1200, 1200, std::nullopt},
      {"(music)", 2000, 3000, "sound-label"},
      {"[laughs]", 3000, 3100, "sound-label"},
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].index, i);
    EXPECT_EQ(items[i].text, std::get<0>(want[i]));
    EXPECT_EQ(items[i].start_ms, std::get<1>(want[i]));
    EXPECT_EQ(items[i].end_ms, std::get<2>(want[i]));
    EXPECT_EQ(items[i].type, std::get<3>(want[i]));
  }
}

TEST(TranscribeText, ProgressIsClampedAndSentWithItsSource) {
  EXPECT_EQ(clamp_percent(130), 100);
  EXPECT_EQ(clamp_percent(-5), 0);
  EXPECT_EQ(clamp_percent(42), 42);
  auto [tx, rx] = make_channel<TranscriptionMsg>(std::nullopt);
  SharedSender sender{{}, std::move(tx)};
  // Goes through the same clamp as above: 130 arrives as 100. The source's position counts from
  // zero, so 1 of 3 is the second one.
  report_whisper_progress(sender, 130, 1, 3);
  const JobRun run = drain(rx);
  ASSERT_EQ(run.messages.size(), 1u);
  const auto& p = std::get<TranscriptionMsg::Transcribing>(run.messages[0].value);
  EXPECT_EQ(p.part, 1u);
  EXPECT_EQ(p.parts, 3u);
  EXPECT_EQ(p.percent, 100);
}

TEST(TranscribeParams, WhatTheLibraryIsHanded) {
  // The count passes through up to a ceiling of 8, and 0 falls back to 4.
  EXPECT_EQ(whisper_thread_count(16), 8);
  EXPECT_EQ(whisper_thread_count(3), 3);
  EXPECT_EQ(whisper_thread_count(0), 4);  // the system cannot tell

  // One rule: none is "auto", the library's own codes pass as they are,
  // anything else is refused with what was typed.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> languages = {
      {std::nullopt, "auto"},   {"en", "en"},           {"de", "de"},
      {"yue", "yue"},           {"haw", "haw"},         {"deu", std::nullopt},
      {"zz", std::nullopt},     {"DE", std::nullopt},   {"e", std::nullopt},
      {"german", std::nullopt}, {"auto", std::nullopt}, {"de\n--x", std::nullopt},
      {"", std::nullopt},
  };
  // An empty second value stands for a refusal. Codes are matched exactly and by case, so "DE" and
  // "deu" fail, and so does a typed "auto", although that is what leaving the language out turns
  // into.
  for (const auto& [given, passed] : languages) {
    SCOPED_TRACE(given.value_or("(none)"));
    const auto language = whisper_language(given);
    ASSERT_EQ(language.has_value(), passed.has_value());
    if (language) {
      EXPECT_EQ(*language, *passed);
    } else {
      // The {:?} format quotes and escapes the value, so the line break in "de\n--x" is shown as
      // \n and the message stays on one line. `given` can be dereferenced here because the one
      // entry without a value is accepted.
      EXPECT_EQ(language.error().text,
                fmt::format("the language {:?} is not a language code: give one such as \"en\" or \"de\", or "
                            "leave the language empty to detect it",
                            *given));
    }
  }

  // The library's parameters hold plain char pointers, so the strings they are made from are kept
  // in variables that live as long as `p` and `q`. A temporary string could leave a pointer to
  // freed memory.
  const std::string language = "auto";
  const auto defaults = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  const TranscribeOptions spaces{std::nullopt, "   "};
  const auto p = transcription_params(spaces, language, 16);
  EXPECT_EQ(p.strategy, WHISPER_SAMPLING_GREEDY);
  EXPECT_EQ(p.greedy.best_of, 1);
  EXPECT_EQ(p.n_threads, 8);
  EXPECT_FALSE(p.print_special || p.print_progress || p.print_realtime || p.print_timestamps);
  // These three settings together give one segment a word: a length limit of 1 asks for a split
  // after each token, split_on_word moves the split to word borders, and the token times supply
  // each piece's start and end.
  EXPECT_TRUE(p.token_timestamps);
  EXPECT_EQ(p.max_len, 1);
  EXPECT_TRUE(p.split_on_word);
  EXPECT_STREQ(p.language, "auto");
  EXPECT_EQ(p.initial_prompt, nullptr);  // three spaces are no prompt
  // Compared with the library's own defaults instead of fixed numbers, so the check still holds
  // when an update of the library changes them.
  EXPECT_EQ(p.temperature, defaults.temperature);
  EXPECT_EQ(p.beam_search.beam_size, defaults.beam_search.beam_size);

  const std::string prompt = " Clipwright, a recorder";
  const TranscribeOptions options{"de", prompt};
  const auto q = transcription_params(options, language, 2);
  ASSERT_NE(q.initial_prompt, nullptr);
  EXPECT_STREQ(q.initial_prompt, prompt.c_str());  // untrimmed, as data
  EXPECT_EQ(q.n_threads, 2);
}

// ---- sources

TEST(TranscriptionSources, MicrophoneSessionsThenTakesByName) {
  ProjectFixture f;
  // Session 0 has no file and is left out, yet session 1 keeps its index instead of moving up to
  // 0.
  f.microphone({std::nullopt, 1.0});
  // b.wav is named by two takes but comes out once, the narration take is dropped for its voice,
  // and missing.wav for having no file. The rest is ordered by name and not by when it was added,
  // so a.wav comes before b.wav.
  f.take("b.wav");
  f.take("a.wav");
  f.take("b.wav");
  f.take("narration.wav", "af_heart");
  f.take("missing.wav");
  f.take("../escape.wav");
  sine(f.voice_over("a.wav"), 0.5);
  sine(f.voice_over("b.wav"), 0.5);
  sine(f.voice_over("narration.wav"), 0.5);
  sine(f.temp / "escape.wav", 0.5);
  f.save();

  auto sources = transcription_sources(f.folder);
  ASSERT_TRUE(sources) << sources.error().with_causes();
  ASSERT_EQ(sources->size(), 3u);
  const auto* mic = std::get_if<TranscriptionSource::MicrophoneSession>(&(*sources)[0].value);
  ASSERT_NE(mic, nullptr);
  EXPECT_EQ(mic->index, 1u);
  EXPECT_EQ(mic->path, f.folder / "recording" / "channel-2-microphone-1.m4a");
  EXPECT_EQ((*sources)[1],
            (TranscriptionSource{TranscriptionSource::VoiceOverFile{"a.wav", f.voice_over("a.wav")}}));
  EXPECT_EQ((*sources)[2],
            (TranscriptionSource{TranscriptionSource::VoiceOverFile{"b.wav", f.voice_over("b.wav")}}));
}

TEST(TranscriptionSources, LinksAndFoldersAreNoTakes) {
  ProjectFixture f;
  f.take("link.wav");
  f.take("folder.wav");
  sine(f.temp / "outside.wav", 0.5);
  // Both names exist on disk, so a plain check for existence would accept them. The folder is no
  // sound file, and the link leads to a sound outside the package; with both skipped and no
  // microphone, nothing is left, which is an error and not an empty list.
  fs::create_directories(f.voice_over("folder.wav"));
  fs::create_symlink(f.temp / "outside.wav", f.voice_over("link.wav"));
  f.save();
  auto sources = transcription_sources(f.folder);
  ASSERT_FALSE(sources);
  EXPECT_EQ(sources.error().text,
            "nothing to transcribe: no microphone was recorded and there are no voice-overs");
}

TEST(TranscriptionJobEnd, WithoutSourcesNoModelIsTouched) {
  struct Case {
    const char* name;
    std::function<void(ProjectFixture&)> make;
    // The whole outcome expected of the job: the number of words on success, or the exact text of
    // the error.
    std::expected<std::uint64_t, std::string> words;
  };
  // Three ways to end up without a source, with three outcomes. Narration alone is a success with
  // 0 words, an empty project is an error, and a microphone whose media is gone gets an error of
  // its own.
  const std::vector<Case> cases = {
      {"only narration takes",
       [](ProjectFixture& f) {
         f.take("n.wav", "am_fenrir");
         sine(f.voice_over("n.wav"), 0.5);
       },
       0},
      {"nothing at all", [](ProjectFixture&) {},
       std::unexpected("nothing to transcribe: no microphone was recorded and there are no voice-overs")},
      {"a microphone without media", [](ProjectFixture& f) { f.microphone({std::nullopt}); },
       std::unexpected("the microphone recording is missing")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectFixture f;
    c.make(f);
    f.save();
    TranscriptionJob job;
    job.project_folder = f.folder;
    // A model that would be fetched from nowhere: no source may need it.
    job.model_file = {
        f.temp / "models" / "ggml-base.bin", 10, std::string(64, '0'), {"https://127.0.0.1:9/x"}};
    const JobRun run = run_job(job);
    // Only Preparing and Finished arrive, so there was no download message in between, and the
    // checks below show that not even the folders for models or transcripts were made.
    ASSERT_EQ(run.messages.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<TranscriptionMsg::Preparing>(run.messages[0].value));
    EXPECT_EQ(run.finished().words, c.words);
    EXPECT_FALSE(fs::exists(f.temp / "models"));
    EXPECT_FALSE(fs::exists(f.folder / "transcripts"));
  }
  // A package that cannot be opened is reported through the same Finished message, with the path
  // in its text, and not by an exception.
  TranscriptionJob job;
  job.project_folder = "/nonexistent/Nothing.clipwright";
  EXPECT_NE(run_job(job).error().find("/nonexistent/Nothing.clipwright"), std::string::npos);
}

// ---- what the model is handed

TEST(WhisperInput, EverySourceArrivesAs16kHzMonoOfItsLengthAndPitch) {
  ProjectFixture f;
  // Writes the metadata along with two short files that the loop over `tones` then replaces, so
  // the lengths given here do not matter.
  f.microphone({1.0, 1.0});
  f.take("take.wav");
  struct Tone {
    fs::path path;
    int hz;
    double seconds;
    int rate;
    int channels;
  };
  // Listed in the order in which the sources are returned, sessions first. Pitch and length differ
  // in each, so swapped sources would show, and so would a missed resampling: 48000 Hz sound taken
  // for 16000 Hz is three times as long and a third as high.
  const std::vector<Tone> tones = {
      {f.folder / "recording" / "channel-2-microphone-0.m4a", 440, 1.5, 48000, 2},
      {f.folder / "recording" / "channel-2-microphone-1.m4a", 1000, 2.0, 48000, 1},
      {f.voice_over("take.wav"), 250, 1.25, 44100, 1},
  };
  for (const auto& t : tones) tone(t.path, t.hz, t.seconds, t.rate, t.channels);
  f.save();

  auto sources = transcription_sources(f.folder);
  ASSERT_TRUE(sources) << sources.error().with_causes();
  ASSERT_EQ(sources->size(), tones.size());
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const auto& t = tones[i];
    SCOPED_TRACE(t.path.filename().string());
    // Both kinds of source have a `path`, so one generic lambda reads it from either.
    ASSERT_EQ(std::visit([](const auto& s) { return s.path; }, (*sources)[i].value), t.path);
    auto pcm = whisper_input((*sources)[i]);
    ASSERT_TRUE(pcm) << pcm.error().with_causes();
    EXPECT_EQ(pcm->sample_rate, 16000u);
    EXPECT_EQ(pcm->channels, 1u);
    const auto samples = pcm->samples();
    // The length within 20 ms (the encoder's padding), the pitch within 1 %.
    EXPECT_NEAR(static_cast<double>(samples.size()), t.seconds * 16000, 320);
    // Uses the length that arrived, not the one asked for, so that padding is not counted as
    // missing pitch. For 1.25 s at 250 Hz there are about 625 crossings, and 625 / 2 / 1.25 gives
    // 250 again.
    const double seconds = static_cast<double>(samples.size()) / 16000;
    EXPECT_NEAR(static_cast<double>(zero_crossings(samples)) / 2 / seconds, t.hz, t.hz / 100.0);
  }
}

// ---- the run, with the real library

class TranscribeRun : public ::testing::Test {
 protected:
  // Makes a fresh model for each test and serves it whole, missing and damaged under three
  // addresses. It is written beside `model_path` and not to it, so a job starts without a model
  // unless the test puts one there.
  void SetUp() override {
    model_path = model_folder.path() / "whisper" / "ggml-base.bin";
    const fs::path made = model_folder / "made.bin";
    testing::write_tiny_whisper_model(made);
    model = file_bytes(made);
    server.serve("/mirror/ggml-base.bin", model);
    server.serve("/gone", "", testing::Reply::NotFound);
    // The right size, the wrong bytes.
    damaged = model;
    // XOR with a non-zero value is sure to change the byte and keeps the length, so a check of the
    // size passes and only the digest can tell the two files apart.
    damaged[damaged.size() / 2] ^= 0x5a;
    server.serve("/damaged/ggml-base.bin", damaged);
  }

  // Describes the model by the size and digest that `model` has at the moment of the call; a test
  // that changes `model` has to do so first. The client is lent by pointer, which works because
  // the fixture outlives the jobs its tests make.
  TranscriptionJob job(const ProjectFixture& f,
                       std::vector<std::string> sources = {"/mirror/ggml-base.bin"}) {
    TranscriptionJob j;
    j.project_folder = f.folder;
    j.model_file = {model_path, model.size(), testing::sha256_of(model), {}};
    for (const auto& s : sources) j.model_file.sources.push_back(server.server.url(s));
    j.client = &client;
    return j;
  }

  TempFolder model_folder;
  fs::path model_path;
  std::string model;
  std::string damaged;
  testing::ModelServer server;
  // Made from `server`, so it has to be declared after it.
  net::Client client = server.client();
};

TEST_F(TranscribeRun, FetchesTheModelAndWritesOneTranscriptPerSource) {
  ProjectFixture f;
  f.microphone({1.0});
  f.recorded_take("a.wav", 1.0);
  f.save();

  const JobRun run = run_job(job(f));
  ASSERT_TRUE(run.finished().words) << run.error();
  EXPECT_EQ(server.requests_for("/mirror/ggml-base.bin"), 1u);
  EXPECT_EQ(file_bytes(model_path), model);
  // Preparing, the download, then each source from 0 percent, then the end.
  ASSERT_GE(run.count(1), 1u);
  // Searches from the back, since only the last report has to show the full size. The lambda
  // returns a reference into `run.messages`, so `run` must not be changed while it is in use.
  const auto& last_download = [&]() -> const TranscriptionMsg::Downloading& {
    for (auto it = run.messages.rbegin(); it != run.messages.rend(); ++it)
      if (auto* d = std::get_if<TranscriptionMsg::Downloading>(&it->value)) return *d;
    throw std::logic_error("no download");
  }();
  EXPECT_EQ(last_download.done, model.size());
  EXPECT_EQ(last_download.total, model.size());
  // Folds neighbouring messages of one kind into one, so the order of the stages can be checked
  // however many steps the download was reported in.
  std::vector<std::size_t> kinds;
  for (const auto& m : run.messages)
    if (kinds.empty() || kinds.back() != m.value.index()) kinds.push_back(m.value.index());
  EXPECT_EQ(kinds.front(), 0u);
  EXPECT_EQ(kinds[1], 1u);
  EXPECT_EQ(kinds.back(), 3u);
  EXPECT_EQ(run.count(3), 1u);
  // Collects which source reported 0 percent, leaving out direct repeats. A result of {0, 1} shows
  // that the sources ran one after the other; going back to the first would give {0, 1, 0}.
  std::vector<std::uint64_t> starts;
  for (const auto& m : run.messages)
    if (auto* t = std::get_if<TranscriptionMsg::Transcribing>(&m.value);
        t && t->percent == 0 && t->parts == 2)
      if (starts.empty() || starts.back() != t->part) starts.push_back(t->part);
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 1}));

  std::uint64_t items = 0;
  for (const auto& path : {project::microphone_transcript_path(f.folder, 0),
                           project::voice_over_transcript_path(f.folder, "a.wav")}) {
    auto read = project::read_transcript_file(path);
    ASSERT_TRUE(read && *read) << path;
    const auto& t = **read;
    EXPECT_EQ(t.generator.type, "whisper");
    EXPECT_EQ(t.generator.model, "base");
    EXPECT_EQ(t.generator.language, std::nullopt);
    EXPECT_EQ(t.generator.prompt, std::nullopt);
    items += t.transcript.size();
  }
  // The count in the final message is the sum over both transcripts, not that of the last one.
  EXPECT_EQ(*run.finished().words, items);

  // Present by its size: no second request.
  const JobRun again = run_job(job(f));
  EXPECT_TRUE(again.finished().words) << again.error();
  EXPECT_EQ(again.count(1), 0u);
  EXPECT_EQ(server.requests_for("/mirror/ggml-base.bin"), 1u);
}

TEST_F(TranscribeRun, TheGeneratorRecordsTheOptionsUnchanged) {
  ProjectFixture f;
  f.recorded_take("a.wav", 0.5);
  f.save();
  auto j = job(f);
  // The name recorded comes from this setting and not from the file, which is still called
  // ggml-base.bin.
  j.model = WhisperModel::Small;
  // Three spaces are recorded as they were typed, even though the library is handed no prompt for
  // them.
  j.options = {"de", "   "};
  auto [tx, rx] = make_channel<TranscriptionMsg>(std::nullopt);
  SharedSender sender{{}, std::move(tx)};
  // Called directly because this test wants the list of files written, where the Finished message
  // gives a word count.
  auto written = transcribe_project(j, {}, sender);
  ASSERT_TRUE(written) << written.error().with_causes();
  ASSERT_EQ(written->size(), 1u);
  EXPECT_EQ((*written)[0].path, project::voice_over_transcript_path(f.folder, "a.wav"));
  auto read = project::read_transcript_file((*written)[0].path);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->generator.model, "small");
  EXPECT_EQ((*read)->generator.language, "de");
  EXPECT_EQ((*read)->generator.prompt, "   ");
  EXPECT_EQ((*read)->location.file_name, "a.wav");
}

TEST_F(TranscribeRun, AnUnknownLanguageIsRefusedBeforeTheModelIsFetched) {
  ProjectFixture f;
  f.recorded_take("a.wav", 0.5);
  f.save();
  auto j = job(f);
  j.options.language = "English";
  const JobRun run = run_job(j);
  EXPECT_TRUE(run.error().starts_with("the language \"English\" is not a language code")) << run.error();
  // No request at all shows that the language is checked first, so a typing mistake does not cost
  // a model download.
  EXPECT_EQ(server.requests_for("/mirror/ggml-base.bin"), 0u);
  EXPECT_FALSE(fs::exists(f.folder / "transcripts"));
}

TEST_F(TranscribeRun, ModelFailures) {
  ProjectFixture f;
  f.recorded_take("a.wav", 0.5);
  f.save();

  auto no_folder = job(f);
  no_folder.model_file.path = std::nullopt;
  EXPECT_EQ(run_job(no_folder).error(), "no folder for speech models");

  // A plain file stands where a folder is needed, so making "file/whisper" fails whatever rights
  // the test runs with.
  write_text(model_folder / "file", "x");
  auto blocked = job(f);
  blocked.model_file.path = model_folder / "file" / "whisper" / "ggml-base.bin";
  EXPECT_TRUE(
      run_job(blocked).error().starts_with("creating " + (model_folder / "file" / "whisper").string() + ": "))
      << run_job(blocked).error();

  const JobRun gone = run_job(job(f, {"/gone"}));
  EXPECT_NE(gone.error().find("404"), std::string::npos) << gone.error();
  // A failed download must leave nothing at the final path, because a later job accepts a file
  // there by its size before it looks closer.
  EXPECT_FALSE(fs::exists(model_path));

  // The right size, the wrong bytes: never given to the library. Where the
  // mirror has it damaged too, the fresh download is the error, and nothing
  // of it stays.
  write_text(model_path, damaged);
  const JobRun broken = run_job(job(f, {"/damaged/ggml-base.bin"}));
  EXPECT_TRUE(broken.error().starts_with("could not download the speech model:")) << broken.error();
  EXPECT_NE(broken.error().find("does not match"), std::string::npos);
  // One request and no more: the bad file on disk leads to a single fresh download, and a second
  // mismatch ends the job instead of starting a loop.
  EXPECT_EQ(server.requests_for("/damaged/ggml-base.bin"), 1u);
  EXPECT_FALSE(fs::exists(model_path));
  EXPECT_FALSE(fs::exists(f.folder / "transcripts"));
}

// A model file that fails its digest is replaced by a fresh download once,
// and the run goes on with it.
TEST_F(TranscribeRun, ADamagedModelIsFetchedAgain) {
  ProjectFixture f;
  f.recorded_take("a.wav", 0.5);
  f.save();
  fs::create_directories(model_path.parent_path());
  write_text(model_path, damaged);
  const JobRun run = run_job(job(f));
  ASSERT_TRUE(run.finished().words) << run.error();
  EXPECT_EQ(server.requests_for("/mirror/ggml-base.bin"), 1u);
  EXPECT_EQ(file_bytes(model_path), model);
  EXPECT_GE(run.count(1), 1u);
  EXPECT_TRUE(fs::exists(project::voice_over_transcript_path(f.folder, "a.wav")));
}

TEST_F(TranscribeRun, StopsAndFailuresKeepEarlierTranscripts) {
  ProjectFixture f;
  // The takes run in name order: a good sound, a text that cannot be decoded and a WAV without
  // samples. A job ends at its first failure, so b.wav has to be replaced further down before
  // c.wav is reached.
  f.take("a.wav");
  f.take("b.wav");
  f.take("c.wav");
  sine(f.voice_over("a.wav"), 0.5);
  write_text(f.voice_over("b.wav"), "not a sound file at all");
  empty_wav(f.voice_over("c.wav"));
  f.save();

  std::stop_source stop;
  // Raised before the job begins, so the job has to notice it before it writes a first transcript.
  stop.request_stop();
  EXPECT_EQ(run_job(job(f), Progress(stop.get_token())).error(), "cancelled");
  EXPECT_FALSE(fs::exists(f.folder / "transcripts"));

  const JobRun failed = run_job(job(f));
  EXPECT_TRUE(failed.error().starts_with("decoding " + f.voice_over("b.wav").string() + ": "))
      << failed.error();
  // Each transcript is written as soon as its source is done, so the failure of b.wav does not
  // take away that of a.wav.
  EXPECT_TRUE(fs::exists(project::voice_over_transcript_path(f.folder, "a.wav")));

  // No samples at all: the library would call that a success.
  write_text(f.voice_over("b.wav"), file_bytes(f.voice_over("a.wav")));
  const JobRun empty = run_job(job(f));
  EXPECT_EQ(empty.error(), "running the speech model: no audio samples");
  EXPECT_TRUE(fs::exists(project::voice_over_transcript_path(f.folder, "b.wav")));
}

TEST_F(TranscribeRun, ADroppedReceiverStillGetsEveryTranscript) {
  ProjectFixture f;
  f.take("a.wav");
  f.take("b.wav");
  sine(f.voice_over("a.wav"), 0.5);
  sine(f.voice_over("b.wav"), 0.5);
  f.save();
  auto [tx, rx] = make_channel<TranscriptionMsg>(std::nullopt);
  { auto gone = std::move(rx); }
  // The receiver was moved into a block and destroyed there, so the job's sends have no reader.
  // That must not end the run, whose lasting result is the files on disk.
  transcription_thread(job(f), {}, std::move(tx));
  EXPECT_TRUE(fs::exists(project::voice_over_transcript_path(f.folder, "a.wav")));
  EXPECT_TRUE(fs::exists(project::voice_over_transcript_path(f.folder, "b.wav")));
}

TEST_F(TranscribeRun, TheProgramsSpeechSideRunsTheJob) {
  ProjectFixture f;
  f.recorded_take("a.wav", 0.5);
  f.save();
  OnDeviceSettings settings;
  // The speech object is given settings and not the fixture's client, so it needs the test
  // server's certificate authority to accept the connection.
  settings.client.ca_file = server.server.ca_file();
  // Checks that the model asked for reaches this callback unchanged, then answers with the test's
  // file. It captures by reference, so `f` and the fixture have to outlive `speech`.
  settings.whisper_file = [&](WhisperModel m) {
    EXPECT_EQ(m, WhisperModel::Small);
    return job(f).model_file;
  };
  OnDeviceSpeech speech(settings);
  auto [tx, rx] = make_channel<TranscriptionMsg>(std::nullopt);
  // The job is over when this call returns: drain() does not wait, and the last message has to be
  // Finished already.
  speech.transcription_job(f.folder, WhisperModel::Small, "en", {}, std::move(tx));
  const JobRun run = drain(rx);
  ASSERT_FALSE(run.messages.empty());
  EXPECT_TRUE(run.finished().words) << run.error();
  EXPECT_GE(run.count(1), 1u);
  auto read = project::read_voice_over_transcript(f.folder, "a.wav");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->generator.language, "en");
  EXPECT_EQ((*read)->generator.model, "small");
}

// ---- the run with a model that says a known sentence

using testing::hello_world;
using testing::SteeredToken;

class SteeredRun : public TranscribeRun {
 protected:
  // The voice-over a.wav, a 3 s sine, through a model that says `says`.
  std::vector<project::TranscriptItem> transcribe(const std::vector<SteeredToken>& says) {
    testing::write_steered_whisper_model(model_folder / "steered.bin", says);
    // job() reads its size and digest from here, so this comes before the job is built. Removing
    // any file at the model path, which is no error if there is none, makes the run fetch the
    // steered model.
    model = file_bytes(model_folder / "steered.bin");
    fs::remove(model_path);
    server.serve("/steered/ggml-base.bin", model);
    ProjectFixture f;
    f.recorded_take("a.wav", 3.0);
    f.save();
    const JobRun run = run_job(job(f, {"/steered/ggml-base.bin"}));
    EXPECT_TRUE(run.finished().words) << run.error();
    auto read = project::read_voice_over_transcript(f.folder, "a.wav");
    EXPECT_TRUE(read && *read);
    // The expectations above let the function run on, and an ASSERT would not compile in one that
    // returns a value, so this return keeps the lines below from reading an empty result.
    if (!read || !*read) return {};
    EXPECT_EQ(*run.finished().words, (*read)->transcript.size());
    return (*read)->transcript;
  }
};

TEST_F(SteeredRun, WordsAndSoundLabelsWithTheirTimes) {
  const auto items = transcribe(hello_world());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "hello");
  EXPECT_EQ(items[1].text, "world.");
  EXPECT_EQ(items[2].text, "(music)");
  EXPECT_EQ(items[0].type, std::nullopt);
  EXPECT_EQ(items[1].type, std::nullopt);
  EXPECT_EQ(items[2].type, "sound-label");
  // Only the outer bounds are checked exactly, here 0 and 1000 to 2000 for the label. Where
  // "hello" ends and "world." begins is the library's estimate, so those times are only checked
  // for their order.
  EXPECT_EQ(items[0].start_ms, 0);
  EXPECT_LE(items[0].end_ms, items[1].start_ms);  // inner times are the library's
  EXPECT_LE(items[1].end_ms, 1000);
  EXPECT_EQ(items[2].start_ms, 1000);
  EXPECT_EQ(items[2].end_ms, 2000);
}

TEST_F(SteeredRun, WordTimesFollowTheSoundOntoTheTimeline) {
  // A sentence left open after the model's 1 s: the library keeps what came
  // before that time and starts its next window there, so it says "hello"
  // once a second for as long as the sound it was handed lasts.
  fs::create_directories(model_path.parent_path());
  // An entry without text is a time mark in hundredths of a second, so 100 stands for 1 s. The
  // text after the second mark gets no closing mark, which is what leaves the sentence open.
  testing::write_steered_whisper_model(
      model_path, {{std::nullopt, 0}, {" hello"}, {std::nullopt, 100}, {std::nullopt, 100}, {" again"}});
  // The model lies at the job's own path and `model` holds the same bytes, so size and digest
  // agree and nothing is downloaded.
  model = file_bytes(model_path);
  ProjectFixture f;
  f.microphone({1.0});
  // Replaces the 1 s session with 2.5 s of sound, long enough for windows starting at 0, 1 and 2
  // s, hence the three words expected below.
  tone(f.folder / "recording" / "channel-2-microphone-0.m4a", 440, 2.5, 48000, 1);
  f.save();
  const JobRun run = run_job(job(f));
  ASSERT_TRUE(run.finished().words) << run.error();
  auto read = project::read_transcript_file(project::microphone_transcript_path(f.folder, 0));
  ASSERT_TRUE(read && *read);

  // The timeline plays 0–1.5 s at double speed, cuts 1.5–2 s and shows
  // 2–3 s as recorded.
  auto slice = [](double start, double end, double scale) {
    project::Slice s;
    s.source_start_ms = start;
    s.source_end_ms = end;
    s.time_scale = scale;
    return s;
  };
  // A scale of 0.5 halves the time, so the first 1500 ms take up 750 ms and the second slice
  // begins there. A word at 1000 is shown at 500, and one at 2000, the second slice's first
  // moment, at 750.
  const std::vector<project::Slice> slices = {slice(0, 1500, 0.5), slice(2000, 3000, 1)};
  const engine::Timeline timeline(slices);
  std::map<double, std::optional<double>> shown;  // each word's start in the sound, on the timeline
  for (const auto& w : engine::caption_words((*read)->transcript, 0, engine::SoundLabels::keep)) {
    EXPECT_EQ(w.text, "hello");
    shown[w.start_ms] = timeline.to_timeline(w.start_ms);
  }
  const std::map<double, std::optional<double>> want = {
      {0, 0},
      {1000, 500},
      {2000, 750},
  };
  // Comparing whole maps also catches a word that is missing or one too many, not just a wrong
  // time.
  EXPECT_EQ(shown, want);
}

TEST_F(SteeredRun, BlankAudioAndBlankSegmentsAreDropped) {
  // Three segments: the blank mark up to 500 ms, "hello" from 500 to 1000 and three spaces up to
  // 1500. The one that stays keeps its own times, but its index is 0 because dropped segments are
  // not counted.
  const auto items = transcribe({{std::nullopt, 0},
                                 {" [BLANK_AUDIO]"},
                                 {std::nullopt, 50},
                                 {std::nullopt, 50},
                                 {" hello"},
                                 {std::nullopt, 100},
                                 {std::nullopt, 100},
                                 {"   "},
                                 {std::nullopt, 150}});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "hello");
  EXPECT_EQ(items[0].index, 0u);
  EXPECT_EQ(items[0].start_ms, 500);
  EXPECT_EQ(items[0].end_ms, 1000);
}
TEST_F(SteeredRun, AStopDuringTheRunEndsTheJobWithoutItsTranscript) {
  fs::create_directories(model_path.parent_path());
  testing::write_steered_whisper_model(model_path, hello_world());
  model = file_bytes(model_path);
  ProjectFixture f;
  f.recorded_take("a.wav", 10.0);  // windows of 2 s: the library reports 20, 40, 60 and 80 percent
  f.save();
  // One message in flight at most: the job waits in its next send until
  // this thread has read the one before, so once the stop is raised the
  // library cannot get past more than one further report.
  auto [tx, rx] = make_channel<TranscriptionMsg>(1);
  std::stop_source stop;
  // The sender moves into the thread and on into the job, so the channel closes when the job is
  // done with it. That ends the loop below; a sender kept here would leave recv() waiting.
  std::jthread worker([&, tx = std::move(tx)]() mutable {
    transcription_thread(job(f), Progress(stop.get_token()), std::move(tx));
  });
  JobRun run;
  for (;;) {
    auto m = rx.recv();
    auto* value = std::get_if<TranscriptionMsg>(&m);
    if (value == nullptr) break;
    // A report of 0 percent is sent as a source starts, so only a higher one proves that the
    // library is in the middle of its run. Asking for the stop again on later reports does
    // nothing.
    if (auto* t = std::get_if<TranscriptionMsg::Transcribing>(&value->value); t && t->percent > 0)
      stop.request_stop();
    run.messages.push_back(std::move(*value));
  }
  // A closed channel says only that the sender is gone; after the join the job can no longer write
  // to the disk, so the check for the transcript is final.
  worker.join();
  // whisper.cpp 1.8.3 ends a run stopped between windows with success: the
  // job's own check after the run says so then.
  EXPECT_TRUE(run.error() == "cancelled" || run.error() == "running the speech model: cancelled")
      << run.error();
  EXPECT_FALSE(fs::exists(project::voice_over_transcript_path(f.folder, "a.wav")));
}

}  // namespace
}  // namespace cw::speech
