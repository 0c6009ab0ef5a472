// The catalogue's tools that reach the program's services, through the real
// server over a real package: stock photos, music and narration through the
// services' own clients against a loopback backend, a style preset from the
// user's presets folder, and the program's own refusal when the build names
// no backend. Each change is read back from the saved project.json. And a
// change that would leave a project.json no open takes is refused before
// anything is saved.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cw/core/base64.hpp"
#include "cw/core/files.hpp"
#include "cw/image/image.hpp"
#include "cw/media/probe.hpp"
#include "cw/net/test_server.hpp"
#include "cw/project/files.hpp"
#include "cw/project/presets.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/services/backend.hpp"
#include "cw/services/cloud_voice_catalog.hpp"
#include "cw/services/jamendo.hpp"
#include "cw/services/settings.hpp"
#include "cw/services/unsplash.hpp"
#include "cw/speech/on_device.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/log_capture.hpp"
#include "fixtures.hpp"
#include "image/tests/huge_png.hpp"
#include "mcp_server.hpp"
#include "session_fixture.hpp"
#include "speech/tests/fixtures.hpp"
#include "speech/tests/model_server.hpp"

namespace cw::tool::mcp {
namespace {

namespace fs = std::filesystem;
using cw::testing::ScopedEnv;
using net::testing::TestHttpsServer;

// The server in-process, spoken to in JSON-RPC lines as a client does.
class Client {
 public:
  explicit Client(ToolsOptions options)
      : server_(
            [this](std::string_view message) {
              auto parsed = json::parse(message);
              std::lock_guard lock(mutex_);
              if (parsed) answers_.push_back(std::move(*parsed));
              arrived_.notify_all();
            },
            std::move(options)) {
    server_.handle_line(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
        R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})");
    server_.handle_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  ~Client() { server_.finish(); }

  // The result of a tools/call, once it is answered.
  json::Value call(std::string_view tool, json::Object arguments) {
    return result_of(start(tool, std::move(arguments)));
  }
  // Sends a tools/call (asking for progress reports when `progress_token`
  // is given) and gives its id.
  int start(std::string_view tool, json::Object arguments, std::optional<std::string> progress_token = {}) {
    const int id = ++last_id_;
    json::Object request{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}};
    json::Object params{{"name", tool}, {"arguments", std::move(arguments)}};
    if (progress_token) params.push_back("_meta", json::Object{{"progressToken", *progress_token}});
    request.push_back("params", std::move(params));
    send(json::Value(std::move(request)));
    return id;
  }
  void send(const json::Value& message) { server_.handle_line(json::to_compact(message)); }
  json::Value result_of(int id) {
    const json::Value* answer = wait_for([&](const json::Value& a) { return answers(a, id); });
    if (answer == nullptr) return json::Object{};
    const json::Value* result = answer->get("result");
    EXPECT_NE(result, nullptr) << json::to_compact(*answer);
    return result != nullptr ? *result : json::Value(json::Object{});
  }
  // The first message that `match` takes, waiting for it (a minute at most).
  const json::Value* wait_for(const std::function<bool(const json::Value&)>& match) {
    std::unique_lock lock(mutex_);
    for (;;) {
      for (const json::Value& a : answers_)
        if (match(a)) return &a;
      if (arrived_.wait_for(lock, std::chrono::seconds(60)) == std::cv_status::timeout) {
        ADD_FAILURE() << "no such message came";
        return nullptr;
      }
    }
  }
  // Every message so far (answers and notifications).
  std::vector<json::Value> messages() {
    std::lock_guard lock(mutex_);
    return {answers_.begin(), answers_.end()};
  }
  static bool answers(const json::Value& message, int id) {
    const json::Value* got = message.get("id");
    return got != nullptr && got->is_number() && got->as_number() == id;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<json::Value> answers_;  // where a message stays while it is looked at
  int last_id_ = 0;
  Server server_;
};

// The text of a result's first block, and whether it is the tool's failure.
std::string text_of(const json::Value& result) {
  const json::Value* content = result.get("content");
  if (content == nullptr || !content->is_array() || content->as_array().empty()) return {};
  const json::Value* text = content->as_array().front().get("text");
  return text != nullptr && text->is_string() ? text->as_string() : std::string();
}
bool failed(const json::Value& result) {
  const json::Value* flag = result.get("isError");
  return flag != nullptr && flag->is_bool() && flag->as_bool();
}

class McpServices : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_TRUE(write_file_atomic(temp / "machine-id", "0123456789abcdef0123456789abcdef\n"));
    settings.backend_url = server.url("");
    settings.api_key = "k";
    settings.ca_file = server.ca_file();
    settings.machine_id_file = temp / "machine-id";
    settings.music_domain = "localhost";
    settings.music_port = std::to_string(server.port());
    folder = package("p", session::testing::indexed_video(64, 36, 30, 2), 2000);
  }

