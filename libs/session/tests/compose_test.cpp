// Opening packages, composing frames and drawing them, on a headless GPU.
#include "cw/session/compose.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cw/engine/device_frames.hpp"
#include "cw/image/image.hpp"
#include "cw/project/cursor_list.hpp"
#include "cw/render/frame_text.hpp"
#include "cw/session/preview.hpp"
#include "session_fixture.hpp"

namespace cw::session {
namespace {

using namespace cw::session::testing;

// The id is built from the start time, so two zooms of one scene need different starts to have
// different ids; manual_zoom(1000, 2500) gets "z1000.000000".
project::Zoom manual_zoom(double start, double end, double level = 2) {
  project::Zoom z;
  z.id = "z" + std::to_string(start);
  z.type = "manual";
  z.zoom = level;
  z.source_start_ms = start;
  z.source_end_ms = end;
  return z;
}

// Times are those of the recording, not of the output. Slices play one after the other, so a gap
// between two slices' source times is a jump in the recording but not in the output.
project::Slice slice(double start, double end) {
  project::Slice s;
  s.id = "s" + std::to_string(start);
  s.source_start_ms = start;
  s.source_end_ms = end;
  return s;
}

// ---- Opening ---------------------------------------------------------------

TEST_F(SessionTest, OpeningFailures) {
  auto not_package = open_project_package(temp / "nothing", gpu.device, gpu.queue);
  ASSERT_FALSE(not_package);
  // rfind with position 0 can match only at the very start, so this is a prefix test; what follows
  // the prefix is left open.
  EXPECT_EQ(not_package.error().to_string().rfind("not a project package: ", 0), 0u);

  fs::path folder = package("NoScreen", indexed_video(64, 36, 30, 1), 1000);
  fs::path metadata = folder / "recording" / "metadata.json";
  std::string text = read_text(metadata);
  // The 9 is the length of "display" with its two quotes. If the metadata ever stops naming it,
  // find returns npos and replace throws, so the test cannot pass on an unchanged file.
  text.replace(text.find("\"display\""), 9, "\"screen\"");
  write_text(metadata, text);
  auto no_screen = open_project_package(folder, gpu.device, gpu.queue);
  ASSERT_FALSE(no_screen);
  EXPECT_EQ(no_screen.error().to_string(),
            "locating the screen recording: no display/window recorder in metadata");

  // The scenes are cleared in the project before the package is written, so the recording and its
  // metadata are whole and only the scene list can cause the failure.
  fs::path empty =
      package("NoScenes", indexed_video(64, 36, 30, 1), 1000, [](project::Project& p) { p.scenes.clear(); });
  auto no_scenes = open_project_package(empty, gpu.device, gpu.queue);
  ASSERT_FALSE(no_scenes);
  EXPECT_EQ(no_scenes.error().to_string(), "project has no scenes");
}

TEST_F(SessionTest, OpensWithoutInputWithCursorImagesAndDefaultSprings) {
  RecordingPlan plan;
  // Without this recorder the package has no input events, which is why the input log below equals
  // a default one and there are no shortcut labels.
  plan.input_recorder = false;
  fs::path folder = package(
      "Quiet", indexed_video(64, 36, 30, 1), 1000,
      [](project::Project& p) {
        // Both optional values are emptied so that the session has to fill in its defaults: 0.002
        // for the precision and the rest threshold, and clamping on.
        p.config.animations.screen_movement_spring.precision.reset();
        p.config.animations.screen_movement_spring.clamp.reset();
      },
      plan);
  fs::path recording = folder / "recording";
  // Four entries leave one sprite: "arrow" comes twice and its later entry wins, "gone" has no
  // picture file, and "../arrow" is not a plain name.
  write_text(recording / "cursors.json",
             "[\n"
             R"({"id":"arrow","hotSpot":{"x":1,"y":2},"standardSize":{"width":16,"height":16}})"
             ",\n"
             R"({"id":"gone","hotSpot":{"x":0,"y":0},"standardSize":{"width":16,"height":16}})"
             ",\n"
             R"({"id":"../arrow","hotSpot":{"x":0,"y":0},"standardSize":{"width":16,"height":16}})"
             ",\n"
             R"({"id":"arrow","hotSpot":{"x":5,"y":6},"standardSize":{"width":32,"height":32}})"
             "\n]");
  auto png = png_bytes(4, 4, {255, 255, 255, 255});
  write_text(recording / "cursors" / "arrow.png", std::string(png.begin(), png.end()));
  write_text(folder / "arrow.png", std::string(png.begin(), png.end()));

  ProjectSession s = open(folder);
  EXPECT_EQ(s.input_log, engine::InputLog{});
  EXPECT_TRUE(s.shortcut_labels.labels.empty());
  EXPECT_FALSE(s.camera);
  ASSERT_EQ(s.cursor_sprites.size(), 1u);
  EXPECT_EQ(s.cursor_sprites.at("arrow").hot_spot, (project::Point{5, 6}));  // the later entry
  for (const auto& spring : s.camera_springs) {
    // The one precision default serves two fields of the spring, so each of the camera's springs
    // is checked for both.
    EXPECT_EQ(spring.precision, 0.002);
    EXPECT_EQ(spring.rest_threshold, 0.002);
    EXPECT_TRUE(spring.clamp);
  }
  EXPECT_EQ(s.revision, 0u);
  EXPECT_EQ(s.playback_speed_hint, 1);
  // Opening does not decode anything: the texture is still 2 pixels wide, not the recording's 64,
  // and the reader is made only when a frame is composed.
  EXPECT_EQ(s.screen.texture->width, 2u);
  EXPECT_FALSE(s.screen.reader);
}

// ---- Composition -----------------------------------------------------------

TEST_F(SessionTest, TheScreenIsReadAtTheDecodeRateTheExportSets) {
  // A 30 fps recording: read at 60 (the preview's rate), every picture
  // would come twice; at the export's 30 each frame reads the next one.
  fs::path folder = package("Rate", indexed_video(64, 36, 30, 2), 2000);
  ProjectSession s = open(folder);
  // The rate has to be set before the first compose_frame, since that call creates the reader with
  // it.
  s.decode_rate = 30;
  // Reading two frames ahead is what the allowance further down covers: after 45 shown frames the
  // reader may have read at most 48.
  s.screen.frames_ahead = 2;
  for (int i = 0; i < 45; ++i) {
    ASSERT_TRUE(compose_frame(s, i * 1000.0 / 30, 64, 36)) << i;
    ASSERT_TRUE(s.screen.reader && s.screen.frame) << i;
    EXPECT_EQ(s.screen.reader->fps(), 30) << i;
    // A tolerance of 0 makes this an exact comparison. The recording carries its frame number in
    // the first two bytes of each picture, so frame i of the output has to show picture i.
    EXPECT_NEAR(media::testing::frame_index_of(s.screen.frame->bytes()[0], s.screen.frame->bytes()[1]), i, 0)
        << i;
  }
  // No picture read twice: the 45 shown and those decoded ahead.
  EXPECT_LE(s.screen.reader->frames_read(), 45u + 3u);
  // A jump to a time between two of the recording's frames (where a later
  // session starts on the export's grid): each frame after it shows the
  // picture nearest its time, not the one after.
  for (int i = 0; i < 10; ++i) {
    // At 30 fps, 1012 ms is 30.36 frames into the recording, so picture 30 (1000 ms) is nearer
    // than picture 31 (1033.3 ms). The offset stays the same for all ten frames, giving 30 + i.
    ASSERT_TRUE(compose_frame(s, 1012 + i * 1000.0 / 30, 64, 36)) << i;
    ASSERT_TRUE(s.screen.frame) << i;
    EXPECT_EQ(media::testing::frame_index_of(s.screen.frame->bytes()[0], s.screen.frame->bytes()[1]), 30 + i)
        << i;
  }
  // With no rate set, the next frame goes back to 60. The reader already open was made for 30, so
  // a change of rate must reach it too.
  s.decode_rate.reset();
  ASSERT_TRUE(compose_frame(s, 1500, 64, 36));
  EXPECT_EQ(s.screen.reader->fps(), 60);
}

// Checks how a frame's time is clamped and when the zoom springs continue from the frame before
// instead of starting on their target.
TEST_F(SessionTest, TimeAndContinuity) {
  // Two clips with a 2 ms jump in the recording between them, and zooms
  // that make a snap visible: a snap puts the screen on its target at once,
  // a continued frame slides toward it.
  fs::path folder = package("Times", indexed_video(64, 36, 30, 6), 6000, [](project::Project& p) {
    // The output is 3000 + 2998 = 5998 ms long. Output time 3000.5 lies 0.5 ms into the second
    // slice and so reads the recording at 3002.5 ms.
    p.scenes[0].slices = {slice(0, 3000), slice(3002, 6000)};
    // The second zoom begins exactly where the second slice does, so the first frame after the cut
    // already has a zoomed target. Both zooms end before their slices do, which gives the cases at
    // rest near the ends.
    p.scenes[0].zooms = {manual_zoom(1000, 2500), manual_zoom(3002, 5000)};
  });
  ProjectSession s = open(folder);
  // At 1920 wide the screen is 1600 at rest and 3200 at zoom 2. A width strictly between the two
  // can only come from springs still on their way.
  enum class Width { rest, zoomed, between };
  struct Case {
    // t is the time asked for and t_c the time the session should record after clamping it to the
    // output.
    double t;
    double t_c;
    Width width;
    std::string what;
  };
  // The order matters, as each case is judged against the time the one before it left in the
  // session. 1016.7 follows 900 by 116.7 ms and continues, while 1616.7 follows by 600 ms and
  // snaps; moving or removing a row changes what the next one tests.
  std::vector<Case> cases{
      {900, 900, Width::rest, "first frame snaps"},
      {1016.7, 1016.7, Width::between, "continues into the zoom"},
      {1616.7, 1616.7, Width::zoomed, "600 ms later snaps"},
      {800, 800, Width::rest, "earlier snaps"},
      {816.7, 816.7, Width::rest, "continues"},
      {2990, 2990, Width::rest, "a jump of 500 ms or more snaps"},
      {2999.5, 2999.5, Width::rest, "continues to the cut"},
      {3000.5, 3000.5, Width::zoomed, "a cut that jumps in the recording snaps"},
      {-100, 0, Width::rest, "before the start: the first frame"},
      {99999, 5998, Width::rest, "beyond the end: the last frame"},
  };
  for (const auto& c : cases) {
    auto frame = compose_frame(s, c.t, 1920, 1080);
    ASSERT_TRUE(frame) << c.what << ": " << frame.error().to_string();
    // The session stores the clamped time, so 99999 becomes 5998 and a later frame is compared
    // with a time that exists in the output.
    EXPECT_EQ(s.last_composed_ms, c.t_c) << c.what;
    ASSERT_TRUE(s.last_screen_rect.drawn) << c.what;
    double w = s.last_screen_rect.rect.width;
    switch (c.width) {
      case Width::rest:
        EXPECT_NEAR(w, 1600, 0.01) << c.what;
        break;
      case Width::zoomed:
        EXPECT_NEAR(w, 3200, 0.01) << c.what;
        break;
      case Width::between:
        EXPECT_GT(w, 1600.01) << c.what;
        EXPECT_LT(w, 3199.99) << c.what;
        break;
    }
  }
  // The screen shows the recording's last frame at the end, never beyond.
  EXPECT_NEAR(s.screen.frame->time_ms, 6000 - 1000.0 / 30, 1000.0 / 60);
}

TEST_F(SessionTest, NoSegmentsTitleCardsHiddenRecordingAndDecodeFailure) {
  fs::path folder = package("Cards", indexed_video(64, 36, 30, 2), 2000, [](project::Project& p) {
    project::Slice card;
    card.id = "card";
    // The card is put first and lasts 1000 ms, so output times 0 to 1000 show plain red and the
    // recording starts at 1000: output 1500 is the recording's 500 ms.
    card.cw_card = project::Card{1000, "#ff0000"};
    p.scenes[0].slices.insert(p.scenes[0].slices.begin(), card);
  });
  ProjectSession s = open(folder);
  auto card = compose_frame(s, 500, 192, 108);
  ASSERT_TRUE(card);
  EXPECT_EQ(render::frame_to_text(*card), "frame 192x108\nbackdrop color (1, 0, 0, 1)\n");
  // A card leaves no composed time and no screen rectangle behind, so the first frame after it has
  // nothing to continue from.
  EXPECT_FALSE(s.last_composed_ms);
  EXPECT_FALSE(s.last_screen_rect.drawn);
  ASSERT_TRUE(compose_frame(s, 1500, 192, 108));
  EXPECT_TRUE(s.last_screen_rect.drawn);

  // A failed frame also returns 0, the same number as a hidden recording; the expectation inside
  // the lambda tells the two apart.
  auto layer_count = [&](double t) {
    auto frame = compose_frame(s, t, 192, 108);
    EXPECT_TRUE(frame);
    return frame ? frame->layers.size() : 0;
  };
  // Only the JSON boolean hides the recording. The text "true", set next, leaves the screen layer
  // in place. These settings are read at each frame, so no refresh() is needed after changing
  // them.
  s.package.project.config.output.extras.insert("cwHideRecording", json::Value(true));
  EXPECT_EQ(layer_count(1500), 0u);
  EXPECT_FALSE(s.last_screen_rect.drawn);
  s.package.project.config.output.extras.insert("cwHideRecording", json::Value("true"));
  EXPECT_EQ(layer_count(1500), 1u);

  // Unlike the settings above, the slices are followed by refresh(), which brings what the session
  // derived from the scene up to date. With no slices left, any time shows the recording's first
  // picture: 700 comes out as 0.
  s.package.project.scenes[0].slices.clear();
  s.refresh();
  auto still = compose_frame(s, 700, 192, 108);
  ASSERT_TRUE(still);
  EXPECT_EQ(s.last_composed_ms, 0);
  EXPECT_EQ(s.screen.frame->time_ms, 0);

  // The reader is dropped as well as the file, because one that is already open could go on
  // delivering pictures. A screen that cannot be read fails the whole frame, whereas a camera that
  // cannot be read does not.
  fs::remove(s.sources.screen_path);
  s.screen.reader.reset();
  auto failed = compose_frame(s, 0, 192, 108);
  EXPECT_FALSE(failed);
}

// Pins the text form of whole frames, so a change in layout, zoom, shadow, inset or device mockup
// shows up as a changed line.
TEST_F(SessionTest, GoldenFrames) {
  fs::path folder = package("Golden", indexed_video(64, 36, 30, 2), 2000, [](project::Project& p) {
    p.config.styles.background.type = "color";
    // The last two digits are the alpha: 0x80 is 128 of 255, about 0.502, which the text form
    // prints as 0.5.
    p.config.styles.background.color = "#ff000080";
    p.scenes[0].zooms = {manual_zoom(1500, 2000)};
  });
  ProjectSession s = open(folder);
  auto text_at = [&](double t) {
    auto frame = compose_frame(s, t, 1920, 1080);
    EXPECT_TRUE(frame);
    return frame ? render::frame_to_text(*frame) : "";
  };
  // The same shadow text serves both frames below: the zoom doubles the screen's size and corner
  // radius (17.28 to 34.56) but leaves the shadow's offset, blur and falloff alone.
  const std::string shadow =
      "  shadow color (0, 0, 0, 1) offset (19.09, 19.09) blur 21.6 opacity 0.3 falloff 70.2\n";
  EXPECT_EQ(text_at(1000),
            "frame 1920x1080\n"
            "backdrop color (1, 0, 0, 0.5)\n"
            "screen rect (160, 90, 1600, 900) crop (0, 0, 1, 1) radius 17.28 texture \"screen\" 64x36\n" +
                shadow);
  // 1700 is 700 ms after the frame before, so the zoom is at its full level at once. The centre
  // (960, 540) stays put: 960 - 3200 / 2 = -640 and 540 - 1800 / 2 = -360.
  EXPECT_EQ(text_at(1700),  // zoom 2 about the middle, after a snap
            "frame 1920x1080\n"
            "backdrop color (1, 0, 0, 0.5)\n"
            "screen rect (-640, -360, 3200, 1800) crop (0, 0, 1, 1) radius 34.56 texture \"screen\" 64x36\n" +
                shadow);

  auto& styles = s.package.project.config.styles;
  styles.screen_inset = {};
  // A size of 5 is drawn as 5.4, since lengths in the project scale by 1.08 at an output height of
  // 1080.
  styles.screen_inset.size = 5;
  styles.screen_inset.color = "#ff0000";
  styles.screen_inset.alpha = 0.4;
  // Turning the direction off changes only the falloff, from 70.2 to 0; the offset and blur stay.
  styles.shadow.is_directional = false;
  EXPECT_EQ(text_at(500),
            "frame 1920x1080\n"
            "backdrop color (1, 0, 0, 0.5)\n"
            "screen rect (160, 90, 1600, 900) crop (0, 0, 1, 1) radius 17.28 texture \"screen\" 64x36\n"
            "  shadow color (0, 0, 0, 1) offset (19.09, 19.09) blur 21.6 opacity 0.3 falloff 0\n"
            "  inset 5.4 color (1, 0, 0, 0.4)\n");

  // A phone: its shapes under the screen, the shadow on the body alone.
  project::Rect plain = s.last_screen_rect.rect;  // (160, 90, 1600, 900) in floats
  auto& device = s.package.project.config.device;
  device.enable_mockup = true;
  device.frame_key = "phone-black";
  auto frame = compose_frame(s, 500, 1920, 1080);
  ASSERT_TRUE(frame);
  engine::DeviceShapes shapes =
      engine::device_frame_shapes(engine::DeviceKind::phone, engine::DeviceColour::black, plain);
  std::size_t under = shapes.shapes.size();
  // The layers go from bottom to top: the device's shapes, then the one screen layer at index
  // `under`, then the overlays. The indexing below relies on this order.
  ASSERT_EQ(frame->layers.size(), under + 1 + shapes.overlays.size());
  int shadowed = 0;
  for (std::size_t i = 0; i < under; ++i) {
    // std::get throws when the layer is of another kind, so this also checks that everything under
    // the screen is a solid rectangle.
    const auto& solid = std::get<render::DrawLayer::SolidRect>(frame->layers[i].value);
    if (solid.shadow) {
      ++shadowed;
      EXPECT_EQ(solid.rect,
                (render::Rect{shapes.body.x, shapes.body.y, shapes.body.width, shapes.body.height}));
    }
  }
  EXPECT_EQ(shadowed, 1);
  const auto& screen = std::get<render::DrawLayer::Screen>(frame->layers[under].value);
  // Inside a device the screen loses its own shadow, which the body carries, and also its inset,
  // although the size of 5 set above is still in the styles.
  EXPECT_FALSE(screen.shadow);
  EXPECT_FALSE(screen.inset_width);
  EXPECT_EQ(screen.rect,
            (render::Rect{shapes.content.x, shapes.content.y, shapes.content.width, shapes.content.height}));
  EXPECT_EQ(s.last_screen_rect.rect, shapes.content);
  device.frame_key = "phone";  // not kind-colour: the plain screen
  frame = compose_frame(s, 500, 1920, 1080);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->layers.size(), 1u);
  EXPECT_TRUE(std::get<render::DrawLayer::Screen>(frame->layers[0].value).shadow);
}

TEST_F(SessionTest, Backdrops) {
  fs::path folder = package("Backdrops", indexed_video(64, 36, 30, 1), 1000);
  auto png = png_bytes(8, 4, {0, 255, 0, 255});
  // The same picture is written to three places, so only the rules for paths decide which of them
  // can be used.
  write_text(folder / "assets" / "bg.png", std::string(png.begin(), png.end()));
  write_text(folder / "pics" / "bg.png", std::string(png.begin(), png.end()));
  write_text(temp / "outside.png", std::string(png.begin(), png.end()));
  ProjectSession s = open(folder);
  auto& background = s.package.project.config.styles.background;
  // The stops keep the order they are given in, so the one at 0.5 stays last, and a colour that
  // cannot be read becomes opaque black instead of dropping its stop.
  background.gradient.stops = {{"#ffffff", 0}, {"#0000ff", 1}, {"nonsense", 0.5}};
  const std::string gradient =
      "backdrop gradient start (0, 0) end (1, 1) stops [(1, 1, 1, 1) at 0, (0, 0, 1, 1) at 1, (0, 0, 0, 1) "
      "at 0.5]";
  const std::string picture = "backdrop image \"" + (folder / "assets" / "bg.png").string() + "\" 8x4";
  // Sets all three fields on each call, so nothing is left over from the case before, and calls
  // resolve_backdrop directly, without composing a frame.
  auto backdrop = [&](std::string type, std::optional<json::Value> image = {},
                      std::optional<json::Value> unsplash = {}) {
    background.type = std::move(type);
    background.image = std::move(image);
    background.unsplash = std::move(unsplash);
    render::ComposedFrame frame;
    frame.backdrop = resolve_backdrop(s);
    std::string text = render::frame_to_text(frame);
    // Cuts off the first line, which gives the frame's size, and the closing newline: the start
    // skips one newline, and the 2 in the length accounts for both.
    return text.substr(text.find('\n') + 1, text.size() - text.find('\n') - 2);
  };
  struct Case {
    std::string what;
    std::string type;
    std::optional<json::Value> image, unsplash;
    std::string expected;
  };
  // Whatever cannot be resolved to a readable picture inside the package falls back to the
  // gradient, without an error. The value under "image" has to be a text, both on its own and
  // within a stock photo.
  std::vector<Case> cases{
      {"a file of the assets folder", "image", json::Value("bg.png"), {}, picture},
      {"a relative path",
       "image",
       json::Value("pics/bg.png"),
       {},
       "backdrop image \"" + (folder / "pics" / "bg.png").string() + "\" 8x4"},
      {"an absolute path stays out", "image", json::Value((temp / "outside.png").string()), {}, gradient},
      {"a path out of the package", "image", json::Value("../outside.png"), {}, gradient},
      {"not a text", "image", json::Value(3.0), {}, gradient},
      {"a missing file", "image", json::Value("none.png"), {}, gradient},
      {"a stock photo", "unsplash", {}, *json::parse(R"({"image": "bg.png"})"), picture},
      {"a stock photo without its image", "unsplash", {}, *json::parse(R"({"url": "x"})"), gradient},
      {"a stock photo whose image is a number", "unsplash", {}, *json::parse(R"({"image": 1})"), gradient},
      {"another case", "Gradient", {}, {}, gradient},
      {"empty", "", {}, {}, gradient},
  };
  for (const auto& c : cases) EXPECT_EQ(backdrop(c.type, c.image, c.unsplash), c.expected) << c.what;

  background.color = "#ff000080";
  EXPECT_EQ(backdrop("color"), "backdrop color (1, 0, 0, 0.5)");
  // Colour names are not understood; like the bad gradient stop, they give opaque black.
  background.color = "red";
  EXPECT_EQ(backdrop("color"), "backdrop color (0, 0, 0, 1)");
  background.system_name.reset();
  EXPECT_EQ(backdrop("system"), gradient);

  // A picture is loaded once, also across a colour in between.
  backdrop("image", json::Value("bg.png"));
  // Holding on to the reference keeps the first texture alive, so a texture loaded anew could not
  // compare equal to it by chance.
  render::TextureRef first = s.backdrop_cache->texture;
  backdrop("image", json::Value("bg.png"));
  backdrop("color");
  backdrop("image", json::Value("bg.png"));
  EXPECT_EQ(s.backdrop_cache->texture, first);
  // A system picture that cannot be loaded also empties the cache, while the plain colour above
  // left it filled.
  background.system_name = "No Such Collection/none.jpg";
  EXPECT_EQ(backdrop("system"), gradient);
  EXPECT_FALSE(s.backdrop_cache);
}

TEST_F(SessionTest, CameraRectangleSpringsAndAFailingCamera) {
  fs::path folder = package("Camera", indexed_video(64, 36, 30, 2), 2000);
  write_text(temp / "camera.mp4", "not a video");
  // The variable has to be set before the session is opened, which is when the camera is looked
  // up. The file exists but is no video, so the session has a camera whose decoding fails later.
  ScopedEnv camera_file("CW_DEBUG_CAMERA", (temp / "camera.mp4").string());
  ProjectSession s = open(folder);
  ASSERT_TRUE(s.camera);
  // The camera does not decode: logged, and the frame is still made.
  ASSERT_TRUE(compose_frame(s, 500, 1920, 1080));
  EXPECT_FALSE(s.camera->reader);
  // The springs are placed even though the camera gave no picture, so its rectangle does not
  // depend on decoding.
  EXPECT_TRUE(s.camera_springs_set);
  std::vector<double> at;
  for (const auto& spring : s.camera_springs) at.push_back(spring.position);
  ASSERT_EQ(at.size(), 4u);
  // The values are x, y, width and height in a canvas 1000 units high. The screen's right edge is
  // 1760 / 1.08 = 1629.63 and its bottom 990 / 1.08 = 916.67; the camera ends at 1587.96 and 875,
  // leaving 41.67 on both sides.
  EXPECT_NEAR(at[0], 1379.63, 0.01);  // the bottom-right corner of the screen
  EXPECT_NEAR(at[1], 666.67, 0.01);
  EXPECT_NEAR(at[2], 208.33, 0.01);
  EXPECT_NEAR(at[3], 208.33, 0.01);
  s.package.project.config.camera.hide = true;
  // This frame comes 16 ms after the last and would normally continue, so it is hiding the camera
  // that drops the springs. Once shown again, the camera has no old position to slide from.
  ASSERT_TRUE(compose_frame(s, 516, 1920, 1080));
  EXPECT_FALSE(s.camera_springs_set);

  EXPECT_EQ(frame_width_at(s, 500, 1080).first, 1920u);
  EXPECT_EQ(recording_size_at(s, 500), (std::pair<std::uint32_t, std::uint32_t>{64, 36}));
  // A time past the end gives the start of the last picture, 2000 - 33.33 = 1966.67 ms, not the
  // end of the recording.
  EXPECT_NEAR(frame_source_time(s, 99999), 2000 - 1000.0 / 30, 1e-9);

  // The raw frame has only the screen, filling the output over black, with no margin, rounding or
  // shadow. No composed time remains after it, so the next composed frame starts afresh.
  auto raw = raw_screen_frame(s, 500, 320, 180);
  ASSERT_TRUE(raw);
  EXPECT_EQ(render::frame_to_text(*raw),
            "frame 320x180\n"
            "backdrop color (0, 0, 0, 1)\n"
            "screen rect (0, 0, 320, 180) crop (0, 0, 1, 1) radius 0 texture \"screen\" 64x36\n");
  EXPECT_FALSE(s.last_composed_ms);
}

// A scene with 100,000 masks on screen, and one with 100,000 titles: one
// frame draws up to the limits, says what it left out, and draws.
TEST_F(SessionTest, AFrameDrawsAtMostItsLimitsAndSaysSo) {
  constexpr std::size_t n = 100000;
  fs::path masks = package("Masks", indexed_video(64, 36, 30, 1), 1000, [](project::Project& p) {
    // All the masks are equal and cover the whole second, so each of them is due at 500 ms and the
    // cap alone decides how many are drawn.
    project::Mask mask;
    mask.type = "sensitive-data";
    mask.source_end_ms = 1000;
    mask.bounds = {{0, 0, 8, 8}};
    p.scenes[0].masks.assign(n, mask);
  });
  fs::path titles = package("Titles", indexed_video(64, 36, 30, 1), 1000, [](project::Project& p) {
    project::Track track;
    track.kind = project::TrackKind::Text;
    project::Clip clip;
    clip.source_end_ms = 1000;
    clip.text = project::TextStyle{};
    clip.text->content = "Hi";
    track.clips.assign(n, clip);
    // assign copied one clip n times, so each copy gets an id of its own, from t0 to t99999.
    for (std::size_t i = 0; i < n; ++i) track.clips[i].id = fmt::format("t{}", i);
    // A failed ASSERT here leaves only the lambda, not the test, which would go on with a scene
    // without titles.
    ASSERT_TRUE(p.scenes[0].set_tracks({track}));
  });
  struct Case {
    fs::path folder;
    std::string notice;
    // Compared with the limit's constant, while the notice spells out 256; changing a limit
    // therefore means changing the text here too.
    std::size_t layers;  // of the kind capped
  };
  for (const Case& c :
       {Case{masks, "too much at once: drawing 256 of 100000 masks", max_mask_layers_per_frame},
        Case{titles, "too much at once: drawing 256 of 100000 titles and overlays",
             max_overlay_clips_per_frame}}) {
    // The capture starts before the session is opened and is made anew for each case, so the count
    // below covers this session's messages only.
    LogCapture log;
    ProjectSession s = open(c.folder);
    render::Compositor compositor_ = compositor();
    auto frame = compose_frame(s, 500, 320, 180);
    ASSERT_TRUE(frame) << frame.error().to_string();
    std::size_t capped = 0;
    for (const auto& layer : frame->layers)
      capped += std::holds_alternative<render::DrawLayer::Mask>(layer.value) ||
                std::holds_alternative<render::DrawLayer::Bitmap>(layer.value);
    EXPECT_EQ(capped, c.layers) << c.notice;
    EXPECT_EQ(s.frame_limit_notice, c.notice);
    // Composing does not use the compositor, so the capped frame is also drawn, to show that this
    // many layers get through the GPU.
    ASSERT_TRUE(render::draw_layers(compositor_, *frame));
    ASSERT_TRUE(compose_frame(s, 510, 320, 180));
    EXPECT_EQ(log.count(c.notice), 1u);  // once, not at every frame
  }
  // A frame within the limits says nothing.
  ProjectSession plain = open(package("Plain", indexed_video(64, 36, 30, 1), 1000));
  ASSERT_TRUE(compose_frame(plain, 500, 320, 180));
  EXPECT_EQ(plain.frame_limit_notice, "");
}

// ---- Drawing ---------------------------------------------------------------

// Clips A (red, 0-5000 ms) and B (blue, 5000-9000 ms) with a 600 ms
// crossfade into B.
class CrossfadeTest : public SessionTest {
 protected:
  fs::path crossfade_package() {
    return package("Crossfade", red_then_blue(5, 4), 9000, [](project::Project& p) {
      plain_full_frame(p);
      project::Slice b = slice(5000, 9000);
      // The transition belongs to the slice it leads into, so it sits on B and takes up B's first
      // 600 ms, from 5000 to 5600.
      b.cw_transition = project::Transition{"crossfade", 600};
      p.scenes[0].slices = {slice(0, 5000), b};
    });
  }
};

TEST_F(CrossfadeTest, HoldKeysAndTransitionRequests) {
  ProjectSession s = open(crossfade_package());
  // Shortly before the cut, the frame asks for its picture to be held for the coming transition;
  // 4740 is still too early for that.
  EXPECT_EQ(frame_transition_request(s, 4760).hold_key, std::uint64_t{1});
  EXPECT_FALSE(frame_transition_request(s, 4740).hold_key);
  auto head = frame_transition_request(s, 5300);
  ASSERT_TRUE(head.transition);
  EXPECT_TRUE(head.transition->from_previous);
  EXPECT_EQ(head.transition->key, 1u);
  // 5300 is 300 ms into a transition of 600 ms, which is exactly one half.
  EXPECT_EQ(head.transition->progress, 0.5f);
  EXPECT_EQ(head.transition->kind, render::TransitionKind::Crossfade);
  s.refresh();
  // The session's revision goes into the key from bit 20 upward. After refresh() the key differs,
  // so a picture held before an edit is not taken for a current one.
  EXPECT_EQ(frame_transition_request(s, 4760).hold_key, (std::uint64_t{1} << 20) | 1);
}

TEST_F(CrossfadeTest, SeekingIntoTheTransitionDrawsTheHeldFrameFirst) {
  ProjectSession s = open(crossfade_package());
  render::Compositor c = compositor();
  for (std::uint64_t revision : {0, 1}) {
    // No frame of A has been drawn by the time of this seek, so render_frame has to draw and hold
    // A's picture itself before blending. In the second round the key has changed with the
    // revision, and the held picture must be made again.
    auto drawn = render_frame(s, c, 5300, 64, 36);
    ASSERT_TRUE(drawn) << drawn.error().to_string();
    EXPECT_EQ(c.held_key(), revision << 20 | 1);
    auto image = render::read_back_frame(c);
    ASSERT_TRUE(image);
    // The middle of the 64x36 picture, at 4 bytes a pixel: (18 * 64 + 32) * 4 = 4736.
    const std::size_t at = (18 * 64 + 32) * 4;
    EXPECT_NEAR(image->pixels[at], 128, 6) << revision;  // half red
    EXPECT_NEAR(image->pixels[at + 1], 0, 6) << revision;
    EXPECT_NEAR(image->pixels[at + 2], 128, 6) << revision;  // half blue
    s.refresh();
  }
}

TEST_F(CrossfadeTest, PreviewPicture) {
  fs::path folder = crossfade_package();
  ASSERT_TRUE(write_preview_image(folder));
  auto picture = image::decode_image_file(folder / "QuickLook" / "Preview.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 960u);
  EXPECT_EQ(picture->height, 540u);
  const std::size_t at = picture->offset(480, 270);  // 1000 ms: clip A
  EXPECT_GT(picture->rgba[at], 240);
  EXPECT_LT(picture->rgba[at + 2], 16);

  // Two requests in a row for one folder must end in one whole picture and no temporary file. The
  // checks on the files have to wait until join_preview_writers() returns.
  spawn_preview_writer(folder);
  spawn_preview_writer(folder);
  EXPECT_TRUE(is_preview_pending(folder));
  join_preview_writers();
  EXPECT_FALSE(is_preview_pending(folder));
  EXPECT_FALSE(fs::exists(folder / "QuickLook" / "Preview.tmp.png"));
  EXPECT_TRUE(image::decode_image_file(folder / "QuickLook" / "Preview.png"));

  // A failed rename is reported and keeps the older picture.
  fs::rename(folder / "QuickLook" / "Preview.png", temp / "old.png");
  // A folder with a file in it now stands where the picture should go, so the new picture can be
  // written but not renamed into place.
  write_text(folder / "QuickLook" / "Preview.png" / "in the way", "x");
  auto blocked = write_preview_image(folder);
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().to_string().find("rename"), std::string::npos) << blocked.error().to_string();
  EXPECT_TRUE(fs::exists(folder / "QuickLook" / "Preview.png" / "in the way"));
}

// ---- Keeping the session current -------------------------------------------

TEST_F(SessionTest, RefreshAndSetFolder) {
  fs::path folder = package("Current", indexed_video(64, 36, 30, 2), 2000,
                            [](project::Project& p) { p.scenes[0].zooms = {manual_zoom(0, 2000)}; });
  ProjectSession s = open(folder);
  // Two frames 16 ms apart are needed: the first snaps to the zoom, the second continues from it,
  // so the springs hold a zoomed state that an edit could wrongly carry over.
  ASSERT_TRUE(compose_frame(s, 100, 192, 108));
  ASSERT_TRUE(compose_frame(s, 116, 192, 108));
  EXPECT_TRUE(s.zoom_track.springs_initialised);
  s.package.project.scenes[0].zooms.clear();
  s.refresh();
  EXPECT_EQ(s.revision, 1u);
  EXPECT_FALSE(s.last_composed_ms);
  EXPECT_TRUE(s.zoom_track.zooms.empty());
  // Only 16 ms after the last frame, so without the reset by refresh() the screen would slide from
  // its zoomed width of 320. At rest it is 192 * 1600 / 1920 = 160.
  ASSERT_TRUE(compose_frame(s, 132, 192, 108));
  EXPECT_NEAR(s.last_screen_rect.rect.width, 160, 0.01);  // snapped to rest, not sliding

  fs::path bare = temp / "bare";
  fs::create_directories(bare);
  // Kept for comparison, because a failed set_folder must change nothing: the session goes on with
  // the old paths.
  fs::path old_screen = s.sources.screen_path;
  auto moved = s.set_folder(bare);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().to_string(), "package has no recording/metadata.json");
  EXPECT_EQ(s.sources.screen_path, old_screen);
  EXPECT_EQ(s.screen.path, old_screen);

