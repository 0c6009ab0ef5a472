// The narration panel and the my-voice form over a real editor with the
// program's speech side and voice catalogue (made as the program makes
// them): the on-device voice reads on the Kokoro-shaped test graph, the
// cloud voices on the loopback backend, and the results are placed by the
// editor's frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "assistant/host/voice_job_services.hpp"
#include "cw/core/base64.hpp"
#include "cw/core/files.hpp"
#include "cw/edits/document.hpp"
#include "cw/media/wav.hpp"
#include "cw/net/test_server.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/services/cloud_voices.hpp"
#include "cw/services/own_voices.hpp"
#include "cw/studio/panels.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/records.hpp"
#include "editor/voice_commands.hpp"
#include "look_fixture.hpp"
#include "sidebar/own_voices.hpp"
#include "sidebar/voice/panel_pieces.hpp"

// The speech tests' graphs: this folder's own fixtures.hpp would hide the
// speech tests' folder on the include path, so their header is named whole.
#include "../../../../libs/speech/tests/clone_graphs.hpp"
#include "../../../../libs/speech/tests/kokoro_graphs.hpp"
#include "../../../../libs/speech/tests/model_server.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using net::testing::TestHttpsServer;

// A cloud reading of `samples` quiet samples, "Hi you" timed.
std::string cloud_reading(std::size_t samples) {
  std::string pcm(samples * 2, '\0');
  for (std::size_t i = 0; i < samples; ++i) pcm[2 * i] = static_cast<char>(i % 64);
  return R"({"audio":")" + encode_base64(pcm) +
         R"(","alignment":{"characters":["H","i"," ","y","o","u"],)"
         R"("character_start_times_seconds":[0,0.1,0.2,0.3,0.4,0.5],)"
         R"("character_end_times_seconds":[0.1,0.2,0.3,0.4,0.5,0.6]}})";
}

// The service's voice list: the core voices and two Spanish narrators.
std::string voice_list() {
  std::string out = R"({"voices":[)";
  for (const auto id : services::core_cloud_voice_ids())
    out += R"({"id":")" + std::string(id) + R"(","name":"Core"},)";
  return out + R"({"id":"el_es_zoe","name":"Zoe","language":"es","female":true},)" +
         R"({"id":"el_es_pablo","name":"Pablo","language":"es"}]})";
}

