// Dropped sounds made into My voice takes, with real ffmpeg and real files.
#include "shell/my_voice_drop.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "cw/testing/files.hpp"
#include "fixtures.hpp"

namespace cw::studio {
namespace {

namespace fs = std::filesystem;
namespace fx = cw::media::testing;

// Gives 14:05:09 and 42 ms on each call, so a take's stamp is the same 140509042 throughout a run.
// Clearing `local` first leaves no field unset.
LocalClock fixed_clock() {
  return {[](std::tm& local, int& ms) {
    local = {};
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 9;
    ms = 42;
  }};
}

TEST(MyVoiceDrop, NamesAndLengths) {
  std::tm local{};
  local.tm_hour = 14;
  local.tm_min = 5;
  local.tm_sec = 9;
  EXPECT_EQ(dropped_take_name("take.m4a", local, 42), "dropped-140509042-take.m4a");
  // 48000 over 3000 ms is 16 to the millisecond, so the count is taken at 16000 a second.
  EXPECT_EQ(take_length_ms(48000), 3000.0);
}

TEST(MyVoiceDrop, TakesComeInDropOrderAndAFailureLeavesNoCopy) {
  cw::testing::TempFolder dir;
  const fs::path voice = dir / "voice";
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  auto made = fx::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=3", "-c:a",
                          "pcm_s16le", (dir / "a/take.wav").string()});
  ASSERT_TRUE(made) << made.error();
  // The same file name from two folders: with the clock standing still, both copies ask for one
  // name in `voice`.
  fs::copy_file(dir / "a/take.wav", dir / "b/take.wav");
  std::ofstream(dir / "bad.m4a") << "not sound";

  // The bad file sits between two good ones, so a failure that ended the run early would lose the
  // last take. `voice` does not exist yet; the copying has to make it.
  const auto dropped = copy_dropped_takes({dir / "a/take.wav", dir / "bad.m4a", dir / "b/take.wav"}, voice,
                                          fixed_clock(), Progress());
  // One result for each dropped path, failures included, so the index still tells which file it
  // was.
  ASSERT_EQ(dropped.size(), 3u);
  ASSERT_TRUE(dropped[0].take) << dropped[0].take.error();
  ASSERT_FALSE(dropped[1].take);
  ASSERT_TRUE(dropped[2].take) << dropped[2].take.error();
  // One millisecond, one name: the second copy gets a name of its own.
  EXPECT_EQ(dropped[0].take->path, voice / "dropped-140509042-take.wav");
  EXPECT_EQ(dropped[2].take->path, voice / "dropped-140509042-2-take.wav");
  EXPECT_NEAR(dropped[0].take->duration_ms, 3000, 1);
  EXPECT_EQ(dropped[0].take->label, "take.wav");
  EXPECT_FALSE(fs::exists(voice / "dropped-140509042-bad.m4a"));

  MyVoiceRecorder form;
  form.open = true;
  add_dropped_takes(form, dropped);
  // Of the three results only the two takes are added, both chosen and in drop order. The failure
  // among them leaves no message, since something usable came in.
  ASSERT_EQ(form.takes.size(), 2u);
  EXPECT_EQ(form.chosen_takes, (std::vector<fs::path>{dropped[0].take->path, dropped[2].take->path}));
  EXPECT_EQ(form.message, std::nullopt);
  // A drop with nothing but a failure does set the message, made of the file's name and then the
  // reason.
  add_dropped_takes(form, {dropped[1]});
  ASSERT_TRUE(form.message);
  EXPECT_TRUE(form.message->starts_with("Could not use bad.m4a: ")) << *form.message;
}

// A dropped file that holds no sound (a header without samples, an empty
// file) is no take: refused by its name, and nothing of it is copied.
TEST(MyVoiceDrop, AFileWithoutSoundIsNoTakeAndIsNotCopied) {
  cw::testing::TempFolder dir;
  const fs::path voice = dir / "voice";
  auto made = fx::ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "0", "-c:a", "pcm_s16le",
                          (dir / "silent.wav").string()});
  ASSERT_TRUE(made) << made.error();
  // Opening the stream already makes the file, and nothing is written, so it stays at zero bytes.
  std::ofstream(dir / "empty.wav").flush();
  const auto dropped =
      copy_dropped_takes({dir / "silent.wav", dir / "empty.wav"}, voice, fixed_clock(), Progress());
  ASSERT_EQ(dropped.size(), 2u);
  ASSERT_FALSE(dropped[0].take);
  EXPECT_EQ(dropped[0].take.error(), "\"silent.wav\" is not a sound file the program can play");
  ASSERT_FALSE(dropped[1].take);
  EXPECT_EQ(dropped[1].take.error(),
            "\"empty.wav\" is not a sound file the program can play: the file is empty");
  // Either outcome will do: the folder never made, or made and left empty.
  EXPECT_TRUE(!fs::exists(voice) || fs::is_empty(voice));
}

}  // namespace
}  // namespace cw::studio
