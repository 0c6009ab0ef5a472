#include "encode_yuv.hpp"

#include <fstream>
#include <iterator>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace cw::media::yuv {
namespace {

namespace fs = std::filesystem;
using testing::ffmpeg;
using testing::TempDir;

std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Noise with flat patches and hard edges: every rounding step of the
// conversion gets exercised, and the chroma filter meets real steps.
std::vector<std::uint8_t> test_picture(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      bool flat = ((x / 7) + (y / 5)) % 3 == 0;
      for (int c = 0; c < 3; ++c) {
        p[c] = flat ? static_cast<std::uint8_t>((c == 0   ? 255
                                                 : c == 1 ? 0
                                                          : 128) *
                                                ((x / 7) % 2))
                    : static_cast<std::uint8_t>(rng());
      }
      p[3] = static_cast<std::uint8_t>(rng());
    }
  }
  return px;
}

// Our 4:2:0 from RGB must be byte for byte what ffmpeg makes with the
// writer's settings: BT.709 for H.264 (asked of its scaler), ffmpeg's
// default BT.601 for the other 4:2:0 encoders; both TV range, both byte
// orders, even and odd sizes, pictures small enough to be all edge and
// large enough to be cut into bands.
TEST(EncodeYuvTest, MatchesFfmpegsConversionPixelForPixel) {
  TempDir dir;
  struct Size {
    std::uint32_t w, h;
  };
  const Size sizes[] = {{1, 1},     {2, 2},     {3, 5},      {17, 15},    {64, 36},
                        {301, 199}, {640, 360}, {1281, 721}, {1920, 1080}};
  unsigned seed = 1;
  for (auto [w, h] : sizes) {
    for (Matrix matrix : {Matrix::Bt709, Matrix::Bt601}) {
      for (bool bgra : {false, true}) {
        auto rgb = test_picture(w, h, seed++);
        fs::path in = dir / "in.raw";
        fs::path out = dir / "out.yuv";
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        std::vector<std::string> args = {
            "-f", "rawvideo", "-pix_fmt", bgra ? "bgra" : "rgba", "-video_size", fmt::format("{}x{}", w, h),
            "-i", in.string()};
        if (matrix == Matrix::Bt709)
          args.insert(args.end(), {"-vf", "scale=out_color_matrix=bt709:out_range=tv"});
        args.insert(args.end(), {"-pix_fmt", "yuv420p", "-f", "rawvideo", out.string()});
        ASSERT_TRUE(ffmpeg(args));
        auto theirs = read_all(out);

        FrameConverter converter(matrix, w, h, bgra);
        ASSERT_EQ(converter.frame_bytes(), theirs.size()) << w << "x" << h;
        std::vector<std::uint8_t> ours(converter.frame_bytes());
        // In three bands, as the pipeline cuts a large picture.
        std::uint32_t rows = converter.chroma_height();
        for (std::uint32_t b = 0; b < 3; ++b) {
          std::uint32_t begin = rows * b / 3, end = rows * (b + 1) / 3;
          std::vector<std::int16_t> scratch(converter.scratch_size(begin, end));
          converter.convert(rgb.data(), ours.data(), begin, end, scratch);
        }
        std::size_t mismatches = 0, first = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
          if (ours[i] != theirs[i] && mismatches++ == 0) first = i;
        }
        EXPECT_EQ(mismatches, 0u) << w << "x" << h << (matrix == Matrix::Bt709 ? " bt709" : " bt601")
                                  << (bgra ? " bgra" : " rgba") << ", first at byte " << first;
      }
    }
  }
}

}  // namespace
}  // namespace cw::media::yuv
