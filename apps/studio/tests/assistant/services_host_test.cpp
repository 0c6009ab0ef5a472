// The tool host over a real session: the catalogue, presets, narration and
// stock photos through the services' real clients against a loopback backend.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <thread>

#include "assistant/host/catalogue.hpp"
#include "assistant/host/services_host.hpp"
#include "cw/agent/tools.hpp"
#include "cw/core/base64.hpp"
#include "cw/core/files.hpp"
#include "cw/image/image.hpp"
#include "cw/net/test_server.hpp"
#include "cw/project/presets.hpp"
#include "cw/services/cloud_voice_catalog.hpp"
#include "cw/services/jamendo.hpp"
#include "cw/services/own_voices.hpp"
#include "cw/services/unsplash.hpp"
#include "cw/testing/env.hpp"
#include "session_fixture.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using cw::testing::ScopedEnv;
using net::testing::TestHttpsServer;
using services::MusicTrack;
using services::TrackKind;

// One byte is enough for the catalogue test, which lists files by their names and does not depend
// on their content.
void touch(const fs::path& p, std::string_view text = "x") {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(write_file_atomic(p, text));
}

// A track of the music service under the Creative Commons licence `license`.
MusicTrack service_track(std::string id, std::string name, std::string_view license) {
  MusicTrack t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.artist = "Al";
  t.duration = 90;
  // The licence is carried by the address alone: "by/3.0" is later shown as "CC BY 3.0", and
  // "by-sa/4.0" is what keeps a track out of the usable favourites.
  t.license_url = "https://creativecommons.org/licenses/" + std::string(license) + "/";
  return t;
}

// Each test gets its own asset folder, home and loopback server. A test sets `photos` or `music`
// before it calls host_of, because the host takes the services as they are at that moment; those
// it does not set stay null.
class ServicesHostTest : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    touch(assets / "backgrounds" / "Beach" / "sand.jpg");
    // The catalogue keeps the whole file name as the track's id but drops the tail "-a1b2c3d" from
    // its label.
    touch(assets / "background-audio" / "Chill" / "lofi-beat-a1b2c3d.mp3");
    // The upper-case extension checks that looks are found whatever the case of ".cube".
    touch(assets / "luts" / "Film.CUBE");
    fs::create_directories(root / "data");
    // A fixed id in the test's own folder, so the clients are not pointed at the machine's real
    // one.
    ASSERT_TRUE(write_file_atomic(root / "machine-id", "0123456789abcdef0123456789abcdef\n"));
    settings.backend_url = server.url("");
    settings.api_key = "k";
    // The loopback server speaks HTTPS with its own certificate; without this file the clients
    // could not verify it.
    settings.ca_file = server.ca_file();
    settings.machine_id_file = root / "machine-id";
    services::VoiceCatalogOptions options;
    options.settings = settings;
    options.data_folder = root / "data";
    voices = std::make_shared<services::CloudVoiceCatalog>(options);
  }

  // A package whose recording has the system's sound alone.
  fs::path system_sound_package() {
    session::testing::RecordingPlan plan;
    plan.system_audio_file = "channel-1-system.wav";
    const fs::path recording = temp / "recordings" / "sys";
    fs::create_directories(recording);
    // The sound is written before package() is called with the same name, "sys". EXPECT is used
    // because a failed ASSERT cannot return from a function with a result.
    EXPECT_TRUE(media::testing::ffmpeg(
        {"-f", "lavfi", "-i", "sine=d=2", (recording / "channel-1-system.wav").string()}));
    return package("sys", session::testing::indexed_video(64, 36, 30, 2), 2000, {}, plan);
  }

  // One host stands for one request, with its words and its stop token. The token comes from the
  // fixture's single stop source, which cannot be reset: after a stop, hosts made later in the
  // same test are stopped too.
  std::shared_ptr<ServicesHost> host_of(session::ProjectSession& s, std::string words = "") {
    HostInputs in;
    in.services = {voices, photos, music};
    // Counts the wake-ups in an atomic, so the count holds up even when they come from another
    // thread.
    in.notifier = [this] { ++wakes; };
    in.request_text = std::move(words);
    in.stop = stop.get_token();
    return ServicesHost::create(s, std::move(in));
  }

  fs::path root = temp / "root";
  fs::path assets = temp / "assets";
  ScopedEnv assets_env{"CW_ASSETS", assets.string()};
  ScopedEnv home{"HOME", (temp / "home").string()};
  // Unset, so that a documents folder in the real environment cannot lead a test out of its own
  // home.
  ScopedEnv documents{"XDG_DOCUMENTS_DIR", std::nullopt};
  TestHttpsServer server;
  services::ServiceSettings settings;
  std::shared_ptr<services::CloudVoiceCatalog> voices;
  std::shared_ptr<services::PhotoSource> photos;
  std::shared_ptr<services::MusicSource> music;
  std::stop_source stop;
  std::atomic<int> wakes{0};
};

