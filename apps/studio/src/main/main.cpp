// The program entry: log, icon, the compact window, and the App on it.
#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>

#include "cw/core/log.hpp"
#include "cw/image/image.hpp"
#include "cw/platform/window_modes.hpp"
#include "cw/render/gpu/device.hpp"
#include "cw/session/preview.hpp"
#include "cw/ui/render_text.hpp"
#include "cw/ui/window.hpp"
#include "share/share_job.hpp"
#include "shell/app.hpp"
#include "shell/exit_signals.hpp"
#include "shell/fonts.hpp"

namespace cw::studio {
extern const std::uint8_t kIconPng[];
extern const std::size_t kIconPngSize;

int app_main(int argc, char** argv) {
  // Before any thread starts, so that every thread leaves them to the loop.
  const bool signals_blocked = block_exit_signals();
  render::gpu::bound_renderer_threads();
  // Log: one line per event on stdout; colour unless NO_COLOR holds a
  // non-empty text; errors only unless SPDLOG_LEVEL says otherwise.
  const bool color = cw::log::colour_wanted(std::getenv("NO_COLOR"));
  std::shared_ptr<spdlog::logger> logger;
  try {
    logger = color ? spdlog::stdout_color_mt("clipwright") : spdlog::stdout_logger_mt("clipwright");
  } catch (const spdlog::spdlog_ex&) {
    // spdlog refuses a second logger of the same name; the program does not
    // run without its log.
    std::fprintf(stderr, "Unable to install global subscriber\n");
    return 1;
  }
  spdlog::set_default_logger(logger);
  spdlog::set_level(spdlog::level::err);
  spdlog::cfg::load_env_levels();
  spdlog::flush_on(spdlog::level::trace);

  auto icon = image::decode_image(std::span<const std::uint8_t>(kIconPng, kIconPngSize));
  if (!icon) {
    std::fprintf(stderr, "app icon\n");
    return 1;
  }
  ui::WindowOptions options;
  options.title = "Clipwright";
  options.x11_class = "clipwright";
  options.size = {1200, 82};
  options.resizable = false;
  options.transparent = true;
  options.decorated = false;
  options.floating = true;
  options.icon_width = static_cast<int>(icon->width);
  options.icon_height = static_cast<int>(icon->height);
  options.icon_rgba = std::move(icon->rgba);
  options.fonts = shell_start_font_files;

  std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<App> app;
  std::string fatal;
  bool first_frame = true;
  std::unique_ptr<ExitSignals> exit_signals;
  std::optional<int> signal_pending;
  ui::WindowHooks hooks;
  hooks.start = [&](ui::Context& ctx, ui::Waker waker) {
    if (signals_blocked) {
      exit_signals = ExitSignals::start([waker] { waker.wake(); });
      if (!exit_signals) {
        // This thread takes them again, with their default actions.
        unblock_exit_signals();
        spdlog::warn("termination signals are not handled: no signalfd");
      }
    }
    ui::use_render_title_text(ctx);
    auto device = render::gpu::Device::adopt_current();
    if (!device) {
      fatal = "the GPU renderer is required: " + device.error().to_string();
      return;
    }
    CreateContext cc;
    cc.ctx = &ctx;
    cc.repaint = [waker] { waker.wake(); };
    cc.gpu_device = *device;
    cc.gpu_queue = std::make_shared<render::gpu::Queue>(*device);
    cc.args = args;
    cc.icon_png = std::span<const std::uint8_t>(kIconPng, kIconPngSize);
    cc.set_region = platform::set_window_region;
    // Updates come from the product's own download host.
    cc.update = UpdateSettings{};
    if (platform::window_shape_supported()) cc.native_window = 0;  // filled in by the first frame
    app = create_app(std::move(cc));
    // Share links upload through this build's backend, rendering into the user's cache folder.
    if (app)
      app->share_body = [settings = program_share_job_settings()](ShareJobInputs inputs) {
        run_share_job(settings, std::move(inputs));
      };
  };
  hooks.update = [&](ui::Ui& root, ui::WindowFrame& frame) {
    if (!app) {
      frame.send(ui::window_command::Close{});
      return;
    }
    if (app->window.shape.has_handle()) app->window.shape.window = frame.native_window;
    app->update(root, frame);
    // Once the input that came before the signal has reached the screens,
    // so that a key pressed just before it still counts.
    if (!signal_pending && exit_signals) signal_pending = exit_signals->take();
    if (signal_pending && !frame.input_pending)
      app->quit_for_signal(*std::exchange(signal_pending, std::nullopt), frame);
    if (first_frame) {
      first_frame = false;
      spdlog::info("first frame");
    }
  };
  hooks.exit = [&] {
    if (app) app->on_exit();
    app.reset();  // joins the jobs while the window's context still exists
  };
  hooks.raw_input = [&](const ui::RawInput& raw) {
    if (app) app->take_raw_input(raw);
  };
  hooks.clear_color = [&] { return app ? app->clear_color() : ui::Color{0, 0, 0, 0}; };
  auto result = ui::run_window(options, std::move(hooks));
  // Pictures still being written finish while all they use is there.
  session::join_preview_writers();
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().to_string().c_str());
    return 1;
  }
  if (!fatal.empty()) {
    std::fprintf(stderr, "%s\n", fatal.c_str());
    return 1;
  }
  return 0;
}

}  // namespace cw::studio

int main(int argc, char** argv) {
  return cw::studio::app_main(argc, argv);
}
