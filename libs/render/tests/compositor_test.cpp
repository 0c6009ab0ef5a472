// Frames drawn and read back on the headless device.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "gpu_fixture.hpp"

namespace cw::render {
namespace {

using testing::Gpu;
using testing::pixel;
using Px = std::array<int, 4>;

// Gives a frame with a backdrop and no layers, hold key or transition; the tests add what they
// need to it.
ComposedFrame solid_frame(std::uint32_t w, std::uint32_t h, Color c) {
  ComposedFrame frame;
  frame.width = w;
  frame.height = h;
  frame.backdrop.value = Backdrop::Color{c};
  return frame;
}

// The tolerance is in steps of an 8-bit channel. Comparing one channel at a time lets a failure
// name the channel that is off.
void expect_near(const Px& actual, const Px& expected, int tolerance, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " channel " << i;
}

// Before the first draw the compositor has neither a target nor a held frame. The default backdrop
// leaves all 5 × 3 × 4 = 60 bytes at 0, alpha included.
TEST(DrawLayers, EmptyFrameIsTransparentAndZeroSizeDrawsOnePixel) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  EXPECT_FALSE(g.compositor->target());
  EXPECT_FALSE(g.compositor->held_frame());

  ComposedFrame empty;
  empty.width = 5;
  empty.height = 3;
  FrameImage image = g.draw(empty);
  EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(5 * 3 * 4, 0));

  // A size of 0 × 0 is raised to 1 × 1, and the backdrop still fills that pixel, so the image has
  // four bytes and is not empty.
  FrameImage tiny = g.draw(solid_frame(0, 0, {0, 1, 0, 1}));
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, 1u);
  EXPECT_EQ(tiny.pixels, (std::vector<std::uint8_t>{0, 255, 0, 255}));
}

// A GUI renderer draws into whatever it bound, with its own viewport and
// blend; the target is shown by it as it is (linear, no mipmaps).
TEST(DrawLayers, LeavesTheCallersBindingViewportAndBlendAsFound) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  // Stands in for the caller: a framebuffer of its own, 8 × 8, so that the binding to be found
  // again is not the default 0.
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // Four different numbers, none of them a size used by the frame, so a viewport left over from
  // drawing or put back in the wrong order shows.
  glViewport(1, 2, 3, 4);
  glEnable(GL_BLEND);
  // The colour and alpha factors differ, so putting back one pair for both would fail the check
  // below.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
  glDisable(GL_SCISSOR_TEST);

  ComposedFrame frame = solid_frame(16, 9, {1, 0, 0, 1});
  frame.hold_key = 7;  // the held frame's copy binds framebuffers too
  // draw_layers is called directly, without a read back after it, so the state queried next is
  // what drawing alone left behind.
  ASSERT_TRUE(draw_layers(*g.compositor, frame));

  GLint bound = 0, viewport[4] = {}, src = 0, dst = 0, src_alpha = 0, dst_alpha = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_BLEND_SRC_RGB, &src);
  glGetIntegerv(GL_BLEND_DST_RGB, &dst);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &src_alpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &dst_alpha);
  EXPECT_EQ(static_cast<GLuint>(bound), framebuffer);
  EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
            (std::array<GLint, 4>{1, 2, 3, 4}));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ((std::array<GLint, 4>{src, dst, src_alpha, dst_alpha}),
            (std::array<GLint, 4>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO}));

  // This binds another texture, so it comes after the state checks. The filter matters because
  // OpenGL's default for shrinking uses mipmaps, and a texture without them may then count as
  // incomplete when sampled.
  GLint min_filter = 0, mag_filter = 0;
  glBindTexture(GL_TEXTURE_2D, g.compositor->target()->texture.object.name());
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
  EXPECT_EQ(min_filter, GL_LINEAR);
  EXPECT_EQ(mag_filter, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
}

TEST(DrawLayers, WhiteSamplesOpaqueWhite) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  ComposedFrame frame;
  frame.width = 4;
  frame.height = 4;
  // The screen layer has a null texture. It must be drawn as opaque white rather than skipped:
  // without it the frame would stay transparent.
  frame.layers.push_back({DrawLayer::Screen{std::nullopt, std::nullopt, {}, nullptr, {}, {0, 0, 4, 4}, 0}});
  FrameImage image = g.draw(frame);
  EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(4 * 4 * 4, 255));
}

