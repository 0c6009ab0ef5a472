// The cloud voice catalogue and readings against the loopback HTTPS server:
// which lists are taken, the words made from character timings, the PCM's
// level, and the reading's request and its studio-voice paths.
#include "cw/services/cloud_voices.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "cw/core/files.hpp"
#include "cw/net/test_server.hpp"
#include "cw/testing/log_capture.hpp"

namespace cw::services {
namespace {

using net::testing::TestHttpsServer;

constexpr std::string_view kKey = "eyJ0ZXN0.a2V5.c2lnbg";

std::vector<std::string> ids_of(const std::vector<CloudVoice>& voices) {
  std::vector<std::string> out;
  for (const auto& v : voices) out.push_back(v.id);
  return out;
}

// A text that does not parse fails the test but does not stop it: the caller goes on with a
// default value.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// {"voices": [the core voices in reverse, then `extra`]}
std::string voice_list(std::string_view extra, bool with_jessica = true) {
  std::string out = R"({"voices":[)";
  const auto core = core_cloud_voice_ids();
  // Reversed so that a catalogue taken from this reply can be told from the built-in one by its
  // order: el_jessica comes first and el_eric is the last core voice.
  for (auto it = core.rbegin(); it != core.rend(); ++it) {
    if (*it == "el_jessica" && !with_jessica) continue;
    out += R"({"id":")" + std::string(*it) + R"(","name":"N"},)";
  }
  out += extra;
  // Each core entry ends in a comma, which would be left hanging when `extra` is empty.
  if (out.back() == ',') out.pop_back();
  // The key "other" means nothing to the catalogue; it is there to show that the cache file keeps
  // the whole reply.
  return out + "],\"other\":1}";
}

// The "voice" function, answering as each test scripts it.
class CloudVoices : public ::testing::Test {
 protected:
  CloudVoices() {
    server.server().Post("/functions/v1/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::function<void(const httplib::Request&, httplib::Response&)> answer;
      {
        // Handlers run on the server's threads while the test may call script(). The answer is
        // copied out under the lock and runs after it is released.
        std::scoped_lock lock(mutex);
        answer = answers.empty() ? nullptr : answers.front();
        if (answers.size() > 1) answers.erase(answers.begin());
      }
      if (answer) return answer(req, res);
      // Reached only while no answers are scripted; the 500 makes a forgotten script show in the
      // test's error.
      res.status = 500;
      res.set_content(R"({"error":"unscripted"})", "application/json");
    });
    settings.backend_url = server.url("");
    settings.api_key = std::string(kKey);
    settings.ca_file = server.ca_file();
    // The process id keeps test runs side by side out of each other's folder; what an earlier run
    // with the same id left is removed first.
    folder = std::filesystem::path(::testing::TempDir()) / ("cloud-voices-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
  }
  ~CloudVoices() override { std::filesystem::remove_all(folder); }

  // Each request takes the next answer; the last one stays.
  void script(std::vector<std::pair<int, std::string>> replies) {
    std::scoped_lock lock(mutex);
    // Answers left from an earlier script are dropped, so a test can script several cases in turn.
    answers.clear();
    for (auto& [status, body] : replies)
      answers.push_back([status, body](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/json");
      });
  }

