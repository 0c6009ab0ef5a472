// The layers of composition on a headless GPU: cursor sprites, camera
// tables, overlay media and titles, and a drawn frame read back.
#include <gtest/gtest.h>

#include "cw/render/frame_text.hpp"
#include "cw/session/compose.hpp"
#include "cw/session/layers.hpp"
#include "session_fixture.hpp"

namespace cw::session {
namespace {

using namespace cw::session::testing;
using render::DrawLayer;

// Lossless quality and full colour resolution keep the flat colour nearly exact, so the pixel
// checks can use narrow limits.
std::expected<void, std::string> solid_video(const fs::path& file, const char* colour, int w, int h,
                                             double s) {
  return media::testing::ffmpeg(
      {"-f", "lavfi", "-i", fmt::format("color=c={}:s={}x{}:r=30:d={}", colour, w, h, s), "-c:v", "libx264",
       "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv444p", file.string()});
}

// Rows are packed without gaps at four bytes a pixel, and fractions of a coordinate are cut off.
// There is no range check, so the point must lie in the image; the pointer is good only as long as
// the image lives.
const std::uint8_t* pixel(const render::FrameImage& image, double x, double y) {
  auto ix = static_cast<std::size_t>(x), iy = static_cast<std::size_t>(y);
  return image.pixels.data() + (iy * image.width + ix) * 4;
}

class LayersTest : public SessionTest {};

TEST_F(LayersTest, CursorSpritesAreDrawnOncePerPairAndFallBackInOrder) {
  ProjectSession s = open(package("Sprites", indexed_video(64, 36, 30, 1), 1000));
  auto arrow = cursor_sprite(s, "macos", "arrow");
  ASSERT_TRUE(arrow);
  // The label joins set and kind, the same pair that keys the sprite cache.
  EXPECT_EQ(arrow->texture->texture.label, "cursor macos/arrow");
  EXPECT_EQ(cursor_sprite(s, "macos", "arrow"), arrow);  // the same sprite, not drawn again
  EXPECT_FALSE(cursor_sprite(s, "no-such-set", "arrow"));
  // A miss is stored under its pair as well, so asking again for a set that does not exist finds
  // the stored answer.
  EXPECT_TRUE(s.cursor_set_sprites.contains({"no-such-set", "arrow"}));
  EXPECT_FALSE(cursor_sprite(s, "no-such-set", "arrow"));

  // A kind the set does not draw: the recorded image of it, else the set's arrow.
  CursorSprite recorded{arrow->texture, {1, 1}, {10, 10}};
  s.cursor_sprites["weird"] = recorded;
  // Addresses are compared, not contents: the recorded sprite shares the arrow's texture, so only
  // the address tells which of the two was chosen.
  EXPECT_EQ(cursor_picture(s, "macos", "weird"), &s.cursor_sprites.at("weird"));
  s.cursor_sprites.erase("weird");
  EXPECT_EQ(cursor_picture(s, "macos", "weird"), arrow.get());
  // "macos-tahoe" uses the recorded images only: the kind, then "arrow".
  s.cursor_sprites.clear();
  EXPECT_EQ(cursor_picture(s, "macos-tahoe", "arrow"), nullptr);
  s.cursor_sprites["arrow"] = recorded;
  EXPECT_EQ(cursor_picture(s, "macos-tahoe", "pointingHand"), &s.cursor_sprites.at("arrow"));
}

TEST_F(LayersTest, CameraTablesAreFoundOnceByName) {
  fs::path folder = package("Looks", indexed_video(64, 36, 30, 1), 1000);
  ProjectSession s = open(folder);
  std::string cube = "LUT_3D_SIZE 2\n";
  for (int i = 0; i < 8; ++i) cube += fmt::format("{} {} {}\n", i & 1, (i >> 1) & 1, (i >> 2) & 1);
  write_text(folder / "assets" / "film.cube", cube);
  fs::path root = temp / "root";
  write_text(root / "luts" / "warm.cube", cube);
  write_text(root / "luts" / "looks" / "cold.cube", cube);
  // Put ahead of the roots already there, so the tables written above are found first.
  s.asset_roots.roots.insert(s.asset_roots.roots.begin(), root);

  LogCapture log;
  auto film = camera_lut(s, "looks/film.cube");  // the project's assets first, by its last part
  ASSERT_TRUE(film);
  EXPECT_EQ(film->texture.label, (folder / "assets" / "film.cube").string());
  // Spaces and tabs around the name are trimmed and the .cube ending may be left off. The cache is
  // keyed by the trimmed name, as the next check shows.
  EXPECT_TRUE(camera_lut(s, " warm \t"));
  EXPECT_EQ(s.lut_cache->first, "warm");
  EXPECT_TRUE(camera_lut(s, "looks/cold.cube"));  // then the roots, by its whole name
  // A blank name and an absent one both mean no table. Neither may add to the messages counted
  // below.
  EXPECT_FALSE(camera_lut(s, "   "));
  EXPECT_FALSE(camera_lut(s, std::nullopt));
  EXPECT_FALSE(camera_lut(s, "missing"));
  // The repeat is deliberate: a failed lookup is remembered, so a frame drawn many times a second
  // does not fill the log.
  EXPECT_FALSE(camera_lut(s, "missing"));
  EXPECT_EQ(log.count("camera LUT missing not found"), 1u);
  // A name whose last part is no plain file name is not looked for in the assets.
  EXPECT_FALSE(camera_lut(s, "x/.."));
}

// Drives overlay_layers directly with a hand-made media cache and no open project. The test
// framework builds a new fixture for each test, so the cache starts empty of readers and bitmaps
// every time.
class OverlayTest : public SessionTest {
 protected:
  void SetUp() override {
    // The base step has to be called by hand and come first, since an override replaces it and the
    // lines below already use the temporary folder.
    SessionTest::SetUp();
    fs::create_directories(temp / "pkg");
    ASSERT_TRUE(media::testing::make_indexed_clip(temp / "pkg" / "clip.mp4", 64, 36, 30, 2.2));
    // The clip lasts 2.2 seconds, 66 frames, which leaves room for the latest source time read
    // below, 1500 ms.
    cache.media["v"] = project::MediaItem{.id = "v", .path = "clip.mp4", .kind = project::MediaKind::Video};
    // This path climbs out of the package folder; the image after it names a file that is not
    // written. Both must yield no layer.
    cache.media["outside"] =
        project::MediaItem{.id = "outside", .path = "../clip.mp4", .kind = project::MediaKind::Video};
    cache.media["img"] =
        project::MediaItem{.id = "img", .path = "missing.png", .kind = project::MediaKind::Image};
  }
  VisibleClip media_clip(std::string id, std::string media, double source_start, std::string placement) {
    VisibleClip v;
    v.clip.id = std::move(id);
    v.clip.media = std::move(media);
    v.clip.source_start_ms = source_start;
    v.clip.placement = std::move(placement);
    return v;
  }
  // Each call starts a new list of layers but goes through the same cache, so what one call
  // decodes or rasterises is there for the next. The tests for reuse depend on that.
  std::vector<DrawLayer> layers_of(std::span<const VisibleClip> clips, double t, std::uint32_t w,
                                   std::uint32_t h) {
    std::vector<DrawLayer> layers;
    overlay_layers(cache, gpu.device, *gpu.queue, temp / "pkg", clips, t, w, h, std::nullopt, layers);
    return layers;
  }
  MediaCache cache;
};

TEST_F(OverlayTest, TwoClipsOfOneVideoEachShowTheirOwnFrame) {
  // Both clips use the same media but start one second apart in it. A reader shared between them
  // would have to jump back and forth, or would show one clip the other's picture.
  std::vector<VisibleClip> clips{media_clip("a", "v", 0, "pip-tl"), media_clip("b", "v", 1000, "pip-br")};
  render::Compositor c = compositor();
  for (double t : {400.0, 500.0}) {  // the second frame reads on from the first
    render::ComposedFrame frame;
    frame.width = 320;
    frame.height = 180;
    frame.backdrop = {render::Backdrop::Color{{0, 0, 0, 1}}};
    frame.layers = layers_of(clips, t, 320, 180);
    ASSERT_EQ(frame.layers.size(), 2u);
    ASSERT_TRUE(render::draw_layers(c, frame));
    auto image = render::read_back_frame(c);
    ASSERT_TRUE(image);
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& r = std::get<DrawLayer::Bitmap>(frame.layers[i].value).rect;
      const std::uint8_t* p = pixel(*image, r.x + r.width / 2, r.y + r.height / 2);
      // The expected frame is the clip's source time at 30 frames per second: at t = 400 that is
      // 12 for the first clip and (400 + 1000) × 30 / 1000 = 42 for the second. The clip's red and
      // green hold the frame number, and one frame of slack allows for rounding.
      int expected = static_cast<int>((t + 1000.0 * i) * 30 / 1000);
      EXPECT_NEAR(media::testing::frame_index_of(p[0], p[1]), expected, 1) << "clip " << i << " at " << t;
    }
  }
  // Readers are kept per clip, not per media item, and the second time reuses them: two after four
  // layers.
  EXPECT_EQ(cache.videos.size(), 2u);
}

TEST_F(OverlayTest, UnsafePathsAndFailedImages) {
  LogCapture log;
  std::vector<VisibleClip> clips{media_clip("o", "outside", 0, "full"), media_clip("i", "img", 0, "full")};
  EXPECT_TRUE(layers_of(clips, 0, 320, 180).empty());
  // Asked a second time so that the count below proves the failed image is remembered.
  EXPECT_TRUE(layers_of(clips, 16, 320, 180).empty());
  EXPECT_EQ(log.count("overlay image missing.png"), 1u);  // not tried again
  // Clips that draw nothing must leave no bounds behind, and the refused path no video reader.
  EXPECT_TRUE(cache.layer_bounds.empty());
  EXPECT_TRUE(cache.videos.empty());
}

TEST_F(OverlayTest, TitleSizeMarginAndRasterisingSteps) {
  VisibleClip title;
  title.clip.id = "t";
  project::TextStyle style;
  style.content = "Three little words";
  style.size_ratio = 0.05;
  style.position01 = {0.1, 0.5};
  title.clip.text = style;
  title.anim.word_reveal = true;
  title.anim.reveal_progress = 0.5;
  // A span over this one object, so changes made to title below are seen by the next call without
  // building a list.
  auto layers = layers_of({&title, 1}, 0, 1920, 1080);
  ASSERT_EQ(layers.size(), 1u);
  // This refers into layers, which therefore has to stay alive and unchanged until the last
  // comparison of textures.
  const auto& bitmap = std::get<DrawLayer::Bitmap>(layers[0].value);
  // X is 0.1 × 1920 = 192, and the bitmap begins a margin of 32.4 further left, at 159.6. The
  // stored bounds leave the margin out on both sides, hence 64.8 less height.
  EXPECT_NEAR(bitmap.rect.x, 192 - 32.4, 1e-9);  // the text's left edge at X, its margin outside
  const project::Rect& bounds = cache.layer_bounds.at("t");
  EXPECT_NEAR(bounds.x - bitmap.rect.x, 32.4, 1e-9);
  EXPECT_NEAR(bounds.height, bitmap.rect.height - 64.8, 1e-9);
  // A step of the entrance below 1/24 keeps the bitmap; a larger one makes another.
  title.anim.reveal_progress = 0.5005f;
  auto same = layers_of({&title, 1}, 0, 1920, 1080);
  EXPECT_EQ(std::get<DrawLayer::Bitmap>(same[0].value).texture, bitmap.texture);
  title.anim.reveal_progress = 0.6f;
  auto next = layers_of({&title, 1}, 0, 1920, 1080);
  EXPECT_NE(std::get<DrawLayer::Bitmap>(next[0].value).texture, bitmap.texture);
}

TEST_F(LayersTest, DrawnFrameWithCameraCursorHighlightAndTitle) {
  ASSERT_TRUE(solid_video(temp / "camera.mp4", "lime", 64, 64, 3));
  // Set before the project is opened, since the camera is expected to be there right after open.
  // The variable lasts as long as this object, so it must stay in scope.
  ScopedEnv camera_file("CW_DEBUG_CAMERA", (temp / "camera.mp4").string());
  fs::path folder = package(
      "Everything", [](const fs::path& f) { return solid_video(f, "red", 64, 36, 3); }, 3000,
      [](project::Project& p) {
        plain_full_frame(p);
        p.config.cursor.set.id = "macos";
        project::Mask hole;
        hole.type = "highlight";
        hole.source_start_ms = 0;
        hole.source_end_ms = 3000;
        hole.highlight_mask_opacity = 0.5;
        // In source pixels of the 64 × 36 video. On the 320 × 180 frame the hole covers 80 × 45,
        // which is why (40, 20) is inside it and (240, 20) outside.
        hole.bounds = {{0, 0, 16, 9}};  // the top-left quarter of each side
        p.scenes[0].masks = {hole};
        project::Track track;
        track.kind = project::TrackKind::Text;
        project::Clip clip;
        clip.id = "title";
        clip.source_end_ms = 3000;
        project::TextStyle style;
        style.content = "HH";
        style.size_ratio = 0.1;
        style.align = "center";
        style.position01 = {0.5, 0.8};
        clip.text = style;
        track.clips = {clip};
        // Inside a lambda a failed ASSERT leaves just the lambda; the test itself goes on with the
        // tracks not set.
        ASSERT_TRUE(p.scenes[0].set_tracks({track}));
      });
  ProjectSession s = open(folder);
  ASSERT_TRUE(s.camera);
  const project::Rect& display = s.sources.screen_rect;
  // The input is replaced after opening and before composing. Places are in display units, so a
  // quarter across and half down land on (80, 90) of the 320 × 180 frame.
  s.input_log.moves = {{display.width * 0.25, display.height * 0.5, 0, 0}};
  s.input_log.cursor_ids = {"arrow"};
  render::Compositor c = compositor();
  auto frame = compose_frame(s, 1000, 320, 180);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(render::draw_layers(c, *frame));
  auto image = render::read_back_frame(c);
  ASSERT_TRUE(image);

  // These point into frame->layers, so the frame must outlive them and its list must not change.
  // If a kind appears more than once the last one is kept.
  const DrawLayer::Camera* camera = nullptr;
  const DrawLayer::Sprite* cursor = nullptr;
  const DrawLayer::Bitmap* title = nullptr;
  for (const auto& layer : frame->layers) {
    if (auto* p = std::get_if<DrawLayer::Camera>(&layer.value)) camera = p;
    if (auto* p = std::get_if<DrawLayer::Sprite>(&layer.value)) cursor = p;
    if (auto* p = std::get_if<DrawLayer::Bitmap>(&layer.value)) title = p;
  }
  ASSERT_TRUE(camera && cursor && title) << render::frame_to_text(*frame);
  // Inside the hole the screen's red is whole; outside it, half dimmed.
  EXPECT_GT(pixel(*image, 40, 20)[0], 240);
  // Full red, 255, under a cover of opacity 0.5 leaves about 128.
  EXPECT_NEAR(pixel(*image, 240, 20)[0], 128, 8);
  // The camera's square crop of its lime picture.
  const std::uint8_t* cam =
      pixel(*image, camera->rect.x + camera->rect.width / 2, camera->rect.y + camera->rect.height / 2);
  EXPECT_GT(cam[1], 230);
  EXPECT_LT(cam[0], 30);
  // The arrow's tip sits on the cursor's place (a quarter across, half down),
  // its dark body just below and right of it.
  EXPECT_FLOAT_EQ(cursor->pivot.x, 80);
  EXPECT_FLOAT_EQ(cursor->pivot.y, 90);
  int dark = 0;
  // The arrow lies over the dimmed red of about 128, so a limit of 60 separates its dark body from
  // the screen. One such pixel is enough, which leaves the exact shape of the sprite free.
  for (int y = 91; y < 100; ++y)
    for (int x = 81; x < 84; ++x) dark += pixel(*image, x, y)[0] < 60;
  EXPECT_GT(dark, 0);
  // The white title, centred on (160, 144).
  EXPECT_NEAR(title->rect.x + title->rect.width / 2, 160, 1e-9);
  EXPECT_NEAR(title->rect.y + title->rect.height / 2, 144, 1e-9);
  int white = 0;
  for (double y = title->rect.y; y < title->rect.y + title->rect.height; ++y)
    for (double x = title->rect.x; x < title->rect.x + title->rect.width; ++x) {
      const std::uint8_t* p = pixel(*image, x, y);
      // White needs both channels high: the red screen fails on green and the lime camera on red,
      // so neither can be counted as text.
      white += p[1] > 200 && p[0] > 200;
    }
  EXPECT_GT(white, 20);
}

TEST_F(LayersTest, FaceTrackingFollowsThePhotographedFace) {
  const fs::path photo = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
  // The test depends on a photograph installed with a system package and stops here with a hint if
  // it is absent, rather than failing later in ffmpeg.
  ASSERT_TRUE(fs::exists(photo)) << "scripts/setup installs python3-skimage";
  // The photograph scaled to 720 × 720 at (400, 0) of a grey 1280 × 720 camera.
  ASSERT_TRUE(media::testing::ffmpeg(
      {"-f", "lavfi", "-i", "color=gray:size=1280x720:rate=30:d=1", "-i", photo.string(), "-filter_complex",
       "[1:v]scale=720:720[p];[0:v][p]overlay=400:0", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
       "-pix_fmt", "yuv444p", (temp / "camera.mp4").string()}));
  ScopedEnv camera_file("CW_DEBUG_CAMERA", (temp / "camera.mp4").string());
  fs::path folder = package("Face", indexed_video(64, 36, 30, 1), 1000,
                            [](project::Project& p) { p.config.camera.enable_face_tracking = true; });
  ProjectSession s = open(folder);
  ASSERT_TRUE(s.face_tracker.detector);
  // The first composed frame must already have found the face; there is no second call that could
  // pick up a late result.
  auto frame = compose_frame(s, 100, 640, 360);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(s.camera && s.camera->frame);
  ASSERT_TRUE(s.face_tracker.face) << s.camera->frame->width << "x" << s.camera->frame->height << " at "
                                   << s.camera->frame->time_ms << " attempt "
                                   << s.face_tracker.last_attempt.value_or(-1) << "\n"
                                   << render::frame_to_text(*frame);
  const vision::FaceBox& face = s.face_tracker.face->box;
  // The face lies inside the photograph's square, in its upper half.
  EXPECT_GT(face.x, 400.0 / 1280);
  EXPECT_LT(face.x + face.width, 1120.0 / 1280);
  EXPECT_LT(face.y + face.height / 2, 0.5);
  // A lower limit on the height keeps a tiny stray match from passing as the face.
  EXPECT_GT(face.height, 0.1);
  // The camera's crop follows it: the face's centre is inside the window.
  const DrawLayer::Camera* camera = nullptr;
  for (const auto& layer : frame->layers)
    if (auto* p = std::get_if<DrawLayer::Camera>(&layer.value)) camera = p;
  ASSERT_TRUE(camera);
  double cx = face.x + face.width / 2;
  EXPECT_GT(cx, camera->crop.u);
  EXPECT_LT(cx, camera->crop.u + camera->crop.du);
  // Less than the full height means that the crop has moved in on the face and is not just a
  // centred cut of the whole picture.
  EXPECT_LT(camera->crop.dv, 1.0);
}

TEST_F(LayersTest, FullCanvasCameraHasSquareCornersAndNoShadow) {
  ASSERT_TRUE(solid_video(temp / "camera.mp4", "lime", 64, 64, 1));
  ScopedEnv camera_file("CW_DEBUG_CAMERA", (temp / "camera.mp4").string());
  fs::path folder = package("FullCamera", indexed_video(64, 36, 30, 1), 1000, [](project::Project& p) {
    p.config.default_layout.type = "fullscreen-camera";
    // Grain is the one camera effect set here, so the grade checked below can have no other cause,
    // and no colour table may appear with it.
    p.config.camera.grain = 0.2;
  });
  ProjectSession s = open(folder);
  auto frame = compose_frame(s, 500, 320, 180);
  ASSERT_TRUE(frame);
  const DrawLayer::Camera* camera = nullptr;
  for (const auto& layer : frame->layers)
    if (auto* p = std::get_if<DrawLayer::Camera>(&layer.value)) camera = p;
  ASSERT_TRUE(camera) << render::frame_to_text(*frame);
  EXPECT_EQ(camera->radius, 0.0f);
  EXPECT_FALSE(camera->shadow);
  EXPECT_TRUE(camera->grade);  // grain alone makes a grade
  EXPECT_FALSE(camera->lut);
}

TEST_F(LayersTest, CaptionAndShortcutSprites) {
  ProjectSession s = open(package("Texts", indexed_video(64, 36, 30, 1), 1000));
  project::Config config;
  config.captions.enable_transcript = true;
  config.captions.cw_style = "highlight";
  config.captions.enable_shortcuts = true;
  Captions captions;
  // The words meet at 400, so at the drawing time of 500 the second one is being spoken.
  captions.words = {{"one", 0, 400}, {"two", 400, 800}};
  relayout_captions(captions, false, true);
  std::vector<DrawLayer> layers;
  caption_layer(captions, config, gpu.device, *gpu.queue, 500, 1920, 1080, layers);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_TRUE(captions.highlight);  // laid out again for the style before drawing
  ASSERT_TRUE(captions.render_cache);
  // The key of the rendered caption opens with a colour, so a bitmap made in one colour is not
  // taken for another after the setting changes.
  EXPECT_TRUE(captions.render_cache->first.starts_with("#fa4a32 "));
  const auto& sprite = std::get<DrawLayer::Sprite>(layers[0].value);
  // The rectangle comes from the size of the finished texture, so the sprite is drawn at its own
  // pixel size without scaling.
  EXPECT_EQ(sprite.rect, caption_rect(config.captions.position01, 1920, 1080, sprite.texture->width,
                                      sprite.texture->height));

  ShortcutLabels labels{{{{"⌘", "S"}, 5000}}, {}};
  // 5040 is 40 ms after the label's time of 5000, in the middle of its fade, hence the opacity of
  // 0.5. The layer is added behind the caption already in the list.
  shortcut_layer(labels, config, gpu.device, *gpu.queue, 5040, 1920, 1080, layers);
  ASSERT_EQ(layers.size(), 2u);
  const auto& caps = std::get<DrawLayer::Sprite>(layers[1].value);
  EXPECT_FLOAT_EQ(caps.opacity, 0.5f);
  // The lower edge sits on a whole pixel, so the rounded value is compared exactly.
  EXPECT_EQ(caps.rect.y + caps.rect.height, std::round(shortcut_bottom(config.captions, 1080)));
  EXPECT_EQ(caps.texture->texture.label, "shortcut");
  // The texture is copied out first because caps refers into layers, and the next call adds to
  // that list, which may move its elements and leave caps dangling.
  auto first = caps.texture;
  shortcut_layer(labels, config, gpu.device, *gpu.queue, 5500, 1920, 1080, layers);
  EXPECT_EQ(std::get<DrawLayer::Sprite>(layers[2].value).texture,
            first);  // the fade changes only the opacity
}

}  // namespace
}  // namespace cw::session