  ToolsOptions options() {
    ToolsOptions o{projects, temp / "recordings", {}, {}};
    // Exports run in a `cw export` child: the built tool, not this test program.
    o.tool_program = CW_TOOL;
    services::VoiceCatalogOptions voices;
    voices.settings = settings;
    voices.data_folder = temp / "data" / "Clipwright";
    o.services = studio::HostServices{std::make_shared<services::CloudVoiceCatalog>(voices),
                                      services::unsplash_photo_source(settings, server.url("")),
                                      services::jamendo_music_source(settings, temp / "data" / "Clipwright")};
    return o;
  }

  // The backend's stock photo "sea1", an 8 × 8 JPEG.
  void serve_photo() {
    server.server().Post("/functions/v1/unsplash", [this](const httplib::Request& req,
                                                          httplib::Response& res) {
      auto body = json::parse(req.body);
      if (body && body->get("download") != nullptr)
        return res.set_content(fmt::format(R"({{"url":"{}/img/7"}})", server.url("")), "application/json");
      res.set_content(R"({"results":[{"id":"sea1","thumb":"t","full":"f","downloadLocation":"d",)"
                      R"("author":"Ann"}]})",
                      "application/json");
    });
    server.server().Get("/img/7", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(picture(), "image/jpeg");
    });
  }
  static std::string picture() {
    const auto bytes = image::encode_jpeg({8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 200)}, 90).value();
    return {bytes.begin(), bytes.end()};
  }
  // The backend's music search with its one track "77", an MP3.
  void serve_music() {
    server.server().Post("/functions/v1/jamendo", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(fmt::format(R"({{"results":[{{"id":"77","name":"Calm","artist":"Ann",)"
                                  R"("download":"https://localhost:{}/77",)"
                                  R"("licenseUrl":"https://creativecommons.org/licenses/by/4.0/"}}]}})",
                                  server.port()),
                      "application/json");
    });
    server.server().Get(
        "/77", [](const httplib::Request&, httplib::Response& res) { res.set_content(mp3(), "audio/mpeg"); });
  }
  static std::string mp3() { return std::string("ID3\x04") + std::string(60, 'm'); }

  json::Object on_package(json::Object arguments) {
    arguments.insert("project", folder.string());
    return arguments;
  }

  project::Project saved() {
    auto loaded = project::load_project_folder(folder);
    EXPECT_TRUE(loaded) << (loaded ? "" : project::to_string(loaded.error()));
    return loaded ? loaded->project : project::Project{};
  }

  ScopedEnv home{"HOME", (temp / "home").string()};
  ScopedEnv documents{"XDG_DOCUMENTS_DIR", std::nullopt};
  TestHttpsServer server;
  services::ServiceSettings settings;
  fs::path folder;
};

// A photo search, then the photo taken as the background: downloaded into
// the package's assets with its credit and saved.
TEST_F(McpServices, StockPhotoBecomesTheSavedBackground) {
  serve_photo();
  Client client(options());

  const json::Value before = client.call("use_photo", on_package({{"id", "sea1"}}));
  EXPECT_TRUE(failed(before));
  EXPECT_EQ(text_of(before), "search_photos first: that id is not in the last results");

  const json::Value found = client.call("search_photos", on_package({{"query", "sea"}}));
  ASSERT_FALSE(failed(found)) << text_of(found);
  EXPECT_NE(text_of(found).find(R"("id":"sea1")"), std::string::npos) << text_of(found);
  // The results are the server's: a later call, with the project it opened, takes from them.
  const json::Value used = client.call("use_photo", {{"id", "sea1"}});
  ASSERT_FALSE(failed(used)) << text_of(used);

  const project::Project p = saved();
  EXPECT_EQ(p.config.styles.background.type, "unsplash");
  ASSERT_TRUE(p.config.styles.background.unsplash);
  EXPECT_EQ(p.config.styles.background.unsplash->get("image")->as_string(), "unsplash-sea1.jpg");
  EXPECT_TRUE(fs::is_regular_file(folder / "assets" / "unsplash-sea1.jpg"));
}