TEST(DrawLayers, FadeBlackOverTheHeldFrame) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  ComposedFrame old_clip = solid_frame(16, 8, {1, 0, 0, 1});
  // The key makes the compositor keep this picture after drawing it. The frames drawn next have no
  // hold key of their own, so they leave it in place.
  old_clip.hold_key = 42;
  g.draw(old_clip);
  ASSERT_TRUE(g.compositor->held_frame());
  EXPECT_EQ(g.compositor->held_key(), 42u);

  ComposedFrame next = solid_frame(16, 8, {0, 0, 1, 1});
  // The first half of the fade darkens the held picture and the second brings up the new one. At
  // 0.25 the old red is halfway to black, 255 × 0.5 = 127.5, and at 0.75 the new blue is halfway
  // up again, hence 128 with a tolerance of 1.
  next.transition = TransitionRequest{true, 42, 0.25f, TransitionKind::FadeBlack};
  expect_near(pixel(g.draw(next), 3, 3), {128, 0, 0, 255}, 1, "old picture under half black");
  next.transition->progress = 0.75f;
  expect_near(pixel(g.draw(next), 3, 3), {0, 0, 128, 255}, 1, "new picture under half black");
  // The held picture has key 42, so a request for 41 must not show it. In the first half there is
  // then nothing to fade from, and the result is opaque black instead of the wrong clip or the new
  // one.
  next.transition->key = 41;
  next.transition->progress = 0.25f;
  expect_near(pixel(g.draw(next), 3, 3), {0, 0, 0, 255}, 0, "another key: black");
}

TEST(DrawLayers, HoldsOfOneSizeShareATexture) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  ComposedFrame frame = solid_frame(8, 8, {0, 1, 0, 1});
  frame.hold_key = 1;
  g.draw(frame);
  // Only the address is kept, for comparison; nothing is read through it.
  const GpuTexture* first = g.compositor->held_frame().get();
  frame.hold_key = 2;
  g.draw(frame);
  EXPECT_EQ(g.compositor->held_frame().get(), first);
  EXPECT_EQ(g.compositor->held_key(), 2u);
  // The hold key stays 2 here. The changed width alone has to bring a new texture, since the copy
  // must have the size of the frame.
  frame.width = 9;
  g.draw(frame);
  EXPECT_NE(g.compositor->held_frame().get(), first);
  EXPECT_EQ(g.compositor->held_frame()->width, 9u);
}

// The uniform buffer holds 256 records; the layers past them are the top
// ones (cursor, captions, labels) and must still be drawn.
TEST(DrawLayers, DrawsPastTheUniformBufferInBatches) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  ComposedFrame frame;
  frame.width = 20;
  frame.height = 15;
  // One layer for each pixel, left to right and top to bottom: 20 × 15 = 300. Red is i % 250 + 5,
  // which runs from 5 to 254, so neighbouring layers differ and a layer drawn with another one's
  // record shows.
  for (int i = 0; i < 300; ++i) {
    const float shade = static_cast<float>(i % 250 + 5) / 255.0f;
    frame.layers.push_back(
        {DrawLayer::SolidRect{std::nullopt,
                              {static_cast<double>(i % 20), static_cast<double>(i / 20), 1, 1},
                              {shade, 0, 1, 1},
                              0}});
  }
  FrameImage image = g.draw(frame);
  EXPECT_EQ(pixel(image, 0, 0), (Px{5, 0, 255, 255}));
  // Layer 255 lies at x 15, y 12, since 12 × 20 + 15 = 255, and its red is 255 % 250 + 5 = 10. The
  // last layer, 299, has red 49 + 5 = 54.
  EXPECT_EQ(pixel(image, 15, 12), (Px{255 % 250 + 5, 0, 255, 255}))
      << "draw 256, the first of the second batch";
  EXPECT_EQ(pixel(image, 19, 14), (Px{299 % 250 + 5, 0, 255, 255})) << "the last layer";
}

