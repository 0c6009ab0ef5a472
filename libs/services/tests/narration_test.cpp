// Narration takes read with cloud voices: the engine a voice id picks, the
// take and transcript written into the project, and names that never
// replace a take.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <regex>

#include "cw/core/base64.hpp"
#include "cw/core/files.hpp"
#include "cw/net/test_server.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/services/cloud_voice_catalog.hpp"
#include "cw/services/own_voices.hpp"
#include "voice_fixture.hpp"

namespace cw::services {
namespace {

namespace fs = std::filesystem;
using net::testing::TestHttpsServer;

// `samples` of a quiet tone as the service sends them, with "Hi you" timed.
std::string reading(std::size_t samples) {
  // Two bytes for each sample, low byte first. Just the low bytes are set, to values from 0 to 63,
  // so the samples are small and positive.
  std::string pcm(samples * 2, '\0');
  for (std::size_t i = 0; i < samples; ++i) pcm[2 * i] = static_cast<char>(i % 64);
  // The times belong to the six characters and don't depend on the number of samples. "Hi" runs
  // from 0 to 0.2 s and "you" from 0.3 to 0.6 s, whatever the length of the audio.
  return R"({"audio":")" + encode_base64(pcm) +
         R"(","alignment":{"characters":["H","i"," ","y","o","u"],)"
         R"("character_start_times_seconds":[0,0.1,0.2,0.3,0.4,0.5],)"
         R"("character_end_times_seconds":[0.1,0.2,0.3,0.4,0.5,0.6]}})";
}

class Narration : public ::testing::Test {
 protected:
  Narration() {
    // The server answers on a thread of its own, so status and reply are read under the lock. A
    // test that changes them must hold the same lock.
    server.server().Post("/functions/v1/voice", [this](const httplib::Request&, httplib::Response& res) {
      std::scoped_lock lock(mutex);
      res.status = status;
      res.set_content(reply, "application/json");
    });
    root = fs::path(::testing::TempDir()) / ("narration-" + std::to_string(::getpid()));
    // The folder is named after the process, and process numbers come round again. Clearing it
    // first keeps an earlier run's takes out of the counts.
    fs::remove_all(root);
    fs::create_directories(root / "data");
    project = root / "p.cwproj";
    fs::create_directories(project);
    VoiceCatalogOptions options = testing::loopback_voice_options(server, root, root / "data");
    options.clock = [] {
      // The clock stands still, so takes made in one test want the same file name. The value ends
      // in 123 milliseconds, which is where the "-123" in the names comes from.
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(1735689599123));
    };
    catalog = std::make_unique<CloudVoiceCatalog>(options);
  }
  // This body runs before the members are destroyed, so the folder goes while the catalogue and
  // the server still exist.
  ~Narration() override { fs::remove_all(root); }

  std::vector<std::string> takes() const {
    std::vector<std::string> names;
    // A project without takes has no "voiceovers" folder, and walking a missing folder would
    // throw. An empty list says the same.
    if (!fs::exists(project / "voiceovers")) return names;
    for (const auto& e : fs::directory_iterator(project / "voiceovers")) names.push_back(e.path().filename());
    // A folder is listed in no fixed order, so the names are sorted before they are compared.
    std::ranges::sort(names);
    return names;
  }

  TestHttpsServer server;
  std::mutex mutex;
  int status = 200;
  // 48000 samples make a reading of two seconds, at 24000 samples a second.
  std::string reply = reading(48000);
  fs::path root, project;
  std::unique_ptr<CloudVoiceCatalog> catalog;
};

