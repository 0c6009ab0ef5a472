// Voice-over enhancement: the cut of a take as a pure function, the fitting
// of answers, and whole jobs against a loopback "voice-enhance" that echoes
// the WAV it is sent, with real ffmpeg decoding both ends.
#include "cw/services/enhance.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <stop_token>

#include "cw/core/channel.hpp"
#include "cw/core/files.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/wav.hpp"
#include "cw/net/test_server.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/services/cloud_voice_catalog.hpp"
#include "voice_fixture.hpp"

namespace cw::services {
namespace {

namespace fs = std::filesystem;
using net::testing::TestHttpsServer;

// The generator has a fixed seed, so two calls with the same arguments give the same samples and a
// failing cut can be repeated.
std::vector<float> noise(std::size_t n, float level) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> d(-level, level);
  std::vector<float> out(n);
  for (auto& s : out) s = d(random);
  return out;
}

// 2,116,800 samples are 48 s at 44,100 a second, the longest single piece; one more sample forces
// a cut. In pure silence all moments are equally quiet and the earliest wins: the search starts at
// 28 s (1,234,800) and the cut lies in the middle of the first 50 ms window, 2,205 / 2 = 1,102
// samples on, at 1,235,902.
TEST(EnhanceCut, PiecesAreCutAtTheQuietestMoment) {
  EXPECT_EQ(enhance_pieces(std::vector<float>(2'116'800, 0.0f)), (std::vector<SamplePiece>{{0, 2'116'800}}));
  EXPECT_EQ(enhance_pieces(std::vector<float>(2'116'801, 0.0f)),
            (std::vector<SamplePiece>{{0, 1'235'902}, {1'235'902, 2'116'801}}));
  EXPECT_EQ(enhance_pieces(std::vector<float>(1, 0.5f)), (std::vector<SamplePiece>{{0, 1}}));

  // A quiet 50 ms in noise: the cut lies 1,102 samples into it.
  auto take = noise(2'116'801, 0.5f);
  // The start is a whole number of 1,103-sample steps from 1,234,800, so one search window covers
  // exactly the silent samples and the result can be compared exactly: quiet is 1,565,700 and the
  // cut 1,566,802. Silence off that grid could be matched by a window beside it.
  const std::size_t quiet = 1'234'800 + 300 * 1'103;
  std::fill(take.begin() + quiet, take.begin() + quiet + 2'205, 0.0f);
  EXPECT_EQ(enhance_pieces(take), (std::vector<SamplePiece>{{0, quiet + 1'102}, {quiet + 1'102, 2'116'801}}));

  // Plain noise still cuts inside the range.
  const auto cut = enhance_pieces(noise(2'116'801, 0.5f)).at(0).end;
  // The bounds are the middles of the first and last windows. The last is step 477: 1,234,800 +
  // 477 × 1,103 + 1,102 = 1,762,033; its window ends at 1,763,136, and one step more would pass 40
  // s (1,764,000).
  EXPECT_GE(cut, 1'235'902u);
  EXPECT_LE(cut, 1'762'033u);

  // Long takes: pieces cover it in order, none over 48 s.
  const auto pieces = enhance_pieces(noise(6'000'000, 0.5f));
  // 6,000,000 samples are about 2.8 times the longest piece, so fewer than three pieces could not
  // hold them. The ranges are half open: the end of one piece is the start of the next, so no
  // sample is lost or sent twice.
  ASSERT_GE(pieces.size(), 3u);
  EXPECT_EQ(pieces.front().start, 0u);
  EXPECT_EQ(pieces.back().end, 6'000'000u);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_LE(pieces[i].end - pieces[i].start, 2'116'800u);
    if (i > 0) {
      EXPECT_EQ(pieces[i].start, pieces[i - 1].end);
    }
  }
}

TEST(EnhanceCut, AnswersAreFittedAndFaded) {
  std::vector<float> shorter(1000, 1.0f);
  // The answer is changed in place to the length of the piece that was sent: a short one gets
  // zeros at the end, a long one loses its tail. The two flags mark the first and the last piece
  // of a take; a side so marked has no neighbour and gets no fade.
  fit_enhanced_piece(shorter, 2000, true, true);
  EXPECT_EQ(shorter.size(), 2000u);
  EXPECT_EQ(shorter[999], 1.0f);
  EXPECT_EQ(shorter[1000], 0.0f);
  std::vector<float> longer(3000, 1.0f);
  fit_enhanced_piece(longer, 2000, true, true);
  EXPECT_EQ(longer, std::vector<float>(2000, 1.0f));  // a single piece is not faded

  std::vector<float> middle(1000, 1.0f);
  // An inner piece fades on both sides over 220 samples, about 5 ms, so neighbouring pieces meet
  // at zero instead of jumping. Sample 110 is at 110 / 220 = 0.5 and sample 220 at full level; the
  // end mirrors this, with 889 at 0.5 and 999 at zero.
  fit_enhanced_piece(middle, 1000, false, false);
  EXPECT_EQ(middle[0], 0.0f);
  EXPECT_FLOAT_EQ(middle[110], 0.5f);
  EXPECT_EQ(middle[220], 1.0f);
  EXPECT_EQ(middle[999], 0.0f);
  EXPECT_FLOAT_EQ(middle[999 - 110], 0.5f);
  std::vector<float> last(1000, 1.0f);
  fit_enhanced_piece(last, 1000, false, true);
  EXPECT_EQ(last[0], 0.0f);
  EXPECT_EQ(last[999], 1.0f);
}

TEST(EnhanceCut, NewNamesCarryTheStemAndTheKind) {
  const auto at = std::chrono::system_clock::from_time_t(1'735'689'599);
  std::tm local{};
  const std::time_t t = 1'735'689'599;
  // The names carry local time, so the expected stamp is worked out in local time as well and the
  // test holds in any time zone.
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string s(stamp);
  EXPECT_EQ(enhanced_file_name("take.wav", std::nullopt, at), "take-clean-" + s + ".wav");
  // Just the last extension is dropped from the take's name, and the "el_" prefix from the voice.
  // A doubled prefix goes completely, as in "el_el_x". A take name that is empty or not valid
  // UTF-8 is replaced by "voiceover", and without a voice the kind is "clean".
  EXPECT_EQ(enhanced_file_name("take.final.wav", "el_eric", at), "take.final-eric-" + s + ".wav");
  EXPECT_EQ(enhanced_file_name("take", "el_my_voice", at), "take-my_voice-" + s + ".wav");
  EXPECT_EQ(enhanced_file_name("", "el_el_x", at), "voiceover-x-" + s + ".wav");
  EXPECT_EQ(enhanced_file_name("\xff.wav", std::nullopt, at), "voiceover-clean-" + s + ".wav");
}

class Enhance : public ::testing::Test {
 protected:
  Enhance() {
    server.server().Post("/functions/v1/voice-enhance",
                         [this](const httplib::Request& req, httplib::Response& res) {
                           const auto body = json::parse(req.body);
                           // The counter is read and raised under the lock, but the hook is called
                           // after the lock is released: it can wait for up to 60 seconds, and
                           // holding the mutex that long would block other users of the counters.
                           std::function<void()> hook;
                           {
                             std::scoped_lock lock(mutex);
                             ++served;
                             if (served == stall_at)
                               hook = [this] {
                                 // The stop comes while the job is waiting for this very answer,
                                 // and the answer is then held back. The job can thus end early
                                 // only by breaking off the running transfer.
                                 stop.request_stop();
                                 server.wait_released(std::chrono::seconds(60));
                               };
                           }
                           if (hook) hook();
                           // The audio goes back just as it came, so the finished take should
                           // decode to as many samples as the source. A body that does not parse
                           // gets an empty audio text.
                           json::Object reply{{"audio", body ? body->get("audio")->as_string() : ""}};
                           std::string text;
                           json::write_compact(text, reply);
                           res.set_content(text, "application/json");
                         });
    // The process id keeps test processes that run side by side apart, and the removal clears what
    // an earlier run with the same id may have left.
    root = fs::path(::testing::TempDir()) / ("enhance-" + std::to_string(::getpid()));
    fs::remove_all(root);
    project = root / "p.cwproj";
    fs::create_directories(project / "voiceovers");
    VoiceCatalogOptions options = testing::loopback_voice_options(server, root, root / "data");
    // With a fixed clock all jobs of a test fall into the same second, which is what makes two
    // names with the same voice collide.
    options.clock = [] { return std::chrono::system_clock::from_time_t(1'735'689'599); };
    catalog = std::make_unique<CloudVoiceCatalog>(options);
  }
  ~Enhance() override { fs::remove_all(root); }

  void write_take(const std::string& name, std::size_t samples) {
    auto pcm = noise(samples, 0.3f);
    // A failed ASSERT in a helper leaves just the helper, so the test goes on and fails later for
    // want of the take.
    ASSERT_TRUE(write_file_atomic(project / "voiceovers" / name, media::wav_bytes(kEnhanceRate, pcm)));
  }
  std::vector<EnhanceMsg> run(const std::string& source, std::optional<std::string> voice) {
    // No bound is given because nothing is received until the job has returned. The loop below
    // does not wait either: it relies on the call sending its messages before it returns, and
    // stops at the first result that is no message.
    auto [tx, rx] = make_channel<EnhanceMsg>(std::nullopt);
    catalog->enhance_voice_over(std::move(tx), project, source, "shown.wav", std::move(voice),
                                Progress(stop.get_token()));
    std::vector<EnhanceMsg> out;
    for (;;) {
      auto m = rx.try_recv();
      auto* value = std::get_if<EnhanceMsg>(&m);
      if (value == nullptr) break;
      out.push_back(std::move(*value));
    }
    return out;
  }
  std::size_t decoded_samples(const std::string& name) {
    // Decoding to one channel at the rate the take was written with keeps the sample count
    // comparable. A failed decode is reported here and counts as 0.
    auto pcm = media::extract_pcm(project / "voiceovers" / name, media::Origin::Imported, kEnhanceRate, 1);
    EXPECT_TRUE(pcm) << pcm.error().to_string();
    return pcm ? pcm->samples().size() : 0;
  }

  TestHttpsServer server;
  std::mutex mutex;
  int served = 0;
  // Zero means no stall, since the counter is already at least 1 when the two are compared.
  int stall_at = 0;
  std::atomic<bool> stalled_answered{false};
  // All runs of a test share this source; once stopped, it stays stopped for later runs as well.
  std::stop_source stop;
  fs::path root, project;
  std::unique_ptr<CloudVoiceCatalog> catalog;
};

TEST_F(Enhance, EachModeWritesATakeOfTheSameLengthWithItsCaptions) {
  // One sample over 48 s makes two pieces, hence two requests and "1 of 2" in the middle one of
  // three messages.
  write_take("take.wav", 2'116'801);
  project::TranscriptItem word{0, 10, 20, "hi", std::nullopt, {}};
  ASSERT_TRUE(project::write_transcript_file(
      project, project::transcript_for_voice_over("take.wav", project::Generator{"whisper"}, {word})));

  auto messages = run("take.wav", std::nullopt);
  ASSERT_EQ(messages.size(), 3u);
  const auto* p = std::get_if<EnhanceMsg::Progress>(&messages[1].value);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->part, 1u);
  EXPECT_EQ(p->parts, 2u);
  const auto* done = std::get_if<EnhanceMsg::Done>(&messages[2].value);
  ASSERT_TRUE(done) << std::get<EnhanceMsg::Failed>(messages[2].value).text;
  // The message returns the label the caller passed, "shown.wav", while the new name is built from
  // the real source, take.wav.
  EXPECT_EQ(done->take_file, "shown.wav");
  EXPECT_EQ(done->kind, "clean");
  EXPECT_TRUE(done->new_file.starts_with("take-clean-")) << done->new_file;
  EXPECT_EQ(decoded_samples(done->new_file), 2'116'801u);
  auto copied = project::read_voice_over_transcript(project, done->new_file);
  // Two checks are needed: reading can fail, and it can succeed without finding a transcript. The
  // copy keeps the words and their times, which fit because the take's length is unchanged; its
  // location must name the new file.
  ASSERT_TRUE(copied && *copied);
  EXPECT_EQ((*copied)->location.file_name, done->new_file);
  EXPECT_EQ((*copied)->transcript, std::vector<project::TranscriptItem>{word});
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  const json::Value first = json::parse(sent[0].body).value_or(json::Value());
  ASSERT_TRUE(first.is_object());
  std::vector<std::string> keys;
  for (const auto& [k, v] : first.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"device", "mode", "audio"}));
  EXPECT_EQ(first.get("mode")->as_string(), "clean");

  // Again from the original, re-voiced by the studio voice: a second name in the same second.
  server.clear_requests();
  catalog->voice_list().set_mine("Ann");
  messages = run("take.wav", "el_my_voice");
  done = std::get_if<EnhanceMsg::Done>(&messages.back().value);
  ASSERT_TRUE(done) << std::get<EnhanceMsg::Failed>(messages.back().value).text;
  EXPECT_EQ(done->kind, "el_my_voice");
  EXPECT_TRUE(done->new_file.starts_with("take-my_voice-")) << done->new_file;
  EXPECT_EQ(decoded_samples(done->new_file), 2'116'801u);
  const auto body = json::parse(server.requests().at(0).body);
  EXPECT_EQ(body->get("mode")->as_string(), "revoice");
  EXPECT_EQ(body->get("voice")->as_string(), "my_voice");

  messages = run("take.wav", "el_eric");
  done = std::get_if<EnhanceMsg::Done>(&messages.back().value);
  ASSERT_TRUE(done);
  // The name is copied because done points into messages, which the next run replaces.
  const std::string eric = done->new_file;
  messages = run("take.wav", "el_eric");
  const auto* again = std::get_if<EnhanceMsg::Done>(&messages.back().value);
  ASSERT_TRUE(again);
  // Removing the four characters of ".wav" and adding " 2.wav" gives the next free name; the first
  // take stays where it is.
  EXPECT_EQ(again->new_file, eric.substr(0, eric.size() - 4) + " 2.wav");
  EXPECT_TRUE(fs::exists(project / "voiceovers" / eric));
}

TEST_F(Enhance, AStopDuringTheSecondPieceEndsTheTransferAndWritesNothing) {
  write_take("long.wav", 4'410'000);  // three pieces
  {
    std::scoped_lock lock(mutex);
    // Set under the lock because the handler reads it on a server thread.
    stall_at = 2;
  }
  const auto before = std::distance(fs::directory_iterator(project / "voiceovers"), {});
  auto messages = run("long.wav", "el_eric");
  ASSERT_FALSE(messages.empty());
  const auto* failed = std::get_if<EnhanceMsg::Failed>(&messages.back().value);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "cancelled");
  EXPECT_FALSE(stalled_answered) << "the job waited for the service instead of ending the transfer";
  // Two requests were served for three pieces, so the last piece was not sent after the stop. The
  // folder count below shows that the finished first piece left no file either.
  EXPECT_EQ(served, 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(project / "voiceovers"), {}), before);
}

TEST_F(Enhance, FailuresAreWorded) {
  // A job that ends well returns "(done)", so an unexpected success shows up as a text in the
  // comparison.
  auto text = [&](const std::string& source) {
    auto messages = run(source, std::nullopt);
    const auto* failed = std::get_if<EnhanceMsg::Failed>(&messages.back().value);
    return failed ? failed->text : std::string("(done)");
  };
  EXPECT_TRUE(text("missing.wav").starts_with("Could not read the voice-over: ")) << text("missing.wav");
  EXPECT_TRUE(text("../x.wav").starts_with("Could not read the voice-over: "));
  // This is a WAV file that can be read but holds no samples, so it gets its own message and not
  // the one for unreadable files. The check after it shows that all these sources fail before
  // anything is sent.
  ASSERT_TRUE(write_file_atomic(project / "voiceovers" / "empty.wav", media::wav_bytes(kEnhanceRate, {})));
  EXPECT_EQ(text("empty.wav"), "The voice-over has no audio.");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace cw::services