  TestHttpsServer server;
  ServiceSettings settings;
  std::filesystem::path folder;
  std::mutex mutex;
  std::vector<std::function<void(const httplib::Request&, httplib::Response&)>> answers;
};

TEST_F(CloudVoices, TheBuiltInListStartsTheCatalogue) {
  CloudVoiceList voices;
  const auto list = *voices.voices();
  ASSERT_EQ(list.size(), 59u);
  // The fields are id, name, style, language and whether the voice is female.
  EXPECT_EQ(list.front(), (CloudVoice{"el_eric", "Eric", "smooth, trustworthy", std::nullopt, false}));
  EXPECT_EQ(list.back(), (CloudVoice{"el_zh_susan", "Susan", "clear, calm storyteller", "zh", true}));
  for (const auto& v : list) EXPECT_TRUE(valid_cloud_voice_id(v.id)) << v.id;
  // The eight core voices lead the list, in the order of core_cloud_voice_ids().
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(list[i].id, core_cloud_voice_ids()[i]);
}

TEST_F(CloudVoices, AListWithoutACoreVoiceIsRefusedAndNothingWritten) {
  cw::testing::LogCapture log;
  CloudVoiceList voices;
  // The same path that voice_catalog_path gives for this data folder.
  const auto cache = folder / "voice-previews" / "voice-catalog.json";
  // One core voice missing is enough to refuse the list, though its other entries are good.
  script({{200, voice_list(R"({"id":"el_x","name":"X"})", false)}});
  fetch_cloud_voices(voices, settings, cache);
  // Had the reply been taken, the list would hold eight voices: seven core ones and el_x.
  EXPECT_EQ(voices.voices()->size(), 59u);
  EXPECT_FALSE(std::filesystem::exists(cache));
  EXPECT_EQ(log.count("the backend's voice list lacks the core voices; keeping the current list"), 1u);
  // It asked with the list action alone, and no device.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/functions/v1/voice");
  EXPECT_EQ(server.requests()[0].body, R"({"action":"list"})");

  // A failed call keeps the list too, and says why in the log.
  script({{500, R"({"error":"down"})"}});
  fetch_cloud_voices(voices, settings, cache);
  EXPECT_EQ(voices.voices()->size(), 59u);
  EXPECT_EQ(log.count("voice list not loaded: down"), 1u);
  EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(CloudVoices, AnAcceptedListReplacesTheCatalogueAndIsReadAtTheNextStart) {
  CloudVoiceList voices;
  const auto cache = folder / "voice-previews" / "voice-catalog.json";
  // Each extra entry tries one rule: a full one with an unknown key, a repeated id, the id kept
  // for the user's own voice, a wrong prefix, no underscore, a path in the id, a name that is no
  // text, an entry that is no object, and optional fields of the wrong kind.
  const std::string reply =
      voice_list(R"({"id":"el_x","name":"X","style":"low","language":"en","female":true,"more":[1]},)"
                 R"({"id":"el_eric","name":"Second"},)"
                 R"({"id":"el_my_voice","name":"Mine"},{"id":"xx_a","name":"A"},{"id":"el","name":"B"},)"
                 R"({"id":"el_../x","name":"Up"},{"id":"el_n","name":5},7,)"
                 R"({"id":"el_y","name":"Y","language":"","style":3,"female":"yes"})");
  script({{200, reply}});
  fetch_cloud_voices(voices, settings, cache);
  const auto list = *voices.voices();
  // Bad entries are dropped one by one without refusing the list: the eight core voices, el_x and
  // el_y remain, in the reply's order.
  EXPECT_EQ(ids_of(list),
            (std::vector<std::string>{"el_jessica", "el_alice", "el_matilda", "el_sarah", "el_daniel",
                                      "el_george", "el_brian", "el_eric", "el_x", "el_y"}));
  EXPECT_EQ(list[7].name, "N");  // the first el_eric wins
  EXPECT_EQ(list[8], (CloudVoice{"el_x", "X", "low", "en", true}));
  // A bad optional field falls back to its empty value, while the bad name of el_n cost the whole
  // entry. An empty language counts as none.
  EXPECT_EQ(list[9], (CloudVoice{"el_y", "Y", "", std::nullopt, false}));
  // The new list replaces the old one and is not merged into it, so a voice the reply lacks can no
  // longer be found.
  EXPECT_FALSE(voices.find("el_hi_raghav"));

  // The file holds the reply as it came; a new catalogue takes it.
  auto file = read_file(cache);
  ASSERT_TRUE(file);
  // Dropped entries and unknown keys are in the file too, so set_voices has to sift them again
  // when the file is read.
  EXPECT_EQ(parsed(*file), parsed(reply));
  CloudVoiceList next;
  EXPECT_TRUE(next.set_voices(parsed(*file)));
  EXPECT_EQ(*next.voices(), list);

  for (std::string_view bad : {"[]", R"({"voices":{}})", R"({"other":[]})", "3"})
    EXPECT_FALSE(next.set_voices(parsed(bad))) << bad;
  // None of the refused values has touched the list taken before.
  EXPECT_EQ(*next.voices(), list);
}

TEST_F(CloudVoices, TheClonedVoiceIsFoundOnlyOnceSet) {
  CloudVoiceList voices;
  EXPECT_FALSE(voices.find(kMyCloudVoiceId));
  voices.set_mine("Ann");
  const auto mine = voices.find(kMyCloudVoiceId);
  ASSERT_TRUE(mine);
  EXPECT_EQ(*mine,
            (CloudVoice{"el_my_voice", "Ann", "your own voice, cloned by ElevenLabs", std::nullopt, false}));
  EXPECT_EQ(voices.mine(), mine);
  // The cloned voice is kept beside the list: find() knows it, but whoever walks voices() does not
  // meet it.
  for (const auto& v : *voices.voices()) EXPECT_NE(v.id, kMyCloudVoiceId);
  voices.set_mine("Bo");
  // Setting it again replaces the name; there is one such voice at a time.
  EXPECT_EQ(voices.find(kMyCloudVoiceId)->name, "Bo");
  voices.set_mine(std::nullopt);
  EXPECT_FALSE(voices.mine());
}

TEST(CloudSpeechDecoding, PcmIsBroughtToItsPeakLevel) {
  // A single byte is half a sample, so there is nothing to play. The lengths are given outright
  // because a zero byte would otherwise end the literal.
  auto one = decode_cloud_speech(std::string_view("\x01", 1), {});
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), "ElevenLabs returned no audio");
  auto three = decode_cloud_speech(std::string_view("\x00\x40\x07", 3), {});
  ASSERT_TRUE(three);
  // The odd third byte is dropped; the first two make one sample.
  EXPECT_EQ(three->samples.size(), 1u);

