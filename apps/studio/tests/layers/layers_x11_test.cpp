// An overlay on the program's preview under the tests' X server: found in
// a screenshot, clicked (its outline shows), dragged with the real pointer,
// saved with Ctrl+S and undone with Ctrl+Z, checked in project.json; and a
// picture added by the tool bar with the playhead at the end.
#include <gtest/gtest.h>

#include <regex>

#include "../start/program_window.hpp"
#include "../timeline/screen_timeline.hpp"
#include "../x11_look.hpp"
#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/image/image.hpp"
#include "cw/platform/file_manager.hpp"
#include "cw/project/store.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/file_chooser_portal.hpp"
#include "cw/testing/private_bus.hpp"
#include "cw/testing/services.hpp"
#include "editor_screen/preview.hpp"
#include "editor_screen/tool_bar.hpp"
#include "layer_fixture.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
using namespace x11_look;
using namespace testing;

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  [[nodiscard]] bool found() const { return x1 >= x0; }
};

class LayersProgramTest : public EditorTest {
 protected:
  void SetUp() override {
    CW_REQUIRE_X11();
    EditorTest::SetUp();
  }
  void TearDown() override {
    if (proc && !proc->try_wait().value_or(std::nullopt)) proc->kill();
  }
  image::Image screenshot(const std::string& name) {
    const fs::path file = temp / (name + ".png");
    tool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080", "-i",
                    std::getenv("DISPLAY"), "-frames:v", "1", file.string()});
    auto img = image::decode_image_file(file);
    EXPECT_TRUE(img) << (img ? "" : img.error().to_string());
    return img ? std::move(*img) : image::Image{};
  }
  static const std::uint8_t* at(const image::Image& img, int x, int y) {
    return img.rgba.data() + img.offset(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  }
  // The pixels of the overlay's flat green.
  static Box green_box(const image::Image& img) {
    Box b;
    for (int y = 0; y < static_cast<int>(img.height); ++y)
      for (int x = 0; x < static_cast<int>(img.width); ++x) {
        const std::uint8_t* p = at(img, x, y);
        if (p[0] < 40 && p[1] > 215 && p[2] < 40) {
          b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x),
          b.y1 = std::max(b.y1, y);
        }
      }
    return b;
  }
  project::Clip stored_overlay(const fs::path& folder) {
    auto p = project::load_project_folder(folder);
    EXPECT_TRUE(p);
    if (!p) return {};
    const auto tracks = p->project.scenes.front().tracks();
    const project::Clip* c = project::find_track_clip(tracks, "o");
    return c ? *c : project::Clip{};
  }

  cw::testing::ScopedEnv config{"XDG_CONFIG_HOME", (temp / "config").string()};
  std::optional<Process> proc;
};

// The preview's area in the program's 1440 × 900 editor (its tests' layout).
const ui::Rect kPreviewArea{{16, 56 + 4 + crop_row_height}, {1440 - 430 - 8, 900 - 280 - 8}};

TEST_F(LayersProgramTest, AnOverlayIsPickedDraggedSavedAndUndone) {
  const fs::path folder = package("Overlay", [](project::Project& p) {
    session::testing::plain_full_frame(p);
    p.scenes.front().slices = slices_of({{0, 2000}});
    project::Clip o = overlay_clip("o", "green", 0, 2000);
    o.placement = "center";
    set_tracks(p, {video_track("v", {o})});
    ASSERT_TRUE(
        p.scenes.front().set_media({media_item("green", project::MediaKind::Image, "media/green.png")}));
  });
  fs::create_directories(folder / "media");
  const auto png = session::testing::png_bytes(160, 90, {0, 255, 0, 255});
  ASSERT_TRUE(write_file_atomic(folder / "media" / "green.png",
                                std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));

  const auto shown = start_program_window(proc, CW_PROGRAM, folder.string());
  ASSERT_TRUE(shown);
  const std::string win = shown->first;
  const Geometry g = shown->second;

  // The preview's picture: where the editor fits it (its tests' layout).
  const ui::Rect picture = fit_preview(kPreviewArea, 1920.0 / 1080.0, 1);
  Box box;
  ASSERT_TRUE(eventually([&] {
    box = green_box(screenshot("before"));
    return box.found();
  }));
  const int cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
  auto xdo = [&](std::vector<std::string> args) { tool("xdotool", std::move(args)); };
  xdo({"mousemove", std::to_string(cx), std::to_string(cy), "click", "1"});
  // The 1.5-point accent outline lies 3 to 4.5 points outside the overlay.
  const ui::Color accent = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark)[ui::Role::accent];
  image::Image shot;
  auto near_accent = [&](int x, int y) {
    const std::uint8_t* p = at(shot, x, y);
    return std::abs(p[0] - accent.r) <= 40 && std::abs(p[1] - accent.g) <= 40 &&
           std::abs(p[2] - accent.b) <= 40;
  };
  EXPECT_TRUE(eventually([&] {
    shot = screenshot("selected");
    return near_accent(box.x0 - 4, cy) && near_accent(box.x1 + 4, cy) && near_accent(cx, box.y0 - 4);
  })) << "no outline around "
      << box.x0 << "," << box.y0 << " .. " << box.x1 << "," << box.y1;
  EXPECT_FALSE(near_accent(box.x0 - 8, cy));

  const project::Clip before = stored_overlay(folder);
  xdo({"mousedown", "1"});
  for (int i = 1; i <= 8; ++i) xdo({"mousemove", std::to_string(cx + 10 * i), std::to_string(cy)});
  xdo({"mouseup", "1"});
  ASSERT_TRUE(eventually([&] { return green_box(screenshot("dragged")).x0 >= box.x0 + 78; }));
  xdo({"windowactivate", "--sync", win});
  xdo({"key", "ctrl+s"});
  project::Clip after;
  ASSERT_TRUE(eventually([&] {
    after = stored_overlay(folder);
    return after.placement == "custom";
  }));
  ASSERT_TRUE(after.rect01);
  EXPECT_NEAR(after.rect01->x - (box.x0 - g.x - picture.min.x) / picture.width(), 80 / picture.width(),
              0.004);
  EXPECT_EQ(before.placement, "center");

  // One key a frame: the undone picture shows before the save is pressed.
  xdo({"key", "ctrl+z"});
  if (!eventually([&] { return std::abs(green_box(screenshot("undone")).x0 - box.x0) <= 2; }))
    // The top bar's undo button, should the key not reach the editor.
    xdo({"mousemove", std::to_string(g.x + 1149), std::to_string(g.y + 28), "click", "1"});
  ASSERT_TRUE(eventually([&] { return std::abs(green_box(screenshot("undone")).x0 - box.x0) <= 2; }));
  xdo({"key", "ctrl+s"});
  EXPECT_TRUE(eventually([&] { return stored_overlay(folder).placement == "center"; }));
  proc->kill();
}

