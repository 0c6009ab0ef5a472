/*
 * Runs the system wallpaper import against a temporary folder tree and checks what lands in the
 * target folder. The fixture points the two XDG variables at its own folders and fills two shared
 * data folders with pictures of known size and colour, next to entries the import must skip. Each
 * fixture test then calls the import or the source listing and reads the results back by name, by
 * pixel or by raw JPEG marker. Two plain tests at the end cover choosing a default wallpaper and
 * recognising image names.
 */
#include "cw/session/wallpapers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "cw/image/image.hpp"
#include "recording_fixture.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;
using namespace cw::session::testing;
using Names = std::vector<std::string>;

// The shade depends on the column alone and runs from 0 to at most 31: in a picture 64 wide,
// column 32 gives 32 * 32 / 64 = 16, so a red of 200 becomes 184 there.
image::Image picture(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> colour) {
  image::Image img{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    // A gentle gradient, so the encoders have real work.
    auto shade = static_cast<std::uint8_t>((i / 4 % width) * 32 / width);
    // The subtraction is done in int, so a red below the shade goes negative and is held at 0
    // instead of wrapping round to a bright value.
    img.rgba[i] = static_cast<std::uint8_t>(std::max(0, colour[0] - shade));
    img.rgba[i + 1] = colour[1];
    img.rgba[i + 2] = colour[2];
    img.rgba[i + 3] = colour[3];
  }
  return img;
}