TEST_F(ServicesHostTest, CatalogueOfTheSession) {
  const fs::path folder = system_sound_package();
  // The same name in the program's assets and in the project: both are listed, which is why the
  // expected text has "Film.CUBE" twice.
  touch(folder / "assets" / "Film.CUBE");
  session::ProjectSession s = open(folder);
  s.asset_roots = session::AssetRoots{{assets}, nullptr};
  // The service lists its core voices alone; the studio voice is the user's.
  json::Array core;
  // Listing the core voices and nothing else leaves the user's own studio voice as the single
  // entry under cloudVoices.
  for (std::string_view id : services::core_cloud_voice_ids())
    core.emplace_back(json::Object{{"id", id}, {"name", id}});
  ASSERT_TRUE(voices->voice_list().set_voices(json::Object{{"voices", std::move(core)}}));
  voices->voice_list().set_mine("Ann");

  // Four favourites, one for each case: a bundled library track, a share-alike track, the user's
  // own file and an attribution track. The last two are usable and keep their order.
  MusicTrack library;
  library.id = "library:lofi-beat";
  library.kind = TrackKind::library;
  const MusicTrack share_alike = service_track("j1", "Sea", "by-sa/4.0");
  MusicTrack own{"o1", "Mine", "Me", 30, "mine.mp3", {}, {}, {}, TrackKind::own};
  const MusicTrack by = service_track("j2", "Sky", "by/3.0");
  const std::vector<MusicTrack> favorites{library, share_alike, own, by};
  const auto usable = usable_favorites(favorites);
  ASSERT_EQ(usable.size(), 2u);
  EXPECT_EQ(usable[0].id, "o1");
  EXPECT_EQ(usable[1].id, "j2");

  // No such own voice exists any more, so the catalogue falls back to the general name "My voice"
  // but keeps the id.
  s.package.project.config.audio.cw_narration_voice = "my_voice:gone";
  s.package.project.config.audio.cw_narration_language = " fr ";
  // Both lists are needed. The bundled track is not among the usable favourites, yet the full list
  // is what marks it as "favorite" under music.
  const json::Value c = build_catalogue(s, *voices, {"dark mode"}, favorites, usable);
  // The comparison is of compact text, so the order of the keys counts as well as the values. One
  // line uses R"x( because its text holds a closing bracket followed by a quote, which would end a
  // plain raw string.
  const std::string golden =
      R"({"wallpapers":["Beach/sand.jpg"],)"
      R"("music":[{"track":"Chill/lofi-beat-a1b2c3d.mp3","label":"lofi-beat","favorite":true}],)"
      R"("favoriteMusic":[{"id":"o1","name":"Mine","artist":"Me","seconds":30,"license":null},)"
      R"({"id":"j2","name":"Sky","artist":"Al","seconds":90,"license":"CC BY 3.0"}],)"
      R"("myVoices":[],)"
      R"x("cloudVoices":[{"voice":"el_my_voice","name":"Ann (studio quality)","style":"your own voice, cloned by ElevenLabs","studio":true}],)x"
      R"("narrationLanguage":"fr","narrationVoice":{"voice":"my_voice:gone","name":"My voice"},)"
      R"("cursorSets":[{"id":"macos-tahoe","label":"Regular"},{"id":"macos","label":"Classic"},)"
      R"({"id":"light","label":"Light"},{"id":"pixel","label":"Pixel"},{"id":"dot","label":"Dot"},)"
      R"({"id":"touch","label":"Hand"}],)"
      R"("cameraLooks":["Film.CUBE","Film.CUBE"],"presets":["dark mode"],)"
      R"("recordedAudio":["systemAudio"],"hasCamera":false,"hasTranscript":false})";
  EXPECT_EQ(json::to_compact(c), golden);

  // English in either case, a code with a region and an empty one are shown as null; "deu" and the
  // trimmed "fr" are shown. The key itself is present even when its value is null.
  struct Language {
    std::optional<std::string> code;
    json::Value shown;
  } languages[] = {{" fr ", "fr"},     {"en", nullptr}, {"EN", nullptr},
                   {"de-DE", nullptr}, {"", nullptr},   {"deu", "deu"}};
  for (const Language& l : languages) {
    s.package.project.config.audio.cw_narration_language = l.code;
    EXPECT_EQ(*build_catalogue(s, *voices, {}, {}, {}).get("narrationLanguage"), l.shown)
        << l.code.value_or("");
  }
  // A known id gets its display name and an unknown one stands for itself. "my_voicex" has no
  // colon after "my_voice", so it is not treated as an own voice the way "my_voice:gone" is.
  struct Voice {
    std::optional<std::string> id;
    json::Value shown;
  } named[] = {{std::nullopt, nullptr},
               {"af_heart", json::Object{{"voice", "af_heart"}, {"name", "Heart"}}},
               {"nobody", json::Object{{"voice", "nobody"}, {"name", "nobody"}}},
               {"my_voicex", json::Object{{"voice", "my_voicex"}, {"name", "my_voicex"}}}};
  for (const Voice& v : named) {
    s.package.project.config.audio.cw_narration_voice = v.id;
    EXPECT_EQ(*build_catalogue(s, *voices, {}, {}, {}).get("narrationVoice"), v.shown) << v.id.value_or("-");
  }
  EXPECT_EQ(catalogue_track_names(c), std::vector<std::string>{"Chill/lofi-beat-a1b2c3d.mp3"});
  // A value that is no object, a track that is a number and an entry that is no object are passed
  // over without an error.
  EXPECT_TRUE(catalogue_track_names(json::Value(3)).empty());
  EXPECT_TRUE(catalogue_track_names(*json::parse(R"({"music":[{"track":1},2]})")).empty());

  // The host's copy is its own.
  auto host = host_of(s);
  // Changing the returned value must not change what the next call returns, so the host has to
  // hand out a copy.
  json::Value copy = host->catalogue();
  copy.as_object().insert("wallpapers", nullptr);
  EXPECT_TRUE(host->catalogue().get("wallpapers")->is_array());
}

