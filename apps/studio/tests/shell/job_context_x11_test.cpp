// The App in the real window runner: a project given at start is opened by
// the loader job on a GL context that shares the window's objects, and the
// UI thread then reads and draws what the job made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/image/image.hpp"
#include "cw/net/test_server.hpp"
#include "cw/project/store.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/services/unsplash.hpp"
#include "cw/session/compose.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/services.hpp"
#include "cw/ui/window.hpp"
#include "image/tests/huge_png.hpp"
#include "session_fixture.hpp"
#include "shell/app.hpp"
#include "sidebar/photo_search.hpp"
#include "x11_look.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
namespace gpu = render::gpu;

class JobContextTest : public session::testing::SessionTest {
 protected:
  // No headless device of the fixture's own: an EGL context current on
  // this thread would keep GLX from making the window's current.
  void SetUp() override { CW_REQUIRE_X11(); }

  // The App on the window's context, as the program makes it, opening
  // `folder`; none, with `failure` saying why, without a GPU device.
  static std::unique_ptr<App> app_on(ui::Context& ctx, const ui::Waker& waker, const fs::path& folder,
                                     std::string& failure) {
    auto device = gpu::Device::adopt_current();
    if (!device) {
      failure = device.error().to_string();
      return nullptr;
    }
    CreateContext cc;
    cc.ctx = &ctx;
    cc.repaint = [waker] { waker.wake(); };
    cc.gpu_device = *device;
    cc.gpu_queue = std::make_shared<gpu::Queue>(*device);
    cc.args = {"clipwright", folder.string()};
    return create_app(std::move(cc));
  }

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
  hooks.start = [&](ui::Context& ctx, ui::Waker waker) { app = app_on(ctx, waker, folder, failure); };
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

// The App on `folder` in the real window, as the program runs it, with a
// hand of the test's own: `hand` runs on a thread once the App is made, and
// the run ends when it returns; `after` runs on the UI thread after each
// frame's update. Nothing of the test wakes the window until the hand is
// done: what the program does meanwhile, it does on its own wakes.
class IdleAppTest : public JobContextTest {
 protected:
  void run_app(const fs::path& folder, const std::function<void(App&)>& after,
               const std::function<void()>& hand) {
    std::unique_ptr<App> app;
    std::atomic<bool> done{false};
    ui::Waker wake;
    std::jthread hand_thread;
    const auto started = std::chrono::steady_clock::now();
    ui::WindowOptions options;
    options.size = {1440, 900};
    ui::WindowHooks hooks;
    hooks.start = [&](ui::Context& ctx, ui::Waker waker) {
      app = app_on(ctx, waker, folder, failure);
      if (!app) return;
      wake = waker;
      hand_thread = std::jthread([&] {
        hand();
        done = true;
        wake.wake();
      });
    };
    hooks.update = [&](ui::Ui& root, ui::WindowFrame& frame) {
      if (!app || done || std::chrono::steady_clock::now() - started > std::chrono::seconds(90)) {
        if (app && !done) failure = "the test ran out of time";
        frame.send(ui::window_command::Close{});
        return;
      }
      app->update(root, frame);
      after(*app);
    };
    hooks.exit = [&] { app.reset(); };
    auto ran = ui::run_window(options, std::move(hooks));
    if (hand_thread.joinable()) hand_thread.join();
    ASSERT_TRUE(ran) << ran.error().to_string();
  }

  // The editor on the screen, or none.
  static Editor* editor_of(App& app) {
    auto* shown = std::get_if<screen::Editor>(&app.screen);
    return shown != nullptr ? shown->editor.get() : nullptr;
  }

  static void screenshot(const fs::path& to) {
    x11_look::tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                              std::getenv("DISPLAY"), "-frames:v", "1", to.string()});
    if (const char* keep = std::getenv("CW_KEEP_SCREENSHOT"))
      fs::copy_file(to, keep, fs::copy_options::overwrite_existing);
  }

  std::string failure;  // the UI thread's
};

