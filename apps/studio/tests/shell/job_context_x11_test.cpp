// The App in the real window runner: a project given at start is opened by
// the loader job on a GL context that shares the window's objects, and the
// UI thread then reads and draws what the job made.
#include <gtest/gtest.h>

#include <chrono>

#include "cw/image/image.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/compose.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/window.hpp"
#include "session_fixture.hpp"
#include "shell/app.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
namespace gpu = render::gpu;

class JobContextTest : public session::testing::SessionTest {
 protected:
  // No headless device of the fixture's own: an EGL context current on
  // this thread would keep GLX from making the window's current.
  void SetUp() override { CW_REQUIRE_X11(); }
  cw::testing::ScopedEnv config_home{"XDG_CONFIG_HOME", (temp / "config").string()};
};

TEST_F(JobContextTest, LoaderOpensTheSessionOnASharedContext) {
  const fs::path folder =
      package("Demo", session::testing::red_then_blue(1, 1), 2000, session::testing::plain_full_frame);
  ASSERT_FALSE(folder.empty());
  // A recorded cursor image: the session uploads it while it opens.
  const fs::path recording = folder / "recording";
  session::testing::write_text(
      recording / "cursors.json",
      R"([{"id":"arrow","hotSpot":{"x":1,"y":2},"standardSize":{"width":16,"height":16}}])");
  std::vector<std::uint8_t> green;
  for (int i = 0; i < 16; ++i) green.insert(green.end(), {20, 200, 40, 255});
  auto png = image::encode_png({4, 4, green});
  ASSERT_TRUE(png);
  session::testing::write_text(recording / "cursors" / "arrow.png", std::string(png->begin(), png->end()));

  std::unique_ptr<App> app;
  std::string failure;
  bool checked = false;
  int frames = 0;
  const auto started = std::chrono::steady_clock::now();
  ui::WindowOptions options;
  options.size = {640, 400};
  ui::WindowHooks hooks;
  hooks.start = [&](ui::Context& ctx, ui::Waker waker) {
    auto device = gpu::Device::adopt_current();
    if (!device) {
      failure = device.error().to_string();
      return;
    }
    CreateContext cc;
    cc.ctx = &ctx;
    cc.repaint = [waker] { waker.wake(); };
    cc.gpu_device = *device;
    cc.gpu_queue = std::make_shared<gpu::Queue>(*device);
    cc.args = {"clipwright", folder.string()};
    app = create_app(std::move(cc));
  };
  hooks.update = [&](ui::Ui& root, ui::WindowFrame& frame) {
    ++frames;
    if (!app) {
      frame.send(ui::window_command::Close{});
      return;
    }
    app->update(root, frame);
    // A bound against a loader that never answers, so the test ends.
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
      failure = "the editor did not open";
      frame.send(ui::window_command::Close{});
      return;
    }
    auto* e = std::get_if<screen::Editor>(&app->screen);
    if (e == nullptr || checked) return;
    checked = true;
    frame.send(ui::window_command::Close{});
    Editor& editor = *e->editor;
    // Opened by the job: its own device, and the window's for what comes next.
    EXPECT_TRUE(editor.opened_on);
    EXPECT_NE(editor.opened_on, app->window.gpu_device);
    ASSERT_TRUE(editor.session);
    session::ProjectSession& s = *editor.session;
    EXPECT_EQ(s.device, app->window.gpu_device);
    EXPECT_EQ(s.decode_width_limit, 1440u);
    // The job's texture, read back on this thread's context.
    ASSERT_EQ(s.cursor_sprites.count("arrow"), 1u);
    const gpu::Texture& sprite = s.cursor_sprites.at("arrow").texture->texture;
    EXPECT_EQ(sprite.object.device(), editor.opened_on);
    auto bytes = gpu::read_texture(sprite);
    ASSERT_TRUE(bytes) << bytes.error().to_string();
    ASSERT_EQ(bytes->size(), 64u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + 4),
              (std::vector<std::uint8_t>{20, 200, 40, 255}));
    // A frame of the session drawn here: the red first second.
    auto compositor = render::create_composite_pipeline(app->window.gpu_device, app->window.gpu_queue);
    ASSERT_TRUE(compositor) << compositor.error().to_string();
    auto drawn = session::render_frame(s, *compositor, 500, 64, 36);
    ASSERT_TRUE(drawn) << drawn.error().to_string();
    auto image = render::read_back_frame(*compositor);
    ASSERT_TRUE(image) << image.error().to_string();
    const std::size_t centre = (18 * 64 + 32) * 4;
    EXPECT_GT(image->pixels[centre], 200);
    EXPECT_LT(image->pixels[centre + 2], 50);
  };
  hooks.exit = [&] { app.reset(); };
  auto ran = ui::run_window(options, std::move(hooks));
  ASSERT_TRUE(ran) << ran.error().to_string();
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(checked);
  EXPECT_GT(frames, 1);
}

}  // namespace
}  // namespace cw::studio