TEST_F(ServicesHostTest, PresetsAndSpeech) {
  const fs::path folder = package("p", session::testing::indexed_video(64, 36, 30, 2), 2000);
  const auto presets = project::presets_dir();
  ASSERT_TRUE(presets);
  project::Config dark;
  dark.styles.background.color = "#101010";
  // Saved before the host is made. The host keeps the presets it found at its start, which is why
  // "later", saved afterwards, is unknown to it.
  ASSERT_TRUE(project::save_preset(*presets, dark, folder, "dark mode"));
  session::ProjectSession s = open(folder);
  auto host = host_of(s);
  ASSERT_EQ(host->preset_entries().size(), 1u);

  project::Project p = s.project();
  // Blanks around the name and its letter case do not matter for the match.
  ASSERT_TRUE(host->apply_preset("  Dark Mode", p));
  EXPECT_EQ(p.config.styles.background.color, "#101010");
  // The message repeats the name exactly as given, blanks included, which explains the odd
  // spacing.
  EXPECT_EQ(host->apply_preset("  Light ", p).error(), "no preset named   Light ");
  // A preset saved during the request is not seen by it.
  ASSERT_TRUE(project::save_preset(*presets, dark, folder, "later"));
  EXPECT_FALSE(host->apply_preset("later", p));

  // The backend's voice function reads 24,000 samples: one second.
  server.server().Post("/functions/v1/voice", [](const httplib::Request&, httplib::Response& res) {
    // Two bytes for each sample, so 48,000 bytes make 24,000 samples. At 24,000 samples a second
    // that is the 1000 ms checked at the end.
    const std::string pcm(24000 * 2, '\0');
    res.set_content(R"({"audio":")" + encode_base64(pcm) + R"("})", "application/json");
  });
  auto take = host->speak("Hello there", "el_eric", 1.0, std::nullopt);
  ASSERT_TRUE(take) << take.error();
  // The take is given by its bare name; whoever uses it has to add the "voiceovers" folder.
  EXPECT_EQ(take->file_name.find('/'), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(folder / "voiceovers" / take->file_name));
  EXPECT_DOUBLE_EQ(take->duration_ms, 1000);
}