TEST(DrawLayers, FrameBeyondTheDeviceIsRefused) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  // The limit comes from the device, so the test holds on any GPU. One side beyond it is enough
  // for a refusal; the height here is only 16.
  const std::uint32_t limit = g.gpu.device->limits().max_texture_2d;
  auto drawn = draw_layers(*g.compositor, solid_frame(limit + 1, 16, {1, 0, 0, 1}));
  ASSERT_FALSE(drawn);
  ASSERT_TRUE(drawn.error().is<RenderError::Limit>());
  const std::string& message = drawn.error().get_if<RenderError::Limit>()->message;
  EXPECT_NE(message.find(std::to_string(limit)), std::string::npos) << message;
  // The size has to be checked before anything is allocated, otherwise a target would exist after
  // the refusal.
  EXPECT_FALSE(g.compositor->target()) << "nothing was made";
}

// Fills a picture whose channels change from pixel to pixel, so that a sample taken slightly off
// shows. Colours are premultiplied: at x 10, y 2 of a transparent pattern alpha is 76 and red is
// 50 × 76 / 255 = 14. An opaque pattern has alpha 255 and keeps its colours unchanged.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, bool transparent) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      const unsigned a = transparent ? (x * 7 + y * 3) % 256 : 255;
      p[0] = static_cast<std::uint8_t>((x * 5 % 256) * a / 255);
      p[1] = static_cast<std::uint8_t>((y * 3 % 256) * a / 255);
      p[2] = static_cast<std::uint8_t>(((x ^ y) % 256) * a / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  return px;
}

