// Voice preview clips and the cached voice list: clip names and format, a
// repeated preview read from the cache, the refresh's throttle, and the
// clearing of one voice's clips.
#include "cw/services/voice_previews.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "cw/net/test_server.hpp"
#include "cw/services/cloud_voice_catalog.hpp"
#include "voice_fixture.hpp"

namespace cw::services {
namespace {

namespace fs = std::filesystem;
using net::testing::TestHttpsServer;

// {"voices": the core voices and one more}
std::string short_list(std::string_view extra_id) {
  // Each core voice is written with a trailing comma, so the extra voice closes the array and the
  // text stays valid JSON. The core voices have to be there because a list without them is not
  // taken over.
  std::string out = R"({"voices":[)";
  for (auto id : core_cloud_voice_ids()) out += R"({"id":")" + std::string(id) + R"(","name":"N"},)";
  return out + R"({"id":")" + std::string(extra_id) + R"(","name":"X"}]})";
}

// The tests and the server's handler thread share this state: a test sets the list reply or gate
// under the mutex and the handler reads both under it. Catalogues made by one test use the same
// root, so a second one stands for a later start of the program that finds the first one's cache.
class VoicePreviews : public ::testing::Test {
 protected:
  VoicePreviews() {
    // The body is compared as exact text, so a list request written with other spacing or keys
    // would be answered as a preview, with audio.
    server.server().Post("/functions/v1/voice", [this](const httplib::Request& req, httplib::Response& res) {
      std::scoped_lock lock(mutex);
      const bool list = req.body == R"({"action":"list"})";
      // The gate runs with the mutex held, so a test must not lock the mutex while a gate is
      // blocking.
      if (list && list_gate) list_gate();
      res.set_content(list ? list_reply : R"({"audio":"AEAA4A=="})", "application/json");
    });
    // The process id keeps test processes running side by side out of each other's folders;
    // removing the folder first clears what an earlier run with the same id left.
    root = fs::path(::testing::TempDir()) / ("voice-previews-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~VoicePreviews() override { fs::remove_all(root); }

  std::unique_ptr<CloudVoiceCatalog> make_catalog() {
    VoiceCatalogOptions options = testing::loopback_voice_options(server, root, root / "data");
    // The clock reads the fixture's field, so the fixture must outlive the catalogue. The field
    // has no lock; tests move it only after wait_for_refreshes() has returned.
    options.monotonic = [this] { return now; };
    return std::make_unique<CloudVoiceCatalog>(options);
  }
  std::vector<std::string> list_requests() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.body == R"({"action":"list"})") out.push_back(r.body);
    return out;
  }