// Stopped from another thread while the backend holds the reading's body:
// the narration ends with "cancelled" and leaves no take.
TEST_F(ServicesHostTest, NarrationStoppedWhileItReads) {
  std::promise<void> reading;
  server.server().Post("/functions/v1/voice", [&](const httplib::Request&, httplib::Response& res) {
    // Promises 100,000 bytes but delivers ten, so the client keeps waiting for the rest of the
    // body.
    res.set_content_provider(100'000, "application/json",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write(R"({"audio":")", 10);
                               // The second call comes after the first ten bytes went out, so the
                               // signal means that the response is under way. Returning false
                               // afterwards ends the response, and the promise is set once.
                               reading.set_value();
                               // Held until the server goes: only the stop ends the reading.
                               server.wait_released(std::chrono::minutes(10));
                               return false;
                             });
  });
  const fs::path folder = package("n", session::testing::indexed_video(64, 36, 30, 2), 2000);
  session::ProjectSession s = open(folder);
  auto host = host_of(s);
  auto slow = std::async(std::launch::async, [&] { return host->speak("Hello there", "el_eric", 1.0, {}); });
  // Without this wait the stop could come before the request was sent, and the test would show
  // nothing about a reading in progress.
  reading.get_future().wait();
  stop.request_stop();
  auto ended = slow.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "cancelled");
  std::error_code ec;
  // The folder may be missing or empty. is_empty with an error code gives false for a missing
  // folder instead of throwing, and the second half then decides.
  EXPECT_TRUE(fs::is_empty(folder / "voiceovers", ec) || !fs::exists(folder / "voiceovers"));
  EXPECT_FALSE(fs::exists(folder / "transcripts") && !fs::is_empty(folder / "transcripts"));
}

TEST_F(ServicesHostTest, StockPhotos) {
  const std::string origin = server.url("");
  // Has to be set before host_of, which copies the pointer into the host's inputs.
  photos = services::unsplash_photo_source(settings, origin);
  // The handler reads this text on a server thread while the test replaces it between two
  // searches, hence the mutex on both sides.
  std::string search = R"({"results":[{"id":"a","thumb":"t","full":"f","downloadLocation":"da"}]})";
  std::mutex mutex;
  std::promise<void> stalled;
  // A promise may be set just once and would throw the second time. The flag keeps a repeated
  // request for the stalled picture from doing that.
  std::atomic<bool> stalled_once{false};
  server.server().Post("/functions/v1/unsplash", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = json::parse(req.body);
    // One address serves two purposes: a body with "download" asks where the picture lies, and any
    // other body is a search.
    if (body && body->get("download") != nullptr) {
      const std::string where = body->get("download")->as_string();
      // "ds" leads to the picture that never finishes, other locations to the good one. The
      // doubled braces are how fmt writes single ones.
      return res.set_content(fmt::format(R"({{"url":"{}/img/{}"}})", origin, where == "ds" ? "stall" : "7"),
                             "application/json");
    }
    std::scoped_lock lock(mutex);
    res.set_content(search, "application/json");
  });
  server.server().Get("/img/7", [](const httplib::Request&, httplib::Response& res) {
    // A real JPEG of 8 x 8 pixels, so the good download carries genuine picture data.
    const auto picture = image::encode_jpeg({8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 200)}, 90).value();
    res.set_content(std::string(picture.begin(), picture.end()), "image/jpeg");
  });
  server.server().Get("/img/stall", [&](const httplib::Request&, httplib::Response& res) {
    // Announces 100 bytes and sends three, then holds the connection, so the download stays open
    // until the stop ends it.
    res.set_content_provider(100, "image/jpeg",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("abc", 3);
                               if (!stalled_once.exchange(true)) stalled.set_value();
                               server.wait_released(std::chrono::seconds(60));
                               return false;
                             });
  });
  const fs::path folder = package("ph", session::testing::indexed_video(64, 36, 30, 2), 2000);
  session::ProjectSession s = open(folder);
  auto host = host_of(s);

  // No search has been made yet, so there is no id that could be accepted.
  EXPECT_EQ(host->use_photo("a").error(), "search_photos first: that id is not in the last results");
  auto first = host->search_photos("sea");
  ASSERT_TRUE(first) << first.error();
  // Fields missing from the answer appear as null, while the picture addresses and the download
  // location are left out of the result.
  EXPECT_EQ(json::to_compact(*first), R"([{"id":"a","description":null,"author":null,"color":null}])");
  {
    std::scoped_lock lock(mutex);
    // The new results take the place of the old ones: "a" worked as an id until this search and is
    // refused after it.
    search = R"({"results":[{"id":"b","thumb":"t","full":"f","downloadLocation":"db"},)"
             R"({"id":"s","thumb":"t","full":"f","downloadLocation":"ds"}]})";
  }
  ASSERT_TRUE(host->search_photos("sky"));
  EXPECT_FALSE(host->use_photo("a"));
  // Ids have to match exactly; unlike a preset's name, they are not trimmed.
  EXPECT_FALSE(host->use_photo(" b"));
  auto used = host->use_photo("b");
  ASSERT_TRUE(used) << used.error();
  EXPECT_EQ(used->get("image")->as_string(), "unsplash-b.jpg");
  EXPECT_TRUE(used->get("credit")->as_string().starts_with("Photo by"));
  // Using the same photo again must not add a second copy, which the listing of the folder below
  // confirms.
  ASSERT_TRUE(host->use_photo("b"));
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder / "assets")) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"unsplash-b.jpg"});

  // Stopped from another thread while the download stalls.
  std::future<agent::HostResult<json::Value>> slow =
      std::async(std::launch::async, [&] { return host->use_photo("s"); });
  // Waits until the download has begun and hangs, so the stop meets a half-received picture and
  // not a request still to be made.
  stalled.get_future().wait();
  stop.request_stop();
  auto ended = slow.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), "cancelled");
  EXPECT_FALSE(fs::exists(folder / "assets" / "unsplash-s.jpg"));
  // Shows that the notifier given to the host was called at least once along the way.
  EXPECT_GT(wakes.load(), 0);
}

