/*
 * Runs the sound extraction against a real ffmpeg and checks what comes back: the argument list,
 * decoded floats, error texts, cancelling, the limits on playlists, and sound kept in a file. The
 * decoding tests make their input with ffmpeg in a TempDir, pass it to extract_pcm or
 * extract_pcm_to_file, and look at the PcmAudio or the MediaError returned. The peak and voice
 * filter tests need no ffmpeg; peaks are taken from samples built by pcm_of. Lengths and levels
 * have tolerances where a lossy codec or a resampler lies between input and result.
 */
#include "cw/media/audio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "cw/testing/processes.hpp"
#include "fixtures.hpp"

namespace cw::media {
namespace {

namespace fs = std::filesystem;
using testing::ffmpeg;
using testing::TempDir;
using Args = std::vector<std::string>;

// sample_count counts single values over all channels, not frames: four values with two channels
// are two frames.
PcmAudio pcm_of(std::vector<float> samples, std::uint16_t channels) {
  PcmAudio a;
  a.sample_count = samples.size();
  // An empty list still allocates one float, so data points at real storage while sample_count
  // stays 0.
  auto data = std::shared_ptr<float[]>(new float[std::max<std::size_t>(samples.size(), 1)]);
  std::copy(samples.begin(), samples.end(), data.get());
  a.data = data;
  a.channels = channels;
  a.sample_rate = 48000;
  return a;
}

TEST(ExtractPcmArgsTest, CommandLine) {
  auto a = extract_pcm_args("/m/clip.mp4", Origin::Imported, 16000, 1, std::nullopt);
  ASSERT_TRUE(a);
  // ffmpeg applies options to the next file named, so the whitelist must stand before -i and the
  // format, codec, rate and channel options after it. The last "-" sends the raw floats to
  // standard output.
  EXPECT_EQ(*a, (Args{"-protocol_whitelist", "file", "-i", "/m/clip.mp4", "-vn", "-sn", "-dn", "-f", "f32le",
                      "-acodec", "pcm_f32le", "-ar", "16000", "-ac", "1", "-"}));
  a = extract_pcm_args("/m/clip.mp4", Origin::Imported, 48000, 2, "highpass=f=80");
  ASSERT_TRUE(a);
  // Seven arguments come first (the whitelist pair, the -i pair, -vn, -sn, -dn), so the filter
  // pair sits at 7 and 8, ahead of the output format.
  EXPECT_EQ(Args(a->begin() + 7, a->begin() + 9), (Args{"-af", "highpass=f=80"}));
  // Only the recording's own playlists get every segment extension.
  EXPECT_EQ(extract_pcm_args("/r/a.m3u8", Origin::Imported, 48000, 2, std::nullopt)->front(),
            "-protocol_whitelist");
  a = extract_pcm_args("/r/a.m3u8", Origin::Recording, 48000, 2, std::nullopt);
  EXPECT_EQ(Args(a->begin(), a->begin() + 3), (Args{"-allowed_extensions", "ALL", "-protocol_whitelist"}));
}

TEST(ExtractPcmTest, DecodesAtTheAskedRateAndLayout) {
  TempDir dir;
  // The tone is made at 44.1 kHz, so asking for 48 kHz below makes ffmpeg resample.
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=1",
                      "-c:a", "aac", (dir / "tone.m4a").string()}));
  auto pcm = extract_pcm(dir / "tone.m4a", Origin::Imported, 48000, 2);
  ASSERT_TRUE(pcm) << pcm.error().to_string();
  EXPECT_EQ(pcm->sample_rate, 48000u);
  EXPECT_EQ(pcm->channels, 2u);
  // One second of 48000 frames with two channels is 96000 values. The tolerance of 4096 values, or
  // 2048 frames, leaves room for the padding that AAC adds in blocks of 1024 samples.
  EXPECT_NEAR(double(pcm->sample_count), 96000.0, 4096.0);
  auto peaks = waveform_peaks(*pcm, 10);
  ASSERT_EQ(peaks.size(), 10u);
  // The first and last buckets are skipped, since the codec's start and its padding can disturb
  // the level there. Each bucket between them spans about 100 ms, or 44 periods of the tone, so
  // its peak reaches the full 0.5.
  for (std::size_t i = 1; i < 9; ++i) EXPECT_NEAR(peaks[i], 0.5, 0.03) << i;

  auto quiet = extract_pcm(dir / "tone.m4a", Origin::Imported, 16000, 1, "volume=0.5");
  ASSERT_TRUE(quiet);
  EXPECT_NEAR(double(quiet->sample_count), 16000.0, 1400.0);
  // ffmpeg folds stereo into mono at -3 dB per channel: 0.5 x 0.5 x 2 x 0.707.
  EXPECT_NEAR(waveform_peaks(*quiet, 4)[1], 0.354, 0.02);

  // A copy shares the samples.
  PcmAudio copy = *quiet;
  // Equal addresses show one shared buffer; equal values would not tell it from a deep copy.
  EXPECT_EQ(copy.samples().data(), quiet->samples().data());
}