class NarrationJobsTest : public testing::LookTest {
 protected:
  void SetUp() override {
    LookTest::SetUp();
    server.server().Post("/functions/v1/voice", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.body.find(R"("action":"list")") != std::string::npos)
        return res.set_content(voice_list(), "application/json");
      if (voice_fails) {
        res.status = 500;
        return res.set_content(R"({"error":"ElevenLabs is busy, try again later"})", "application/json");
      }
      res.set_content(cloud_reading(36'000), "application/json");
    });
    // The clean-up answers with the piece it was sent.
    server.server().Post(
        "/functions/v1/voice-enhance", [](const httplib::Request& req, httplib::Response& res) {
          const auto sent = json::parse(req.body);
          json::Object reply{{"audio", sent && sent->get("audio") ? sent->get("audio")->as_string() : ""}};
          std::string text;
          json::write_compact(text, reply);
          res.set_content(text, "application/json");
        });
    // The Kokoro folder: the echo graph, small dictionaries and Fenrir's real style file.
    const fs::path kokoro = models.path() / "kokoro-v1.0";
    fs::create_directories(kokoro / "voices");
    fs::copy_file(speech::testing::kokoro_echo_graphs() / "model.onnx", kokoro / "model.onnx");
    ASSERT_TRUE(write_file_atomic(kokoro / "us_gold.json", R"({"hello": "həlˈO", "there": "ðˈɛɹ"})"));
    ASSERT_TRUE(write_file_atomic(kokoro / "us_silver.json", "{}"));
    fs::copy_file(fs::path(CW_KOKORO_VOICES) / "am_fenrir.bin", kokoro / "voices" / "am_fenrir.bin");
    speech::testing::write_clone_model(models.path() / "chatterbox-turbo-q4",
                                       speech::testing::four_tokens_then_end());
    ASSERT_TRUE(write_file_atomic(data.path() / "machine-id", "0123456789abcdef0123456789abcdef\n"));
    make_sides();
    open_with();
    install();
  }
  // The speech side and the catalogue as the program makes them, over the
  // test's models folder, loopback backend and per-user folder.
  void make_sides() {
    speech::OnDeviceSettings speech_settings;
    speech_settings.models_folder = [this] { return std::optional(models.path()); };
    std::vector<speech::ModelSet::Entry> present;
    for (const char* f : {"model.onnx", "us_gold.json", "us_silver.json", "voices/am_fenrir.bin"})
      present.push_back({{f, "https://127.0.0.1:1/x", "", 1}, {}});
    speech_settings.kokoro_entries = present;
    speech_settings.voice_clone_entries = clone_entries;
    speech_settings.client = models_host.client().settings();
    services::VoiceCatalogOptions options;
    options.settings.backend_url = server.url("");
    options.settings.api_key = "k";
    options.settings.ca_file = server.ca_file();
    options.settings.machine_id_file = data.path() / "machine-id";
    options.data_folder = data.path() / "Clipwright";
    sides = make_voice_sides(std::move(speech_settings), std::move(options));
  }
  // The package again with one recorded take "t1" on take.wav holding `pcm` at 44.1 kHz.
  void reopen_with_take(const std::vector<float>& pcm) {
    open_with([](project::Project& p) {
      project::VoiceOver take;
      take.id = "t1";
      take.file_name = "take.wav";
      take.voiceover_duration_ms = 1000;
      take.source = json::parse(R"({"type":"microphone"})").value();
      p.scenes.front().voice_overs.push_back(take);
    });
    fs::create_directories(e->folder / "voiceovers");
    ASSERT_TRUE(write_file_atomic(e->folder / "voiceovers" / "take.wav", media::wav_bytes(44'100, pcm)));
    install();
  }
  void install() {
    e->services.speech = sides.speech;
    e->services.voices = sides.catalog;
    section = [this](ui::Ui& u) { narration_panel(*e, u); };
  }
  // Runs the editor's frame work until the narration job ends (bounded).
  void finish_job() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (e->narration_state.busy() && std::chrono::steady_clock::now() < give_up) {
      (void)poll_voice_jobs(*e, 1);
      std::this_thread::yield();
    }
    ASSERT_FALSE(e->narration_state.busy());
  }
  [[nodiscard]] std::string status() const { return e->status ? e->status->text : std::string(); }
  // The first text painted in the failure colour.
  static const ui::Shape* red_text(const FrameRecord& f) {
    for (const ui::Shape* t : f.texts())
      if (t->color == ui::active_palette()[ui::Role::danger]) return t;
    return nullptr;
  }

  std::atomic<bool> voice_fails{false};  // the reading function answers 500
  TestHttpsServer server;
  speech::testing::ModelServer models_host;
  // The cloning set's list; none: the real one, all present over the test graphs.
  std::optional<std::vector<speech::ModelSet::Entry>> clone_entries;
  cw::testing::TempFolder models;
  cw::testing::TempFolder data;
  VoiceSides sides;
};

TEST_F(NarrationJobsTest, AddAtReadsWithTheOnDeviceVoiceAndPlacesTheTake) {
  e->playhead_ms = 1250;
  e->narration_state.script = "Hello there.";
  click_text("Add at 0:01.25");
  finish_job();
  const auto& takes = e->project().scenes.front().voice_overs;
  ASSERT_EQ(takes.size(), 1u) << status();
  const auto& take = takes.front();
  EXPECT_DOUBLE_EQ(take.source_start_ms, 1250);
  EXPECT_EQ(take.kokoro_voice(), "am_fenrir");
  EXPECT_TRUE(fs::is_regular_file(e->folder / "voiceovers" / take.file_name)) << take.file_name;
  EXPECT_GT(take.voiceover_duration_ms, 0);
  EXPECT_EQ(e->selection.voice_over, take.id);
  EXPECT_EQ(status(), "Added the narration");
  const auto transcript = project::read_voice_over_transcript(e->folder, take.file_name);
  ASSERT_TRUE(transcript && *transcript);
  EXPECT_EQ((*transcript)->generator.type, "kokoro");
  EXPECT_TRUE(server.requests().empty()) << "an on-device voice asks no service";
  EXPECT_TRUE(draw().text("Narration takes"));
}

TEST_F(NarrationJobsTest, AddAtReadsWithACloudVoiceThroughTheService) {
  e->project().config.audio.cw_narration_voice = "el_eric";
  e->playhead_ms = 500;
  e->narration_state.script = "Hi you";
  click_text("Add at 0:00.50");
  finish_job();
  const auto& takes = e->project().scenes.front().voice_overs;
  ASSERT_EQ(takes.size(), 1u) << status();
  EXPECT_DOUBLE_EQ(takes.front().source_start_ms, 500);
  EXPECT_DOUBLE_EQ(takes.front().voiceover_duration_ms, 1500);
  EXPECT_EQ(status(), "Added the narration");
  ASSERT_EQ(server.requests().size(), 1u);
  const auto sent = json::parse(server.requests()[0].body);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->get("voice")->as_string(), "el_eric");
  EXPECT_EQ(sent->get("text")->as_string(), "Hi you");
  const auto transcript = project::read_voice_over_transcript(e->folder, takes.front().file_name);
  ASSERT_TRUE(transcript && *transcript);
  ASSERT_EQ((*transcript)->transcript.size(), 2u);
  EXPECT_EQ((*transcript)->transcript[1].text, "you");
}

// A failure shows under the control whose job failed, above the next
// heading, however far below the panel goes on: the on-device voice with no
// model and no network, and the cloud voice with its service failing.
TEST_F(NarrationJobsTest, AFailureShowsBesideTheControlThatStartedIt) {
  fs::remove_all(models.path() / "kokoro-v1.0");  // the model's files come from a host that refuses
  voice_fails = true;
  // A reading in the takes list, so that the panel goes on below "Add at".
  open_with([](project::Project& p) {
    p.scenes.front().voice_overs = {
        cw::testing::take("n1", 0, 1000, "narration-1.wav", cw::testing::reading_source("Hi", "am_fenrir"))};
  });
  install();
  struct Case {
    std::string voice, control, next, says;
  };
  const Case cases[] = {
      {"am_fenrir", "Preview", "Speed", ""},
      {"am_fenrir", "Download voice model", "Script", ""},
      {"am_fenrir", "Add at 0:00.00", "Narration takes", ""},
      {"el_eric", "Preview", "Speed", "ElevenLabs is busy, try again later"},
      {"el_eric", "Add at 0:00.00", "Narration takes", "ElevenLabs is busy, try again later"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voice + ": " + c.control);
    e->project().config.audio.cw_narration_voice = c.voice;
    e->narration_state.script = "Hi you";
    click_text(c.control);
    finish_job();
    ASSERT_TRUE(e->narration_state.error);
    const FrameRecord f = draw();
    const ui::Shape* control = f.text(c.control);
    const ui::Shape* next = f.text(c.next);
    const ui::Shape* failure = red_text(f);
    ASSERT_TRUE(control && next);
    ASSERT_TRUE(failure) << "no failure painted: " << *e->narration_state.error;
    EXPECT_GT(failure->points[0].y, control->points[0].y);
    EXPECT_LT(failure->points[0].y, next->points[0].y) << failure->text << " lies below " << c.next;
    if (!c.says.empty()) {
      EXPECT_NE(failure->text.find(c.says), std::string::npos) << failure->text;
    }
    // Only one place shows it.
    std::size_t red = 0;
    for (const ui::Shape* t : f.texts()) red += t->color == failure->color;
    EXPECT_EQ(red, 1u);
  }
  EXPECT_EQ(server.requests().size(), 2u) << "each cloud reading asked once";
}

TEST_F(NarrationJobsTest, TheServersVoicesAreListedByLanguage) {
  sides.catalog->load_cached_voice_catalog();
  sides.catalog->wait_for_refreshes();
  e->project().config.audio.cw_narration_voice = "el_eric";
  e->project().config.audio.cw_narration_language = "es";
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Zoe") && f.text("Pablo"));
  EXPECT_FALSE(f.text("Eric")) << "the built-in list is replaced by the server's";
  e->project().config.audio.cw_narration_language.reset();
  f = draw();
  EXPECT_FALSE(f.text("Zoe"));
  EXPECT_TRUE(f.text("Core"));
}

TEST_F(NarrationJobsTest, OwnVoicesAreListedAndARenameShowsAtOnce) {
  const fs::path own = data.path() / "Clipwright" / "my-voice-local";
  const std::vector<std::tuple<std::string, std::string, std::string>> voices = {
      {"20240101000000000", "Anna", "2024-01-01T00:00:00+00:00"},
      {"20240202000000000", "Bert", "2024-02-02T00:00:00+00:00"}};
  for (const auto& [folder, name, created] : voices) {
    fs::create_directories(own / folder);
    ASSERT_TRUE(write_file_atomic(own / folder / "reference.wav", "RIFF"));
    ASSERT_TRUE(
        write_file_atomic(own / folder / "voice.json",
                          R"({"name":")" + name + R"(","seconds":12.3,"createdAt":")" + created + "\"}"));
  }
  std::string current = "my_voice:20240202000000000";  // the voice chosen is the one renamed
  section = [&](ui::Ui& u) { (void)my_voice_list_panel(*e, u, current); };
  FrameRecord f = draw();
  EXPECT_TRUE(f.text("Anna") && f.text("Bert"));
  harness.ctx().memory_put(own_voice_rename_key("my_voice:20240202000000000"), std::string());
  draw();
  draw();  // the field takes the focus
  harness.type(U"Bertha");
  draw();
  harness.tap(ui::Key::Enter, body);
  f = draw();
  EXPECT_TRUE(f.text("Bertha"));
  EXPECT_NE(read_file(own / "20240202000000000" / "voice.json").value_or("").find("Bertha"),
            std::string::npos);
}