  // Little-endian samples: 00 40 is 16384 and 00 E0 is -8192. The peak, 16384, is brought to 0.89,
  // and the other, half as large and negative, follows to -0.445.
  auto two = decode_cloud_speech(std::string_view("\x00\x40\x00\xE0", 4), {});
  ASSERT_TRUE(two);
  ASSERT_EQ(two->samples.size(), 2u);
  EXPECT_FLOAT_EQ(two->samples[0], 0.89f);
  EXPECT_FLOAT_EQ(two->samples[1], -0.445f);
  auto silent = decode_cloud_speech(std::string(6, '\0'), {});
  ASSERT_TRUE(silent);
  // With a peak of zero there is nothing to scale by; the samples must stay 0 and not become NaN.
  EXPECT_EQ(silent->samples, std::vector<float>(3, 0.0f));
}

TEST(CloudSpeechDecoding, WordsAreMadeFromCharacterTimings) {
  struct Row {
    std::string name;
    Alignment alignment;
    std::vector<SpokenWord> words;
  };
  // Times go in as seconds and come out as milliseconds. In "latin" the word "Hi" runs from the
  // start of H to the end of i, 0 to 200, and the space's own 200 to 300 belongs to no word. An
  // ideograph is a word by itself, but a full stop stretches the word before it, even across a
  // space: "a", " ", "。" gives one word from 0 to 300. With only two start times the third
  // character is left out.
  const Row rows[] = {
      {"latin",
       {{"H", "i", " ", "y", "o", "u"}, {0.0, 0.1, 0.2, 0.3, 0.4, 0.5}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}},
       {{"Hi", 0, 200}, {"you", 300, 600}}},
      {"ideographs and a full stop",
       {{"你", "好", "。"}, {0.0, 0.1, 0.2}, {0.1, 0.2, 0.3}},
       {{"你", 0, 100}, {"好。", 100, 300}}},
      {"a leading full stop takes the letters after it",
       {{"。", "a", "b"}, {0.0, 0.1, 0.2}, {0.1, 0.2, 0.3}},
       {{"。ab", 0, 300}}},
      {"a full stop after a space joins the last word",
       {{"a", " ", "。"}, {0.0, 0.1, 0.2}, {0.1, 0.2, 0.3}},
       {{"a。", 0, 300}}},
      {"letters after an ideograph start a word",
       {{"a", "日", "b"}, {0.0, 0.1, 0.2}, {0.1, 0.2, 0.3}},
       {{"a", 0, 100}, {"日", 100, 200}, {"b", 200, 300}}},
      {"the shortest list counts", {{"a", "b", "c"}, {0.0, 0.1}, {0.1, 0.2, 0.3}}, {{"ab", 0, 200}}},
      {"an empty character ends a word",
       {{"a", "", "b"}, {0.0, 0.1, 0.2}, {0.1, 0.2, 0.3}},
       {{"a", 0, 100}, {"b", 200, 300}}},
  };
  for (const Row& row : rows) EXPECT_EQ(alignment_words(row.alignment), row.words) << row.name;
}