// Drawing each quad only where it can change the picture, in pieces with
// cheaper shader variants, must give exactly the picture of the whole
// quads: every layer kind, shadows cut to their reach, holes, layers that
// hide what is under them, and a transition over the held frame.
TEST(DrawLayers, CutDrawsGiveThePictureOfWholeQuads) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  // Opaque and partly transparent pictures are both needed: what lies under an opaque layer may be
  // left out, what lies under a transparent one may not.
  const TextureRef screen = g.upload(640, 360, pattern(640, 360, false));
  const TextureRef camera = g.upload(120, 120, pattern(120, 120, false));
  const TextureRef sprite = g.upload(24, 24, pattern(24, 24, true));
  const TextureRef title = g.upload(200, 40, pattern(200, 40, true));
  auto lut = create_lut_texture(g.gpu.device, *g.gpu.queue, Lut::identity(5), "look");
  ASSERT_TRUE(lut) << lut.error().to_string();

  ComposedFrame frame;
  frame.width = 640;
  frame.height = 360;
  frame.backdrop.value = Backdrop::Gradient{
      {{{0.1f, 0.2f, 0.5f, 1}, 0.0f}, {{0.6f, 0.2f, 0.6f, 1}, 0.6f}, {{0.9f, 0.5f, 0.3f, 1}, 1.0f}},
      {0, 0},
      {1, 1}};
  // The edges lie between pixels, 53.3 on the left and 53.3 + 533.4 = 586.7 on the right, where a
  // cut rounded the wrong way would lose partly covered pixels.
  const Rect screen_rect{53.3, 30, 533.4, 300};
  const LayerShadow shadow{{0, 0, 0, 0.5f}, {0, 4}, 10, 0.8f, 0};
  frame.layers.push_back({DrawLayer::Screen{shadow, 1.5f, {1, 1, 1, 0.3f}, screen, {}, screen_rect, 5}});
  CameraGrade grade;
  grade.temperature = 0.2f;
  grade.gamma = {1.1f, 1, 1};
  grade.hue = 0.1f;
  grade.lut_mix = 0.7f;
  grade.grain = 0.1f;
  grade.sharpen = 0.2f;
  frame.layers.push_back(
      {DrawLayer::Camera{shadow, grade, camera, {}, {460, 180, 160, 160}, *lut, 80, true}});
  frame.layers.push_back({DrawLayer::Mask{
      4, MaskKind{MaskKind::Highlight{0.5f, screen_rect, {{100, 66.5, 133, 67}, {300, 166, 166.7, 100}}}}}});
  frame.layers.push_back({DrawLayer::Mask{
      3, MaskKind{MaskKind::Blur{
             6, 0.3f, {0.1, 0.1, 0.3, 0.2}, {0, 0, 1, 1}, {70, 250, 180, 60}, {0, 0, 1, 1}, screen}}}});
  frame.layers.push_back({DrawLayer::SolidRect{
      LayerShadow{{0, 0, 0.2f, 1}, {3, 5}, 6, 1, 12}, {20, 200, 90, 70}, {0.9f, 0.8f, 0.1f, 1}, 7}});
  frame.layers.push_back({DrawLayer::ClickRing{{1, 1, 0, 0.4f}, {1, 0.6f, 0, 0.9f}, {233, 133}, 8, 1}});
  frame.layers.push_back({DrawLayer::Bitmap{shadow, title, {}, {186, 13, 266, 40}, 3, 0.9f, 0}});
  frame.layers.push_back({DrawLayer::Bitmap{std::nullopt, title, {}, {400, 300, 200, 40}, 0, 1.0f, 2}});
  frame.layers.push_back({DrawLayer::Sprite{sprite, {233, 133, 16, 16}, {233, 133}, 0.2f, 1.0f}});
  // Drawing this frame also stores it under key 7, which the transitions below ask for. It must
  // therefore come first in the loop, and the variants made from it clear the key so that they
  // don't replace it.
  frame.hold_key = 7;

  ComposedFrame next = frame;
  next.hold_key.reset();
  // Index 2 is the highlight mask. The variants below replace the layer at the same index, so a
  // layer inserted before it would change what they test.
  next.layers.erase(next.layers.begin() + 2);
  // At 0.3 the fade is in its first half and shows the held picture; the 0.6 of the next variant
  // is in the second half and shows the new one.
  next.transition = TransitionRequest{true, 7, 0.3f, TransitionKind::FadeBlack};
  ComposedFrame covered = next;
  covered.transition->progress = 0.6f;
  // An opaque rectangle over the whole 640 × 360 frame hides all the layers before it, the case in
  // which the most drawing can be left out.
  covered.layers.push_back({DrawLayer::SolidRect{std::nullopt, {0, 0, 640, 360}, {0.2f, 0.3f, 0.4f, 1}, 0}});
  // A picture backdrop is kept as well.
  ComposedFrame pictured = frame;
  pictured.hold_key.reset();
  pictured.backdrop.value = Backdrop::Image{camera};

  // Holes large enough that their insides are left undrawn.
  ComposedFrame holes = frame;
  holes.hold_key.reset();
  // The two holes overlap, from x 250.5 to 360 and y 150 to 240.5, so an area inside both must
  // come out right as well. Their half-pixel edges test the border between drawn and undrawn.
  holes.layers[2] = {DrawLayer::Mask{
      4, MaskKind{MaskKind::Highlight{0.5f, screen_rect, {{60, 40, 300, 200.5}, {250.5, 150, 250, 160}}}}}};

  // Holes off the target: no pixel looks at them.
  ComposedFrame off = holes;
  // The first hole ends at -400 + 300 = -100 and the second begins at 700, beyond the width of
  // 640.
  off.layers[2] = {DrawLayer::Mask{
      4, MaskKind{MaskKind::Highlight{0.5f, screen_rect, {{-400, 40, 300, 200}, {700, 10, 50, 50}}}}}};

  // A large round camera, graded: its corners are left out.
  ComposedFrame round = holes;
  // A corner radius of 165 on a side of 330 makes a full circle. Its position, 300.5 by 20.25, is
  // off the pixel grid in both directions.
  round.layers.push_back(
      {DrawLayer::Camera{shadow, grade, camera, {}, {300.5, 20.25, 330, 330}, *lut, 165, false}});

  for (const ComposedFrame* f : {&frame, &next, &covered, &pictured, &holes, &off, &round}) {
    // The picture of the whole quads is drawn first and serves as the reference for the three cut
    // draws of the same frame.
    g.compositor->cut_draws = false;
    const FrameImage whole = g.draw(*f);
    g.compositor->cut_draws = true;
    // Thrice: the backdrop and the shadow under the screen are kept from
    // the second time on and copied the third.
    for (int time = 1; time <= 3; ++time) {
      const FrameImage cut = g.draw(*f);
      ASSERT_EQ(whole.pixels.size(), cut.pixels.size());
      std::size_t differ = 0, first = 0;
      // Counts the differing bytes and remembers the index of the first: differ++ yields 0 just
      // once. With no difference the index stays 0, which is still valid for the message below.
      for (std::size_t i = 0; i < cut.pixels.size(); ++i)
        if (cut.pixels[i] != whole.pixels[i] && differ++ == 0) first = i;
      // Turns the byte index into a place: byte 10246 belongs to pixel 2561, which is x 1, y 4 in
      // rows of 640, and to channel 2. The tolerance is zero, as cutting must not change even a
      // rounding.
      EXPECT_EQ(differ, 0u) << "time " << time << ", first at pixel (" << first / 4 % 640 << ", "
                            << first / 4 / 640 << ") channel " << first % 4 << ": " << int{cut.pixels[first]}
                            << " cut, " << int{whole.pixels[first]} << " whole";
    }
  }
}

