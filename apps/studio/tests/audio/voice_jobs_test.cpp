// The narration and enhancement jobs with in-test services, the project
// edits they lead to, and the voice preview's fill callbacks.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "audio/enhance_job.hpp"
#include "audio/narration.hpp"
#include "audio/studio_voice.hpp"
#include "cw/edits/voice_overs.hpp"

namespace cw::studio {
namespace {

using speech::NarrationMsg;

// Speech services whose narration worker does what the test scripts.
struct ScriptedSpeech : speech::SpeechServices {
  std::function<void(Sender<NarrationMsg>&, const std::vector<NarrationRequest>&, const Progress&)> script;
  void narration_worker(Sender<NarrationMsg> tx, std::vector<NarrationRequest> requests,
                        std::filesystem::path, const Progress& progress) override {
    // With no script set the worker returns without sending, and the job must still end.
    if (script) script(tx, requests, progress);
  }
  void my_voice_job(speech::MyVoiceJobInput, Sender<speech::VoiceJobMsg>, const Progress&) override {}
  std::optional<std::string> remove_kokoro_model() override { return std::nullopt; }
};

// A catalogue of two cloud voices; its enhancement answers as scripted and
// remembers the source file it was given.
struct TestCatalog : services::VoiceCatalog {
  std::vector<services::CloudVoice> voices = {{"el_anna", "Anna", "", std::nullopt, true},
                                              {"el_ben", "Ben", "", std::nullopt, false}};
  std::mutex m;
  std::string enhanced_source;
  // When false, the enhancement notes its source and then returns without sending a message.
  bool answer = true;
  std::vector<services::CloudVoice> cloud_voices() const override { return voices; }
  std::optional<services::CloudVoice> find_cloud_voice(std::string_view id) const override {
    for (const auto& v : voices)
      if (v.id == id) return v;
    return std::nullopt;
  }
  std::optional<services::CloudVoice> my_cloud_voice() const override { return std::nullopt; }
  std::expected<services::SpokenNarration, std::string> speak_narration(
      const std::filesystem::path&, const std::string&, const std::string&, double,
      const std::optional<std::string>&) override {
    return services::SpokenNarration{"narration.wav", 1000};
  }
  void enhance_voice_over(Sender<services::EnhanceMsg> tx, std::filesystem::path, std::string source,
                          std::string take_file, std::optional<std::string> voice, const Progress&) override {
    {
      std::lock_guard lock(m);
      enhanced_source = source;
    }
    if (!answer) return;
    // Dropping the three characters of "el_" turns "el_anna" into "anna", so the new file is
    // "take-anna.wav"; no voice gives "take-clean.wav". substr throws for an id shorter than three
    // characters, so scripted voices must keep the prefix.
    const std::string kind = voice ? voice->substr(3) : "clean";
    (void)tx.send({services::EnhanceMsg::Progress{0, 1}});
    (void)tx.send({services::EnhanceMsg::Done{take_file, "take-" + kind + ".wav", voice.value_or("clean")}});
  }
  std::optional<std::string> delete_studio_voice() override { return std::nullopt; }
  std::optional<std::string> delete_own_voice(const std::string&) override { return std::nullopt; }
};

// Polls until the job has ended; the bound only turns a hang into a failure.
template <typename Poll>
auto poll_until_ended(Poll poll, const std::function<bool()>& running) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Value-initialised, so a caller gets an empty optional, or false for a bool poll, when no poll
  // ever answers.
  decltype(poll()) out{};
  while (running() && std::chrono::steady_clock::now() < give_up) {
    // The poll itself is what notices the end and clears the job, so the result arrives on the
    // same call that makes running() false. Only an answer that tests true is stored; an empty
    // poll never wipes an earlier result.
    if (auto got = poll()) out = std::move(got);
    std::this_thread::yield();
  }
  // After a timeout this records a failure but does not leave the test, so the caller still gets
  // whatever was collected.
  EXPECT_FALSE(running());
  return out;
}

// A request with a fixed text. Setting replace to a take's id makes the reading replace that take;
// left out, the request names no take.
NarrationRequest request(std::string voice, std::optional<std::string> replace = std::nullopt) {
  return NarrationRequest{"Hello", std::move(voice), std::nullopt, std::move(replace), 1.0, 500};
}

TEST(NarrationJob, ThePollEndsEveryKindOfJob) {
  struct Case {
    const char* name;
    std::optional<std::string> earlier_error;
    std::vector<NarrationMsg> sent;
    bool results;
    std::optional<std::string> error;
  };
  // The script sends each list in order and returns. An empty list is a worker that ends in
  // silence, which must become an error, while "cancelled" is a failure text that must not be
  // shown as one. ModelReady ends the job with neither results nor an error.
  const std::vector<Case> cases = {
      {"progress then done in one poll",
       std::nullopt,
       {{NarrationMsg::Progress{{1, 5, true, 10}}},
        {NarrationMsg::Done{{{"n.wav", "Hello", "el_anna", std::nullopt, 1, 0}}}}},
       true,
       std::nullopt},
      {"cancelled keeps an earlier failure",
       "earlier",
       {{NarrationMsg::Failed{"cancelled"}}},
       false,
       "earlier"},
      {"a failure's text", std::nullopt, {{NarrationMsg::Failed{"network down"}}}, false, "network down"},
      {"a worker gone without a word", std::nullopt, {}, false, std::string(kNarrationEndedUnanswered)},
      {"model ready", std::nullopt, {{NarrationMsg::ModelReady{}}}, false, std::nullopt},
  };
  TestCatalog catalog;
  for (const auto& c : cases) {
    auto speech = std::make_shared<ScriptedSpeech>();
    // The worker reads c by reference from its own thread. That holds because the job is polled to
    // its end, and state is destroyed, before the loop moves to the next case.
    speech->script = [&c](Sender<NarrationMsg>& tx, const std::vector<NarrationRequest>&, const Progress&) {
      for (const auto& m : c.sent) (void)tx.send(m);
    };
    NarrationState state;
    state.error = c.earlier_error;
    spawn_narration_reading(state, "/p", {request("el_anna")}, NarrationControl::Add, catalog, speech);
    ASSERT_TRUE(state.job) << c.name;
    // Starting a job clears the error, so the earlier one is put back here. Only a poll applies
    // the worker's messages to the record and none has run yet, so this cannot overwrite the job's
    // own outcome.
    state.error = c.earlier_error;
    EXPECT_EQ(state.stage, 2u);
    // "el_anna" is in the catalogue, and it is the only voice requested.
    EXPECT_TRUE(state.all_cloud) << c.name;
    auto results = poll_until_ended([&] { return poll_narration_job(state); }, [&] { return state.busy(); });
    EXPECT_EQ(results.has_value(), c.results) << c.name;
    EXPECT_EQ(state.error, c.error) << c.name;
    // Progress must be gone at the end even in the first case, where a Progress message came
    // before Done.
    EXPECT_FALSE(state.progress) << c.name;
    EXPECT_FALSE(state.reading_take) << c.name;
  }
}

TEST(NarrationJob, StartingRecordsTheJobAndAFailedStartIsTheJobsError) {
  TestCatalog catalog;
  auto speech = std::make_shared<ScriptedSpeech>();
  NarrationState state;
  spawn_narration_reading(state, "/p", {}, NarrationControl::Add, catalog, speech);
  EXPECT_FALSE(state.job);  // nothing to read

  // Stands in for a system that cannot create a thread: it returns the error and never runs the
  // body. The wording of the error code depends on the platform, so only the start of the message
  // is compared below.
  Spawner refuse = [](std::string, std::function<void()>) -> std::expected<std::jthread, SysError> {
    return std::unexpected(
        SysError{"start thread", std::make_error_code(std::errc::resource_unavailable_try_again)});
  };
  spawn_narration_reading(state, "/p", {request("am_fenrir", "t1")}, NarrationControl::Add, catalog, speech,
                          refuse);
  EXPECT_FALSE(state.job);
  ASSERT_TRUE(state.error);
  EXPECT_TRUE(state.error->starts_with("could not start the job: ")) << *state.error;

  // One request replacing a take: that take shows the progress; an
  // on-device voice is not all-cloud.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // Holds the worker until the test releases it, so the record is examined, and the second start
  // attempted, while the job is certainly still running.
  speech->script = [&](Sender<NarrationMsg>& tx, const std::vector<NarrationRequest>&, const Progress&) {
    std::unique_lock lock(m);
    // The predicate covers both a release that comes before the wait begins and a spurious
    // wake-up.
    cv.wait(lock, [&] { return release; });
    (void)tx.send({NarrationMsg::Failed{"cancelled"}});
  };
  // The refused start must leave the record usable: this one succeeds on the same state and clears
  // the error left behind.
  spawn_narration_reading(state, "/p", {request("am_fenrir", "t1")}, NarrationControl::Add, catalog, speech);
  ASSERT_TRUE(state.job);
  EXPECT_EQ(state.reading_take, "t1");
  EXPECT_FALSE(state.all_cloud);
  EXPECT_FALSE(state.error);
  // Had this start been accepted, count would be 2 and the running job's record would be
  // overwritten.
  spawn_narration_reading(state, "/p", {request("el_anna"), request("el_ben")}, NarrationControl::Add,
                          catalog, speech);
  EXPECT_EQ(state.count, 1u);  // a second start is ignored
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  poll_until_ended([&] { return poll_narration_job(state); }, [&] { return state.busy(); });
  // The worker ended with "cancelled", which leaves the error empty when there was none before.
  EXPECT_FALSE(state.error);
}

TEST(NarrationJob, DroppingTheRecordStopsAndJoinsTheWorker) {
  TestCatalog catalog;
  auto speech = std::make_shared<ScriptedSpeech>();
  // Atomic because the worker thread writes it and the test thread reads it.
  std::atomic<bool> saw_cancel = false;
  speech->script = [&](Sender<NarrationMsg>&, const std::vector<NarrationRequest>&,
                       const Progress& progress) {
    while (!progress.cancelled()) std::this_thread::yield();  // a worker between two requests
    saw_cancel = true;
  };
  {
    // The inner scope destroys the state while its worker is still looping. The destructor has to
    // ask for the stop and then join: without the request the loop would never finish, and without
    // the join saw_cancel could be read before it is set.
    NarrationState state;
    spawn_narration_reading(state, "/p", {request("el_anna")}, NarrationControl::Add, catalog, speech);
    ASSERT_TRUE(state.job);
  }
  EXPECT_TRUE(saw_cancel);  // the record's end waited for the worker
}

TEST(Enhancement, StartsFromTheRecordingAndSwitchesEverySplitPiece) {
  auto catalog = std::make_shared<TestCatalog>();
  project::Project p;
  p.scenes.emplace_back();
  project::VoiceOver take;
  take.id = "t";
  take.file_name = "voiceover-1.wav";
  take.source = json::Value(json::Object{{"type", json::Value("microphone")}});
  auto piece = take;
  // Both pieces carry the same file name, as the halves of a split take do. Only "t" is given to
  // the job, so the second piece shows whether the edit goes by file and not by id.
  piece.id = "t2";
  p.scenes[0].voice_overs = {take, piece};

  EnhanceJob job;
  // Runs one enhancement to its end and hands back the result. The job does not touch the project;
  // the caller applies the result with switch_to_enhanced. The same job record serves every run,
  // so each end must leave it ready for another start.
  auto run = [&](std::optional<std::string> voice) {
    start_enhancement(job, p, "/p", "t", voice, catalog);
    EXPECT_TRUE(job.job);
    EXPECT_EQ(job.take, "t");
    auto done = poll_until_ended([&] { return poll_enhance_job(job); }, [&] { return job.job.has_value(); });
    EXPECT_TRUE(done);
    return done;
  };
  auto first = run(std::nullopt);
  ASSERT_TRUE(first);
  // Replaces voiceover-1.wav by take-clean.wav in both pieces, while original_file() goes on
  // naming the recording.
  ASSERT_TRUE(edits::switch_to_enhanced(p, first->take_file, first->new_file, first->kind));
  for (const auto& t : p.scenes[0].voice_overs) {
    EXPECT_EQ(t.file_name, "take-clean.wav");
    EXPECT_EQ(t.enhancement(), "clean");
    EXPECT_EQ(t.original_file(), "voiceover-1.wav");
  }
  // The takes now play take-clean.wav, yet the new voice must be made from voiceover-1.wav;
  // otherwise each enhancement would be built on the previous one.
  auto second = run("el_anna");
  ASSERT_TRUE(second);
  EXPECT_EQ(catalog->enhanced_source, "voiceover-1.wav");  // the recording, not the clean-up
  // The name to be found in the project is now take-clean.wav, so the result has to carry the file
  // the take was playing and not the recording it was made from.
  ASSERT_TRUE(edits::switch_to_enhanced(p, second->take_file, second->new_file, second->kind));
  EXPECT_EQ(p.scenes[0].voice_overs[1].file_name, "take-anna.wav");
  EXPECT_EQ(p.scenes[0].voice_overs[1].original_file(), "voiceover-1.wav");
  // A result for a file no take has any more changes nothing.
  EXPECT_FALSE(edits::switch_to_enhanced(p, "voiceover-1.wav", "x.wav", "clean"));

  // Asked for "t2" alone, but going back also applies to every piece that shares the file.
  ASSERT_TRUE(edits::use_original(p, "t2"));
  for (const auto& t : p.scenes[0].voice_overs) {
    EXPECT_EQ(t.file_name, "voiceover-1.wav");
    EXPECT_FALSE(t.enhancement());
  }

  catalog->answer = false;  // the worker returns without a word
  start_enhancement(job, p, "/p", "t", std::nullopt, catalog);
  EXPECT_FALSE(poll_until_ended([&] { return poll_enhance_job(job); }, [&] { return job.job.has_value(); }));
  // The error is paired with the take's id, so it can be told which take it belongs to.
  EXPECT_EQ(job.error, std::pair(std::string("t"), std::string(kEnhanceEndedUnanswered)));
}

// A catalogue whose studio-voice removal answers as set, or throws (the
// worker then ends without its message).
struct RemovalCatalog : TestCatalog {
  std::optional<std::string> failure;
  bool escape = false;
  std::optional<std::string> delete_studio_voice() override {
    // An exception that leaves a thread's function terminates the program, so the job's own code
    // has to catch this one and let the poll report a worker that ended without an answer.
    if (escape) throw std::runtime_error("backend client crashed");
    return failure;
  }
};

TEST(StudioVoiceRemoval, EveryEndClearsTheJob) {
  struct Case {
    const char* name;
    std::optional<std::string> failure;
    bool escape;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"removed", std::nullopt, false, std::nullopt},
      {"refused", "The studio voice could not be deleted", false, "The studio voice could not be deleted"},
      {"a worker gone without a word", std::nullopt, true, std::string(kStudioVoiceEndedUnanswered)},
  };
  for (const auto& c : cases) {
    auto catalog = std::make_shared<RemovalCatalog>();
    catalog->failure = c.failure;
    catalog->escape = c.escape;
    StudioVoiceJob job;
    start_studio_voice_removal(job, catalog);
    ASSERT_TRUE(job.busy()) << c.name;
    // The removal has no result to collect: the lambda returns false each time, and
    // poll_until_ended serves only to wait until busy() turns false. The outcome is read from
    // job.error.
    poll_until_ended(
        [&] {
          poll_studio_voice_job(job);
          return false;
        },
        [&] { return job.busy(); });
    EXPECT_EQ(job.error, c.error) << c.name;
  }
}