TEST(CloudSpeechDecoding, MalformedAlignmentsGiveEmptyParts) {
  EXPECT_EQ(deserialize_alignment(parsed("[1]")), Alignment{});
  // An element of the wrong type keeps its place as "" or 0.0, so later ones still line up by
  // index across the lists. A list that is no array becomes empty.
  EXPECT_EQ(
      deserialize_alignment(parsed(R"({"characters":["a",1],"character_start_times_seconds":[1,"x",0.5],)"
                                   R"("character_end_times_seconds":{}})")),
      (Alignment{{"a", ""}, {1.0, 0.0, 0.5}, {}}));
}

TEST(CloudSpeechDecoding, Base64IsStrict) {
  EXPECT_EQ(decode_base64(""), "");
  // These are the samples 16384 and -8192 from the peak test; the reading tests below use the same
  // text as their audio.
  EXPECT_EQ(decode_base64("AEAA4A=="), std::string("\x00\x40\x00\xE0", 4));
  EXPECT_EQ(decode_base64("aGk="), "hi");
  EXPECT_EQ(decode_base64("aGkh"), "hi!");
  // The standard alphabet, with '+' and '/'.
  EXPECT_EQ(decode_base64("+/8="), std::string("\xFB\xFF", 2));
  // In turn: padding left out, a letter after padding, a lone letter that holds only six bits, a
  // character outside the alphabet, and padding at the front.
  for (std::string_view bad : {"aGk", "aG=k", "a===", "aGk*", "=AAA"})
    EXPECT_FALSE(decode_base64(bad)) << bad;
}

// Without the alignment the reply still makes a valid reading, only one with no words.
std::string reading_reply(std::string_view audio_base64, bool alignment = true) {
  std::string out = R"({"audio":")" + std::string(audio_base64) + "\"";
  if (alignment)
    out += R"(,"alignment":{"characters":["H","i"],"character_start_times_seconds":[0,0.1],)"
           R"("character_end_times_seconds":[0.1,0.2]})";
  return out + "}";
}

TEST_F(CloudVoices, AReadingSendsItsKeysInOrderAndDecodesTheReply) {
  script({{200, reading_reply("AEAA4A==")}});
  auto speech = read_with_cloud_voice(settings, "dev1", "Hi", "el_eric", 1.25, std::nullopt, {});
  ASSERT_TRUE(speech) << speech.error();
  EXPECT_EQ(speech->samples.size(), 2u);
  EXPECT_EQ(speech->words, (std::vector<SpokenWord>{{"Hi", 0, 200}}));
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/functions/v1/voice");
  // Compared as text to fix the order of the keys. With no language given the key is left out, not
  // sent as null.
  EXPECT_EQ(sent[0].body, R"({"device":"dev1","voice":"el_eric","text":"Hi","speed":1.25})");

  server.clear_requests();
  script({{200, reading_reply("AEAA4A==", false)}});
  speech = read_with_cloud_voice(settings, "dev1", "Hi", "el_my_voice", 1.0, "de", {});
  ASSERT_TRUE(speech) << speech.error();
  EXPECT_TRUE(speech->words.empty());
  // Served by the same scripted answer, as the last one stays.
  speech = read_with_cloud_voice(settings, "dev1", "Hi", "el_my_voice2", 1.0, std::nullopt, {});
  ASSERT_TRUE(speech) << speech.error();
  sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  // The user's own voice goes out as my_voice, without its el_ prefix, and a whole speed keeps its
  // ".0".
  EXPECT_EQ(sent[0].body, R"({"device":"dev1","voice":"my_voice","text":"Hi","speed":1.0,"language":"de"})");
  // Only the exact id is renamed; one that merely starts with it goes out unchanged.
  EXPECT_EQ(parsed(sent[1].body).get("voice")->as_string(), "el_my_voice2");

  // Without a device identifier nothing is sent.
  server.clear_requests();
  // The script would still answer with good audio, so the failure can come only from the missing
  // device.
  speech = read_with_cloud_voice(settings, std::nullopt, "Hi", "el_eric", 1.0, std::nullopt, {});
  ASSERT_FALSE(speech);
  EXPECT_EQ(speech.error(), kNoDeviceForCloudVoices);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CloudVoices, AReadingsFailuresAreWorded) {
  struct Row {
    std::string voice;
    std::vector<std::pair<int, std::string>> replies;
    std::string error;
  };
  // For a catalogue voice a 404 means the function itself is missing, so its own "gone" is not
  // shown. Replies with status 200 but no usable audio share one message, whether the audio is
  // empty, a number or absent. In "AE*A" the bad character is at 2, counted from 0. The last row
  // shows that a 500 for the user's own voice gets no special treatment.
  const Row rows[] = {
      {"el_eric", {{404, R"({"error":"gone"})"}}, "the voice service is not available yet"},
      {"el_eric", {{500, R"({"error":"busy"})"}}, "busy"},
      {"el_eric", {{200, reading_reply("")}}, "ElevenLabs returned no audio"},
      {"el_eric", {{200, R"({"audio":7})"}}, "ElevenLabs returned no audio"},
      {"el_eric", {{200, "[]"}}, "ElevenLabs returned no audio"},
      {"el_eric", {{200, reading_reply("AE*A")}}, "invalid base64: a bad character at 2"},
      {"el_my_voice", {{500, R"({"error":"busy"})"}}, "busy"},
  };
  for (const Row& row : rows) {
    script(row.replies);
    auto speech = read_with_cloud_voice(settings, "dev1", "Hi", row.voice, 1.0, std::nullopt, {});
    ASSERT_FALSE(speech) << row.error;
    EXPECT_EQ(speech.error(), row.error);
  }
}