// Leading draws that sample no texture, or a picture fixed at upload, are
// drawn once and kept while they repeat; any change to them, another
// picture, and any change of a video texture's pixels, shows.
TEST(DrawLayers, KeptBackdropFollowsItsChanges) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  ComposedFrame frame = solid_frame(64, 32, {1, 0, 0, 1});
  frame.layers.push_back({DrawLayer::SolidRect{
      LayerShadow{{0, 0, 0, 1}, {2, 2}, 3, 0.5f, 0}, {8, 8, 20, 10}, {0, 1, 0, 0.5f}, 2}});
  // Pixel (50, 4) lies clear of the rectangle, which covers x 8 to 28 and y 8 to 18, and of its
  // shadow, so it shows the backdrop alone. Three equal draws give the compositor time to keep it
  // before it changes.
  for (int time = 0; time < 3; ++time) EXPECT_EQ(pixel(g.draw(frame), 50, 4), (Px{255, 0, 0, 255}));
  frame.backdrop.value = Backdrop::Color{{0, 0, 1, 1}};
  EXPECT_EQ(pixel(g.draw(frame), 50, 4), (Px{0, 0, 255, 255})) << "a new backdrop colour";
  EXPECT_EQ(pixel(g.draw(frame), 50, 4), (Px{0, 0, 255, 255}));
  frame.width = 65;
  // The colour is the same as before, so this guards against a kept picture of 64 columns being
  // used for a target of 65.
  EXPECT_EQ(pixel(g.draw(frame), 50, 4), (Px{0, 0, 255, 255})) << "a new size";

  // The backdrop stays while the shadow moves with its layer.
  for (double x : {8, 9, 10, 11, 11, 11}) {
    // The layer moves on each of the first draws and then rests at 11, so both a shadow that
    // changes and one that repeats are compared with the whole quads.
    std::get<DrawLayer::SolidRect>(frame.layers[0].value).rect.x = x;
    g.compositor->cut_draws = false;
    const FrameImage whole = g.draw(frame);
    g.compositor->cut_draws = true;
    EXPECT_EQ(g.draw(frame).pixels, whole.pixels) << "layer at " << x;
  }

  // Two pictures of one size take turns as the backdrop.
  const TextureRef dark = g.upload(4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 40));
  const TextureRef light = g.upload(4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 200));
  ComposedFrame pictured = solid_frame(16, 16, {0, 0, 0, 1});
  // The frames differ in nothing but the texture handle, so a comparison by size or layout would
  // take one picture for the other. Dark comes three times first, long enough to be kept, and
  // later returns after light.
  for (const TextureRef& picture : {dark, dark, dark, light, light, dark, light}) {
    pictured.backdrop.value = Backdrop::Image{picture};
    EXPECT_EQ(pixel(g.draw(pictured), 8, 8)[0], picture == dark ? 40 : 200);
  }

  // A video texture as the backdrop: its pixels change under the same handle.
  auto texture = new_video_texture(g.gpu.device, 4, 4, "backdrop");
  ASSERT_TRUE(texture) << texture.error().to_string();
  const TextureRef picture = std::make_shared<const GpuTexture>(std::move(*texture));
  ComposedFrame shown = solid_frame(16, 16, {0, 0, 0, 1});
  shown.backdrop.value = Backdrop::Image{picture};
  // The handle and the frame stay equal throughout and only the pixels change. Had the backdrop
  // been kept after the first 40s, the fourth draw would still show 40 instead of 200.
  for (std::uint8_t shade : {40, 40, 40, 200, 200}) {
    const std::vector<std::uint8_t> pixels(4 * 4 * 4, shade);
    ASSERT_TRUE(g.gpu.queue->write_texture(picture->texture, pixels));
    EXPECT_EQ(pixel(g.draw(shown), 8, 8)[0], shade);
  }
}