  TestHttpsServer server;
  std::mutex mutex;
  std::string list_reply = short_list("el_x");
  std::function<void()> list_gate;
  fs::path root;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

TEST(VoicePreviewClips, NamesAndSamplesAreAsStored) {
  struct Row {
    std::string voice;
    double speed;
    std::optional<std::string> language;
    std::optional<std::string> name;
  };
  // Speed becomes a whole percentage, 0.85 giving 85. Only a known language other than English
  // adds its code, matched by exact case, so "DE" counts as unknown. An id with a path separator
  // or without the "el_" prefix gets no name.
  const Row rows[] = {
      {"el_eric", 1.0, std::nullopt, "el_eric-100.pcm"},
      {"el_eric", 0.85, std::nullopt, "el_eric-85.pcm"},
      {"el_eric", 1.0, "de", "el_eric-de-100.pcm"},
      {"el_eric", 1.0, "en", "el_eric-100.pcm"},
      {"el_eric", 1.0, "", "el_eric-100.pcm"},
      {"el_eric", 1.0, "xx", "el_eric-100.pcm"},
      {"el_eric", 1.0, "DE", "el_eric-100.pcm"},
      {"el_eric", 1.125, std::nullopt, "el_eric-112.pcm"},  // a half goes to the even neighbour
      {"el_../x", 1.0, std::nullopt, std::nullopt},
      {"eric", 1.0, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(cloud_preview_clip_name(row.voice, row.speed, row.language), row.name)
        << row.voice << row.speed;

  // The colon of the id becomes an underscore, while the hyphens, colons and dot of the time are
  // dropped.
  EXPECT_EQ(own_voice_preview_name("my_voice:20240101120000000", "2024-01-01T12:00:00.000Z"),
            "my_voice_20240101120000000-20240101T120000000Z.pcm");
  EXPECT_EQ(own_voice_preview_name("my_voice:../x", "t"), std::nullopt);

  // Samples are clamped to -1..1, scaled by 32767 and stored low byte first: 1.5 gives 7FFF, -1.5
  // gives -32767 (8001), and 0.5 gives 16383.5, cut to 3FFF.
  const float samples[] = {1.5f, -1.5f, 0.5f, 0.0f};
  // The explicit length is needed because the expected bytes contain zeros, at which a plain
  // literal would end.
  EXPECT_EQ(pcm16_bytes(samples), std::string("\xFF\x7F\x01\x80\xFF\x3F\x00\x00", 8));
}

TEST(VoicePreviewClips, ClearingTakesOneVoicesClipsOnly) {
  const fs::path data = fs::path(::testing::TempDir()) / ("clear-previews-" + std::to_string(::getpid()));
  fs::remove_all(data);
  const float one[] = {0.1f};
  // The names are near misses: "abcd" begins with "abc", and "el_my_voice" contains "my_voice", so
  // matching by bare prefix or substring would delete too much.
  for (std::string name : {"my_voice_abc-1.pcm", "my_voice_abc-2.pcm", "my_voice_abcd-1.pcm",
                           "el_my_voice-100.pcm", "el_my_voice-de-85.pcm", "el_eric-100.pcm"})
    ASSERT_TRUE(write_pcm16_file(data / "voice-previews" / name, one));
  fs::create_directories(data / "elsewhere");
  ASSERT_TRUE(write_file_atomic(data / "elsewhere" / "kept", "x"));
  fs::create_directory_symlink(data / "elsewhere", data / "voice-previews" / "my_voice_abc-link");

  clear_voice_previews(data, "my_voice:abc");
  clear_voice_previews(data, "el_my_voice");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(data / "voice-previews")) left.push_back(e.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"el_eric-100.pcm", "my_voice_abcd-1.pcm"}));
  EXPECT_TRUE(fs::exists(data / "elsewhere" / "kept"));  // the link went, not what it named
  clear_voice_previews(std::nullopt, "el_eric");
  fs::remove_all(data);
}

TEST_F(VoicePreviews, ARepeatedPreviewComesFromTheCache) {
  auto catalog = make_catalog();
  auto first = catalog->read_voice_preview("el_eric", 1.0, "de");
  ASSERT_TRUE(first) << first.error();
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  auto body = json::parse(sent[0].body);
  EXPECT_EQ(body->get("text")->as_string(), find_narration_language("de")->preview);
  EXPECT_EQ(body->get("language")->as_string(), "de");
  const fs::path clip = root / "data" / "voice-previews" / "el_eric-de-100.pcm";
  // Four bytes are two 16-bit samples.
  EXPECT_EQ(fs::file_size(clip), 4u);

  auto again = catalog->read_voice_preview("el_eric", 1.0, "de");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(again->samples, first->samples);

  // English and unknown codes send no language and read the English sentence.
  ASSERT_TRUE(catalog->read_voice_preview("el_brian", 0.85, "xx"));
  body = json::parse(server.requests().at(1).body);
  EXPECT_FALSE(body->get("language"));
  EXPECT_EQ(body->get("text")->as_string(), "Hi! This is how I sound reading your video's narration.");
  EXPECT_TRUE(fs::exists(root / "data" / "voice-previews" / "el_brian-85.pcm"));

  // A clip too short to hold a sample is an error, not a new reading.
  ASSERT_TRUE(write_file_atomic(root / "data" / "voice-previews" / "el_george-100.pcm", "x"));
  // The one-byte file is shorter than a 16-bit sample. The request count staying at 2 shows that
  // an existing file is used even when it is unusable.
  auto broken = catalog->read_voice_preview("el_george", 1.0, std::nullopt);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "ElevenLabs returned no audio");
  EXPECT_EQ(server.requests().size(), 2u);

