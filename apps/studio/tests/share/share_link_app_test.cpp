// The share road in the program's shell on the harness: an export with
// "Make a share link too" ticked, the real job body against the loopback
// backend, the link on the clipboard, the editor's status and the export
// window's Links rows.
#include <gtest/gtest.h>

#include <chrono>

#include "cw/net/test_server.hpp"
#include "cw/project/store.hpp"
#include "cw/services/share.hpp"
#include "cw/testing/env.hpp"
#include "cw/ui/harness.hpp"
#include "cw/ui/palette.hpp"
#include "session_fixture.hpp"
#include "share/share_job.hpp"
#include "share_backend.hpp"
#include "shell/app.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;

class ShareLinkApp : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    if (HasFatalFailure()) return;
    ui::reset_palette_slots();
  }

  std::string page_url() const { return backend.page_url(); }

  std::unique_ptr<App> make(const fs::path& folder) {
    CreateContext cc;
    cc.ctx = &harness.ctx();
    cc.repaint = [] {};
    cc.gpu_device = gpu.device;
    cc.gpu_queue = gpu.queue;
    cc.args = {"clipwright", folder.string()};
    auto made = create_app(std::move(cc));
    made->share_body = [s = backend.settings](ShareJobInputs inputs) { run_share_job(s, std::move(inputs)); };
    return made;
  }
  ui::testing::FrameRecord frame() {
    ui::WindowFrame f;
    f.monitor_size = ui::Vec2{1920, 1080};
    last = harness.frame([&](ui::Ui& root) { app->update(root, f); });
    for (auto& text : last.output.copied) copied.push_back(text);
    return last;
  }
  // A click on the painted text `label`, the pointer resting on it a frame first.
  void click(std::string_view label) {
    // The card settles at its contents' height first.
    frame();
    frame();
    frame();
    // The last painted one: the window's heading "Export" comes before its button.
    const ui::Shape* t = nullptr;
    for (const ui::Shape* shape : last.texts())
      if (shape->text == label) t = shape;
    ASSERT_NE(t, nullptr) << label;
    const ui::Vec2 at = t->points[0] + ui::Vec2{4, 6};
    harness.move_to(at);
    frame();
    ui::WindowFrame f;
    f.monitor_size = ui::Vec2{1920, 1080};
    last = harness.click(at, [&](ui::Ui& root) { app->update(root, f); });
    harness.leave();
    frame();
  }
  Editor* editor() {
    auto* shown = std::get_if<screen::Editor>(&app->screen);
    return shown ? shown->editor.get() : nullptr;
  }

  cw::testing::ScopedEnv config{"XDG_CONFIG_HOME", (temp / "config").string()};
  cw::testing::ScopedEnv home{"HOME", (temp / "home").string()};
  cw::testing::ScopedEnv no_out{"CW_EXPORT_OUT", std::nullopt};
  testing::LoopbackShareBackend backend{temp.path()};
  ui::testing::Harness harness{{1440, 900}};
  ui::testing::FrameRecord last;
  std::vector<std::string> copied;
  std::unique_ptr<App> app;
};

TEST_F(ShareLinkApp, AnExportWithAShareLinkCopiesThePageLink) {
  const fs::path folder = package("Demo", session::testing::red_then_blue(0.5, 0.5), 1000);
  ASSERT_FALSE(folder.empty());
  backend.project_id = project::load_project_folder(folder)->project.id;
  app = make(folder);
  for (int i = 0; i < 2000 && !editor(); ++i) {
    for (auto& j : app->jobs) j.join();
    frame();
  }
  Editor* e = editor();
  ASSERT_NE(e, nullptr) << app->requests.error.value_or("");
  // This computer's identifier and the loopback backend, as the services
  // of a configured build give them.
  e->services.share.unavailable.reset();
  e->services.share.device_id = [] { return std::optional<std::string>("device"); };
  e->services.share.share_page_url = [this](std::string_view id) {
    return services::share_page_url(backend.settings.services, id);
  };
  e->export_dialog.settings_open = true;
  e->export_dialog.share_too = false;
  frame();
  // The project's own page shows before anything is shared.
  EXPECT_NE(last.text(page_url()), nullptr);
  click("Make a share link too");
  ASSERT_TRUE(e->export_dialog.share_too);
  click("Export");
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  // The export starts once the save before it has landed.
  while (std::chrono::steady_clock::now() < until &&
         (e->save_writes.busy() || e->export_dialog.job || e->export_dialog.share_request ||
          (app->shares && !app->shares->empty())))
    frame();
  frame();
  EXPECT_EQ(copied, std::vector<std::string>{page_url()});
  ASSERT_TRUE(e->status);
  EXPECT_EQ(e->status->text, "Share link copied: " + page_url());
  EXPECT_TRUE(page_url().starts_with("https://share.test/s/"));
  // The result view's Links rows.
  EXPECT_NE(last.text("Exported and shared"), nullptr);
  for (const char* row : {"Page", "Video file", "Markdown", "Embed"})
    EXPECT_NE(last.text(row), nullptr) << row;
  EXPECT_NE(last.text("https://cdn.test/v.mp4"), nullptr);
  EXPECT_EQ(backend.server.requests().size(), 4u);  // create, the video, complete, get
}

}  // namespace
}  // namespace cw::studio