// The tool bar's "Image or video" with the playhead at the end (End) of a
// 6 s timeline: the picture the desktop portal gives lasts its 4 s, ends
// with the timeline and is selected (its box on the layer lane has the full
// outline), as project.json says after Ctrl+S.
TEST_F(LayersProgramTest, APictureAddedAtTheEndLastsItsLengthAndEndsThere) {
  const fs::path picked = temp / "picked" / "green.png";
  fs::create_directories(picked.parent_path());
  const auto png = session::testing::png_bytes(160, 90, {0, 255, 0, 255});
  ASSERT_TRUE(
      write_file_atomic(picked, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  cw::testing::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  cw::testing::FileChooserPortal portal(bus.address(), {platform::file_uri(picked)});
  cw::testing::ScopedEnv dbus("DBUS_SESSION_BUS_ADDRESS", bus.address());
  const fs::path folder = package("At the end", session::testing::plain_full_frame, 6000);

  const auto shown = start_program_window(proc, CW_PROGRAM, folder.string());
  ASSERT_TRUE(shown);
  const std::string win = shown->first;
  const Geometry g = shown->second;
  auto xdo = [&](std::vector<std::string> args) { tool("xdotool", std::move(args)); };
  const ui::Palette& pal = ui::builtin_palette(ui::BuiltinPalette::ClipwrightDark);
  // The keys wait for the editor itself: its preview shows the red frame.
  ASSERT_TRUE(eventually([&] {
    const testing::Rgb c = testing::screen_pixel(g.x + 500, g.y + 300);
    return c.r > 200 && c.g < 60 && c.b < 60;
  }));
  // The pointer rests on the preview, so that End is the editor's.
  xdo({"mousemove", std::to_string(g.x + 500), std::to_string(g.y + 300)});
  xdo({"windowactivate", "--sync", win});
  xdo({"key", "End"});

  // The tool bar's second button; the pointer rests on it (its hover fill
  // shows) before the click.
  const auto bar = tool_bar_rect(kPreviewArea, tool_slots(kPreviewArea.height()));
  ASSERT_TRUE(bar);
  const int tool_x = g.x + static_cast<int>(bar->min.x + 28);
  const int tool_y = g.y + static_cast<int>(bar->min.y + 10 + 48 + 20);
  xdo({"mousemove", std::to_string(tool_x), std::to_string(tool_y)});
  ASSERT_TRUE(eventually([&] {
    return testing::screen_pixel(tool_x - 15, tool_y).near(pal[ui::Role::surface], 2);
  })) << "no hover on the tool";
  xdo({"click", "1"});

  // The selected item's box: its full-colour outline on the timeline.
  const ScreenTimeline lanes = screen_timeline(g, 6.0);
  const Geometry widget{g.x + static_cast<int>(lanes.widget.min.x), lanes.top,
                        static_cast<int>(lanes.widget.width()), static_cast<int>(lanes.widget.height())};
  std::optional<Geometry> box;
  ASSERT_TRUE(eventually([&] {
    return (box = testing::colour_box(widget, pal[ui::Role::layer], 8)).has_value();
  })) << "no selected item on the timeline";
  testing::grab_screen("/tmp/layers_picture_at_the_end.png");
  EXPECT_NEAR(box->x, lanes.x_at(2.0), 4) << "it does not start 4 s before the end";
  EXPECT_NEAR(box->x + box->w, lanes.x_at(6.0), 4) << "it does not end with the timeline";

  xdo({"key", "ctrl+s"});
  std::optional<project::Clip> added;
  ASSERT_TRUE(eventually([&] {
    auto p = project::load_project_folder(folder);
    if (!p) return false;
    for (const project::Track& t : p->project.scenes.front().tracks())
      for (const project::Clip& c : t.clips) added = c;
    return added.has_value();
  })) << "nothing was added";
  EXPECT_TRUE(added->media.has_value());
  EXPECT_DOUBLE_EQ(added->output_start_ms, 2000);
  EXPECT_DOUBLE_EQ(added->source_end_ms - added->source_start_ms, 4000);
  proc->kill();
}

}  // namespace
}  // namespace cw::studio
