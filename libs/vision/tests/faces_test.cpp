#include "cw/vision/faces.hpp"

#include <gtest/gtest.h>

#include "cw/core/process.hpp"
#include "cw/image/image.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/testing/files.hpp"

namespace cw::vision {
namespace {

// A photograph with one face, as Debian's scikit-image installs it.
const std::filesystem::path photo = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

std::vector<std::uint8_t> flat(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return std::vector<std::uint8_t>(std::size_t{w} * h * 4, v);
}

TEST(GreyDownscale, BoxFilterWithIntegerWeightsInEitherByteOrder) {
  // Two pixels, one pure red and one pure blue (RGBA), into one.
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 255};
  std::vector<std::uint8_t> out;
  grey_downscale(rgba, 2, 1, false, 1, 1, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (77 * 255 + 29 * 255) / (256 * 2));
  // The same bytes read as BGRA swap red and blue: the same sum.
  grey_downscale(rgba, 2, 1, true, 1, 1, out);
  EXPECT_EQ(out[0], (29 * 255 + 77 * 255) / (256 * 2));
  // Green alone, white, and rows of an uneven split (3 rows into 2: 1 and 2 rows).
  const std::vector<std::uint8_t> column = {0, 255, 0, 0, 255, 255, 255, 0, 255, 255, 255, 0};
  grey_downscale(column, 1, 3, false, 1, 2, out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{150 * 255 / 256, 255 * 256 / 256}));
  // A target larger than the source repeats pixels.
  grey_downscale(flat(1, 1, 200), 1, 1, false, 3, 2, out);
  EXPECT_EQ(out, std::vector<std::uint8_t>(6, 200));
}

class Faces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = FaceDetector::create();
    ASSERT_TRUE(made) << made.error();
    detector = new FaceDetector(std::move(*made));
  }
  static void TearDownTestSuite() {
    delete detector;
    detector = nullptr;
  }
  static FaceDetector* detector;
};
FaceDetector* Faces::detector = nullptr;

TEST(FaceModel, LoadsFromTheProgram) {
  EXPECT_TRUE(FaceDetector::create());
}

TEST_F(Faces, SearchesAtMost320PixelsWide) {
  auto big = flat(1280, 720, 90);
  EXPECT_EQ(detect_largest_face(*detector, big, 1280, 720, false), std::nullopt);
  EXPECT_EQ(detector->grey_buffer().size(), 320u * 180u);
  auto small = flat(200, 100, 90);
  EXPECT_EQ(detect_largest_face(*detector, small, 200, 100, true), std::nullopt);
  EXPECT_EQ(detector->grey_buffer().size(), 200u * 100u);
  // Too few bytes for the stated size, or no size at all: not searched.
  EXPECT_EQ(detect_largest_face(*detector, std::span(small).first(100), 200, 100, false), std::nullopt);
  EXPECT_EQ(detect_largest_face(*detector, small, 0, 100, false), std::nullopt);
}

TEST_F(Faces, FindsThePhotographedFaceWhereFfmpegPlacedIt) {
  ASSERT_TRUE(std::filesystem::exists(photo)) << "scripts/setup installs python3-skimage";
  cw::testing::TempFolder temp;
  const auto frame_path = temp / "frame.png";
  // The photograph scaled to 720 × 720 at (400, 0) on a grey 1280 × 720 frame.
  Command command(*media::ffmpeg_path(),
                  {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=gray:size=1280x720",
                   "-i", photo.string(), "-filter_complex", "[1:v]scale=720:720[p];[0:v][p]overlay=400:0",
                   "-frames:v", "1", frame_path.string()});
  command.stdin_mode = Stdio::Null;
  auto child = Process::start(command);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait()->success());
  auto frame = image::decode_image_file(frame_path);
  ASSERT_TRUE(frame);

  auto face = detect_largest_face(*detector, frame->rgba, frame->width, frame->height, false);
  ASSERT_TRUE(face);
  // The face lies in the photograph's upper middle (in its own 512-pixel
  // coordinates x 160..330, y 40..220).
  const double scale = 720.0 / 512;
  const double cx = (face->x + face->width / 2) * 1280;
  const double cy = (face->y + face->height / 2) * 720;
  EXPECT_GT(cx, 400 + 160 * scale);
  EXPECT_LT(cx, 400 + 330 * scale);
  EXPECT_GT(cy, 40 * scale);
  EXPECT_LT(cy, 220 * scale);
  EXPECT_GT(face->height * 720, 60 * scale);
  EXPECT_LT(face->height * 720, 260 * scale);
  EXPECT_GE(face->score, 2.0);
}

}  // namespace
}  // namespace cw::vision