// Music through the program's music source and the library in the data
// folder: a usable favourite before any search, a project file made a
// favourite by the end of the text, and an own track brought back in
// without a credit file.
TEST_F(ServicesHostTest, MusicFavourites) {
  music = services::jamendo_music_source(settings, root / "data");
  const MusicTrack by = service_track("j2", "Sky", "by/3.0");
  const MusicTrack share_alike = service_track("j1", "Sea", "by-sa/4.0");
  // Both tracks are saved as favourites, but the share-alike one is refused below with the same
  // text as an id nobody knows.
  ASSERT_TRUE(music->save_library(services::Library{{by, share_alike}, {}}));
  const fs::path folder = package("mu", session::testing::indexed_video(64, 36, 30, 2), 2000);
  // The content is plain text. Making it a favourite and bringing it back do not depend on its
  // being playable.
  touch(folder / "assets" / "song.mp3", "ID3 not really");
  session::ProjectSession s = open(folder);
  s.asset_roots = session::AssetRoots{{assets}, nullptr};
  auto host = host_of(s);

  const std::string unknown = "that id is not in get_options favoriteMusic or a search_music result";
  // The server has no answer prepared for music, so the attempt may well fail. What counts is that
  // the id was accepted, and the error is read only if there is one.
  const auto tried = host->use_music("j2");  // remembered: it is tried
  EXPECT_TRUE(tried || tried.error() != unknown);
  EXPECT_EQ(host->use_music("j1").error(), unknown);
  // Here the name is trimmed before it goes into the message, unlike an unknown preset's name.
  EXPECT_EQ(host->favorite_music(" nothing ", true).error(),
            "no track \"nothing\": use a name from get_options music, a Jamendo id from favoriteMusic or "
            "search_music, or a music file in the project");

  // That folder is not the project's. The last part of the path, "song.mp3", is enough to find the
  // file in the project.
  auto made = host->favorite_music("/somewhere/else/song.mp3", true);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(json::to_compact(*made), R"({"name":"song","favorite":true})");
  const services::Library library = music->load_library();
  // The two saved at the start and the new one, which goes to the front.
  ASSERT_EQ(library.favorites.size(), 3u);
  const MusicTrack own = library.favorites.front();
  EXPECT_EQ(own.kind, TrackKind::own);

  // The next request finds it among the usable favourites; it has no credit file.
  fs::remove(folder / "assets" / "song.mp3");
  // A new host starts from the library as it is now, with the own track in it.
  auto next = host_of(s);
  auto used = next->use_music(own.id);
  ASSERT_TRUE(used) << used.error();
  EXPECT_TRUE(used->get("credit")->is_null());
  EXPECT_TRUE(fs::is_regular_file(folder / "assets" / used->get("fileName")->as_string()));
  // The id works as well as a name, and false takes the mark away again.
  EXPECT_EQ(*next->favorite_music(own.id, false), (json::Object{{"name", own.name}, {"favorite", false}}));
}

