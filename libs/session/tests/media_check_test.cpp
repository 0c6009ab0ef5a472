// The one check of a file brought in as a sound, a picture or a video, over
// real files: good ones made by ffmpeg and the image encoder, and the bad
// ones a user can pick (an empty file, noise, text under a media name, a
// file of the other kind).
#include "cw/session/media_check.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "cw/image/image.hpp"
#include "fixtures.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

// A WAV header that promises sound and holds none.
std::string header_only_wav() {
  std::string h = "RIFF";
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const auto u16 = [&](std::uint16_t v) {
    h.push_back(static_cast<char>(v & 0xff));
    h.push_back(static_cast<char>(v >> 8));
  };
  u32(36);
  h += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  h += "data";
  u32(0);
  return h;
}

TEST(MediaCheck, EachKindTakesOnlyFilesThatDecodeAsItAndNamesTheFileItRefuses) {
  media::testing::TempDir dir;
  ASSERT_TRUE(media::testing::ffmpeg(
      {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", (dir / "tone.wav").string()}));
  ASSERT_TRUE(media::testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a",
                                      "libmp3lame", (dir / "tone.mp3").string()}));
  ASSERT_TRUE(media::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-c:v",
                                      "libx264", "-pix_fmt", "yuv420p", (dir / "clip.mp4").string()}));
  image::Image red{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 200)};
  auto png = image::encode_png(red);
  ASSERT_TRUE(png);
  write_bytes(dir / "picture.png", {reinterpret_cast<const char*>(png->data()), png->size()});
  auto jpeg = image::encode_jpeg(red, 80);
  ASSERT_TRUE(jpeg);
  write_bytes(dir / "photo.jpg", {reinterpret_cast<const char*>(jpeg->data()), jpeg->size()});
  write_bytes(dir / "empty.wav", "");
  write_bytes(dir / "noise.mp3", noise(64 * 1024));
  write_bytes(dir / "silent.wav", header_only_wav());
  write_bytes(dir / "notes.png", "Shopping list: eggs, milk\n");
  write_bytes(dir / "notes.mp4", "Shopping list: eggs, milk\n");
  fs::create_directory(dir / "folder.wav");

  const std::string not_sound = " is not a sound file the program can play";
  const std::string not_picture = " is not a picture the program can show";
  const std::string not_video = " is not a video the program can play";
  struct Case {
    const char* file;
    MediaUse use;
    std::optional<std::string> refusal;  // none: taken
  };
  const Case cases[] = {
      {"tone.wav", MediaUse::Sound, std::nullopt},
      {"tone.mp3", MediaUse::Sound, std::nullopt},
      {"clip.mp4", MediaUse::Video, std::nullopt},
      {"picture.png", MediaUse::Picture, std::nullopt},
      {"photo.jpg", MediaUse::Picture, std::nullopt},
      {"empty.wav", MediaUse::Sound, "\"empty.wav\"" + not_sound + ": the file is empty"},
      {"noise.mp3", MediaUse::Sound, "\"noise.mp3\"" + not_sound},
      // ffmpeg reads the header and ends well, with no sample.
      {"silent.wav", MediaUse::Sound, "\"silent.wav\"" + not_sound},
      {"notes.png", MediaUse::Picture, "\"notes.png\"" + not_picture},
      {"notes.mp4", MediaUse::Video, "\"notes.mp4\"" + not_video},
      // A file of the other kind.
      {"clip.mp4", MediaUse::Sound, "\"clip.mp4\"" + not_sound},
      {"tone.wav", MediaUse::Video, "\"tone.wav\"" + not_video},
      {"tone.wav", MediaUse::Picture, "\"tone.wav\"" + not_picture},
      {"folder.wav", MediaUse::Sound, "\"folder.wav\"" + not_sound + ": it is not a file"},
      {"gone.wav", MediaUse::Sound, "\"gone.wav\" could not be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto checked = check_media_file(dir / c.file, c.use);
    if (!c.refusal) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *c.refusal);
    }
  }
}

}  // namespace
}  // namespace cw::session
