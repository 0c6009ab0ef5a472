// Each drawing mode of the composite shader against the CPU reference,
// pixel by pixel, on small targets over small textures.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "gpu_fixture.hpp"
#include "reference.hpp"

namespace cw::render {
namespace {

using testing::Gpu;

// Edge of the square target in pixels, shared by the GPU frame and the reference; the failure
// message also divides by it to turn a byte index back into x and y.
constexpr std::uint32_t kSize = 32;

// 8 × 8, opaque: red along x, green along y, a checker in blue.
reference::Image opaque_pattern() {
  reference::Image image{8, 8, std::vector<std::uint8_t>(8 * 8 * 4)};
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      std::uint8_t* p = &image.rgba[(y * 8 + x) * 4];
      // Integer division truncates, so x = 3 gives 765 / 7 = 109, while x = 7 gives exactly 255:
      // the ramp covers the whole range.
      p[0] = static_cast<std::uint8_t>(255 * x / 7);
      p[1] = static_cast<std::uint8_t>(255 * y / 7);
      // Neighbours differ by 180 in blue, so a sample taken even a fraction of a texel off shows
      // up clearly.
      p[2] = static_cast<std::uint8_t>((x + y) % 2 ? 220 : 40);
      p[3] = 255;
    }
  return image;
}

// 8 × 8, premultiplied, with a transparent border: edges of rotated
// sprites then cover nothing whichever way a boundary pixel falls.
reference::Image premultiplied_pattern() {
  // The zero fill is the transparent border: the loops run from 1 to 6 and never touch the outer
  // texels.
  reference::Image image{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 0)};
  for (std::uint32_t y = 1; y < 7; ++y)
    for (std::uint32_t x = 1; x < 7; ++x) {
      std::uint8_t* p = &image.rgba[(y * 8 + x) * 4];
      // Alpha runs from 140 at x = 1 to 240 at x = 6, so every inner texel is partly transparent.
      const unsigned a = 120 + 20 * x;
      // Colour times alpha, with 127 added so the division rounds to nearest. Each factor stays
      // below 255, which keeps every channel at or below alpha, as premultiplied data must be.
      p[0] = static_cast<std::uint8_t>((230 * a + 127) / 255);
      p[1] = static_cast<std::uint8_t>((40 * y * a / 7 + 127) / 255);
      p[2] = static_cast<std::uint8_t>((90 * a + 127) / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  return image;
}

// A warm look of edge 5 that bends the curves, with values past 1 that the
// texture clamps.
Lut warm_table() {
  Lut lut;
  lut.size = 5;
  // Red changes fastest and blue slowest: the entry for (r, g, b) starts at float (b * 25 + g * 5
  // + r) * 3, so (1, 2, 3) starts at 258.
  for (int b = 0; b < 5; ++b)
    for (int g = 0; g < 5; ++g)
      for (int r = 0; r < 5; ++r) {
        const float fr = r / 4.0f, fg = g / 4.0f, fb = b / 4.0f;
        // Red is the one channel that passes 1: r = 4 gives 1.25, while r = 3 gives 0.95. Green
        // and blue stop at 0.9.
        lut.entries.push_back(fr * 1.2f + 0.05f);
        lut.entries.push_back(std::sqrt(fg) * 0.9f);
        lut.entries.push_back(fb * fb * 0.8f + fg * 0.1f);
      }
  return lut;
}

// Picks the pattern a case samples. None leaves the draw without a texture and makes the
// reference's lookup return null.
enum class Tex { None, Opaque, Premultiplied };

// One entry of the suite. set edits a copy of base_params(), so a case names just the fields that
// matter to it.
struct ShaderCase {
  // Also becomes the test's name, with other characters than letters and digits turned into
  // underscores. Names must still differ after that, since gtest refuses duplicates.
  std::string name;
  Tex texture = Tex::Opaque;
  bool table = false;
  int tolerance = 2;  // per channel, of 255
  std::function<void(Params&)> set;
};

// The default quad stops short of the target's edges, so the backdrop stays visible around it and
// a quad drawn too large is noticed.
Params base_params() {
  Params p;
  p.out_size = {static_cast<float>(kSize), static_cast<float>(kSize)};
  p.dst = {3, 4, 24, 22};
  return p;
}

// Takes its argument by value and returns it with grading on. 1.0f / 8 is one texel of the 8 × 8
// patterns; grade_d[0] goes with the table's edge, and cases with a table raise it to 5.
Params graded(Params p) {
  p.mode = 1;
  p.grade = 1;
  p.grade_d = {2, 1.0f / 8, 1.0f / 8, 0};
  return p;
}

// Runs while gtest registers the suite, before a test body has made a Gpu, so it may only describe
// draws and not create GPU objects.
std::vector<ShaderCase> cases() {
  std::vector<ShaderCase> c;
  auto add = [&](std::string name, Tex tex, int tolerance, std::function<void(Params&)> set) {
    c.push_back({std::move(name), tex, false, tolerance, std::move(set)});
  };
  // Mode 0.
  add("solid rounded", Tex::None, 2, [](Params& p) {
    p.mode = 0;
    p.radius = 6;
    p.color = {0.2f, 0.6f, 0.9f, 0.8f};
    p.alpha = 0.9f;
  });
  add("radius beyond half is a pill", Tex::None, 2, [](Params& p) {
    p.mode = 0;
    p.dst = {2, 10, 28, 12};
    // 100 is far past half of either side, so the radius has to be limited before the corners are
    // shaped.
    p.radius = 100;
    p.color = {1, 0.5f, 0, 1};
  });
  // Mode 1.
  add("texture rounded", Tex::Opaque, 2, [](Params& p) {
    p.mode = 1;
    p.radius = 5;
  });
  add("texture mirrored crop", Tex::Opaque, 2, [](Params& p) {
    p.mode = 1;
    p.uv = {0.2f, 0, 0.8f, 1};
    // The red ramp along x is what reveals the flip; a pattern symmetric in x would match with the
    // mirror ignored.
    p.mirror = 1;
  });
  // This pattern has alphas of 0 and of 140 to 240, so if just one side used them the images would
  // part.
  add("texture alpha ignored", Tex::Premultiplied, 2, [](Params& p) {
    p.mode = 1;
    p.alpha = 0.75f;
  });
  add("unknown mode draws as 1", Tex::Opaque, 2, [](Params& p) {
    p.mode = 42;
    p.radius = 3;
  });
  // Mode 1 with the grade, one step at a time and all together.
  auto grade = [&](std::string name, int tolerance, std::function<void(Params&)> set, bool table = false) {
    c.push_back({"grade " + name, Tex::Opaque, table, tolerance, [set](Params& p) {
                   p = graded(p);
                   set(p);
                 }});
  };
  // Only the pivot is given, with the contrast in grade_a[2] left at its default, so the pivot
  // alone must change nothing.
  grade("neutral returns the sample", 2, [](Params& p) { p.grade_a[3] = 0.9f; });
  grade("sharpen", 2, [](Params& p) { p.grade_c[3] = 0.8f; });
  grade("white balance", 2, [](Params& p) { p.grade_a[0] = 0.7f, p.grade_a[1] = -0.5f; });
  grade("offset and lift", 2, [](Params& p) {
    p.grade_offset = {0.1f, -0.2f, 0.05f, 0};
    p.grade_lift = {0.3f, 0.1f, -0.4f, 0};
  });
  grade("gamma and gain", 2, [](Params& p) {
    p.grade_gamma = {0.5f, 2.0f, 1.3f, 1};
    p.grade_gain = {1.2f, 0.8f, 0, 1};
  });
  grade("contrast about the pivot", 2, [](Params& p) { p.grade_a[2] = 1.8f, p.grade_a[3] = 0.3f; });
  grade("shadows and highlights", 2, [](Params& p) { p.grade_b[0] = 0.8f, p.grade_b[1] = -0.6f; });
  grade("colour boost and saturation", 2, [](Params& p) { p.grade_b[2] = 0.9f, p.grade_b[3] = 1.7f; });
  grade("hue", 2, [](Params& p) { p.grade_c[0] = 0.3f; });
  grade(
      "look-up table", 2, [](Params& p) { p.grade_c[1] = 0.8f, p.grade_d[0] = 5; }, true);
  // Grain gets a tolerance of 5 where the other single steps have 2; "every step" below includes
  // grain and has the same allowance.
  grade("grain", 5, [](Params& p) { p.grade_c[2] = 0.1f, p.grade_d[3] = 7; });
  grade(
      "every step", 5,
      [](Params& p) {
        p.grade_c = {-0.2f, 0.6f, 0.1f, 0.5f};
        // Assigning the whole vector replaces what graded() set, so the texel sizes are repeated
        // here. The 5 has to equal the edge of warm_table().
        p.grade_d = {5, 1.0f / 8, 1.0f / 8, 3};
        p.grade_a = {0.3f, 0.2f, 1.2f, 0.5f};
        p.grade_b = {0.2f, 0.1f, 0.4f, 1.3f};
        p.grade_gamma = {0.8f, 1.1f, 1.0f, 1};
        p.grade_lift = {0.05f, 0, 0.02f, 0};
      },
      true);
  // Mode 2.
  add("gradient three stops", Tex::None, 2, [](Params& p) {
    p.mode = 2;
    p.dst = {0, 0, kSize, kSize};
    p.grad_start = {0.1f, 0.2f};
    p.grad_end = {0.9f, 0.7f};
    p.stop_count = 3;
    // The fourth values rise through 0.2, 0.5 and 0.9, leaving a stretch before the first stop and
    // one after the last to be checked as well.
    p.stops[0] = {1, 0, 0, 0.2f};
    p.stops[1] = {0, 1, 0, 0.5f};
    p.stops[2] = {0, 0, 1, 0.9f};
  });
  add("gradient of one stop fills", Tex::None, 2, [](Params& p) {
    p.mode = 2;
    p.stop_count = 1;
    p.stops[0] = {0.3f, 0.4f, 0.5f, 0.7f};
  });
  add("gradient of no stops fills with the first", Tex::None, 2, [](Params& p) {
    p.mode = 2;
    p.stop_count = 0;
    p.stops[0] = {0.9f, 0.1f, 0.5f, 0};
    p.alpha = 0.5f;
  });
  // Mode 3.
  add("shadow", Tex::None, 2, [](Params& p) {
    p.mode = 3;
    p.dst = {8, 8, 14, 12};
    p.radius = 4;
    p.blur = 3;
    p.color = {0.1f, 0, 0.3f, 0.2f};
    p.alpha = 0.8f;
  });
  add("shadow offset pads its quad", Tex::None, 2, [](Params& p) {
    p.mode = 3;
    p.dst = {6, 6, 8, 8};
    p.blur = 0.5f;
    // In mode 3 grad_start carries the shadow's offset. Ten pixels with a blur of 0.5 takes the
    // shadow well away from dst, so a quad sized from dst and blur alone would cut it off.
    p.grad_start = {10, 10};
    p.color = {0, 0, 0, 1};
  });
  add("directional shadow", Tex::None, 2, [](Params& p) {
    p.mode = 3;
    p.dst = {8, 6, 14, 14};
    p.radius = 2;
    p.blur = 4;
    p.grad_start = {2, 3};
    p.extra = {6, 0, 0, 0};
    p.color = {0.2f, 0.2f, 0.2f, 1};
  });
  // Mode 4.
  add("sprite", Tex::Premultiplied, 2, [](Params& p) {
    p.mode = 4;
    p.dst = {4, 6, 16, 16};
    p.alpha = 0.7f;
  });
  add("sprite rotated about its pivot", Tex::Premultiplied, 2, [](Params& p) {
    p.mode = 4;
    p.dst = {8, 6, 16, 16};
    // The pivot is off the sprite's centre, so turning about the centre instead would move the
    // whole picture.
    p.pivot = {12, 10};
    p.rotation = 0.6f;
  });
  // Mode 5.
  add("blur mask tinted", Tex::Opaque, 3, [](Params& p) {
    p.mode = 5;
    p.radius = 4;
    p.extra = {0.15f, 0.1f, 0.3f, 0};
    p.color = {0.1f, 0.9f, 0.2f, 1};
    p.uv = {0.1f, 0.1f, 0.9f, 0.9f};
    // Fields are shared between modes: these two are the gradient's ends in mode 2, but here there
    // is no gradient and they belong to the mask.
    p.grad_start = {0.1f, 0.1f};
    p.grad_end = {0.6f, 0.9f};
  });
  // Mode 6.
  add("highlight with two holes", Tex::None, 2, [](Params& p) {
    p.mode = 6;
    p.dst = {1, 1, 30, 30};
    p.radius = 3;
    p.color = {0, 0, 0, 0.6f};
    p.stop_count = 2;
    p.stops[0] = {4, 5, 10, 8};
    // For this mode the stops are hole rectangles and stop_count is their number. The second hole
    // has half-pixel values, so its edges are tested inside pixels too.
    p.stops[1] = {12.5f, 16, 12, 9.5f};
  });
  add("highlight without holes dims everything", Tex::None, 2, [](Params& p) {
    p.mode = 6;
    p.color = {0, 0, 0, 0.5f};
    p.alpha = 0.8f;
  });
  // Mode 7.
  add("click disc with ring", Tex::None, 2, [](Params& p) {
    p.mode = 7;
    p.dst = {2, 2, 28, 28};
    p.color = {1, 1, 0, 0.5f};
    p.stops[0] = {1, 0, 0, 0.9f};
    p.extra = {9, 2.5f, 0, 0};
  });
  add("click disc without ring", Tex::None, 2, [](Params& p) {
    p.mode = 7;
    p.dst = {2, 2, 28, 28};
    p.color = {0, 0.5f, 1, 1};
    // The ring colour stays opaque red although extra[1], the ring's width, is 0; a ring drawn by
    // mistake would leave a red fringe.
    p.stops[0] = {1, 0, 0, 1};
    p.extra = {10, 0, 0, 0};
  });
  // Mode 8.
  add("premultiplied picture", Tex::Premultiplied, 2, [](Params& p) {
    p.mode = 8;
    p.radius = 4;
    p.alpha = 0.9f;
  });
  add("premultiplied picture blurred", Tex::Premultiplied, 3, [](Params& p) {
    p.mode = 8;
    p.extra = {0.12f, 0.2f, 0, 0};
  });
  return c;
}

class Shader : public ::testing::TestWithParam<ShaderCase> {};

TEST_P(Shader, MatchesTheReference) {
  const ShaderCase& sc = GetParam();
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  const reference::Image opaque = opaque_pattern(), premultiplied = premultiplied_pattern();
  const reference::Image* cpu_texture = sc.texture == Tex::Opaque          ? &opaque
                                        : sc.texture == Tex::Premultiplied ? &premultiplied
                                                                           : nullptr;
  const Lut table = warm_table();
  const reference::Volume cpu_table = reference::Volume::from_lut(table);

  // Over a half-transparent backdrop, so that blending is checked too.
  Params backdrop = base_params();
  backdrop.mode = 0;
  backdrop.dst = {0, 0, kSize, kSize};
  backdrop.color = {0.1f, 0.3f, 0.2f, 0.5f};
  Params params = base_params();
  sc.set(params);

  // Order matters: the backdrop is drawn first and the case blends over it. Texture and table are
  // attached to draws[1] alone.
  std::vector<QuadDraw> draws{{{}, backdrop, {}}, {{}, params, {}}};
  if (cpu_texture) draws[1].texture = g.upload(cpu_texture->width, cpu_texture->height, cpu_texture->rgba);
  if (sc.table) {
    auto lut = create_lut_texture(g.gpu.device, *g.gpu.queue, table, "warm");
    ASSERT_TRUE(lut) << lut.error().to_string();
    draws[1].lut = *lut;
  }
  ASSERT_TRUE(draw_quads(*g.compositor, kSize, kSize, draws));
  auto gpu_image = read_back_frame(*g.compositor);
  ASSERT_TRUE(gpu_image) << gpu_image.error().to_string();

  // The same draw list feeds both sides, so their parameters can't drift apart. The lookups ignore
  // the pointer because at most one texture and one table are in use.
  const reference::Image expected = reference::render(
      draws, kSize, kSize, [&](const GpuTexture*) { return cpu_texture; },
      [&](const LutTexture*) { return &cpu_table; });
  // Keeps the largest difference and its byte. Byte 1414, for instance, is channel 2 of pixel 353,
  // which is (1, 11) at 32 pixels a row.
  int worst = 0;
  std::size_t worst_at = 0;
  for (std::size_t i = 0; i < expected.rgba.size(); ++i) {
    const int d = std::abs(int{gpu_image->pixels[i]} - int{expected.rgba[i]});
    if (d > worst) worst = d, worst_at = i;
  }
  const std::size_t px = worst_at / 4;
  EXPECT_LE(worst, sc.tolerance) << "at pixel (" << px % kSize << ", " << px / kSize << ") channel "
                                 << worst_at % 4 << ": GPU " << int{gpu_image->pixels[worst_at]}
                                 << ", reference " << int{expected.rgba[worst_at]};
  // The case must draw something of its own over the backdrop.
  const reference::Image backdrop_only =
      reference::render({draws[0]}, kSize, kSize, [&](const GpuTexture*) { return cpu_texture; });
  // Without this check, a case that neither side draws would pass as a perfect match.
  EXPECT_NE(expected.rgba, backdrop_only.rgba) << "the case draws nothing";
}

// gtest accepts only ASCII letters, digits and underscores in these names, so "solid rounded"
// becomes "solid_rounded". The cast is needed because isalnum is undefined for negative char
// values.
INSTANTIATE_TEST_SUITE_P(Modes, Shader, ::testing::ValuesIn(cases()), [](const auto& param_info) {
  std::string name;
  for (char ch : param_info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// Asks the linked program where each member of its uniform block lies and compares that with
// params_fields. A mismatch would make the shader read one parameter's bytes as another's.
TEST(ShaderBlock, OffsetsAsGlLaysThemOut) {
  Gpu g = Gpu::make();
  ASSERT_TRUE(g);
  const GLuint program = g.compositor->program();
  for (const ParamsField& field : params_fields) {
    const std::string name = std::string("Params.") + field.name;
    const char* names[] = {name.c_str()};
    // GL leaves GL_INVALID_INDEX for a name that is no active uniform. The assertion then stops
    // the test, as the queries below need a valid index.
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, names, &index);
    ASSERT_NE(index, GL_INVALID_INDEX) << name;
    // Cast to size_t, -1 becomes a huge number, so a query that wrote nothing can't pass for
    // offset 0.
    GLint offset = -1;
    glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
    EXPECT_EQ(static_cast<std::size_t>(offset), field.offset) << name;
    if (name == "Params.stops[0]") {
      GLint stride = 0;
      glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &stride);
      // 16 bytes is four floats, so the stops lie back to back and stops[i] starts 16 * i bytes
      // after the first.
      EXPECT_EQ(stride, 16);
    }
  }
  const GLuint block = glGetUniformBlockIndex(program, "Params");
  GLint size = 0;
  glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
  // The total catches what the loop can't: a member at the block's end that params_fields doesn't
  // list.
  EXPECT_EQ(size, 384);
}

}  // namespace
}  // namespace cw::render
