/*
 * Runs the decoders end to end on pictures that ffmpeg writes into a temporary folder, and on a
 * few byte strings built by hand, checking pixels, sizes and kinds of error. A table of DecodeCase
 * rows goes through one shared test body, one row per format variant; the tests after it cover
 * interlacing, GIF frames, size limits, damaged data, foreign data and errors about paths.
 * make_image must return an empty string before its file is read, so a picture that could not be
 * made stops the test there instead of passing for a decoder error.
 */
#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "cw/image/image.hpp"
#include "cw/testing/files.hpp"
#include "image_fixtures.hpp"

namespace cw::image {
namespace {

using testing::describe;
using testing::make_image;
using testing::near;
using testing::pixel;
using testing::read_bytes;
using testing::Rgba;

// A 32 x 16 picture: its top-left quarter (16 x 8) one colour, the rest another,
// so that rows upside down or mirrored show.
std::string quarter(const std::string& corner, const std::string& rest) {
  return "color=c=" + corner + ":s=16x8,format=rgba,pad=32:16:0:0:" + rest;
}

// One row of the table: `source` is the ffmpeg filter text and `args` are the encoder options,
// while the extension of `file` selects the output format.
struct DecodeCase {
  const char* name;
  const char* file;
  std::string source;
  std::vector<std::string> args;
  Rgba corner;
  Rgba rest;
  // Handed to near(): 0 where the result must be exact, 1 where an alpha of 0.5 falls between 127
  // and 128, and up to 12 for the lossy codecs.
  int tolerance;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class DecodeFiles : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFiles, GivesTheColoursTopRowFirst) {
  const DecodeCase& c = GetParam();
  cw::testing::TempFolder dir;
  const auto file = dir / c.file;
  ASSERT_EQ(make_image(c.source, c.args, file), "");
  auto image = decode_image_file(file);
  ASSERT_TRUE(image) << image.error().to_string();
  ASSERT_EQ(image->width, 32u);
  ASSERT_EQ(image->height, 16u);
  // 2048 bytes: four per pixel whatever the file stored, even for grey or one-bit files, and no
  // padding between rows.
  ASSERT_EQ(image->rgba.size(), 32u * 16 * 4);
  // Away from the edge between the two parts, which lossy codecs blur.
  for (auto [x, y] : {std::pair{0u, 0u}, {12u, 4u}}) {
    EXPECT_TRUE(near(pixel(*image, x, y), c.corner, c.tolerance))
        << x << "," << y << ": " << describe(pixel(*image, x, y));
  }
  // A mirrored picture would show the corner's colour at (31, 0), an upside-down one at (0, 15),
  // and one turned by half a circle at (31, 15).
  for (auto [x, y] : {std::pair{31u, 0u}, {0u, 15u}, {31u, 15u}, {24u, 4u}}) {
    EXPECT_TRUE(near(pixel(*image, x, y), c.rest, c.tolerance))
        << x << "," << y << ": " << describe(pixel(*image, x, y));
  }
}

// Alpha is 255 in these because a file without an alpha channel must come out opaque.
const Rgba kRed{255, 0, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kWhite{255, 255, 255, 255};
const Rgba kBlack{0, 0, 0, 255};

// The PNG rows reach the different conversions in read_png: pal8 the palette expansion, monob the
// widening of one-bit grey, the 16-bit formats the scaling to 8 bits, and rgb24 the added alpha.
// The function at the end makes `name` part of the test's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeFiles,
    ::testing::Values(
        DecodeCase{"png_rgb", "a.png", quarter("red", "blue"), {"-pix_fmt", "rgb24"}, kRed, kBlue, 0},
        DecodeCase{"png_rgba",
                   "a.png",
                   quarter("red@0.5", "blue@0.0"),
                   {"-pix_fmt", "rgba"},
                   {255, 0, 0, 128},
                   {0, 0, 255, 0},
                   1},
        DecodeCase{"png_16_bit", "a.png", quarter("red", "blue"), {"-pix_fmt", "rgb48be"}, kRed, kBlue, 2},
        DecodeCase{"png_16_bit_alpha",
                   "a.png",
                   quarter("red@0.5", "blue"),
                   {"-pix_fmt", "rgba64be"},
                   {255, 0, 0, 128},
                   kBlue,
                   1},
        DecodeCase{"png_grey", "a.png", quarter("white", "black"), {"-pix_fmt", "gray"}, kWhite, kBlack, 0},
        DecodeCase{"png_grey_16_bit",
                   "a.png",
                   quarter("white", "black"),
                   {"-pix_fmt", "gray16be"},
                   kWhite,
                   kBlack,
                   2},
        DecodeCase{"png_grey_alpha",
                   "a.png",
                   quarter("white@0.0", "black"),
                   {"-pix_fmt", "ya8"},
                   {255, 255, 255, 0},
                   kBlack,
                   0},
        // ffmpeg's fixed palette holds red as 252.
        DecodeCase{"png_palette", "a.png", quarter("red", "blue"), {"-pix_fmt", "pal8"}, kRed, kBlue, 3},
        DecodeCase{
            "png_one_bit", "a.png", quarter("white", "black"), {"-pix_fmt", "monob"}, kWhite, kBlack, 0},
        DecodeCase{"png_interlaced",
                   "a.png",
                   quarter("red", "blue"),
                   {"-pix_fmt", "rgb24", "-flags", "+ildct"},
                   kRed,
                   kBlue,
                   0},
        DecodeCase{"jpeg_420",
                   "a.jpg",
                   quarter("red", "blue"),
                   {"-pix_fmt", "yuvj420p", "-q:v", "2"},
                   kRed,
                   kBlue,
                   12},
        DecodeCase{"jpeg_444",
                   "a.jpg",
                   quarter("red", "blue"),
                   {"-pix_fmt", "yuvj444p", "-q:v", "2"},
                   kRed,
                   kBlue,
                   8},
        DecodeCase{"webp_lossy",
                   "a.webp",
                   quarter("red", "blue"),
                   {"-c:v", "libwebp", "-quality", "95"},
                   kRed,
                   kBlue,
                   12},
        DecodeCase{"webp_lossless_alpha",
                   "a.webp",
                   quarter("red@0.5", "blue"),
                   {"-c:v", "libwebp", "-lossless", "1", "-pix_fmt", "bgra"},
                   {255, 0, 0, 128},
                   kBlue,
                   1},
        DecodeCase{"gif", "a.gif", quarter("red", "blue"), {}, kRed, kBlue, 3}),
    [](const ::testing::TestParamInfo<DecodeCase>& test) { return std::string(test.param.name); });

TEST(Decode, InterlacedPngMatchesPlainPng) {
  cw::testing::TempFolder dir;
  // Neither side is a multiple of 8, so the interlacing pattern, which works in 8 x 8 blocks, ends
  // in partial blocks at the right and bottom edges.
  ASSERT_EQ(make_image("testsrc2=s=37x23", {"-pix_fmt", "rgba"}, dir / "plain.png"), "");
  ASSERT_EQ(make_image("testsrc2=s=37x23", {"-pix_fmt", "rgba", "-flags", "+ildct"}, dir / "laced.png"), "");
  auto plain = decode_image_file(dir / "plain.png");
  auto laced = decode_image_file(dir / "laced.png");
  ASSERT_TRUE(plain && laced);
  // Had the interlace option been ignored, the two files would be the same and the comparison of
  // pixels would prove nothing.
  EXPECT_NE(read_bytes(dir / "plain.png"), read_bytes(dir / "laced.png"));
  EXPECT_EQ(*plain, *laced);
}

TEST(Decode, GifTakesTheFirstFrameAndItsTransparency) {
  cw::testing::TempFolder dir;
  // Two seconds at 1 frame/s: red, then green.
  Command c(testing::ffmpeg_program(),
            {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "color=c=red:s=8x8:r=1:d=1,format=rgba[a];color=c=lime:s=8x8:r=1:d=1,format=rgba[b];"
             "[a][b]concat=n=2:v=1",
             "-f", "gif", (dir / "two.gif").string()});
  auto run = run_capture(c);
  ASSERT_TRUE(run && run->status.success()) << (run ? run->stderr_bytes : run.error().to_string());
  // A decoder that ran on to the last frame would give green here, far outside the tolerance of 3.
  auto image = decode_image_file(dir / "two.gif");
  ASSERT_TRUE(image) << image.error().to_string();
  // ffmpeg's GIF palette holds red as 252.
  EXPECT_TRUE(near(pixel(*image, 3, 3), kRed, 3)) << describe(pixel(*image, 3, 3));

  // The smallest transparent GIF: 1 x 1, index 0 marked transparent.
  const std::string clear(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x21\xf9\x04\x01\x00\x00\x00\x00"
      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
      43);
  // The explicit length of 43 keeps the zero bytes in the string; built from the pointer alone, it
  // would end after seven characters.
  auto dot = decode_image(clear);
  ASSERT_TRUE(dot) << dot.error().to_string();
  EXPECT_EQ(dot->width, 1u);
  // The colour channels are compared too: a transparent pixel must come out as all zeros, not
  // merely with alpha 0.
  EXPECT_EQ(dot->rgba, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// A PNG signature and an IHDR chunk (with its CRC) declaring the size, nothing else.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  // A PNG chunk's CRC covers its type and data but not its length, so the string to be summed
  // starts at the type and the length is put in front later.
  std::string chunk = "IHDR";
  for (std::uint32_t v : {width, height}) {
    // PNG integers are big-endian: 60000 is 0xEA60 and goes out as 00 00 EA 60.
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((v >> shift) & 0xff);
  }
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
  // The last four of these bytes are the chunk's length, 13: two sides of 4 bytes and the 5 bytes
  // after them, without the type.
  std::string out("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12);
  out += chunk;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xff);
  // 33 bytes in all (12 + 17 + 4), enough for decode_png, which wants at least 24 before it reads
  // the sides itself at offsets 16 and 20.
  return out;
}

TEST(Decode, RefusesSidesOverTheLimitBeforeReadingPixels) {
  // 60000 x 60000 would need 14 GB: refused from the header alone.
  auto huge = decode_image(png_header(60000, 60000));
  ASSERT_FALSE(huge);
  // This kind of error depends on decode_png checking the header itself. Left to libpng, the same
  // bytes would fail inside read_png and be reported as Corrupt.
  ASSERT_TRUE(huge.error().is<ImageError::TooLarge>());
  EXPECT_EQ(huge.error().get_if<ImageError::TooLarge>()->width, 60000u);
  EXPECT_EQ(huge.error().to_string(), "PNG: image is 60000 x 60000 pixels; each side must be 1 to 16384");

  cw::testing::TempFolder dir;
  struct Case {
    const char* file;
    const char* size;
    bool ok;
  };
  // (The colour source rounds odd sides down to even ones.)
  for (const Case& c : {Case{"wide.png", "16386x2", false}, Case{"edge.png", "16384x2", true},
                        Case{"tall.jpg", "8x16386", false}, Case{"wide.gif", "16386x2", false}}) {
    // 16384 is the largest side accepted, and 16386 is the next even one, so the cases sit on both
    // sides of the limit.
    ASSERT_EQ(make_image(std::string("color=c=red:s=") + c.size, {}, dir / c.file), "") << c.file;
    auto image = decode_image_file(dir / c.file);
    EXPECT_EQ(image.has_value(), c.ok) << c.file;
    // A picture that decoded although it should not have has already failed the check above, and
    // it holds no error to look into.
    if (!c.ok && !image) {
      EXPECT_TRUE(image.error().is<ImageError::TooLarge>()) << c.file;
    }
  }
}

TEST(Decode, DamagedDataGivesTheCodecsCause) {
  cw::testing::TempFolder dir;
  struct Case {
    const char* file;
    std::vector<std::string> args;
    const char* format;
  };
  for (const Case& c : {Case{"a.png", {}, "PNG"}, Case{"a.jpg", {}, "JPEG"},
                        Case{"a.webp", {"-c:v", "libwebp"}, "WebP"}, Case{"a.gif", {}, "GIF"}}) {
    ASSERT_EQ(make_image("testsrc2=s=64x64", c.args, dir / c.file), "") << c.file;
    auto bytes = read_bytes(dir / c.file);
    // The whole file must decode first, or the failure after the cut could have another cause.
    ASSERT_TRUE(decode_image(bytes)) << c.file;
    // The front half still has the signature, so the format is recognised and the error must come
    // from that format's decoder.
    bytes.resize(bytes.size() / 2);
    auto cut = decode_image(bytes);
    ASSERT_FALSE(cut) << c.file;
    const auto* corrupt = cut.error().get_if<ImageError::Corrupt>();
    ASSERT_NE(corrupt, nullptr) << c.file;
    EXPECT_EQ(corrupt->format, c.format);
    // Only the presence of a text is checked, since the wording may be the codec library's own, as
    // with state.message for PNG.
    EXPECT_FALSE(corrupt->message.empty()) << c.file;
  }

  // A flipped byte inside the PNG's image data fails its CRC.
  auto png = read_bytes(dir / "a.png");
  // The closing IEND chunk takes the last 12 bytes and the CRC before it 4, so this byte is the
  // 24th from the end of the image data, provided the last data chunk is at least that long.
  png[png.size() - 40] ^= 0x55;
  auto flipped = decode_image(png);
  ASSERT_FALSE(flipped);
  EXPECT_TRUE(flipped.error().is<ImageError::Corrupt>());
}

TEST(Decode, RefusesWhatIsNoImageAndAnimatedWebp) {
  // The third input is only the first four of the signature's eight bytes, which must not be
  // enough to count as a PNG.
  for (std::string_view bytes :
       {std::string_view(""), std::string_view("{\"not\": \"an image\"}"), std::string_view("\x89PNG")}) {
    auto image = decode_image(bytes);
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().is<ImageError::UnknownFormat>());
    EXPECT_EQ(image.error().to_string(), "not a PNG, JPEG, WebP or GIF image");
  }
  cw::testing::TempFolder dir;
  // Five frames a second for one second of a moving pattern, so the encoder has differing frames
  // to store as an animation.
  Command c(testing::ffmpeg_program(), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                        "-i", "testsrc2=s=16x16:r=5:d=1", "-c:v", "libwebp_anim", "-loop",
                                        "0", (dir / "moving.webp").string()});
  auto run = run_capture(c);
  ASSERT_TRUE(run && run->status.success()) << (run ? run->stderr_bytes : run.error().to_string());
  auto moving = decode_image_file(dir / "moving.webp");
  ASSERT_FALSE(moving);
  // The file itself is intact, hence Unsupported and not Corrupt: decode_webp stops at the
  // animation flag in the header.
  EXPECT_TRUE(moving.error().is<ImageError::Unsupported>());
}

TEST(DecodeFile, ErrorsNameThePath) {
  cw::testing::TempFolder dir;
  // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test
  // instead of returning an error.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(make_image("color=c=red:s=4x4", {}, dir / "a.png"), "");
  ASSERT_TRUE(std::filesystem::copy_file(dir / "a.png", dir / "cut.png"));
  // 20 bytes keep the signature and end just before the height in the header chunk. That is also
  // under the 24 bytes decode_png needs for its own check, so libpng runs out of input and the
  // result is Corrupt.
  std::filesystem::resize_file(dir / "cut.png", 20);
  struct Case {
    const char* name;
    bool io;  // else Corrupt
    // The errno the cause must carry, or 0 where none is expected.
    int os_error;
  };
  // An empty name joined to the folder gives the folder itself, hence EISDIR. The pipe is refused
  // as an Io error without an errno.
  for (const Case& c : {Case{"missing.png", true, ENOENT}, Case{"", true, EISDIR}, Case{"pipe", true, 0},
                        Case{"cut.png", false, 0}}) {
    const auto path = dir / c.name;
    auto image = decode_image_file(path);
    ASSERT_FALSE(image) << c.name;
    EXPECT_EQ(image.error().is<ImageError::Io>(), c.io) << c.name;
    EXPECT_EQ(image.error().is<ImageError::Corrupt>(), !c.io) << c.name;
    const auto* io = image.error().get_if<ImageError::Io>();
    // 0 can mean an Io error without an errno or no Io error at all; the checks on the kind above
    // tell the two apart.
    EXPECT_EQ(io != nullptr ? io->cause.errno_value() : 0, c.os_error) << c.name;
    EXPECT_EQ(image.error().path, path);
    EXPECT_TRUE(image.error().to_string().starts_with(path.string() + ": ")) << image.error().to_string();
  }
  EXPECT_EQ(decode_image_file(dir / "missing.png").error().to_string(),
            (dir / "missing.png").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(decode_image_file(dir / "pipe").error().to_string(),
            (dir / "pipe").string() + ": not a regular file");
  // Links are followed unless the caller says not to.
  std::filesystem::create_symlink(dir / "a.png", dir / "link.png");
  EXPECT_TRUE(decode_image_file(dir / "link.png"));
  // The same link has just decoded with the default setting, so the refusal is due to the link and
  // not to its target.
  auto refused = decode_image_file(dir / "link.png", Links::NoFollow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), (dir / "link.png").string() + ": is a symbolic link");
}

}  // namespace
}  // namespace cw::image