// A photo of more pixels than the frames draw (here 16384 x 16384 in a
// few kilobytes) is refused with the bound, from its header: the project,
// its assets and the export keep the old background. A picture the agent
// imports from this computer is refused the same way.
TEST_F(McpServices, APictureTooLargeToDrawIsRefusedAndTheExportKeepsTheOldBackground) {
  const std::string origin = server.url("");
  const std::string huge = image::testing::huge_png(16384, 16384);
  server.server().Post("/functions/v1/unsplash", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = json::parse(req.body);
    if (body && body->get("download") != nullptr)
      return res.set_content(fmt::format(R"({{"url":"{}/img/huge"}})", origin), "application/json");
    res.set_content(R"({"results":[{"id":"big1","thumb":"t","full":"f","downloadLocation":"d"}]})",
                    "application/json");
  });
  server.server().Get("/img/huge", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(huge, "image/png");
  });
  ASSERT_TRUE(write_file_atomic(temp / "huge.png", huge));
  Client client(options());
  const std::string before = read_file(folder / project::project_file_name).value();
  const std::string bound = "16384 x 16384 pixels, more than the 8192 x 8192 (67108864 pixels) a project can show";

  ASSERT_FALSE(failed(client.call("search_photos", on_package({{"query", "big"}}))));
  const json::Value used = client.call("use_photo", on_package({{"id", "big1"}}));
  EXPECT_TRUE(failed(used));
  EXPECT_EQ(text_of(used), "the photo is " + bound);
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, json::Object>>{
           {"import_file", {{"path", (temp / "huge.png").string()}, {"use_as", "background"}}},
           {"add_overlay", {{"path", (temp / "huge.png").string()}, {"start_ms", 0}}}}) {
    const json::Value imported = client.call(tool, on_package(arguments));
    EXPECT_TRUE(failed(imported)) << tool;
    EXPECT_EQ(text_of(imported), (temp / "huge.png").string() + " is " + bound) << tool;
  }
  EXPECT_EQ(read_file(folder / project::project_file_name).value(), before);
  EXPECT_FALSE(fs::exists(folder / "assets" / "unsplash-big1.jpg"));
  EXPECT_FALSE(fs::exists(folder / "assets" / "huge.png"));
  if (fs::exists(folder / "media")) {
    for (const auto& entry : fs::directory_iterator(folder / "media")) {
      EXPECT_NE(entry.path().extension(), ".png") << entry.path();
    }
  }

  cw::testing::LogCapture log;
  const json::Value exported = client.call(
      "export_video", on_package({{"path", (temp / "out.mp4").string()}, {"height", 36}, {"frame_rate", 10}}));
  ASSERT_FALSE(failed(exported)) << text_of(exported);
  EXPECT_TRUE(fs::is_regular_file(temp / "out.mp4"));
  EXPECT_EQ(log.count("more than the"), 0u) << log.text();
  EXPECT_EQ(saved().config.styles.background.type, project::Project{}.config.styles.background.type);
}

// A music search, then the track as the project's music, and the user's
// library keeps it as a favourite.
TEST_F(McpServices, MusicSearchedUsedAndKeptAsFavourite) {
  serve_music();
  Client client(options());

  const json::Value found = client.call("search_music", on_package({{"query", "calm"}}));
  ASSERT_FALSE(failed(found)) << text_of(found);
  EXPECT_NE(text_of(found).find(R"("id":"77")"), std::string::npos) << text_of(found);
  const json::Value used = client.call("use_music", on_package({{"id", "77"}}));
  ASSERT_FALSE(failed(used)) << text_of(used);
  const json::Value kept = client.call("favorite_music", on_package({{"track", "77"}}));
  ASSERT_FALSE(failed(kept)) << text_of(kept);

  const project::Project p = saved();
  ASSERT_TRUE(p.config.audio.background_audio_file_name);
  EXPECT_TRUE(fs::is_regular_file(folder / "assets" / *p.config.audio.background_audio_file_name));
  const auto library = services::jamendo_music_source(settings, temp / "data" / "Clipwright")->load_library();
  ASSERT_EQ(library.favorites.size(), 1u);
  EXPECT_EQ(library.favorites.front().id, "77");
}