TEST_F(Narration, VoicesAreListedByLanguage) {
  auto ids = [&](std::optional<std::string> code) {
    std::vector<std::string> out;
    for (const auto& v : catalog->voices_for_language(code)) out.push_back(v.id);
    return out;
  };
  const std::vector<std::string> core(core_cloud_voice_ids().begin(), core_cloud_voice_ids().end());
  // Spanish has voices of its own, and their order is checked as well. A missing code, "sv" and
  // the capital "DE" all get the core voices below.
  EXPECT_EQ(ids("es"),
            (std::vector<std::string>{"el_es_alberto", "el_es_aaron", "el_es_tatiana", "el_es_jhenny"}));
  EXPECT_EQ(ids("DE"), core);
  EXPECT_EQ(ids(std::nullopt), core);
  EXPECT_EQ(ids("sv"), core);
  EXPECT_FALSE(catalog->unavailable_reason());
}

TEST_F(Narration, ACloudReadingBecomesATakeWithItsTranscript) {
  auto take = catalog->speak_narration(project, "Hi you", "el_eric", 1.0, std::nullopt);
  ASSERT_TRUE(take) << take.error();
  // The digits of date and time are checked by shape alone, while the milliseconds are exact
  // because the clock is fixed.
  EXPECT_TRUE(std::regex_match(take->file_name, std::regex(R"(narration-\d{8}-\d{6}-123\.wav)")))
      << take->file_name;
  EXPECT_DOUBLE_EQ(take->duration_ms, 2000.0);
  EXPECT_EQ(takes(), std::vector<std::string>{take->file_name});
  // A 44-byte header and two bytes for each of the 48000 samples.
  EXPECT_EQ(fs::file_size(project / "voiceovers" / take->file_name), 44u + 96000u);

  auto transcript = project::read_voice_over_transcript(project, take->file_name);
  // There are two things to test: whether the read succeeded, and whether it found a transcript.
  // Hence the double dereference below.
  ASSERT_TRUE(transcript && *transcript);
  const auto& t = **transcript;
  EXPECT_EQ(t.location.file_name, take->file_name);
  EXPECT_EQ(t.generator.type, "elevenlabs");
  EXPECT_EQ(t.generator.model, "el_eric");
  EXPECT_EQ(t.generator.language, "en");
  // The six timed characters are joined into words and split at the space. The space itself
  // belongs to neither word.
  ASSERT_EQ(t.transcript.size(), 2u);
  EXPECT_EQ(t.transcript[1].index, 1u);
  EXPECT_EQ(t.transcript[1].text, "you");
  // A word starts with its first character and ends with its last, turned from seconds into
  // milliseconds: "y" starts at 0.3 s and "u" ends at 0.6 s.
  EXPECT_DOUBLE_EQ(t.transcript[1].start_ms, 300);
  EXPECT_DOUBLE_EQ(t.transcript[1].end_ms, 600);

  // The request carried this computer's id, never the raw machine id.
  const auto sent = json::parse(server.requests().at(0).body);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->get("device")->as_string().size(), 32u);
  EXPECT_EQ(server.requests()[0].body.find("0123456789abcdef"), std::string::npos);
}

TEST_F(Narration, ANativeVoiceReadsInItsOwnLanguage) {
  // The caller asks for "fr", but this voice has a language of its own. Both the request and the
  // transcript must say "de", or the two would disagree about what was read.
  auto take = catalog->speak_narration(project, "Hallo", "el_de_otto", 1.0, "fr");
  ASSERT_TRUE(take) << take.error();
  EXPECT_EQ(json::parse(server.requests().at(0).body)->get("language")->as_string(), "de");
  EXPECT_EQ((*project::read_voice_over_transcript(project, take->file_name))->generator.language, "de");
  // A multilingual voice takes the caller's.
  ASSERT_TRUE(catalog->speak_narration(project, "Salut", "el_eric", 1.0, "fr"));
  EXPECT_EQ(json::parse(server.requests().at(1).body)->get("language")->as_string(), "fr");
}