  // A voice id that could leave the cache is read but never stored.
  const std::size_t before = std::distance(fs::directory_iterator(root / "data" / "voice-previews"), {});
  (void)catalog->read_voice_preview("el_../../x", 1.0, std::nullopt);
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "data" / "voice-previews"), {}),
            static_cast<long>(before));
  EXPECT_FALSE(fs::exists(root / "data" / "x-100.pcm"));
}

TEST_F(VoicePreviews, TheCachedListIsReadAtStartAndRefreshedAtMostOnceAMinute) {
  fs::create_directories(root / "data" / "voice-previews");
  const fs::path cache = root / "data" / "voice-previews" / "voice-catalog.json";
  ASSERT_TRUE(write_file_atomic(cache, short_list("el_cached")));
  {
    auto catalog = make_catalog();
    catalog->load_cached_voice_catalog();
    EXPECT_TRUE(catalog->find_cloud_voice("el_cached"));
    catalog->wait_for_refreshes();
  }
  EXPECT_EQ(list_requests().size(), 1u);
  // The refresh took the server's list and wrote it for the next start.
  auto next = make_catalog();
  {
    // From here each refresh fails, so "el_x" can reach the next catalogue only through the file
    // the first one wrote.
    std::scoped_lock lock(mutex);
    list_reply = "not json";
  }
  next->load_cached_voice_catalog();
  next->wait_for_refreshes();
  EXPECT_TRUE(next->find_cloud_voice("el_x"));
  EXPECT_FALSE(next->find_cloud_voice("el_cached"));

  server.clear_requests();
  // Ten seconds after the last refresh is too early; fifty more make exactly 60, which is enough.
  // That last refresh got an unreadable reply, so a failed attempt counts towards the minute too.
  now += std::chrono::seconds(10);
  next->spawn_voice_list_refresh();
  next->wait_for_refreshes();
  EXPECT_TRUE(list_requests().empty());
  now += std::chrono::seconds(50);
  next->spawn_voice_list_refresh();
  next->wait_for_refreshes();
  EXPECT_EQ(list_requests().size(), 1u);

  // A file that is not JSON, or lacks the core voices, leaves the built-in list; the refresh still starts.
  for (std::string_view bad : {"not json", R"({"voices":[{"id":"el_eric","name":"E"}]})"}) {
    ASSERT_TRUE(write_file_atomic(cache, bad));
    server.clear_requests();
    auto catalog = make_catalog();
    catalog->load_cached_voice_catalog();
    // The server still answers "not json", so the refresh cannot replace the built-in list,
    // whenever it finishes. The clock has not moved either: the throttle belongs to each
    // catalogue, and a new one sends at once.
    EXPECT_EQ(catalog->cloud_voices().size(), 59u) << bad;
    catalog->wait_for_refreshes();
    EXPECT_EQ(list_requests().size(), 1u) << bad;
  }
}

TEST_F(VoicePreviews, ClosingStopsARefreshThatStalls) {
  {
    std::scoped_lock lock(mutex);
    // The handler stalls here holding the mutex; list_requests() can still be polled because it
    // does not take that lock.
    list_gate = [this] { server.wait_released(std::chrono::seconds(60)); };
  }
  auto catalog = make_catalog();
  catalog->spawn_voice_list_refresh();
  while (list_requests().empty()) std::this_thread::yield();
  // The polling above ensures the request has reached the server, so the catalogue is destroyed
  // with a refresh in flight.
  catalog.reset();  // returns although the server has not answered
  EXPECT_EQ(catalog, nullptr);
}

}  // namespace
}  // namespace cw::services