// A preset saved in the user's presets folder, listed by get_options and
// applied by name; narration read by the backend's voice into a take.
TEST_F(McpServices, PresetAndNarrationAreSaved) {
  const auto presets = project::presets_dir();
  ASSERT_TRUE(presets);
  project::Config dark;
  dark.styles.background.color = "#101010";
  ASSERT_TRUE(project::save_preset(*presets, dark, folder, "dark mode"));
  server.server().Post("/functions/v1/voice", [](const httplib::Request&, httplib::Response& res) {
    const std::string pcm(24000 * 2, '\0');  // one second
    res.set_content(R"({"audio":")" + encode_base64(pcm) + R"("})", "application/json");
  });
  Client client(options());

  const json::Value options_now = client.call("get_options", on_package({}));
  EXPECT_NE(text_of(options_now).find(R"("presets":["dark mode"])"), std::string::npos)
      << text_of(options_now);
  const json::Value applied = client.call("apply_preset", on_package({{"name", "Dark Mode"}}));
  ASSERT_FALSE(failed(applied)) << text_of(applied);
  const json::Value missing = client.call("apply_preset", on_package({{"name", "light"}}));
  EXPECT_TRUE(failed(missing));
  EXPECT_EQ(text_of(missing), "no preset named light");

  const json::Value read = client.call(
      "add_narration", on_package({{"text", "Hello there"}, {"start_ms", 0}, {"voice", "el_eric"}}));
  ASSERT_FALSE(failed(read)) << text_of(read);

  const project::Project p = saved();
  EXPECT_EQ(p.config.styles.background.color, "#101010");
  ASSERT_EQ(p.scenes.front().voice_overs.size(), 1u);
  const project::VoiceOver& take = p.scenes.front().voice_overs.front();
  EXPECT_TRUE(fs::is_regular_file(folder / "voiceovers" / take.file_name));
  EXPECT_DOUBLE_EQ(take.voiceover_duration_ms, 1000);
}

// The backend's voice list, as it sends it: the core voices and `extra`.
std::string voice_list_with(std::string_view extra) {
  json::Array voices;
  for (std::string_view id : services::core_cloud_voice_ids())
    voices.push_back(json::Object{{"id", std::string(id)}, {"name", std::string(id.substr(3))}});
  voices.push_back(json::Object{{"id", std::string(extra)}, {"name", "Roger"}});
  return json::to_compact(json::Value(json::Object{{"voices", std::move(voices)}}));
}