// A package whose background is the stock photo (none picked yet), and
// over `server` the backend's "unsplash" function and the image host: one
// photo, "p1", a green thumbnail, and `picture` as the photo, which takes
// a second to come when `slow`.
class PhotoAppTest : public IdleAppTest {
 protected:
  fs::path photo_package() {
    const fs::path folder =
        package("Photo", session::testing::red_then_blue(1, 1), 2000, session::testing::plain_full_frame);
    if (folder.empty()) return {};
    auto stored = project::load_project_folder(folder);
    if (!stored) return {};
    stored->project.config.styles.background.type = "unsplash";
    if (!project::save_project(*stored)) return {};
    return folder;
  }
  static std::string jpeg_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 64 * 64; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    auto jpeg = image::encode_jpeg({64, 64, rgba}, 95);
    return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
  }
  std::shared_ptr<services::PhotoSource> serve_photo(std::string picture, bool slow) {
    const std::string origin = server.url("");
    server.server().Post("/functions/v1/unsplash", [origin](const httplib::Request& req, httplib::Response& res) {
      if (req.body.find("\"download\"") != std::string::npos)
        return res.set_content(fmt::format(R"({{"url":"{}/img/full"}})", origin), "application/json");
      res.set_content(fmt::format(R"({{"results":[{{"id":"p1","thumb":"{0}/img/thumb","full":"{0}/img/full",)"
                                  R"("downloadLocation":"{0}/dl","author":"Ann Lee"}}],"totalPages":1}})",
                                  origin),
                      "application/json");
    });
    server.server().Get("/img/thumb", [thumb = jpeg_of(40, 190, 90)](const httplib::Request&,
                                                                      httplib::Response& res) {
      res.set_content(thumb, "image/jpeg");
    });
    server.server().Get("/img/full", [this, picture = std::move(picture), slow](const httplib::Request&,
                                                                                 httplib::Response& res) {
      if (slow) server.wait_released(std::chrono::seconds(1));
      res.set_content(picture, "image/jpeg");
    });
    services::ServiceSettings settings;
    settings.backend_url = origin;
    settings.api_key = "key";
    settings.ca_file = server.ca_file();
    return services::unsplash_photo_source(settings, origin);
  }
  // Lends the editor the loopback photos from its next frame, the
  // backdrop's section open.
  static void use_photos(Editor& e, const std::shared_ptr<services::PhotoSource>& photos) {
    if (e.services.photos == photos) return;
    e.services.photos = photos;
    e.photos.reset();
    e.section = SidebarSection::general;
  }
  // Clicks the photo's tile (its thumbnail's green in the sidebar) as a
  // person does; what went wrong, or nothing.
  static std::string click_photo_tile() {
    using namespace x11_look;
    auto window = program_window_of_size(1440, 900);
    if (!window) return "no 1440 x 900 window";
    const Geometry side{window->second.x + 1040, window->second.y, 400, 900};
    std::optional<Geometry> tile;
    const bool shown = eventually(
        [&] {
          const std::string rgb = area_rgb(side);
          int x0 = side.w, y0 = side.h, x1 = -1, y1 = -1;
          for (int y = 0; !rgb.empty() && y < side.h; ++y)
            for (int x = 0; x < side.w; ++x) {
              const auto* px = reinterpret_cast<const unsigned char*>(rgb.data()) + (y * side.w + x) * 3;
              if (std::abs(px[0] - 40) > 8 || std::abs(px[1] - 190) > 8 || std::abs(px[2] - 90) > 8) continue;
              x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
          if (x1 - x0 < 40 || y1 - y0 < 40) return false;
          tile = Geometry{side.x + x0, side.y + y0, x1 - x0 + 1, y1 - y0 + 1};
          return true;
        },
        std::chrono::seconds(40));
    if (!shown) return "the photo's tile never showed";
    // The pointer rests on the tile before the press.
    tool("xdotool", {"mousemove", std::to_string(tile->x + tile->w / 2), std::to_string(tile->y + tile->h / 2)});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    tool("xdotool", {"click", "1"});
    return {};
  }

  cw::testing::ScopedEnv cache{"XDG_CACHE_HOME", (temp / "cache").string()};
  net::testing::TestHttpsServer server;
};