TEST(ExtractPcmTest, FailuresCarryFfmpegsText) {
  TempDir dir;
  auto missing = extract_pcm(dir / "missing.wav", Origin::Imported, 48000, 2);
  ASSERT_FALSE(missing);
  const auto* failed = missing.error().get_if<MediaError::FfmpegFailed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->status, "exit code: 1");
  EXPECT_NE(failed->stderr_text.find("No such file or directory"), std::string::npos);

  ASSERT_TRUE(ffmpeg(
      {"-f", "lavfi", "-i", "testsrc2=s=32x32:d=0.5", "-c:v", "libx264", (dir / "mute.mp4").string()}));
  // The extraction drops video, so for a clip without sound ffmpeg has no stream left to write and
  // fails. The caller gets that failure and not an empty PcmAudio.
  auto no_sound = extract_pcm(dir / "mute.mp4", Origin::Imported, 48000, 2);
  ASSERT_FALSE(no_sound);
  EXPECT_NE(no_sound.error().get_if<MediaError::FfmpegFailed>(), nullptr);
}

// A stop kills ffmpeg even while it waits on its input for ever (a named
// pipe nobody writes), and the call says it was cancelled.
TEST(ExtractPcmTest, StopKillsFfmpegAndReturnsCancelled) {
  TempDir dir;
  const fs::path file = dir / "short.wav";
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", file.string()}));
  std::stop_source stop;
  Progress progress(stop.get_token());
  // The stop has to come from a second thread, because extract_pcm holds this one until ffmpeg is
  // gone.
  std::thread stopper([&] {
    // Once ffmpeg runs, it would pad the sound with silence for ever.
    cw::testing::wait_for_child_named("ffmpeg", std::chrono::seconds(30));
    stop.request_stop();
  });
  // The input lasts just 0.2 s. Without the endless apad the call could finish with sound before
  // the stop arrives.
  auto got = extract_pcm(file, Origin::Imported, 48000, 2, "apad", progress);
  // Joined ahead of the first ASSERT, which may return from the test: a std::thread destroyed
  // while still joinable terminates the program.
  stopper.join();
  ASSERT_FALSE(got);
  const auto* io = got.error().get_if<MediaError::Io>();
  ASSERT_NE(io, nullptr) << got.error().to_string();
  EXPECT_EQ(io->error.code, std::make_error_code(std::errc::operation_canceled));

  // Stopped before it starts: no ffmpeg at all.
  auto early = extract_pcm(file, Origin::Imported, 48000, 2, std::nullopt, progress);
  // progress still carries the token stopped above, and a stop request cannot be taken back, so
  // this call finds it set on entry.
  ASSERT_FALSE(early);
  EXPECT_NE(early.error().get_if<MediaError::Io>(), nullptr);
}