// A voice only the backend's list holds reads on the first call: the call
// waits for the list the catalogue asked for when it started (which comes
// slowly here). A list that cannot be had says so, never "unknown voice".
TEST_F(McpServices, AVoiceOnlyTheBackendListsWaitsForTheList) {
  struct Case {
    std::string name;
    int list_status;  // 0: the backend is not reached
    std::string voice;
    std::string error;  // empty: the take is read
  };
  const std::vector<Case> cases = {
      {"slow list", 200, "el_roger", ""},
      {"voice not on it", 200, "el_nobody", "unknown voice el_nobody"},
      {"refused", 503, "el_roger", "Could not get the list of voices: the voices are resting"},
      {"unreachable", 0, "el_roger",
       "Could not get the list of voices: Could not reach the Clipwright service. Check your internet "
       "connection and try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpsServer backend;
    backend.server().Post("/functions/v1/voice", [&](const httplib::Request& req, httplib::Response& res) {
      if (req.body.find(R"("action":"list")") == std::string::npos) {
        const std::string pcm(24000 * 2, '\0');  // one second
        return res.set_content(R"({"audio":")" + encode_base64(pcm) + R"("})", "application/json");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a backend that takes its time
      if (c.list_status != 200) {
        res.status = c.list_status;
        return res.set_content(R"({"error":"the voices are resting"})", "application/json");
      }
      res.set_content(voice_list_with("el_roger"), "application/json");
    });
    services::VoiceCatalogOptions voices;
    voices.settings = settings;
    voices.settings.backend_url = c.list_status == 0 ? "https://127.0.0.1:1" : backend.url("");
    voices.settings.ca_file = backend.ca_file();
    voices.data_folder = temp / "data" / c.name;
    auto catalog = std::make_shared<services::CloudVoiceCatalog>(voices);
    // As the program starts it: the list kept from the last run (none), and a refresh.
    catalog->load_cached_voice_catalog();
    ToolsOptions o = options();
    o.services->voices = catalog;
    Client client(o);

    const json::Value read = client.call(
        "add_narration", on_package({{"text", "Hello there"}, {"start_ms", 0}, {"voice", c.voice}}));
    if (c.error.empty()) {
      ASSERT_FALSE(failed(read)) << text_of(read);
      EXPECT_NE(text_of(read).find(R"("voice":"el_roger")"), std::string::npos) << text_of(read);
      const project::Project p = saved();
      ASSERT_FALSE(p.scenes.front().voice_overs.empty());
      EXPECT_TRUE(fs::is_regular_file(folder / "voiceovers" / p.scenes.front().voice_overs.back().file_name));
    } else {
      EXPECT_TRUE(failed(read));
      EXPECT_EQ(text_of(read), c.error);
    }
  }
}

// A build without a backend: the program's services answer with the
// program's own text, as the tool's failure, and nothing is saved.
TEST_F(McpServices, UnconfiguredServicesSayWhy) {
  if (services::backend_configured(services::build_service_settings()))
    GTEST_SKIP() << "this build names a backend";
  ToolsOptions o{projects, temp / "recordings", {}, {}};
  Client client(o);
  const std::string before = read_file(folder / project::project_file_name).value();
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, json::Object>>{
           {"search_photos", {{"query", "sea"}}},
           {"search_music", {{"query", "calm"}}},
           {"add_narration", {{"text", "Hi"}, {"start_ms", 0}, {"voice", "el_eric"}}}}) {
    const json::Value result = client.call(tool, on_package(arguments));
    EXPECT_TRUE(failed(result)) << tool;
    EXPECT_NE(text_of(result).find(services::backend_not_configured_message), std::string::npos)
        << tool << ": " << text_of(result);
  }
  EXPECT_EQ(read_file(folder / project::project_file_name).value(), before);
}

// The export window is the editor's alone: the tool's failure here, with
// where to go, never a report that it opened.
TEST_F(McpServices, TheExportWindowSaysWhereToGo) {
  Client client(options());
  const json::Value result = client.call("open_export", on_package({}));
  EXPECT_TRUE(failed(result));
  EXPECT_EQ(text_of(result), "There is no export window here: call export_video to export the project");
}

// An export onto the package's own files, or anywhere inside it, is the
// tool's failure with where to go instead, also for a copy of the package
// whose folder has no suffix (it opens all the same); the recording is left
// as it was and the project exports afterwards.
TEST_F(McpServices, AnExportIntoThePackageIsRefusedAndTheProjectStillExports) {
  Client client(options());
  const fs::path renamed = temp / "Demo";
  fs::copy(folder, renamed, fs::copy_options::recursive);
  for (const fs::path& package : {folder, renamed}) {
    SCOPED_TRACE(package.string());
    const fs::path recording = package / "recording" / "channel-1-display-0.mp4";
    const std::string recorded = read_file(recording).value_or("");
    ASSERT_FALSE(recorded.empty());
    const std::string refusal = "The export failed: Exports can't be saved inside a project package (" +
                                package.string() +
                                "): they would overwrite or clutter the project's own files. Choose a folder "
                                "outside it, such as " +
                                package.parent_path().string() + ".";
    for (const fs::path& path : {recording, package / "exported.mp4"}) {
      const json::Value result =
          client.call("export_video",
                      json::Object{{"project", package.string()}, {"path", path.string()}, {"height", 144}});
      EXPECT_TRUE(failed(result)) << text_of(result);
      EXPECT_EQ(text_of(result), refusal);
    }
    EXPECT_EQ(read_file(recording).value_or(""), recorded);
    EXPECT_FALSE(fs::exists(package / "exported.mp4"));
    EXPECT_FALSE(fs::exists(package / "recording" / "channel-1-display-0.details.txt"));

    const fs::path out = temp / "exports" / (package.filename().string() + ".mp4");
    const json::Value again = client.call(
        "export_video", json::Object{{"project", package.string()}, {"path", out.string()}, {"height", 144}});
    ASSERT_FALSE(failed(again)) << text_of(again);
    EXPECT_TRUE(fs::is_regular_file(out));
  }
}

// The projects folder lists what the open takes, whatever the folder is
// called: a copy without the suffix or with it in capitals is listed, a
// folder named as a package that holds no project is not.
TEST_F(McpServices, ListedProjectsAreWhatTheOpenTakes) {
  Client client(options());
  fs::create_directories(projects);
  for (const char* name : {"Renamed", "Loud.Clipwright"})
    fs::copy(folder, projects / name, fs::copy_options::recursive);
  fs::create_directories(projects / "Empty.clipwright");
  const json::Value result = client.call("list_projects", json::Object{});
  ASSERT_FALSE(failed(result)) << text_of(result);
  const auto listed = json::parse(text_of(result));
  ASSERT_TRUE(listed && listed->get("projects") != nullptr) << text_of(result);
  std::vector<std::string> paths;
  for (const json::Value& p : listed->get("projects")->as_array()) {
    const json::Value* path = p.get("path");
    if (path != nullptr && path->is_string()) paths.push_back(path->as_string());
  }
  std::ranges::sort(paths);
  std::vector<std::string> expected{folder.string(), (projects / "Loud.Clipwright").string(),
                                    (projects / "Renamed").string()};
  std::ranges::sort(expected);
  EXPECT_EQ(paths, expected);
  for (const std::string& path : paths) {
    const json::Value opened = client.call("open_project", json::Object{{"project", path}});
    EXPECT_FALSE(failed(opened)) << path << ": " << text_of(opened);
  }
}

// A package whose own folders are links to a folder outside it: every tool
// that writes into one is refused, naming the folder, and nothing lands
// outside; the project opens as it was.
TEST_F(McpServices, WritesIntoALinkedFolderOfThePackageAreRefused) {
  serve_photo();
  serve_music();
  server.server().Post("/functions/v1/voice", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"audio":")" + encode_base64(std::string(24000 * 2, '\0')) + R"("})",
                    "application/json");
  });
  ASSERT_TRUE(write_file_atomic(temp / "bg.jpg", picture()));
  // A real sound: a file brought in as music must decode.
  ASSERT_TRUE(
      media::testing::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", (temp / "tune.mp3").string()}));
  ASSERT_TRUE(write_file_atomic(temp / "logo.jpg", picture()));

  const fs::path outside = temp / "outside";
  fs::create_directories(outside);
  for (const char* name : {"assets", "voiceovers", "media", "transcripts"}) {
    fs::remove_all(folder / name);
    fs::create_directory_symlink(outside, folder / name);
  }
  const std::string before = read_file(folder / project::project_file_name).value();
  Client client(options());
  ASSERT_FALSE(failed(client.call("search_photos", on_package({{"query", "sea"}}))));
  ASSERT_FALSE(failed(client.call("search_music", on_package({{"query", "calm"}}))));

  struct Case {
    std::string tool;
    json::Object arguments;
    std::string folder;
  } cases[] = {
      {"import_file", {{"path", (temp / "bg.jpg").string()}, {"use_as", "background"}}, "assets"},
      {"import_file", {{"path", (temp / "tune.mp3").string()}, {"use_as", "music"}}, "assets"},
      {"use_photo", {{"id", "sea1"}}, "assets"},
      {"use_music", {{"id", "77"}}, "assets"},
      {"add_narration", {{"text", "Hello there"}, {"start_ms", 0}, {"voice", "el_eric"}}, "voiceovers"},
      {"add_overlay", {{"path", (temp / "logo.jpg").string()}, {"start_ms", 0}}, "media"},
  };
  for (const Case& c : cases) {
    const json::Value result = client.call(c.tool, on_package(c.arguments));
    EXPECT_TRUE(failed(result)) << c.tool << ": " << text_of(result);
    EXPECT_NE(text_of(result).find((folder / c.folder).string() + ": is a symbolic link"), std::string::npos)
        << c.tool << ": " << text_of(result);
    EXPECT_TRUE(fs::is_empty(outside)) << c.tool;
  }
  EXPECT_EQ(read_file(folder / project::project_file_name).value(), before);
  const json::Value opened = client.call("get_project", on_package({}));
  EXPECT_FALSE(failed(opened)) << text_of(opened);
  EXPECT_TRUE(session::open_project_package(folder, gpu.device, gpu.queue));
}