// Reading without a target is an ordinary error with a message, not an empty image.
TEST(ReadBack, NothingRenderedBeforeTheFirstDraw) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  auto image = read_back_frame(*g.compositor);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().to_string(), "nothing rendered");
}

TEST(ReadBack, TwiceGivesTheSameBytesAndANewSizeItsOwn) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  // A row of 65 pixels takes 260 bytes, so padding to a larger power of two would change the total
  // of 780. Pixel (64, 2) is the last one and starts at byte 776.
  ASSERT_TRUE(draw_layers(*g.compositor, solid_frame(65, 3, {1, 0, 0, 1})));
  auto first = read_back_frame(*g.compositor);
  auto second = read_back_frame(*g.compositor);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->pixels.size(), 65u * 3 * 4) << "rows are not padded";
  EXPECT_EQ(first->pixels, second->pixels);
  EXPECT_EQ(pixel(*second, 64, 2), (Px{255, 0, 0, 255}));

  // The second frame is smaller, 512 bytes against 780, so a buffer left at the earlier size would
  // show in the byte count.
  ASSERT_TRUE(draw_layers(*g.compositor, solid_frame(64, 2, {0, 1, 0, 1})));
  auto third = read_back_frame(*g.compositor);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->width, 64u);
  EXPECT_EQ(third->pixels.size(), 64u * 2 * 4);
  EXPECT_EQ(pixel(*third, 63, 1), (Px{0, 255, 0, 255}));
}

TEST(ReadBack, RedInEitherByteOrder) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  ASSERT_TRUE(draw_layers(*g.compositor, solid_frame(3, 2, {1, 0, 0, 1})));
  // Both reads take the same drawn frame. pixel returns the bytes as they are stored, so red moves
  // from the first byte to the third, while green and alpha keep their places.
  auto rgba = read_back_frame(*g.compositor, PixelOrder::Rgba);
  auto bgra = read_back_frame(*g.compositor, PixelOrder::Bgra);
  ASSERT_TRUE(rgba && bgra);
  EXPECT_EQ(pixel(*rgba, 2, 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*bgra, 2, 1), (Px{0, 0, 255, 255}));
  EXPECT_EQ(bgra->order, PixelOrder::Bgra);
}

TEST(ReadBack, TopRowFirst) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  ComposedFrame frame;
  frame.width = 4;
  frame.height = 4;
  // Covers only the row at y 0, the top one in frame coordinates. OpenGL counts rows from the
  // bottom, so a missing or doubled flip would put the red in the last row.
  frame.layers.push_back({DrawLayer::SolidRect{std::nullopt, {0, 0, 4, 1}, {1, 0, 0, 1}, 0}});
  FrameImage image = g.draw(frame);
  EXPECT_EQ(pixel(image, 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 0, 3), (Px{0, 0, 0, 0}));
}

// Straight into the caller's bytes: the same as read_back_frame, in either
// order; nothing drawn or a buffer of another size is refused.
TEST(ReadBack, IntoTheCallersBytesAsReadBackFrame) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  // 6 × 4 pixels of four bytes, 96 in all. The size must match exactly: the buffer that is one
  // pixel short at the end is refused.
  std::vector<std::uint8_t> out(6 * 4 * 4);
  auto early = read_back_frame_into(*g.compositor, out);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().to_string(), "nothing rendered");

  // Red and blue differ in the backdrop as well as in the layer, so the two byte orders give
  // different results. The same buffer serves both, which also shows that the second read
  // overwrites the first.
  ComposedFrame frame = solid_frame(6, 4, {1, 0.5, 0, 1});
  frame.layers.push_back({DrawLayer::SolidRect{std::nullopt, {0, 0, 3, 2}, {0, 0, 1, 0.5}, 0}});
  ASSERT_TRUE(draw_layers(*g.compositor, frame));
  for (PixelOrder order : {PixelOrder::Rgba, PixelOrder::Bgra}) {
    ASSERT_TRUE(read_back_frame_into(*g.compositor, out, order));
    auto image = read_back_frame(*g.compositor, order);
    ASSERT_TRUE(image) << image.error().to_string();
    EXPECT_EQ(out, image->pixels);
  }
  std::vector<std::uint8_t> small(out.size() - 4);
  EXPECT_FALSE(read_back_frame_into(*g.compositor, small));
}