TEST(ExtractPcmTest, PlaylistCannotReachOtherProtocolsOrFiles) {
  TempDir dir;
  ASSERT_TRUE(ffmpeg(
      {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", "-f", "mpegts", (dir / "seg.ts").string()}));
  // A copy of a playable segment under another extension, so the refusal at the end of the test
  // comes from the name and not from the content.
  fs::copy_file(dir / "seg.ts", dir / "secret.data");
  auto playlist = [&](const char* name, const char* segment) {
    std::ofstream(dir / name) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n"
                              << segment << "\n#EXT-X-ENDLIST\n";
    return dir / name;
  };
  fs::create_directories(dir / "sub");
  // This copy and the link to it exist and hold playable sound, so refusing them below cannot be a
  // case of a missing file.
  fs::copy_file(dir / "seg.ts", dir / "sub" / "seg.ts");
  fs::create_symlink(dir / "sub" / "seg.ts", dir / "link.ts");
  // Both origins go through the same entries: a recording's playlist may use any extension, but it
  // is held to its own folder as well.
  for (auto origin : {Origin::Recording, Origin::Imported}) {
    auto own = extract_pcm(playlist("own.m3u8", "seg.ts"), origin, 8000, 1, std::nullopt);
    ASSERT_TRUE(own) << own.error().to_string();
    // One second at 8000 Hz mono is about 8000 values; the margin covers the codec's framing.
    EXPECT_GT(own->sample_count, 7000u);
    // Only segments beside the playlist: no other protocol, folder or link;
    // refused before ffmpeg opens anything.
    for (const char* entry : {"http://127.0.0.1:9/seg.ts", "sub/seg.ts", "../seg.ts", "/etc/passwd",
                              "link.ts", "file:seg.ts", "#EXT-X-MAP:URI=\"../init.mp4\""}) {
      // A tag carries its address in the URI attribute, so the list adds an ordinary seg.ts after
      // it, and the error must name the URI, not the whole line.
      bool tag = entry[0] == '#';
      fs::path list = dir / "entry.m3u8";
      std::ofstream(list) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
                          << (tag ? std::string(entry) + "\n#EXTINF:1.0,\nseg.ts"
                                  : "#EXTINF:1.0,\n" + std::string(entry))
                          << "\n#EXT-X-ENDLIST\n";
      auto refused = extract_pcm(list, origin, 8000, 1, std::nullopt);
      ASSERT_FALSE(refused) << entry;
      std::string named = tag ? "../init.mp4" : entry;
      // Comparing the whole text shows that the playlist check refused the entry; a failure from
      // ffmpeg itself would read differently.
      EXPECT_EQ(refused.error().to_string(), "I/O: playlist entry \"" + named + "\" of " + list.string() +
                                                 ": names a file outside its folder");
    }
  }
  // An imported playlist cannot pull in files that are not media.
  auto other = extract_pcm(playlist("other.m3u8", "secret.data"), Origin::Imported, 8000, 1);
  EXPECT_FALSE(other);
}

TEST(ExtractPcmTest, SamplesComeThroughAsFloats) {
  TempDir dir;
  {
    // The inner scope closes the stream, and so writes out its buffer, before ffmpeg opens the
    // file.
    std::ofstream raw(dir / "x.u8", std::ios::binary);
    // Unsigned 8-bit sound has its zero at 128. Even samples are 64, which is (64 − 128) / 128 =
    // −0.5, and odd ones are 192, which is +0.5.
    for (int i = 0; i < 1001; ++i) raw.put(static_cast<char>(128 + (i % 2 ? 64 : -64)));
  }
  ASSERT_TRUE(ffmpeg(
      {"-f", "u8", "-ar", "8000", "-ac", "1", "-i", (dir / "x.u8").string(), (dir / "x.wav").string()}));
  auto audio = extract_pcm(dir / "x.wav", Origin::Imported, 8000, 1);
  ASSERT_TRUE(audio) << audio.error().to_string();
  // Rate and layout stay the same and nothing is lossy, so the count is exact. The odd 1001 would
  // show a tail dropped by reading in blocks.
  EXPECT_EQ(audio->sample_count, 1001u);
  EXPECT_NEAR(audio->samples()[0], -0.5f, 0.01f);
  EXPECT_NEAR(audio->samples()[1], 0.5f, 0.01f);
}

// The resident bytes of the mapping that holds `p`, from /proc/self/smaps.
std::size_t resident_bytes_at(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    // A field line such as "Anonymous:" also begins with a hex digit, but no dash follows, so
    // sscanf reads one number and not two, and the line is not taken for a header.
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    // A mapping's first line starts with its address range; its fields follow.
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
      inside = at >= from && at < to;
      continue;
    }
    std::size_t kb = 0;
    if (inside && std::sscanf(line.c_str(), "Rss: %zu kB", &kb) == 1) return kb * 1024;
  }
  // No mapping holds `p`. This looks the same as a mapping with nothing resident, so a test
  // expecting 0 also needs a check that expects more, as the one below has.
  return 0;
}

// Sound kept in a file reads the same as sound in memory, takes memory only
// for the pages read, and gives them back on demand without losing a sample.
TEST(ExtractPcmToFileTest, SameSamplesResidentOnlyWhereKept) {
  TempDir dir;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*660*t):s=48000:d=4",
                      "-c:a", "aac", (dir / "tone.m4a").string()}));
  auto memory = extract_pcm(dir / "tone.m4a", Origin::Imported, 48000, 2, "volume=0.5");
  auto kept = extract_pcm_to_file(dir / "tone.m4a", Origin::Imported, 48000, 2, "volume=0.5", dir.path());
  // The text is built only on failure: if kept has a value, memory must be the one that failed.
  ASSERT_TRUE(memory && kept) << (kept ? memory.error().to_string() : kept.error().to_string());
  EXPECT_FALSE(memory->file_backed);
  EXPECT_TRUE(kept->file_backed);
  EXPECT_EQ(kept->sample_rate, 48000u);
  EXPECT_EQ(kept->channels, 2u);
  // The unnamed file leaves no name behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // Comparing reads the whole mapping, so a successful run also brings its pages into memory. The
  // resident check that follows relies on this.
  const auto same = [&] {
    return kept->sample_count == memory->sample_count &&
           std::equal(memory->samples().begin(), memory->samples().end(), kept->samples().begin());
  };
  ASSERT_TRUE(same());
  const std::size_t bytes = kept->sample_count * 4;
  // Rounded down to whole pages, as a partly used last page need not be counted.
  EXPECT_GE(resident_bytes_at(kept->data.get()), bytes / 4096 * 4096);

  // Frames 48000–96000 (the second second) stay; the rest is let go.
  const FrameSpan second[] = {{48000, 96000}};
  keep_pcm_frames(*kept, second);
  const std::size_t resident = resident_bytes_at(kept->data.get());
  // A frame is 2 channels × 4 bytes = 8 bytes, so the kept second takes 384000 bytes. Its ends can
  // fall inside a page (384000 / 4096 = 93.75), hence two pages more.
  EXPECT_LE(resident, std::size_t{48000} * 8 + 2 * 4096);
  EXPECT_GT(resident, 0u);
  keep_pcm_frames(*kept, {});
  EXPECT_EQ(resident_bytes_at(kept->data.get()), 0u);
  EXPECT_TRUE(same());  // read back from the file

  // Sound in memory is left alone.
  keep_pcm_frames(*memory, {});
  EXPECT_TRUE(same());

  // No folder to keep it in: a clear error.
  auto nowhere =
      extract_pcm_to_file(dir / "tone.m4a", Origin::Imported, 48000, 2, std::nullopt, dir / "missing");
  ASSERT_FALSE(nowhere);
  const auto* io = nowhere.error().get_if<MediaError::Io>();
  ASSERT_NE(io, nullptr);
  // The error names the folder that is missing, not the sound file, which is fine.
  EXPECT_EQ(io->error.path, dir / "missing");
}

