// Transcription from the captions panel and from the assistant, through a
// real editor, the program's speech side and the real whisper library: a
// package whose only speech is a 3 s voice-over sine, a small model steered
// to say "hello world. (music)", served by the loopback host it is
// downloaded from.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "cw/net/test_server.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/speech/on_device.hpp"
#include "cw/studio/panels.hpp"
#include "cw/testing/files.hpp"
#include "editor/assistant_answers.hpp"
#include "editor/job_results.hpp"
#include "fixtures.hpp"
#include "look_fixture.hpp"
#include "sidebar/captions_panel.hpp"
#include "speech/tests/fixtures.hpp"
#include "speech/tests/model_server.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using ui::testing::FrameRecord;

// Whether a painted text begins with `start`.
bool shows_start(const FrameRecord& f, std::string_view start) {
  return std::ranges::any_of(f.texts(), [&](const ui::Shape* t) { return t->text.starts_with(start); });
}

class CaptionsTranscribeTest : public testing::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    const fs::path folder = voice_over_package("talk");
    ASSERT_FALSE(folder.empty());
    e = open_editor(folder);
    ASSERT_TRUE(e);

    speech::testing::write_steered_whisper_model(scratch / "steered.bin", speech::testing::hello_world());
    model = read_file(scratch / "steered.bin").value_or("");
    ASSERT_FALSE(model.empty());
  }
  // The program's speech side over the loopback host, the model fetched
  // into an empty models folder. A stalled reply sends a little over a
  // megabyte (where the download reports) and the rest after resume().
  void serve_model(bool stall) {
    host.server().Get(
        "/whisper/ggml-base.bin", [this, stall](const httplib::Request&, httplib::Response& res) {
          res.set_content_provider(model.size(), "application/octet-stream",
                                   [this, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     const std::size_t first = stall ? std::size_t{1'200'000} : model.size();
                                     if (offset == 0) return sink.write(model.data(), first);
                                     std::unique_lock lock(mutex);
                                     go_on.wait(lock, [&] { return resumed; });
                                     return sink.write(model.data() + offset, model.size() - offset);
                                   });
        });
    speech::OnDeviceSettings settings;
    const fs::path models = scratch / "models";
    settings.models_folder = [models] { return std::optional<fs::path>(models); };
    settings.client.ca_file = host.ca_file();
    settings.whisper_file = [this, models](speech::WhisperModel) {
      return speech::WhisperModelFile{models / "whisper" / "ggml-base.bin",
                                      model.size(),
                                      speech::testing::sha256_of(model),
                                      {host.url("/whisper/ggml-base.bin")}};
    };
    e->services.speech = std::make_shared<speech::OnDeviceSpeech>(settings);
    section = [this](ui::Ui& u) { captions_panel(*e, u); };
  }
  // Panel frames until `done` holds (bounded: a hang fails, it does not wait for ever).
  FrameRecord draw_until(const std::function<bool(const FrameRecord&)>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    FrameRecord f = draw();
    while (!done(f) && std::chrono::steady_clock::now() < give_up) {
      (void)poll_transcription(*e);
      std::this_thread::yield();
      f = draw();
    }
    EXPECT_TRUE(done(f)) << "not reached in time";
    return f;
  }
  // The three items the steered model says, read from the take's transcript.
  void expect_transcript(const std::optional<std::string>& language) {
    auto read = project::read_voice_over_transcript(e->folder, "take.wav");
    ASSERT_TRUE(read && *read);
    const auto& items = (*read)->transcript;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "hello");
    EXPECT_EQ(items[1].text, "world.");
    EXPECT_EQ(items[2].text, "(music)");
    EXPECT_EQ((*read)->generator.language, language);
    EXPECT_TRUE(fs::is_regular_file(e->folder / "transcripts" / "voice-over-take.json"));
    bool hello = false;
    for (const auto& line : e->session->captions.lines)
      for (const auto& word : line.words) hello = hello || word.text == "hello";
    EXPECT_TRUE(hello) << "the captions are built from the transcript";
  }

  void resume() {
    {
      std::lock_guard lock(mutex);
      resumed = true;
    }
    go_on.notify_all();
  }
  ~CaptionsTranscribeTest() override { resume(); }

  cw::testing::TempFolder scratch;
  std::string model;
  // Before the server, whose end joins a handler that may wait on them.
  std::mutex mutex;
  std::condition_variable go_on;
  bool resumed = false;
  net::testing::TestHttpsServer host;
};

TEST_F(CaptionsTranscribeTest, GenerateTranscriptDownloadsTheModelThenCaptionsTheTake) {
  serve_model(true);
  FrameRecord f = click_text("Generate transcript");
  ASSERT_TRUE(e->transcription.job);
  // Over a megabyte of the model has come: the line says so while the rest waits.
  f = draw_until([](const FrameRecord& r) { return shows_start(r, "Downloading the speech model"); });
  EXPECT_TRUE(f.text("Cancel"));
  resume();
  f = draw_until(
      [&](const FrameRecord& r) { return !e->transcription.job && r.text("Transcribed 3 words."); });
  EXPECT_TRUE(f.text("Re-generate transcript"));
  expect_transcript(std::nullopt);
}

// The assistant's request runs the same job on an editor whose captions
// panel was never used, with the language it names.
TEST_F(CaptionsTranscribeTest, TheAssistantsTranscribeRunsTheJobInItsLanguage) {
  serve_model(false);
  ASSERT_TRUE(start_assistant_answer(*e, [](Sender<agent::AgentEvent> tx, const Progress&) {
    (void)tx.send(agent::Transcribe{"de"});
    (void)tx.send(agent::Final{});
  }));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  frame(*e);
  while ((e->assistant.job || e->transcription.job) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
    frame(*e);
  }
  ASSERT_FALSE(e->assistant.job);
  ASSERT_FALSE(e->transcription.job);
  EXPECT_EQ(e->transcription.language, "de");
  ASSERT_TRUE(e->transcription.outcome);
  ASSERT_TRUE(*e->transcription.outcome) << e->transcription.outcome->error();
  EXPECT_EQ(**e->transcription.outcome, 3u);
  expect_transcript("de");
}

}  // namespace
}  // namespace cw::studio