// A value that makes project.json larger than any open takes could never
// be taken out again by a later call: the patch is refused with the bound
// named and nothing is written. A new server opens the package, changes it
// and exports it.
TEST_F(McpServices, APatchWhoseProjectCouldNotBeOpenedAgainWritesNothing) {
  const std::string before = *project::read_file(folder / "project.json");
  {
    Client client(options());
    json::Array ops{json::Object{{"op", "add"},
                                 {"path", "/config/big"},
                                 {"value", std::string(project::max_project_json_bytes, 'x')}}};
    const json::Value result = client.call("patch_project", on_package({{"ops", std::move(ops)}}));
    EXPECT_TRUE(failed(result));
    EXPECT_EQ(text_of(result),
              "the patched project is not valid: the project is 65 MB; projects up to 64 MB open");
    EXPECT_TRUE(*project::read_file(folder / "project.json") == before) << "project.json changed";
  }
  Client client(options());
  const json::Value patched = client.call(
      "patch_project",
      on_package({{"ops", json::Array{json::Object{{"op", "replace"}, {"path", "/config/cursor/size"}, {"value", 64}}}}}));
  EXPECT_FALSE(failed(patched)) << text_of(patched);
  EXPECT_EQ(saved().config.cursor.size, 64);
  const fs::path out = temp / "exported.mp4";
  const json::Value exported = client.call(
      "export_video", on_package({{"path", out.string()}, {"height", 180}, {"frame_rate", 4}}));
  ASSERT_FALSE(failed(exported)) << text_of(exported);
  auto probe = media::probe_media(out);
  ASSERT_TRUE(probe) << probe.error().to_string();
  EXPECT_NEAR(probe->duration_ms().value_or(0), 2000, 300);
}