TEST_F(NarrationJobsTest, CleanUpVoiceOverSwitchesTheTakeAndOneUndoRestoresIt) {
  // A recorded take of 1 s of noise in the package.
  std::vector<float> pcm(44'100);
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = 0.3f * static_cast<float>((i * 7919) % 200) / 200.0f - 0.15f;
  reopen_with_take(pcm);
  e->select_voice_over("t1");
  section = [this](ui::Ui& u) { voice_over_panel(*e, u); };
  click_text("Clean up voice-over");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (e->voice_enhance.job && std::chrono::steady_clock::now() < give_up) {
    (void)poll_voice_jobs(*e, 1);
    std::this_thread::yield();
  }
  ASSERT_FALSE(e->voice_enhance.job);
  EXPECT_EQ(status(), "Cleaned up the voice-over");
  const auto& take = e->project().scenes.front().voice_overs.front();
  EXPECT_NE(take.file_name, "take.wav");
  EXPECT_TRUE(fs::is_regular_file(e->folder / "voiceovers" / take.file_name)) << take.file_name;
  e->undo(1);
  EXPECT_EQ(e->project().scenes.front().voice_overs.front().file_name, "take.wav");
}

}  // namespace
}  // namespace cw::studio

namespace cw::studio {
namespace {

class MyVoiceJobsTest : public NarrationJobsTest {
 protected:
  // The form with two 6 s takes chosen, its consent given and its name typed.
  void fill_form() {
    MyVoiceRecorder& form = e->my_voice;
    form.open = true;
    for (const char* name : {"a", "b"}) {
      const fs::path take = takes.path() / (std::string(name) + ".wav");
      ASSERT_TRUE(media::testing::ffmpeg(
          {"-f", "lavfi", "-i", "aevalsrc=exprs='if(between(t\\,0.2\\,6.2)\\,0.5\\,0)':s=24000:d=6.4", "-c:a",
           "pcm_s16le", take.string()}));
      form.takes.push_back({take, std::nullopt, 6400});
      form.chosen_takes.push_back(take);
    }
    form.name_text = "Anna";
    form.own_voice_confirmed = true;
    section = [this](ui::Ui& u) { (void)voice::my_voice_form_frame(*e, u, e->my_voice.job.has_value()); };
    // The form is taller than the window: bring its buttons up, as the wheel would.
    const ui::Shape* make = draw().text("Make my voice");
    ASSERT_TRUE(make);
    scroll = std::max(0.0f, make->points[0].y - 400);
  }
  void finish_voice_job() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (e->my_voice.job && std::chrono::steady_clock::now() < give_up) {
      (void)poll_voice_jobs(*e, 1);
      std::this_thread::yield();
    }
    ASSERT_FALSE(e->my_voice.job);
  }
  [[nodiscard]] fs::path own_voices() const { return data.path() / "Clipwright" / "my-voice-local"; }

