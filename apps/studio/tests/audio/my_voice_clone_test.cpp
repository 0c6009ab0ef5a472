// The own-voice reading's messages as the my-voice form reads them: the
// reading runs for real over the test graphs of libs/speech, and the form
// polls each message before the next is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <semaphore>
#include <thread>

#include "audio/my_voice.hpp"
#include "clone_graphs.hpp"
#include "cw/speech/voice_clone.hpp"
#include "cw/testing/files.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;

// Reads the preview with the engine, then hands its messages on one at a
// time, each once the test has seen the one before.
struct CloneSpeech : speech::SpeechServices {
  fs::path models;
  std::counting_semaphore<> seen{0};
  void narration_worker(Sender<speech::NarrationMsg>, std::vector<speech::NarrationRequest>, fs::path,
                        const Progress&) override {}
  void my_voice_job(speech::MyVoiceJobInput, Sender<speech::VoiceJobMsg> tx,
                    const Progress& progress) override {
    auto [inner_tx, inner_rx] = make_channel<speech::VoiceJobMsg>();
    const net::Client client;
    auto read = speech::run_voice_job(std::vector<float>(120'000, 0.1f), progress, inner_tx,
                                      speech::voice_clone_model_set(models), client);
    std::deque<speech::VoiceJobMsg> messages;
    (void)inner_rx.try_recv_all(messages);
    for (auto& m : messages) {
      (void)tx.send(std::move(m));
      seen.acquire();
    }
    (void)tx.send(
        {speech::VoiceJobMsg::Finished{read.has_value(), read ? "my_voice:20261229" : read.error()}});
  }
  std::optional<std::string> remove_kokoro_model() override { return std::nullopt; }
};

TEST(MyVoiceClone, TheFormFollowsTheReading) {
  cw::testing::TempFolder temp;
  speech::testing::write_clone_model(temp / std::string(speech::kVoiceCloneFolderName),
                                     speech::testing::four_tokens_then_end());
  auto speech = std::make_shared<CloneSpeech>();
  speech->models = temp.path();
  MyVoiceRecorder form;
  // Goes before the form, whose job must not wait for a message a failed
  // assertion never let through.
  struct LetItFinish {
    CloneSpeech& speech;
    ~LetItFinish() { speech.seen.release(64); }
  } let_it_finish{*speech};
  form.make_voice(speech);
  ASSERT_TRUE(form.job);

  // Polls until `shown` holds, or the job has ended.
  const auto poll_until = [&](auto shown) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (form.job && !shown() && std::chrono::steady_clock::now() < give_up) {
      form.poll_job(temp.path());
      std::this_thread::yield();
    }
  };
  // 0 first: the model is ready, nothing is made yet, no download shows.
  poll_until([&] { return form.job_phase == 1; });
  EXPECT_EQ(form.job_stage, 1u);
  EXPECT_EQ(form.job_fraction, 0.0);
  EXPECT_FALSE(form.making);
  EXPECT_FALSE(form.download_progress);
  // Then the two chunks' shares ("Hi!", 3 of 54 characters, and the rest):
  // five tokens each, the fifth capped at 0.98 of its chunk, then its end.
  std::vector<float> shown;
  for (int i = 0; i < 12; ++i) {
    const double before = form.job_fraction;
    speech->seen.release();
    poll_until([&] { return form.job_fraction != before; });
    ASSERT_TRUE(form.making) << i;
    EXPECT_FALSE(form.download_progress);
    EXPECT_EQ(form.making_progress, static_cast<float>(form.job_fraction));
    shown.push_back(form.making_progress);
  }
  EXPECT_NEAR(shown[4], 0.98 * 3 / 54, 1e-6);
  EXPECT_NEAR(shown[5], 3.0 / 54, 1e-6);
  EXPECT_EQ(shown.back(), 1.0f);
  EXPECT_TRUE(std::ranges::is_sorted(shown));
  speech->seen.release();
  poll_until([] { return false; });
  ASSERT_FALSE(form.job);
  EXPECT_FALSE(form.job_error) << *form.job_error;
  EXPECT_EQ(form.made_voice, "my_voice:20261229");
}

}  // namespace
}  // namespace cw::studio
