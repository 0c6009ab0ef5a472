// Own voices and the studio voice made from one, against the loopback
// "my-voice" function: folders and ids, the listing order, rename and
// delete with their studio-voice effects, the status reply, and making the
// studio voice from a recording made with ffmpeg.
#include "cw/services/own_voices.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "cw/core/files.hpp"
#include "cw/net/test_server.hpp"
#include "cw/services/cloud_voice_catalog.hpp"
#include "cw/services/voice_previews.hpp"
#include "voice_fixture.hpp"

namespace cw::services {
namespace {

namespace fs = std::filesystem;
using net::testing::TestHttpsServer;

// A mono 16-bit WAV of a tone, `seconds` long, at 24,000 Hz.
void make_wav(const fs::path& path, int seconds) {
  fs::create_directories(path.parent_path());
  // The rate, channel count and sample format are fixed so that a test can work out the sample
  // count from `seconds`. With -y, ffmpeg replaces the placeholder that add_voice wrote at the
  // same path.
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=300:sample_rate=24000:duration=" +
      std::to_string(seconds) + " -ac 1 -c:a pcm_s16le '" + path.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Fixture with a loopback server, a temporary folder tree and a canned reply. A test lays out
// voice folders, makes a catalog over them, and reads back from the server's log what was sent.
class OwnVoices : public ::testing::Test {
 protected:
  OwnVoices() {
    // Every action gets the same reply, so a test sets the one it needs with answer() before the
    // call. The lock is there because the server runs handlers on its own threads.
    server.server().Post("/functions/v1/my-voice", [this](const httplib::Request&, httplib::Response& res) {
      std::scoped_lock lock(mutex);
      res.status = status;
      res.set_content(reply, "application/json");
    });
    // The process id keeps test processes running side by side apart. Tests in one process share
    // the path, so whatever an earlier one left is cleared first.
    root = fs::path(::testing::TempDir()) / ("own-voices-" + std::to_string(::getpid()));
    fs::remove_all(root);
    data = root / "Clipwright";
    fs::create_directories(data);
  }
  ~OwnVoices() override { fs::remove_all(root); }

  // Without a device, the data folder is withheld and the machine id file points at a path that no
  // test creates, so neither can supply this computer's id.
  std::unique_ptr<CloudVoiceCatalog> make_catalog(bool with_device = true) {
    VoiceCatalogOptions options =
        testing::loopback_voice_options(server, root, with_device ? std::optional(data) : std::nullopt);
    if (!with_device) options.settings.machine_id_file = root / "none";
    return std::make_unique<CloudVoiceCatalog>(options);
  }
  // A voice folder with its reference and, when given, its voice.json.
  void add_voice(const std::string& folder, std::optional<std::string> meta) {
    const fs::path dir = data / "my-voice-local" / folder;
    fs::create_directories(dir);
    // Four bytes are enough for a folder to count as a voice, but they don't decode as audio; the
    // studio voice test relies on that for its read error.
    ASSERT_TRUE(write_file_atomic(dir / "reference.wav", "RIFF"));
    if (meta) {
      ASSERT_TRUE(write_file_atomic(dir / "voice.json", *meta));
    }
  }
  std::vector<json::Value> bodies() const {
    std::vector<json::Value> out;
    for (const auto& r : server.requests()) out.push_back(*json::parse(r.body));
    return out;
  }
  void answer(int code, std::string body) {
    std::scoped_lock lock(mutex);
    status = code;
    reply = std::move(body);
  }

  TestHttpsServer server;
  std::mutex mutex;
  int status = 200;
  std::string reply = "{}";
  fs::path root, data;
};

TEST_F(OwnVoices, IdsNameFoldersOnlyInTheirOneForm) {
  EXPECT_EQ(own_voice_dir(data, "my_voice:20240101120000000"), data / "my-voice-local" / "20240101120000000");
  // The part after the colon becomes a folder name, so anything that could act as a path, such as
  // ../x, gives no folder. The bare my_voice has none either, though the catalog accepts it as a
  // voice.
  for (std::string_view bad : {"my_voice:", "my_voice:a-b", "my_voice:é", "my_voice:a.b", "my_voice:a/b",
                               "my_voice", "other:abc", "my_voice:../x"})
    EXPECT_EQ(own_voice_dir(data, bad), std::nullopt) << bad;
  EXPECT_EQ(own_voice_dir(std::nullopt, "my_voice:abc"), std::nullopt);
}

TEST_F(OwnVoices, TheListIsInCreationOrderWhateverTheFolderOrder) {
  // Folder names run against the dates here: sorting by name would put a1 before b1, while by
  // createdAt b1 comes first.
  add_voice("b1", R"({"name":"Older","seconds":12.5,"createdAt":"2024-01-01T10:00:00Z"})");
  add_voice("a1", R"({"name":"Newer ","seconds":"x","createdAt":"2024-01-02T10:00:00Z"})");
  add_voice("c1", std::nullopt);
  // The stray x after the object spoils the whole text, so the late createdAt doesn't count and d1
  // lands among the undated voices instead of last.
  add_voice("d1", R"({"name":"   ","createdAt":"2024-01-03T10:00:00Z"} x)");
  fs::create_directories(data / "my-voice-local" / "e1");  // no reference: not a voice
  ASSERT_TRUE(
      write_file_atomic(data / "my-voice-local" / "my-voice-studio.json", R"({"from":"x","name":"y"})"));

  auto catalog = make_catalog();
  const auto voices = catalog->list_own_voices();
  std::vector<std::string> ids, names;
  for (const auto& v : voices) {
    ids.push_back(v.id);
    names.push_back(v.name);
  }
  // c1 has no createdAt and d1's voice.json is not JSON: both sort first, in folder order.
  EXPECT_EQ(ids, (std::vector<std::string>{"my_voice:c1", "my_voice:d1", "my_voice:b1", "my_voice:a1"}));
  EXPECT_EQ(names, (std::vector<std::string>{"My voice", "My voice", "Older", "Newer "}));
  EXPECT_DOUBLE_EQ(voices[2].seconds, 12.5);
  EXPECT_DOUBLE_EQ(voices[3].seconds, 0);

  // The same catalog has to notice folders removed after it listed them. With the undated ones
  // gone, the bare my_voice means the oldest voice, b1.
  fs::remove_all(data / "my-voice-local" / "c1");
  fs::remove_all(data / "my-voice-local" / "d1");
  EXPECT_EQ(catalog->find_voice("my_voice")->id, "my_voice:b1");
  EXPECT_EQ(catalog->voice_display_name("my_voice:a1"), "Newer ");
  EXPECT_EQ(catalog->voice_display_name("my_voice:zz"), "My voice");
}

TEST_F(OwnVoices, RenamingTheStudioVoicesSourceRenamesItAtOnce) {
  add_voice("a1", R"({"name":"Ann","seconds":3,"createdAt":"2024"})");
  add_voice("b1", R"({"name":"Bo","seconds":3,"createdAt":"2025"})");
  // a1 is recorded as the studio voice's source. set_mine below gives the catalog the matching
  // voice in memory, since init_studio_voice is not called here.
  save_studio_voice(data, "my_voice:a1", "Ann");
  auto catalog = make_catalog();
  catalog->voice_list().set_mine("Ann");

  EXPECT_EQ(catalog->rename_own_voice("my_voice:b1", "  Bob  "), std::nullopt);
  // Waiting first makes the empty log mean something: a request still on its way would otherwise
  // be missed.
  catalog->wait_for_refreshes();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(catalog->my_cloud_voice()->name, "Ann");
  // The name is trimmed and the other fields survive, though 3 is written back as 3.0.
  EXPECT_EQ(*read_file(data / "my-voice-local" / "b1" / "voice.json"),
            R"({"name":"Bob","seconds":3.0,"createdAt":"2025"})");

  // Fifty characters are cut to 40. The voice in memory and the record are checked before the
  // wait, because they must change without waiting for the service.
  EXPECT_EQ(catalog->rename_own_voice("my_voice:a1", std::string(50, 'x')), std::nullopt);
  EXPECT_EQ(catalog->my_cloud_voice()->name, std::string(40, 'x'));
  EXPECT_EQ(load_studio_voice_name(data), std::string(40, 'x'));
  catalog->wait_for_refreshes();
  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].get("action")->as_string(), "rename");
  EXPECT_EQ(sent[0].get("name")->as_string(), std::string(40, 'x'));
  EXPECT_EQ(catalog->rename_own_voice("my_voice:gone", "x"), std::nullopt);
}

TEST_F(OwnVoices, DeletingTheSourceDeletesTheStudioVoiceAndALinkGoesAsALink) {
  add_voice("a1", R"({"name":"Ann"})");
  save_studio_voice(data, "my_voice:a1", "Ann");
  const float one[] = {0.1f};
  // Preview names start with the voice id, its colon turned into an underscore; el_my_voice is the
  // studio voice's own.
  ASSERT_TRUE(write_pcm16_file(data / "voice-previews" / "my_voice_a1-2024.pcm", one));
  ASSERT_TRUE(write_pcm16_file(data / "voice-previews" / "el_my_voice-100.pcm", one));
  auto catalog = make_catalog();
  catalog->voice_list().set_mine("Ann");

  EXPECT_EQ(catalog->delete_own_voice("my_voice:a1"), std::nullopt);
  // The request runs in the background and its success is what clears the studio voice, so the
  // checks below need this wait.
  catalog->wait_for_refreshes();
  EXPECT_FALSE(fs::exists(data / "my-voice-local" / "a1"));
  EXPECT_FALSE(fs::exists(data / "voice-previews" / "my_voice_a1-2024.pcm"));
  ASSERT_EQ(bodies().size(), 1u);
  EXPECT_EQ(bodies()[0].get("action")->as_string(), "delete");
  // The service said yes: the studio voice is gone here too.
  EXPECT_FALSE(catalog->my_cloud_voice());
  EXPECT_FALSE(fs::exists(data / "my-voice-local" / "my-voice-studio.json"));
  EXPECT_FALSE(fs::exists(data / "voice-previews" / "el_my_voice-100.pcm"));

  // A link at a voice's folder name is removed, not what it points at.
  fs::create_directories(root / "elsewhere");
  ASSERT_TRUE(write_file_atomic(root / "elsewhere" / "reference.wav", "RIFF"));
  fs::create_directory_symlink(root / "elsewhere", data / "my-voice-local" / "l1");
  EXPECT_EQ(catalog->delete_own_voice("my_voice:l1"), std::nullopt);
  // symlink_status looks at the link itself; a plain exists would follow it and answer for the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "my-voice-local" / "l1")));
  EXPECT_TRUE(fs::exists(root / "elsewhere" / "reference.wav"));
  EXPECT_EQ(catalog->delete_own_voice("my_voice:nothing"), std::nullopt);
  // Still only the first delete: neither l1 nor the missing voice was the studio voice's source.
  EXPECT_EQ(bodies().size(), 1u);
}

TEST_F(OwnVoices, TheStatusReplyConfirmsOrForgetsTheStudioVoice) {
  struct Row {
    std::string reply;
    bool enabled;
    std::optional<std::string> name;
  };
  // enabled counts only as a JSON boolean, so the text "true" gives false while the voice's name
  // is still taken. A null voice, or a reply that isn't an object, drops the studio voice.
  const Row rows[] = {
      {R"({"enabled":true,"voice":{"name":"Served"}})", true, "Served"},
      {R"({"enabled":"true","voice":{"name":"Served"}})", false, "Served"},
      {R"({"enabled":true,"voice":null})", true, std::nullopt},
      {R"([])", false, std::nullopt},
  };
  const float one[] = {0.1f};
  for (const Row& row : rows) {
    // Set up again for each row, since a forgetting row deletes both files. Recorded differs from
    // Served, so the name shows whether the record or the reply won.
    save_studio_voice(data, "my_voice:a1", "Recorded");
    ASSERT_TRUE(write_pcm16_file(data / "voice-previews" / "el_my_voice-100.pcm", one));
    answer(200, row.reply);
    server.clear_requests();
    auto catalog = make_catalog();
    catalog->init_studio_voice();
    catalog->wait_for_refreshes();
    EXPECT_EQ(catalog->studio_voices_enabled(), row.enabled) << row.reply;
    const auto mine = catalog->my_cloud_voice();
    EXPECT_EQ(mine ? std::optional(mine->name) : std::nullopt, row.name) << row.reply;
    EXPECT_EQ(fs::exists(data / "my-voice-local" / "my-voice-studio.json"), row.name.has_value())
        << row.reply;
    EXPECT_EQ(fs::exists(data / "voice-previews" / "el_my_voice-100.pcm"), row.name.has_value()) << row.reply;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].body.starts_with(R"({"action":"status","device":")"));
  }