TEST_F(Narration, TakesMadeInOneInstantKeepEachOthersAudio) {
  auto first = catalog->speak_narration(project, "Hi you", "el_eric", 1.0, std::nullopt);
  {
    std::scoped_lock lock(mutex);
    // Half as many samples as before, so the file sizes show which reading each take holds.
    reply = reading(24000);
  }
  auto second = catalog->speak_narration(project, "Hi you", "el_eric", 1.0, std::nullopt);
  ASSERT_TRUE(first && second);
  ASSERT_NE(first->file_name, second->file_name);
  // Taking off the four characters of ".wav" leaves the stem, to which the second take adds " 2".
  EXPECT_EQ(second->file_name, first->file_name.substr(0, first->file_name.size() - 4) + " 2.wav");
  EXPECT_EQ(fs::file_size(project / "voiceovers" / first->file_name), 44u + 96000u);
  EXPECT_EQ(fs::file_size(project / "voiceovers" / second->file_name), 44u + 48000u);
  auto transcript = project::read_voice_over_transcript(project, second->file_name);
  ASSERT_TRUE(transcript && *transcript);
  // The transcript must name the file that was really written, not the name first wanted, or it
  // would point at the other take.
  EXPECT_EQ((*transcript)->location.file_name, second->file_name);
  EXPECT_EQ(takes().size(), 2u);  // no temporary left behind
}

TEST_F(Narration, VoicesNoEngineReadsAndFailedReadingsWriteNothing) {
  struct Row {
    std::string voice;
    std::string error;
  };
  // An exact "my_voice", or one followed by a colon, is known but not available here. "my_voices"
  // merely begins the same way, so it is an unknown voice.
  const Row rows[] = {
      {"my_voices", "unknown voice my_voices"},      {"el_my_voice", "unknown voice el_my_voice"},
      {"el_nobody", "unknown voice el_nobody"},      {"my_voice", std::string(kNotAvailable)},
      {"my_voice:3f2a", std::string(kNotAvailable)},
  };
  for (const Row& row : rows) {
    auto take = catalog->speak_narration(project, "Hi", row.voice, 1.0, std::nullopt);
    ASSERT_FALSE(take) << row.voice;
    EXPECT_EQ(take.error(), row.error);
  }
  // All five are turned down before anything is sent.
  EXPECT_TRUE(server.requests().empty());

  {
    std::scoped_lock lock(mutex);
    status = 404;
    reply = R"({"error":"x"})";
  }
  auto take = catalog->speak_narration(project, "Hi", "el_eric", 1.0, std::nullopt);
  ASSERT_FALSE(take);
  // The service's own error text isn't shown. A 404 is turned into a message the user can
  // understand.
  EXPECT_EQ(take.error(), "the voice service is not available yet");
  // The refused voices above left nothing behind either, as this looks at the whole folder.
  EXPECT_TRUE(takes().empty());

  // The studio voice reads once the catalogue holds it.
  catalog->voice_list().set_mine("Ann");
  {
    std::scoped_lock lock(mutex);
    status = 200;
    reply = reading(100);
  }
  // The same id was unknown earlier in this test. The catalogue now holds the voice, so the id is
  // looked up at each call and not fixed when the catalogue is made.
  ASSERT_TRUE(catalog->speak_narration(project, "Hi", "el_my_voice", 1.0, std::nullopt));
  // The service knows the voice without the "el_" in front. The newest request is the one to look
  // at, since the failed call sent one too.
  EXPECT_EQ(json::parse(server.requests().back().body)->get("voice")->as_string(), "my_voice");
}