TEST_F(CloudVoices, TheStudioVoiceIsForgottenOrMadeAgainOnce) {
  int forgotten = 0;
  std::vector<std::string> remade;
  std::optional<std::string> source;
  std::optional<std::string> remake_failure;
  // The hooks forget the studio voice, give the own voice it was made from, and make it again,
  // returning a message on failure or nullopt on success. They capture by reference, so each case
  // below changes what they answer by setting source or remake_failure.
  const StudioVoiceHooks hooks{[&] { ++forgotten; }, [&] { return source; },
                               [&](const std::string& own) {
                                 remade.push_back(own);
                                 return remake_failure;
                               }};
  auto read = [&] {
    return read_with_cloud_voice(settings, "dev1", "Hi", "el_my_voice", 1.0, std::nullopt, hooks);
  };

  // 404: the service no longer knows it; its own message.
  script({{404, R"({"error":"no such voice"})"}});
  auto speech = read();
  ASSERT_FALSE(speech);
  // For el_eric the same status gives "the voice service is not available yet".
  EXPECT_EQ(speech.error(), "no such voice");
  EXPECT_EQ(forgotten, 1);

  // 409 without the voice it was made from: nothing more is sent.
  server.clear_requests();
  script({{409, R"({"error":"put away"})"}});
  speech = read();
  ASSERT_FALSE(speech);
  // source is still unset here, so there is nothing to remake from and the reading gives up with a
  // fixed text.
  EXPECT_EQ(speech.error(), kStudioVoicePutAway);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(remade.empty());

  // 409 with it: one remake and exactly one more reading.
  server.clear_requests();
  source = "my_voice:20240101120000000";
  script({{409, R"({"error":"put away"})"}, {200, reading_reply("AEAA4A==")}});
  speech = read();
  ASSERT_TRUE(speech) << speech.error();
  // The refused reading and the one after the remake.
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(remade, std::vector<std::string>{"my_voice:20240101120000000"});

  // A second 409 after the remake is not remade again.
  server.clear_requests();
  // The one scripted answer stays, so the reading after the remake meets a 409 as well.
  script({{409, R"({"error":"put away"})"}});
  speech = read();
  ASSERT_FALSE(speech);
  // After a remake the backend's own message is passed on, not kStudioVoicePutAway.
  EXPECT_EQ(speech.error(), "put away");
  EXPECT_EQ(server.requests().size(), 2u);
  // Counted over both cases: one remake before and one here.
  EXPECT_EQ(remade.size(), 2u);

  server.clear_requests();
  remake_failure = "the upload failed";
  speech = read();
  ASSERT_FALSE(speech);
  EXPECT_EQ(speech.error(), "Could not make your studio voice again: the upload failed");
  // The script still answers 409, but with the remake failed there is no second reading.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace cw::services