  cw::testing::TempFolder takes;
};

TEST_F(MyVoiceJobsTest, MakeMyVoiceMakesTheVoiceAndClosesTheForm) {
  fill_form();
  click_text("Make my voice");
  ASSERT_TRUE(e->my_voice.job) << e->my_voice.job_error.value_or("(no error)");
  finish_voice_job();
  const MyVoiceRecorder& form = e->my_voice;
  EXPECT_EQ(form.job_error, std::nullopt);
  ASSERT_TRUE(form.made_voice);
  EXPECT_TRUE(form.made_voice->starts_with("my_voice:")) << *form.made_voice;
  EXPECT_FALSE(form.open);
  const fs::path folder = own_voices() / form.made_voice->substr(9);
  for (const char* f : {"reference.wav", "recordings.wav", "voice.json"})
    EXPECT_TRUE(fs::is_regular_file(folder / f)) << f;
  const auto listed = sides.catalog->list_own_voices();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, *form.made_voice);
  EXPECT_EQ(listed[0].name, "Anna");
  EXPECT_DOUBLE_EQ(listed[0].seconds, 12.3);
}

// The form's failure shows beside "Make my voice"; cancelling the form
// takes it away with the form, rather than leaving it under "Yours".
TEST_F(MyVoiceJobsTest, AFailedMakeShowsBesideItsButtonAndGoesWithTheForm) {
  clone_entries =
      std::vector{speech::ModelSet::Entry{{"onnx/missing.bin", "https://127.0.0.1:1/m", "", 1}, {}}};
  make_sides();
  install();
  fill_form();
  click_text("Make my voice");
  ASSERT_TRUE(e->my_voice.job) << e->my_voice.job_error.value_or("(no error)");
  finish_voice_job();
  ASSERT_TRUE(e->my_voice.job_error) << e->my_voice.made_voice.value_or("(none made)");
  // The form as the list panel shows it, brought up to its buttons.
  section = [this](ui::Ui& u) { (void)my_voice_list_panel(*e, u, "am_fenrir"); };
  FrameRecord f = draw();
  const ui::Shape* make = f.text("Make my voice");
  for (int i = 0; i < 5 && make && std::abs(make->points[0].y - 400) > 50; ++i) {
    scroll += make->points[0].y - 400;
    f = draw();
    make = f.text("Make my voice");
  }
  const ui::Shape* failure = red_text(f);
  ASSERT_TRUE(failure && make);
  std::string shown = failure->text;
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  EXPECT_EQ(shown, *e->my_voice.job_error);
  EXPECT_GT(failure->points[0].y, make->points[0].y);
  EXPECT_LT(failure->points[0].y, make->points[0].y + 60);
  click_text("Cancel");
  EXPECT_FALSE(e->my_voice.open);
  scroll = 0;
  f = draw();
  EXPECT_TRUE(f.text("Yours"));
  EXPECT_FALSE(red_text(f)) << red_text(f)->text << " stays under Yours";
}