// `transcribe` runs the editor's transcription job through the program's
// speech side and the real whisper library: a package whose only speech is
// a 3 s voice-over sine, and a small model steered to say "hello world.
// (music)", downloaded from a loopback host into an empty models folder.
class McpTranscribe : public McpServices {
 protected:
  void SetUp() override {
    McpServices::SetUp();
    talk = voice_over_package("talk");
    ASSERT_FALSE(talk.empty());
    speech::testing::write_steered_whisper_model(temp / "steered.bin", speech::testing::hello_world());
    model = read_file(temp / "steered.bin").value_or("");
    ASSERT_FALSE(model.empty());
  }

  // The tools' options over the program's speech side, its model fetched
  // from `url` (the loopback host unless told).
  ToolsOptions speech_options(std::optional<std::string> url = {}) {
    ToolsOptions o = options();
    speech::OnDeviceSettings side;
    side.models_folder = [models = models] { return std::optional<fs::path>(models); };
    side.client.ca_file = host.server.ca_file();
    side.whisper_file =
        [this, url = url.value_or(host.server.url("/whisper/ggml-base.bin"))](speech::WhisperModel) {
          return speech::WhisperModelFile{
              models / "whisper" / "ggml-base.bin", model.size(), speech::testing::sha256_of(model), {url}};
        };
    o.speech = std::make_shared<speech::OnDeviceSpeech>(side);
    return o;
  }

  json::Object on_talk(json::Object arguments) {
    arguments.insert("project", talk.string());
    return arguments;
  }
  // What get_project and the catalogue (get_options) say of the transcript.
  std::pair<bool, bool> has_transcript(Client& client) {
    auto flag = [](const json::Value& result, std::string_view key) {
      auto read = json::parse(text_of(result));
      const json::Value* found = read ? read->get(key) : nullptr;
      EXPECT_TRUE(found != nullptr && found->is_bool()) << text_of(result);
      return found != nullptr && found->is_bool() && found->as_bool();
    };
    return {flag(client.call("get_project", on_talk({})), "hasTranscript"),
            flag(client.call("get_options", on_talk({})), "hasTranscript")};
  }
  bool transcript_written() const { return fs::exists(talk / "transcripts" / "voice-over-take.json"); }

  fs::path talk;
  fs::path models = temp / "models";
  std::string model;
  speech::testing::ModelServer host;
};