TEST_F(Narration, VoicesOfThisComputerReadOnTheSpeechSide) {
  VoiceCatalogOptions options = testing::loopback_voice_options(server, root, root / "data");
  // Declared before the catalogue that gets the callback, because the callback writes to it by
  // reference and it must outlive the calls.
  std::vector<std::string> asked;
  options.read_on_device = [&](const std::string& text, const std::string& voice, double speed,
                               const Progress&) -> std::expected<CloudSpeech, std::string> {
    asked.push_back(fmt::format("{} {} {}", text, voice, speed));
    if (voice == "my_voices") return std::unexpected("unknown voice " + voice);
    // 36000 samples at 24000 a second are 1.5 s. The callback gives floats, and the take stores
    // them as two bytes each, hence 72000 bytes after the header.
    return CloudSpeech{std::vector<float>(36'000, 0.25f), {{"Hi", 0, 400}}};
  };
  CloudVoiceCatalog local(options);
  auto take = local.speak_narration(project, "Hi", "am_fenrir", 1.2, "de");
  ASSERT_TRUE(take) << take.error();
  // The length follows from the samples returned. The speed of 1.2 is passed to the reader and
  // isn't applied to the result a second time.
  EXPECT_DOUBLE_EQ(take->duration_ms, 1500.0);
  EXPECT_EQ(fs::file_size(project / "voiceovers" / take->file_name), 44u + 72000u);
  const auto t = project::read_voice_over_transcript(project, take->file_name);
  ASSERT_TRUE(t && *t);
  EXPECT_EQ((*t)->generator.type, "kokoro");
  EXPECT_EQ((*t)->generator.model, "am_fenrir");
  EXPECT_EQ((*t)->generator.language, "en");  // the built-in voices read English
  ASSERT_EQ((*t)->transcript.size(), 1u);
  EXPECT_EQ((*t)->transcript[0].text, "Hi");

  take = local.speak_narration(project, "Hallo", "my_voice:abc", 1.0, "de");
  ASSERT_TRUE(take) << take.error();
  // A voice the user made takes the caller's language, unlike the built-in one above, which stays
  // English although "de" was asked for.
  EXPECT_EQ((*project::read_voice_over_transcript(project, take->file_name))->generator.language, "de");

  take = local.speak_narration(project, "Hi", "my_voices", 1.0, std::nullopt);
  ASSERT_FALSE(take);
  // With a reader for this computer in place, the id goes to it, and its error comes back word for
  // word.
  EXPECT_EQ(take.error(), "unknown voice my_voices");
  // Shows that text, voice and speed arrive unchanged and in order. A speed of 1.0 is printed as
  // "1".
  EXPECT_EQ(asked, (std::vector<std::string>{"Hi am_fenrir 1.2", "Hallo my_voice:abc 1", "Hi my_voices 1"}));
  EXPECT_EQ(takes().size(), 2u);
  // Reading on this computer must not send the text to the voice service.
  EXPECT_TRUE(server.requests().empty());
}

// A stop raised while the speech side reads: the reading it gives back is
// not kept, and the call says "cancelled".
TEST_F(Narration, AReadingStoppedOnTheSpeechSideKeepsNoTake) {
  VoiceCatalogOptions options = testing::loopback_voice_options(server, root, root / "data");
  std::stop_source stop;
  options.read_on_device = [&](const std::string&, const std::string&, double,
                               const Progress& job) -> std::expected<CloudSpeech, std::string> {
    // The stop comes from inside the reading, after the call has begun. A check made just at the
    // start would miss it, so there must be another before the take is written.
    stop.request_stop();
    EXPECT_TRUE(job.cancelled());
    // A complete reading is returned in spite of the stop, so nothing but the stop can be the
    // reason for dropping it.
    return CloudSpeech{std::vector<float>(24'000, 0.25f), {{"Hi", 0, 400}}};
  };
  CloudVoiceCatalog local(options);
  auto take =
      local.speak_narration(project, "Hi", "am_fenrir", 1.0, std::nullopt, Progress(stop.get_token()));
  ASSERT_FALSE(take);
  EXPECT_EQ(take.error(), "cancelled");
  EXPECT_TRUE(takes().empty());
  // Either there is no transcripts folder or it is empty. Both mean that no transcript was left
  // without its take.
  EXPECT_FALSE(fs::exists(project / "transcripts") && !fs::is_empty(project / "transcripts"));
}

}  // namespace
}  // namespace cw::services