// A stock photo picked with a real click: once the picture's download has
// answered, no input comes at all, and the autosave still writes the new
// background within its bound of 10 s after the edit.
TEST_F(PhotoAppTest, APickedPhotoIsSavedWithoutFurtherInput) {
  const fs::path folder = photo_package();
  ASSERT_FALSE(folder.empty());
  const std::string full = jpeg_of(40, 70, 200);
  ASSERT_FALSE(full.empty());
  const auto photos = serve_photo(full, true);

  std::atomic<bool> edited{false};
  std::string hand_failure;
  bool saved = false;
  run_app(
      folder,
      [&](App& app) {
        Editor* e = editor_of(app);
        if (e == nullptr) return;
        use_photos(*e, photos);
        if (e->project().config.styles.background.unsplash) edited = true;
      },
      [&] {
        hand_failure = click_photo_tile();
        if (!hand_failure.empty()) return;
        if (!x11_look::eventually([&] { return edited.load(); }, std::chrono::seconds(30))) {
          hand_failure = "the download never set the background";
          return;
        }
        // From here on nothing but the program's own wakes brings a frame.
        saved = x11_look::eventually(
            [&] {
              auto stored = project::load_project_folder(folder);
              return stored && stored->project.config.styles.background.unsplash.has_value();
            },
            std::chrono::seconds(12));
        screenshot(temp / "photo_applied.png");
      });
  EXPECT_EQ(failure, "");
  ASSERT_EQ(hand_failure, "");
  EXPECT_TRUE(saved) << "not saved 12 s after the edit";
  auto stored = project::load_project_folder(folder);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->project.config.styles.background.type, "unsplash");
  ASSERT_TRUE(stored->project.config.styles.background.unsplash);
  EXPECT_TRUE(fs::is_regular_file(folder / "assets" / "unsplash-p1.jpg"));
}

// A photo of more pixels than the frames draw, picked with a real click:
// the panel says why, with the bound, and the background, its assets and
// the saved project stay as they were.
TEST_F(PhotoAppTest, APhotoTooLargeToDrawIsRefusedAndTheBackgroundStays) {
  const fs::path folder = photo_package();
  ASSERT_FALSE(folder.empty());
  const std::string before = read_file(folder / project::project_file_name).value_or("");
  const auto photos = serve_photo(image::testing::huge_png(16384, 16384), false);

  std::mutex lock;
  std::optional<std::string> shown;  // the panel's error, once there is one
  std::string hand_failure;
  run_app(
      folder,
      [&](App& app) {
        Editor* e = editor_of(app);
        if (e == nullptr) return;
        use_photos(*e, photos);
        if (e->photos && e->photos->error) {
          const std::scoped_lock hold(lock);
          shown = *e->photos->error;
        }
      },
      [&] {
        hand_failure = click_photo_tile();
        if (!hand_failure.empty()) return;
        if (!x11_look::eventually(
                [&] {
                  const std::scoped_lock hold(lock);
                  return shown.has_value();
                },
                std::chrono::seconds(30)))
          hand_failure = "the panel never said why";
        screenshot(temp / "photo_refused.png");
      });
  EXPECT_EQ(failure, "");
  ASSERT_EQ(hand_failure, "");
  EXPECT_EQ(shown.value_or(""),
            "the photo is 16384 x 16384 pixels, more than the 8192 x 8192 (67108864 pixels) a project can show");
  EXPECT_FALSE(fs::exists(folder / "assets" / "unsplash-p1.jpg"));
  auto stored = project::load_project_folder(folder);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->project.config.styles.background.unsplash);
  EXPECT_EQ(read_file(folder / project::project_file_name).value_or(""), before);
}

}  // namespace
}  // namespace cw::studio