TEST(WaveformPeaksTest, Buckets) {
  std::vector<float> ten;
  // The values rise from frame to frame, so each bucket's peak is its last frame and shows exactly
  // where the bucket ends.
  for (int i = 1; i <= 10; ++i) ten.push_back(float(i) / 100.0f);
  // w = 2.5: frames 0–1, 2–4, 5–6, 7–9.
  EXPECT_EQ(waveform_peaks(pcm_of(ten, 1), 4), (std::vector<float>{0.02f, 0.05f, 0.07f, 0.10f}));
  // w = 1: three buckets of one sample, then empty ones.
  EXPECT_EQ(waveform_peaks(pcm_of({-0.3f, 0.2f, 0.1f}, 1), 6),
            (std::vector<float>{0.3f, 0.2f, 0.1f, 0, 0, 0}));
  // Without samples the caller still gets as many buckets as it asked for, filled with zeros.
  EXPECT_EQ(waveform_peaks(pcm_of({}, 2), 3), (std::vector<float>{0, 0, 0}));
  // One peak covers both channels and goes by absolute value, so −0.8 gives 0.8.
  EXPECT_EQ(waveform_peaks(pcm_of({0.1f, -0.8f, 0.3f, 0.2f}, 2), 1), (std::vector<float>{0.8f}));
  // A channel count of 0 must not lead to a division by zero, and NaN samples must not become the
  // peak.
  EXPECT_EQ(waveform_peaks(pcm_of({NAN, 0.4f, -NAN}, 0), 1), (std::vector<float>{0.4f}));
  EXPECT_TRUE(waveform_peaks(pcm_of(ten, 1), 0).empty());
}

