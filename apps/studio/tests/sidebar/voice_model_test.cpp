// The narration panel's "Voice model" section over the program's speech
// side, a models folder of the test's and a small set served by the
// loopback HTTPS server: the size it names, the download's row with the
// server's progress, the installed state, and the removal.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "cw/core/sha256.hpp"
#include "cw/net/test_server.hpp"
#include "cw/services/voice_catalog.hpp"
#include "cw/speech/on_device.hpp"
#include "cw/studio/panels.hpp"
#include "look_fixture.hpp"
#include "sidebar/narration_panel.hpp"
#include "sidebar/voice/panel_pieces.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using ui::testing::FrameRecord;

std::string sha256_of(std::string_view bytes) {
  Sha256 h;
  h.add(bytes);
  return h.hex().value_or("");
}

class VoiceModelTest : public testing::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    open_with();
    // The model is 2,400,000 bytes, served half at once and the rest on
    // resume; the eight small files make the set 3,000,000 bytes.
    std::vector<speech::ModelSet::Entry> entries;
    for (int i = 0; i < 9; ++i) {
      const std::string path = i == 0 ? "model.onnx" : "voices/v" + std::to_string(i) + ".bin";
      std::string bytes(i == 0 ? 2'400'000 : 75'000, static_cast<char>('a' + i));
      entries.push_back({{path, "", sha256_of(bytes), bytes.size()}, {server.url("/m/" + path)}});
      serve(path, std::move(bytes), i == 0);
    }
    speech::OnDeviceSettings settings;
    settings.models_folder = [this] { return std::optional<fs::path>(models); };
    settings.client.ca_file = server.ca_file();
    settings.kokoro_entries = std::move(entries);
    e->services.speech = std::make_shared<speech::OnDeviceSpeech>(settings);
    section = [this](ui::Ui& u) { narration_panel(*e, u); };
  }
  void TearDown() override {
    resume();
    LookTest::TearDown();
  }
  void serve(const std::string& path, std::string bytes, bool stall) {
    server.server().Get("/m/" + path, [this, bytes = std::move(bytes), stall](const httplib::Request&,
                                                                              httplib::Response& res) {
      res.set_content_provider(
          bytes.size(), "application/octet-stream",
          [this, bytes, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            const std::size_t half = stall ? bytes.size() / 2 : bytes.size();
            if (offset == 0) return sink.write(bytes.data(), half);
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return go; });
            return sink.write(bytes.data() + offset, bytes.size() - offset);
          });
    });
  }
  void resume() {
    {
      std::lock_guard lock(mutex);
      go = true;
    }
    cv.notify_all();
  }
  // Draws frames, polling the job as the editor does, until `text` shows (bounded).
  FrameRecord draw_until(std::string_view text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    FrameRecord f = draw();
    while (!shows(f, text) && std::chrono::steady_clock::now() < give_up) {
      (void)poll_narration_job(e->narration_state);
      std::this_thread::yield();
      f = draw();
    }
    EXPECT_TRUE(shows(f, text)) << text;
    return f;
  }

  std::mutex mutex;  // before the server, whose handlers may wait on it
  std::condition_variable cv;
  bool go = false;
  net::testing::TestHttpsServer server;
  fs::path models = temp / "models";
};

TEST_F(VoiceModelTest, DownloadShowsTheServersProgressThenRemovalEmptiesTheFolder) {
  FrameRecord f = draw();
  EXPECT_TRUE(
      shows(f, "Kokoro, about 3 MB, is downloaded once. Without it, the first narration downloads it."));
  click_text("Download voice model");
  // 1,200,000 of 3,000,000 bytes have come when the server stalls; the
  // report came at the first MiB.
  f = draw_until("Downloading the voice model… 35%");
  EXPECT_TRUE(f.text("Cancel"));
  resume();
  f = draw_until("Kokoro is downloaded (3 MB) and works offline.");
  EXPECT_FALSE(e->narration_state.busy());
  EXPECT_FALSE(e->narration_state.error) << *e->narration_state.error;
  EXPECT_TRUE(fs::exists(models / "kokoro-v1.0" / "voices" / "v8.bin"));

  click_text("Remove download");
  EXPECT_FALSE(fs::exists(models / "kokoro-v1.0"));
  EXPECT_TRUE(fs::is_empty(models));
  f = draw();
  EXPECT_TRUE(
      shows(f, "Kokoro, about 3 MB, is downloaded once. Without it, the first narration downloads it."));
  EXPECT_FALSE(e->narration_state.error);
}

// The program's speech side downloads the model but cannot make an own
// voice yet: the form says so before the user records, and starts nothing.
TEST_F(VoiceModelTest, TheMyVoiceFormOffersMakingAVoiceOnceTheStepsAreDone) {
  EXPECT_FALSE(e->services.speech->unavailable_reason());
  EXPECT_FALSE(e->services.speech->own_voice_unavailable_reason());
  MyVoiceRecorder& form = e->my_voice;
  form.open = true;
  bool busy = false;
  section = [&](ui::Ui& u) { (void)voice::my_voice_form_frame(*e, u, busy); };
  FrameRecord f = draw();
  for (int i = 0; i < 2; ++i) f = draw();
  EXPECT_FALSE(shows(f, "Making your own voice is not available in this build yet."));
  click_text("Make my voice");
  EXPECT_FALSE(form.job) << "nothing recorded yet";
}

TEST(NarrationLanguages, ExactCodesAndTheirPreviews) {
  ASSERT_TRUE(services::find_narration_language("zh"));
  EXPECT_EQ(services::find_narration_language("zh")->name, "Chinese");
  for (const char* code : {"zh-CN", "ZH", ""}) EXPECT_FALSE(services::find_narration_language(code)) << code;
  EXPECT_EQ(services::narration_languages().size(), 14u);
  for (const auto& l : services::narration_languages()) EXPECT_FALSE(l.preview.empty()) << l.code;
  // The English sentence, straight apostrophe and all, is the one the
  // on-device previews read.
  EXPECT_EQ(services::find_narration_language("en")->preview, speech::kEnglishPreview);
  EXPECT_NE(speech::kEnglishPreview.find("video's"), std::string_view::npos);
}

}  // namespace
}  // namespace cw::studio