  fs::path renamed = temp / "Renamed.clipwright";
  fs::rename(folder, renamed);
  // The folder was renamed while the session was open. set_folder works out the paths again and
  // drops the reader, and the next frame opens the file at its new place.
  ASSERT_TRUE(s.set_folder(renamed));
  EXPECT_EQ(s.sources.screen_path, renamed / "recording" / "channel-1-display-0.mp4");
  EXPECT_EQ(s.screen.path, s.sources.screen_path);
  EXPECT_FALSE(s.screen.reader);
  EXPECT_TRUE(compose_frame(s, 500, 192, 108));

  EXPECT_EQ(voice_over_path(s, "take-1.m4a"), renamed / "voiceovers" / "take-1.m4a");
  // A name that would lead out of the voice-over folder gives no path at all.
  EXPECT_FALSE(voice_over_path(s, "../take-1.m4a"));
  write_text(renamed / "assets" / "song.mp3", "sound");
  // The song lies directly in the assets folder, so it is found by its file name although the
  // reference has a folder in front.
  EXPECT_EQ(resolve_audio_asset(s, "Collection/song.mp3"), renamed / "assets" / "song.mp3");
}

TEST(PreviewImage, PictureTimeAndWidth) {
  struct Case {
    double length, t;
  };
  // The values fit a tenth of the length, but at least 1000 ms, at most 100 ms before the end and
  // not below 0: 60000 gives 6000, 5000 gives 1000, 500 gives 500 - 100 = 400, and 50 gives 0.
  for (auto [length, t] : std::vector<Case>{{60000, 6000}, {500, 400}, {50, 0}, {0, 0}, {5000, 1000}})
    EXPECT_EQ(preview_picture_time(length), t) << length;
  CanvasLayout canvas;
  canvas.geometry.canvas = {0, 0, 1777.7777777777778, 1000};
  EXPECT_EQ(preview_width(canvas), 960u);
  // Scaled to a height of 540 this is 960.5, which rounds to 961; the result is brought down to an
  // even number.
  canvas.geometry.canvas.width = 960.5 / 540 * 1000;  // 961 after rounding
  EXPECT_EQ(preview_width(canvas), 960u);
}

// The process ends while writers still run: the join at exit waits for them
// with everything they use still there, their warning on a folder that is no
// package too, the logger made by the first writer's warning.
TEST(PreviewWriters, AnExitDuringAWriteWaitsForItWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, its statics unmade
  const std::filesystem::path nowhere = std::filesystem::temp_directory_path() / "cw-no-package-here";
  // The block runs in a child process. std::exit destroys static objects while the eight writers
  // may still be running, so a writer that outlived what it uses could crash the child, and the
  // exit code would no longer be 0.
  EXPECT_EXIT(
      {
        spawn_preview_writer(nowhere);
        join_preview_writers();
        for (int i = 0; i < 8; ++i) spawn_preview_writer(nowhere);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cw::session
