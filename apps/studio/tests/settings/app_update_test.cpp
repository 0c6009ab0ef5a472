// The shell's update hooks against the loopback download host.
#include <gtest/gtest.h>

#include "cw/core/files.hpp"
#include "cw/net/test_server.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"
#include "cw/ui/harness.hpp"
#include "shell/app.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
namespace us = update_state;

TEST(ShellUpdates, CheckNowStartsOneCheckAndExitStopsADownload) {
  cw::testing::TempFolder temp;
  cw::testing::ScopedEnv config("XDG_CONFIG_HOME", (temp / "config").string());
  cw::testing::ScopedEnv version("CW_FAKE_VERSION", std::nullopt);
  set_update_status(us::Idle{});
  net::testing::TestHttpsServer server;
  const std::string manifest = R"({"tag_name": "v0.2.0", "html_url": "https://example.invalid/r", "assets": [
    {"name": "clipwright_amd64.deb", "browser_download_url": ")" +
                               server.url("/asset") + R"(", "digest": "sha256:)" + std::string(64, 'a') +
                               R"(", "size": 10000000}]})";
  server.server().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(manifest, "application/json");
  });
  // The asset's first bytes, then nothing until the server goes: only a stop ends the download in time.
  server.server().Get("/asset", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(10'000'000, "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("0123456789", 10);
                               server.wait_released(std::chrono::seconds(600));
                               return false;
                             });
  });
  ui::testing::Harness harness;
  {
    App app;
    app.screen = screen::NewProject{};
    UpdateSettings settings;
    settings.endpoints.host = server.url("");
    settings.ca_file = server.ca_file();
    settings.work_folder = temp / "work";
    settings.probe.executable = [] { return std::optional<fs::path>(kDebianProgram); };
    settings.probe.package_of = [](const fs::path&) { return std::optional<std::string>("clipwright"); };
    app.update_settings = settings;
    ui::WindowFrame f;
    std::optional<SourceKey> req;
    app.apply_start_action(harness.ctx(), f, start_action::CheckForUpdates{}, req);
    // Bounded wait for the download to begin; a second ask starts nothing.
    for (int i = 0; i < 3000 && !std::holds_alternative<us::Downloading>(update_status()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::holds_alternative<us::Downloading>(update_status()));
    app.apply_start_action(harness.ctx(), f, start_action::CheckForUpdates{}, req);
    const auto log = server.requests();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& r) { return r.path == "/latest.json"; }),
              1);
  }
  // The App has gone: its thread was stopped and joined, and the stopped download left no part file.
  EXPECT_TRUE(list_folder(temp / "work", Links::NoFollow)->empty());
  set_update_status(us::Idle{});
}

}  // namespace
}  // namespace cw::studio