TEST_F(MyVoiceJobsTest, CancelDuringTheModelDownloadLeavesNoVoice) {
  // The cloning set lacks a file, which the host sends half of and then holds.
  const std::string bytes = speech::testing::model_bytes(2'000'000, 3);
  models_host.serve("/clone/extra.bin", bytes, speech::testing::Reply::Stall);
  const std::string url = models_host.server.url("/clone/extra.bin");
  speech::ModelSet::Entry extra{{"onnx/extra.bin", url, speech::testing::sha256_of(bytes), bytes.size()},
                                {url}};
  clone_entries = std::vector{extra};
  make_sides();
  install();
  fill_form();
  click_text("Make my voice");
  ASSERT_TRUE(e->my_voice.job);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (models_host.stalled.load() == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::yield();
  ASSERT_EQ(models_host.stalled.load(), 1);
  (void)poll_voice_jobs(*e, 1);
  click_text("Cancel");
  finish_voice_job();
  EXPECT_EQ(e->my_voice.job_error, std::nullopt) << "a cancel is no failure";
  EXPECT_EQ(e->my_voice.made_voice, std::nullopt);
  EXPECT_TRUE(!fs::exists(own_voices()) || fs::is_empty(own_voices()));
}

}  // namespace
}  // namespace cw::studio