  // A failed status keeps what the record restored.
  save_studio_voice(data, "my_voice:a1", "Recorded");
  // Unlike the 200 reply with [], an error says nothing about the voice, so the record stays.
  answer(500, R"({"error":"down"})");
  auto catalog = make_catalog();
  catalog->init_studio_voice();
  catalog->wait_for_refreshes();
  EXPECT_EQ(catalog->my_cloud_voice()->name, "Recorded");
  EXPECT_EQ(catalog->load_studio_voice()->own_voice, "my_voice:a1");

  // Without this computer's id nothing is sent.
  server.clear_requests();
  auto blind = make_catalog(false);
  blind->init_studio_voice();
  blind->wait_for_refreshes();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OwnVoices, MakingTheStudioVoiceUploadsNinetySecondsOfTheRecordings) {
  // b1 is added first but dated later, so my_voice must resolve to a1.
  add_voice("b1", R"({"name":"Bo","createdAt":"2025"})");
  add_voice("a1", R"({"name":"Ann","createdAt":"2024"})");
  make_wav(data / "my-voice-local" / "a1" / "reference.wav", 2);
  make_wav(data / "my-voice-local" / "a1" / "recordings.wav", 100);
  answer(200, R"({"voice":{"name":"Ann in studio"
}
})");
  auto catalog = make_catalog();
  auto made = catalog->make_studio_voice("my_voice");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->own_voice, "my_voice:a1");
  EXPECT_EQ(made->voice.name, "Ann in studio");
  EXPECT_EQ(load_studio_voice_source(data), "my_voice:a1");
  EXPECT_EQ(catalog->find_cloud_voice(kMyCloudVoiceId)->name, "Ann in studio");

  const auto sent = bodies();
  ASSERT_EQ(sent.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : sent[0].as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "consent", "clean", "name", "samples", "device"}));
  auto wav = decode_base64(sent[0].get("samples")->as_array().at(0).as_string());
  ASSERT_TRUE(wav);
  // A 44-byte header and 2 bytes a sample: 90 s at 24,000 Hz is 2,160,000 samples, so the
  // 100-second file was cut and the total is 4,320,044 bytes.
  EXPECT_EQ(wav->size(), 44u + 2u * 2'160'000u);

  // Without recordings.wav (a folder of that name) the reference goes.
  fs::remove(data / "my-voice-local" / "a1" / "recordings.wav");
  // A check that the name merely exists would pick this folder.
  fs::create_directories(data / "my-voice-local" / "a1" / "recordings.wav");
  server.clear_requests();
  // With no name in the reply, the voice's own name, Ann, is used.
  answer(200, "{}");
  made = catalog->make_studio_voice("my_voice:a1");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->voice.name, "Ann");
  wav = decode_base64(bodies().at(0).get("samples")->as_array().at(0).as_string());
  EXPECT_EQ(wav->size(), 44u + 2u * 48'000u);

  // A refused create changes nothing here.
  answer(500, R"({"error":"no"})");
  made = catalog->make_studio_voice("my_voice:b1");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().rfind("Could not read your voice: ", 0), 0u) << made.error();  // "RIFF" is no WAV
  // The read error came before the service's reply could matter. With a real WAV the call reaches
  // the service and hands back its error text.
  make_wav(data / "my-voice-local" / "b1" / "reference.wav", 1);
  made = catalog->make_studio_voice("my_voice:b1");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "no");
  EXPECT_EQ(load_studio_voice_source(data), "my_voice:a1");
  EXPECT_EQ(catalog->make_studio_voice("my_voice:zz").error(), kOwnVoiceGone);
}

}  // namespace
}  // namespace cw::services