// import_file takes a file for a use only when its content is of that kind:
// /etc/passwd is no background, music or camera look, and nothing is copied
// or set for it; a real picture, sound and .cube table are taken.
TEST_F(ServicesHostTest, ImportedFilesAreOfTheKindTheirUseNeeds) {
  const fs::path folder = package("imp", session::testing::indexed_video(64, 36, 30, 2), 2000);
  const fs::path mine = temp / "home" / "mine";
  fs::create_directories(mine);
  ASSERT_TRUE(media::testing::ffmpeg(
      {"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", (mine / "wall.png").string()}));
  ASSERT_TRUE(media::testing::ffmpeg({"-f", "lavfi", "-i", "sine=d=1", (mine / "tune.wav").string()}));
  // An MP3's tag with nothing playable after it.
  ASSERT_TRUE(write_file_atomic(mine / "tag.mp3", "ID3\x04" + std::string(4096, '\x01')));
  // Size 2 means 2 * 2 * 2 = 8 colour rows, with red changing fastest. Each row maps to itself, so
  // the table is complete but changes no colour.
  ASSERT_TRUE(write_file_atomic(mine / "warm.cube",
                                "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 "
                                "1\n1 1 1\n"));
  session::ProjectSession s = open(folder);
  // Names /etc/passwd and the folder of the other files, so the user has named whatever is asked
  // for below. The refusals can then come only from the content.
  const std::string words = "use /etc/passwd and everything in " + mine.string();
  // One context runs through all the cases, so the settings made by the successful ones add up and
  // are checked together after the loop.
  agent::ToolContext context;
  context.project = s.project();
  context.host = host_of(s, words);
  struct Case {
    std::string path;
    const char* use_as;
    std::string want;  // the error, or the name the copy gets
  };
  const std::vector<Case> cases{
      {"/etc/passwd", "background", "/etc/passwd is not an image"},
      {"/etc/passwd", "music", "/etc/passwd is not an audio file"},
      {"/etc/passwd", "camera_look", "/etc/passwd is not a .cube colour look"},
      {(mine / "tune.wav").string(), "background", (mine / "tune.wav").string() + " is not an image"},
      {(mine / "wall.png").string(), "music", (mine / "wall.png").string() + " is not an audio file"},
      {(mine / "tag.mp3").string(), "music", (mine / "tag.mp3").string() + " is not an audio file"},
      {(mine / "wall.png").string(), "background", "wall.png"},
      {(mine / "tune.wav").string(), "music", "tune.wav"},
      {(mine / "warm.cube").string(), "camera_look", "warm.cube"},
  };
  for (const Case& c : cases) {
    // A copy taken before each call, so that a refused import can be shown to have changed nothing
    // in the project.
    const project::Project before = context.project;
    auto r = agent::run_tool(context, "import_file",
                             json::Object{{"path", json::Value(c.path)}, {"use_as", json::Value(c.use_as)}});
    // Tells a file name from an error text by its ending. This works because the errors end in
    // "image", "file" or "look"; a new row with another extension has to be added here.
    if (c.want.ends_with(".png") || c.want.ends_with(".wav") || c.want.ends_with(".cube")) {
      ASSERT_TRUE(r) << c.path << " as " << c.use_as << ": " << r.error();
      EXPECT_EQ(r->content, R"({"fileName":")" + c.want + R"("})");
      EXPECT_TRUE(fs::is_regular_file(folder / "assets" / c.want));
    } else {
      ASSERT_FALSE(r) << c.path << " as " << c.use_as;
      EXPECT_EQ(r.error(), c.want);
      EXPECT_EQ(context.project, before);
    }
  }
  // The refused files must not be left in the project either: the check of their kind has to leave
  // no copy behind.
  EXPECT_FALSE(fs::exists(folder / "assets" / "passwd"));
  EXPECT_FALSE(fs::exists(folder / "assets" / "tag.mp3"));
  // The background image is held as a JSON value, the music and the look as plain strings, hence
  // the different comparison.
  EXPECT_EQ(context.project.config.styles.background.image, json::Value("wall.png"));
  EXPECT_EQ(context.project.config.audio.background_audio_file_name, "tune.wav");
  EXPECT_EQ(context.project.config.camera.lut, "warm.cube");
}

}  // namespace
}  // namespace cw::studio