// Frames in flight: each read started after a draw gives that frame's bytes
// (as read_back_frame does), oldest first, in its own size and order.
TEST(ReadBack, ReadsInFlightComeBackInOrder) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  std::vector<std::uint8_t> out(6 * 4 * 4);
  EXPECT_EQ(start_read_back(*g.compositor).error().to_string(), "nothing rendered");
  EXPECT_EQ(finish_read_back(*g.compositor, out).error().to_string(), "nothing rendered");

  // A frame, the byte order to read it in, and the image read_back_frame gave for it, which the
  // reads in flight must reproduce.
  struct Drawn {
    ComposedFrame frame;
    PixelOrder order;
    FrameImage image;
  };
  std::vector<Drawn> drawn;
  // The third frame is 5 pixels wide, 80 bytes instead of 96, and the second uses the other byte
  // order. Each queued read therefore has to remember its own size and order.
  for (const auto& [colour, width, order] :
       std::vector<std::tuple<Color, std::uint32_t, PixelOrder>>{{{1, 0, 0, 1}, 6, PixelOrder::Rgba},
                                                                 {{0, 1, 0, 1}, 6, PixelOrder::Bgra},
                                                                 {{0, 0, 1, 0.5f}, 5, PixelOrder::Rgba},
                                                                 {{1, 1, 0, 1}, 6, PixelOrder::Rgba}}) {
    Drawn d{solid_frame(width, 4, colour), order, {}};
    d.frame.layers.push_back({DrawLayer::SolidRect{std::nullopt, {0, 0, 3, 2}, {0, 0, 1, 0.5}, 0}});
    ASSERT_TRUE(draw_layers(*g.compositor, d.frame));
    auto image = read_back_frame(*g.compositor, order);
    ASSERT_TRUE(image) << image.error().to_string();
    d.image = std::move(*image);
    drawn.push_back(std::move(d));
  }
  // Two rounds: the pixel buffers of the first are used again.
  for (int round = 0; round < 2; ++round) {
    // All four reads are started before any is finished, and the target is drawn over in between.
    // A read that looked at the target only when finished would return the last frame four times.
    for (const Drawn& d : drawn) {
      ASSERT_TRUE(draw_layers(*g.compositor, d.frame));
      ASSERT_TRUE(start_read_back(*g.compositor, d.order));
    }
    EXPECT_EQ(read_backs_pending(*g.compositor), drawn.size());
    for (const Drawn& d : drawn) {
      // Sized for this frame, since finish_read_back takes no other size.
      std::vector<std::uint8_t> bytes(d.image.pixels.size());
      ASSERT_TRUE(finish_read_back(*g.compositor, bytes));
      EXPECT_EQ(bytes, d.image.pixels) << "round " << round;
    }
    EXPECT_EQ(read_backs_pending(*g.compositor), 0u);
  }

  // A buffer of another size is refused and the read dropped.
  ASSERT_TRUE(draw_layers(*g.compositor, drawn[0].frame));
  ASSERT_TRUE(start_read_back(*g.compositor));
  std::vector<std::uint8_t> small(out.size() - 4);
  EXPECT_FALSE(finish_read_back(*g.compositor, small));
  // A refused read still leaves the queue. If it stayed, the next call would get this old frame,
  // and later results would all be one frame late.
  EXPECT_EQ(read_backs_pending(*g.compositor), 0u);
}