TEST(VoiceCleanupFilterTest, ModesAndBoost) {
  const std::string podcast =
      "highpass=f=80,afftdn=nr=18:nf=-30:tn=1,equalizer=f=3500:t=q:w=1.2:g=3,acompressor=threshold=-20dB:"
      "ratio=3.5:"
      "attack=5:release=150:makeup=6,alimiter=limit=0.89";
  const std::string noise = "highpass=f=80,afftdn=nr=18:nf=-30:tn=1";
  const std::string boost6 =
      "volume=6.0dB,acompressor=threshold=-10dB:ratio=4:knee=6:attack=5:release=150,alimiter=limit=0.89:"
      "attack=5:"
      "release=100:level=disabled";
  struct Case {
    const char* mode;
    double boost;
    std::optional<std::string> chain;
  };
  // Mode names are matched by exact case. A boost that is negative, zero, NaN or infinite adds
  // nothing, so −3 and INFINITY leave the plain noise chain. With both, the preset comes first and
  // the boost follows after a comma. If neither gives a filter the answer is none, not an empty
  // string.
  const Case cases[] = {
      {"podcast", 0, podcast},
      {"", 6, boost6},
      {"noise-reduction", -3, noise},
      {"Podcast", 0, std::nullopt},
      {"voice", 0, std::nullopt},
      {"podcast", 6, podcast + "," + boost6},
      {"noise-reduction", INFINITY, noise},
      {"", NAN, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(voice_cleanup_filter(c.mode, c.boost), c.chain) << c.mode << " " << c.boost;
}

TEST(ExtractPcmTest, DamagedInputFloodingErrorsDoesNotHang) {
  TempDir dir;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=20", "-c:a", "mp2",
                      "-f", "mpegts", (dir / "tone.ts").string()}));
  testing::damage_file(dir / "tone.ts", 97);
  auto pcm = extract_pcm(dir / "tone.ts", Origin::Imported, 48000, 2);
  // Either outcome will do; what counts is that the call returns. If the error text were not read
  // along with the samples, ffmpeg could block on a full pipe. A success must at least hold some
  // sound.
  if (pcm) {
    EXPECT_GT(pcm->sample_count, 0u);
  }
}

}  // namespace
}  // namespace cw::media