TEST(VoicePreviewFill, HalfStepsIntoBothChannelsThenSilenceAndDone) {
  VoicePreview f32;
  f32.samples = {0.0f, 0.5f, 1.0f};
  f32.step = 0.5;
  f32.frame_len = 2;
  // Fourteen values at two per frame are seven frames, at positions 0, 0.5, 1, 1.5, 2, 2.5 and 3.
  // Position 1.5 lies between 0.5 and 1 and gives 0.75; 2.5 has no following sample and repeats
  // the last one; 3 is past the end, so it gives silence and sets done.
  std::vector<float> out(14);
  preview_fill_f32(f32, out);
  EXPECT_EQ(out, (std::vector<float>{0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1, 1, 1, 0, 0}));
  EXPECT_TRUE(f32.done->load());

  VoicePreview s16;
  s16.samples = {-1.0f, 1.0f};
  s16.step = 1;
  s16.frame_len = 1;
  std::vector<std::int16_t> pcm(2);
  preview_fill_s16(s16, pcm);
  // Full scale maps to 32767 on both sides, so -1 becomes -32767 and not -32768.
  EXPECT_EQ(pcm, (std::vector<std::int16_t>{-32767, 32767}));
  EXPECT_FALSE(s16.done->load());  // the frame after the last sets it
  // The position carries over between calls: two frames were used above, so this one starts at 2,
  // the sample count, and writes a zero.
  preview_fill_s16(s16, std::span(pcm).first(1));
  EXPECT_EQ(pcm[0], 0);
  EXPECT_TRUE(s16.done->load());
}

}  // namespace
}  // namespace cw::studio