// Frames in flight taken without a copy: each mapped frame holds that
// frame's bytes, readable from another thread while later frames are drawn
// and read, until it is given back (in any order); the buffers given back
// serve the next reads.
TEST(ReadBack, MappedReadsHoldTheirFramesUntilGivenBack) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  EXPECT_EQ(map_read_back(*g.compositor).error().to_string(), "nothing rendered");
  const std::vector<Color> colours{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}, {1, 1, 0, 1}};
  std::vector<ComposedFrame> frames;
  std::vector<std::vector<std::uint8_t>> expected;
  for (const Color& colour : colours) {
    ComposedFrame frame = solid_frame(6, 4, colour);
    frame.layers.push_back({DrawLayer::SolidRect{std::nullopt, {0, 0, 3, 2}, {0, 0, 1, 0.5}, 0}});
    ASSERT_TRUE(draw_layers(*g.compositor, frame));
    auto image = read_back_frame(*g.compositor);
    ASSERT_TRUE(image) << image.error().to_string();
    // These copies are made before any mapping starts, so the expected bytes do not depend on the
    // path under test.
    expected.push_back(std::move(image->pixels));
    frames.push_back(std::move(frame));
  }
  for (int round = 0; round < 2; ++round) {
    std::vector<MappedReadBack> held;
    for (const ComposedFrame& frame : frames) {
      ASSERT_TRUE(draw_layers(*g.compositor, frame));
      ASSERT_TRUE(start_read_back(*g.compositor));
      // The oldest read waits for its frame; the one just started stays queued.
      if (read_backs_pending(*g.compositor) == 2) {
        // With four frames this maps frame 0 after the second start, then 1 and 2, always leaving
        // one read queued. Frame 3 is still pending when the loop ends and is mapped after it.
        auto mapped = map_read_back(*g.compositor);
        ASSERT_TRUE(mapped) << mapped.error().to_string();
        held.push_back(std::move(*mapped));
      }
    }
    auto last = map_read_back(*g.compositor);
    ASSERT_TRUE(last) << last.error().to_string();
    held.push_back(std::move(*last));
    ASSERT_EQ(held.size(), frames.size());
    // Sized before the thread starts, so the thread fills existing elements and never resizes the
    // outer vector. join comes before the comparison, so the two threads never use seen at the
    // same time.
    std::vector<std::vector<std::uint8_t>> seen(held.size());
    std::thread reader([&] {
      for (std::size_t i = 0; i < held.size(); ++i)
        seen[i].assign(held[i].pixels().begin(), held[i].pixels().end());
    });
    reader.join();
    for (std::size_t i = 0; i < held.size(); ++i)
      EXPECT_EQ(seen[i], expected[i]) << "round " << round << " frame " << i;
    // The order differs from the one in which the frames were mapped. Each mapped frame is moved
    // away here, after which its pixels are empty, so they must be compared before this.
    for (std::size_t i : {2u, 0u, 3u, 1u}) give_back_read_back(*g.compositor, std::move(held[i]));
    EXPECT_TRUE(held[0].pixels().empty());
  }
}

// Without a limit a hung GPU would hang the export for ever.
TEST(ReadBack, GivesUpOnAFrameThatTakesTooLong) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  std::vector<std::uint8_t> pixels(64 * 64 * 4, 200);
  TextureRef texture = g.upload(64, 64, pixels);
  ComposedFrame heavy;
  heavy.width = 2048;
  heavy.height = 2048;
  // Two layers across 2048 × 2048 pixels keep the GPU busy well after draw_layers has returned, so
  // the wait of 1 ms set below runs out.
  for (int i = 0; i < 2; ++i)
    heavy.layers.push_back({DrawLayer::Bitmap{std::nullopt, texture, {}, {0, 0, 2048, 2048}, 0, 0.5f, 40}});
  ASSERT_TRUE(draw_layers(*g.compositor, heavy));
  g.compositor->readback_timeout = std::chrono::milliseconds(1);
  auto hurried = read_back_frame(*g.compositor);
  ASSERT_FALSE(hurried);
  EXPECT_EQ(hurried.error().to_string(), "the GPU did not finish the frame");

  // The frame is not drawn again: giving up must leave the target as it was, so that a later read
  // with more time still gets the whole picture.
  g.compositor->readback_timeout = std::chrono::seconds(60);
  auto image = read_back_frame(*g.compositor);
  ASSERT_TRUE(image) << image.error().to_string();
  EXPECT_EQ(image->pixels.size(), 2048u * 2048 * 4);
  // One layer gives 200 × 0.5 = 100. The second adds 100 to what it lets through of the first, 100
  // × (1 - 100 / 255) = 60.8, which makes 160.8, rounded to 161.
  EXPECT_EQ(pixel(*image, 1000, 1000)[3], 161) << "two layers of 200 × 0.5 over nothing";
}

}  // namespace
}  // namespace cw::render