// The call runs to the end: the model is fetched (reported as progress),
// the take's transcript lands in the package, the answer gives its words
// and language, and the project's reads and catalogue then say so.
TEST_F(McpTranscribe, TheTranscriptLandsInThePackageAndTheToolsSaySo) {
  host.serve("/whisper/ggml-base.bin", model);
  Client client(speech_options());
  EXPECT_EQ(has_transcript(client), std::pair(false, false));
  const std::string before = read_file(talk / project::project_file_name).value();

  const int id = client.start("transcribe", on_talk({{"language", "en"}}), "t1");
  const json::Value result = client.result_of(id);
  ASSERT_FALSE(failed(result)) << text_of(result);
  EXPECT_EQ(text_of(result), R"({"words":3,"language":"en","hasTranscript":true})");

  auto read = project::read_voice_over_transcript(talk, "take.wav");
  ASSERT_TRUE(read && *read);
  std::vector<std::string> words;
  for (const auto& item : (*read)->transcript) words.push_back(item.text);
  EXPECT_EQ(words, (std::vector<std::string>{"hello", "world.", "(music)"}));
  EXPECT_EQ((*read)->generator.language, "en");
  EXPECT_EQ(read_file(talk / project::project_file_name).value(), before)
      << "the project itself is unchanged";

  bool downloading = false;
  for (const json::Value& m : client.messages()) {
    const json::Value* method = m.get("method");
    if (method == nullptr || method->as_string() != "notifications/progress") continue;
    const json::Value& params = *m.get("params");
    EXPECT_EQ(params.get("progressToken")->as_string(), "t1");
    downloading = downloading || params.get("message")->as_string() == "Downloading the speech model";
  }
  EXPECT_TRUE(downloading) << "the model's download is reported";

  EXPECT_EQ(has_transcript(client), std::pair(true, true));
  Client fresh(speech_options());
  EXPECT_EQ(has_transcript(fresh), std::pair(true, true)) << "read with the package when it is opened";
  const json::Value listed = client.call("get_transcript", on_talk({}));
  EXPECT_NE(text_of(listed).find("\"hello\""), std::string::npos) << text_of(listed);
  // Another transcription (the editor's) replaces it: the open package reads it again.
  ASSERT_TRUE(project::write_transcript_file(
      talk, project::transcript_for_voice_over("take.wav", (*read)->generator, {})));
  EXPECT_EQ(has_transcript(client), std::pair(false, false));
}

// A client's cancel stops the call while the model downloads: no answer
// for it, no transcript and no model left, and the server answers on.
TEST_F(McpTranscribe, ACancelledCallStopsTheJobAndLeavesNothing) {
  host.serve("/whisper/ggml-base.bin", model, speech::testing::Reply::Stall);
  Client client(speech_options());
  const int id = client.start("transcribe", on_talk({}), "t2");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (host.stalled.load() == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(host.stalled.load(), 1);
  client.send(json::Object{{"jsonrpc", "2.0"},
                           {"method", "notifications/cancelled"},
                           {"params", json::Object{{"requestId", id}, {"reason", "the user stopped it"}}}});
  // Calls run in turn: this one is answered once the transcription has stopped.
  EXPECT_EQ(has_transcript(client), std::pair(false, false));
  for (const json::Value& m : client.messages()) EXPECT_FALSE(Client::answers(m, id)) << json::to_compact(m);
  EXPECT_FALSE(transcript_written());
  EXPECT_FALSE(fs::exists(models / "whisper" / "ggml-base.bin"));
}

// With the model missing and its host unreachable the call is the tool's
// failure in the program's own words, and nothing is written.
TEST_F(McpTranscribe, NoModelAndNoNetworkIsTheToolsFailure) {
  Client client(speech_options("https://127.0.0.1:1/whisper/ggml-base.bin"));
  const json::Value result = client.call("transcribe", on_talk({}));
  EXPECT_TRUE(failed(result));
  // The captions panel's line: the download's error, one line per source tried.
  EXPECT_TRUE(
      text_of(result).starts_with("Transcription failed: could not download the speech model:\n"
                                  "https://127.0.0.1:1/whisper/ggml-base.bin: "))
      << text_of(result);
  EXPECT_FALSE(transcript_written());
  EXPECT_EQ(has_transcript(client), std::pair(false, false));
}

}  // namespace
}  // namespace cw::tool::mcp