// The extension is compared with its case, so everything but a lower-case .png, IMG1.JPG included,
// is encoded as JPEG.
void write_image(const fs::path& path, const image::Image& img) {
  auto bytes = path.extension() == ".png" ? image::encode_png(img) : image::encode_jpeg(img, 90);
  ASSERT_TRUE(bytes) << bytes.error().to_string();
  write_text(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// What a JPEG file's markers say.
struct JpegFacts {
  bool baseline = false;
  std::vector<int> sampling;   // per component, 0xHV
  std::vector<int> luminance;  // table 0, zig-zag order
};

JpegFacts jpeg_facts(const std::string& bytes) {
  JpegFacts facts;
  // Starts behind the two-byte start-of-image marker, which has no length field.
  std::size_t i = 2;
  while (i + 4 <= bytes.size() && static_cast<unsigned char>(bytes[i]) == 0xff) {
    auto marker = static_cast<unsigned char>(bytes[i + 1]);
    std::size_t length =
        static_cast<unsigned char>(bytes[i + 2]) << 8 | static_cast<unsigned char>(bytes[i + 3]);
    // The stored length counts its own two bytes but not the marker's, so the payload is length -
    // 2 bytes and the next marker lies 2 + length further on.
    std::string_view segment(bytes.data() + i + 4, length - 2);
    if (marker == 0xc0) {
      facts.baseline = true;
      // In a frame header the component count follows one byte of precision and two each of height
      // and width. Three bytes per component come next, with the sampling in the middle one:
      // component 1 is read at 6 + 3 + 1 = 10.
      int components = static_cast<unsigned char>(segment[5]);
      for (int c = 0; c < components; ++c)
        facts.sampling.push_back(static_cast<unsigned char>(segment[6 + c * 3 + 1]));
    } else if (marker == 0xdb) {
      // One segment may hold several tables of 65 bytes: a byte whose low half is the table's
      // number, then 64 values of one byte each.
      for (std::size_t t = 0; t + 65 <= segment.size(); t += 65)
        if ((segment[t] & 0x0f) == 0)
          for (std::size_t k = 1; k <= 64; ++k)
            facts.luminance.push_back(static_cast<unsigned char>(segment[t + k]));
    } else if (marker == 0xda) {
      // Compressed data without length fields follows the scan header, so the walk from marker to
      // marker has to end here.
      break;
    }
    i += 2 + length;
  }
  return facts;
}

Names names_in(const fs::path& folder) {
  Names names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

class Wallpapers : public ::testing::Test {
 protected:
  // Members are built in the order they are declared: the paths and both variables below need this
  // folder, and the variables must be set before SetUp asks for the wallpaper folder.
  TempFolder temp;
  fs::path shared_1 = temp / "share1";
  fs::path shared_2 = temp / "share2";
  ScopedEnv data_home{"XDG_DATA_HOME", (temp / "data").string()};
  ScopedEnv data_dirs{"XDG_DATA_DIRS", shared_1.string() + ":" + shared_2.string()};
  fs::path folder = temp / "data" / "Clipwright" / "system-wallpapers";
  fs::path target = folder / "backgrounds" / "System";

  void SetUp() override {
    fs::path b1 = shared_1 / "backgrounds";
    write_image(b1 / "big.jpg", picture(3840, 2160, {200, 120, 40, 255}));
    write_image(b1 / "small.png", picture(640, 400, {10, 200, 10, 255}));
    write_image(b1 / "alpha.png", picture(64, 32, {250, 250, 250, 0}));
    write_image(b1 / "IMG1.JPG", picture(32, 32, {0, 0, 0, 255}));
    write_text(b1 / "img2.bmp", "BM not taken");
    write_text(b1 / "broken.jpg", "not a picture");
    // Equal stems: the first in path order wins.
    write_image(b1 / "dup.png", picture(16, 16, {255, 0, 0, 255}));
    write_image(shared_2 / "backgrounds" / "sub" / "dup.jpg", picture(16, 16, {0, 0, 255, 255}));
    // A second way to one file is taken once.
    fs::create_symlink(b1 / "IMG1.JPG", shared_2 / "backgrounds" / "again.jpg");
    auto dir = system_wallpapers_dir();
    ASSERT_EQ(dir, folder);
    // Needs the target folder to exist, so it stays after the system_wallpapers_dir() call. The
    // tests expect names without this link, so an import has to clear it away.
    fs::create_symlink(temp / "gone.jpg", target / "dangling.jpg");
  }
};

TEST_F(Wallpapers, ConvertsEachSourceOnceScaledOpaqueAtQuality88) {
  import_system_wallpapers(folder);
  EXPECT_EQ(names_in(target), (Names{"IMG1.jpg", "alpha.jpg", "big.jpg", "dup.jpg", "small.jpg"}));

  auto big = image::decode_image_file(target / "big.jpg");
  ASSERT_TRUE(big) << big.error().to_string();
  // The 3840 by 2160 source comes out at three quarters: 3840 * 3 / 4 = 2880 and 2160 * 3 / 4 =
  // 1620.
  EXPECT_EQ(big->width, 2880u);
  EXPECT_EQ(big->height, 1620u);
  JpegFacts facts = jpeg_facts(read_text(target / "big.jpg"));
  EXPECT_TRUE(facts.baseline);
  // 0x11 is one sample each way, so the colour components keep the full resolution of the
  // brightness.
  EXPECT_EQ(facts.sampling, (std::vector<int>{0x11, 0x11, 0x11}));
  ASSERT_EQ(facts.luminance.size(), 64u);
  // Annex K's 16, 11 and 10 at quality 88 (zig-zag places 0, 1 and 5).
  EXPECT_EQ(facts.luminance[0], 4);
  // Worked with the usual libjpeg scaling: quality 88 gives 200 - 2 * 88 = 24 percent, and (11 *
  // 24 + 50) / 100 is 3 in whole numbers. In the same way 16 gives 4 and 10 gives 2.
  EXPECT_EQ(facts.luminance[1], 3);
  EXPECT_EQ(facts.luminance[5], 2);

  auto small = image::decode_image_file(target / "small.jpg");
  ASSERT_TRUE(small);
  // A picture below the size limit keeps its size; it is not enlarged.
  EXPECT_EQ(small->width, 640u);
  EXPECT_EQ(small->height, 400u);

  auto alpha = image::decode_image_file(target / "alpha.jpg");
  ASSERT_TRUE(alpha);
  for (std::size_t i = 3; i < alpha->rgba.size(); i += 4) ASSERT_EQ(alpha->rgba[i], 255);
  EXPECT_EQ(jpeg_facts(read_text(target / "alpha.jpg")).sampling.size(), 3u);

  auto dup = image::decode_image_file(target / "dup.jpg");
  ASSERT_TRUE(dup);
  // The red source fades from 255 to 225 across its 16 columns, and the blue one has no red at
  // all, so these loose bounds tell them apart despite JPEG loss.
  EXPECT_GT(dup->rgba[0], 200);  // the red PNG of the first folder
  EXPECT_LT(dup->rgba[2], 60);
}

TEST_F(Wallpapers, SecondRunWritesNothing) {
  import_system_wallpapers(folder);
  // Inode and modification time together show a rewrite of either kind: a file renamed into place
  // brings a new inode, one written in place a new time.
  std::map<std::string, std::pair<ino_t, std::int64_t>> before;
  for (const auto& name : names_in(target)) {
    struct stat st {};
    ASSERT_EQ(::stat((target / name).c_str(), &st), 0);
    before[name] = {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
  }
  import_system_wallpapers(folder);
  std::map<std::string, std::pair<ino_t, std::int64_t>> after;
  for (const auto& name : names_in(target)) {
    struct stat st {};
    ASSERT_EQ(::stat((target / name).c_str(), &st), 0);
    after[name] = {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
  }
  EXPECT_EQ(before, after);
}

TEST_F(Wallpapers, StopsAtTheJobsStopAndCountsTheImagesLookedAt) {
  // On the heap: GCC 12 takes a stop_source on a test's stack for uninitialized.
  auto stopping = std::make_unique<std::stop_source>();
  auto running = std::make_unique<std::stop_source>();
  const Progress stopped(stopping->get_token());
  const Progress job(running->get_token());
  stopping->request_stop();
  import_system_wallpapers(folder, stopped);
  // Even a stopped import has removed the dangling link, or its name would be listed here.
  EXPECT_EQ(names_in(target), Names{});

  import_system_wallpapers(folder, job);
  EXPECT_EQ(names_in(target).size(), 5u);
  // The broken picture and both of one stem are looked at; a second way to one file is not.
  EXPECT_EQ(job.total(), 7u);
  // The seven are big, small, alpha, IMG1, broken and the two dups. A picture that fails to decode
  // still counts as done, so the job reaches its total.
  EXPECT_EQ(job.done(), job.total());
}

TEST_F(Wallpapers, ImportsOfOneFolderRunOneAtATime) {
  {
    WallpaperImports imports;
    for (int i = 0; i < 4; ++i) imports.spawn(folder);
    imports.wait_idle();
    EXPECT_EQ(names_in(target), (Names{"IMG1.jpg", "alpha.jpg", "big.jpg", "dup.jpg", "small.jpg"}));
    // Every target is up to date by now, and the scope ends without waiting, so the destructor may
    // meet this import at any point.
    imports.spawn(folder);
  }  // joined here, the running import stopped between two images
  // A half-written picture, or a partial file left under another name, would be listed and fail to
  // decode.
  for (const auto& name : names_in(target)) EXPECT_TRUE(image::decode_image_file(target / name)) << name;
}

TEST_F(Wallpapers, SourceFoldersAreEachDataFoldersBackgroundsThenItsSubFolders) {
  // Made in the order b, a, so that the expected a, b cannot come from the order of creation.
  fs::create_directories(shared_1 / "backgrounds" / "b");
  fs::create_directories(shared_1 / "backgrounds" / "a");
  EXPECT_EQ(wallpaper_source_folders(),
            (std::vector<fs::path>{shared_1 / "backgrounds", shared_1 / "backgrounds" / "a",
                                   shared_1 / "backgrounds" / "b", shared_2 / "backgrounds",
                                   shared_2 / "backgrounds" / "sub"}));
}

TEST(DefaultSystemWallpaper, PrefersImg0ThenTheFirstName) {
  struct Case {
    Names files;
    std::optional<std::string> expected;
  };
  std::vector<Case> cases{
      {{"img100.jpg", "img1.jpg", "img0.jpg"}, "System/img0.jpg"},
      {{"b.jpg", "a.jpg"}, "System/a.jpg"},
      {{".a.jpg.tmp.jpg", "z.png"}, "System/z.png"},
      {{".hidden"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    ScopedEnv data("XDG_DATA_HOME", temp.path().string());
    fs::path target = temp / "Clipwright" / "system-wallpapers" / "backgrounds" / "System";
    // The content is no picture: the choice rests on names alone.
    for (const auto& name : c.files) write_text(target / name, "x");
    EXPECT_EQ(default_system_wallpaper(), c.expected);
  }
}

TEST(IsWallpaperImage, ExtensionsInAnyCase) {
  for (const char* yes : {"a.jpg", "b.JPEG", "c.Png", "d.webp", "x.y.jpg"})
    EXPECT_TRUE(is_wallpaper_image(yes)) << yes;
  // A leading dot starts a hidden name, not an extension, so .jpg and dir/.png have none.
  for (const char* no : {".jpg", "a.bmp", "jpg", "a.jpg.txt", "a.", "dir/.png"})
    EXPECT_FALSE(is_wallpaper_image(no)) << no;
}

}  // namespace
}  // namespace cw::session
